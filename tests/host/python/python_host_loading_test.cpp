// How a process finds the embedded Python host: the framework loads the module named by the
// setting on the first request that nothing registered answers, once per process, and the
// module offers its four classes behind everything registered before.
//
// The cases that depend on a process's first request run in a fresh process of their own.
#include "python_fixture.h"

#include <unistd.h>

#include "runtime_support/fakes.h"

namespace {

using namespace python_test;

const CLSID* const python_classes[] = {&CLSID_GPPythonToolboxHost, &CLSID_GPPythonToolRunner, &CLSID_GPScriptRunner,
                                       &CLSID_GPInProcessExecutor};

class PythonHostLoadingTest : public PythonHostTest {
protected:
    // The threadsafe style runs the test binary again for each child, so the child begins with no
    // Python class requested yet; a plain fork would inherit whatever the parent had loaded. SetUp
    // runs in the child too, so neither it nor the fixture may request such a class.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// GetModuleHandleW only looks a module up and never loads it, so asking does not disturb what is
// being tested.
bool module_loaded() { return GetModuleHandleW(wide(VORN_PYTHON_HOST_MODULE).c_str()) != nullptr; }

// This and the functions like it report through an exit code, 0 for success, because the parent
// process sees how the child ended and not the assertions inside it.
int four_classes_from_the_setting()
{
        // Taken before the loop, since the first request in it is the one that loads the module.
        const bool before = module_loaded();
        int made = 0;
        for (const CLSID* clsid : python_classes) {
            com_ptr<IUnknown> object;
            if (AfCreateInstance(*clsid, nullptr, 23, IID_IUnknown, object.put_void()) == S_OK && object)
                ++made;
        }
        return (!before && made == 4 && module_loaded() ? 0 : 1);
}

TEST_F(PythonHostLoadingTest, TheSettingNamesTheModuleThatServesTheFourClasses)
{
    EXPECT_EXIT(std::exit(four_classes_from_the_setting()), testing::ExitedWithCode(0), "");
}

int missing_module_once()
{
        SetEnvironmentVariableW(L"VORN_PYTHON_HOST", L"/no/such/folder/vorn_python_host.so");
        // The capture has to be in place before the first request, which is when the report is
        // written.
        runtime_test::debug_capture output;
        com_ptr<IUnknown> first, second;
        const HRESULT hr1 = AfCreateInstance(CLSID_GPPythonToolRunner, nullptr, 23, IID_IUnknown, first.put_void());
        const HRESULT hr2 = AfCreateInstance(CLSID_GPScriptRunner, nullptr, 23, IID_IUnknown, second.put_void());
        // The setting is now right, yet the third request must still fail: the outcome of the
        // first attempt holds for the life of the process. Three requests therefore leave one
        // reported line.
        use_built_module();
        com_ptr<IUnknown> third;
        const HRESULT hr3 = AfCreateInstance(CLSID_GPScriptRunner, nullptr, 23, IID_IUnknown, third.put_void());
        const auto lines = output.taken();
        const bool reported = lines.size() == 1 && lines[0].find(L"/no/such/folder/vorn_python_host.so") != std::wstring::npos;
        return (hr1 == REGDB_E_CLASSNOTREG && hr2 == REGDB_E_CLASSNOTREG && hr3 == REGDB_E_CLASSNOTREG && reported &&
                          !first && !second && !third
                      ? 0
                      : 1);
}

TEST_F(PythonHostLoadingTest, AMissingModuleIsReportedOnceAndNeverRetried)
{
    EXPECT_EXIT(std::exit(missing_module_once()), testing::ExitedWithCode(0), "");
}

// Without the setting the module is looked for beside the framework's own library.
int default_beside_the_framework()
{
    // The fixture's constructor has already set the variable, so it is removed here before the
    // first request.
    SetEnvironmentVariableW(L"VORN_PYTHON_HOST", nullptr);
    runtime_test::debug_capture output;
    com_ptr<IUnknown> object;
    const HRESULT hr = AfCreateInstance(CLSID_GPInProcessExecutor, nullptr, 23, IID_IUnknown, object.put_void());
    std::wstring framework(4096, L'\0');
    framework.resize(GetModuleFileNameW(GetModuleHandleW(L"libvorn_framework.so"), framework.data(), 4096));
    // Keeps everything up to and including the last slash, so /a/b/libvorn_framework.so gives
    // /a/b/vorn_python_host.so. The test expects the load to fail, so it holds only where that
    // folder has no such module.
    const std::wstring expected = framework.substr(0, framework.rfind(L'/') + 1) + L"vorn_python_host.so";
    const auto lines = output.taken();
    return hr == REGDB_E_CLASSNOTREG && lines.size() == 1 && lines[0].find(expected) != std::wstring::npos ? 0 : 1;
}

TEST_F(PythonHostLoadingTest, WithoutTheSettingTheModuleIsLookedForBesideTheFramework)
{
    EXPECT_EXIT(std::exit(default_beside_the_framework()), testing::ExitedWithCode(0), "");
}

// A class registered in the process stays in front of the module, before and after it loads.
int registered_class_in_front()
{
        // Answers ReadScript with a fixed text that identifies it and ignores the path, which is
        // why the call below can pass null.
        struct fake_runner final : runtime_test::fake_object<IGPScriptRunner> {
            STDMETHODIMP ReadScript(BSTR, BSTR* text) override
            {
                *text = SysAllocString(L"fake");
                return S_OK;
            }
            STDMETHODIMP RunScript(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, ITrackCancel*, IArray**) override
            {
                return E_NOTIMPL;
            }
            STDMETHODIMP RewriteScript(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
        };
        runtime_test::registered_class fake(CLSID_GPScriptRunner, [] { return (new fake_runner)->unknown(); });
        com_ptr<IGPScriptRunner> before;
        AfCreateInstance(CLSID_GPScriptRunner, nullptr, 23, uuidof<IGPScriptRunner>(), before.put_void());
        // Sampled between the two kinds of request: the registered class answered the first, so
        // the module must not have been loaded for it.
        const bool untouched = !module_loaded();
        com_ptr<IUnknown> executor;
        // Nothing registered answers this class, so the request loads the module, which brings a
        // script runner class of its own.
        AfCreateInstance(CLSID_GPInProcessExecutor, nullptr, 23, IID_IUnknown, executor.put_void());
        com_ptr<IGPScriptRunner> after;
        AfCreateInstance(CLSID_GPScriptRunner, nullptr, 23, uuidof<IGPScriptRunner>(), after.put_void());
        unique_bstr text;
        if (after)
            after->ReadScript(nullptr, text.put());
        // A count of 2 means that the fake served the runner requests both before and after the
        // load; a count of 1 would mean the module had taken over the second.
        return (before && untouched && executor && module_loaded() && text_of(text.get()) == L"fake" &&
                          fake.created() == 2
                      ? 0
                      : 1);
}

TEST_F(PythonHostLoadingTest, ARegisteredClassStaysInFront)
{
    EXPECT_EXIT(std::exit(registered_class_in_front()), testing::ExitedWithCode(0), "");
}

// Released only when the process ends, after the module's exit path has finalised the
// interpreter: it must drop its Python reference without Python.
com_ptr<IUnknown> kept_past_the_interpreter;

int object_released_after_finalisation()
{
    const auto host = make<IGPPythonToolboxHost>(CLSID_GPPythonToolboxHost);
    // The process id keeps test processes that run at the same time from sharing the file.
    const auto path = std::filesystem::temp_directory_path() / ("vorn-late-release-" + std::to_string(getpid()) + ".pyt");
    std::ofstream(path) << "class Toolbox:\n    label = 'late'\n";
    // The object goes into the global and so outlives this function, while the host is released on
    // return, before std::exit begins.
    const HRESULT hr = host ? host->LoadToolbox(bstr(wide(path.string())).get(), kept_past_the_interpreter.put()) : E_FAIL;
    std::filesystem::remove(path);
    // The code 0 says only that the object was loaded and kept. The release itself happens later,
    // inside std::exit, and a crash there changes how the process ends, which is what the parent
    // checks.
    return hr == S_OK && kept_past_the_interpreter ? 0 : 1;
}

TEST_F(PythonHostLoadingTest, AnObjectReleasedAfterTheInterpreterEndsDropsItsReferenceSafely)
{
    EXPECT_EXIT(std::exit(object_released_after_finalisation()), testing::ExitedWithCode(0), "");
}

}  // namespace
