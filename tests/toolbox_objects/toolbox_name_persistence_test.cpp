// The name objects of toolboxes opened through the workspace factory, with the library
// registered as a host registers it: a tool committed to each kind of toolbox, the toolbox's
// and its workspace's names saved, and another process that knows only the registry and the
// saved bytes opens them and finds the tool.
#include <gtest/gtest.h>

#include "host/framework/framework_classes.h"
#include "host/qorebase/Stream.h"
#include "platform/registry_store.h"
#include "platform/stream_factory.h"
#include "platform/system_fixtures.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_life_fixtures.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

constexpr const wchar_t* factory_progid = L"vornGeoprocessing.ToolboxWorkspaceFactory.1";

using ProcessRun = system_test::command_run;

// Runs `arguments` (each quoted for the shell) with the registry file in its environment.
ProcessRun run_with(const fs::path& registry, const std::vector<std::string>& arguments)
{
    std::string command = "VORN_REGISTRY_FILE='" + registry.string() + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    return system_test::run_command(command);
}

// The stored form of `object` as SaveObject writes it, into `file`.
HRESULT save_name(IUnknown* object, const fs::path& file)
{
    com_ptr<IStream> stream;
    stream.attach(SHCreateMemStream(nullptr, 0));
    const HRESULT hr = SaveObject(object, stream.get(), TRUE);
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    write_file(file, bytes.substr(0, read));
    return S_OK;
}

class ToolboxNamePersistenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        runtime_test::clear_error_state();
        lib_utbx::deferred_close_instance::instance().reset(m_clock, false);
        // Registered with the registration tool, as an installation registers it; this
        // process reads the same registry.
        ASSERT_EQ(run_with(m_registry, {VORN_REGSVR_TOOL, "register", VORN_TOOLBOX_MODULE}).status, 0);
        ASSERT_EQ(registry_store_open(m_registry), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        registry_store_reset();
        lib_utbx::deferred_close_instance::instance().reset(lib_utbx::steady_close_clock(), true);
    }

    bool close_idle_toolboxes()
    {
        m_now += 2 * lib_utbx::deferred_close_event::close_delay.count();
        m_clock.set(m_now);
        return lib_utbx::deferred_close_instance::instance().run_due();
    }

    fs::path m_folder = fresh_folder();
    fs::path m_registry = fresh_folder() / "registry.txt";

private:
    toolbox_test::manual_clock m_clock;
    long long m_now = 0;
};

TEST_F(ToolboxNamePersistenceTest, ACommittedToolIsFoundThroughTheSavedNamesInAnotherProcess)
{
    const struct {
        const char* store;
        const char* file;
        bool folder;
        LONG kind;
    } rows[] = {
        {"legacy file", "Legacy.tbx", false, 4},
        {"archive", "Archive.ltbx", false, 1},
        {"folder", "Folder.tbx", true, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.store);
        const fs::path names = fresh_folder();
        {
            const com_ptr<IWorkspace> workspace = open_folder_workspace(m_folder);
            ASSERT_TRUE(workspace);
            const auto toolboxes = workspace.as<IToolboxWorkspace>();
            com_ptr<IWerkbin> box;
            if (row.folder) {
                write_file(m_folder / row.file / "toolbox.content", R"({"version": "1.0", "alias": "box"})");
                ASSERT_EQ(toolboxes->OpenToolbox(bstr(text::from_utf8(row.file)).get(), box.put()), S_OK)
                    << text::to_utf8(take_error_text());
            } else {
                ASSERT_EQ(toolboxes->CreateToolbox(bstr(text::from_utf8(row.file)).get(), bstr(L"box").get(), box.put()), S_OK)
                    << text::to_utf8(take_error_text());
            }
            com_ptr<IGPTool> tool;
            // A function tool without its function cannot be stored in a legacy file: a
            // custom tool goes there.
            ASSERT_EQ(box->CreateTool(row.kind, bstr(L"Echo").get(), bstr(L"Echo it").get(), bstr(L"Writes it back").get(),
                                      bstr(L"").get(), nullptr, tool.put()),
                      S_OK)
                << text::to_utf8(take_error_text());
            ASSERT_EQ(tool->put_DisplayName(bstr(L"Echo text").get()), S_OK);
            EXPECT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());

            com_ptr<IName> workspace_name;
            ASSERT_EQ(workspace.as<IDataset>()->get_FullName(workspace_name.put()), S_OK);
            unique_bstr progid;
            ASSERT_EQ(workspace_name.as<IWorkspaceName>()->get_WorkspaceFactoryProgID(progid.put()), S_OK);
            EXPECT_EQ(wide(progid.get()), factory_progid);
            EXPECT_EQ(save_name(workspace_name.get(), names / "workspace.name"), S_OK);
            com_ptr<IName> box_name;
            ASSERT_EQ(box.as<IDataset>()->get_FullName(box_name.put()), S_OK);
            EXPECT_EQ(save_name(box_name.get(), names / "toolbox.name"), S_OK);
        }
        // Everything let go: an archive or folder toolbox closes as it would when idle.
        close_idle_toolboxes();

        const std::string found = "progid vornGeoprocessing.ToolboxWorkspaceFactory.1\ntool Echo Echo text\n";
        const ProcessRun by_toolbox = run_with(m_registry, {VORN_TOOLBOX_NAME_PROBE, (names / "toolbox.name").string()});
        EXPECT_EQ(by_toolbox.status, 0);
        EXPECT_EQ(by_toolbox.output, found);
        const ProcessRun by_workspace =
            run_with(m_registry, {VORN_TOOLBOX_NAME_PROBE, (names / "workspace.name").string(), row.file});
        EXPECT_EQ(by_workspace.status, 0);
        EXPECT_EQ(by_workspace.output, found);
    }
}

// A name given only a path and its factory's ProgID opens through the factory that the
// ProgID names, here as after a load.
TEST_F(ToolboxNamePersistenceTest, ANameOpensByItsFactoryProgID)
{
    write_file(m_folder / "Box.tbx" / "toolbox.content", R"({"version": "1.0", "alias": "box"})");
    com_ptr<IWorkspaceName> name;
    ASSERT_EQ(CoCreateInstance(CLSID_WorkspaceName, nullptr, CLSCTX_INPROC_SERVER, IID_IWorkspaceName, name.put_void()), S_OK);
    ASSERT_EQ(name->put_PathName(bstr(wpath(m_folder)).get()), S_OK);
    ASSERT_EQ(name->put_WorkspaceFactoryProgID(bstr(factory_progid).get()), S_OK);
    com_ptr<IUnknown> opened;
    ASSERT_EQ(name.as<IName>()->Open(opened.put()), S_OK);
    com_ptr<IWerkbin> box;
    EXPECT_EQ(opened.as<IToolboxWorkspace>()->OpenToolbox(bstr(L"Box.tbx").get(), box.put()), S_OK);
    unique_bstr path;
    ASSERT_EQ(opened.as<IWorkspace>()->get_WorkspacePath(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), wpath(m_folder));
}

}  // namespace
}  // namespace objects_test
