/*
 * Checks how a tool gets into a toolbox: read from a legacy tool object, copied from another
 * opened toolbox, or made new. The first tests cover the pieces alone, namely category lookup and
 * the conversion of a fake tool object; the later ones run whole edits on a target toolbox, once
 * as a folder and once as an archive. Most edit tests take the target's bytes, run an edit,
 * perhaps with a storage failure scripted, and then compare the record, the stored entries and the
 * bytes. The target's storage is wrapped at opening so that a shared script object can count and
 * refuse its calls. Global hooks are swapped for a short stretch and put back, and handles from
 * load_tool are given back with release_tool.
 */
#include "toolbox_format/content/tool_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "host/framework/framework_classes.h"
#include "host/framework/framework_fixture.h"
#include "host/framework/metadata_interfaces.h"
#include "host/model/model_builder.h"
#include "legacy_tool_fake.h"
#include "tool_fixtures.h"
#include "toolbox_format/content/function_categories.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_create.h"
#include "toolbox_format/content/tool_from_object.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/toolbox_life_fixtures.h"
#include "toolbox_format/storage/zip_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using content_test::fake_function;
using content_test::legacy_tool;
using content_test::tool_box_fixture;
using content_test::tool_files;

// The same class identifier stands in clip_content in small letters and braces. Tests expect that
// lower-case braced form from the conversion, so capitals here also check how the identifier is
// written as text.
constexpr CLSID clip_class = guid_from_literal("1B2C3D4E-0000-4000-8000-00000000ABCD");

// Both texts are "$rc:" references, so the words themselves live in clip_rc under the keys title
// and description. A copy that gets a new display name is therefore checked in the resource entry,
// not in this one.
const char* const clip_content = R"({"type": "FunctionTool", "guid": "{1b2c3d4e-0000-4000-8000-00000000abcd}",
 "displayname": "$rc:title", "description": "$rc:description"})";
// One test compares a copied resource entry with this text as a whole, so even its spacing counts
// there.
const char* const clip_rc = R"({"map": {"title": "Clip", "description": "Clips features"}})";

std::string utf8(const std::wstring& text) { return text::to_utf8(text); }

// The script a new script tool starts with.
std::wstring default_script()
{
    // The cast holds because kind 3 yields script content. The text is returned by value, so the
    // caller does not depend on the lifetime of the content object made here.
    return static_cast<tool::script_content&>(*new_tool_defaults(3, L"", 0, L"")).execute_script;
}

// Every file of a toolbox below its root ('/' between steps): what Python's zipfile lists for
// an archive, the regular files for a folder.
std::set<std::string> stored_files(const fs::path& box)
{
    std::set<std::string> names;
    if (fs::is_directory(box)) {
        for (const auto& entry : fs::recursive_directory_iterator(box)) {
            // Folders themselves are skipped, so an empty folder does not show up here;
            // toolbox_bytes is the helper that notices one.
            if (entry.is_regular_file())
                names.insert(fs::relative(entry.path(), box).generic_string());
        }
        return names;
    }
    // Python lists the archive so that the check does not rest on the library's own reader: an
    // entry which that reader leaves out would still be seen here.
    const auto listed = zip_test::run("/usr/bin/python3 -c \"import sys,zipfile\n"
                                      "for n in zipfile.ZipFile(sys.argv[1]).namelist():\n"
                                      "    print(n)\" " +
                                      zip_test::quoted(box));
    // EXPECT rather than ASSERT, because an ASSERT macro returns without a value and cannot be
    // used in a function that returns a set.
    EXPECT_EQ(listed.status, 0) << listed.output;
    std::size_t start = 0;
    // Takes the output line by line; print ends each name with a newline, so no name is lost after
    // the last one. Names ending in '/' are folder entries and are dropped, which makes an archive
    // and a folder with the same files give the same set.
    for (std::size_t end; (end = listed.output.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string name = listed.output.substr(start, end - start);
        if (!name.empty() && name.back() != '/')
            names.insert(name);
    }
    return names;
}

// The names of a record's tools, with their toolsets.
std::set<std::string> tool_list(const utbx::toolbox_content_view& record)
{
    std::set<std::string> names;
    // A tool in a toolset is listed as "Mine\Buffer2", one without a toolset as plain "Buffer2",
    // so a single comparison checks both the name and the place.
    for (const auto& tool : record.tools)
        names.insert(utf8(tool.toolset.empty() ? tool.name : tool.toolset + L"\\" + tool.name));
    return names;
}

// The file bytes of the whole toolbox, for "nothing changed" checks.
std::string toolbox_bytes(const fs::path& box)
{
    // An archive is compared as one file, so even new time stamps inside it count as a change.
    // Tests that rewrite the archive on purpose have to take a new snapshot afterwards.
    if (!fs::is_directory(box))
        return storage_test::file_bytes(box);
    // The order of a directory iterator is unspecified; the sorted set makes two snapshots of the
    // same folder equal.
    std::set<std::string> items;
    for (const auto& entry : fs::recursive_directory_iterator(box)) {
        const std::string name = fs::relative(entry.path(), box).generic_string();
        // A folder is recorded as "name/" and a file as "name=bytes", so a leftover empty tool
        // folder also makes the snapshots differ. A file a.txt holding hi adds "a.txt=hi;" to the
        // result.
        items.insert(entry.is_directory() ? name + "/" : name + "=" + storage_test::file_bytes(entry.path()));
    }
    std::string all;
    for (const std::string& item : items)
        all += item + ";";
    return all;
}

// ---- function class categories --------------------------------------------------------------

class FunctionCategoriesTest : public ::testing::Test {
protected:
    // The configuration archive with `xml` as its entry (or without the entry).
    std::wstring configuration(const std::string& xml, const std::string& entry = "vorn.catid.xml")
    {
        const fs::path file = m_folder.path() / "vorn.catid.ecfg";
        storage_test::put_file(m_folder.path() / "catid.xml", xml);
        // Mode 'w' starts a new archive, so a test can call this helper several times on the same
        // path. The paths are quoted for the shell but the entry name is passed as it stands, so
        // it has to be one plain word.
        const auto made = zip_test::run("/usr/bin/python3 -c \"import sys,zipfile\n"
                                        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                        "z.write(sys.argv[2],sys.argv[3])\n"
                                        "z.close()\" " +
                                        zip_test::quoted(file) + " " + zip_test::quoted(m_folder.path() / "catid.xml") +
                                        " " + entry);
        EXPECT_EQ(made.status, 0) << made.output;
        return system_test::wide(file);
    }

    system_test::scratch_folder m_folder;
};

// The names do not follow the test document, which lists second_category before first_category.
// The expected order {second, first} thus shows document order and rules out a sort by value.
constexpr GUID first_category = guid_from_literal("AAAAAAAA-0000-4000-8000-000000000001");
constexpr GUID second_category = guid_from_literal("BBBBBBBB-0000-4000-8000-000000000002");

TEST_F(FunctionCategoriesTest, ClassesGetTheirCategoriesInDocumentOrder)
{
    // The clip class appears under two categories, once in capitals and once in small letters, and
    // the 11111111 class twice under one category. The 22222222 class sits under a CATID that
    // lacks its last digit, the 33333333 class under a category with no CATID, and one Class
    // element has no CLSID at all.
    const function_category_map map = find_function_tool_class(configuration(R"(<?xml version="1.0"?>
<VORN.Configuration><Categories>
 <Category CATID="BBBBBBBB-0000-4000-8000-000000000002"><Class CLSID="1B2C3D4E-0000-4000-8000-00000000ABCD"/>
   <Class CLSID="11111111-0000-4000-8000-000000000000"/><Class CLSID="11111111-0000-4000-8000-000000000000"/></Category>
 <Category CATID="AAAAAAAA-0000-4000-8000-00000000000"><Class CLSID="22222222-0000-4000-8000-000000000000"/></Category>
 <Category><Class CLSID="33333333-0000-4000-8000-000000000000"/></Category>
 <Category CATID="aaaaaaaa-0000-4000-8000-000000000001"><Class/><Class CLSID="1b2c3d4e-0000-4000-8000-00000000abcd"/></Category>
</Categories></VORN.Configuration>)"));
    const auto at = [&](const std::wstring& key) {
        const auto it = map.find(key);
        return it == map.end() ? std::vector<GUID>{} : it->second;
    };
    // Capitals fold to the key the function identifier has; both categories, in order.
    EXPECT_EQ(at(L"{1b2c3d4e-0000-4000-8000-00000000abcd}"), (std::vector<GUID>{second_category, first_category}));
    // A class listed twice under one category gets that category twice: duplicates are kept, not
    // merged.
    EXPECT_EQ(at(L"{11111111-0000-4000-8000-000000000000}"), (std::vector<GUID>{second_category, second_category}));
    // A CATID short of a digit, or none, drops its classes.
    EXPECT_EQ(map.count(L"{22222222-0000-4000-8000-000000000000}"), 0u);
    EXPECT_EQ(map.count(L"{33333333-0000-4000-8000-000000000000}"), 0u);
    // Just the two keys looked up above remain, so the Class element without a CLSID added no
    // entry, not even one with an empty key.
    EXPECT_EQ(map.size(), 2u);
}

TEST_F(FunctionCategoriesTest, BrokenConfigurationsGiveNoCategories)
{
    // Three ways to fail: no archive at the path, XML that breaks off inside an attribute, and an
    // archive whose entry has another name than the one looked for. The result is an empty map
    // each time, with no error to handle.
    EXPECT_TRUE(find_function_tool_class(system_test::wide(m_folder.path() / "missing.ecfg")).empty());
    EXPECT_TRUE(find_function_tool_class(configuration("<VORN.Configuration><Categories><Category CATID=",
                                                       "vorn.catid.xml"))
                    .empty());
    EXPECT_TRUE(find_function_tool_class(configuration(R"(<VORN.Configuration><Categories>
 <Category CATID="AAAAAAAA-0000-4000-8000-000000000001"><Class CLSID="X"/></Category></Categories></VORN.Configuration>)",
                                                       "other.xml"))
                    .empty());
    // The installation here has no configuration: function tools get no categories.
    EXPECT_TRUE(function_class_categories().empty());
}

// ---- tool content from tool objects ---------------------------------------------------------

class ContentFromToolTest : public ::testing::Test {
protected:
    // The fake is reference counted like a COM object, so the fixture gives up its reference with
    // Release instead of deleting it.
    ~ContentFromToolTest() override { tool->Release(); }
    legacy_tool* tool = new legacy_tool;
};

TEST_F(ContentFromToolTest, UnusableToolsGiveCode134AndNoRecord)
{
    // The expected text is the general text of code 134, a space, and then the reason, which tells
    // an invalid tool from an unsupported kind.
    const std::wstring generic = describe_error(134) + L" ";
    struct row {
        LONG kind;
        bool valid;
        std::wstring message;  // empty: converted
    };
    // Kinds 1 and 3 are refused once the tool calls itself invalid, while kind 2 converts even
    // with valid set to false. Kinds 4, 7 and 42 are refused although the tool is valid, so there
    // the kind alone decides.
    const row rows[] = {
        {3, false, generic + L"invalid Tool"},
        {1, false, generic + L"invalid Tool"},
        {2, false, L""},  // model tools are not asked
        {4, true, generic + L"unsupported Tool Type"},
        {7, true, generic + L"unsupported Tool Type"},
        {42, true, generic + L"unsupported Tool Type"},
    };
    tool->inner.model_password = L"QE1:secret";
    for (const row& r : rows) {
        tool->kind = r.kind;
        tool->valid = r.valid;
        utbx::tool_content_result result = content_from_tool(tool);
        if (r.message.empty()) {
            ASSERT_EQ(result.error.code, 0) << r.kind;
            ASSERT_TRUE(result.content);
            EXPECT_EQ(result.content->type, 2);
            // The downcast relies on the type checked just above. The password has to come through
            // exactly as the tool gave it, still in its "QE1:" form.
            EXPECT_EQ(static_cast<tool::model_content&>(*result.content).pw, L"QE1:secret");
        } else {
            EXPECT_EQ(result.error.code, 134) << r.kind;
            EXPECT_EQ(result.error.message, r.message);
            EXPECT_FALSE(result.content);
        }
    }
}

TEST_F(ContentFromToolTest, CommonFieldsAndTheEmptyDisplayNameWarning)
{
    tool->kind = 6;
    tool->name = L"Clip";
    tool->help_context = 12;
    // The name is set to Clip but the display name stays the fake's Buffer, so a mix-up of the two
    // would show in the checks below.
    utbx::tool_content_result result = content_from_tool(tool);
    ASSERT_EQ(result.error.code, 0);
    EXPECT_EQ(result.error.message, L"");
    EXPECT_EQ(result.content->displayname, L"Buffer");
    EXPECT_EQ(result.content->description, L"Buffers features");
    EXPECT_EQ(result.content->helpcontent, 12);
    // The class text is made from a fixed module path and the tool's name, here
    // "..\toolbox.module.py\" followed by Clip.
    EXPECT_EQ(static_cast<tool::pyt_content&>(*result.content).python_class, L"..\\toolbox.module.py\\Clip");

    tool->display_name.clear();
    result = content_from_tool(tool);
    ASSERT_EQ(result.error.code, 0);
    // A warning travels in the message while the code stays 0. Callers therefore have to judge
    // success by the code; a message that is not empty does not mean failure.
    EXPECT_EQ(result.error.message, L"\n        WARNING: display name is empty");
    EXPECT_EQ(result.content->displayname, L"");
}

TEST_F(ContentFromToolTest, KindsWithoutTheirInterfaceAreRefused)
{
    // The fake now stops offering the interface that belongs to its kind. This is reported with
    // code 1 and a text for the kind, unlike the 134 given for invalid tools and unsupported
    // kinds.
    tool->kind_interfaces = false;
    const std::pair<LONG, std::wstring> rows[] = {{1, L"invalid function tool"},
                                                  {3, L"invalid script tool"},
                                                  {5, L"invalid server tool"},
                                                  {6, L"invalid python tool"}};
    for (const auto& [kind, message] : rows) {
        tool->kind = kind;
        const utbx::tool_content_result result = content_from_tool(tool);
        EXPECT_EQ(result.error.code, 1) << kind;
        EXPECT_EQ(result.error.message, message);
        EXPECT_FALSE(result.content);
    }
    // A function tool whose function gives no identifier.
    tool->kind_interfaces = true;
    // Nothing has set inner.function in this test, so the interface is there but leads to no
    // function; the answer is the same as for a tool without the interface.
    tool->kind = 1;
    EXPECT_EQ(content_from_tool(tool).error.message, L"invalid function tool");
}

TEST_F(ContentFromToolTest, FunctionToolsGetTheirIdentifierAndNoForeignEntryPoints)
{
    tool->kind = 1;
    tool->inner.function = adopt<IGPFunction>(static_cast<IGPFunction*>(new fake_function(clip_class)));
    // A pointer handed out as "c_api" by an object that is not ours is never read.
    VARIANT pointer;
    VariantInit(&pointer);
    // The address 0x10 is no readable memory, so code that followed the pointer would most likely
    // crash the test instead of passing unnoticed.
    pointer.vt = VT_BYREF;
    pointer.byref = reinterpret_cast<void*>(0x10);
    tool->inner.properties[L"c_api"] = pointer;
    const utbx::tool_content_result result = content_from_tool(tool);
    ASSERT_EQ(result.error.code, 0);
    const auto& function = static_cast<tool::function_content&>(*result.content);
    EXPECT_EQ(function.guid, L"{1b2c3d4e-0000-4000-8000-00000000abcd}");
    EXPECT_TRUE(function.categories.empty());
    EXPECT_TRUE(function.c_api.empty());
    // Takes the made-up pointer out again before the fixture lets go of the tool.
    tool->inner.properties.erase(L"c_api");
}

TEST_F(ContentFromToolTest, ScriptSources)
{
    tool->kind = 3;
    struct row {
        std::optional<std::wstring> path;
        bool embedded;
        std::wstring execute;
        std::wstring pw;
    };
    const row rows[] = {
        {L"/data/run.py", false, L"file:///data/run.py", L""},
        {L"/data/run.py", true, L"QE1:script", L"QE1:pw"},  // the embedded script wins
        {std::nullopt, false, default_script(), L""},
    };
    // These three are set once for all rows, so a row's result differs only through script_path
    // and has_embedded_script. The validation code must come through whichever source supplies the
    // script.
    tool->inner.encrypted_script = L"QE1:script";
    tool->inner.script_password = L"QE1:pw";
    tool->inner.validation_code = L"validate()";
    for (const row& r : rows) {
        tool->inner.script_path = r.path;
        tool->inner.has_embedded_script = r.embedded;
        const utbx::tool_content_result result = content_from_tool(tool);
        ASSERT_EQ(result.error.code, 0);
        const auto& script = static_cast<tool::script_content&>(*result.content);
        EXPECT_EQ(script.execute_script, r.execute);
        EXPECT_EQ(script.pw, r.pw);
        EXPECT_EQ(script.validate_script, L"validate()");
    }
}

TEST_F(ContentFromToolTest, ServerFieldsAreReadInTheirOrder)
{
    tool->kind = 5;
    // Every field holds a different letter, so the joined text "msupnt" shows that each value
    // reached its own member; two swapped fields would change the order of the letters. The list
    // of calls then checks the order of reading.
    tool->server_fields = {{L"machine", L"m"}, {L"server", L"s"}, {L"uri", L"u"},
                           {L"pw", L"p"},      {L"user", L"n"},   {L"toolname", L"t"}};
    const utbx::tool_content_result result = content_from_tool(tool);
    ASSERT_EQ(result.error.code, 0);
    const auto& server = static_cast<tool::server_content&>(*result.content);
    EXPECT_EQ(server.machine + server.server + server.uri + server.pw + server.user + server.toolname, L"msupnt");
    EXPECT_EQ(tool->calls, (std::vector<std::wstring>{L"machine", L"server", L"uri", L"pw", L"user", L"toolname"}));
}

// ---- creating, copying and importing into toolboxes -------------------------------------------

// A source toolbox holding Clip (with a subfolder) and an empty target toolbox, both opened;
// the target's storage counts and fails calls when asked. The parameter: archives or folders.
// A source toolbox's storage that lists, after its own entries, one more that climbs out of
// the tool folder walked ("<prefix>/../../x"), and reads it: what a storage that let such a
// name through would offer the copy.
class climbing_storage final : public toolbox_io {
public:
    explicit climbing_storage(std::unique_ptr<toolbox_io> inner) : m_inner(std::move(inner)) {}
    bool initialize(std::wstring_view path, bool create) override { return m_inner->initialize(path, create); }
    std::wstring path() const override { return m_inner->path(); }
    bool exists(std::wstring_view entry) override { return m_inner->exists(entry); }
    bool remove(std::wstring_view entry) override { return m_inner->remove(entry); }
    // Visits the real entries first, then offers the extra one. A non-empty result means that the
    // visitor stopped at that entry, so it is passed on and nothing more is offered. For the
    // prefix "T.tool" the added name is "T.tool/../../x"; prefixes that do not end in ".tool" list
    // just what the inner storage has.
    std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) override
    {
        const std::wstring found = m_inner->enumerate(visitor, prefix);
        if (!found.empty() || !prefix.ends_with(L".tool"))
            return found;
        m_climbing = std::wstring(prefix) + L"/../../x";
        // Follows the same convention as the inner call: the entry's name if the visitor stops
        // there, an empty string if the listing ran to its end.
        return visitor(m_climbing) ? m_climbing : std::wstring();
    }
    std::unique_ptr<std::istream> open_read(std::wstring_view entry, utbx::error_type& error) override
    {
        // The extra entry exists nowhere on disk, so its text is served from memory. Until a tool
        // folder has been walked m_climbing is empty, and the first test keeps an empty entry name
        // from matching it.
        if (!m_climbing.empty() && entry == m_climbing)
            return std::make_unique<std::istringstream>("escaped");
        return m_inner->open_read(entry, error);
    }
    utbx::error_type make_directory(std::wstring_view path, bool replace) override
    {
        return m_inner->make_directory(path, replace);
    }
    utbx::error_type rename(std::wstring_view from, std::wstring_view to) override { return m_inner->rename(from, to); }
    std::unique_ptr<std::ostream> open_write(std::wstring_view entry, utbx::error_type& error, bool overwrite) override
    {
        return m_inner->open_write(entry, error, overwrite);
    }
    utbx::error_type commit_changes() override { return m_inner->commit_changes(); }
    void discard_changes() override { m_inner->discard_changes(); }

private:
    std::unique_ptr<toolbox_io> m_inner;
    std::wstring m_climbing;
};

// Each test runs with both parameter values: true makes source and target archives, false makes
// them folders. The constructor opens both toolboxes, so a test starts with an empty target, a
// commit count of zero and a legacy tool named Buffer that has a function.
class ToolImportTest : public ::testing::TestWithParam<bool> {
protected:
    ToolImportTest()
    {
        // The source is opened before the storage hook is replaced, so its storage is not
        // scripted. Loading or reading the source therefore uses up none of the counted or failing
        // calls that a test sets for the target.
        m_source_record = m_source.open({{"Clip.tool/tool.content", clip_content},
                                         {"Clip.tool/tool.content.rc", clip_rc},
                                         {"Clip.tool/doc/notes.txt", "notes"},
                                         {"Entry.tool/tool.content",
                                          R"({"type": "FunctionTool", "tool_Execute": "mod.dll/run",
                                              "tool_Validate": "mod.dll/check"})"}},
                                        GetParam());
        const toolbox_services saved = toolbox_hooks();
        const auto inner = saved.make_storage;
        // The previous factory is captured by value, so the wrapper calls the real one and not
        // itself. A null storage is passed on as null instead of being wrapped.
        toolbox_hooks().make_storage = [this, inner](std::wstring_view path, bool folder) -> std::unique_ptr<toolbox_io> {
            auto made = inner(path, folder);
            if (!made)
                return nullptr;
            return std::make_unique<toolbox_test::scripted_storage>(std::move(made), script);
        };
        target = m_target.open({}, GetParam());
        // The target keeps the scripted storage it was opened with. Storages made later, such as
        // the one in target_entry, come from the normal factory and are neither counted nor
        // refused.
        toolbox_hooks().make_storage = saved.make_storage;
        // The target's files as this library writes them, so that a rewrite of the same
        // content leaves the same bytes.
        {
            // This commit runs with the toolbox-cache lock held, and the inner block lets the lock
            // go before the rest of the constructor.
            std::scoped_lock lock(toolbox_cache_mutex());
            EXPECT_EQ(commit_toolbox_edit(*target).code, 0);
        }
        // The commit above went through the scripted storage too; setting the count back lets a
        // test expect exactly one commit for one copy.
        script.commits = 0;
        tool->name = L"Buffer";
        tool->inner.function = adopt<IGPFunction>(static_cast<IGPFunction*>(new fake_function(clip_class)));
    }
    ~ToolImportTest() override
    {
        // The order matters: the handle belongs to a tool of the source toolbox, so it is given
        // back before that toolbox is closed.
        release();
        tool->Release();
        m_target.close();
        m_source.close();
    }

    // Loads Clip at the first call and hands out the same handle after that, so a test may call
    // this in a loop and still owes just one release, which the destructor gives.
    const utbx::tool_content_view* source_handle()
    {
        if (m_handle == nullptr) {
            utbx::error_type result;
            m_handle = load_tool(m_source.tool_path("Clip"), L"", result);
            EXPECT_EQ(result.code, 0) << utf8(result.message);
        }
        return m_handle;
    }
    void release()
    {
        // The pointer is cleared after the release, so a second call does nothing and a later
        // source_handle would load the tool again.
        if (m_handle != nullptr)
            release_tool(m_handle, false);
        m_handle = nullptr;
    }
    fs::path target_path() const { return text::to_utf8(m_target.box_path()); }
    // load_tool takes a tool's path without the ".tool" ending, for example the box path followed
    // by "/Clip2".
    std::wstring target_tool(const std::wstring& name) const { return m_target.box_path() + L"/" + name; }

    // The text of a tool's entry in the target, read back through a fresh storage.
    std::string target_entry(const std::string& entry)
    {
        // The factory's second argument asks for a folder, the opposite of the test parameter. A
        // new storage reads what has really been stored, not what the target's own storage may
        // still hold uncommitted.
        auto storage = toolbox_hooks().make_storage(m_target.box_path(), !GetParam());
        EXPECT_TRUE(storage->initialize(m_target.box_path(), false));
        std::wstring text;
        read_text(*storage, text::from_utf8(entry), text, false);
        return utf8(text);
    }

    // Tests change these switches while the target's storage is already at work, so the storage
    // refers to this very object. It is declared before m_target and is therefore destroyed after
    // it.
    toolbox_test::content_script script;
    utbx::toolbox_content_view* target = nullptr;
    legacy_tool* tool = new legacy_tool;
    utbx::tool_properties properties;
    tool_box_fixture m_source;

private:
    tool_box_fixture m_target;
    utbx::toolbox_content_view* m_source_record = nullptr;
    const utbx::tool_content_view* m_handle = nullptr;
};

TEST_P(ToolImportTest, CopyWritesEveryFileEntersTheToolAndCommits)
{
    properties.displayname = L"Clip again";
    const utbx::error_type result = copy_tool_into_toolbox(*target, source_handle(), L"Clip2", properties);
    ASSERT_EQ(result.code, 0) << utf8(result.message);
    EXPECT_EQ(result.message, L"");
    EXPECT_EQ(tool_list(*target), (std::set<std::string>{"Clip2"}));
    // The record keeps the full path of the tool's folder, which is the new name with ".tool"
    // added; the source's name Clip plays no part in it.
    EXPECT_EQ(utf8(target->tools[0].folder), (target_path() / "Clip2.tool").string());
    const std::set<std::string> files = stored_files(target_path());
    // The nested doc/notes.txt is in the list because a copy has to take subfolders along, not
    // just the files directly in the tool folder.
    for (const char* name : {"Clip2.tool/tool.content", "Clip2.tool/tool.content.rc", "Clip2.tool/doc/notes.txt",
                             "toolbox.content"})
        EXPECT_EQ(files.count(name), 1u) << name << " of " << testing::PrintToString(files);
    EXPECT_EQ(target_entry("Clip2.tool/doc/notes.txt"), "notes");
    EXPECT_NE(target_entry("Clip2.tool/tool.content.rc").find("Clip again"), std::string::npos);
    EXPECT_NE(target_entry("toolbox.content").find("Clip2"), std::string::npos);
    EXPECT_EQ(script.commits, 1);
}

// Hostile source toolboxes: an archive with an entry "T.tool/../../x", a storage that would
// hand such an entry to the copy, and a folder whose tool folder holds a link to a file
// elsewhere. Nothing appears outside the target or its new tool folder, the file elsewhere
// keeps its bytes, and where the copy is refused it says why.
TEST_P(ToolImportTest, ACopyNeverWritesOutsideTheNewToolFolder)
{
    system_test::scratch_folder scratch;
    const fs::path secret = scratch.path() / "private" / "secret.txt";
    fs::create_directories(secret.parent_path());
    storage_test::put_file(secret, "secret bytes");
    const std::string tool_content = R"({"type": "FunctionTool", "tool_Execute": "mod.dll/run"})";
    const std::string listing = R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["T"]}}})";

    const fs::path archive = scratch.path() / "climbing.ltbx";
    const auto made = zip_test::run("/usr/bin/python3 -c \"import sys,zipfile\n"
                                    "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                    "z.writestr('toolbox.content', sys.argv[2])\n"
                                    "z.writestr('T.tool/tool.content', sys.argv[3])\n"
                                    "z.writestr(zipfile.ZipInfo('T.tool/../../x'), 'escaped')\n"
                                    "z.close()\" " +
                                    zip_test::quoted(archive) + " " + zip_test::quoted(listing) + " " +
                                    zip_test::quoted(tool_content));
    ASSERT_EQ(made.status, 0) << made.output;

    const fs::path folder = scratch.path() / "linking.tbx";
    fs::create_directories(folder / "T.tool");
    storage_test::put_file(folder / "toolbox.content", listing);
    storage_test::put_file(folder / "T.tool" / "tool.content", tool_content);
    fs::create_symlink(secret, folder / "T.tool" / "secret.txt");
    // The files of this toolbox are ordinary. Its climbing entry comes from climbing_storage,
    // which is put around its storage when the row's climbing flag is set.
    const fs::path plain = scratch.path() / "plain.tbx";
    fs::create_directories(plain / "T.tool");
    storage_test::put_file(plain / "toolbox.content", listing);
    storage_test::put_file(plain / "T.tool" / "tool.content", tool_content);

    struct row {
        const char* name;
        fs::path source;
        bool climbing;         // the source's storage offers a climbing entry
        std::wstring refusal;  // the start of the error text; empty: the copy succeeds
        const wchar_t* copy;   // the new tool's name
    } rows[] = {
        // The archive reader never lists such an entry: the copy takes the others.
        {"archive with an entry that climbs out of its tool folder", archive, false, L"", L"FromArchive"},
        {"a listed entry that climbs out of its tool folder", plain, true, L"tool entry outside its tool folder: ",
         L"Climbing"},
        {"tool folder with a link to a file elsewhere", folder, false, L"entry path leads outside the toolbox folder: ",
         L"Linked"},
    };
    // Walks the folder that holds the target as well as the scratch folder. An entry "../../x"
    // resolved from the new tool folder of a folder target would land right beside that target, so
    // a listing of the target alone would not show it.
    const auto around = [&] {
        std::set<std::string> names;
        for (const fs::path& top : {target_path().parent_path(), scratch.path()}) {
            for (const auto& entry : fs::recursive_directory_iterator(top))
                names.insert(entry.path().generic_string());
        }
        return names;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string before = toolbox_bytes(target_path());
        const std::set<std::string> names_before = around();
        const toolbox_services saved = toolbox_hooks();
        if (r.climbing) {
            // The wrapper is in place just while the source is opened, and the hook is restored
            // before the first ASSERT can leave the test. The target was opened in the fixture and
            // is not wrapped.
            toolbox_hooks().make_storage = [inner = saved.make_storage](std::wstring_view path,
                                                                        bool is_folder) -> std::unique_ptr<toolbox_io> {
                auto storage = inner(path, is_folder);
                return storage ? std::make_unique<climbing_storage>(std::move(storage)) : nullptr;
            };
        }
        utbx::error_type opened;
        utbx::toolbox_content_view* source = open_toolbox(system_test::wide(r.source), L"", opened);
        toolbox_hooks().make_storage = saved.make_storage;
        ASSERT_EQ(opened.code, 0) << utf8(opened.message);
        utbx::error_type loaded;
        const utbx::tool_content_view* handle = load_tool(system_test::wide(r.source / "T"), L"", loaded);
        ASSERT_NE(handle, nullptr) << utf8(loaded.message);

        const utbx::error_type result = copy_tool_into_toolbox(*target, handle, r.copy, properties);
        const std::string copied_folder = utf8(r.copy) + ".tool";
        if (r.refusal.empty()) {
            EXPECT_EQ(result.code, 0) << utf8(result.message);
            std::set<std::string> copied;
            for (const std::string& file : stored_files(target_path())) {
                // Keeps the files of this row's copy only, because the target still holds what
                // earlier rows put there. The archive row must end with tool.content alone,
                // without the climbing entry.
                if (file.starts_with(copied_folder + "/"))
                    copied.insert(file);
            }
            EXPECT_EQ(copied, std::set<std::string>{copied_folder + "/tool.content"});
        } else {
            EXPECT_EQ(result.code, 1);
            EXPECT_TRUE(result.message.starts_with(r.refusal)) << utf8(result.message);
            // A refusal comes with no trace at all: same bytes, same names, and not even an empty
            // tool folder. This holds although the copy may have met good entries before the bad
            // one.
            EXPECT_EQ(toolbox_bytes(target_path()), before);
            EXPECT_EQ(around(), names_before);
        }
        // Everything but the new tool folder and the rewritten toolbox content is as it was.
        const auto besides_the_copy = [&](std::set<std::string> names) {
            // Works on its own copy of the set, so names_before stays whole. For the copy named
            // Linked it drops names containing "/Linked.tool" and the toolbox content files; what
            // is left must be equal before and after.
            std::erase_if(names, [&](const std::string& name) {
                return name.find("/" + copied_folder) != std::string::npos || name.ends_with("/toolbox.content");
            });
            return names;
        };
        EXPECT_EQ(besides_the_copy(around()), besides_the_copy(names_before)) << "nothing new outside the new tool folder";
        EXPECT_EQ(storage_test::file_bytes(secret), "secret bytes");

        // The tool's handle goes back first, then its toolbox, and then idle toolboxes are dropped
        // from the cache, so that the row's source is not kept after its use.
        release_tool(handle, false);
        release_toolbox(source, false);
        evict_idle_toolboxes();
    }
}

TEST_P(ToolImportTest, CopyWithoutTitleKeepsTheResourcesAndTheToolsetPlacesIt)
{
    // A toolset path may name nested levels, parted by a backslash. With no display name given,
    // the resource entry must equal clip_rc exactly, so it may not be rewritten in another layout.
    properties.toolset = L"Analysis\\Overlay";
    ASSERT_EQ(copy_tool_into_toolbox(*target, source_handle(), L"Clip2", properties).code, 0);
    EXPECT_EQ(tool_list(*target), (std::set<std::string>{"Analysis\\Overlay\\Clip2"}));
    EXPECT_EQ(target_entry("Clip2.tool/tool.content.rc"), clip_rc);
}

TEST_P(ToolImportTest, RefusedCopiesChangeNothing)
{
    const std::string before = toolbox_bytes(target_path());
    struct row {
        const wchar_t* name;
        bool writable;
        bool known_handle;
        int code;
        std::wstring message;  // empty: not compared
    };
    // The first two rows use a good name, so the read-only flag and the unknown handle are what
    // stops them. The others have a writable target and a real handle, so there the name is at
    // fault. The empty name has a message of its own.
    const row rows[] = {
        {L"Clip2", false, true, 1, L"readonly toolbox"},
        {L"Clip2", true, false, 1, L"unexpected error"},
        {L"9lives", true, true, 1, L""},   // the name check's code would be 1 anyway
        {L"Cl-ip", true, true, 1, L""},    // the name check gives 3; the copy reports 1
        {L"../Escape", true, true, 1, L""},
        {L"a/b", true, true, 1, L""},
        {L"", true, true, 1, L"tool name is empty"},
    };
    for (const row& r : rows) {
        target->writable = r.writable;
        // The fixture's own address stands for a handle that load_tool never gave out. It has to
        // be refused by looking it up among the known handles; reading through it would take
        // fixture memory for tool content.
        const utbx::error_type result = copy_tool_into_toolbox(
            *target, r.known_handle ? source_handle() : reinterpret_cast<const utbx::tool_content_view*>(this), r.name,
            properties);
        EXPECT_EQ(result.code, r.code) << utf8(r.name);
        if (!r.message.empty()) {
            EXPECT_EQ(result.message, r.message);
        }
        EXPECT_TRUE(target->tools.empty());
    }
    target->writable = true;
    EXPECT_EQ(toolbox_bytes(target_path()), before);
    EXPECT_FALSE(fs::exists(target_path().parent_path() / "Escape.tool"));
}

TEST_P(ToolImportTest, EveryFailingStorageCallLeavesTheTargetAsItWas)
{
    // The method is to run the same edit again and again with its first, second, third storage
    // call failing, until an edit finishes without reaching the chosen call. Each failed round
    // must leave the target as before, so the next round starts from the same state.
    std::string before = toolbox_bytes(target_path());
    properties.displayname = L"Again";
    const std::pair<std::string, std::function<utbx::error_type()>> edits[] = {
        {"Clip2", [&] { return copy_tool_into_toolbox(*target, source_handle(), L"Clip2", properties); }},
        {"Buffer", [&] { return import_tool_into_toolbox(*target, tool, L"", properties); }},
    };
    for (const auto& [name, edit] : edits) {
        int failures = 0;
        // The limit merely stops the loop if an edit should go on making calls without end; the
        // normal way out is the break below.
        for (int n = 1; n < 400; ++n) {
            script.fail_call_at = n;
            const utbx::error_type result = edit();
            // A value still above zero means the failure was not used up, so this round was an
            // undisturbed edit and has to succeed.
            if (script.fail_call_at > 0) {
                // The edit ended before its n-th call: it succeeded.
                ASSERT_EQ(result.code, 0) << name << " " << n << " " << utf8(result.message);
                break;
            }
            if (result.ok()) {
                // The failing call was one whose failure does not fail the edit (a look-up,
                // the title): the tool is complete; it goes again for the next round.
                ASSERT_EQ(tool_list(*target), (std::set<std::string>{name})) << n;
                // An empty new name asks for a delete. The scripted failure is already used up
                // here, so the delete itself meets no refusal.
                ASSERT_EQ(rename_or_delete_tool(target, text::from_utf8(name), L"", nullptr).code, 0) << n;
                // The delete rewrote the archive: same entries, new time stamps.
                before = toolbox_bytes(target_path());
                continue;
            }
            ++failures;
            EXPECT_TRUE(target->tools.empty()) << name << " " << n;
            EXPECT_EQ(toolbox_bytes(target_path()), before) << name << " " << n << " " << utf8(result.message);
        }
        // Turns off the failure left over from the last round; otherwise it could strike in the
        // delete below.
        script.fail_call_at = 0;
        // Without this check the test would also pass if the scripted failures never reached the
        // edit. The tool listed next comes from the last, undisturbed round.
        EXPECT_GT(failures, 3) << name;
        EXPECT_EQ(tool_list(*target), (std::set<std::string>{name}));
        // Empties the target again so that the second edit also starts without tools. The delete
        // rewrites the toolbox, so the snapshot is taken anew.
        ASSERT_EQ(rename_or_delete_tool(target, text::from_utf8(name), L"", nullptr).code, 0);
        before = toolbox_bytes(target_path());
    }
}

// The title is written over the copied resource file: a refused write fails the copy, which
// then leaves nothing, and never ends in a copy that lost its texts.
TEST_P(ToolImportTest, ACopyWhoseTitleCannotBeWrittenLeavesNothing)
{
    const std::string before = toolbox_bytes(target_path());
    // The resource file is written twice in a copy with a title: once as copied from the source
    // and once with the new title. A value of 0 refuses the first write; 1 lets the first pass and
    // refuses the second.
    const struct {
        const char* name;
        int writes_before;  // of the resource file, before the refused one
    } rows[] = {
        {"the copied resource file refused", 0},
        {"the title refused", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        properties.displayname = L"Clip again";
        script.fail_write_of = L"Clip2.tool/tool.content.rc";
        script.fail_write_after = row.writes_before;
        const utbx::error_type result = copy_tool_into_toolbox(*target, source_handle(), L"Clip2", properties);
        // The scripted storage clears the name when it refuses the write, so an empty name proves
        // that the failure really happened. A name still set would mean that the copy never wrote
        // the file often enough.
        EXPECT_TRUE(script.fail_write_of.empty()) << "the write was refused";
        script.fail_write_of.clear();
        EXPECT_EQ(result.code, 5) << utf8(result.message);
        EXPECT_TRUE(target->tools.empty());
        EXPECT_EQ(toolbox_bytes(target_path()), before);
        for (const std::string& file : stored_files(target_path()))
            EXPECT_NE(file.rfind("Clip2.tool", 0), 0u) << file;
    }
    // The same copy with the write allowed: the title among the copied texts.
    ASSERT_EQ(copy_tool_into_toolbox(*target, source_handle(), L"Clip2", properties).code, 0);
    const std::string texts = target_entry("Clip2.tool/tool.content.rc");
    EXPECT_NE(texts.find("Clip again"), std::string::npos) << texts;
    // The description was not given in the properties, so it has to survive from the source beside
    // the new title.
    EXPECT_NE(texts.find("Clips features"), std::string::npos) << texts;
}

TEST_P(ToolImportTest, AFailedCommitDropsTheEntry)
{
    const std::string before = toolbox_bytes(target_path());
    // Here the single writes succeed and the last step is refused, so the tool has to be taken out
    // of the record and the waiting writes dropped.
    script.fail_commit = true;
    const utbx::error_type result = copy_tool_into_toolbox(*target, source_handle(), L"Clip2", properties);
    script.fail_commit = false;
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, L"commit refused");
    EXPECT_TRUE(target->tools.empty());
    EXPECT_EQ(toolbox_bytes(target_path()), before);
    // The next edit does not store what the failed one left.
    ASSERT_EQ(import_tool_into_toolbox(*target, tool, L"", properties).code, 0);
    // This import commits through the same storage. Writes of the failed copy that were still
    // waiting would be stored along with it and show up here.
    EXPECT_EQ(stored_files(target_path()).count("Clip2.tool/tool.content"), 0u);
}

TEST_P(ToolImportTest, ImportUsesTheToolsNameAndCategory)
{
    // With no name and no toolset given, the tool's own name and category are used, which places
    // it as "Proximity\Buffer". The cleared display name also checks that a conversion warning
    // reaches the caller of a successful import.
    tool->category = L"Proximity";
    tool->display_name.clear();
    const utbx::error_type result = import_tool_into_toolbox(*target, tool, L"", properties);
    ASSERT_EQ(result.code, 0) << utf8(result.message);
    EXPECT_EQ(result.message, L"\n        WARNING: display name is empty");
    EXPECT_EQ(tool_list(*target), (std::set<std::string>{"Proximity\\Buffer"}));
    EXPECT_NE(target_entry("Buffer.tool/tool.content").find("{1b2c3d4e-0000-4000-8000-00000000abcd}"),
              std::string::npos);

    // A name and a toolset given win; the properties replace the tool's texts.
    properties.toolset = L"Mine";
    properties.displayname = L"Second buffer";
    // The attributes are given as b, a and compared as an ordered set, so the order in which they
    // were given does not matter.
    properties.attributes = {L"b", L"a"};
    ASSERT_EQ(import_tool_into_toolbox(*target, tool, L"Buffer2", properties).code, 0);
    EXPECT_EQ(tool_list(*target), (std::set<std::string>{"Proximity\\Buffer", "Mine\\Buffer2"}));
    utbx::error_type loaded;
    const utbx::tool_content_view* handle = load_tool(target_tool(L"Buffer2"), L"", loaded);
    ASSERT_NE(handle, nullptr) << utf8(loaded.message);
    EXPECT_EQ(handle->displayname, L"Second buffer");
    EXPECT_EQ(handle->attributes, (ordered_text_set{L"a", L"b"}));
    release_tool(handle, false);
}

TEST_P(ToolImportTest, ImportOfEveryKindWithARecord)
{
    // The kinds are imported from the same fake one after another, so everything they need is set
    // up front: a model of the real component for kind 2, a script file that exists for kind 3 and
    // server fields for kind 5.
    tool->inner.model_object = com_query<IUnknown>(model_component::new_model().get());
    const fs::path script_file = target_path().parent_path() / "run.py";
    storage_test::put_file(script_file, "print('run')\n");
    tool->inner.script_path = system_test::wide(script_file);
    tool->server_fields = {{L"machine", L"host"}, {L"toolname", L"Remote"}};
    const std::pair<LONG, const char*> kinds[] = {
        {1, "FunctionTool"}, {2, "ModelTool"}, {3, "ScriptTool"}, {5, "ServerTool"}, {6, "PythonScriptTool"}};
    for (const auto& [kind, type] : kinds) {
        tool->kind = kind;
        const std::wstring name = L"Kind" + std::to_wstring(kind);
        const utbx::error_type result = import_tool_into_toolbox(*target, tool, name, properties);
        ASSERT_EQ(result.code, 0) << kind << " " << utf8(result.message);
        utbx::error_type loaded;
        const utbx::tool_content_view* handle = load_tool(target_tool(name), L"", loaded);
        ASSERT_NE(handle, nullptr) << kind << " " << utf8(loaded.message);
        EXPECT_EQ(handle->type, kind);
        EXPECT_NE(target_entry(utf8(name) + ".tool/tool.content").find(type), std::string::npos) << kind;
        release_tool(handle, false);
    }
    EXPECT_EQ(target->tools.size(), 5u);
    // The model's paths were made relative for the write and given back afterwards.
    EXPECT_EQ(tool->calls.front(), L"build 9");
    // Searched for rather than compared as a whole list, because the server import later adds its
    // field reads to the same list of calls.
    EXPECT_NE(std::find(tool->calls.begin(), tool->calls.end(), L"apply 9 v1:7=42"), tool->calls.end());
}

// A server tool's password is stored only through the password service: a service that
// cannot serve fails the import, leaving the toolbox as it was; one that serves stores the
// encrypted form, which a reopen turns back.
TEST_P(ToolImportTest, AServerPasswordThePasswordServiceCannotProtectFailsTheImport)
{
    // The two hooks are global, so their values are kept and put back for the tests that follow.
    const text_hook saved_encrypt = encrypt_text_hook;
    const text_hook saved_decrypt = decrypt_text_hook;
    tool->kind = 5;
    tool->server_fields = {{L"machine", L"host"}, {L"pw", L"secret"}, {L"toolname", L"Remote"}};
    const std::string before = toolbox_bytes(target_path());
    // A hook that is not set and a hook that returns an empty text must end alike. An empty answer
    // may not be stored as if it were the encrypted password.
    const struct {
        const char* name;
        text_hook encrypt;
    } refusing[] = {
        {"no service", nullptr},
        {"service gives nothing", [](std::wstring_view) { return std::wstring(); }},
    };
    for (const auto& row : refusing) {
        SCOPED_TRACE(row.name);
        encrypt_text_hook = row.encrypt;
        const utbx::error_type result = import_tool_into_toolbox(*target, tool, L"Remote", properties);
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(result.message, L"password service unavailable");
        EXPECT_TRUE(target->tools.empty());
        EXPECT_EQ(toolbox_bytes(target_path()), before) << "nothing written";
    }

    encrypt_text_hook = [](std::wstring_view text) { return L"QE1:" + std::wstring(text); };
    decrypt_text_hook = [](std::wstring_view text) { return std::wstring(text.substr(4)); };
    const utbx::error_type result = import_tool_into_toolbox(*target, tool, L"Remote", properties);
    ASSERT_EQ(result.code, 0) << utf8(result.message);
    EXPECT_NE(target_entry("Remote.tool/tool.content").find("\"pw\": \"QE1:secret\""), std::string::npos)
        << target_entry("Remote.tool/tool.content");
    utbx::error_type loaded;
    const utbx::tool_content_view* handle = load_tool(target_tool(L"Remote"), L"", loaded);
    // The hooks go back only after the load, which needs the decrypting one to turn the stored
    // form back into the password.
    encrypt_text_hook = saved_encrypt;
    decrypt_text_hook = saved_decrypt;
    ASSERT_NE(handle, nullptr) << utf8(loaded.message);
    EXPECT_EQ(static_cast<const utbx::server_content_view&>(*handle).pw, L"secret");
    release_tool(handle, false);
}

TEST_P(ToolImportTest, AFailedModelWriteStillRestoresTheModel)
{
    tool->kind = 2;  // the inner tool's model is no model of the component: its write fails
    const std::string before = toolbox_bytes(target_path());
    const utbx::error_type result = import_tool_into_toolbox(*target, tool, L"", properties);
    EXPECT_NE(result.code, 0);
    // The exact list shows that the restoring call follows the building call once, even though the
    // write between them failed. Without it the caller's model would keep the relative paths made
    // for the write.
    EXPECT_EQ(tool->calls, (std::vector<std::wstring>{L"build 9", L"apply 9 v1:7=42"}));
    EXPECT_TRUE(target->tools.empty());
    EXPECT_EQ(toolbox_bytes(target_path()), before);
}

TEST_P(ToolImportTest, EntryPointsComeFromTheToolsOwnLoadedContent)
{
    // A tool object of a zip-based toolbox answers its content handle: its entry points are
    // taken from the loaded content.
    utbx::error_type loaded;
    const utbx::tool_content_view* handle = load_tool(m_source.tool_path("Entry"), L"", loaded);
    ASSERT_NE(handle, nullptr) << utf8(loaded.message);
    // From here on the fake answers this handle, as a tool of a loaded toolbox would. The cast is
    // needed because the fake's field is not const.
    tool->inner.handle = const_cast<utbx::tool_content_view*>(handle);
    utbx::tool_content_result result = content_from_tool(tool);
    ASSERT_EQ(result.error.code, 0) << utf8(result.error.message);
    // The entry points are kept with a number each: tool_Execute of the Entry tool comes out under
    // 0 and tool_Validate under 4.
    EXPECT_EQ(static_cast<tool::function_content&>(*result.content).c_api,
              (c_api_list{{0, L"mod.dll/run"}, {4, L"mod.dll/check"}}));
    release_tool(handle, false);
    // Once the tool is no longer loaded the handle finds nothing, and nothing is read.
    m_source.close();
    // The fake still holds the old pointer although its tool has been released and its toolbox
    // closed. The conversion may thus only look the handle up among loaded tools and must not read
    // through it. A handle that is not found is no error: the tool converts without entry points.
    result = content_from_tool(tool);
    ASSERT_EQ(result.error.code, 0);
    EXPECT_TRUE(static_cast<tool::function_content&>(*result.content).c_api.empty());
    // Removes the stale pointer before teardown. The destructor closes the source once more, so
    // closing it twice has to be harmless.
    tool->inner.handle = nullptr;
}

TEST_P(ToolImportTest, ImportTakesSummaryKeywordsEnvironmentsAndPictureFromTheMetadata)
{
    const fs::path picture = target_path().parent_path() / "art.png";
    storage_test::put_file(picture, "PNG bytes");
    // The picture lies beside the legacy toolbox, where the metadata's file names are.
    tool->toolbox_path = system_test::wide(target_path().parent_path() / "Legacy.tbx");
    ASSERT_EQ(CoCreateInstance(CLSID_MetadataDocument, nullptr, 23, IID_IPropertySet, tool->metadata.put_void()), S_OK);
    // The document fills four places: the summary, two environments, a picture and a keyword. The
    // picture's source is a full path, but its file also lies beside the legacy toolbox, so the
    // look-up by file name finds it.
    const std::wstring xml = L"<metadata><tool><summary>Buffers a bit</summary>"
                             L"<environments><environment name=\"workspace\"/><environment name=\"extent\"/>"
                             L"</environments><toolIllust type=\"illustration\" src=\"" +
                             system_test::wide(picture) +
                             L"\"/></tool><dataIdInfo><descKeys><keyword>Zone</keyword></descKeys></dataIdInfo>"
                             L"</metadata>";
    const unique_bstr text(SysAllocString(xml.c_str()));
    ASSERT_EQ(tool->metadata.as<IMetadataXml>()->put_Xml(text.get()), S_OK);

    const utbx::error_type result = import_tool_into_toolbox(*target, tool, L"", properties);
    ASSERT_EQ(result.code, 0) << utf8(result.message);
    const std::string content = target_entry("Buffer.tool/tool.content");
    EXPECT_NE(content.find("\"environments\""), std::string::npos) << content;
    EXPECT_NE(content.find("\"workspace\""), std::string::npos);
    EXPECT_NE(target_entry("Buffer.tool/tool.content.rc").find("Buffers a bit"), std::string::npos);
    // The keyword was given as "Zone" and is stored in small letters.
    EXPECT_NE(target_entry("Buffer.tool/tool.keywords.rc").find("\"zone\""), std::string::npos);
    // The picture gets a fixed name and keeps the ending of its source, so art.png becomes
    // tool.illustration.png with the same bytes.
    EXPECT_EQ(target_entry("Buffer.tool/tool.illustration.png"), "PNG bytes");

    utbx::error_type loaded;
    const utbx::tool_content_view* handle = load_tool(target_tool(L"Buffer"), L"", loaded);
    ASSERT_NE(handle, nullptr) << utf8(loaded.message);
    // This takes a second hold on the same tool, which is why release_tool is called twice at the
    // end.
    ASSERT_NE(load_name_content(handle, loaded), nullptr);
    EXPECT_EQ(handle->summary, L"Buffers a bit");
    EXPECT_EQ(handle->environments, (ordered_text_set{L"extent", L"workspace"}));
    release_tool(handle, false);
    release_tool(handle, false);
}

// A received legacy toolbox names its illustration with folders that lead elsewhere: only the
// file name is looked up, beside the legacy toolbox, so no other file of the machine reaches
// the new tool folder, and the file named keeps its bytes.
TEST_P(ToolImportTest, AnIllustrationSourceWithFoldersIsLookedUpBesideTheMetadataOnly)
{
    system_test::scratch_folder scratch;
    const fs::path legacy = scratch.path() / "legacy";
    const fs::path secret = scratch.path() / "private" / "secret.txt";
    fs::create_directories(secret.parent_path());
    fs::create_directories(legacy);
    storage_test::put_file(secret, "secret bytes");
    storage_test::put_file(legacy / "Legacy.tbx", "legacy toolbox");
    tool->toolbox_path = system_test::wide(legacy / "Legacy.tbx");
    // The row that puts a file beside the legacy toolbox has to stay last. That file is not
    // removed again, so a row after it would find a secret.txt there and its expected result would
    // no longer hold.
    struct row {
        const char* name;
        std::wstring source;
        bool beside;  // a file of that name lies beside the legacy toolbox
    } rows[] = {
        {"parent steps", L"../private/secret.txt", false},
        {"parent steps with backslashes", L"..\\..\\private\\secret.txt", false},
        {"absolute path", system_test::wide(secret), false},
        {"absolute path, a file of that name beside the metadata", system_test::wide(secret), true},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Numbering gives the tools the names Pic1 to Pic4, so no row fails because its name is
        // already taken.
        const std::string tool_name = "Pic" + std::to_string(++n);
        if (r.beside)
            storage_test::put_file(legacy / "secret.txt", "beside bytes");
        ASSERT_EQ(CoCreateInstance(CLSID_MetadataDocument, nullptr, 23, IID_IPropertySet, tool->metadata.put_void()), S_OK);
        const std::wstring xml = L"<metadata><tool><toolIllust type=\"illustration\" src=\"" + r.source +
                                 L"\"/></tool></metadata>";
        const unique_bstr text(SysAllocString(xml.c_str()));
        ASSERT_EQ(tool->metadata.as<IMetadataXml>()->put_Xml(text.get()), S_OK);

        const utbx::error_type result = import_tool_into_toolbox(*target, tool, text::from_utf8(tool_name), properties);
        // A picture that cannot be found does not fail the import; the tool simply arrives without
        // one.
        ASSERT_EQ(result.code, 0) << utf8(result.message);
        const std::set<std::string> files = stored_files(target_path());
        const std::string picture = tool_name + ".tool/tool.illustration.txt";
        EXPECT_EQ(files.count(picture), r.beside ? 1u : 0u);
        if (r.beside) {
            EXPECT_EQ(target_entry(picture), "beside bytes");
        }
        // Searches every file of the new tool, not just the picture, in case the bytes came in
        // under another name.
        for (const std::string& file : files) {
            if (file.starts_with(tool_name + ".tool/")) {
                EXPECT_EQ(target_entry(file).find("secret bytes"), std::string::npos) << file;
            }
        }
        EXPECT_EQ(storage_test::file_bytes(secret), "secret bytes");
    }
    // Nothing was written beside the legacy toolbox or the file named.
    std::set<std::string> around;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path()))
        around.insert(fs::relative(entry.path(), scratch.path()).generic_string());
    // The complete list is compared, so a single extra file or folder would fail the test.
    // legacy/secret.txt belongs to it because the last row put it there.
    EXPECT_EQ(around, (std::set<std::string>{"legacy", "legacy/Legacy.tbx", "legacy/secret.txt", "private",
                                             "private/secret.txt"}));
}

// The conversion runs without the toolbox-cache lock, and a tool object may do anything while
// it is asked: a rename or delete of the toolbox at that moment is refused, and the import
// lands in the toolbox it was asked of, through the storage it started with.
TEST_P(ToolImportTest, ARenameOrDeleteDuringAnImportIsRefused)
{
    struct row {
        const char* name;
        std::function<utbx::error_type(utbx::toolbox_content_view*)> meanwhile;
        std::wstring refusal;
    } rows[] = {
        {"rename",
         [&](utbx::toolbox_content_view* record) {
             return rename_toolbox(record, GetParam() ? L"Moved.ltbx" : L"Moved.tbx");
         },
         L"refcount is not 0"},
        {"delete", [](utbx::toolbox_content_view* record) { return delete_toolbox(record); }, L"Failed. refcount is not 0"},
    };
    // A copy of the path, not a reference, so that a rename that did go through would show as a
    // difference below.
    const std::wstring path = target->path;
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::optional<utbx::error_type> seen;
        // The rename or delete runs at the first call only, even if the conversion calls back more
        // often. The optional also records whether it ran at all; without that check the test
        // could pass with nothing tried.
        tool->during_conversion = [&] {
            if (!seen)
                seen = r.meanwhile(target);
        };
        const std::wstring name = L"Buffer" + std::to_wstring(++n);
        const utbx::error_type result = import_tool_into_toolbox(*target, tool, name, properties);
        // The function refers to variables of this loop round, so it is taken off the tool before
        // they go out of scope.
        tool->during_conversion = nullptr;
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->code, 1);
        EXPECT_EQ(seen->message, r.refusal);
        ASSERT_EQ(result.code, 0) << utf8(result.message);
        EXPECT_EQ(target->path, path);
        // The one hold that remains is that of the fixture, which keeps the target open.
        EXPECT_EQ(target->refcount, 1u) << "the import's hold is given back";
        EXPECT_FALSE(fs::exists(target_path().parent_path() / (GetParam() ? "Moved.ltbx" : "Moved.tbx")));
        EXPECT_EQ(stored_files(target_path()).count(utf8(name) + ".tool/tool.content"), 1u);
        EXPECT_NE(target_entry("toolbox.content").find(utf8(name)), std::string::npos);
    }
}

TEST_P(ToolImportTest, UnusableToolsAndNamesLeaveNoFolder)
{
    const std::string before = toolbox_bytes(target_path());
    // The kind is refused with the conversion's own code 134, which the import passes on
    // unchanged.
    tool->kind = 4;
    EXPECT_EQ(import_tool_into_toolbox(*target, tool, L"", properties).code, 134);
    tool->kind = 7;
    EXPECT_EQ(import_tool_into_toolbox(*target, tool, L"", properties).code, 134);
    tool->kind = 1;
    EXPECT_NE(import_tool_into_toolbox(*target, tool, L"../Escape", properties).code, 0);
    target->writable = false;
    EXPECT_EQ(import_tool_into_toolbox(*target, tool, L"", properties).message, L"readonly toolbox");
    target->writable = true;
    EXPECT_TRUE(target->tools.empty());
    EXPECT_EQ(toolbox_bytes(target_path()), before);
    // A name taken already.
    ASSERT_EQ(import_tool_into_toolbox(*target, tool, L"", properties).code, 0);
    // Letter case does not make a name different: with Buffer in the toolbox, both BUFFER and
    // buffer are taken. Import and copy report this with the same code 52.
    EXPECT_EQ(import_tool_into_toolbox(*target, tool, L"BUFFER", properties).code, 52);
    EXPECT_EQ(copy_tool_into_toolbox(*target, source_handle(), L"buffer", properties).code, 52);
}

TEST_P(ToolImportTest, AddToolMakesEveryKindWithARecord)
{
    // The value 0x1001 carries a flag above the kind itself: 0x1001 & 0xFFF is 1, so the loaded
    // tool has to report type 1. Its name is built from the full number, New4097, and so does not
    // clash with New1.
    for (const std::int32_t kind : {1, 0x1001, 2, 3, 5, 6}) {
        const std::wstring name = L"New" + std::to_wstring(kind);
        const utbx::error_type result = add_tool(target, kind, name, properties);
        ASSERT_EQ(result.code, 0) << kind << " " << utf8(result.message);
        utbx::error_type loaded;
        const utbx::tool_content_view* handle = load_tool(target_tool(name), L"", loaded);
        ASSERT_NE(handle, nullptr) << kind << " " << utf8(loaded.message);
        EXPECT_EQ(handle->type, kind & 0xFFF);
        // No display name is set in the properties, so the tool's name takes its place.
        EXPECT_EQ(handle->displayname, name);
        release_tool(handle, false);
    }
    // A reserved device name gets its folder, and keeps its display name.
    ASSERT_EQ(add_tool(target, 3, L"CON", properties).code, 0);
    // The folder gets an underscore, CON_.tool, because CON is reserved as a file name on Windows.
    // The new tool is read from the back of the list, where it was appended.
    EXPECT_EQ(utf8(target->tools.back().folder), (target_path() / "CON_.tool").string());
    EXPECT_NE(target_entry("CON_.tool/tool.content.rc").find("\"CON\""), std::string::npos);

    const std::string before = toolbox_bytes(target_path());
    const std::size_t tools = target->tools.size();
    // add_tool reports a kind without a record with code 1, whereas an import of such a tool gives
    // 134.
    for (const std::int32_t kind : {4, 7, 99})
        EXPECT_EQ(add_tool(target, kind, L"Other", properties).code, 1) << kind;
    EXPECT_EQ(add_tool(target, 1, L"../Other", properties).code, 1);
    EXPECT_EQ(target->tools.size(), tools);
    EXPECT_EQ(toolbox_bytes(target_path()), before);
}

// Bool() supplies false and then true, so each test above runs for a folder and for an archive.
INSTANTIATE_TEST_SUITE_P(FolderAndArchive, ToolImportTest, ::testing::Bool());

// ---- the tool folder writers on a plain folder storage ---------------------------------------

class ToolFolderTest : public ::testing::Test {
protected:
    ToolFolderTest()
    {
        // These are bare folders with no toolbox content in them and no record opened, so the
        // tests see what the folder writers do by themselves, without the rollback and commit of a
        // toolbox edit.
        fs::create_directories(m_stage.path() / "box/Legacy.TBX");
        fs::create_directories(m_stage.path() / "box/X");
        // The storage is opened on the existing box folder, and the paths built by at() lie below
        // it.
        m_storage.initialize(system_test::wide(m_stage.path() / "box"), false);
        tool->inner.function = adopt<IGPFunction>(static_cast<IGPFunction*>(new fake_function(clip_class)));
    }
    ~ToolFolderTest() override { tool->Release(); }
    std::wstring at(const std::string& path) const { return system_test::wide(m_stage.path() / "box" / path); }

    system_test::scratch_folder m_stage;
    fs_io m_storage;
    legacy_tool* tool = new legacy_tool;
};

TEST_F(ToolFolderTest, ImportTargetsNameTheTool)
{
    // A ".tbx" target (any letter case) keeps the tool's name, the folder going inside it.
    utbx::tool_folder_result made = import_legacy_tool(tool, m_storage, at("Legacy.TBX"), nullptr);
    ASSERT_EQ(made.error.code, 0) << utf8(made.error.message);
    EXPECT_EQ(made.folder, at("Legacy.TBX/Buffer.tool"));
    made = import_legacy_tool(tool, m_storage, at("X/Buffer2"), nullptr);
    ASSERT_EQ(made.error.code, 0) << utf8(made.error.message);
    EXPECT_EQ(made.folder, at("X/Buffer2.tool"));
    // The same folder again: the storage's code 41, the existing folder kept.
    made = import_legacy_tool(tool, m_storage, at("X/Buffer2"), nullptr);
    EXPECT_EQ(made.error.code, 41);
    // The failed result names no folder even though one of that name exists, so a caller cannot
    // take the older tool for the one it asked for.
    EXPECT_TRUE(made.folder.empty());
    EXPECT_TRUE(fs::exists(m_stage.path() / "box/X/Buffer2.tool/tool.content"));
}

TEST_F(ToolFolderTest, CreateRefusesKindsWithoutRecordBeforeMakingTheFolder)
{
    utbx::tool_properties properties;
    for (const std::int32_t kind : {4, 7, 0})
        EXPECT_EQ(create_tool(kind, properties, at("Other"), m_storage).error.code, 1);
    // No folder may be left behind, which shows that the kind is checked before anything is
    // written. It also leaves the name free for the successful call that follows.
    EXPECT_FALSE(fs::exists(m_stage.path() / "box/Other.tool"));
    ASSERT_EQ(create_tool(1, properties, at("Other"), m_storage).error.code, 0);
    // An existing tool folder is not overwritten: the second create ends with the same code 41
    // that the import gives.
    EXPECT_EQ(create_tool(1, properties, at("Other"), m_storage).error.code, 41);
}

TEST_F(ToolFolderTest, CopyOfAnUnknownHandle)
{
    // write_tool_copy is called with the toolbox-cache lock held by the caller, while
    // copy_tool_into_toolbox is called without it in the tests above.
    std::scoped_lock lock(toolbox_cache_mutex());
    const utbx::tool_folder_result made =
        write_tool_copy(reinterpret_cast<const utbx::tool_content_view*>(this), m_storage, at("Copy"));
    EXPECT_EQ(made.error.code, 1);
    EXPECT_EQ(made.error.message, L"unexpected error");
    EXPECT_FALSE(fs::exists(m_stage.path() / "box/Copy.tool"));
}

}  // namespace
