// Validating a settings-driven task over a 100-parameter process (a clone of the process,
// the published values mapped in and back, the tool helper's validation, the messages
// merged), beside the process's own validation of the same values.
#include <benchmark/benchmark.h>

#include <string>

#include "com/exports.h"
#include "com/class_ids.h"
#include "core/tool_factory.h"
#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"
#include "server_tools/GPTask.h"

namespace {

constexpr int parameter_count = 100;

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> made;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void());
    return made;
}

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocString(text.c_str())); }

// A tool that validates its values through the framework's tool helper, as tools do.
class helper_tool final : public IGPTool {
public:
    helper_tool() { m_helper = make<IGPToolHelper>(CLSID_GPToolHelper); }
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == uuidof<IGPTool>()) {
            *object = static_cast<IGPTool*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_count; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_count;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Name(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_DisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DisplayName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Category(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Category(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Toolbox(IWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsValid(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_KindFlag(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ParameterInfo(IArray**) override { return E_NOTIMPL; }
    STDMETHODIMP get_KindObject(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP CommitToToolbox() override { return E_NOTIMPL; }
    STDMETHODIMP Validate(IArray* values, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                          IGPMessages** messages) override
    {
        return m_helper->Validate(values, values, update, -1, environment, messages);
    }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { return S_OK; }
    STDMETHODIMP ReservedOperation() override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputLayerFile(IGPParameter*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_PathName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_RelativePaths(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_RelativePaths(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_HelpFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_HelpContext(LONG) override { return E_NOTIMPL; }

private:
    ULONG m_count = 1;
    com_ptr<IGPToolHelper> m_helper;
};

struct setup {
    com_ptr<IMdProcess> process;
    com_ptr<IGPTask> task;
    com_ptr<IArray> values;
    com_ptr<IGPEnvironmentManager> environment;
};

setup& fixture()
{
    static setup made = [] {
        com_ptr<IClassFactory> factory;
        DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void());
        setup s;
        s.process = make<IMdProcess>(CLSID_MdProcess);
        com_ptr<IGPDataType> type = make<IGPDataType>(CLSID_GPString);
        for (int i = 0; i < parameter_count; ++i) {
            com_ptr<IGPValue> value;
            type->CreateValue(bstr(L"value " + std::to_wstring(i)).get(), value.put());
            model_component::add_process_parameter(s.process.get(), L"p" + std::to_wstring(i), type.get(), 0, value.get());
        }
        com_ptr<IGPTool> tool;
        tool.attach(new helper_tool());
        s.process.as<IMdProcessTool>()->putref_Tool(tool.get());
        GPTool* made_task = CreateToolByType(nullptr, vorn_tool_kind_task);
        com_ptr<IGPTool> task_tool;
        task_tool.attach(static_cast<IGPTool*>(made_task));
        s.task = task_tool.as<IGPTask>();
        // The settings publish every parameter; the process itself keeps its tool object.
        s.task->Initialize(s.process.get());
        s.task->putref_Process(s.process.get());
        task_tool->get_ParameterInfo(s.values.put());
        s.environment = make<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
        return s;
    }();
    return made;
}

void BM_TaskValidate(benchmark::State& state)
{
    setup& s = fixture();
    const com_ptr<IGPTool> tool = s.task.as<IGPTool>();
    for (auto _ : state) {
        com_ptr<IGPMessages> messages;
        tool->Validate(s.values.get(), VARIANT_TRUE, s.environment.get(), messages.put());
        benchmark::DoNotOptimize(messages.get());
    }
}
BENCHMARK(BM_TaskValidate)->Unit(benchmark::kMicrosecond);

// Baseline: the process validates its own values once.
void BM_ProcessValidate(benchmark::State& state)
{
    setup& s = fixture();
    const com_ptr<IMdElement> element = s.process.as<IMdElement>();
    for (auto _ : state) {
        com_ptr<IGPMessages> messages;
        element->Validate(VARIANT_TRUE, s.environment.get(), messages.put());
        benchmark::DoNotOptimize(messages.get());
    }
}
BENCHMARK(BM_ProcessValidate)->Unit(benchmark::kMicrosecond);

}  // namespace
