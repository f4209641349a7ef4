/*
 * Writes toolbox records through the library, compares the resulting files byte for byte, and
 * reads hand-written or previously saved files back into records. Folder toolboxes are created by
 * create() on fs_io and inspected straight from disk. Archive toolboxes use archive_fake, and
 * zip_io in one test, so their entries are examined through the record's storage and later saves
 * show up there after commit_changes(). Tests work in the fixture's scratch folder, with the usual
 * path being create, edit the record, save, compare, reopen. A separate table checks iless, the
 * ordering that tool names and toolsets follow when written.
 */
#include "toolbox_format/content/toolbox_content.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_fake.h"
#include "toolbox_format/storage/zip_io.h"
#include "toolbox_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using namespace content_test;
using tool_entry = utbx::toolbox_content_view::tool_entry;

// A fragment, not a whole document: it starts inside the outer object and ends with that object's
// closing brace. Tests put the opening brace, the version and other properties in front and a
// newline behind, so a change of indentation here must match the writer's four-space steps.
constexpr const char* empty_toolsets = R"(    "toolsets": {
        "<root>": {
            "tools": [
                ""
            ]
        }
    }
})";

// With no texts to store, "map" is written as a string rather than as an object; the object form
// appears once a title, description or toolset name needs a key.
constexpr const char* empty_rc = "{\n    \"map\": \"\"\n}\n";

// GoogleTest builds a new fixture object for each test, so each one gets its own m_folder and the
// name box.tbx can be reused between tests without clashing. Within one test a second create() on
// the same name fails, because creation refuses a path that is already taken.
class ToolboxContentTest : public ::testing::Test {
protected:
    // Appending an empty string leaves a closing separator on the result, which the "Doubled" row
    // further down uses to get repeated slashes.
    fs::path path(const std::string& relative) const { return m_folder.path() / relative; }
    std::wstring wpath(const std::string& relative) const { return wide(path(relative)); }

    // Creates the folder toolbox `name` from `record`'s properties and tools.
    utbx::toolbox_content_view create(const std::string& name, utbx::toolbox_content_view record = {})
    {
        // Path and storage are overwritten whatever the caller set, so a passed record contributes
        // its properties and tools. The returned record keeps the storage it was created with, and
        // tests go on saving through it.
        record.path = wpath(name);
        record.storage = std::make_unique<fs_io>();
        const utbx::error_type result = create_toolbox_storage(record);
        // EXPECT is needed here: the ASSERT macros return without a value and do not compile in a
        // function that returns a record. After a failure the test therefore carries on with the
        // returned record.
        EXPECT_TRUE(result.ok()) << text::to_utf8(result.message);
        return record;
    }

    // Reads from disk, so it fits folder toolboxes only; in an archive toolbox the same path would
    // lead through a regular file.
    std::string content_of(const std::string& toolbox) const { return file_bytes(path(toolbox) / "toolbox.content"); }
    std::string resources_of(const std::string& toolbox) const
    {
        return file_bytes(path(toolbox) / "toolbox.content.rc");
    }

    system_test::scratch_folder m_folder;
};

TEST_F(ToolboxContentTest, AToolboxWithNothingSetHasVersionAndToolsetsOnly)
{
    create("box.tbx");
    EXPECT_EQ(content_of("box.tbx"), std::string("{\n    \"version\": \"1.0\",\n") + empty_toolsets + "\n");
    EXPECT_EQ(resources_of("box.tbx"), empty_rc);
    // The exact listing also catches any temporary file a save might leave behind.
    EXPECT_EQ(listing(path("box.tbx")), (std::set<std::string>{"toolbox.content", "toolbox.content.rc"}));
}

TEST_F(ToolboxContentTest, PropertiesInTheirOrderWithTextsInTheResourceFile)
{
    utbx::toolbox_content_view record;
    // The two texts go to the resource file under fixed keys, "title" and "descr", and the content
    // file holds "$rc:" references to them. Flags and numbers are written as JSON strings. The
    // resource keys come out sorted, so "descr" precedes "title" although displayname precedes
    // description in the content. A default record writes no "browsable" at all, as the previous
    // test shows.
    record.alias = L"mybox";
    record.browsable = false;
    record.displayname = L"My Box";
    record.description = L"About \"it\"";
    record.helpcontext = 7;
    create("box.tbx", std::move(record));
    EXPECT_EQ(content_of("box.tbx"), std::string(R"({
    "version": "1.0",
    "alias": "mybox",
    "browsable": "false",
    "displayname": "$rc:title",
    "description": "$rc:descr",
    "helpcontext": "7",
)") + empty_toolsets + "\n");
    EXPECT_EQ(resources_of("box.tbx"), R"({
    "map": {
        "descr": "About \"it\"",
        "title": "My Box"
    }
}
)");
}

TEST_F(ToolboxContentTest, HelpContextsBelowOneAreNotWritten)
{
    // Zero and minus one are the values next to the limit. The value becomes part of the name,
    // help0.tbx and help-1.tbx, because a second creation at the same path would be refused.
    for (const int help : {0, -1}) {
        SCOPED_TRACE(help);
        utbx::toolbox_content_view record;
        record.helpcontext = help;
        const std::string name = "help" + std::to_string(help) + ".tbx";
        create(name, std::move(record));
        EXPECT_EQ(content_of(name).find("helpcontext"), std::string::npos);
    }
}

TEST_F(ToolboxContentTest, ToolsetsAreNumberedByTheirFirstToolAndWrittenInPathOrder)
{
    utbx::toolbox_content_view record = create("box.tbx");
    const std::wstring box = record.path;
    // Numbers follow the tools sorted by name, not the record order or the toolset names: a gives
    // Zeta number 1, b gives Alpha 2, d gives data 3, and root tools use up no number. The
    // toolsets are then written by name, root first, hence 2, 3, 1. "Data" equals "data" under
    // iless, so e joins d's toolset and the first spelling stays. "A" repeats "a" and is dropped.
    record.tools = {
        {L"b", L"Alpha", box + L"/b.tool"},
        {L"c", L"", box + L"/c.tool"},
        {L"a", L"Zeta", box + L"/a.tool"},
        {L"d", L"data", box + L"/d.tool"},
        {L"e", L"Data", box + L"/e.tool"},
        {L"A", L"Zeta", box + L"/A2.tool"},
    };
    ASSERT_TRUE(save_toolbox_content(box, L"", record).ok());
    EXPECT_EQ(content_of("box.tbx"), R"({
    "version": "1.0",
    "toolsets": {
        "<root>": {
            "tools": [
                "c:c.tool"
            ]
        },
        "$rc:toolset2.name": {
            "tools": [
                "b:b.tool"
            ]
        },
        "$rc:toolset3.name": {
            "tools": [
                "d:d.tool",
                "e:e.tool"
            ]
        },
        "$rc:toolset1.name": {
            "tools": [
                "a:a.tool"
            ]
        }
    }
}
)");
    EXPECT_EQ(resources_of("box.tbx"), R"({
    "map": {
        "toolset1.name": "Zeta",
        "toolset2.name": "Alpha",
        "toolset3.name": "data"
    }
}
)");

    // An independent reader sees the same structure.
    const std::string check = "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                              "assert list(d)==['version','toolsets'], list(d); "
                              "assert d['toolsets']['<root>']['tools']==['c:c.tool']\" '" +
                              (path("box.tbx") / "toolbox.content").string() + "'";
    // A zero status means that Python ran and both assertions held, so this test needs
    // /usr/bin/python3 on the machine. Python keeps JSON keys in file order, which lets list(d)
    // check that the version comes before the toolsets.
    EXPECT_EQ(std::system(check.c_str()), 0);
}

// Tools go in iless order of their names, and of names equal under iless only the first in
// record order, whether the record holds them in that order already or not.
TEST_F(ToolboxContentTest, ToolsAreWrittenByNameOnceEach)
{
    utbx::toolbox_content_view record = create("box.tbx");
    const std::wstring box = record.path;
    struct row {
        std::vector<std::wstring> names;  // in record order
        std::vector<std::wstring> written;
    };
    // Names compare character by character, so x10 comes before x2, and a prefix comes before the
    // longer name. Capitals fold to small letters: "_" (0x5F) sorts before "A" because "A" counts
    // as "a" (0x61), though a plain "A" is 0x41. In B, b, a the duplicate pair keeps B, the one
    // met first in the record.
    const row rows[] = {
        {{L"a", L"b", L"c"}, {L"a", L"b", L"c"}},
        {{L"x1", L"x10", L"x2"}, {L"x1", L"x10", L"x2"}},
        {{L"a", L"B", L"b", L"c"}, {L"a", L"B", L"c"}},
        {{L"a", L"b", L"B"}, {L"a", L"b"}},
        {{L"B", L"b", L"a"}, {L"a", L"B"}},
        {{L"ab", L"a"}, {L"a", L"ab"}},
        {{L"a", L"a"}, {L"a"}},
        {{L"_", L"A", L"a"}, {L"_", L"A"}},
        {{L"b", L"_", L"a"}, {L"_", L"a", L"b"}},
    };
    for (const row& r : rows) {
        // The same record and toolbox serve all rows, so each save has to replace the previous
        // list completely.
        record.tools.clear();
        std::string expected;
        for (const std::wstring& name : r.names)
            record.tools.push_back({name, L"", box + L"/" + name + L".tool"});
        for (const std::wstring& name : r.written)
            expected += (expected.empty() ? "" : ",") + text::to_utf8(name) + ":" + text::to_utf8(name) + ".tool";
        SCOPED_TRACE(expected);
        ASSERT_TRUE(save_toolbox_content(box, L"", record).ok());
        const std::string content = content_of("box.tbx");
        // The rows leave the toolset blank, so the one array in the file is the root's and the
        // first bracket pair encloses it.
        const std::size_t start = content.find('[');
        const std::size_t end = content.find(']', start);
        // One check covers both searches: if '[' is absent, start is npos and the search for ']'
        // from there gives npos too.
        ASSERT_NE(end, std::string::npos) << content;
        std::string items;
        // Dropping blanks, newlines and quotes turns the array into the form of expected, such as
        // a:a.tool,B:B.tool. This works because none of the names in the table contains any of
        // those characters.
        for (char c : content.substr(start + 1, end - start - 1)) {
            if (c != ' ' && c != '\n' && c != '"')
                items += c;
        }
        EXPECT_EQ(items, expected);
    }
}

TEST_F(ToolboxContentTest, ToolItemsOfAFolderToolbox)
{
    utbx::toolbox_content_view record = create("box.tbx");
    const std::wstring box = record.path;
    // Which folders exist decides the expected items. Clip.tool is there and matches its tool's
    // name, so the bare name is enough; Missing.tool is deliberately not created and has to be
    // spelled out as Missing:Missing.tool.
    fs::create_directories(path("box.tbx/Clip.tool"));
    fs::create_directories(path("box.tbx/Other.tool"));
    fs::create_directories(path("shared/Ref.tool"));
    fs::create_directories(path("box.tbx/Dotted.v2.tool"));
    // An item is the bare name or name:folder. Buffer and clip2 need the folder because it is
    // named differently, and Dotted because its folder's stem is Dotted.v2. Ref lies beside the
    // toolbox and becomes a relative path with backslashes. Rel is relative already and stays as
    // it is. The drive, network and device spellings are kept unchanged too, since they have no
    // relation to the toolbox's own path.
    record.tools = {
        {L"Clip", L"", box + L"/Clip.tool"},
        {L"Buffer", L"", box + L"/Other.tool"},
        {L"clip2", L"", box + L"/Clip.tool"},
        {L"Ref", L"", wpath("shared/Ref.tool")},
        {L"Rel", L"", L"..\\x\\Rel.tool"},
        {L"Missing", L"", box + L"/Missing.tool"},
        {L"Dotted", L"", box + L"/Dotted.v2.tool"},
        {L"Win", L"", L"E:\\tools\\Win.tool"},
        {L"Unc", L"", L"//server/share/Unc.tool"},
        {L"Device", L"", L"\\\\?\\C:\\x\\Device.tool"},
    };
    const utbx::error_type result = save_toolbox_content(box, L"", record);
    ASSERT_TRUE(result.ok());
    // A successful save can still carry a message, here one that names the Win tool, so a caller
    // must decide by ok() and not by whether the message is empty.
    EXPECT_NE(result.message.find(L"'Win'"), std::wstring::npos) << text::to_utf8(result.message);
    EXPECT_EQ(content_of("box.tbx"), R"({
    "version": "1.0",
    "toolsets": {
        "<root>": {
            "tools": [
                "Buffer:Other.tool",
                "Clip",
                "clip2:Clip.tool",
                "Device:\\\\?\\C:\\x\\Device.tool",
                "Dotted:Dotted.v2.tool",
                "Missing:Missing.tool",
                "Ref:..\\shared\\Ref.tool",
                "Rel:..\\x\\Rel.tool",
                "Unc://server/share/Unc.tool",
                "Win:E:\\tools\\Win.tool"
            ]
        }
    }
}
)");

    // Folders at the root of the file system, spelled with either separator, relate through
    // one ".." for each folder the toolbox lies in.
    std::string up;
    // relative_path() leaves out the root, so a toolbox at /t/s/box.tbx has three parts and gives
    // three "..". The literal holds two backslashes per separator because the comparison is with
    // JSON text, where one backslash is escaped as two.
    for ([[maybe_unused]] const auto& part : path("box.tbx").relative_path())
        up += up.empty() ? ".." : "\\\\..";
    // The file system root itself is the edge case: nothing follows the last "..", so the item
    // must not end in a separator.
    record.tools = {{L"Back", L"", L"\\nowhere\\Back.tool"}, {L"Root", L"", L"/"}};
    ASSERT_TRUE(save_toolbox_content(box, L"", record).ok());
    const std::string content = content_of("box.tbx");
    EXPECT_NE(content.find("\"Back:" + up + "\\\\nowhere\\\\Back.tool\""), std::string::npos) << content;
    EXPECT_NE(content.find("\"Root:" + up + "\""), std::string::npos) << content;
}

// The item of a tool rests on what the file system says about its folder: links, "..", other
// spellings of the same folder and entries that are not folders, one tool at a time.
TEST_F(ToolboxContentTest, ToolItemsFollowTheFileSystemNotTheSpelling)
{
    utbx::toolbox_content_view record = create("box.tbx");
    const std::wstring box = record.path;
    // Far.tool exists twice on purpose, in elsewhere and in the toolbox. If ".." were removed from
    // the text of a path instead of being followed on disk, the result would be the wrong one of
    // the two and the Far row would fail.
    for (const char* folder : {"box.tbx/Clip.tool", "box.tbx/Up.tool", "box.tbx/sub", "box.tbx/Dot.tool",
                               "box.tbx/Rel.tool", "elsewhere/deep", "elsewhere/Far.tool", "box.tbx/Far.tool"})
        fs::create_directories(path(folder));
    put_file(path("box.tbx/File.tool"), "not a folder");
    // Three links sit inside the toolbox: to a folder in it, to a target that does not exist, and
    // to a folder outside. The links under shared point the other way, from outside into the
    // toolbox.
    fs::create_directory_symlink(path("box.tbx/Clip.tool"), path("box.tbx/Linked.tool"));
    fs::create_directory_symlink(path("nowhere"), path("box.tbx/Dangling.tool"));
    fs::create_directory_symlink(path("elsewhere/Far.tool"), path("box.tbx/Away.tool"));
    fs::create_directory_symlink(path("box.tbx"), path("link.tbx"));
    fs::create_directories(path("shared"));
    fs::create_directory_symlink(path("box.tbx/Clip.tool"), path("shared/Clip.tool"));
    fs::create_directory_symlink(path("box.tbx/Clip.tool"), path("shared/Alias.tool"));
    fs::create_directory_symlink(path("elsewhere/deep"), path("box.tbx/linkdir"));
    // A pipe exists but is neither a folder nor a regular file. It tells a mere existence test
    // apart from the rule in the rows, where File.tool gives the bare name and Pipe.tool does not.
    ASSERT_EQ(::mkfifo(path("box.tbx/Pipe.tool").c_str(), 0600), 0);

    // The item includes its quotes. Each save holds a single tool, so no comma follows the item
    // and the whole rest of its line can be compared.
    struct row {
        const char* name;
        std::wstring folder;
        const char* item;  // as written in toolbox.content
    };
    const std::wstring base = wpath("");
    // A link directly in the toolbox counts under its own name, even when it leads outside, as
    // Away does; a dangling one is treated like a missing folder. Paths from outside are resolved
    // to the real folder, so Alias becomes Clip.tool. For Far, linkdir leads to elsewhere/deep,
    // its ".." is therefore elsewhere, and the item is ..\elsewhere\Far.tool. Relative folders
    // such as Rel.tool start from the toolbox and not from the working directory. Repeated and
    // closing separators disappear from the item.
    const row rows[] = {
        {"Clip", box + L"/Clip.tool", R"("Clip")"},
        {"Linked", box + L"/Linked.tool", R"("Linked")"},
        {"Dangling", box + L"/Dangling.tool", R"("Dangling:Dangling.tool")"},
        {"Away", box + L"/Away.tool", R"("Away")"},
        {"Missing", box + L"/Missing.tool", R"("Missing:Missing.tool")"},
        {"Case", box + L"/clip.TOOL", R"("Case:clip.TOOL")"},
        {"File", box + L"/File.tool", R"("File")"},
        {"Pipe", box + L"/Pipe.tool", R"("Pipe:Pipe.tool")"},
        {"Through", wpath("link.tbx/Clip.tool"), R"("Through:Clip.tool")"},
        {"Via", wpath("shared/Clip.tool"), R"("Via:Clip.tool")"},
        {"Alias", wpath("shared/Alias.tool"), R"("Alias:Clip.tool")"},
        {"Up", box + L"/sub/../Up.tool", R"("Up")"},
        {"Far", box + L"/linkdir/../Far.tool", R"("Far:..\\elsewhere\\Far.tool")"},
        {"Dot", L"./Dot.tool", R"("Dot")"},
        {"Rel", L"Rel.tool", R"("Rel")"},
        {"Gone", L"Gone.tool", R"("Gone:Gone.tool")"},
        {"Trail", box + L"/Clip.tool/", R"("Trail:Clip.tool")"},
        {"Doubled", base + L"/box.tbx//Clip.tool", R"("Doubled:Clip.tool")"},
        {"Self", box + L"/.", R"("Self:.")"},
        {"Drive", box + L"/c:x.tool", R"("Drive:c:x.tool")"},
    };
    // A colon is an ordinary character in a POSIX file name, so this folder is a real one in the
    // toolbox although its name begins like a drive.
    fs::create_directories(path("box.tbx/c:x.tool"));
    // The toolbox itself may be reached through a link or spelled with a closing separator;
    // the answers stay the same.
    for (const std::wstring& toolbox : {box, wpath("link.tbx"), box + L"/"}) {
        // The rows keep their paths through box while the toolbox changes its spelling, so the two
        // agree only once both are resolved on disk.
        record.path = toolbox;
        for (const row& r : rows) {
            SCOPED_TRACE(text::to_utf8(toolbox) + " " + r.name);
            record.tools = {{text::from_utf8(r.name), L"", r.folder}};
            ASSERT_TRUE(save_toolbox_content(toolbox, L"", record).ok());
            // Whichever spelling was saved, the same folder is written, so the result is read back
            // through the plain one.
            const std::string content = content_of("box.tbx");
            const std::size_t start = content.find("\"tools\": [\n");
            ASSERT_NE(start, std::string::npos) << content;
            // Skips to the line after the opening bracket and over its indentation; the comparison
            // then runs to the end of that line.
            const std::size_t item = content.find_first_not_of(' ', content.find('\n', start) + 1);
            EXPECT_EQ(content.substr(item, content.find('\n', item) - item), r.item);
        }
    }
}

TEST_F(ToolboxContentTest, TheReaderTakesEachItemForm)
{
    fs::create_directories(path("box.tbx"));
    // Version 0.9 is accepted as well as the 1.0 that the writer produces. In the raw string a
    // doubled backslash is JSON's escape for one. No tool folder is created, so what is read
    // depends on the text of the items and not on what is on disk.
    put_file(path("box.tbx/toolbox.content"), R"({"version": "0.9", "alias": "rd", "browsable": "false",
        "displayname": "$rc:title", "description": "plain text", "helpcontext": "12",
        "toolsets": {
          "<anything>": {"tools": ["Clip", "", "Old:..\\Shared\\Clip.tool", "Abs:/x/y.tool",
                                   "Win:D:\\x.tool", "Drv:D:x.tool", ":odd", "..\\evil", "a/b"]},
          "$rc:toolset1.name": {"tools": ["Inner:Inner.tool"]},
          "$rc:missing": {"tools": ["M"]},
          "Plain\\Sub": {"tools": ["P.py"]},
          "NoTools": {"other": ["x"]}}})");
    put_file(path("box.tbx/toolbox.content.rc"), R"({"map": {"title": "Read Box", "toolset1.name": "Inner Set"}})");

    utbx::error_type result;
    const utbx::toolbox_content_view record = open_record(path("box.tbx"), result);
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
    EXPECT_EQ(record.alias, L"rd");
    EXPECT_FALSE(record.browsable);
    EXPECT_EQ(record.displayname, L"Read Box");
    EXPECT_EQ(record.description, L"plain text");
    EXPECT_EQ(record.helpcontext, 12);

    const std::wstring box = wpath("box.tbx");
    // Items with an absolute or drive path are dropped, and so are bare names containing a
    // separator, such as a/b. Old may leave the toolbox because its path is relative. In ":odd" no
    // name precedes the colon, so the whole item is taken as the name. P.py keeps its name, but
    // the folder swaps the extension for .tool. Toolsets in angle brackets count as the root, a
    // reference without a text stays as written, and a toolset without "tools" adds nothing.
    const std::vector<std::wstring> expected = {
        L"Clip||" + box + L"/Clip.tool",
        L"Old||" + wpath("Shared/Clip.tool"),
        L":odd||" + box + L"/:odd.tool",
        L"Inner|Inner Set|" + box + L"/Inner.tool",
        L"M|$rc:missing|" + box + L"/M.tool",
        L"P.py|Plain\\Sub|" + box + L"/P.tool",
    };
    // Joining name, toolset and folder allows one comparison that checks the order and the absence
    // of dropped items along with the values.
    std::vector<std::wstring> read;
    for (const tool_entry& tool : record.tools)
        read.push_back(tool.name + L"|" + tool.toolset + L"|" + tool.folder);
    EXPECT_EQ(read, expected);
}

TEST_F(ToolboxContentTest, TheWrappedFormAndItsFailures)
{
    fs::create_directories(path("wrapped.tbx"));
    // In this form the properties sit one level down under "toolbox" and no version is required.
    // The comment line in front is not standard JSON, yet the reader has to get past it.
    put_file(path("wrapped.tbx/toolbox.content"),
             "// an older writer\n{\"toolbox\": {\"alias\": \"old\", \"toolsets\": {\"<root>\": {\"tools\": [\"T\"]}}}}");
    utbx::error_type result;
    const utbx::toolbox_content_view wrapped = open_record(path("wrapped.tbx"), result);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(wrapped.alias, L"old");
    ASSERT_EQ(wrapped.tools.size(), 1u);
    EXPECT_EQ(wrapped.tools[0].name, L"T");

    // A null content or resources means that the file is not created. whole_message is true where
    // the text must be exactly message_start, and false where further text must follow it. Code 5
    // marks the two parse failures, code 1 content that is absent or has neither of the accepted
    // keys. The blank in front of the third message belongs to it.
    const struct {
        const char* name;
        const char* content;
        const char* resources;
        int code;
        std::wstring_view message_start;
        bool whole_message;
    } failures[] = {
        {"neither version nor toolbox", "{\"alias\": \"x\"}", nullptr, 1, L"invalid toolbox content. ", true},
        {"no content file", nullptr, nullptr, 1, L"toolbox content file no exists", true},
        {"content that does not parse", "{\"version\": ", nullptr, 5, L" invalid toolbox content. ", false},
        {"resources that do not parse", "{\"version\": \"1.0\"}", "{map", 5, L"invalid toolbox resource. ", false},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        const fs::path box = path(std::string(c.name) + ".tbx");
        fs::create_directories(box);
        if (c.content != nullptr)
            put_file(box / "toolbox.content", c.content);
        if (c.resources != nullptr)
            put_file(box / "toolbox.content.rc", c.resources);
        open_record(box, result);
        EXPECT_EQ(result.code, c.code);
        EXPECT_TRUE(result.message.starts_with(c.message_start)) << text::to_utf8(result.message);
        // Together with the prefix check above, equal sizes mean equal messages, and unequal sizes
        // prove that something follows the fixed part.
        EXPECT_EQ(result.message.size() == c.message_start.size(), c.whole_message);
    }
}

TEST_F(ToolboxContentTest, IconsAreFoundAtTheTopOfTheToolbox)
{
    fs::create_directories(path("box.tbx/Clip.tool"));
    put_file(path("box.tbx/toolbox.content"), "{\"version\": \"1.0\"}");
    put_file(path("box.tbx/Clip.tool/toolbox.icon.nested.png"), "n");
    // Same-named copies in tool folders neither count as icons nor end the search early.
    for (const char* tool : {"Clip.tool", "Copy.tool", "Other.tool"}) {
        fs::create_directories(path("box.tbx") / tool);
        put_file(path("box.tbx") / tool / "toolbox.icon.day.png", "c");
    }
    // The prefix is matched without regard to case, while the path in the record keeps the
    // spelling found on disk. The "dark" after the prefix is what sends this file to dark_icon and
    // not to icon.
    put_file(path("box.tbx/Toolbox.Icon.Dark.night.png"), "d");
    put_file(path("box.tbx/toolbox.icon.day.png"), "i");
    utbx::error_type result;
    const utbx::toolbox_content_view record = open_record(path("box.tbx"), result);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(record.icon, wpath("box.tbx/toolbox.icon.day.png"));
    EXPECT_EQ(record.dark_icon, wpath("box.tbx/Toolbox.Icon.Dark.night.png"));
}

TEST_F(ToolboxContentTest, LocalizedTextsOverrideTheToolboxTexts)
{
    fs::create_directories(path("box.tbx/de"));
    fs::create_directories(path("languages/fr-FR"));
    put_file(path("box.tbx/toolbox.content"),
             R"({"version": "1.0", "displayname": "$rc:title", "description": "$rc:descr"})");
    put_file(path("box.tbx/toolbox.content.rc"), R"({"map": {"title": "Tools", "descr": "About"}})");
    put_file(path("box.tbx/de/toolbox.content.rc"), R"({"map": {"title": "Werkzeuge"}})");
    put_file(path("languages/fr-FR/toolbox.content.rc"), R"({"map": {"descr": "Sur"}})");

    // The localization is either the name of a folder inside the toolbox or a path to one
    // elsewhere. Texts are overridden one by one: de has only a title, so the description stays
    // "About", and fr-FR has only a description, so the title stays "Tools". A language that is
    // not there is no error and leaves the primary texts.
    const struct {
        const char* name;
        std::wstring localization;
        std::wstring_view displayname;
        std::wstring_view description;
    } cases[] = {
        {"none", L"", L"Tools", L"About"},
        {"language folder in the toolbox", L"de", L"Werkzeuge", L"About"},
        {"folder path", wpath("languages/fr-FR"), L"Tools", L"Sur"},
        {"missing language", L"it", L"Tools", L"About"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        utbx::error_type result;
        const utbx::toolbox_content_view record = open_record(path("box.tbx"), result, c.localization);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(record.displayname, c.displayname);
        EXPECT_EQ(record.description, c.description);
    }
}

TEST_F(ToolboxContentTest, WriteOpenWriteIsByteIdentical)
{
    utbx::toolbox_content_view properties;
    // The values are chosen to strain the encoding: an accented letter, a character beyond U+FFFF
    // and a line break, which JSON has to escape.
    properties.alias = L"round";
    properties.displayname = L"Round Trip \u00e9\U0001F600";
    properties.description = L"line one\nline two";
    properties.helpcontext = 3;
    fs::create_directories(path("pics"));
    put_file(path("pics/logo.png"), "PNG-bytes");
    properties.icon = wpath("pics/logo.png");
    utbx::toolbox_content_view record = create("box.tbx", std::move(properties));
    fs::create_directories(path("box.tbx/Clip.tool"));
    fs::create_directories(path("box.tbx/Other.tool"));
    fs::create_directories(path("shared/Ref.tool"));
    record.tools = {
        {L"Clip", L"Analysis\\Overlay", record.path + L"/Clip.tool"},
        {L"Buffer", L"Analysis", record.path + L"/Other.tool"},
        {L"Ref", L"", wpath("shared/Ref.tool")},
    };
    ASSERT_TRUE(save_toolbox_content(record.path, L"", record).ok());
    EXPECT_EQ(file_bytes(path("box.tbx/toolbox.icon.logo.png")), "PNG-bytes");
    // The snapshot is taken after the save that includes the tools, because create() wrote the
    // files before there were any.
    const std::string content = content_of("box.tbx");
    const std::string resources = resources_of("box.tbx");
    const std::set<std::string> files = listing(path("box.tbx"), true);

    utbx::error_type result;
    const utbx::toolbox_content_view reopened = open_record(path("box.tbx"), result);
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
    EXPECT_EQ(reopened.displayname, L"Round Trip \u00e9\U0001F600");
    EXPECT_EQ(reopened.icon, wpath("box.tbx/toolbox.icon.logo.png"));
    // The reopened record lists its tools in file order, root first, which differs from the order
    // they had above. The bytes still match because numbering goes by tool name: Buffer makes
    // Analysis number 1 and Clip makes Analysis\Overlay number 2 in both saves.
    ASSERT_TRUE(save_toolbox_content(reopened.path, L"", reopened).ok());
    EXPECT_EQ(content_of("box.tbx"), content);
    EXPECT_EQ(resources_of("box.tbx"), resources);
    // The icon in place is not copied again under a doubled prefix.
    EXPECT_EQ(listing(path("box.tbx"), true), files);
}

TEST_F(ToolboxContentTest, ASavedResourceFolderGetsOnlyTheResourceFile)
{
    utbx::toolbox_content_view properties;
    properties.displayname = L"Box";
    utbx::toolbox_content_view record = create("box.tbx", std::move(properties));
    const std::string content = content_of("box.tbx");
    fs::create_directories(path("box.tbx/de"));
    record.displayname = L"Kasten";
    // The second argument directs the save to a resource folder. The changed name goes into that
    // folder's resource file, while the toolbox's own content and resource file stay as they were;
    // an empty argument, as in the other tests, writes those two instead.
    ASSERT_TRUE(save_toolbox_content(record.path, wpath("box.tbx/de"), record).ok());
    EXPECT_EQ(listing(path("box.tbx/de")), (std::set<std::string>{"toolbox.content.rc"}));
    EXPECT_EQ(file_bytes(path("box.tbx/de/toolbox.content.rc")),
              "{\n    \"map\": {\n        \"title\": \"Kasten\"\n    }\n}\n");
    EXPECT_EQ(content_of("box.tbx"), content);
    EXPECT_NE(resources_of("box.tbx").find("\"Box\""), std::string::npos);
}

TEST_F(ToolboxContentTest, IconsThatCannotBeCopiedNeverFailTheSave)
{
    utbx::toolbox_content_view properties;
    // One icon does not exist and the other is a folder, so neither can be copied as a file.
    // create() still expects success, and the listing below shows that no empty or partial icon is
    // left in the toolbox.
    properties.icon = wpath("missing/logo.png");
    properties.dark_icon = wpath("pics");
    fs::create_directories(path("pics"));
    create("box.tbx", std::move(properties));
    EXPECT_EQ(listing(path("box.tbx")), (std::set<std::string>{"toolbox.content", "toolbox.content.rc"}));
}

TEST_F(ToolboxContentTest, CreatingOverAnythingChangesNothing)
{
    fs::create_directories(path("folder.tbx/inner"));
    put_file(path("folder.tbx/inner/keep.txt"), "keep");
    put_file(path("file.ltbx"), "not a toolbox");
    // An existence test that follows links reports nothing at this path, since the target is
    // missing. Creation has to notice the link itself, or it could write through it and make the
    // target appear.
    fs::create_symlink(path("nowhere"), path("dangling.tbx"));
    const std::set<std::string> before = listing(m_folder.path(), true);

    // Three kinds of occupant get the same answer: an ordinary folder, a regular file and a link
    // to nowhere. The comparison with the earlier listing shows that the refusal neither added nor
    // removed anything.
    for (const char* name : {"folder.tbx", "file.ltbx", "dangling.tbx"}) {
        SCOPED_TRACE(name);
        utbx::toolbox_content_view record = new_record(path(name));
        const utbx::error_type result = create_toolbox_storage(record);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.message, L"create toolbox : " + wpath(name));
    }
    EXPECT_EQ(listing(m_folder.path(), true), before);
    EXPECT_EQ(file_bytes(path("file.ltbx")), "not a toolbox");

    // Missing parent folders are not created on the way; the call fails with the same code and
    // message as for an occupied path.
    utbx::toolbox_content_view orphan = new_record(path("no/parent.tbx"));
    const utbx::error_type result = create_toolbox_storage(orphan);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, L"create toolbox : " + wpath("no/parent.tbx"));
    EXPECT_EQ(listing(m_folder.path(), true), before);
}

TEST_F(ToolboxContentTest, AFailedFirstSaveRemovesTheHalfMadeToolbox)
{
    for (const wchar_t* refused : {L"toolbox.content", L"toolbox.content.rc"}) {
        SCOPED_TRACE(text::to_utf8(refused));
        // Both rounds use the same path, so the second also depends on the cleanup of the first. A
        // leftover box.tbx would bring the "create toolbox" message, which does not contain the
        // refused file's name.
        utbx::toolbox_content_view record =
            new_record(path("box.tbx"), std::make_unique<refusing_fs_io>(std::set<std::wstring>{refused}));
        const utbx::error_type result = create_toolbox_storage(record);
        EXPECT_TRUE(result.failed());
        EXPECT_NE(result.message.find(refused), std::wstring::npos) << text::to_utf8(result.message);
        EXPECT_FALSE(fs::exists(path("box.tbx")));
    }
}

// Archive toolboxes: the toolbox is one file, its entries are reached only through the storage.
class ArchiveToolboxTest : public ToolboxContentTest {
protected:
    // The archive counterpart of create(): the path and storage are replaced, and the returned
    // record holds the fake through which its entries are later read.
    utbx::toolbox_content_view create_archive(const std::string& name, utbx::toolbox_content_view record = {})
    {
        record.path = wpath(name);
        record.storage = std::make_unique<archive_fake>();
        const utbx::error_type result = create_toolbox_storage(record);
        EXPECT_TRUE(result.ok()) << text::to_utf8(result.message);
        return record;
    }

    utbx::toolbox_content_view open_archive(const std::string& name)
    {
        utbx::toolbox_content_view record = new_record(path(name), std::make_unique<archive_fake>());
        // The storage has to be initialized on the path before the content can be read. Tests that
        // create a toolbox skip this step and call create_toolbox_storage directly. A new
        // archive_fake is used here, separate from the one that wrote the archive.
        EXPECT_TRUE(record.storage->initialize(record.path, false));
        const utbx::error_type result = read_toolbox_content(record, L"");
        EXPECT_TRUE(result.ok()) << text::to_utf8(result.message);
        return record;
    }

    static const archive_fake::entries& entries_of(const utbx::toolbox_content_view& record)
    {
        // The cast is unchecked, so the record's storage must be an archive_fake; a record on
        // zip_io must not be passed. Keep the record alive while the returned reference is in use,
        // and commit first, or the latest save is not in it.
        return static_cast<const archive_fake&>(*record.storage).committed();
    }
};

TEST_F(ArchiveToolboxTest, ARealArchiveIsCreatedAndReadBack)
{
    utbx::toolbox_content_view made = new_record(path("real.ltbx"), std::make_unique<lib_utbx::zip_io>());
    made.alias = L"real";
    ASSERT_TRUE(create_toolbox_storage(made).ok());
    made.tools = {{L"Clip", L"Analysis", made.path + L"/Clip.tool"}};
    ASSERT_TRUE(save_toolbox_content(made.path, L"", made).ok());
    // Both readers below work from the file and not from this storage, so the changes have to be
    // committed before either of them runs.
    ASSERT_TRUE(made.storage->commit_changes().ok());

    const std::string check = "/usr/bin/python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                              "assert z.testzip() is None; sys.exit(0 if 'toolbox.content' in z.namelist() else 1)\" " +
                              path("real.ltbx").string();
    // testzip() returns None when every entry's checksum is right, and the exit status is zero
    // only if toolbox.content is among the entries.
    EXPECT_EQ(std::system(check.c_str()), 0);

    // A second zip_io opens the file while the first record still exists, so the values checked
    // here must come from the archive and not from memory shared with the writer.
    utbx::toolbox_content_view opened = new_record(path("real.ltbx"), std::make_unique<lib_utbx::zip_io>());
    ASSERT_TRUE(opened.storage->initialize(opened.path, false));
    ASSERT_TRUE(read_toolbox_content(opened, L"").ok());
    EXPECT_EQ(opened.alias, L"real");
    ASSERT_EQ(opened.tools.size(), 1u);
    EXPECT_EQ(opened.tools[0].name, L"Clip");
    EXPECT_EQ(opened.tools[0].toolset, L"Analysis");
}

TEST_F(ArchiveToolboxTest, CreatingWritesTheFirstContentIntoTheArchive)
{
    const utbx::toolbox_content_view record = create_archive("box.ltbx");
    EXPECT_TRUE(fs::is_regular_file(path("box.ltbx")));
    // No commit is called in this test, so finding both entries here shows that
    // create_toolbox_storage commits the first content itself.
    const archive_fake::entries& entries = entries_of(record);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.at(L"toolbox.content"), std::string("{\n    \"version\": \"1.0\",\n") + empty_toolsets + "\n");
    EXPECT_EQ(entries.at(L"toolbox.content.rc"), empty_rc);
}

TEST_F(ArchiveToolboxTest, ToolItemsNameTheirFoldersAndReadBackTheSame)
{
    utbx::toolbox_content_view record = create_archive("box.ltbx");
    const std::wstring box = record.path;
    // Unlike an existing folder in a folder toolbox, Clip is written with its folder,
    // Clip:Clip.tool, although the names match. Deep shows a nested path: it is stored as
    // sub\Deep.tool with a backslash and comes back as /sub/Deep.tool.
    record.tools = {
        {L"Clip", L"Analysis", box + L"/Clip.tool"},
        {L"Buffer", L"", box + L"/Other.tool"},
        {L"Deep", L"", box + L"/sub/Deep.tool"},
    };
    ASSERT_TRUE(save_toolbox_content(box, L"", record).ok());
    ASSERT_TRUE(record.storage->commit_changes().ok());
    const std::string content = entries_of(record).at(L"toolbox.content");
    EXPECT_EQ(content, R"({
    "version": "1.0",
    "toolsets": {
        "<root>": {
            "tools": [
                "Buffer:Other.tool",
                "Deep:sub\\Deep.tool"
            ]
        },
        "$rc:toolset1.name": {
            "tools": [
                "Clip:Clip.tool"
            ]
        }
    }
}
)");

    utbx::toolbox_content_view reopened = open_archive("box.ltbx");
    std::vector<std::wstring> folders;
    for (const tool_entry& tool : reopened.tools)
        folders.push_back(tool.name + L"|" + tool.toolset + L"|" + tool.folder);
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"Buffer||" + box + L"/Other.tool", L"Deep||" + box + L"/sub/Deep.tool",
                                                  L"Clip|Analysis|" + box + L"/Clip.tool"}));
    // Saving what was just read must reproduce both entries exactly, even though the tools now
    // stand in file order with the root's first.
    ASSERT_TRUE(save_toolbox_content(reopened.path, L"", reopened).ok());
    ASSERT_TRUE(reopened.storage->commit_changes().ok());
    EXPECT_EQ(entries_of(reopened).at(L"toolbox.content"), content);
    EXPECT_EQ(entries_of(reopened).at(L"toolbox.content.rc"), entries_of(record).at(L"toolbox.content.rc"));
}

TEST_F(ArchiveToolboxTest, IconsReachTheArchiveThroughItsStorage)
{
    fs::create_directories(path("pics"));
    put_file(path("pics/logo.png"), "day");
    // This source already bears the dark icon prefix, so it must enter the archive under the same
    // name, whereas logo.png gains the prefix and becomes toolbox.icon.logo.png.
    put_file(path("pics/toolbox.icon.dark.moon.png"), "night");
    utbx::toolbox_content_view properties;
    properties.icon = wpath("pics/logo.png");
    properties.dark_icon = wpath("pics/toolbox.icon.dark.moon.png");
    const utbx::toolbox_content_view record = create_archive("box.ltbx", std::move(properties));
    EXPECT_EQ(entries_of(record).at(L"toolbox.icon.logo.png"), "day");
    EXPECT_EQ(entries_of(record).at(L"toolbox.icon.dark.moon.png"), "night");
    // The listing also shows that copying the icons left no working file next to the archive.
    EXPECT_EQ(listing(m_folder.path()), (std::set<std::string>{"box.ltbx", "pics"}));

    utbx::toolbox_content_view reopened = open_archive("box.ltbx");
    // An icon inside an archive is given as the archive's path followed by the entry name. No such
    // path exists on disk, so it has meaning only through the storage.
    EXPECT_EQ(reopened.icon, wpath("box.ltbx/toolbox.icon.logo.png"));
    EXPECT_EQ(reopened.dark_icon, wpath("box.ltbx/toolbox.icon.dark.moon.png"));
    ASSERT_TRUE(save_toolbox_content(reopened.path, L"", reopened).ok());
    ASSERT_TRUE(reopened.storage->commit_changes().ok());
    std::set<std::wstring> names;
    for (const auto& [name, bytes] : entries_of(reopened))
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::wstring>{L"toolbox.content", L"toolbox.content.rc", L"toolbox.icon.dark.moon.png",
                                             L"toolbox.icon.logo.png"}));

    // An icon that is an entry of the archive is read from the archive itself.
    {
        // The inner block destroys the stream before the save, which ends the write. The entry is
        // not committed at that point, so the save has to find it among the storage's pending
        // changes.
        utbx::error_type error;
        auto out = reopened.storage->open_write(L"art/logo2.png", error, true);
        ASSERT_TRUE(out);
        *out << "art";
    }
    reopened.icon = wpath("box.ltbx/art/logo2.png");
    ASSERT_TRUE(save_toolbox_content(reopened.path, L"", reopened).ok());
    ASSERT_TRUE(reopened.storage->commit_changes().ok());
    EXPECT_EQ(entries_of(reopened).at(L"toolbox.icon.logo2.png"), "art");
    EXPECT_EQ(listing(m_folder.path()), (std::set<std::string>{"box.ltbx", "pics"}));
}

TEST_F(ArchiveToolboxTest, IconsAreTheArchivesOwnEntriesEachCountedOnce)
{
    utbx::toolbox_content_view record = create_archive("box.ltbx");
    // Listed in name order: the copies in tool folders come before the toolbox's own icons.
    for (const wchar_t* name : {L"Clip.tool/toolbox.icon.day.png", L"Copy.tool/toolbox.icon.day.png",
                                L"Deep.tool/toolbox.icon.deep.png", L"Toolbox.Icon.Dark.night.png",
                                L"toolbox.icon.day.png"}) {
        utbx::error_type error;
        auto out = record.storage->open_write(name, error, true);
        ASSERT_TRUE(out);
        *out << "png";
    }
    ASSERT_TRUE(record.storage->commit_changes().ok());
    // Only entries without a folder part count as the toolbox's icons, so the three copies in tool
    // folders are passed over, and the matching again ignores case but keeps the spelling.
    const utbx::toolbox_content_view reopened = open_archive("box.ltbx");
    EXPECT_EQ(reopened.icon, wpath("box.ltbx/toolbox.icon.day.png"));
    EXPECT_EQ(reopened.dark_icon, wpath("box.ltbx/Toolbox.Icon.Dark.night.png"));
}

TEST_F(ArchiveToolboxTest, AFailedFirstSaveOrCommitRemovesTheHalfMadeArchive)
{
    // The commit case refuses no entry, so both files can be written and the failure comes at the
    // last step; the other two fail while an entry is being written.
    const struct {
        const char* name;
        std::set<std::wstring> refused;
        bool fail_commit;
    } cases[] = {
        {"content", {L"toolbox.content"}, false},
        {"resources", {L"toolbox.content.rc"}, false},
        {"commit", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so each after the first also needs the archive of the one
        // before it to be gone.
        utbx::toolbox_content_view record =
            new_record(path("box.ltbx"), std::make_unique<archive_fake>(c.refused, c.fail_commit));
        EXPECT_TRUE(create_toolbox_storage(record).failed());
        EXPECT_FALSE(fs::exists(path("box.ltbx")));
    }
}

TEST(IlessTest, FoldsOnlyAsciiCapitals)
{
    // Two names are equal under iless when both directions are false, as for abc and ABC. U+00C4
    // and U+00E4 stay distinct because folding stops at ASCII. U+1F600 sorts before U+FFFD, which
    // is the order of UTF-16 units, where it starts with 0xD83D; by code point it would come
    // after.
    const struct {
        std::wstring_view a;
        std::wstring_view b;
        bool less;
        bool greater;
    } cases[] = {
        {L"a", L"B", true, false},     {L"abc", L"ABC", false, false}, {L"ab", L"abc", true, false},
        {L"_", L"A", true, false},     {L"", L"a", true, false},       {L"", L"", false, false},
        {L"\u00c4", L"\u00e4", true, false}, {L"Zeta", L"alpha", false, true},
        {L"\U0001F600", L"\uFFFD", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text::to_utf8(std::wstring(c.a) + L" / " + std::wstring(c.b)));
        EXPECT_EQ(iless(c.a, c.b), c.less);
        EXPECT_EQ(iless(c.b, c.a), c.greater);
    }
}

}  // namespace

namespace {

// A toolbox read in another language and saved keeps the primary texts it did not change,
// toolset names too, while the language's own file stays as it was.
TEST_F(ToolboxContentTest, ASaveAfterALocalizedReadKeepsThePrimaryTexts)
{
    fs::create_directories(path("box.tbx/de"));
    fs::create_directories(path("box.tbx/Clip.tool"));
    put_file(path("box.tbx/toolbox.content"),
             R"({"version": "1.0", "displayname": "$rc:title", "description": "$rc:descr",
                 "toolsets": {"$rc:toolset1.name": {"tools": ["Clip"]}}})");
    put_file(path("box.tbx/toolbox.content.rc"),
             R"({"map": {"title": "Tools", "descr": "About", "toolset1.name": "Analysis"}})");
    // Kept in a variable so that the file can be compared byte for byte at the end. It has no
    // "descr", so the record takes its description from the primary file.
    const std::string localized = R"({"map": {"title": "Werkzeuge", "toolset1.name": "Analyse"}})";
    put_file(path("box.tbx/de/toolbox.content.rc"), localized);

    utbx::error_type result;
    utbx::toolbox_content_view record = open_record(path("box.tbx"), result, L"de");
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
    EXPECT_EQ(record.displayname, L"Werkzeuge");
    ASSERT_EQ(record.tools.size(), 1u);
    EXPECT_EQ(record.tools[0].toolset, L"Analyse");
    // Only the description is edited. The record still holds "Werkzeuge" and "Analyse" when it is
    // saved with no resource folder, so the save has to tell texts left as they were read from
    // edited ones: the primary file keeps "Tools" and "Analysis" and takes over "Changed".
    record.description = L"Changed";
    result = save_toolbox_content(record.path, L"", record);
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);

    // Opened again without a language, so these values come from the primary resource file alone.
    const utbx::toolbox_content_view primary = open_record(path("box.tbx"), result);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(primary.displayname, L"Tools");
    EXPECT_EQ(primary.description, L"Changed");
    ASSERT_EQ(primary.tools.size(), 1u);
    EXPECT_EQ(primary.tools[0].toolset, L"Analysis");
    EXPECT_EQ(file_bytes(path("box.tbx/de/toolbox.content.rc")), localized);
}

}  // namespace
