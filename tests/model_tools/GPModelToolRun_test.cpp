// The model tool's parameter info, validation and runs over a copy of its model, and the
// layer file of an output parameter.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "com/ConnectionPointContainer.h"
#include "com/Unknown.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "host/model/variable_test_rules.h"
#include "model_tools/GPModelTool.h"
#include "platform/com_activation.h"
#include "platform/ocidl.h"
#include "platform/unique_any.h"

namespace {

unique_bstr bstr(const std::wstring& text) { return unique_bstr(SysAllocString(text.c_str())); }
std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

com_ptr<IGPDataType> string_type() { return create<IGPDataType>(CLSID_GPString); }

com_ptr<IGPValue> text_value(const std::wstring& text)
{
    com_ptr<IGPValue> value;
    string_type()->CreateValue(bstr(text).get(), value.put());
    return value;
}

std::wstring value_text(IGPValue* value)
{
    unique_bstr text;
    if (value == nullptr || FAILED(value->GetAsText(text.put())))
        return L"<none>";
    return wide(text.get());
}

// What the run's tool saw of the switches while it ran.
struct run_record {
    int runs = 0;
    VARIANT_BOOL messages_protected = VARIANT_FALSE;
    VARIANT_BOOL add_to_display = VARIANT_TRUE;
    // Warnings the tool's validation gives, by parameter index.
    std::vector<std::pair<LONG, std::wstring>> warnings;
};

// A tool that writes its input text and "|t" into its output, noting the run's switches;
// it can be told to fail its run.
class tag_tool final : public IGPTool {
public:
    tag_tool(run_record& record, HRESULT result) : m_record(record), m_result(result) {}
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
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        LONG count = 0;
        parameters->get_Count(&count);
        auto found = create<IGPMessages>(CLSID_GPMessages);
        found->Initialize(count);
        for (const auto& [index, text] : m_record.warnings)
            found->ReplaceWarning(index, bstr(text).get());
        *messages = found.detach();
        return S_OK;
    }
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel*, IGPEnvironmentManager* environment, IGPMessages* messages) override
    {
        ++m_record.runs;
        if (const auto on = com_query<IGPProtectedRun>(messages))
            on->get_Protected(&m_record.messages_protected);
        if (const auto display = com_query<IGPEnvironmentSettings2>(environment))
            display->get_AddOutputsToDisplay(&m_record.add_to_display);
        if (FAILED(m_result))
            return m_result;
        com_ptr<IUnknown> first, second;
        parameters->get_Element(0, first.put());
        parameters->get_Element(1, second.put());
        com_ptr<IGPValue> input;
        com_query<IGPParameter>(first.get())->get_Value(input.put());
        return com_query<IGPParameterEdit>(second.get())->putref_Value(text_value(value_text(input.get()) + L"|t").get());
    }
#define UNUSED_TOOL_OPERATION(name, ...) \
    STDMETHOD(name)(__VA_ARGS__) override { return E_NOTIMPL; }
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
    ~tag_tool() = default;
    std::atomic<ULONG> m_refs{1};
    run_record& m_record;
    HRESULT m_result;
};

// The tool's sink on its own event point: notes starts and ends; can be told to throw.
class event_sink final : public vorn::Unknown, public IMdModelEvents {
public:
    explicit event_sink(bool throws) : Unknown(nullptr), m_throws(throws) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<IMdModelEvents>())
            return AnswerInterface(static_cast<IMdModelEvents*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    LPCWSTR GetClassName() const noexcept override { return L"event_sink"; }
    STDMETHODIMP OnProcessStarting(IUnknown*) override
    {
        if (m_throws)
            throw std::runtime_error("sink");
        events.push_back(L"start");
        return S_OK;
    }
    STDMETHODIMP OnProcessEnded(IUnknown*, HRESULT) override
    {
        events.push_back(L"end");
        return S_OK;
    }
    STDMETHODIMP OnProcessChanged(IUnknown*) override { return S_OK; }
    std::vector<std::wstring> events;

private:
    bool m_throws;
};

// "In" (value "a") -> process 10 running a tag tool -> "Out" (derived); both are parameters
// of the tool.
struct run_fixture {
    com_ptr<GPModelTool> tool;
    com_ptr<IMdModel> model;
    com_ptr<IMdVariable> in, out;
    run_record record;
    com_ptr<IGPEnvironmentManager> environment = create<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
    com_ptr<IGPMessages> messages = create<IGPMessages>(CLSID_GPMessages);
    com_ptr<ITrackCancel> cancel = create<ITrackCancel>(CLSID_CancelTracker);

    explicit run_fixture(HRESULT run_result = S_OK)
    {
        GPModelTool* made = nullptr;
        CreateGPModelTool(nullptr, nullptr, &made);
        tool.attach(made);
        com_ptr<IUnknown> held;
        tool->get_Model(held.put());
        model = com_query<IMdModel>(held.get());
        in = model_component::add_variable(model.get(), 1, L"In", string_type().get(), text_value(L"a").get());
        const auto process = model_component::add_process(model.get(), 10, L"P", nullptr);
        out = model_component::add_variable(model.get(), 2, L"Out", string_type().get(), nullptr);
        com_query<IGPVariable>(out.get())->put_Derived(VARIANT_TRUE);
        model_component::add_process_parameter(process.get(), L"in_text", string_type().get(), 0,
                                               com_query<IGPValue>(in.get()).get());
        model_component::add_process_parameter(process.get(), L"out_text", string_type().get(), 1,
                                               com_query<IGPValue>(out.get()).get());
        com_ptr<IGPTool> run_tool;
        run_tool.attach(new tag_tool(record, run_result));
        com_query<IMdProcessTool>(process.get())->putref_Tool(run_tool.get());
        EXPECT_EQ(tool->AddParameter(bstr(L"In").get()), S_OK);
        EXPECT_EQ(tool->AddParameter(bstr(L"Out").get()), S_OK);
    }

    // The tool's parameter info with "In" given `text`.
    com_ptr<IArray> values(const std::wstring& text)
    {
        com_ptr<IArray> info;
        EXPECT_EQ(tool->get_ParameterInfo(info.put()), S_OK);
        com_ptr<IUnknown> first;
        info->get_Element(0, first.put());
        com_query<IGPParameterEdit>(first.get())->putref_Value(text_value(text).get());
        return info;
    }

    static std::wstring text_at(IArray* values, LONG index)
    {
        com_ptr<IUnknown> item;
        values->get_Element(index, item.put());
        com_ptr<IGPValue> value;
        com_query<IGPParameter>(item.get())->get_Value(value.put());
        return value_text(value.get());
    }

    std::wstring own_text(IMdVariable* variable)
    {
        com_ptr<IGPValue> value;
        com_query<IGPVariable>(variable)->get_Value(value.put());
        return value_text(value.get());
    }
};

TEST(GPModelToolRunTest, ParameterInfoHandsOutTheVariablesValuesAsCopies)
{
    run_fixture m;
    com_ptr<IArray> info;
    ASSERT_EQ(m.tool->get_ParameterInfo(info.put()), S_OK);
    LONG count = 0;
    info->get_Count(&count);
    ASSERT_EQ(count, 2);
    com_ptr<IUnknown> first;
    info->get_Element(0, first.put());
    com_ptr<IGPValue> value;
    com_query<IGPParameter>(first.get())->get_Value(value.put());
    EXPECT_FALSE(com_query<IGPVariable>(value.get()));
    EXPECT_EQ(value_text(value.get()), L"a");
    // A copy: changing it leaves the variable's value.
    value->SetAsText(bstr(L"changed").get(), nullptr);
    EXPECT_EQ(m.own_text(m.in.get()), L"a");

    // A managed parameter is handed out without a value.
    com_ptr<IUnknown> own_first;
    m.tool->ParameterArray()->get_Element(0, own_first.put());
    com_query<IGPParameterEdit3>(own_first.get())->put_Managed(VARIANT_TRUE);
    ASSERT_EQ(m.tool->get_ParameterInfo(info.put()), S_OK);
    first = nullptr;
    info->get_Element(0, first.put());
    value = nullptr;
    com_query<IGPParameter>(first.get())->get_Value(value.put());
    VARIANT_BOOL empty = VARIANT_FALSE;
    ASSERT_TRUE(value);
    value->IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_TRUE);

    m.tool->ParameterArray()->RemoveAll();
    ASSERT_EQ(m.tool->get_ParameterInfo(info.put()), S_OK);
    info->get_Count(&count);
    EXPECT_EQ(count, 0);
}

TEST(GPModelToolRunTest, ValidateWorksOnACopyAndLeavesTheToolsModel)
{
    run_fixture m;
    const auto values = m.values(L"x");
    com_ptr<IGPMessages> messages;
    ASSERT_EQ(m.tool->Validate(values.get(), VARIANT_FALSE, m.environment.get(), messages.put()), S_OK);
    ASSERT_TRUE(messages);
    EXPECT_EQ(m.own_text(m.in.get()), L"a");
    // The environment manager's model is put back.
    com_ptr<IUnknown> lent;
    com_query<IMdModelContext>(m.environment.get())->get_Model(lent.put());
    EXPECT_FALSE(lent);
    EXPECT_EQ(m.record.runs, 0);
    EXPECT_EQ(m.tool->Validate(values.get(), VARIANT_FALSE, m.environment.get(), nullptr), E_POINTER);
}

TEST(GPModelToolRunTest, ValidateShowsWhatTheProcessesSayOfAParameter)
{
    // The process reads "In" and makes "Out": its tool's warnings on in_text and out_text
    // take the place of the tool's own empty entries for "In" and "Out".
    run_fixture m;
    m.record.warnings = {{0, L"look at the input"}, {1, L"look at the output"}};
    const auto values = m.values(L"x");
    com_ptr<IGPMessages> messages;
    ASSERT_EQ(m.tool->Validate(values.get(), VARIANT_FALSE, m.environment.get(), messages.put()), S_OK);
    ASSERT_TRUE(messages);
    const wchar_t* expected[] = {L"look at the input", L"look at the output"};
    for (LONG i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        com_ptr<IGPMessage> entry;
        ASSERT_EQ(messages->GetMessage(i, entry.put()), S_OK);
        VARIANT_BOOL warning = VARIANT_FALSE;
        entry->IsWarning(&warning);
        EXPECT_EQ(warning, VARIANT_TRUE);
        unique_bstr text;
        entry->get_Description(text.put());
        EXPECT_EQ(wide(text.get()), expected[i]);
    }

    // Nothing said: the entries stay empty and informative.
    m.record.warnings.clear();
    ASSERT_EQ(m.tool->Validate(values.get(), VARIANT_FALSE, m.environment.get(), messages.put()), S_OK);
    com_ptr<IGPMessage> entry;
    ASSERT_EQ(messages->GetMessage(0, entry.put()), S_OK);
    VARIANT_BOOL informative = VARIANT_FALSE;
    entry->IsInformational(&informative);
    EXPECT_EQ(informative, VARIANT_TRUE);
}

TEST(GPModelToolRunTest, ExecuteRunsACopyAndHandsTheOutputBack)
{
    run_fixture m;
    com_ptr<event_sink> throwing, listening;
    throwing.attach(new event_sink(true));
    listening.attach(new event_sink(false));
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(com_query<IConnectionPointContainer>(static_cast<IGPModelTool*>(m.tool.get()))
                  ->FindConnectionPoint(uuidof<IMdModelEvents>(), point.put()),
              S_OK);
    DWORD first_cookie = 0, second_cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IMdModelEvents*>(throwing.get()), &first_cookie), S_OK);
    ASSERT_EQ(point->Advise(static_cast<IMdModelEvents*>(listening.get()), &second_cookie), S_OK);

    const auto values = m.values(L"x");
    EXPECT_EQ(m.tool->Execute(values.get(), m.cancel.get(), nullptr, m.messages.get()), E_INVALIDARG);
    EXPECT_EQ(m.record.runs, 0);
    ASSERT_EQ(m.tool->Execute(values.get(), m.cancel.get(), m.environment.get(), m.messages.get()), S_OK);
    EXPECT_EQ(m.record.runs, 1);
    EXPECT_EQ(run_fixture::text_at(values.get(), 1), L"x|t");
    // The tool's own model keeps its values.
    EXPECT_EQ(m.own_text(m.in.get()), L"a");
    EXPECT_EQ(m.own_text(m.out.get()), L"<none>");
    // The copy's events reached the tool's sinks, past the one that throws.
    EXPECT_EQ(listening->events, (std::vector<std::wstring>{L"start", L"end"}));
    // No password: the messages were not switched; the display switch was off for the run.
    EXPECT_EQ(m.record.messages_protected, VARIANT_FALSE);
    EXPECT_EQ(m.record.add_to_display, VARIANT_FALSE);
    VARIANT_BOOL display = VARIANT_FALSE;
    com_query<IGPEnvironmentSettings2>(m.environment.get())->get_AddOutputsToDisplay(&display);
    EXPECT_EQ(display, VARIANT_TRUE);
    point->Unadvise(first_cookie);
    point->Unadvise(second_cookie);
}

TEST(GPModelToolRunTest, AProtectedModelRunsWithBothSwitchesOnAndPutsThemBack)
{
    for (const HRESULT result : {S_OK, E_ACCESSDENIED}) {
        SCOPED_TRACE(result);
        run_fixture m(result);
        m.tool->SetStoredPasswordText(L"stored text");
        const auto values = m.values(L"x");
        EXPECT_EQ(m.tool->Execute(values.get(), m.cancel.get(), m.environment.get(), m.messages.get()), result);
        EXPECT_EQ(m.record.runs, 1);
        EXPECT_EQ(m.record.messages_protected, VARIANT_TRUE);
        VARIANT_BOOL on = VARIANT_TRUE;
        com_query<IGPProtectedRun>(m.messages.get())->get_Protected(&on);
        EXPECT_EQ(on, VARIANT_FALSE);
        on = VARIANT_TRUE;
        com_query<IGPProtectedRun>(m.cancel.get())->get_Protected(&on);
        EXPECT_EQ(on, VARIANT_FALSE);
        VARIANT_BOOL display = VARIANT_FALSE;
        com_query<IGPEnvironmentSettings2>(m.environment.get())->get_AddOutputsToDisplay(&display);
        EXPECT_EQ(display, VARIANT_TRUE);
        com_ptr<IUnknown> lent;
        com_query<IMdModelContext>(m.environment.get())->get_Model(lent.put());
        EXPECT_FALSE(lent);
    }
}

// A model that cannot be cloned, listing the sinks advised on its event point.
class uncloneable_model final : public vorn::ConnectionPointContainer, public IMdModelRun {
public:
    uncloneable_model() : ConnectionPointContainer(nullptr) { AddConnectionPoint(uuidof<IMdModelEvents>()); }
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<IMdModelRun>())
            return AnswerInterface(static_cast<IMdModelRun*>(this), object);
        return ConnectionPointContainer::NonDelegatingQueryInterface(iid, object);
    }
    STDMETHODIMP FindElementByName(BSTR, IMdElement** element) override
    {
        *element = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP ValidateModel(LONG, IGPEnvironmentManager*, IGPMessages**) override { return E_NOTIMPL; }
    STDMETHODIMP RunModel(ITrackCancel*, LONG, IGPEnvironmentManager*, IGPMessages*, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Teardown() override { return S_OK; }

    ULONG sinks()
    {
        com_ptr<IConnectionPoint> point;
        FindConnectionPoint(uuidof<IMdModelEvents>(), point.put());
        com_ptr<IEnumConnections> connections;
        point->EnumConnections(connections.put());
        ULONG count = 0;
        CONNECTDATA data{};
        ULONG fetched = 0;
        while (connections && connections->Next(1, &data, &fetched) == S_OK && fetched == 1) {
            data.pUnk->Release();
            ++count;
        }
        return count;
    }
};

TEST(GPModelToolRunTest, EveryFailedRunPutsBackWhatItChanged)
{
    const struct {
        const char* name;
        HRESULT run_result;
        bool uncloneable;
        bool no_values;
        HRESULT expected;
    } rows[] = {{"the model cannot be cloned", S_OK, true, false, E_FAIL},
                {"the values cannot be validated", S_OK, false, true, E_INVALIDARG},
                {"the run fails", E_ACCESSDENIED, false, false, E_ACCESSDENIED}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        run_fixture m(row.run_result);
        m.tool->SetStoredPasswordText(L"stored text");
        com_ptr<uncloneable_model> other;
        if (row.uncloneable) {
            other.attach(new uncloneable_model());
            ASSERT_EQ(m.tool->putref_Model(static_cast<IMdModelRun*>(other.get())), S_OK);
        }
        const auto values = row.no_values ? com_ptr<IArray>() : m.values(L"x");
        const HRESULT hr = m.tool->Execute(values.get(), m.cancel.get(), m.environment.get(), m.messages.get());
        if (row.no_values)
            EXPECT_TRUE(FAILED(hr));
        else
            EXPECT_EQ(hr, row.expected);
        VARIANT_BOOL on = VARIANT_TRUE;
        com_query<IGPProtectedRun>(m.messages.get())->get_Protected(&on);
        EXPECT_EQ(on, VARIANT_FALSE);
        on = VARIANT_TRUE;
        com_query<IGPProtectedRun>(m.cancel.get())->get_Protected(&on);
        EXPECT_EQ(on, VARIANT_FALSE);
        VARIANT_BOOL display = VARIANT_FALSE;
        com_query<IGPEnvironmentSettings2>(m.environment.get())->get_AddOutputsToDisplay(&display);
        EXPECT_EQ(display, VARIANT_TRUE);
        com_ptr<IUnknown> lent;
        com_query<IMdModelContext>(m.environment.get())->get_Model(lent.put());
        EXPECT_FALSE(lent);
        if (other) {
            // The tool still listens to its own model.
            EXPECT_EQ(other->sinks(), 1u);
            continue;
        }
        // The tool listens to its own model again: a run of it reaches the tool's sinks
        // while the tool relays.
        com_ptr<event_sink> listening;
        listening.attach(new event_sink(false));
        com_ptr<IConnectionPoint> point;
        com_query<IConnectionPointContainer>(static_cast<IGPModelTool*>(m.tool.get()))
            ->FindConnectionPoint(uuidof<IMdModelEvents>(), point.put());
        DWORD cookie = 0;
        point->Advise(static_cast<IMdModelEvents*>(listening.get()), &cookie);
        m.tool->SetRunning(true);
        com_query<IMdModelRun>(m.model.get())->RunModel(nullptr, -1, nullptr, nullptr, VARIANT_TRUE);
        m.tool->SetRunning(false);
        EXPECT_FALSE(listening->events.empty());
        point->Unadvise(cookie);
    }
}

TEST(GPModelToolRunTest, AFailedValueCheckEndsTheRunWithTheMessagesHandedOver)
{
    run_fixture m;
    // A required input without a value.
    com_ptr<IUnknown> own_first;
    m.tool->ParameterArray()->get_Element(0, own_first.put());
    com_query<IGPParameterEdit>(own_first.get())->put_ParameterType(0);
    const auto values = m.values(L"x");
    com_ptr<IUnknown> first;
    values->get_Element(0, first.put());
    com_query<IGPParameterEdit>(first.get())->putref_Value(nullptr);
    EXPECT_TRUE(SUCCEEDED(m.tool->Execute(values.get(), m.cancel.get(), m.environment.get(), m.messages.get())));
    EXPECT_EQ(m.record.runs, 0);
    VARIANT_BOOL errors = VARIANT_FALSE;
    m.messages->get_HasErrors(&errors);
    EXPECT_EQ(errors, VARIANT_TRUE);
}

// Takes a parameter back after a run and gives it a fixed text.
class fixed_holder final : public vorn::Unknown, public IMdValueHolder {
public:
    fixed_holder() : Unknown(nullptr) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<IMdValueHolder>())
            return AnswerInterface(static_cast<IMdValueHolder*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    LPCWSTR GetClassName() const noexcept override { return L"fixed_holder"; }
    STDMETHODIMP TakeParameter(IGPParameter* parameter) override
    {
        ++taken;
        return com_query<IGPParameterEdit>(parameter)->putref_Value(text_value(L"held").get());
    }
    int taken = 0;
};

TEST(GPModelToolRunTest, ARunTargetTakesARequiredOutputsValueAndAHolderGivesItBack)
{
    run_fixture m;
    // "Out" made a required output of the tool.
    com_ptr<IUnknown> own_out;
    m.tool->ParameterArray()->get_Element(1, own_out.put());
    com_query<IGPParameterEdit>(own_out.get())->put_ParameterType(0);
    const auto values = m.values(L"x");
    com_ptr<IUnknown> out_value;
    values->get_Element(1, out_value.put());
    com_query<IGPParameterEdit>(out_value.get())->put_ParameterType(0);
    com_query<IGPParameterEdit>(out_value.get())->putref_Value(text_value(L"wanted").get());

    com_ptr<IGPVariable> targeted;
    com_ptr<fixed_holder> holder;
    holder.attach(new fixed_holder());
    model_component::variable_test_rules rules;
    rules.run_target = [&targeted](IGPVariable* variable) {
        unique_bstr name;
        com_query<IMdElement>(variable)->get_Name(name.put());
        if (wide(name.get()) != L"Out")
            return com_ptr<IGPVariable>();
        // The copy's "In" stands in as the target.
        com_ptr<IMdModel> copy;
        com_query<IMdElement>(variable)->get_Model(copy.put());
        com_ptr<IMdElement> in;
        com_query<IMdModelRun>(copy.get())->FindElementByName(bstr(L"In").get(), in.put());
        targeted = com_query<IGPVariable>(in.get());
        return targeted;
    };
    rules.value_holder = [&holder](IGPVariable* variable) {
        unique_bstr name;
        com_query<IMdElement>(variable)->get_Name(name.put());
        return wide(name.get()) == L"Out" ? com_query<IUnknown>(static_cast<IMdValueHolder*>(holder.get())) : com_ptr<IUnknown>();
    };
    model_component::set_variable_test_rules(rules);
    com_ptr<IGPMessages> messages;
    EXPECT_EQ(m.tool->Validate(values.get(), VARIANT_FALSE, m.environment.get(), messages.put()), S_OK);
    model_component::set_variable_test_rules({});
    ASSERT_TRUE(targeted);
    com_ptr<IGPValue> target_value;
    targeted->get_Value(target_value.put());
    EXPECT_EQ(value_text(target_value.get()), L"wanted");
    EXPECT_EQ(holder->taken, 1);
    EXPECT_EQ(run_fixture::text_at(values.get(), 1), L"held");
    // The tool's own model keeps its values.
    EXPECT_EQ(m.own_text(m.in.get()), L"a");
}

TEST(GPModelToolRunTest, TheOutputLayerIsTheFirstFound)
{
    run_fixture m;
    com_ptr<IUnknown> out_parameter;
    m.tool->ParameterArray()->get_Element(1, out_parameter.put());
    const auto parameter = com_query<IGPParameter>(out_parameter.get());
    com_ptr<IUnknown> layer;
    // Nothing gives one: the default, which finds no dataset either.
    EXPECT_TRUE(SUCCEEDED(m.tool->GetOutputLayerFile(parameter.get(), layer.put())));
    EXPECT_FALSE(layer);
    // The variable-test helper's layer file comes before the default.
    const auto marker = create<IUnknown>(CLSID_PropertySet);
    model_component::variable_test_rules rules;
    rules.layer_file = [marker](IGPVariable*) { return marker; };
    model_component::set_variable_test_rules(rules);
    EXPECT_EQ(m.tool->GetOutputLayerFile(parameter.get(), layer.put()), S_OK);
    EXPECT_EQ(layer.get(), marker.get());
    model_component::set_variable_test_rules({});
    EXPECT_EQ(m.tool->GetOutputLayerFile(nullptr, layer.put()), E_POINTER);
}

}  // namespace
