// The model tool's parameter info, validation and execution over a copy of its model, and
// the layer file of an output parameter.
#include <set>

#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/event_connection.h"
#include "host/framework/framework_classes.h"
#include "host/framework/variable_helper.h"
#include "host/model/model_builder.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "model_tools/GPModelTool.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/framework_objects.h"

namespace {

constexpr DWORD create_context = 23;

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    if (FAILED(AfCreateInstance(clsid, nullptr, create_context, uuidof<I>(), made.put_void())))
        made = nullptr;
    return made;
}

com_ptr<IUnknown> element_at(IArray* array, LONG index)
{
    com_ptr<IUnknown> item;
    LONG count = 0;
    if (array != nullptr && SUCCEEDED(array->get_Count(&count)) && index >= 0 && index < count)
        array->get_Element(index, item.put());
    return item;
}

LONG count_of(IArray* array)
{
    LONG count = 0;
    if (array != nullptr)
        array->get_Count(&count);
    return count;
}

bool is_informative(IGPMessage* message)
{
    VARIANT_BOOL informative = VARIANT_FALSE;
    return message != nullptr && SUCCEEDED(message->IsInformational(&informative)) && informative != VARIANT_FALSE;
}

// An error before a warning before anything else; the first of equals. Null for none.
com_ptr<IGPMessage> weightiest_message(IGPMessages* messages)
{
    com_ptr<IGPMessage> best;
    int best_rank = -1;
    LONG count = 0;
    if (messages == nullptr || FAILED(messages->get_Count(&count)))
        return best;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        if (FAILED(messages->GetMessage(i, message.put())) || !message)
            continue;
        VARIANT_BOOL error = VARIANT_FALSE;
        VARIANT_BOOL warning = VARIANT_FALSE;
        message->IsError(&error);
        message->IsWarning(&warning);
        const int rank = error != VARIANT_FALSE ? 2 : (warning != VARIANT_FALSE ? 1 : 0);
        if (rank > best_rank) {
            best = message;
            best_rank = rank;
        }
    }
    return best;
}

void tear_down(IUnknown* model) noexcept
{
    if (const auto run = com_query<IMdModelRun>(model))
        run->Teardown();
}

// Lends `model` to the environment manager's model context and takes it back at the end.
class lent_model_context {
public:
    lent_model_context(IGPEnvironmentManager* environment, IUnknown* model)
        : m_context(com_query<IMdModelContext>(environment))
    {
        if (!m_context)
            return;
        m_context->get_Model(m_old.put());
        m_context->putref_Model(model);
    }
    ~lent_model_context()
    {
        if (m_context)
            m_context->putref_Model(m_old.get());
    }
    lent_model_context(const lent_model_context&) = delete;
    lent_model_context& operator=(const lent_model_context&) = delete;

private:
    com_ptr<IMdModelContext> m_context;
    com_ptr<IUnknown> m_old;
};

}  // namespace

class GPModelTool::ToolboxPathSetting {
public:
    explicit ToolboxPathSetting(IGPTool* tool)
    {
        if (FAILED(CreateGPUtilities(m_utilities.put())) || !m_utilities)
            return;
        m_utilities->get_ToolboxPath(m_old.put());
        com_ptr<IWerkbin> toolbox;
        if (tool != nullptr)
            tool->get_Toolbox(toolbox.put());
        unique_bstr path;
        if (!toolbox || FAILED(toolbox->get_PathName(path.put())) || !path)
            return;
        const GPCatalogPath catalog(std::wstring(path.get(), SysStringLen(path.get())));
        unique_bstr text(SysAllocString(catalog.GetPath().c_str()));
        m_utilities->put_ToolboxPath(text.get());
    }
    ~ToolboxPathSetting()
    {
        if (m_utilities)
            m_utilities->put_ToolboxPath(m_old.get());
    }
    ToolboxPathSetting(const ToolboxPathSetting&) = delete;
    ToolboxPathSetting& operator=(const ToolboxPathSetting&) = delete;

private:
    com_ptr<IGPUtilities> m_utilities;
    unique_bstr m_old;
};

STDMETHODIMP GPModelTool::get_ParameterInfo(IArray** parameters)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet() || !m_parameters);
        RETURN_HR_IF(E_POINTER, parameters == nullptr);
        *parameters = nullptr;
        ToolboxPathSetting toolbox_path(AsTool());
        const auto copies = create<IArray>(CLSID_Array);
        RETURN_HR_IF(E_OUTOFMEMORY, !copies);
        const LONG count = count_of(m_parameters.get());
        for (LONG i = 0; i < count; ++i) {
            const auto item = element_at(m_parameters.get(), i);
            com_ptr<IClone> copy;
            if (const auto clone = com_query<IClone>(item.get()))
                clone->Clone(copy.put());
            if (const auto parameter = com_query<IGPParameter>(copy.get())) {
                com_ptr<IGPValue> value;
                parameter->get_Value(value.put());
                // A parameter shows the value its variable holds, not the variable.
                if (const auto variable = com_query<IGPVariable>(value.get())) {
                    com_ptr<IGPValue> own;
                    variable->get_Value(own.put());
                    com_ptr<IClone> own_copy;
                    if (const auto clone = com_query<IClone>(own.get()))
                        clone->Clone(own_copy.put());
                    if (const auto edit = com_query<IGPParameterEdit>(parameter.get()))
                        edit->putref_Value(com_query<IGPValue>(own_copy.get()).get());
                }
                VARIANT_BOOL managed = VARIANT_FALSE;
                if (const auto flag = com_query<IGPParameterManaged>(parameter.get()))
                    flag->get_Managed(&managed);
                value = nullptr;
                parameter->get_Value(value.put());
                if (managed != VARIANT_FALSE && value)
                    value->Empty();
            }
            copies->Add(copy.get());
        }
        const HRESULT hr = copies->QueryInterface(uuidof<IArray>(), reinterpret_cast<void**>(parameters));
        if (SUCCEEDED(hr))
            ApplyParameterControls(*parameters);
        return hr;
    });
}

HRESULT GPModelTool::PrepareRunCopy(IArray* values, IArray** variables, IUnknown** copy)
{
    RETURN_HR_IF(E_POINTER, values == nullptr || variables == nullptr || copy == nullptr);
    *variables = nullptr;
    *copy = nullptr;
    const auto source = com_query<IClone>(m_model.get());
    RETURN_HR_IF(E_FAIL, !source);
    com_ptr<IClone> cloned;
    RETURN_HR_IF(E_FAIL, FAILED(source->Clone(cloned.put())) || !cloned);
    const auto model = com_query<IMdModel>(cloned.get());
    const auto run = com_query<IMdModelRun>(cloned.get());
    RETURN_HR_IF(E_FAIL, !model || !run);
    m_dependency_elements = nullptr;
    const auto found = create<IArray>(CLSID_Array);
    const auto dependencies = create<IArray>(CLSID_Array);
    if (!found || !dependencies) {
        tear_down(model.get());
        return E_OUTOFMEMORY;
    }
    const LONG count = count_of(m_parameters.get());
    for (LONG i = 0; i < count; ++i) {
        const auto parameter = com_query<IGPParameter>(element_at(m_parameters.get(), i).get());
        unique_bstr display;
        if (parameter)
            parameter->get_DisplayName(display.put());
        com_ptr<IMdElement> element;
        if (display)
            run->FindElementByName(display.get(), element.put());
        const auto variable = com_query<IGPVariable>(element.get());
        found->Add(variable.get());

        com_ptr<IEnumBSTR> names;
        if (parameter)
            parameter->get_ParameterDependencies(names.put());
        unique_bstr name;
        while (names && names->Next(name.put()) == S_OK) {
            com_ptr<IMdElement> named;
            if (run->FindElementByName(name.get(), named.put()) == S_OK && named)
                dependencies->Add(named.get());
        }
        if (!variable)
            continue;

        const auto entry = element_at(values, i);
        com_ptr<IGPValue> value;
        VARIANT_BOOL altered = VARIANT_TRUE;
        LONG type = vorn_gp_parameter_derived;
        LONG direction = vorn_gp_direction_input;
        com_ptr<IGPDataType> data_type;
        if (const auto given = com_query<IGPParameter>(entry.get())) {
            given->get_Value(value.put());
            given->get_Altered(&altered);
            given->get_ParameterType(&type);
            given->get_Direction(&direction);
            given->get_DataType(data_type.put());
        } else {
            value = com_query<IGPValue>(entry.get());
        }
        if (com_query<IGPAlteredDataType>(data_type.get())) {
            com_ptr<IEnumMdProcess> processes;
            model->get_Processes(processes.put());
            com_ptr<IMdProcess> process;
            while (processes && processes->Next(process.put()) == S_OK && process) {
                com_ptr<IArray> joined;
                process->get_Parameters(joined.put());
                const LONG joined_count = count_of(joined.get());
                for (LONG j = 0; j < joined_count; ++j) {
                    const auto item = element_at(joined.get(), j);
                    const auto joined_parameter = com_query<IGPParameter>(item.get());
                    com_ptr<IGPDataType> joined_type;
                    if (joined_parameter)
                        joined_parameter->get_DataType(joined_type.put());
                    if (com_query<IGPAlteredDataType>(joined_type.get()))
                        if (const auto edit = com_query<IGPParameterEdit>(item.get()))
                            edit->put_Altered(altered);
                }
            }
        }
        com_ptr<IGPVariable> target;
        if (direction == vorn_gp_direction_output && type == vorn_gp_parameter_required && m_variable_test)
            m_variable_test->GetRunTarget(variable.get(), target.put());
        IGPVariable* receiver = target ? target.get() : variable.get();
        receiver->putref_Value(value.get());
        if (altered != VARIANT_FALSE && m_variable_test)
            m_variable_test->MarkElement(receiver);
    }
    if (count_of(dependencies.get()) > 0)
        m_dependency_elements = dependencies;
    *copy = com_query<IUnknown>(model.get()).detach();
    return found->QueryInterface(uuidof<IArray>(), reinterpret_cast<void**>(variables));
}

HRESULT GPModelTool::CollectParameterMessages(IUnknown* parameter, IGPVariable* variable, IGPMessages** messages)
{
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    if (!com_query<IGPParameter>(parameter))
        return S_FALSE;
    com_ptr<IGPMessages> collected;
    RETURN_IF_FAILED(CreateMessagesObject(collected.put()));
    const auto element = com_query<IMdElement>(variable);
    com_ptr<IMdModel> model;
    if (element)
        element->get_Model(model.put());
    if (model && m_variable_test) {
        LONG id = 0;
        element->get_ID(&id);
        // Makers first (connections reaching the variable), then readers (leaving it).
        for (const LONG direction : {0L, 1L}) {
            std::set<LONG> seen;
            for (const auto& link : model_component::element_connections(model.get(), id, direction, md_connection_parameter)) {
                const LONG process_id = direction == 0 ? link.from : link.to;
                if (!seen.insert(process_id).second)
                    continue;
                com_ptr<IMdElement> found;
                if (model->FindElement(process_id, found.put()) != S_OK)
                    continue;
                const auto process = com_query<IMdProcess>(found.get());
                const auto second = com_query<IMdProcess2>(found.get());
                if (!process || !second)
                    continue;
                com_ptr<IArray> joined;
                if (FAILED(m_variable_test->GetConnectedProcessParameters(
                        variable, process.get(), direction == 0 ? VARIANT_TRUE : VARIANT_FALSE, joined.put())))
                    continue;
                const LONG count = count_of(joined.get());
                for (LONG i = 0; i < count; ++i) {
                    const auto joined_parameter = com_query<IGPParameter>(element_at(joined.get(), i).get());
                    if (!joined_parameter)
                        continue;
                    unique_bstr name;
                    joined_parameter->get_Name(name.put());
                    com_ptr<IGPMessage> message;
                    if (second->GetParameterMessage(name.get(), message.put()) == S_OK && message &&
                        !is_informative(message.get()))
                        collected->Add(message.get());
                }
            }
        }
    }
    *messages = collected.detach();
    return S_OK;
}

HRESULT GPModelTool::TakeBackRunValues(IArray* values, IArray* variables, IGPMessages** messages)
{
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    com_ptr<IGPMessages> collected;
    RETURN_IF_FAILED(CreateMessagesObject(collected.put()));
    const auto helper = create<IGPVariableHelper>(CLSID_GPToolHelper);
    const LONG count = count_of(m_parameters.get());
    for (LONG i = 0; i < count; ++i) {
        const auto variable = com_query<IGPVariable>(element_at(variables, i).get());
        const auto entry = element_at(values, i);
        const auto edit = com_query<IGPParameterEdit>(entry.get());
        const auto parameter = com_query<IGPParameter>(entry.get());
        if (variable && edit && parameter) {
            if (const auto connection = com_query<IMdVariableConnection>(variable.get())) {
                LONG type = md_connection_any;
                connection->get_ConnectionType(&type);
                if (type != md_connection_any)
                    ApplyVariableDomain(edit.get(), variable.get());
            }
            com_ptr<IUnknown> holder;
            if (m_variable_test)
                m_variable_test->GetValueHolder(variable.get(), -1, holder.put());
            if (holder) {
                m_variable_test->GiveParameterToHolder(holder.get(), parameter.get());
            } else if (helper) {
                com_ptr<IGPValue> value;
                helper->GetVariableValue(variable.get(), value.put());
                helper->PutParameterValue(parameter.get(), value.get());
                unique_bstr layer;
                if (const auto connection = com_query<IMdVariableConnection>(variable.get()))
                    connection->get_SymbologyLayer(layer.put());
                if (const auto edit2 = com_query<IGPParameterEdit2>(entry.get()))
                    edit2->put_SymbologyLayerPath(layer.get());
            }
        }
        com_ptr<IGPMessages> held;
        if (variable && parameter)
            CollectParameterMessages(entry.get(), variable.get(), held.put());
        if (const com_ptr<IGPMessage> weightiest = weightiest_message(held.get()))
            collected->Add(weightiest.get());
        else
            collected->AddMessage(nullptr);
    }
    *messages = collected.detach();
    return S_OK;
}

STDMETHODIMP GPModelTool::Validate(IArray* values, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                   IGPMessages** messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        *messages = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, !m_model);
        com_ptr<IGPTool> self = com_query<IGPTool>(Self());
        ToolboxPathSetting toolbox_path(self.get());

        com_ptr<IArray> variables;
        com_ptr<IUnknown> copy;
        RETURN_IF_FAILED(PrepareRunCopy(values, variables.put(), copy.put()));
        // The copy is torn down on every path: teardown breaks the component's cycles.
        struct teardown_at_end {
            IUnknown* model;
            ~teardown_at_end() { tear_down(model); }
        } teardown{copy.get()};

        com_ptr<IGPMessages> model_messages;
        if (const auto run = com_query<IMdModelRun>(copy.get()))
            run->ValidateModel(-1, environment, model_messages.put());
        com_ptr<IGPMessages> parameter_messages;
        TakeBackRunValues(values, variables.get(), parameter_messages.put());

        com_ptr<IGPMessages> value_messages;
        {
            lent_model_context lent(environment, copy.get());
            RETURN_IF_FAILED(ValidateParameterValues(m_parameters.get(), values, update, environment, value_messages.put()));
        }
        if (value_messages) {
            if (parameter_messages) {
                LONG count = 0;
                value_messages->get_Count(&count);
                for (LONG i = 0; i < count; ++i) {
                    com_ptr<IGPMessage> own;
                    value_messages->GetMessage(i, own.put());
                    if (!is_informative(own.get()))
                        continue;
                    com_ptr<IGPMessage> taken;
                    RETURN_HR_IF(E_FAIL, FAILED(parameter_messages->GetMessage(i, taken.put())) || !taken);
                    if (!is_informative(taken.get()))
                        value_messages->Replace(i, taken.get());
                }
            }
            if (model_messages)
                if (const auto checks = com_query<IGPMessages2>(value_messages.get()))
                    checks->AddMessages(model_messages.get());
            value_messages->QueryInterface(uuidof<IGPMessages>(), reinterpret_cast<void**>(messages));
        }
        UpdateDependentParameters(*messages, values);
        return S_OK;
    });
}

STDMETHODIMP GPModelTool::Execute(IArray* values, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                  IGPMessages* messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet() || !m_model);
        // A run takes its environment from the caller; without one nothing is changed.
        RETURN_HR_IF(E_INVALIDARG, environment == nullptr);
        com_ptr<IGPTool> self = com_query<IGPTool>(Self());
        ToolboxPathSetting toolbox_path(self.get());

        com_ptr<IGPMessages> checked;
        HRESULT hr = S_OK;
        {
            lent_model_context lent(environment, m_model.get());
            m_validation_flag = 0;
            hr = m_tool_helper ? m_tool_helper->Validate(m_parameters.get(), values, VARIANT_FALSE, VARIANT_FALSE, environment,
                                                         checked.put())
                               : E_FAIL;
            m_validation_flag = VARIANT_TRUE;
        }
        RETURN_IF_FAILED(hr);
        if (const auto checks = com_query<IGPMessages2>(checked.get())) {
            VARIANT_BOOL first = VARIANT_TRUE;
            VARIANT_BOOL second = VARIANT_TRUE;
            checks->get_FirstCheck(&first);
            checks->get_SecondCheck(&second);
            if (first == VARIANT_FALSE && second == VARIANT_FALSE) {
                if (const auto into = com_query<IGPMessages2>(messages))
                    into->AddMessages(checked.get());
                return hr;
            }
        }
        GeoprocessingUtil::CheckForUpdatingDerivedOutputFromDependentInput(values);

        com_ptr<IArray> variables;
        com_ptr<IUnknown> copy;
        RETURN_IF_FAILED(PrepareRunCopy(values, variables.put(), copy.put()));

        m_running = VARIANT_TRUE;
        DisconnectModelEvents();
        com_ptr<IEventConnectionHelper> copy_connection;
        if (SUCCEEDED(AfCreateInstance(CLSID_EventConnectionHelper, nullptr, create_context, uuidof<IEventConnectionHelper>(),
                                       copy_connection.put_void())) &&
            copy_connection)
            copy_connection->Connect(GetOwnUnknown(), uuidof<IMdModelEvents>(), copy.get());
        // During the run the tool's event connection is the copy's.
        m_connection = copy_connection;

        const auto display = com_query<IGPEnvironmentSettings2>(environment);
        VARIANT_BOOL display_before = VARIANT_TRUE;
        if (display) {
            display->get_AddOutputsToDisplay(&display_before);
            display->put_AddOutputsToDisplay(VARIANT_FALSE);
        }
        const bool protect = !m_password.empty();
        const auto messages_switch = com_query<IGPProtectedRun>(messages);
        const auto cancel_switch = com_query<IGPProtectedRun>(cancel);
        VARIANT_BOOL protected_before = VARIANT_FALSE;
        if (protect) {
            if (messages_switch) {
                messages_switch->get_Protected(&protected_before);
                messages_switch->put_Protected(VARIANT_TRUE);
            }
            if (cancel_switch)
                cancel_switch->put_Protected(VARIANT_TRUE);
        }
        if (m_run_flag != 0)
            if (const auto path = com_query<IMdModelPath>(copy.get()))
                path->put_RunFlag(VARIANT_TRUE);

        const auto run = com_query<IMdModelRun>(copy.get());
        hr = run ? run->RunModel(cancel, -1, environment, messages, VARIANT_TRUE) : E_FAIL;

        if (protect) {
            if (messages_switch)
                messages_switch->put_Protected(protected_before);
            if (cancel_switch)
                cancel_switch->put_Protected(protected_before);
        }
        if (display)
            display->put_AddOutputsToDisplay(display_before);
        m_running = VARIANT_FALSE;
        if (copy_connection)
            copy_connection->Disconnect(copy.get());
        copy_connection = nullptr;
        m_connection = nullptr;
        ConnectModelEvents();

        com_ptr<IGPMessages> dropped;
        TakeBackRunValues(values, variables.get(), dropped.put());
        UpdateModelVariables(copy.get(), environment);
        tear_down(copy.get());
        return hr;
    });
}

STDMETHODIMP GPModelTool::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPTool> self = com_query<IGPTool>(Self());
        ToolboxPathSetting toolbox_path(self.get());
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        RETURN_HR_IF(E_POINTER, parameter == nullptr || layer == nullptr);
        *layer = nullptr;
        if (m_tool_helper2) {
            const HRESULT hr = m_tool_helper2->GetParameterLayer(parameter, layer);
            if (FAILED(hr) || *layer != nullptr)
                return hr;
        }
        unique_bstr display;
        parameter->get_DisplayName(display.put());
        com_ptr<IGPVariable> variable;
        GetModelVariable(display.get(), variable.put());
        if (variable && m_variable_test) {
            m_variable_test->GetLayerFile(variable.get(), layer);
            if (*layer != nullptr)
                return S_OK;
        }
        com_ptr<IGPValue> value;
        parameter->get_Value(value.put());
        if (com_query<IGPVariable>(value.get()) && m_tool_helper) {
            const std::wstring path = GeoprocessingUtil::GetLayerFileFromVariable(value.get());
            if (!path.empty()) {
                unique_bstr text(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
                com_ptr<IUnknown> opened;
                m_tool_helper->MakeLayerFile(text.get(), opened.put());
                com_ptr<IUnknown> symbology;
                if (const auto chain = com_query<IGPLayerSymbology>(opened.get()))
                    chain->get_Symbology(symbology.put());
                if (const auto writable = com_query<IGPXMLWritable>(symbology.get())) {
                    *layer = com_query<IUnknown>(writable.get()).detach();
                    return S_OK;
                }
            }
        }
        return GetDefaultOutputLayerFile(parameter, layer);
    });
}
