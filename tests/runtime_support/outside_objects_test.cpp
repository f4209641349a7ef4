#include "runtime_support/outside_objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime_support/fakes.h"
#include "com/class_ids.h"
#include "host/framework/class_id.h"
#include "host/framework/framework.h"
#include "host/framework/python_host_script.h"
#include "runtime_support/python_hosts.h"

namespace {

using runtime_test::fake_object;
using runtime_test::registered_class;

class test_toolbox final : public fake_object<IWerkbin> {
public:
    STDMETHODIMP get_PathName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Alias(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolNames(IEnumGPToolName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Tools(IEnumGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenTool(BSTR, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP put_Alias(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_NOTIMPL; }
};

// What the fakes below were asked, so a test can see which factory opened which folder.
struct calls {
    std::wstring factory;
    std::wstring folder;
    std::wstring toolbox;
};
calls g_calls;
// How the workspace answers OpenToolbox: S_OK with a toolbox, or S_FALSE with one.
HRESULT g_open_result = S_OK;

// A workspace; `offers_toolboxes` decides whether it answers IToolboxWorkspace.
class test_workspace final : public fake_object<IWorkspace, IToolboxWorkspace> {
public:
    explicit test_workspace(bool offers_toolboxes) : m_offers_toolboxes(offers_toolboxes) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!m_offers_toolboxes && iid == uuidof<IToolboxWorkspace>()) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return fake_object::QueryInterface(iid, object);
    }
    STDMETHODIMP get_WorkspacePath(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceFactory(IWorkspaceFactory**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetNames(LONG, IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectionProperties(IPropertySet**) override { return E_NOTIMPL; }
    VORN_TEST_WORKSPACE_STUBS()
    STDMETHODIMP get_ToolboxNames(IEnumWerkbinName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Toolboxes(IEnumWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenToolbox(BSTR name, IWerkbin** toolbox) override
    {
        g_calls.toolbox = name;
        *toolbox = new test_toolbox;
        return g_open_result;
    }
    STDMETHODIMP CreateToolbox(BSTR, BSTR, IWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteToolbox(BSTR) override { return E_NOTIMPL; }

private:
    bool m_offers_toolboxes;
};

// Opens any folder whose name does not end in "missing"; `offers_toolboxes` is handed to the
// workspaces it makes.
class test_workspace_factory final : public fake_object<IWorkspaceFactory> {
public:
    test_workspace_factory(const wchar_t* name, bool offers_toolboxes)
        : m_name(name), m_offers_toolboxes(offers_toolboxes)
    {
    }
    STDMETHODIMP OpenFromFile(BSTR path, HWND window, IWorkspace** workspace) override
    {
        *workspace = nullptr;
        g_calls.factory = m_name;
        g_calls.folder = path;
        if (window != nullptr || g_calls.folder.ends_with(L"missing"))
            return E_FAIL;
        *workspace = new test_workspace(m_offers_toolboxes);
        return S_OK;
    }
    VORN_TEST_FACTORY_STUBS()
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }

private:
    const wchar_t* m_name;
    bool m_offers_toolboxes;
};

// What a registration of a workspace factory makes.
std::function<IUnknown*()> factory_maker(const wchar_t* name, bool offers_toolboxes)
{
    return [=] { return (new test_workspace_factory(name, offers_toolboxes))->unknown(); };
}

class OpenToolboxObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls = {};
        g_open_result = S_OK;
    }

    bool open(const std::wstring& path)
    {
        com_ptr<IWerkbin> toolbox;
        const bool opened = lib_utbx::open_toolbox_object(path, toolbox.put());
        EXPECT_EQ(opened, static_cast<bool>(toolbox));
        return opened;
    }
};

TEST_F(OpenToolboxObjectTest, FolderDecidesTheFactory)
{
    const int baseline = runtime_test::alive.load();
    {
        registered_class folders(CLSID_ToolboxWorkspaceFactory, factory_maker(L"folders", true));
        registered_class geodatabases(CLSID_FileGDBWorkspaceFactory, factory_maker(L"gdb", true));
        struct row {
            const wchar_t* path;
            const wchar_t* factory;
            const wchar_t* folder;
            const wchar_t* toolbox;
        };
        const row rows[] = {
            {L"/data/Analysis.tbx", L"folders", L"/data", L"Analysis.tbx"},
            {L"/data/Roads.GDB/Tools", L"gdb", L"/data/Roads.GDB", L"Tools"},
            {L"C:\\data\\city.gdb\\Tools", L"gdb", L"C:\\data\\city.gdb", L"Tools"},
            {L"/data/city.gdbx/Tools.ltbx", L"folders", L"/data/city.gdbx", L"Tools.ltbx"},
            {L"/Tools.ltbx", L"folders", L"/", L"Tools.ltbx"},
        };
        for (const auto& r : rows) {
            SCOPED_TRACE(testing::PrintToString(std::wstring(r.path)));
            g_calls = {};
            EXPECT_TRUE(open(r.path));
            EXPECT_EQ(g_calls.factory, r.factory);
            EXPECT_EQ(g_calls.folder, r.folder);
            EXPECT_EQ(g_calls.toolbox, r.toolbox);
        }
    }
    EXPECT_EQ(runtime_test::alive.load(), baseline) << "every object released";
}

TEST_F(OpenToolboxObjectTest, EveryFailureIsFalse)
{
    const int baseline = runtime_test::alive.load();
    EXPECT_FALSE(open(L"/data/Analysis.tbx")) << "no factory";
    {
        registered_class folders(CLSID_ToolboxWorkspaceFactory, factory_maker(L"folders", true));
        EXPECT_FALSE(open(L"/data/missing/Analysis.tbx")) << "folder does not open";
        g_open_result = S_FALSE;
        EXPECT_FALSE(open(L"/data/Analysis.tbx")) << "only S_OK opens";
    }
    {
        registered_class plain(CLSID_ToolboxWorkspaceFactory, factory_maker(L"plain", false));
        g_open_result = S_OK;
        EXPECT_FALSE(open(L"/data/Analysis.tbx")) << "workspace without toolboxes";
        EXPECT_FALSE(lib_utbx::open_toolbox_object(L"/data/Analysis.tbx", nullptr));
    }
    EXPECT_EQ(runtime_test::alive.load(), baseline) << "every object released";
}

// The host of this platform stands in for the provider: the cache's one attempt is made
// against it, and against a provider that cannot be made.
class PythonHostCache : public ::testing::Test {
protected:
    void SetUp() override { framework::python_host::reset_script(); }
    void TearDown() override { framework::python_host::reset_script(); }
};

TEST_F(PythonHostCache, OneAttemptEvenWhenItFails)
{
    const int baseline = runtime_test::alive.load();
    {
        framework::python_host::set_provider_available(false);
        lib_utbx::python_host_cache cache;
        EXPECT_EQ(cache.get(), nullptr);
        framework::python_host::set_provider_available(true);
        EXPECT_EQ(cache.get(), nullptr) << "never tried again";
        EXPECT_EQ(framework::python_host::providers_requested(), 1);
    }
    {
        lib_utbx::python_host_cache cache;
        IGPPythonHost* host = cache.get();
        EXPECT_NE(host, nullptr);
        EXPECT_EQ(cache.get(), host);
        EXPECT_EQ(framework::python_host::providers_requested(), 2);
        EXPECT_EQ(framework::python_host::hosts_handed_out(), 1);
    }
    EXPECT_EQ(runtime_test::alive.load(), baseline) << "the cache released its host";
}

TEST_F(PythonHostCache, ProcessWideHostIsTheRegisteredOne)
{
    IGPPythonHost* host = lib_utbx::python_host();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(lib_utbx::python_host(), host);
    com_ptr<IGPPythonHost> made;
    ASSERT_EQ(CreatePythonHost(made.put()), S_OK);
    EXPECT_EQ(made.get(), host) << "a provider of its own hands out the process's one host";
}

}  // namespace
