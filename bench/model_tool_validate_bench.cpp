// A model tool's validation of a 500-variable model, beside the model component's own clone
// and validation of the same model: the tool's share is what the run copy's preparation, the
// values taken back and the value check add.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "collecting_reporter.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "model_tools/GPModelTool.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace {

// Both benchmarks validate the same model with the same environment, held by the one
// model_tool_data that data() builds: one through the tool, the other on a bare clone. Every
// process in the model runs the same quiet_tool, whose own validation does next to nothing, so the
// times show the machinery around the tools and not the tools. main runs both through a reporter
// that keeps their times by name, then looks the two up and prints their ratio.
constexpr LONG variable_count = 500;
constexpr LONG parameter_count = 10;

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    // The result code is ignored; failure leaves the returned pointer empty.
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void());
    return made;
}

// A tool whose validation gives one empty message per parameter.
class quiet_tool final : public IGPTool {
public:
    // The out pointer is cleared first, so a refused interface leaves null behind, as COM
    // requires. Both accepted ids give the same pointer, which keeps the object's identity the
    // same whichever one is asked for.
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid != uuidof<IUnknown>() && iid != uuidof<IGPTool>())
            return E_NOINTERFACE;
        *object = static_cast<IGPTool*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The new count is kept in a local because m_refs is gone once the object has deleted
        // itself.
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        // The message list is sized from the parameters passed in, and detach hands its only
        // reference to the caller, who must release it. The flag and the environment play no part
        // in the result.
        LONG count = 0;
        parameters->get_Count(&count);
        auto found = create<IGPMessages>(CLSID_GPMessages);
        found->Initialize(count);
        *messages = found.detach();
        return S_OK;
    }
// The class can be instantiated only when every pure method of the interface has a body. The
// variadic part lets one macro cover methods with and without parameters; the bodies leave their
// out parameters untouched.
#define UNUSED_TOOL_OPERATION(name, ...) \
    STDMETHOD(name)(__VA_ARGS__) override { return E_NOTIMPL; }
    UNUSED_TOOL_OPERATION(Execute, IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*)
    UNUSED_TOOL_OPERATION(get_Name, BSTR*)
    UNUSED_TOOL_OPERATION(put_Name, BSTR)
    UNUSED_TOOL_OPERATION(get_DisplayName, BSTR*)
    UNUSED_TOOL_OPERATION(put_DisplayName, BSTR)
    UNUSED_TOOL_OPERATION(get_Description, BSTR*)
    UNUSED_TOOL_OPERATION(put_Description, BSTR)
    UNUSED_TOOL_OPERATION(get_Category, BSTR*)
    UNUSED_TOOL_OPERATION(put_Category, BSTR)
    UNUSED_TOOL_OPERATION(get_Toolbox, IWerkbin**)
    UNUSED_TOOL_OPERATION(get_ToolType, LONG*)
    UNUSED_TOOL_OPERATION(get_IsValid, VARIANT_BOOL*)
    UNUSED_TOOL_OPERATION(get_IsDeleted, VARIANT_BOOL*)
    UNUSED_TOOL_OPERATION(get_CanEdit, VARIANT_BOOL*)
    UNUSED_TOOL_OPERATION(get_KindFlag, LONG*)
    UNUSED_TOOL_OPERATION(get_ParameterInfo, IArray**)
    UNUSED_TOOL_OPERATION(get_KindObject, IUnknown**)
    UNUSED_TOOL_OPERATION(CommitToToolbox)
    UNUSED_TOOL_OPERATION(ReservedOperation)
    UNUSED_TOOL_OPERATION(GetOutputLayerFile, IGPParameter*, IUnknown**)
    UNUSED_TOOL_OPERATION(get_PathName, BSTR*)
    UNUSED_TOOL_OPERATION(get_RelativePaths, VARIANT_BOOL*)
    UNUSED_TOOL_OPERATION(put_RelativePaths, VARIANT_BOOL)
    UNUSED_TOOL_OPERATION(get_HelpFile, BSTR*)
    UNUSED_TOOL_OPERATION(put_HelpFile, BSTR)
    UNUSED_TOOL_OPERATION(get_HelpContext, LONG*)
    UNUSED_TOOL_OPERATION(put_HelpContext, LONG)
#undef UNUSED_TOOL_OPERATION

private:
    // Private, so that the object can live only on the heap and end only through Release.
    ~quiet_tool() = default;
    // Starts at 1 for the creator, which is why a new object is attached to its pointer and not
    // assigned with a further AddRef.
    std::atomic<ULONG> m_refs{1};
};

// A tool over 500 variables joined in pairs by 250 processes; its first ten input variables
// are its parameters.
struct model_tool_data {
    com_ptr<GPModelTool> tool;
    // The tool's parameter array, fetched once after the parameters are added and passed to each
    // Validate call.
    com_ptr<IArray> values;
    com_ptr<IGPEnvironmentManager> environment = create<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);

    model_tool_data()
    {
        GPModelTool* made = nullptr;
        CreateGPModelTool(nullptr, nullptr, &made);
        tool.attach(made);
        com_ptr<IUnknown> held;
        tool->get_Model(held.put());
        const auto model = com_query<IMdModel>(held.get());
        const auto type = create<IGPDataType>(CLSID_GPString);
        com_ptr<IGPTool> run_tool;
        // One instance serves all 250 processes; each putref_Tool below is given the same pointer.
        run_tool.attach(new quiet_tool());
        // Each pass makes one pair and its process. For i = 4 these are variable 5 named V4,
        // variable 6 named V5 and process 10004 named P4. Variable ids stay within 1 to 500 and
        // process ids start at 10000, so they cannot collide.
        for (LONG i = 0; i < variable_count; i += 2) {
            com_ptr<IGPValue> value;
            unique_bstr text(SysAllocString((L"value " + std::to_wstring(i)).c_str()));
            type->CreateValue(text.get(), value.put());
            const auto in = model_component::add_variable(model.get(), i + 1, L"V" + std::to_wstring(i), type.get(), value.get());
            // The output gets no value of its own and is marked derived in the next step, while
            // the input carries a text.
            const auto out = model_component::add_variable(model.get(), i + 2, L"V" + std::to_wstring(i + 1), type.get(), nullptr);
            com_query<IGPVariable>(out.get())->put_Derived(VARIANT_TRUE);
            const auto process = model_component::add_process(model.get(), 10000 + i, L"P" + std::to_wstring(i), nullptr);
            model_component::add_process_parameter(process.get(), L"in", type.get(), 0, com_query<IGPValue>(in.get()).get());
            model_component::add_process_parameter(process.get(), L"out", type.get(), 1, com_query<IGPValue>(out.get()).get());
            com_query<IMdProcessTool>(process.get())->putref_Tool(run_tool.get());
        }
        // Inputs have the even numbers, hence the doubling: the ten parameters are V0, V2 and so
        // on up to V18. An odd name would pick a derived output.
        for (LONG i = 0; i < parameter_count; ++i) {
            unique_bstr name(SysAllocString((L"V" + std::to_wstring(2 * i)).c_str()));
            tool->AddParameter(name.get());
        }
        // Must follow the loop above, so that the array describes all ten parameters.
        tool->get_ParameterInfo(values.put());
    }
};

model_tool_data& data()
{
    // On the heap and never destroyed: the framework's classes go before statics would.
    static auto* made = new model_tool_data();
    return *made;
}

void BM_ModelToolValidate(benchmark::State& state)
{
    // Fetched before the loop, so building the model is not timed.
    model_tool_data& d = data();
    for (auto _ : state) {
        // Declared inside the loop, so releasing the messages counts towards each pass.
        com_ptr<IGPMessages> messages;
        const HRESULT hr = d.tool->Validate(d.values.get(), VARIANT_FALSE, d.environment.get(), messages.put());
        if (FAILED(hr))
            state.SkipWithError("validate failed");
        benchmark::DoNotOptimize(messages.get());
    }
}

// The baseline: the component clones the model, validates the clone and lets it go.
void BM_CloneAndValidateModel(benchmark::State& state)
{
    model_tool_data& d = data();
    // The tool's own model serves only as the source here: each pass validates a new copy of it,
    // so no pass starts from what an earlier one left behind.
    com_ptr<IUnknown> model;
    d.tool->get_Model(model.put());
    const auto source = com_query<IClone>(model.get());
    for (auto _ : state) {
        com_ptr<IClone> copy;
        source->Clone(copy.put());
        com_ptr<IGPMessages> messages;
        const auto run = com_query<IMdModelRun>(copy.get());
        if (!run || FAILED(run->ValidateModel(-1, d.environment.get(), messages.put())))
            state.SkipWithError("validate model failed");
        run->Teardown();
        benchmark::DoNotOptimize(messages.get());
    }
}

// Registered without arguments or another name, so both are reported under their function names,
// which main uses as keys. A change here has to be made there too, or the summary is no longer
// printed.
BENCHMARK(BM_ModelToolValidate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloneAndValidateModel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv and must come before the run, or a filter given on
    // the command line would have no effect.
    benchmark::Initialize(&argc, argv);
    bench_support::collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto ours = reporter.times.find("BM_ModelToolValidate");
    const auto base = reporter.times.find("BM_CloneAndValidateModel");
    // A filter can leave either benchmark out, so both lookups are checked, and a zero baseline
    // would spoil the division. With 3 ms for the tool and 2 ms for the baseline this prints 1.50x
    // and a share of 33%: the extra 1 ms is set against the tool's whole time, not against the
    // baseline.
    if (ours != reporter.times.end() && base != reporter.times.end() && base->second > 0)
        std::printf("\nmodel tool Validate %.3f ms over clone + ValidateModel %.3f ms: %.2fx (the tool's own share %.0f%%)\n",
                    ours->second, base->second, ours->second / base->second, 100.0 * (ours->second - base->second) / ours->second);
    return 0;
}
