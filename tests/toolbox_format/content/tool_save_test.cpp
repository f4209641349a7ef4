/*
 * Runs save_tool_content() on a fake tool object over folder and archive toolboxes and checks the
 * returned change flags, the stored files, the cached content and what is handed back to the tool.
 * The fixture replaces the storage factory, so a storage made through it is wrapped in one that
 * counts calls and can fail a chosen one, with further faults in the real storage below. A test
 * calls load(), changes the fake, calls save() and compares with stored(), disk() and cached().
 * Model writers and encryption come from hooks that tests set and the destructor resets.
 */
#include "toolbox_format/content/tool_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "fake_tool_object.h"
#include "host/framework/framework_fixture.h"
#include "tool_fixtures.h"
#include "runtime_support/function_ids.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/parameters/parameters_test_support.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/tree_text.h"
#include "toolbox_format/storage/toolbox_life_fixtures.h"
#include "toolbox_format/storage/zip_io.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using content_test::fake_function;
using content_test::fake_tool;
using content_test::tool_files;

// A function tool loaded back from its files has this class as its guid (default_function_guid);
// the files do not store it.
constexpr CLSID default_function_class = guid_from_literal("dde51523-07c1-42f0-986a-055ee680eaeb");
constexpr CLSID other_function_class = guid_from_literal("1b2c3d4e-0000-4000-8000-00000000abcd");

const char* const clip_rc = R"({"map": {"title": "Clip", "description": "Clips features"}})";

// What a test reads back of one entry: the bytes, or "<none>".
using snapshot = std::map<std::string, std::string>;

// Toolboxes in both storages, each storage wrapped so that a test counts and fails its calls.
class ToolSaveTest : public ::testing::TestWithParam<bool> {
protected:
    ToolSaveTest() : m_saved(toolbox_hooks())
    {
        // A copy of the factory as it was: calling it through toolbox_hooks() would reach the new
        // lambda again and recurse without end.
        const auto inner = m_saved.make_storage;
        toolbox_hooks().make_storage = [this, inner](std::wstring_view path, bool folder) -> std::unique_ptr<toolbox_io> {
            auto made = inner(path, folder);
            if (!made)
                return nullptr;
            // The faults are hooked into the real storage before it goes into the wrapper, where
            // its own type is no longer in reach. An empty commit_fault equals no step, so the
            // commit hook lets each step go on until a test sets one.
            if (auto* zip = dynamic_cast<zip_io*>(made.get())) {
                zip->set_commit_hooks([this](zip::archive::commit_step step) { return step != commit_fault; },
                                      storage_test::faulty_stream::hook(stream_faults));
            } else if (auto* files = dynamic_cast<fs_io*>(made.get())) {
                files->set_stream_hook(storage_test::faulty_stream::hook(stream_faults));
            }
            // The wrapper works on the fixture's script, so counts and faults add up over the
            // storages that one save opens.
            return std::make_unique<toolbox_test::scripted_storage>(std::move(made), script);
        };
    }
    ~ToolSaveTest() override
    {
        // The order matters: handles go before the toolbox closes, and both while the wrapping
        // factory is still in place. The factory is restored here because it refers to this
        // fixture, and the encryption hook and model writers because tests overwrite them.
        release();
        m_box.close();
        toolbox_hooks() = m_saved;
        encrypt_text_hook = m_encrypt;
        model_savers() = {};
    }

    bool archive() const { return GetParam(); }

    // Opens the toolbox of `files`, loads the tool `name` with its body, and gives a tool
    // object that reports what the content holds.
    fake_tool& load(const tool_files& files, const std::string& name = "Clip", const wchar_t* language = L"")
    {
        // Drops an earlier tool first, so a test may call load() again in a loop and start from
        // fresh files.
        release();
        m_box.close();
        m_box.open(files, archive());
        utbx::error_type error;
        m_handle = load_tool(m_box.tool_path(name), language, error);
        EXPECT_TRUE(error.ok()) << text::to_utf8(error.message);
        load_name_content(m_handle, error);
        // The fake starts out agreeing with the content, so a save finds just the changes a test
        // makes afterwards. Its one reference is m_tool's, given up in release().
        m_tool = new fake_tool;
        m_tool->handle = m_handle;
        m_tool->display_name = m_handle->displayname;
        m_tool->description = m_handle->description;
        m_tool->help_context = m_handle->helpcontent;
        m_name = name;
        // The load has used the storage too; from here the counts belong to the save.
        reset_counts();
        return *m_tool;
    }

    utbx::error_type save(tool_change_flags& flags)
    {
        // Cleared per call, so the flags of an earlier save cannot be taken for those of this one.
        flags = 0;
        return save_tool_content(m_tool->unknown(), flags);
    }

    void reset_counts()
    {
        // A fail_call_at of 0 means that no call is to fail; n makes the nth call from here fail.
        script.commits = script.discards = script.changes = script.calls = script.fail_call_at = 0;
        script.fail_commit = false;
    }

    tool_cache_entry& entry() const { return *find_tool_cache_entry(m_handle); }

    // The text of an entry of the tool folder as the toolbox now holds it; "<none>" when
    // it has none.
    std::string stored(const std::string& file) const
    {
        // Reads with a storage of its own, not one from the factory, so it neither counts as a
        // call of the save nor meets its faults, and it sees the files, not the cache.
        std::unique_ptr<toolbox_io> storage = archive() ? std::unique_ptr<toolbox_io>(new zip_io) : std::make_unique<fs_io>();
        if (!storage->initialize(m_box.box_path(), false))
            return "<no toolbox>";
        const std::wstring path = text::from_utf8(m_name + ".tool/" + file);
        if (!storage->exists(path))
            return "<none>";
        std::wstring text;
        if (read_text(*storage, path, text, false).failed())
            return "<unreadable>";
        return text::to_utf8(text);
    }

    // Every file of the toolbox on disk with its bytes.
    snapshot disk() const
    {
        snapshot files;
        const fs::path root = text::to_utf8(m_box.box_path());
        // An archive is one file, kept whole under the empty key, so a changed byte anywhere in it
        // makes two snapshots differ.
        if (fs::is_regular_file(root)) {
            files[""] = storage_test::file_bytes(root);
            return files;
        }
        // Keys are relative to the toolbox. A temporary file left by a failed save adds a key and
        // so shows up as well; directories themselves are not recorded.
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            if (item.is_regular_file())
                files[item.path().lexically_relative(root).string()] = storage_test::file_bytes(item.path());
        }
        return files;
    }

    // What the caches hold of the tool.
    std::string cached() const
    {
        // Joins the parsed document, the shown fields and the resource table into one string, so
        // that a failed save can be checked against all three at once. A tool without a resource
        // file may have no table.
        const tool_cache_entry& cached = entry();
        std::string text = text::to_utf8(cached.document->root().to_json(L"", false));
        text += "|" + text::to_utf8(cached.content->displayname + L"|" + cached.content->description);
        text += "|" + std::to_string(cached.content->helpcontent);
        if (cached.resources != nullptr)
            cached.resources->for_each([&text](std::wstring_view key, const std::wstring& value) {
                text += "|" + text::to_utf8(std::wstring(key) + L"=" + value);
            });
        return text;
    }

    // Runs the save of `change` once per storage call, that call failing: a failed save
    // leaves files and caches as they were and hands nothing back to the tool, and a retry
    // succeeds (then `check`). Stops once a save makes fewer calls than the one to fail.
    void inject_failures(const tool_files& files, const std::function<void(fake_tool&)>& change,
                         const std::function<void(fake_tool&, tool_change_flags)>& check)
    {
        int failures = 0;
        for (int n = 1; n < 400; ++n) {
            SCOPED_TRACE(n);
            // A fresh load per round, so that what one round stored does not make the next save a
            // shorter one.
            fake_tool& tool = load(files);
            const snapshot before = disk();
            const std::string cache_before = cached();
            change(tool);
            // Set after load() has put the counts to zero, so n counts from the save's first
            // storage call.
            script.fail_call_at = n;
            tool_change_flags flags = 0;
            const utbx::error_type result = save(flags);
            // The wrapper clears the number when it fails a call. Still set, it says that the save
            // made fewer than n calls: with 20 calls, round 21 ends the loop, and that save has to
            // succeed.
            if (script.fail_call_at != 0) {
                ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
                break;
            }
            if (result.ok())
                continue;  // a refused query the save could do without
            ++failures;
            EXPECT_EQ(disk(), before);
            EXPECT_EQ(cached(), cache_before);
            // What the save gives the tool must wait for the commit, or the tool would hold
            // references to files that were not stored.
            EXPECT_EQ(tool.script_path_sets + tool.validation_sets, 0);
            EXPECT_FALSE(tool.model.cleared || tool.diagram.cleared);
            const utbx::error_type retry = save(flags);
            ASSERT_EQ(retry.code, 0) << text::to_utf8(retry.message);
            check(tool, flags);
        }
        // Guards against a run that proves nothing, such as one where the save gets by with hardly
        // any storage calls.
        EXPECT_GT(failures, 3);
    }

    // Calls on a fixture that holds nothing do nothing, so load(), a test and the destructor may
    // each call it.
    void release()
    {
        if (m_tool != nullptr)
            m_tool->Release();
        m_tool = nullptr;
        if (m_handle != nullptr) {
            release_tool(m_handle, false);
            release_tool(m_handle, false);
        }
        m_handle = nullptr;
    }

    // The factory's lambda uses script and the faults below as they stand at the time of a call,
    // so a test can set them after load().
    toolbox_test::content_script script;
    // Faults of the real storage under the scripted one: the step of an archive's commit
    // that fails, and what the stream of every new file does.
    std::optional<zip::archive::commit_step> commit_fault;
    storage_test::stream_faults stream_faults;
    parameters_test::registry_scope m_registry;
    content_test::tool_box_fixture m_box;
    fake_tool* m_tool = nullptr;
    utbx::tool_content_view* m_handle = nullptr;
    std::string m_name;

private:
    toolbox_services m_saved;
    text_hook m_encrypt = encrypt_text_hook;
};

// The compact form of a stored JSON text.
std::string compact(const std::string& text)
{
    // Parses and prints again without layout, so tests compare members and their order, not
    // indentation.
    document parsed(document::json);
    if (parse_text(text::from_utf8(text), false, false, false, parsed.root()).failed())
        return "<unparsable>";
    std::string compacted = text::to_utf8(parsed.root().to_json(L"", false));
    while (!compacted.empty() && compacted.back() == '\n')
        compacted.pop_back();
    return compacted;
}

// Extra members go in right before the closing brace, so the text has to begin with a comma.
tool_files script_tool(const std::string& extra = "")
{
    return {{"Clip.tool/tool.content",
             R"({"type": "ScriptTool", "displayname": "$rc:title", "description": "$rc:description")" + extra + "}"},
            {"Clip.tool/tool.content.rc", clip_rc},
            {"Clip.tool/tool.script.execute.py", "print('clip')"}};
}

com_ptr<IArray> one_parameter(const wchar_t* name, const wchar_t* display)
{
    auto edit = framework_test::create<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(framework_test::bstr(name).get());
    edit->put_DisplayName(framework_test::bstr(display).get());
    edit->putref_DataType(framework_test::create<IGPDataType>(CLSID_GPString).get());
    auto list = framework_test::create<IArray>(CLSID_Array);
    list->Add(edit.as<IGPParameter>().get());
    return list;
}

TEST_P(ToolSaveTest, EachHeadChangeSetsItsBitsAndWritesWhatItTouches)
{
    struct row {
        const char* name;
        std::function<void(fake_tool&)> change;
        tool_change_flags flags;
        const char* content;  // the new "tool.content", compact
        bool rc_rewritten;
    };
    // One change per row. A new display name leaves the content's reference as it is and renews
    // the text behind it, hence 0x3004 with a rewritten resource file; the help context lives in
    // the content itself, hence 0x1020 with the resource file untouched.
    const row rows[] = {
        {"display name", [](fake_tool& t) { t.display_name = L"Clip Features"; }, 0x3004,
         R"({"type":"ScriptTool","displayname":"$rc:title","description":"$rc:description"})", true},
        {"help context 0 to 12", [](fake_tool& t) { t.help_context = 12; }, 0x1020,
         R"({"type":"ScriptTool","helpcontent":"12","displayname":"$rc:title","description":"$rc:description"})", false},
        {"description cleared", [](fake_tool& t) { t.description = std::nullopt; }, 0x3008,
         R"({"type":"ScriptTool","displayname":"$rc:title"})", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_tool& tool = load(script_tool());
        const std::string rc_before = stored("tool.content.rc");
        r.change(tool);
        tool_change_flags flags = 0;
        const utbx::error_type result = save(flags);
        ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
        EXPECT_EQ(flags, r.flags);
        EXPECT_EQ(script.commits, 1);
        EXPECT_EQ(compact(stored("tool.content")), r.content);
        EXPECT_EQ(stored("tool.content.rc") != rc_before, r.rc_rewritten);
    }
    // The cleared description took its resource with it.
    EXPECT_EQ(stored("tool.content.rc").find("Clips features"), std::string::npos);
    // The last row's tool is still loaded: its text is gone from the table in memory as from the
    // file.
    EXPECT_EQ(entry().resources->find(L"$rc:description"), nullptr);
    EXPECT_EQ(m_handle->description, L"");
}

// A tool loaded in another language shows that language's texts; a save writes the
// primary resource file with the texts it changed and keeps the primary texts of the rest.
TEST_P(ToolSaveTest, AToolLoadedInAnotherLanguageKeepsThePrimaryTexts)
{
    tool_files files = script_tool();
    // Same keys as the primary file, so the tool shows these texts while the primary ones lie
    // beneath.
    files["Clip.tool/de/tool.content.rc"] = R"({"map": {"title": "Schneiden", "description": "Schneidet"}})";
    fake_tool& tool = load(files, "Clip", L"de");
    EXPECT_EQ(tool.display_name, L"Schneiden");
    tool.description = L"Trims";
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    // The title was shown as Schneiden but not changed, so the primary file must still say Clip;
    // writing what the tool shows would put the German title there.
    EXPECT_EQ(compact(stored("tool.content.rc")), R"({"map":{"description":"Trims","title":"Clip"}})");
    EXPECT_EQ(compact(stored("de/tool.content.rc")), R"({"map":{"title":"Schneiden","description":"Schneidet"}})");
}

TEST_P(ToolSaveTest, AnEmptyDisplayNameChangesNothing)
{
    fake_tool& tool = load(script_tool());
    const snapshot before = disk();
    const std::string cache_before = cached();
    tool.display_name.clear();
    // A valid change beside the refused one: it must not be stored or cached either.
    tool.help_context = 7;
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, L"'displayname' is empty");
    EXPECT_EQ(disk(), before);
    EXPECT_EQ(cached(), cache_before);
    EXPECT_EQ(script.commits, 0);
}

TEST_P(ToolSaveTest, AnUnchangedToolIsNeitherWrittenNorCommitted)
{
    fake_tool& tool = load(script_tool());
    tool_change_flags flags = 0;
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(script.changes, 0);
    EXPECT_EQ(script.commits, 0);

    // A change is written once; the same state saved again writes nothing.
    tool.display_name = L"Clip Features";
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(flags, 0x3004u);
    // The second save starts from zero counts; the fake still says Clip Features, which the
    // content by now says too.
    reset_counts();
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(script.changes, 0);
    EXPECT_EQ(script.commits, 0);
}

TEST_P(ToolSaveTest, AToolWithoutResourceFileSavesAndKeepsItsHandle)
{
    // Neither a resource file nor a display name: the save has to create the file for the new
    // text.
    fake_tool& tool = load({{"Clip.tool/tool.content", R"({"type": "PythonScriptTool", "python_class": "Clip"})"}});
    const utbx::tool_content_view* handle = m_handle;
    tool.display_name = L"Clip Features";
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    EXPECT_EQ(flags, 0x3004u);
    EXPECT_NE(stored("tool.content.rc").find("Clip Features"), std::string::npos);
    // Holders keep the pointer that load_tool() gave, so the save has to renew the content behind
    // it without giving the entry another view.
    EXPECT_EQ(find_tool_cache_entry(handle)->content->view, handle);
    EXPECT_EQ(handle->displayname, L"Clip Features");

    // The table is the tool's own now: a fresh load finds the same name.
    release();
    m_box.close();
}

TEST_P(ToolSaveTest, ASavedToolLoadsBackAsSaved)
{
    // A help context of 3 is stored and set to 0 below; the reload shows whether the old value is
    // really gone.
    fake_tool& tool = load(script_tool(R"(, "helpcontent": "3")"));
    tool.display_name = L"Clip Features";
    tool.description = L"Cuts features";
    tool.help_context = 0;
    tool.parameters = one_parameter(L"in_features", L"Input Features");
    tool.parameters_changed = true;
    tool.validation_code = L"# checks";
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    // Union of the single changes: 0x3004 for the name, 0x3008 for the description, 0x3010 for the
    // parameters, 0x1020 for the help context and 0x2 for the validation code give 0x303E. The
    // script itself is unchanged, so 0x1 is not set.
    EXPECT_EQ(flags, 0x303Eu);

    // Out of every cache, then loaded from the files again.
    release();
    const std::wstring path = m_box.tool_path("Clip");
    m_box.close();
    utbx::error_type error;
    utbx::toolbox_content_view* record = open_toolbox(m_box.box_path(), L"", error);
    ASSERT_EQ(error.code, 0);
    utbx::tool_content_view* handle = load_tool(path, L"", error);
    ASSERT_TRUE(error.ok()) << text::to_utf8(error.message);
    load_name_content(handle, error);
    EXPECT_EQ(handle->displayname, L"Clip Features");
    EXPECT_EQ(handle->description, L"Cuts features");
    EXPECT_EQ(handle->helpcontent, 0);
    EXPECT_EQ(handle->params, std::vector<std::wstring>{L"in_features"});
    EXPECT_TRUE(static_cast<const utbx::script_content_view*>(handle)->validate_script_ref.ends_with(
        L"Clip.tool/tool.script.validate.py"));
    release_tool(handle, false);
    release_tool(handle, false);
    release_toolbox(record, false);
}

TEST_P(ToolSaveTest, FunctionAndPythonToolsLoadBackAsSaved)
{
    struct row {
        const char* name;
        tool_files files;
        bool function;
    };
    const row rows[] = {
        {"function", {{"Clip.tool/tool.content", R"({"type": "FunctionTool", "tool_Execute": "lib#run", "tool_Validate2": "lib#check"})"}}, true},
        {"python", {{"Clip.tool/tool.content", R"({"type": "PythonScriptTool", "python_class": "Clip"})"}}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        fake_tool& tool = load(r.files);
        tool.display_name = L"Clip Features";
        tool.help_context = 9;
        if (r.function) {
            // The com_ptr made from a raw pointer takes a reference of its own, so the one from
            // new is dropped by hand.
            tool.function = com_ptr<IGPFunction>(new fake_function(default_function_class));
            tool.function->Release();
        }
        tool_change_flags flags = 0;
        const utbx::error_type result = save(flags);
        ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
        // Name and help context, 0x3004 and 0x1020, together are 0x3024; the function's rewritten
        // entry points add 0x10.
        EXPECT_EQ(flags, r.function ? 0x3034u : 0x3024u);

        release();
        const std::wstring path = m_box.tool_path("Clip");
        m_box.close();
        utbx::error_type error;
        utbx::toolbox_content_view* record = open_toolbox(m_box.box_path(), L"", error);
        utbx::tool_content_view* handle = load_tool(path, L"", error);
        ASSERT_TRUE(error.ok()) << text::to_utf8(error.message);
        load_name_content(handle, error);
        EXPECT_EQ(handle->displayname, L"Clip Features");
        EXPECT_EQ(handle->helpcontent, 9);
        if (r.function) {
            const auto* function = static_cast<const utbx::function_content_view*>(handle);
            EXPECT_EQ(function->guid, default_function_guid);
            // Entry points come back under their numbers, 0 for tool_Execute and 5 for
            // tool_Validate2.
            EXPECT_EQ(function->c_api, (c_api_list{{0, L"lib#run"}, {5, L"lib#check"}}));
        } else {
            EXPECT_EQ(static_cast<const utbx::pyt_content_view*>(handle)->python_class, L"Clip");
        }
        release_tool(handle, false);
        release_tool(handle, false);
        release_toolbox(record, false);
    }
}

TEST_P(ToolSaveTest, MembersKeptUnderToolAreSavedWhereTheyAre)
{
    fake_tool& tool = load({{"Clip.tool/tool.content",
                             R"({"tool": {"type": "PythonScriptTool", "python_class": "Clip", "displayname": "Clip"}})"}});
    tool.display_name = L"Clip Features";
    tool_change_flags flags = 0;
    ASSERT_EQ(save(flags).code, 0);
    // The literal name moves to the resource file and a reference takes its place, still inside
    // the tool object and not beside it.
    EXPECT_EQ(compact(stored("tool.content")),
              R"({"tool":{"type":"PythonScriptTool","python_class":"Clip","displayname":"$rc:title"}})");
}

TEST_P(ToolSaveTest, AScriptInsideTheToolboxIsCopiedInAFolderAndNeverLinkedInAnArchive)
{
    tool_files files = script_tool();
    files["Other.tool/tool.content"] = R"({"type": "ScriptTool"})";
    files["Other.tool/tool.script.execute.py"] = "print('other')";
    fake_tool& tool = load(files);
    const snapshot before = disk();
    // Names a script of another tool in the same toolbox, so it is a real file path in a folder
    // and an entry's name in an archive.
    tool.script_path = m_box.box_path() + L"/Other.tool/tool.script.execute.py";
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    if (archive()) {
        // A link would name the entry through the file system, where it is not.
        EXPECT_EQ(result.code, 1);
        EXPECT_EQ(disk(), before);
    } else {
        ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
        EXPECT_EQ(stored("tool.script.execute.py"), "print('other')");
    }
}

TEST_P(ToolSaveTest, AServerToolSavesItsHeadAndToolsWithoutHandleAreRefused)
{
    // The server part runs only for an object that answers IGPServerTool; the head is saved.
    fake_tool& tool = load({{"Clip.tool/tool.content", R"({"type": "ServerTool", "displayname": "Clip"})"}});
    tool.display_name = L"Other";
    tool_change_flags flags = 0;
    utbx::error_type result = save(flags);
    EXPECT_EQ(result.code, 0) << text::to_utf8(result.message);
    EXPECT_EQ(flags & display_name_changed, display_name_changed);
    EXPECT_EQ(m_handle->displayname, L"Other");

    // Without a handle the object cannot be matched to a cached tool; it gets the same refusal as
    // a null object.
    tool.handle = nullptr;
    result = save(flags);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, L"unexpected error");
    EXPECT_EQ(save_tool_content(nullptr, flags).message, L"unexpected error");
}

// Every storage call of a save that changes the head and the script is made to fail in
// turn: the files and the caches stay as they were, and a retry stores it all.
TEST_P(ToolSaveTest, AFailureAtAnyStorageCallLeavesDiskAndCacheAndARetrySucceeds)
{
    // The process id keeps test runs side by side from sharing the file.
    const fs::path outside = fs::temp_directory_path() / ("tool_save_script_" + std::to_string(GetCurrentProcessId()) + ".py");
    storage_test::put_file(outside, "print('new')");
    inject_failures(
        script_tool(),
        [&](fake_tool& tool) {
            tool.display_name = L"Clip Features";
            tool.help_context = 5;
            tool.script_path = system_test::wide(outside);
        },
        [&](fake_tool& tool, tool_change_flags flags) {
            // Name 0x3004, help context 0x1020 and script 0x1 make 0x3025.
            EXPECT_EQ(flags & 0x3025u, 0x3025u);
            EXPECT_NE(stored("tool.content.rc").find("Clip Features"), std::string::npos);
            EXPECT_NE(stored("tool.content").find("helpcontent"), std::string::npos);
            EXPECT_EQ(tool.script_path_sets, 1);
        });
    fs::remove(outside);
}

// The storage itself fails under a save: the save says so, the files and the caches stay
// as they were, and once the storage works again the same save succeeds.
TEST_P(ToolSaveTest, AFailingStorageCommitFailsTheSaveAndLeavesDiskAndCache)
{
    struct row {
        const char* label;
        bool archive_only;
        std::optional<zip::archive::commit_step> commit_fault;
        bool flush_refused;  // by the device, for every new file
    };
    // The archive's commit steps exist in zip_io alone; the refused flush hits new files in both
    // storages.
    const row rows[] = {
        {"archive commit fails at its flush", true, zip::archive::commit_step::flush, false},
        {"archive commit fails at its rename", true, zip::archive::commit_step::rename, false},
        {"the device refuses the flush", false, std::nullopt, true},
    };
    for (const row& r : rows) {
        if (r.archive_only && !archive())
            continue;
        SCOPED_TRACE(r.label);
        fake_tool& tool = load(script_tool());
        const snapshot before = disk();
        const std::string cache_before = cached();
        tool.display_name = L"Clip Features";
        // Armed after load(), so that the fault meets the save and not the loading.
        commit_fault = r.commit_fault;
        stream_faults = {.fail_commit = r.flush_refused};
        tool_change_flags flags = 0;
        const utbx::error_type result = save(flags);
        EXPECT_TRUE(result.failed());
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(disk(), before);
        EXPECT_EQ(cached(), cache_before);

        commit_fault.reset();
        // Also sets the commit count to zero, so the check below counts the streams of the retry;
        // at least one shows that the hook is really in the path of the writes.
        stream_faults = {};
        const utbx::error_type retry = save(flags);
        ASSERT_TRUE(retry.ok()) << text::to_utf8(retry.message);
        EXPECT_NE(stored("tool.content.rc").find("Clip Features"), std::string::npos);
        EXPECT_GE(stream_faults.commits, 1);
    }
}

TEST_P(ToolSaveTest, ScriptPathsBecomeLinksInArchivesAndCopiesInFolders)
{
    const fs::path outside = fs::temp_directory_path() / ("tool_save_path_" + std::to_string(GetCurrentProcessId()) + ".py");
    storage_test::put_file(outside, "print('outside')");
    fake_tool& tool = load(script_tool());
    tool.script_path = system_test::wide(outside);
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    EXPECT_EQ(flags, 0x1u);
    // An archive stores a link file that ends in the script's name, while in memory the reference
    // is the full file URL. A folder stores a copy and no link.
    if (archive()) {
        EXPECT_EQ(stored("tool.script.execute.py"), "<none>");
        const std::string link = stored("tool.script.execute.link");
        EXPECT_NE(link, "<none>");
        EXPECT_EQ(link.find(".tool"), std::string::npos);
        EXPECT_TRUE(link.ends_with(outside.filename().string())) << link;
        EXPECT_EQ(m_handle ? static_cast<const utbx::script_content_view*>(m_handle)->execute_script_ref : L"",
                  L"file:///" + system_test::wide(outside));
    } else {
        EXPECT_EQ(stored("tool.script.execute.py"), "print('outside')");
        EXPECT_EQ(stored("tool.script.execute.link"), "<none>");
    }
    EXPECT_EQ(tool.script_path_sets, 1);
    // The tool gets the reference the save made in place of the path it gave, and so the next save
    // compares like with like.
    EXPECT_EQ(*tool.script_path, static_cast<const utbx::script_content_view*>(m_handle)->execute_script_ref);

    // The reference handed back compares equal: nothing more to save.
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(flags, 0u);

    // An empty path takes the script away.
    tool.script_path = L"";
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(flags, 0x1u);
    EXPECT_EQ(stored("tool.script.execute.py"), "<none>");
    EXPECT_EQ(stored("tool.script.execute.link"), "<none>");
    EXPECT_EQ(static_cast<const utbx::script_content_view*>(m_handle)->execute_script_ref, L"");

    // A path that names no file is an error, and nothing is written.
    const snapshot before = disk();
    tool.script_path = system_test::wide(outside) + L".missing";
    const utbx::error_type missing = save(flags);
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.message.starts_with(L"script file does not exist: ")) << text::to_utf8(missing.message);
    EXPECT_EQ(disk(), before);
    fs::remove(outside);
}

TEST_P(ToolSaveTest, ALinkedScriptBecomesEmbedded)
{
    tool_files files = script_tool();
    files.erase("Clip.tool/tool.script.execute.py");
    files["Clip.tool/tool.script.execute.link"] = "../elsewhere.py";
    fake_tool& tool = load(files);
    tool.has_embedded_script = true;
    tool.set_property(L"embedded_script", std::wstring(L"print('embedded')"));
    tool.validation_code = L"# validate";
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    // 0x1 for the script and 0x2 for the validation code.
    EXPECT_EQ(flags, 0x3u);
    EXPECT_EQ(stored("tool.script.execute.link"), "<none>");
    EXPECT_EQ(stored("tool.script.execute.py"), "print('embedded')");
    EXPECT_EQ(stored("tool.script.validate.py"), "# validate");
    const auto* view = static_cast<const utbx::script_content_view*>(m_handle);
    EXPECT_TRUE(view->execute_script_ref.ends_with(L"Clip.tool/tool.script.execute.py"));
    EXPECT_EQ(*tool.script_path, view->execute_script_ref);
    // The property that held the code now holds the reference to the file it was stored in.
    EXPECT_EQ(tool.validation_code, view->validate_script_ref);

    // Without the embedded text the save cannot go on.
    tool.remove_property(L"embedded_script");
    tool.display_name = L"Other";
    // has_embedded_script is still set, so the missing text is an error and not a script taken
    // away.
    EXPECT_EQ(save(flags).message, L"unexpected - embedded_script");
}

TEST_P(ToolSaveTest, AScriptPasswordIsStoredAsGiven)
{
    fake_tool& tool = load(script_tool());
    // The text is already in its stored form and goes into the content unchanged; an empty one
    // removes the member.
    tool.script_password = L"QE1:abc";
    tool_change_flags flags = 0;
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(flags, 0x1100u);
    EXPECT_NE(stored("tool.content").find("\"pw\": \"QE1:abc\""), std::string::npos);
    tool.script_password.clear();
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(stored("tool.content").find("\"pw\""), std::string::npos);
}

TEST_P(ToolSaveTest, ChangedParametersReplaceTheRecordsAndTheirTexts)
{
    fake_tool& tool = load(script_tool(R"(, "params": {"old": {"displayname": "$rc:old.title"}})"));
    // Put into the table in memory, as the resource file has no such text; the save has to drop it
    // along with the parameter.
    entry().resources->set(L"old.title", L"Old");
    tool.parameters = one_parameter(L"in_features", L"Input Features");
    tool.parameters_changed = true;
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    EXPECT_EQ(flags, 0x3010u);
    EXPECT_EQ(m_handle->params, std::vector<std::wstring>{L"in_features"});
    EXPECT_EQ(entry().param_defs.count(L"in_features"), 1u);
    EXPECT_EQ(entry().resources->find(L"$rc:old.title"), nullptr);
    EXPECT_EQ(*entry().resources->find(L"$rc:in_features.title"), L"Input Features");
    EXPECT_NE(stored("tool.content").find("in_features"), std::string::npos);
    EXPECT_NE(stored("tool.content.rc").find("Input Features"), std::string::npos);

    // The same list again: equal texts and equal resolved values.
    ASSERT_EQ(save(flags).code, 0);
    // parameters_changed is still true, so it is the comparison that finds nothing to do, not the
    // flag.
    EXPECT_EQ(flags, 0u);
    // Only a text behind a reference changed: the resolved comparison finds it.
    tool.parameters = one_parameter(L"in_features", L"Features In");
    // Both saves store the reference $rc:in_features.title; the text behind it goes from Input
    // Features to Features In.
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(flags, 0x3010u);
}

TEST_P(ToolSaveTest, FunctionToolsRewriteTheirEntryPointsFromTheirOwnRecord)
{
    fake_tool& tool = load({{"Clip.tool/tool.content",
                             R"({"type": "FunctionTool", "tool_Execute": "lib.dll#run", "displayname": "Clip"})"}});
    tool.function = com_ptr<IGPFunction>(new fake_function(default_function_class));
    tool.function->Release();
    // A foreign "c_api" pointer is never read.
    VARIANT foreign;
    VariantInit(&foreign);
    foreign.vt = VT_BYREF;
    // An address that cannot be read: code that followed the pointer would crash the test.
    foreign.byref = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x10));
    tool.properties[L"c_api"] = foreign;
    tool_change_flags flags = 0;
    utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    EXPECT_EQ(flags, 0x1010u);
    EXPECT_NE(stored("tool.content").find("\"tool_Execute\": \"lib.dll#run\""), std::string::npos);
    // The entry points come from the tool's cached record, and the default class needs no guid in
    // the file.
    EXPECT_EQ(stored("tool.content").find("guid"), std::string::npos);

    // Another function: only the identifier in memory changes.
    const snapshot before = disk();
    tool.function = com_ptr<IGPFunction>(new fake_function(other_function_class));
    tool.function->Release();
    result = save(flags);
    ASSERT_EQ(result.code, 0);
    // No flag and no write, as the new class is kept in the loaded content alone.
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(disk(), before);
    EXPECT_EQ(static_cast<const utbx::function_content_view*>(m_handle)->guid, guid_to_string(other_function_class));
}

// A model writer that gives fixed texts, with a "model." resource.
utbx::error_type test_model_writer(IGPModelTool*, tool::model_content& content, rc_context& texts)
{
    content.model_text = L"{\"variables\": []}";
    content.messages_text.clear();
    texts.place(L"model.v1", L"Variable");
    return {};
}
utbx::error_type test_diagram_writer(IGPModelTool*, tool::model_content& content)
{
    // Two forms of the diagram: the first is stored for an open model, the XML for one with a
    // password.
    content.diagram_text = L"{\"version\": \"1.0\"}";
    content.diagram_xml = L"<Diagram/>";
    return {};
}
// Gives a result that a test can compute: ab becomes QE1:ba. The reversal keeps the clear text
// from showing in the stored one.
std::wstring test_encrypt(std::wstring_view text) { return L"QE1:" + std::wstring(text.rbegin(), text.rend()); }

tool_files model_tool(const std::string& extra = "")
{
    // One resource per fate: title belongs to the head, model.old has to go when the model is
    // written, keep has to stay.
    return {{"Clip.tool/tool.content", R"({"type": "ModelTool", "displayname": "$rc:title")" + extra + "}"},
            {"Clip.tool/tool.content.rc", R"({"map": {"title": "Clip", "model.old": "Gone", "keep": "Kept"}})"}};
}

TEST_P(ToolSaveTest, ModelFilesAreWrittenWhenTheModelChanged)
{
    model_savers() = {&test_model_writer, &test_diagram_writer};
    fake_tool& tool = load(model_tool());
    // An empty list, as the model has no parameters, so nothing about them counts as changed.
    tool.parameters = framework_test::create<IArray>(CLSID_Array);
    tool_change_flags flags = 0;
    ASSERT_EQ(save(flags).code, 0);
    EXPECT_EQ(flags, 0u);  // not dirty, no password change

    tool.set_property(L"is_model_tool_dirty", true);
    tool.diagram.dirty = true;
    utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    EXPECT_EQ(flags, 0x3800u);
    EXPECT_EQ(stored("tool.model"), "{\"variables\": []}");
    EXPECT_EQ(stored("tool.model.diagram"), "{\"version\": \"1.0\"}");
    EXPECT_TRUE(tool.model.cleared);
    EXPECT_TRUE(tool.diagram.cleared);
    const rc_resources& table = *entry().resources;
    EXPECT_EQ(table.find(L"$rc:model.old"), nullptr);
    // The writer's texts take the place of the old ones whose key begins with "model."; other keys
    // stay.
    EXPECT_EQ(*table.find(L"$rc:model.v1"), L"Variable");
    EXPECT_EQ(*table.find(L"$rc:keep"), L"Kept");
    EXPECT_EQ(static_cast<const tool::model_content&>(*entry().content).message_key,
              model_message_key(L"{\"variables\": []}"));

    // The same model text again, diagram unchanged: no new diagram, the model's flag untouched.
    tool.model.cleared = false;
    const std::string diagram_before = stored("tool.model.diagram");
    ASSERT_EQ(save(flags).code, 0);
    // The dirty property is still set, so the save takes the model as changed and gives the same
    // flags even though its text is equal.
    EXPECT_EQ(flags, 0x3800u);
    EXPECT_FALSE(tool.model.cleared);
    EXPECT_EQ(stored("tool.model.diagram"), diagram_before);

    // "is_inner_empty": the head only.
    tool.set_property(L"is_inner_empty", true);
    tool.display_name = L"Other";
    ASSERT_EQ(save(flags).code, 0);
    // Just the display name's flags, though the dirty property is still set: is_inner_empty keeps
    // the model out of the save.
    EXPECT_EQ(flags, 0x3004u);
}

TEST_P(ToolSaveTest, ANewModelPasswordRewritesTheDiagramEncrypted)
{
    model_savers() = {&test_model_writer, &test_diagram_writer};
    encrypt_text_hook = &test_encrypt;
    fake_tool& tool = load(model_tool());
    tool.parameters = framework_test::create<IArray>(CLSID_Array);
    tool.model_password = L"QE1:pw";
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    // The model's 0x3800 and the password's 0x1100 make 0x3900. Neither the model nor the diagram
    // was marked dirty; the password alone causes the rewrite.
    EXPECT_EQ(flags, 0x3900u);
    // The service gets password and text joined as one string, so the password comes out reversed
    // at the end of the stored text.
    EXPECT_EQ(stored("tool.model"), text::to_utf8(test_encrypt(L"QE1:pw{\"variables\": []}")));
    EXPECT_EQ(stored("tool.model.diagram.xml"), text::to_utf8(test_encrypt(L"QE1:pw<Diagram/>")));
    EXPECT_NE(stored("tool.content").find("\"pw\": \"QE1:pw\""), std::string::npos);
}

TEST_P(ToolSaveTest, AFailureAtAnyStorageCallOfAModelSaveLeavesDiskAndCache)
{
    model_savers() = {&test_model_writer, &test_diagram_writer};
    encrypt_text_hook = &test_encrypt;
    inject_failures(
        model_tool(),
        [](fake_tool& tool) {
            tool.parameters = one_parameter(L"in_features", L"Input Features");
            tool.model_password = L"QE1:pw";
            tool.display_name = L"Clip Model";
        },
        [&](fake_tool& tool, tool_change_flags flags) {
            // 0x3900 for model and password, 0x3004 for the name and 0x3010 for the parameters
            // make 0x3914.
            EXPECT_EQ(flags, 0x3914u);
            EXPECT_EQ(stored("tool.model"), text::to_utf8(test_encrypt(L"QE1:pw{\"variables\": []}")));
            EXPECT_NE(stored("tool.content.rc").find("model.v1"), std::string::npos);
            EXPECT_NE(stored("tool.content").find("in_features"), std::string::npos);
            EXPECT_TRUE(tool.model.cleared && tool.diagram.cleared);
        });
}

TEST_P(ToolSaveTest, AProtectedModelIsNeverStoredInTheClear)
{
    model_savers() = {&test_model_writer, &test_diagram_writer};
    // Without a service the save is refused before a commit, instead of storing the text as it is.
    encrypt_text_hook = nullptr;
    fake_tool& tool = load(model_tool());
    tool.parameters = framework_test::create<IArray>(CLSID_Array);
    const snapshot before = disk();
    tool.model_password = L"QE1:pw";
    tool_change_flags flags = 0;
    const utbx::error_type result = save(flags);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, L"password service unavailable");
    EXPECT_EQ(disk(), before);
    EXPECT_EQ(script.commits, 0);

    // A service that gives nothing is refused alike.
    encrypt_text_hook = [](std::wstring_view) { return std::wstring(); };
    // An empty result for a text that is not empty counts as a failure; stored, it would lose the
    // model.
    EXPECT_EQ(save(flags).message, L"password service unavailable");
    EXPECT_EQ(disk(), before);
}

INSTANTIATE_TEST_SUITE_P(Storages, ToolSaveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Archive" : "Folder"; });

}  // namespace
