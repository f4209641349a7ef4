/*
 * Writes small toolboxes to disk and checks what load_tool and load_name_content make of them.
 * load_tool finds the toolbox and the tool from one path and fills the head of a content record;
 * load_name_content later adds the body to that same record. From the returned handle the tests go
 * to the cache entry, where the reference count, the resources and the language are kept. The
 * caches are shared by the whole process, so a test that expects them empty also needs earlier
 * tests to have left nothing behind. The ToolLoaderTest cases run twice, over a folder and over an
 * archive; the ToolLoaderFolderTest ones use a folder alone.
 */
#include "toolbox_format/content/tool_loader.h"

#include <gtest/gtest.h>

#include "tool_fixtures.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/storage/toolbox_edits.h"

namespace {

using namespace lib_utbx;
using namespace content_test;

// The values are picked to tell rules apart. "not a guid" must drop out of the categories, the
// attributes stand in reverse order to show the sorting, and one parameter name holds a slash. The
// "de" texts override the title, leave out the description and add "extra", a key the neutral file
// lacks.
const tool_files clip_tool = {
    {"Clip.tool/tool.content",
     R"({"type": "PythonScriptTool", "python_class": "..\\toolbox.module.py\\Clip",
         "displayname": "$rc:title", "description": "$rc:description", "helpcontent": "7",
         "categories": ["{11111111-2222-3333-4444-555555555555}", "not a guid"],
         "attributes": ["b", "a"], "environments": ["workspace", "extent"],
         "params": {"in_features": {"displayname": "x"}, "out": {}, "a/b": {}}})"},
    {"Clip.tool/tool.content.rc", R"({"map": {"title": "Clip it", "description": "Cuts", "summary": "Sum"}})"},
    {"Clip.tool/de/tool.content.rc", R"({"map": {"title": "Schneiden", "extra": "x"}})"},
    {"Clip.tool/tool.icon.png", "i"},
    {"Clip.tool/tool.icon.dark.png", "d"},
    {"Clip.tool/tool.illustration.jpg", "j"},
    {"Clip.tool/de/tool.icon.png", "i"},
};

// The parameter picks the storage: true opens the box as an archive, false as a plain folder.
class ToolLoaderTest : public ::testing::TestWithParam<bool> {
protected:
    // Needs a handle that has a cache entry, so check the load first where it may fail. The
    // reference is to the entry in the cache, not a copy, so later loads and releases show through
    // it.
    tool_cache_entry& entry_of(const utbx::tool_content_view* handle)
    {
        tool_cache_entry* entry = find_tool_cache_entry(handle);
        EXPECT_NE(entry, nullptr);
        return *entry;
    }
    tool_box_fixture m_box;
};

// Follows one tool through both stages of loading and counts its holders on the way.
TEST_P(ToolLoaderTest, HeadThenBody)
{
    m_box.open(clip_tool, GetParam());
    utbx::error_type error;
    utbx::tool_content_view* handle = load_tool(m_box.tool_path("Clip"), L"", error);
    EXPECT_EQ(error.code, 0) << text::to_utf8(error.message);
    ASSERT_NE(handle, empty_tool_handle());
    // The record's real type follows the "type" text in the file, here PythonScriptTool, so the
    // cast holds only once the load is known to have given a real tool.
    const auto& view = static_cast<const utbx::pyt_content_view&>(*handle);
    EXPECT_EQ(view.type, 6);
    EXPECT_EQ(view.python_class, L"..\\toolbox.module.py\\Clip");
    EXPECT_EQ(view.displayname, L"Clip it");
    EXPECT_EQ(view.description, L"Cuts");
    EXPECT_EQ(view.attributes, (ordered_text_set{L"a", L"b"}));
    EXPECT_TRUE(view.icon.ends_with(L"Clip.tool/tool.icon.png")) << text::to_utf8(view.icon);
    EXPECT_TRUE(view.illustration.ends_with(L"tool.illustration.jpg"));
    tool_cache_entry& entry = entry_of(handle);
    // Two categories are in the file; the one that is no GUID is dropped without failing the load.
    EXPECT_EQ(entry.content->categories.size(), 1u);
    EXPECT_TRUE(entry.content->dark_icon.ends_with(L"tool.icon.dark.png"));
    // The file already says helpcontent "7" and names three parameters, yet neither shows: the
    // head load leaves the body for later and loaded stays 0.
    EXPECT_EQ(entry.loaded, 0u);
    EXPECT_EQ(view.helpcontent, 0);
    EXPECT_TRUE(view.params.empty());

    // The ".tool" form and another letter case find the same tool, reading nothing.
    error = {9, L"kept"};
    // The error is set to 9 beforehand, so a cache hit that wrote to it, even to report success,
    // would be noticed.
    EXPECT_EQ(load_tool(m_box.tool_path("Clip.tool"), L"", error), handle);
    EXPECT_EQ(load_tool(m_box.tool_path("clip"), L"", error), handle);
    EXPECT_EQ(error.code, 9);
    // One count from the first load and one from each of the two hits.
    EXPECT_EQ(entry.ref_count, 3u);

    error = {};
    EXPECT_EQ(load_name_content(handle, error), handle);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(entry.loaded, 1u);
    EXPECT_EQ(view.helpcontent, 7);
    // Parameters keep the order of the file. Sorted, "a/b" would come first, as happens with the
    // attributes and environments, which are sets.
    EXPECT_EQ(view.params, (std::vector<std::wstring>{L"in_features", L"out", L"a/b"}));
    EXPECT_EQ(entry.param_defs.size(), 3u);
    EXPECT_EQ(view.environments, (ordered_text_set{L"extent", L"workspace"}));
    EXPECT_EQ(view.summary, L"Sum");
    // A second call must not append the parameters again, but it still takes a count. Three loads
    // and two calls here make 5, and the release returns the 4 that remain.
    load_name_content(handle, error);
    EXPECT_EQ(view.params.size(), 3u);
    EXPECT_EQ(entry.ref_count, 5u);
    EXPECT_EQ(release_tool(handle, false), 4);
}

// The language folder is laid over the neutral files piece by piece, so a text it lacks, here the
// description, still comes from the neutral file.
TEST_P(ToolLoaderTest, LanguageFolderOverridesTextsAndIcons)
{
    m_box.open(clip_tool, GetParam());
    utbx::error_type error;
    utbx::tool_content_view* handle = load_tool(m_box.tool_path("Clip"), L"de", error);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(handle->displayname, L"Schneiden");
    EXPECT_EQ(handle->description, L"Cuts");
    EXPECT_TRUE(handle->icon.ends_with(L"Clip.tool/de/tool.icon.png")) << text::to_utf8(handle->icon);
    // "extra" is in the "de" file alone. A language file can replace the texts of known keys but
    // adds no new ones.
    EXPECT_EQ(entry_of(handle).resources->find(L"$rc:extra"), nullptr);
    EXPECT_EQ(entry_of(handle).language, L"de");
    release_tool(handle, true);

    // A code that is not a plain folder name is not used.
    handle = load_tool(m_box.tool_path("Clip"), L"..", error);
    // Joined to the tool's folder, ".." would lead up to the toolbox itself. The load still
    // succeeds, with the neutral texts and icon.
    EXPECT_EQ(handle->displayname, L"Clip it");
    EXPECT_TRUE(handle->icon.ends_with(L"Clip.tool/tool.icon.png"));
}

// One tool of each kind, to show which fields each record type gets. The Model file wraps its
// content in a "tool" member, which is read as if its fields stood at the top.
TEST_P(ToolLoaderTest, KindsAndTheToolMember)
{
    m_box.open({{"Model.tool/tool.content", R"({"tool": {"type": "ModelTool", "pw": "QE1:x"}})"},
                {"Script.tool/tool.content", R"({"type": "ScriptTool", "pw": "secret"})"},
                {"Script.tool/tool.script.execute.py", "print(1)"},
                {"Script.tool/tool.script.validate.link", "../shared/v.py"},
                {"Server.tool/tool.content", R"({"type": "ServerTool", "machine": "m", "pw": "plain", "toolname": "t"})"},
                {"Exports.tool/tool.content", R"({"type": "FunctionTool", "tool_Execute": "a", "tool_Validate2": "b"})"},
                {"Func.tool/tool.content", R"({"type": "FunctionTool", "guid": "{g}", "tool_Execute": "a"})"}},
               GetParam());
    utbx::error_type error;
    const auto& model = static_cast<const utbx::model_content_view&>(*load_tool(m_box.tool_path("Model"), L"", error));
    EXPECT_EQ(model.type, 2);
    // For model and script tools the password text comes through exactly as stored, prefix
    // included; turning it back is done for server tools.
    EXPECT_EQ(model.pw, L"QE1:x");
    // The tool is loaded although a message is set. A caller must tell failure by the empty
    // handle, not by a message being present.
    EXPECT_EQ(error.message, L"tool rc file is missing");

    const auto& script = static_cast<const utbx::script_content_view&>(*load_tool(m_box.tool_path("Script"), L"", error));
    const std::wstring folder = m_box.box_path() + L"/Script.tool";
    EXPECT_EQ(script.execute_script_ref, L"file:///" + folder + L"/tool.script.execute.py");
    // The .link file holds a path that is resolved against the tool's folder: "../shared/v.py"
    // seen from <box>/Script.tool gives <box>/shared/v.py.
    EXPECT_EQ(script.validate_script_ref, L"file:///" + m_box.box_path() + L"/shared/v.py");
    EXPECT_EQ(script.pw, L"secret");

    // A password without the service's form was stored in the clear by an earlier writer.
    const auto& server = static_cast<const utbx::server_content_view&>(*load_tool(m_box.tool_path("Server"), L"", error));
    EXPECT_EQ(server.machine, L"m");
    EXPECT_EQ(server.pw, L"plain");
    EXPECT_EQ(server.toolname, L"t");

    const auto& exports = static_cast<const utbx::function_content_view&>(*load_tool(m_box.tool_path("Exports"), L"", error));
    // Without a guid the tool gets the default one, and its tool_ members become numbered exports:
    // Execute is 0, Validate2 is 5. With its own guid, as in Func below, tool_Execute is ignored
    // and the list stays empty.
    EXPECT_EQ(exports.guid, std::wstring(default_function_guid));
    EXPECT_EQ(exports.c_api, (c_api_list{{0, L"a"}, {5, L"b"}}));
    const auto& func = static_cast<const utbx::function_content_view&>(*load_tool(m_box.tool_path("Func"), L"", error));
    EXPECT_EQ(func.guid, L"{g}");
    EXPECT_TRUE(func.c_api.empty());
}

TEST_P(ToolLoaderTest, FailuresGiveTheSharedEmptyRecord)
{
    m_box.open({{"Broken.tool/tool.content", "{"},
                {"NoType.tool/tool.content", R"({"displayname": "x"})"},
                {"Lower.tool/tool.content", R"({"type": "modeltool"})"},
                {"Task.tool/tool.content", R"({"type": "TaskTool"})"},
                {"Custom.tool/tool.content", R"({"type": "CustomTool"})"},
                {"NoClass.tool/tool.content", R"({"type": "PythonScriptTool"})"}},
               GetParam(), {"Missing"});
    // One failing path with the code and message it must give. The message is compared by its
    // beginning, so a row can leave out the detail that follows.
    struct row {
        const char* name;
        std::wstring path;
        int code;
        std::wstring message;  // the start of it
    };
    const std::wstring box = m_box.box_path();
    // The rows follow the stages of a load: the toolbox, the tool in it, its content file, the
    // parse, then the type. The last part of a path is the tool, so <box>x/Clip asks for "Clip" in
    // a toolbox <box>x. Type names are matched by case, unlike tool names, and a parse failure has
    // its own code, 5.
    const row rows[] = {
        {"no such toolbox", box + L"x/Clip", 1, L"cannot find toolbox content, incorrect toolbox path: " + box + L"x"},
        {"no such tool", box + L"/Ghost", 1, L"tool not found: Ghost"},
        {"no tool.content", box + L"/Missing", 1, L"tool content file does not exist: " + box + L"/Missing.tool\\tool.content"},
        {"does not parse", box + L"/Broken", 5, L" tool content file is invalid. "},
        {"no type", box + L"/NoType", 1, L"missing tool type"},
        {"type in lower case", box + L"/Lower", 1, L"modeltool - Unknown tool type"},
        {"task", box + L"/Task", 1, L"TaskTool - Unknown tool type"},
        {"custom", box + L"/Custom", 1, L"CustomTool - Unknown tool type"},
        {"python without class", box + L"/NoClass", 1, L"missing 'python_class'"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        utbx::error_type error;
        EXPECT_EQ(load_tool(r.path, L"", error), empty_tool_handle());
        EXPECT_EQ(error.code, r.code);
        EXPECT_TRUE(error.message.starts_with(r.message)) << text::to_utf8(error.message);
    }
    // A failed load must leave no entry, or the next load would find it as a hit. The document
    // cache is checked too, because several of these files parse well and fail only on their type.
    EXPECT_TRUE(tool_content_cache(clear_tool_contents)->empty());
    EXPECT_TRUE(tool_document_cache(clear_tool_documents)->empty());

    utbx::error_type error;
    // A null handle is accepted and answered with the shared empty record and an error.
    EXPECT_EQ(load_name_content(nullptr, error), empty_tool_handle());
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, L"unexpected error");
}

// A server password that cannot be turned back fails the tool's load, with the reason,
// instead of giving a tool with an empty or still encrypted password; nothing is cached, so
// the tool loads once the service serves.
TEST_P(ToolLoaderTest, AServerPasswordThatCannotBeDecryptedFailsTheTool)
{
    m_box.open({{"Remote.tool/tool.content", R"({"type": "ServerTool", "machine": "m", "pw": "QE1:secret"})"}}, GetParam());
    // The hook is a global that other tests use as well, so its value is kept to be put back.
    const text_hook before = decrypt_text_hook;
    // Two ways to fail: no hook at all, and a hook that returns an empty text, which the loader
    // takes as a failed decryption and not as an empty password.
    const struct {
        const char* name;
        text_hook decrypt;
        int code;
        const wchar_t* message;
    } rows[] = {
        {"no service", nullptr, 1, L"password service unavailable"},
        {"another key", [](std::wstring_view) { return std::wstring(); }, 1,
         L"server password cannot be decrypted under the key that VORN_KEY_FILE names"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        decrypt_text_hook = row.decrypt;
        utbx::error_type error;
        EXPECT_EQ(load_tool(m_box.tool_path("Remote"), L"", error), empty_tool_handle());
        EXPECT_EQ(error.code, row.code);
        EXPECT_EQ(error.message, row.message);
        // Also what makes the next row count: a cached tool would be returned without calling that
        // row's hook.
        EXPECT_TRUE(tool_content_cache(clear_tool_contents)->empty());
    }
    decrypt_text_hook = [](std::wstring_view text) { return std::wstring(text.substr(4)); };
    utbx::error_type error;
    utbx::tool_content_view* handle = load_tool(m_box.tool_path("Remote"), L"", error);
    // Put back before the assertion, which leaves the test when it fails and would otherwise leave
    // the replaced hook to later tests.
    decrypt_text_hook = before;
    ASSERT_NE(handle, empty_tool_handle()) << text::to_utf8(error.message);
    EXPECT_EQ(static_cast<const utbx::server_content_view&>(*handle).pw, L"secret");
    release_tool(handle, false);
}

// A broken resource file does not cost the tool: the handle is real, but the "$rc:" reference
// stays as written.
TEST_P(ToolLoaderTest, AFailedResourceFileGivesBackItsCount)
{
    m_box.open({{"Clip.tool/tool.content", R"({"type": "ModelTool", "displayname": "$rc:title"})"},
                {"Clip.tool/tool.content.rc", "{"}},
               GetParam());
    utbx::error_type error;
    utbx::tool_content_view* handle = load_tool(m_box.tool_path("Clip"), L"", error);
    EXPECT_NE(error.code, 0);
    ASSERT_NE(handle, empty_tool_handle());
    EXPECT_EQ(handle->displayname, L"$rc:title");
    // Since the load reported an error it holds no count, so the caller has nothing to release
    // although the handle is not the empty one. The entry stays cached, and the next load finds
    // it, reports no error and takes the first count.
    EXPECT_EQ(entry_of(handle).ref_count, 0u);
    error = {};
    EXPECT_EQ(load_tool(m_box.tool_path("Clip"), L"", error), handle);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(entry_of(handle).ref_count, 1u);
}

// Handles given out before a rename must stay good after it, so the cached entries are moved to
// their new keys instead of being loaded again.
TEST_P(ToolLoaderTest, RenamesKeepTheCachesRight)
{
    utbx::toolbox_content_view* record =
        m_box.open({{"Clip.tool/tool.content", R"({"type": "ScriptTool"})"},
                    {"Clip.tool/tool.script.execute.py", "print(1)"},
                    {"Clip.tool/tool.content.rc", R"({"map": {"title": "x"}})"}},
                   GetParam());
    utbx::error_type error;
    utbx::tool_content_view* handle = load_tool(m_box.tool_path("Clip"), L"", error);
    ASSERT_NE(handle, empty_tool_handle());
    const std::wstring old_box = m_box.box_path();
    // The new path is a sibling of the old one, and an archive keeps its .ltbx ending.
    const std::wstring new_box = old_box.substr(0, old_box.find_last_of(L'/')) + (GetParam() ? L"/moved.ltbx" : L"/moved");
    const utbx::error_type renamed = rename_toolbox(record, new_box);
    ASSERT_EQ(renamed.code, 0) << text::to_utf8(renamed.message);
    {
        // Held while the test looks into the caches directly, and given up at the end of the block
        // before load_tool is called again.
        std::scoped_lock lock(toolbox_cache_mutex());
        tool_cache_entry* entry = find_cached_tool(new_box + L"/Clip.tool");
        ASSERT_EQ(entry, find_tool_cache_entry_locked(handle));
        EXPECT_EQ(find_cached_tool(old_box + L"/Clip.tool"), nullptr);
        // The entry keeps a plain pointer to the storage that the record owns, so after a rename
        // both must name the same object.
        EXPECT_EQ(entry->storage, record->storage.get());
        // Comparing addresses shows that the resources were moved under the new key, not copied,
        // so the entry's pointer still holds. The key joins the file name to the tool folder with
        // a backslash; at() throws if the key is missing.
        EXPECT_EQ(&tool_resources_cache(clear_tool_resources)->at(new_box + L"/Clip.tool\\tool.content.rc"), entry->resources);
    }
    EXPECT_EQ(handle->path, new_box + L"/Clip.tool");
    // Script references contain the full path, so they have to be rewritten along with the
    // record's own path.
    EXPECT_EQ(static_cast<const utbx::script_content_view&>(*handle).execute_script_ref,
              L"file:///" + new_box + L"/Clip.tool/tool.script.execute.py");
    EXPECT_EQ(load_tool(new_box + L"/Clip", L"", error), handle);
    if (GetParam())
        return;
    // A tool renamed in a folder toolbox moves with its folder.
    ASSERT_EQ(rename_or_delete_tool(record, L"Clip", L"Cut", nullptr).code, 0);
    std::scoped_lock lock(toolbox_cache_mutex());
    EXPECT_EQ(find_cached_tool(new_box + L"/Cut.tool"), find_tool_cache_entry_locked(handle));
    EXPECT_EQ(handle->path, new_box + L"/Cut.tool");
}

// The language argument may also be the path of a folder that holds translations of whole
// toolboxes.
TEST_P(ToolLoaderTest, AFolderOfLocalizedToolboxes)
{
    tool_files files = clip_tool;
    m_box.open(files, GetParam());
    // <language folder>/<toolbox file name>/<tool folder name>/tool.content.rc
    system_test::scratch_folder localized;
    const std::string box_name = GetParam() ? "box.ltbx" : "box";
    fs::create_directories(localized.path() / box_name / "Clip.tool");
    storage_test::put_file(localized.path() / box_name / "Clip.tool/tool.content.rc", R"({"map": {"title": "Coupe"}})");
    utbx::error_type error;
    utbx::tool_content_view* handle = load_tool(m_box.tool_path("Clip"), system_test::wide(localized.path()), error);
    // The translation is on disk in both runs, under the name of the box, but it is applied to a
    // folder toolbox and not to an archive.
    EXPECT_EQ(handle->displayname, GetParam() ? L"Clip it" : L"Coupe");
}

// A toolbox opened by a relative path is found through the current directory of that moment
// only: its tools are read later from wherever the process is then.
TEST_P(ToolLoaderTest, AToolboxOpenedByARelativePathReadsItsToolsFromAnyFolder)
{
    m_box.open(clip_tool, GetParam());
    const std::wstring absolute = m_box.box_path();
    m_box.close();
    const fs::path before = fs::current_path();
    fs::current_path(fs::path(text::to_utf8(absolute)).parent_path());
    utbx::error_type result;
    utbx::toolbox_content_view* record = open_toolbox(GetParam() ? L"box.ltbx" : L"box", L"", result);
    // Moved away before anything is checked or loaded: a path still kept as "box" would now be
    // looked for under the root and not be found.
    fs::current_path("/");
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->path, absolute);
    ASSERT_EQ(record->tools.size(), 1u);
    EXPECT_EQ(record->tools[0].folder, absolute + L"/Clip.tool");

    utbx::error_type error;
    utbx::tool_content_view* handle = load_tool(record->path + L"/Clip", L"", error);
    EXPECT_EQ(error.code, 0) << text::to_utf8(error.message);
    ASSERT_NE(handle, empty_tool_handle());
    EXPECT_EQ(handle->displayname, L"Clip it");
    EXPECT_EQ(load_name_content(handle, error), handle);
    EXPECT_EQ(error.code, 0) << text::to_utf8(error.message);
    EXPECT_EQ(handle->params.size(), 3u);
    fs::current_path(before);
    release_tool(handle, false);
    release_toolbox(record, false);
    m_box.close();
}

// Names the two runs "folder" and "archive" in the test output instead of numbering them.
INSTANTIATE_TEST_SUITE_P(Storages, ToolLoaderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "archive" : "folder"; });

// The failed parse must not be remembered: the second load reads the file again and finds the
// mended text. A folder is used because its file can be rewritten in place.
TEST(ToolLoaderFolderTest, ABrokenToolContentLoadsOnceMended)
{
    tool_box_fixture box;
    box.open({{"Clip.tool/tool.content", "{\"type\": "}, {"Clip.tool/tool.content.rc", R"({"map": {"t": "x"}})"}},
             false);
    utbx::error_type error;
    EXPECT_EQ(load_tool(box.tool_path("Clip"), L"", error), empty_tool_handle());
    EXPECT_EQ(error.code, 5);
    storage_test::put_file(box.source_folder() / "Clip.tool/tool.content", R"({"type": "ModelTool"})");
    error = {};
    utbx::tool_content_view* handle = load_tool(box.tool_path("Clip"), L"", error);
    EXPECT_EQ(error.code, 0) << text::to_utf8(error.message);
    EXPECT_EQ(handle->type, 2);
}

// Covers the search for images by name prefix, where one prefix matches several files.
TEST(ToolLoaderFolderTest, ImagesStopOnceEachPrefixHasMatched)
{
    tool_box_fixture box;
    box.open({{"Clip.tool/tool.content", R"({"type": "ModelTool"})"},
              {"Clip.tool/tool.icon.a.png", "1"},
              {"Clip.tool/tool.icon.b.png", "2"},
              {"Clip.tool/TOOL.ICON.C.png", "3"},
              {"Clip.tool/tool.illustration.png", "4"},
              {"Clip.tool/sub/tool.icon.dark.png", "5"}},
             false);
    utbx::error_type error;
    tool_cache_entry* entry = find_tool_cache_entry(load_tool(box.tool_path("Clip"), L"", error));
    ASSERT_NE(entry, nullptr);
    // Three icons do not hide the illustration; a subfolder's images are not the tool's.
    EXPECT_TRUE(entry->content->illustration.ends_with(L"tool.illustration.png"));
    // Which of the icons is taken is left open here; the check asks just that one was found.
    EXPECT_FALSE(entry->content->icon.empty());
    EXPECT_TRUE(entry->content->dark_icon.empty());
}

}  // namespace
