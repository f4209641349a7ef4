// The entry routine's attach and detach on a test server: handles, the localized resource
// module, the library's hooks, the order of the exit callbacks against the map, and the
// class-table offer.
#include "com/ServerModule.h"

#include "com/ClassFactory.h"
#include "com/com_test_support.h"
#include "platform/com_activation.h"
#include "platform/text.h"

namespace {

using namespace com_test;

constexpr CLSID clsid_served = guid_from_literal("3A9E6C1B-2D47-4F80-B5C3-6E1D9A2F7B04");

std::vector<std::string> g_log;

class LoggingFactory final : public vorn::ClassFactory<Sample> {
public:
    ~LoggingFactory() override { g_log.push_back("factory destroyed"); }
};

IClassFactory* MakeLoggingFactory() { return new LoggingFactory(); }

const vorn::ClassObjectMapDefinition test_classes[] = {
    {&clsid_served, L"Served", &MakeLoggingFactory, {}, 0, vorn::threading_apartment, 0},
};

vorn::ServerModule* g_current = nullptr;

void LogExitCallbacks()
{
    // The map is still whole while the callbacks run.
    com_ptr<IClassFactory> factory;
    const HRESULT hr = g_current->GetClassObject(clsid_served, IID_IClassFactory, factory.put_void());
    g_log.push_back(SUCCEEDED(hr) ? "exit callbacks, map alive" : "exit callbacks, map gone");
}

HMODULE g_localized = nullptr;
HMODULE LocalizedModule(HMODULE) { return g_localized; }

HRESULT Provide(REFCLSID clsid, REFIID iid, LPVOID* object) { return g_current->GetClassObject(clsid, iid, object); }

HRESULT LogInstalledHooks()
{
    g_log.push_back(g_current->ResourceModule() != nullptr ? "hooks installed, resources known" : "hooks installed early");
    return S_OK;
}

HRESULT FailInstallingHooks()
{
    g_log.push_back("hooks failed");
    return E_FAIL;
}

HMODULE ThisProgram() { return GetModuleHandleW(nullptr); }

class ServerModuleTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        g_log.clear();
        g_localized = nullptr;
    }
    void TearDown() override
    {
        g_current = nullptr;
        CountedTest::TearDown();
    }
};

TEST_F(ServerModuleTest, DetachRunsTheExitCallbacksBeforeTheMapGoes)
{
    {
        vorn::ClassObjectMapEntry entries[2];
        vorn::ServerModule server(test_classes, entries, vorn::ServerModuleHooks{nullptr, &LogExitCallbacks, nullptr});
        g_current = &server;
        EXPECT_EQ(server.DllMain(ThisProgram(), DLL_PROCESS_ATTACH, nullptr), TRUE);
        EXPECT_EQ(server.DllMain(ThisProgram(), DLL_THREAD_ATTACH, nullptr), TRUE) << "other reasons change nothing";
        EXPECT_EQ(server.DllMain(ThisProgram(), DLL_PROCESS_DETACH, nullptr), TRUE);
        g_log.push_back("detached");
    }
    EXPECT_EQ(g_log, std::vector<std::string>({"exit callbacks, map alive", "detached", "factory destroyed"}));
}

TEST_F(ServerModuleTest, AttachInstallsTheLibrarysHooksOnce)
{
    vorn::ClassObjectMapEntry entries[2];
    vorn::ServerModule server(test_classes, entries, vorn::ServerModuleHooks{nullptr, nullptr, nullptr, &LogInstalledHooks});
    g_current = &server;
    EXPECT_TRUE(g_log.empty()) << "not at construction: statics are not the place";
    server.DllMain(ThisProgram(), DLL_PROCESS_ATTACH, nullptr);
    server.DllMain(ThisProgram(), DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(g_log, std::vector<std::string>({"hooks installed, resources known"}));
}

TEST_F(ServerModuleTest, WithoutALocalizedModuleTheServerServesItsOwnResources)
{
    vorn::ClassObjectMapEntry entries[2];
    vorn::ServerModule server(test_classes, entries, vorn::ServerModuleHooks{&LocalizedModule, nullptr, nullptr});
    EXPECT_EQ(server.ModuleHandle(), nullptr);
    server.DllMain(ThisProgram(), DLL_PROCESS_ATTACH, nullptr);
    EXPECT_EQ(server.ModuleHandle(), ThisProgram());
    EXPECT_EQ(server.ResourceModule(), ThisProgram());
    server.DllMain(ThisProgram(), DLL_PROCESS_DETACH, nullptr);
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr) << "nothing was freed";
}

TEST_F(ServerModuleTest, ALocalizedModuleIsFreedAtDetach)
{
    const std::wstring path = text::from_utf8(VORN_TOOLBOX_MODULE);
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "not loaded by anyone else";
    g_localized = LoadLibraryW(path.c_str());
    ASSERT_NE(g_localized, nullptr);
    vorn::ClassObjectMapEntry entries[2];
    vorn::ServerModule server(test_classes, entries, vorn::ServerModuleHooks{&LocalizedModule, nullptr, nullptr});
    server.DllMain(ThisProgram(), DLL_PROCESS_ATTACH, nullptr);
    EXPECT_EQ(server.ResourceModule(), g_localized);
    server.DllMain(ThisProgram(), DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);
}

TEST_F(ServerModuleTest, MapIsOfferedToActivationFromAttachToDetach)
{
    vorn::ClassObjectMapEntry entries[2];
    vorn::ServerModule server(test_classes, entries, vorn::ServerModuleHooks{nullptr, nullptr, &Provide});
    g_current = &server;
    com_ptr<ISample> sample;
    EXPECT_EQ(CoCreateInstance(clsid_served, nullptr, CLSCTX_INPROC_SERVER, uuidof<ISample>(), sample.put_void()),
        REGDB_E_CLASSNOTREG);
    server.DllMain(ThisProgram(), DLL_PROCESS_ATTACH, nullptr);
    ASSERT_EQ(CoCreateInstance(clsid_served, nullptr, CLSCTX_INPROC_SERVER, uuidof<ISample>(), sample.put_void()), S_OK);
    sample = nullptr;
    server.DllMain(ThisProgram(), DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(CoCreateInstance(clsid_served, nullptr, CLSCTX_INPROC_SERVER, uuidof<ISample>(), sample.put_void()),
        REGDB_E_CLASSNOTREG);
}

// Hooks that could not all be installed leave a module that serves nothing: the attach
// fails, the map is not offered, and every class object is refused.
TEST_F(ServerModuleTest, AFailedHookInstallationFailsTheAttachAndEveryClass)
{
    vorn::ClassObjectMapEntry entries[2];
    vorn::ServerModule server(test_classes, entries,
                              vorn::ServerModuleHooks{nullptr, &LogExitCallbacks, &Provide, &FailInstallingHooks});
    g_current = &server;
    EXPECT_EQ(server.DllMain(ThisProgram(), DLL_PROCESS_ATTACH, nullptr), FALSE);
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(server.GetClassObject(clsid_served, IID_IClassFactory, factory.put_void()), CO_E_ERRORINDLL);
    EXPECT_EQ(factory.get(), nullptr);
    com_ptr<ISample> sample;
    EXPECT_EQ(CoCreateInstance(clsid_served, nullptr, CLSCTX_INPROC_SERVER, uuidof<ISample>(), sample.put_void()),
        REGDB_E_CLASSNOTREG);
    server.DllMain(ThisProgram(), DLL_PROCESS_DETACH, nullptr);
    EXPECT_EQ(g_log, std::vector<std::string>({"hooks failed", "exit callbacks, map gone"}))
        << "what was installed before the failure is still cleaned up";
}

TEST_F(ServerModuleTest, CanUnloadOnlyWithoutLiveObjectsOrServerLocks)
{
    vorn::ClassObjectMapEntry entries[2];
    vorn::ServerModule server(test_classes, entries, vorn::ServerModuleHooks{});
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(server.GetClassObject(clsid_served, IID_IClassFactory, factory.put_void()), S_OK);
    com_ptr<ISample> sample;
    ASSERT_EQ(factory->CreateInstance(nullptr, uuidof<ISample>(), sample.put_void()), S_OK);
    EXPECT_EQ(server.CanUnloadNow(), S_FALSE);
    sample = nullptr;
    EXPECT_EQ(server.CanUnloadNow(), S_OK);
}

}  // namespace
