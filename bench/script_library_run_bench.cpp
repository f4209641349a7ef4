// Execute of a script tool whose script is a library, with 100 parameters (the validation
// before the run, the value texts, the output check, the load and the entry's call), beside
// calling the same entry directly with a list of the same value texts.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "com/library_module.h"
#include "core/tool_factory.h"
#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_values.h"
#include "platform/com_activation.h"
#include "platform/environment.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "script_tools/GPScriptTool.h"
#include "vorn_toolbox/script_entry_points.h"

namespace {

constexpr int parameter_count = 100;

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> made;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void())))
        std::abort();
    return made;
}

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocString(text.c_str())); }

std::wstring text_of(int i) { return L"value number " + std::to_wstring(i); }

com_ptr<IArray> parameters()
{
    com_ptr<IArray> list = make<IArray>(CLSID_Array);
    com_ptr<IGPDataType> type = make<IGPDataType>(CLSID_GPString);
    for (int i = 0; i < parameter_count; ++i) {
        com_ptr<IGPValue> value;
        framework::create_value(type.get(), 0, bstr(text_of(i)).get(), value.put());
        com_ptr<IGPParameterEdit> edit = make<IGPParameterEdit>(CLSID_GPParameter);
        edit->put_Name(bstr(L"p" + std::to_wstring(i)).get());
        edit->putref_DataType(type.get());
        edit->putref_Value(value.get());
        list->Add(edit.get());
    }
    return list;
}

void BM_ExecuteLibraryScript(benchmark::State& state)
{
    SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_BENCH_PYTHON_HOST).c_str());
    (void)vorn::LibraryModule();
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(CreateToolByType(nullptr, vorn_tool_kind_script)));
    tool->put_Name(bstr(L"Count").get());
    tool.as<IGPScriptTool>()->put_ScriptPath(bstr(text::from_utf8(VORN_BENCH_SCRIPT_MODULE)).get());
    com_ptr<IArray> list = parameters();
    tool.as<IGPScriptTool>()->putref_ParameterInfo(list.get());
    for (auto _ : state) {
        if (tool->Execute(list.get(), nullptr, nullptr, nullptr) != S_OK)
            state.SkipWithError("the run failed");
    }
}
BENCHMARK(BM_ExecuteLibraryScript)->Unit(benchmark::kMicrosecond);

// The baseline: the entry called with a new list of the same value texts each time.
void BM_CallEntryDirectly(benchmark::State& state)
{
    const HMODULE module = LoadLibraryW(text::from_utf8(VORN_BENCH_SCRIPT_MODULE).c_str());
    const auto entry = reinterpret_cast<vorn_script_execute_entry>(GetProcAddress(module, "execute_Count"));
    if (entry == nullptr) {
        state.SkipWithError("the library has no entry");
        return;
    }
    for (auto _ : state) {
        com_ptr<IStringArray> values = make<IStringArray>(CLSID_StrArray);
        for (int i = 0; i < parameter_count; ++i)
            values->Add(bstr(text_of(i)).get());
        if (entry(values.get()) != 0)
            state.SkipWithError("the entry failed");
    }
    FreeLibrary(module);
}
BENCHMARK(BM_CallEntryDirectly)->Unit(benchmark::kMicrosecond);

}  // namespace
