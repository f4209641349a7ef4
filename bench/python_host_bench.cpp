// The embedded Python host: 10000 attribute reads of a toolbox object through ReadAttribute
// (each one a call that takes the GIL, sets sys.path and converts the value), beside the
// same 10000 reads looped inside the interpreter (one call of the in-process executor).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/framework/class_table.h"
#include "host/framework/python_host_interfaces.h"
#include "host/qorebase/Create.h"
#include "platform/windows.h"

namespace {

constexpr int reads = 10000;

constexpr const char* toolbox_source = "class Toolbox:\n    def __init__(self):\n        self.label = 'Bench Tools'\n";

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_PYTHON_HOST_MODULE).c_str());
    // A host's process holds the framework, whose class table finds the Python host; a
    // call into it keeps the linker from dropping it here.
    benchmark::DoNotOptimize(framework::is_framework_class(clsid));
    com_ptr<I> object;
    AfCreateInstance(clsid, nullptr, 23, uuidof<I>(), object.put_void());
    return object;
}

std::wstring toolbox_path()
{
    const auto path = std::filesystem::temp_directory_path() / "vorn_python_host_bench.pyt";
    std::ofstream(path, std::ios::binary) << toolbox_source;
    return text::from_utf8(path.string());
}

void ReadAttributeCalls(benchmark::State& state)
{
    const auto host = make<IGPPythonToolboxHost>(CLSID_GPPythonToolboxHost);
    com_ptr<IUnknown> loaded;
    if (!host || FAILED(host->LoadToolbox(bstr(toolbox_path()).get(), loaded.put()))) {
        state.SkipWithError("the Python host is not available");
        return;
    }
    const auto toolbox = com_query<IGPPythonObject>(loaded.get());
    const auto name = bstr(L"label");
    for (auto _ : state) {
        for (int i = 0; i < reads; ++i) {
            unique_variant value;
            toolbox->ReadAttribute(name.get(), value.put());
            benchmark::DoNotOptimize(value.get()->bstrVal);
        }
    }
    state.SetItemsProcessed(state.iterations() * reads);
}
BENCHMARK(ReadAttributeCalls)->Unit(benchmark::kMillisecond);

void ReadsLoopedInsideTheInterpreter(benchmark::State& state)
{
    const auto executor = make<IGPInProcessExecutor>(CLSID_GPInProcessExecutor);
    if (!executor) {
        state.SkipWithError("the Python host is not available");
        return;
    }
    const auto code = bstr(text::from_utf8(std::string(toolbox_source) +
                                           "toolbox = Toolbox()\n"
                                           "for _ in range(" + std::to_string(reads) + "):\n"
                                           "    str(getattr(toolbox, 'label'))\n"));
    for (auto _ : state) {
        unique_bstr error;
        executor->Run(code.get(), nullptr, error.put());
    }
    state.SetItemsProcessed(state.iterations() * reads);
}
BENCHMARK(ReadsLoopedInsideTheInterpreter)->Unit(benchmark::kMillisecond);

}  // namespace
