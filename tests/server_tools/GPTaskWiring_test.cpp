// The task as the shipped module makes it: toolboxes made through the workspace factory
// create it by kind code, store it, open it again and copy it, with nothing registered by
// the test.
#include "server_tools/task_test_support.h"

#include <fstream>
#include <cwctype>
#include <iterator>

#include "host/data_access/geodatabase.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/registry_store.h"
#include "platform/stream_factory.h"
#include "platform/system_fixtures.h"
#include "vorn_toolbox/class_ids.h"

namespace {

using namespace task_test;

// A file that cannot be opened gives an empty string here, not an error. A comparison of two reads
// therefore means something only once one of them is known to be non-empty.
std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Works on its own copy, one character at a time, so error descriptions can be searched for a
// lower-case phrase whatever case they are written in.
std::wstring lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// The registry file is shared by the whole suite, while each test has its own folder and toolbox.
// Tests can therefore reuse names such as "Box.tbx" without meeting each other's files.
class GPTaskWiringTest : public ::testing::Test {
protected:
    // Registered with the registration tool, as an installation registers the module: a
    // stored tool name opens its toolbox through the workspace factory's ProgID.
    static void SetUpTestSuite()
    {
        start_library();
        // Held by a static pointer because it must outlive every fixture object; TearDownTestSuite
        // deletes it.
        registry_folder = new temp_folder();
        const fs::path registry = registry_folder->path() / "registry.txt";
        // The tool runs as a separate process and finds the temporary registry through the
        // variable set at the front of its command line. The quotes keep paths with spaces in one
        // piece.
        const auto run = system_test::run_command("VORN_REGISTRY_FILE='" + registry.string() + "' '" VORN_REGSVR_TOOL
                                                  "' register '" VORN_TOOLBOX_MODULE "'");
        ASSERT_EQ(run.status, 0) << run.output;
        // Opened after the tool has ended with status 0, so this process reads a registry that
        // already holds the module's classes.
        ASSERT_EQ(registry_store_open(registry), static_cast<DWORD>(ERROR_SUCCESS));
    }
    static void TearDownTestSuite()
    {
        // The store was opened on a file inside this folder, so it is reset before the folder is
        // deleted.
        registry_store_reset();
        delete registry_folder;
        registry_folder = nullptr;
    }
    static inline temp_folder* registry_folder = nullptr;
    void SetUp() override { runtime_test::clear_error_state(); }

    // Creates the folder when it is absent, so callers may name one that does not exist yet. The
    // checks are EXPECT because ASSERT cannot be used in a function that returns a value; callers
    // test the pointers they get.
    com_ptr<IToolboxWorkspace> workspace_of(const fs::path& folder)
    {
        fs::create_directories(folder);
        com_ptr<IWorkspaceFactory> factory = make<IWorkspaceFactory>(CLSID_ToolboxWorkspaceFactory);
        com_ptr<IWorkspace> workspace;
        EXPECT_EQ(factory->OpenFromFile(bstr(wpath(folder)).get(), nullptr, workspace.put()), S_OK);
        return workspace.as<IToolboxWorkspace>();
    }
    com_ptr<IWerkbin> new_toolbox(const fs::path& folder, const std::wstring& name)
    {
        com_ptr<IWerkbin> box;
        EXPECT_EQ(workspace_of(folder)->CreateToolbox(bstr(name).get(), bstr(L"box").get(), box.put()), S_OK) << text::to_utf8(name);
        return box;
    }
    com_ptr<IWerkbin> open_toolbox(const fs::path& folder, const std::wstring& name)
    {
        com_ptr<IWerkbin> box;
        EXPECT_EQ(workspace_of(folder)->OpenToolbox(bstr(name).get(), box.put()), S_OK) << text::to_utf8(name);
        return box;
    }

    // "Box.tbx" in the folder with the function tool "Echo" and the task "Publish" over a
    // process that runs "Echo" by its name; settings-driven, both parameters published.
    com_ptr<IGPTool> make_task_box()
    {
        // Kept in the fixture so that the toolbox stays open after this method returns. A test
        // that wants to open it afresh has to release this member too.
        box = new_toolbox(m_folder.path(), L"Box.tbx");
        com_ptr<IGPTool> echo;
        EXPECT_EQ(box->CreateTool(vorn_tool_kind_function, bstr(L"Echo").get(), bstr(L"Echo").get(), nullptr, nullptr,
                                  nullptr, echo.put()),
                  S_OK);
        com_ptr<IGPFunctionFactory> factory = make<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
        com_ptr<IGPFunction> function;
        EXPECT_EQ(factory->GetFunction(bstr(L"EchoText").get(), function.put()), S_OK);
        EXPECT_EQ(echo.as<IGPFunctionTool>()->put_Function(function.get()), S_OK);
        // Committed after the function is set, and before the process takes the tool's name, so
        // the name refers to a tool that is already stored.
        EXPECT_EQ(echo->CommitToToolbox(), S_OK) << text::to_utf8(runtime_test::take_error_info().description);

        com_ptr<IName> full;
        EXPECT_EQ(echo.as<IDataset>()->get_FullName(full.put()), S_OK);
        // The process gets no tool object, just the full name taken from the dataset. Finding
        // "Echo" again after a reopen or a copy therefore depends on that name and the toolbox
        // location in it.
        com_ptr<IMdProcess> process = echo_process(nullptr, L"stored");
        EXPECT_EQ(process.as<IMdProcessTool>()->putref_ToolName(full.as<IGPToolName>().get()), S_OK);
        com_ptr<IGPTool> task;
        EXPECT_EQ(box->CreateTool(vorn_tool_kind_task, bstr(L"Publish").get(), bstr(L"Publish").get(), nullptr, nullptr,
                                  nullptr, task.put()),
                  S_OK);
        EXPECT_TRUE(task.as<IGPTask>());
        // The expectation above does not stop the method, so a null task is handed back here
        // instead of being used. Callers assert on it.
        if (!task)
            return task;
        // Initialize comes before the commit so that the stored task already has its process and
        // its published parameters.
        EXPECT_EQ(task.as<IGPTask>()->Initialize(process.get()), S_OK);
        EXPECT_EQ(task->CommitToToolbox(), S_OK) << text::to_utf8(runtime_test::take_error_info().description);
        return task;
    }

    // Runs the task with "in_text" given; the output it gives back.
    static std::wstring run(IGPTool* task, const std::wstring& input)
    {
        // The same array carries values both ways: position 0 takes the input before the run, and
        // position 1 holds the output after it.
        com_ptr<IArray> values;
        EXPECT_EQ(task->get_ParameterInfo(values.put()), S_OK);
        EXPECT_EQ(count_of(values.get()), 2);
        if (count_of(values.get()) != 2)
            return L"<no values>";
        set_value(parameter_at(values.get(), 0).get(), input);
        com_ptr<IGPEnvironmentManager> environment = new_environment();
        com_ptr<IGPMessages> messages;
        EXPECT_EQ(task->Validate(values.get(), VARIANT_TRUE, environment.get(), messages.put()), S_OK);
        // Starts as true so that missing messages fail the check below: with a null object nothing
        // overwrites it.
        VARIANT_BOOL errors = VARIANT_TRUE;
        if (messages)
            messages->get_HasErrors(&errors);
        EXPECT_EQ(errors, VARIANT_FALSE);
        // Validate hands back a message object of its own, but Execute writes into one the caller
        // supplies. Its texts are printed if the run fails.
        com_ptr<IGPMessages> ran = make<IGPMessages>(CLSID_GPMessages);
        EXPECT_EQ(task->Execute(values.get(), nullptr, environment.get(), ran.get()), S_OK)
            << testing::PrintToString(message_texts(ran.get()));
        return value_text(parameter_at(values.get(), 1).get());
    }

    static std::wstring base_folder(IGPTool* task)
    {
        unique_bstr folder;
        EXPECT_EQ(com_ptr<IGPTool>(task).as<IGPTaskImpl>()->get_BaseFolder(folder.put()), S_OK);
        return wide(folder.get());
    }

    // Declared before the toolbox pointer, so it is destroyed after it: the toolbox is released
    // while its folder still exists.
    temp_folder m_folder;
    com_ptr<IWerkbin> box;
};

TEST_F(GPTaskWiringTest, TheFactoryMakesATaskWithNothingRegisteredByTheTest)
{
    GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_task);
    ASSERT_NE(made, nullptr);
    com_ptr<IGPTool> tool;
    // The factory returns a raw pointer whose reference belongs to the caller. Attaching takes
    // that reference over without adding another, so the tool is released when the test ends.
    tool.attach(static_cast<IGPTool*>(made));
    CLSID clsid{};
    ASSERT_EQ(made->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPTask);
}

TEST_F(GPTaskWiringTest, ATaskOfALegacyToolboxRunsSavesAndReopensWithFreshCaches)
{
    com_ptr<IGPTool> task = make_task_box();
    ASSERT_TRUE(task);
    LONG kind = 0;
    ASSERT_EQ(task->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_task);
    EXPECT_EQ(run(task.get(), L"first"), L"first");
    EXPECT_EQ(base_folder(task.get()), wpath(m_folder.path()));

    // Both the task and its toolbox must go before the reopen. A reference left here would keep
    // the old objects alive, and the second run could pass without reading anything from disk.
    task = nullptr;
    box = nullptr;
    // The answer is ignored; the call matters for what it does between the release and the reopen.
    DllCanUnloadNow();
    com_ptr<IWerkbin> again = open_toolbox(m_folder.path(), L"Box.tbx");
    ASSERT_TRUE(again);
    com_ptr<IGPTool> reopened;
    ASSERT_EQ(again->OpenTool(bstr(L"Publish").get(), reopened.put()), S_OK);
    ASSERT_TRUE(reopened.as<IGPTask>());
    LONG mode = -1;
    reopened.as<IGPTask>()->get_Mode(&mode);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(run(reopened.get(), L"second"), L"second");
}

TEST_F(GPTaskWiringTest, ACopyKeepsTheBaseFolderInEveryToolboxThatMakesTasks)
{
    com_ptr<IGPTool> task = make_task_box();
    ASSERT_TRUE(task);
    const std::wstring folder = base_folder(task.get());
    // Without this check two empty folders would compare equal below and the test would prove
    // nothing.
    ASSERT_FALSE(folder.empty());

    com_ptr<IWerkbin> other = new_toolbox(m_folder.path() / "elsewhere", L"Other.tbx");
    com_ptr<IWorkspace> gdb;
    ASSERT_EQ(CreateLocalGeodatabase(wpath(m_folder.path() / "data.gdb"), geodatabase_layout{}, gdb.put()), S_OK);
    com_ptr<IWerkbin> in_gdb;
    ASSERT_EQ(gdb.as<IToolboxWorkspace>()->CreateToolbox(bstr(L"Tools").get(), bstr(L"tools").get(), in_gdb.put()), S_OK);
    struct target {
        const char* name;
        IWerkbin* toolbox;
    };
    // "Other.tbx" lies in the subfolder "elsewhere", so a copy that took its new toolbox's folder
    // would differ from the source's base folder and fail.
    for (const target& t : {target{"legacy toolbox", other.get()}, target{"geodatabase", in_gdb.get()}}) {
        SCOPED_TRACE(t.name);
        ASSERT_TRUE(t.toolbox);
        com_ptr<IGPTool> copy;
        ASSERT_EQ(task.as<IGPToolEdit>()->CopyTo(t.toolbox, copy.put()), S_OK)
            << text::to_utf8(runtime_test::take_error_info().description);
        ASSERT_TRUE(copy.as<IGPTask>());
        EXPECT_EQ(base_folder(copy.get()), folder);
        // The test copies the task alone, not "Echo". A successful run shows that the copied
        // process still reaches the tool in the first toolbox.
        EXPECT_EQ(run(copy.get(), L"copied"), L"copied");
    }
}

// With relative paths on, modes 0 and 1 store the process with its tool's toolbox relative
// to the toolbox folder, while the process in memory stays full before and after the save.
TEST_F(GPTaskWiringTest, OnlyModesBelowTwoStoreTheProcessRelative)
{
    com_ptr<IGPTool> task = make_task_box();
    ASSERT_TRUE(task);
    ASSERT_EQ(task->put_RelativePaths(VARIANT_TRUE), S_OK);
    // Looked for as raw UTF-16 bytes: 23 characters of two bytes each make a 46-byte pattern,
    // matched in the saved stream without parsing it.
    const std::u16string key = u"RelativeToolboxLocation";
    const std::string key_bytes(reinterpret_cast<const char*>(key.data()), key.size() * 2);
    // One task goes through all four modes. Each pass ends with a load, so from the second pass on
    // the process tested is the one read back in the pass before.
    for (const LONG mode : {0L, 1L, 2L, 3L}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(task.as<IGPTaskImpl>()->put_Mode(mode), S_OK);
        com_ptr<IMdProcess> process;
        ASSERT_EQ(task.as<IGPTask>()->get_Process(process.put()), S_OK);
        unique_bstr location;
        ASSERT_EQ(process.as<IMdProcess2>()->get_RelativeToolboxLocation(location.put()), S_OK);
        EXPECT_EQ(location.get(), nullptr);
        com_ptr<IStream> stream;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
        // FALSE leaves the task's changed state as it is; this save is just for looking at the
        // bytes.
        ASSERT_EQ(task.as<IPersistStream>()->Save(stream.get(), FALSE), S_OK);
        ASSERT_EQ(process.as<IMdProcess2>()->get_RelativeToolboxLocation(location.put()), S_OK);
        EXPECT_EQ(location.get(), nullptr);
        STATSTG stat{};
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
        LARGE_INTEGER start{};
        // Saving left the position at the end, so reading from there would return nothing.
        ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        ULONG read = 0;
        ASSERT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
        EXPECT_EQ(bytes.find(key_bytes) != std::string::npos, mode < 2);
        // Read back, the process is full again and runs.
        ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(task.as<IPersistStream>()->Load(stream.get()), S_OK);
        com_ptr<IMdProcess> loaded;
        ASSERT_EQ(task.as<IGPTask>()->get_Process(loaded.put()), S_OK);
        ASSERT_EQ(loaded.as<IMdProcess2>()->get_RelativeToolboxLocation(location.put()), S_OK);
        EXPECT_EQ(location.get(), nullptr);
    }
}

// An unnamed in-memory toolbox makes tasks by kind code (it stores none: a copy into it is
// refused at its commit, as for every tool kind).
TEST_F(GPTaskWiringTest, AnUnnamedInMemoryToolboxMakesATask)
{
    com_ptr<IWerkbin> in_memory = make<IWerkbin>(CLSID_GPInMemoryToolbox);
    ASSERT_TRUE(in_memory);
    com_ptr<IGPTool> made;
    ASSERT_EQ(in_memory->CreateTool(vorn_tool_kind_task, bstr(L"T").get(), bstr(L"T").get(), nullptr, nullptr, nullptr,
                                    made.put()),
              S_OK);
    ASSERT_TRUE(made.as<IGPTask>());
    com_ptr<IMdProcess> process = echo_process(echo_tool().get(), L"x");
    ASSERT_EQ(made.as<IGPTask>()->put_Process(process.get()), S_OK);
    com_ptr<IArray> values;
    ASSERT_EQ(made->get_ParameterInfo(values.put()), S_OK);
    // The test neither initialized the task nor published anything, yet both process parameters
    // are listed.
    EXPECT_EQ(count_of(values.get()), 2);
}

TEST_F(GPTaskWiringTest, AnArchiveToolboxTakesNoTaskAndStaysAsItWas)
{
    com_ptr<IGPTool> task = make_task_box();
    ASSERT_TRUE(task);
    com_ptr<IWerkbin> archive = new_toolbox(m_folder.path(), L"Zip.ltbx");
    ASSERT_TRUE(archive);
    // A snapshot of the whole file. The last line compares it after both refused attempts, so even
    // a partial write would show.
    const std::string before = read_bytes(m_folder.path() / "Zip.ltbx");
    ASSERT_FALSE(before.empty());
    com_ptr<IGPTool> copy;
    // Cleared so that the description read below comes from this call and not from an earlier one.
    runtime_test::clear_error_state();
    EXPECT_FALSE(SUCCEEDED(task.as<IGPToolEdit>()->CopyTo(archive.get(), copy.put())));
    EXPECT_NE(lower(runtime_test::take_error_info().description).find(L"unsupported tool type"), std::wstring::npos);
    EXPECT_FALSE(copy);
    // Nor does it make one by kind code.
    com_ptr<IGPTool> made;
    runtime_test::clear_error_state();
    EXPECT_FALSE(SUCCEEDED(archive->CreateTool(vorn_tool_kind_task, bstr(L"T").get(), bstr(L"T").get(), nullptr, nullptr,
                                               nullptr, made.put())));
    EXPECT_NE(lower(runtime_test::take_error_info().description).find(L"unsupported tool type"), std::wstring::npos);
    EXPECT_FALSE(made);
    // Compared inside EXPECT_TRUE, so a mismatch does not print the binary contents of both files.
    EXPECT_TRUE(read_bytes(m_folder.path() / "Zip.ltbx") == before);
}

}  // namespace
