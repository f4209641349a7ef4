/*
 * Checks how a toolbox on disk becomes a toolbox_content_view record, how open records are shared,
 * and how create_toolbox writes a new toolbox. Most tests write a folder toolbox from JSON text,
 * open it through the fixture, which leaves the outcome in `last`, and compare the record's
 * fields. A successful open caches the record and counts its users, and a later open of the same
 * toolbox gets that record without reading again. Tests that need a fresh read therefore call
 * forget_cached_toolboxes between opens. A failed open answers one shared empty record and adds
 * nothing to the cache.
 */
#include "toolbox_format/storage/open_toolbox.h"

#include <gtest/gtest.h>

#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_life_fixtures.h"

namespace {

using namespace toolbox_test;
using tool_entry = utbx::toolbox_content_view::tool_entry;

class OpenToolboxTest : public toolbox_fixture {};

// One text per entry, so that a mismatch shows every field.
std::vector<std::wstring> described(const std::vector<tool_entry>& tools)
{
    std::vector<std::wstring> texts;
    // An entry outside any named toolset has nothing between the first two bars, and only
    // references get a suffix: `Clip||<box>/Clip.tool` is a plain entry, and the same text with
    // `|ref` is a reference.
    for (const tool_entry& tool : tools)
        texts.push_back(tool.name + L"|" + tool.toolset + L"|" + tool.folder + (tool.reference ? L"|ref" : L""));
    return texts;
}

TEST_F(OpenToolboxTest, ReadsPropertiesResourcesAndIcons)
{
    // The flag and the number are stored as JSON strings, "false" and "7", yet must arrive as a
    // bool and an int. A text starting with `$rc:` is a key into the map of toolbox.content.rc, so
    // `$rc:title` gives "Box title", while "plain" has no prefix and is taken as it stands.
    const std::wstring box = folder_toolbox("Box.tbx",
                                            R"({"version": "1.0", "alias": "box", "browsable": "false",
                                                "displayname": "$rc:title", "description": "plain",
                                                "helpcontext": "7", "toolsets": {}})",
                                            {{"toolbox.content.rc", R"({"map": {"title": "Box title"}})"},
                                             {"toolbox.icon.png", "png"},
                                             {"toolbox.icon.DARK.png", "png"}});
    utbx::toolbox_content_view* record = open(box);
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    EXPECT_EQ(record->path, box);
    EXPECT_EQ(record->alias, L"box");
    EXPECT_EQ(record->displayname, L"Box title");
    EXPECT_EQ(record->description, L"plain");
    EXPECT_EQ(record->helpcontext, 7);
    EXPECT_FALSE(record->browsable);
    EXPECT_TRUE(record->writable);
    EXPECT_EQ(record->icon, box + L"/toolbox.icon.png");
    EXPECT_EQ(record->dark_icon, box + L"/toolbox.icon.DARK.png");
    EXPECT_EQ(record->refcount, 1u);
    EXPECT_TRUE(record->tools.empty());
}

TEST_F(OpenToolboxTest, PropertiesUnderToolboxWithoutVersion)
{
    // Without a "version" key the properties are read from inside the "toolbox" object. A content
    // file with neither key is refused, as the failure table further down shows.
    const std::wstring box = folder_toolbox("Old.tbx", R"({"toolbox": {"alias": "old", "displayname": "Old"}})");
    utbx::toolbox_content_view* record = open(box);
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    EXPECT_EQ(record->alias, L"old");
    EXPECT_EQ(record->displayname, L"Old");
}

TEST_F(OpenToolboxTest, ToolItemsBecomeEntries)
{
    // Eight root items give four entries: the empty name, the absolute path, the drive path and
    // the name containing `..` are dropped without failing the open. An item `name:path` is
    // resolved against the toolbox folder, so `..\Shared\Clip.tool` lands beside the box.
    // "Mine:Mine.tool" is no reference because its name matches its file inside the box, but
    // "Other:Clip.tool" is one. "Buffer.py" keeps its suffix in the name and loses it in the
    // folder. A toolset key in angle brackets gives an empty toolset.
    const std::wstring box = folder_toolbox("Box.tbx", R"({"version": "1.0", "toolsets": {
        "<root>": {"tools": ["Clip", "", "Old:..\\Shared\\Clip.tool", "Abs:/etc/x.tool", "Drv:D:\\x.tool",
                             "bad\\..\\name", "Mine:Mine.tool", "Other:Clip.tool"]},
        "$rc:toolset1.name": {"tools": ["Buffer.py"]},
        "Plain": {"tools": ["Erase"]},
        "<anything>": {"tools": ["Last"]}}})",
                                            {{"toolbox.content.rc", R"({"map": {"toolset1.name": "Analysis"}})"}});
    const std::wstring parent = path("");
    utbx::toolbox_content_view* record = open(box);
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    const std::vector<std::wstring> expected = {
        L"Clip||" + box + L"/Clip.tool",
        L"Old||" + parent + L"Shared/Clip.tool|ref",
        L"Mine||" + box + L"/Mine.tool",
        L"Other||" + box + L"/Clip.tool|ref",
        L"Buffer.py|Analysis|" + box + L"/Buffer.tool",
        L"Erase|Plain|" + box + L"/Erase.tool",
        L"Last||" + box + L"/Last.tool",
    };
    // Comparing whole vectors also fixes the order: toolsets as they stand in the content file,
    // and items in their order within each.
    EXPECT_EQ(described(record->tools), expected);
}

TEST_F(OpenToolboxTest, FailuresGiveTheEmptyRecordAndCacheNothing)
{
    const std::wstring none = path("missing.tbx");
    const struct {
        const char* name;
        std::wstring box;
        int code;
        std::wstring message;  // exact, or a prefix when the row says so
        // When set, only the start of the message is compared, because details follow the fixed
        // text.
        bool prefix;
    } rows[] = {
        {"missing path", none, 2, L"toolbox no exists: " + none, false},
        {"no content file", folder_toolbox("a.tbx", "{}", {}), 1, L"toolbox content file no exists", false},
        {"content not JSON", folder_toolbox("b.tbx", "{\"version\": "), 5, L" invalid toolbox content. ", true},
        {"neither version nor toolbox", folder_toolbox("c.tbx", R"({"alias": "c"})"), 1, L"invalid toolbox content. ",
         false},
        {"resource file not JSON",
         folder_toolbox("d.tbx", R"({"version": "1.0"})", {{"toolbox.content.rc", "{"}}), 5,
         L"invalid toolbox resource. ", true},
    };
    // Building the rows has already written this content file, so it is removed before the loop
    // opens the box. Left in place, its `{}` would have neither "version" nor "toolbox" and would
    // fail with a different message under the same code 1.
    fs::remove(file("a.tbx") / "toolbox.content");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        utbx::toolbox_content_view* record = open(row.box);
        // The address matters: callers get this one shared record on failure, not null and not a
        // fresh copy.
        EXPECT_EQ(record, &lib_utbx::empty_toolbox_record());
        EXPECT_EQ(last.code, row.code);
        if (row.prefix)
            EXPECT_TRUE(last.message.starts_with(row.message)) << text::to_utf8(last.message);
        else
            EXPECT_EQ(last.message, row.message);
    }
    EXPECT_EQ(cached_count(), 0u);
    // Releasing the shared empty record is harmless and answers 0, so a caller can release what an
    // open returned without first asking whether it failed.
    EXPECT_EQ(lib_utbx::release_toolbox(&lib_utbx::empty_toolbox_record(), true), 0u);
}

TEST_F(OpenToolboxTest, AFileThatIsNoArchiveFailsToInitialize)
{
    put_file(file("box.ltbx"), "");
    open(path("box.ltbx"));
    EXPECT_EQ(last.code, 1);
    EXPECT_EQ(last.message, L"toolbox initialize()");
    // One storage was made, with the folder flag false: the suffix alone chose the archive kind,
    // and the empty file failed only afterwards, in initialize.
    ASSERT_EQ(content.script.storage_kinds, std::vector<bool>{false});
}

TEST_F(OpenToolboxTest, LocalizedResourcesReplaceTexts)
{
    const std::string content_file = R"({"version": "1.0", "displayname": "$rc:title", "description": "$rc:descr"})";
    const std::string own = R"({"map": {"title": "Box", "descr": "About"}})";
    // The "de" map overrides title but lacks descr, so the two maps are merged key by key: title
    // becomes "Kiste" and descr stays "About". The extra key "x" is used by no property and does
    // no harm.
    const std::wstring box = folder_toolbox("Box.tbx", content_file,
                                            {{"toolbox.content.rc", own},
                                             {"de/toolbox.content.rc", R"({"map": {"title": "Kiste", "x": "y"}})"}});
    fs::create_directories(file("loc/system-de"));
    put_file(file("loc/system-de/toolbox.content.rc"), R"({"map": {"descr": "Ueber"}})");

    utbx::toolbox_content_view* language = open(box, L"de");
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    EXPECT_EQ(language->displayname, L"Kiste");
    EXPECT_EQ(language->description, L"About");
    EXPECT_TRUE(language->writable);
    // Needed because a cached record keeps the texts of its first open; the next localization
    // would otherwise not be read at all.
    forget_cached_toolboxes();

    // The localization can also be a path to a folder holding the resource file. This one defines
    // only descr, so here the title is the text that falls back to the toolbox's own.
    utbx::toolbox_content_view* folder = open(box, path("loc/system-de"));
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    EXPECT_EQ(folder->displayname, L"Box");
    EXPECT_EQ(folder->description, L"Ueber");
    forget_cached_toolboxes();

    // A localization whose file is missing leaves the folder toolbox read-only.
    utbx::toolbox_content_view* missing = open(box, L"fr");
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    EXPECT_EQ(missing->displayname, L"Box");
    EXPECT_FALSE(missing->writable);
}

TEST_F(OpenToolboxTest, ReadOnlyContentFileMakesTheToolboxReadOnly)
{
    const std::wstring box = folder_toolbox("Box.tbx", R"({"version": "1.0"})");
    // fs::permissions replaces the whole mode by default, so no write bit is left on the content
    // file.
    fs::permissions(file("Box.tbx/toolbox.content"), fs::perms::owner_read | fs::perms::group_read);
    EXPECT_FALSE(open(box)->writable);
}

TEST_F(OpenToolboxTest, LaterOpensShareTheRecordAndIgnoreTheLocalization)
{
    const std::wstring box = folder_toolbox("Box.tbx", R"({"version": "1.0", "displayname": "One"})");
    utbx::toolbox_content_view* first = open(box);
    utbx::toolbox_content_view* second = open(box, L"fr");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refcount, 2u);
    // A first open with the missing "fr" localization would give a read-only record. That the
    // record is still writable shows that the second open did not apply its argument.
    EXPECT_TRUE(first->writable);
    // Another spelling of the same toolbox (a link standing for a folder whose name differs
    // in case) shares the record.
    fs::create_directory_symlink(file("Box.tbx"), file("box.TBX"));
    EXPECT_EQ(open(path("box.TBX")), first);
    EXPECT_EQ(first->refcount, 3u);
    // Three opens under two spellings raise the count on one record; they do not add cache
    // entries.
    EXPECT_EQ(cached_count(), 1u);
}

// Paths that differ only in letter case are two files here: each toolbox gets its own
// record, both cached under the one folded key, and edits through one never reach the other.
TEST_F(OpenToolboxTest, ToolboxesWhosePathsDifferInCaseHaveTheirOwnRecords)
{
    for (const char* extension : {".tbx", ".ltbx"}) {
        SCOPED_TRACE(extension);
        // The second round must not see the records of the first, or the count of two below would
        // be wrong.
        forget_cached_toolboxes();
        const std::string upper = std::string("Box") + extension;
        const std::string lower = std::string("box") + extension;
        if (std::string(extension) == ".tbx") {
            folder_toolbox(upper, R"({"version": "1.0", "alias": "upper"})");
            folder_toolbox(lower, R"({"version": "1.0", "alias": "lower"})");
        } else {
            ASSERT_TRUE(lib_utbx::create_toolbox(path(upper), {{lib_utbx::toolbox_alias, std::wstring(L"upper")}}).ok());
            ASSERT_TRUE(lib_utbx::create_toolbox(path(lower), {{lib_utbx::toolbox_alias, std::wstring(L"lower")}}).ok());
        }
        utbx::toolbox_content_view* first = open(path(upper));
        ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
        utbx::toolbox_content_view* second = open(path(lower));
        ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
        ASSERT_NE(first, second);
        EXPECT_EQ(first->alias, L"upper");
        EXPECT_EQ(second->alias, L"lower");
        EXPECT_EQ(second->storage->path(), path(lower));
        EXPECT_EQ(cached_count(), 2u);
        EXPECT_EQ(open(path(upper)), first) << "the same file is a hit as before";
        EXPECT_EQ(open(path(lower)), second);

        // The edit goes through the second record only. Forgetting the cache afterwards forces
        // both files to be read again, so the aliases below show what is on disk and not what the
        // records hold in memory.
        ASSERT_TRUE(lib_utbx::set_toolbox_properties(second, {{lib_utbx::toolbox_alias, std::wstring(L"edited")}}).ok());
        forget_cached_toolboxes();
        EXPECT_EQ(open(path(upper))->alias, L"upper");
        EXPECT_EQ(open(path(lower))->alias, L"edited");
    }
}

TEST_F(OpenToolboxTest, SecondInsertionYieldsToTheFirst)
{
    const std::wstring box = folder_toolbox("Box.tbx", R"({"version": "1.0"})");
    lib_utbx::toolbox_services& hooks = lib_utbx::toolbox_hooks();
    // A copy of the hook in place before, since the replacement below still has to make the real
    // storage.
    const auto make = hooks.make_storage;
    utbx::toolbox_content_view* inner = nullptr;
    // While the outer open reads the toolbox without the lock, another open of the same path
    // runs to its end.
    hooks.make_storage = [&](std::wstring_view p, bool folder) {
        if (inner == nullptr) {
            // Set before the nested open, which calls this same hook: with `inner` no longer null
            // the nested call goes straight to `make`, where it would otherwise recurse without
            // end.
            inner = &lib_utbx::empty_toolbox_record();
            utbx::error_type ignored;
            inner = lib_utbx::open_toolbox(p, L"", ignored);
        }
        return make(p, folder);
    };
    utbx::toolbox_content_view* outer = open(box);
    ASSERT_TRUE(last.ok());
    // By the time the outer open has finished reading, the nested one has cached its record. The
    // outer open must hand out that record and drop its own, leaving a count of two, one for each
    // open.
    EXPECT_EQ(outer, inner);
    EXPECT_EQ(outer->refcount, 2u);
}

TEST_F(OpenToolboxTest, CreateChoosesStorageAndChecksTheAlias)
{
    const struct {
        const char* name;
        std::string file;
        std::wstring alias;
        bool folder;
        int code;
    } rows[] = {
        {"folder, empty alias", "New.tbx", L"", true, 0},
        {"archive by exact suffix", "New.ltbx", L"box", false, 0},
        {"other case is a folder", "Up.LTBX", L"Box1", true, 0},
        {"alias starting with a digit", "Digit.tbx", L"9box", true, 1},
        {"alias with a blank", "Blank.tbx", L"my box", true, 1},
        {"3d outside the generator", "Three.tbx", L"3d", true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The list grows with each storage made, so it is emptied to hold this row's storage
        // alone.
        content.script.storage_kinds.clear();
        const utbx::error_type result =
            lib_utbx::create_toolbox(path(row.file), {{lib_utbx::toolbox_alias, row.alias}});
        EXPECT_EQ(result.code, row.code) << text::to_utf8(result.message);
        // A refused alias must be caught before a storage is made, so that a bad name leaves
        // nothing on disk. An empty alias is accepted.
        const bool alias_refused = row.alias == L"9box" || row.alias == L"my box" || row.alias == L"3d";
        if (alias_refused) {
            EXPECT_EQ(result.message, L"invalid toolbox alias: " + row.alias);
            EXPECT_TRUE(content.script.storage_kinds.empty());
        } else {
            // The suffix comparison is exact: "New.ltbx" makes an archive, while "Up.LTBX" makes a
            // folder.
            EXPECT_EQ(content.script.storage_kinds, std::vector<bool>{row.folder});
        }
    }
    EXPECT_EQ(cached_count(), 0u);
}

TEST_F(OpenToolboxTest, CreatedToolboxOpensWithItsProperties)
{
    const std::wstring box = path("Created.tbx");
    // The list is applied leniently: helpcontext is given first as 12 and later as a text, and the
    // value of the wrong type is skipped, leaving 12. The unknown id 99 is skipped too, and
    // neither makes the call fail.
    const utbx::error_type result =
        lib_utbx::create_toolbox(box, {{lib_utbx::toolbox_description, std::wstring(L"About")},
                                       {lib_utbx::toolbox_helpcontext, 12},
                                       {lib_utbx::toolbox_browsable, false},
                                       {lib_utbx::toolbox_helpcontext, std::wstring(L"wrong type")},
                                       {99, std::wstring(L"unknown id")}});
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
    EXPECT_EQ(cached_count(), 0u);
    utbx::toolbox_content_view* record = open(box);
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    // No display name was given, so it comes from the folder name without its extension.
    EXPECT_EQ(record->displayname, L"Created");
    EXPECT_EQ(record->description, L"About");
    EXPECT_EQ(record->helpcontext, 12);
    EXPECT_FALSE(record->browsable);
    // Creating over it changes nothing.
    const std::string before = file_bytes(file("Created.tbx/toolbox.content"));
    EXPECT_TRUE(lib_utbx::create_toolbox(box, {}).failed());
    EXPECT_EQ(file_bytes(file("Created.tbx/toolbox.content")), before);
}

}  // namespace
