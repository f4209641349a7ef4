// A script tool's child run with 10, 100 and 1000 parameters (the command line, the
// environment file written before the start, the error file read after the end), beside a
// bare start and wait of the same program: what the exchange around the child costs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "com/library_module.h"
#include "core/tool_factory.h"
#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_values.h"
#include "host/qorebase/String.h"
#include "platform/com_activation.h"
#include "platform/environment.h"
#include "platform/fileapi.h"
#include "platform/processthreadsapi.h"
#include "platform/unique_any.h"
#include "script_tools/GPScriptTool.h"

namespace {

namespace fs = std::filesystem;

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> made;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void())))
        std::abort();
    return made;
}

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocString(text.c_str())); }

struct child_program {
    child_program()
    {
        folder = fs::temp_directory_path() / ("vorn-bench-child-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        script = folder / "tool.exe";
        fs::create_symlink(VORN_BENCH_FAKE_CHILD, script);
    }
    fs::path folder;
    fs::path script;
};

const child_program& program()
{
    // On the heap and never destroyed; the folder goes when the process ends.
    static const child_program* made = [] {
        auto* data = new child_program();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(program().folder, ignored);
        });
        return data;
    }();
    return *made;
}

// n input parameters, each a value naming a dataset, and their texts.
com_ptr<IArray> dataset_parameters(int n, std::vector<std::wstring>& texts)
{
    com_ptr<IArray> list = make<IArray>(CLSID_Array);
    com_ptr<IGPDataType> type = make<IGPDataType>(CLSID_GPString);
    for (int i = 0; i < n; ++i) {
        const std::wstring text = L"/data/roads_" + std::to_wstring(i) + L".shp";
        texts.push_back(text);
        com_ptr<IGPValue> value;
        framework::create_value(type.get(), framework::value_names_dataset, bstr(text).get(), value.put());
        com_ptr<IGPParameterEdit> edit = make<IGPParameterEdit>(CLSID_GPParameter);
        edit->put_Name(bstr(L"p" + std::to_wstring(i)).get());
        edit->putref_DataType(type.get());
        edit->putref_Value(value.get());
        list->Add(edit.get());
    }
    return list;
}

void BM_ChildRun(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    (void)vorn::LibraryModule();
    com_ptr<IGPTool> held;
    GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_script);
    held.attach(static_cast<IGPTool*>(made));
    auto* tool = dynamic_cast<GPScriptTool*>(made);
    held.as<IGPScriptTool>()->put_ScriptPath(bstr(program().script.wstring()).get());
    std::vector<std::wstring> texts;
    com_ptr<IArray> list = dataset_parameters(n, texts);
    com_ptr<IGPEnvironmentManager> environment = make<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
    // The child answers with an error file of as many values as it was given.
    const std::wstring lists = L"0," + std::to_wstring(n) + L",0";
    SetEnvironmentVariableW(L"VORN_FAKE_CHILD_ERRORS", lists.c_str());
    for (auto _ : state) {
        if (tool->RunChildProcess(String(L".exe"), texts, list.get(), nullptr, environment.get(), nullptr) != S_OK)
            state.SkipWithError("the child run failed");
    }
    SetEnvironmentVariableW(L"VORN_FAKE_CHILD_ERRORS", nullptr);
}
BENCHMARK(BM_ChildRun)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The baseline: the same program started and waited for, with nothing to exchange.
void BM_BareStartAndWait(benchmark::State& state)
{
    for (const wchar_t* name : {L"GP_ENVPID_PATH", L"GP_ERRPID_PATH", L"VORN_FAKE_CHILD_ERRORS"})
        SetEnvironmentVariableW(name, nullptr);
    const std::wstring script = program().script.wstring();
    for (auto _ : state) {
        std::wstring line = L"\"" + script + L"\"";
        STARTUPINFOW startup {};
        GetStartupInfoW(&startup);
        PROCESS_INFORMATION information {};
        if (!CreateProcessW(script.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                            &information)) {
            state.SkipWithError("the start failed");
            break;
        }
        WaitForSingleObject(information.hProcess, INFINITE);
        CloseHandle(information.hThread);
        CloseHandle(information.hProcess);
    }
}
BENCHMARK(BM_BareStartAndWait)->Unit(benchmark::kMillisecond);

}  // namespace
