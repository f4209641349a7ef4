// Validating a Python script tool of 50 parameters, beside its tool runner's update of the
// same parameters alone: what the call frame (PYTHONPATH, working directory, toolbox
// context), the helper's validation and the runner's messages add to the Python call.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "platform/windows.h"
#include "script_tools/GPPythonScriptTool.h"

namespace {

// The fixture writes a small Python toolbox to the temporary directory, points a script tool at it
// and fetches the tool's parameters once. Both benchmarks then use this one tool and this one
// parameter array: the first goes through the tool's Validate, the second calls UpdateParameters
// on the runner the tool holds. If the fixture could not be completed, both report an error and
// time nothing.
constexpr int parameter_count = 50;

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

std::string module_source()
{
    // The parameters are named p0 to p49. The update copies the text of the second into the first,
    // so every call has a value to read and one to write, and parameter_count must be at least 2.
    std::string source = "class Parameter:\n"
                         "    def __init__(self, name):\n"
                         "        self.name = name\n"
                         "        self.datatype = 'GPString'\n"
                         "        self.value = 'text'\n\n"
                         "class Tool:\n"
                         "    def getParameterInfo(self):\n"
                         "        return [Parameter('p%d' % i) for i in range(" +
                         std::to_string(parameter_count) +
                         ")]\n"
                         "    def updateParameters(self, parameters):\n"
                         "        parameters[0].value = parameters[1].valueAsText\n"
                         "    def updateMessages(self, parameters):\n"
                         "        pass\n";
    return source;
}

struct bench_tool {
    bench_tool()
    {
        // Set before any class is created, so that the variable is in place when the Python host
        // is looked for.
        SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_PYTHON_HOST_MODULE).c_str());
        // The answer is not needed: the call is a reference into the framework that keeps the
        // linker from dropping it.
        benchmark::DoNotOptimize(framework::is_framework_class(CLSID_Array));
        const auto path = std::filesystem::temp_directory_path() / "vorn_python_script_tool_bench.pyt";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool reads it.
        std::ofstream(path, std::ios::binary) << module_source();
        module = text::from_utf8(path.string());
        GPPythonScriptTool* made = nullptr;
        GPPythonScriptTool::CreateInstance(nullptr, nullptr, &made);
        if (made == nullptr)
            return;
        tool.attach(static_cast<IGPTool*>(made));
        object = made;
        // Path and name together pick the class Tool in the written module, so both are set before
        // the parameters are asked for.
        made->put_ToolboxPath(bstr(module).get());
        tool->put_Name(bstr(L"Tool").get());
        // An empty array is the one sign of a failed set-up: it also stays empty after the early
        // return above.
        if (FAILED(tool->get_ParameterInfo(parameters.put())))
            parameters = nullptr;
    }
    std::wstring module;
    com_ptr<IGPTool> tool;
    // The same object as tool, without a reference of its own, kept for calls that IGPTool does
    // not offer. It is valid as long as tool holds the object.
    GPPythonScriptTool* object = nullptr;
    com_ptr<IArray> parameters;
};

bench_tool& fixture()
{
    // On the heap and never destroyed: the interpreter outlives the benchmarks.
    static bench_tool* made = new bench_tool();
    return *made;
}

void ValidateOfTheTool(benchmark::State& state)
{
    bench_tool& bench = fixture();
    // The order matters: when the tool could not be made, object is null, and the empty parameters
    // stop the test before it is used.
    if (!bench.parameters || bench.object->ToolRunner() == nullptr) {
        state.SkipWithError("the Python host is not available");
        return;
    }
    for (auto _ : state) {
        com_ptr<IGPMessages> messages;
        bench.tool->Validate(bench.parameters.get(), VARIANT_TRUE, nullptr, messages.put());
        benchmark::DoNotOptimize(messages.get());
    }
}
BENCHMARK(ValidateOfTheTool)->Unit(benchmark::kMicrosecond);

void RunnerUpdateAlone(benchmark::State& state)
{
    bench_tool& bench = fixture();
    if (!bench.parameters || bench.object->ToolRunner() == nullptr) {
        state.SkipWithError("the Python host is not available");
        return;
    }
    // Both strings are made once, ahead of the loop, so the timed part holds just the runner's
    // lookup and its call.
    const unique_bstr path = bstr(bench.module);
    const unique_bstr name = bstr(L"Tool");
    for (auto _ : state)
        benchmark::DoNotOptimize(bench.object->ToolRunner()->UpdateParameters(path.get(), name.get(), bench.parameters.get()));
}
BENCHMARK(RunnerUpdateAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
