// Validating and running a model: each process's tool is given copies of its parameters
// whose variable values are replaced by the variables' own values; a run writes the output
// values back into the variables the process makes.
#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

#include "host/framework/geodatabase_interfaces.h"
#include "host/model/model_internal.h"
#include "host/model/model_run.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace model_component {

namespace {

struct bound_parameter {
    com_ptr<IGPParameter> parameter;  // the process's own
    com_ptr<IGPVariable> variable;    // the variable its value is, or null
    LONG direction = 0;
};

std::vector<bound_parameter> bound_parameters(IMdProcess* process)
{
    std::vector<bound_parameter> result;
    com_ptr<IArray> parameters;
    LONG count = 0;
    if (FAILED(process->get_Parameters(parameters.put())) || !parameters)
        return result;
    parameters->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> entry;
        parameters->get_Element(i, entry.put());
        bound_parameter bound;
        bound.parameter = entry.as<IGPParameter>();
        if (!bound.parameter)
            continue;
        bound.parameter->get_Direction(&bound.direction);
        com_ptr<IGPValue> value;
        if (SUCCEEDED(bound.parameter->get_Value(value.put())) && value)
            bound.variable = value.as<IGPVariable>();
        result.push_back(std::move(bound));
    }
    return result;
}

std::vector<com_ptr<IMdProcess>> processes_of(IMdModel* model)
{
    std::vector<com_ptr<IMdProcess>> result;
    com_ptr<IEnumMdProcess> processes;
    if (FAILED(model->get_Processes(processes.put())) || !processes)
        return result;
    com_ptr<IMdProcess> process;
    while (processes->Next(process.put()) == S_OK)
        result.push_back(std::move(process));
    return result;
}

// The process's tool; a process that knows only a name opens it and keeps the tool.
com_ptr<IGPTool> tool_of(IMdProcess* process)
{
    const com_ptr<IMdProcessTool> holder = com_ptr<IMdProcess>(process).as<IMdProcessTool>();
    com_ptr<IGPTool> tool;
    if (holder && SUCCEEDED(holder->get_Tool(tool.put())) && tool)
        return tool;
    com_ptr<IGPToolName> name;
    if (FAILED(process->get_ToolName(name.put())) || !name)
        return {};
    const com_ptr<IName> openable = name.as<IName>();
    com_ptr<IUnknown> opened;
    if (!openable || FAILED(openable->Open(opened.put())) || !opened)
        return {};
    tool = opened.as<IGPTool>();
    if (tool && holder)
        holder->putref_Tool(tool.get());
    return tool;
}

std::wstring name_of(IUnknown* element)
{
    const com_ptr<IMdElement> as_element = com_ptr<IUnknown>(element).as<IMdElement>();
    BSTR raw = nullptr;
    if (!as_element || FAILED(as_element->get_Name(&raw)))
        return {};
    unique_bstr name(raw);
    return raw != nullptr ? std::wstring(raw) : std::wstring();
}

// Copies of the process's parameters for its tool: a variable value is replaced by a copy
// of the variable's own value (none while the variable has none).
HRESULT tool_values(const std::vector<bound_parameter>& bound, com_ptr<IArray>& values)
{
    RETURN_IF_FAILED(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), values.put_void()));
    for (const bound_parameter& item : bound) {
        const com_ptr<IClone> source = item.parameter.as<IClone>();
        com_ptr<IClone> copy;
        RETURN_HR_IF(E_FAIL, !source);
        RETURN_IF_FAILED(source->Clone(copy.put()));
        if (item.variable) {
            const com_ptr<IGPParameterEdit> edit = copy.as<IGPParameterEdit>();
            RETURN_HR_IF(E_FAIL, !edit);
            com_ptr<IGPValue> value;
            item.variable->get_Value(value.put());
            com_ptr<IClone> value_copy;
            if (const com_ptr<IClone> cloneable = value.as<IClone>())
                RETURN_IF_FAILED(cloneable->Clone(value_copy.put()));
            RETURN_IF_FAILED(edit->putref_Value(value_copy.as<IGPValue>().get()));
        }
        RETURN_IF_FAILED(values->Add(copy.get()));
    }
    return S_OK;
}

HRESULT new_messages(com_ptr<IGPMessages>& messages)
{
    return CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessages>(), messages.put_void());
}

void add_error(IGPMessages* messages, const std::wstring& text)
{
    if (messages == nullptr)
        return;
    unique_bstr bstr(SysAllocString(text.c_str()));
    messages->AddFailure(bstr.get());
}

void append_messages(IGPMessages* target, IGPMessages* source)
{
    LONG count = 0;
    if (target == nullptr || source == nullptr || FAILED(source->get_Count(&count)))
        return;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        if (FAILED(source->GetMessage(i, message.put())) || !message)
            continue;
        // A validation keeps an empty message for each parameter that has nothing to say.
        BSTR raw = nullptr;
        message->get_Description(&raw);
        const unique_bstr text(raw);
        if (raw != nullptr && raw[0] != L'\0')
            target->Add(message.get());
    }
}

// The validation's message i belongs to parameter i: each is kept by the process under
// the parameter's name (a parameter without a message forgets an older one).
void keep_parameter_messages(IMdProcess* process, const std::vector<bound_parameter>& bound, IGPMessages* found)
{
    const com_ptr<IMdProcess2> second = com_ptr<IMdProcess>(process).as<IMdProcess2>();
    if (!second)
        return;
    for (size_t i = 0; i < bound.size(); ++i) {
        BSTR raw = nullptr;
        if (FAILED(bound[i].parameter->get_Name(&raw)))
            continue;
        const unique_bstr name(raw);
        com_ptr<IGPMessage> message;
        if (found != nullptr)
            found->GetMessage(static_cast<LONG>(i), message.put());
        second->PutParameterMessage(name.get(), message.get());
    }
}

}  // namespace

std::vector<com_ptr<IMdProcess>> run_order(IMdModel* model, bool* complete)
{
    const std::vector<com_ptr<IMdProcess>> processes = processes_of(model);
    // What each process needs made first: the variables of its inputs and preconditions.
    std::vector<std::vector<IUnknown*>> needs(processes.size());
    std::vector<std::vector<IUnknown*>> makes(processes.size());
    for (size_t i = 0; i < processes.size(); ++i) {
        for (const bound_parameter& item : bound_parameters(processes[i].get())) {
            if (!item.variable)
                continue;
            IUnknown* identity = item.variable.as<IUnknown>().get();
            (item.direction == 1 ? makes : needs)[i].push_back(identity);
        }
        com_ptr<IArray> preconditions;
        LONG count = 0;
        if (SUCCEEDED(processes[i]->get_Preconditions(preconditions.put())) && preconditions)
            preconditions->get_Count(&count);
        for (LONG k = 0; k < count; ++k) {
            com_ptr<IUnknown> element;
            preconditions->get_Element(k, element.put());
            if (element)
                needs[i].push_back(element.as<IUnknown>().get());
        }
    }
    std::unordered_set<IUnknown*> pending;  // variables some process not yet placed makes
    for (const auto& made : makes)
        pending.insert(made.begin(), made.end());
    std::vector<com_ptr<IMdProcess>> order;
    std::vector<bool> placed(processes.size(), false);
    bool progress = true;
    while (progress) {
        progress = false;
        for (size_t i = 0; i < processes.size(); ++i) {
            if (placed[i])
                continue;
            const bool ready = std::none_of(needs[i].begin(), needs[i].end(), [&](IUnknown* need) {
                // A process reading what it makes itself waits for nothing but itself.
                return pending.count(need) != 0 &&
                       std::find(makes[i].begin(), makes[i].end(), need) == makes[i].end();
            });
            if (!ready)
                continue;
            placed[i] = true;
            progress = true;
            order.push_back(processes[i]);
            // Recompute what is still pending: another unplaced process may make the same.
            pending.clear();
            for (size_t k = 0; k < processes.size(); ++k)
                if (!placed[k])
                    pending.insert(makes[k].begin(), makes[k].end());
            break;
        }
    }
    if (complete != nullptr)
        *complete = order.size() == processes.size();
    return order;
}

HRESULT validate_model(IMdModel* model, IGPEnvironmentManager* environment, IGPMessages** messages)
{
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    RETURN_HR_IF(E_POINTER, model == nullptr);
    com_ptr<IGPMessages> all;
    RETURN_IF_FAILED(new_messages(all));
    for (const com_ptr<IMdProcess>& process : processes_of(model)) {
        const com_ptr<IGPTool> tool = tool_of(process.get());
        bool valid = false;
        if (!tool) {
            add_error(all.get(), L"The tool of process " + name_of(process.get()) + L" cannot be opened.");
        } else {
            const std::vector<bound_parameter> bound = bound_parameters(process.get());
            com_ptr<IArray> values;
            RETURN_IF_FAILED(tool_values(bound, values));
            com_ptr<IGPMessages> found;
            const HRESULT hr = tool->Validate(values.get(), VARIANT_FALSE, environment, found.put());
            VARIANT_BOOL errors = VARIANT_FALSE;
            if (found)
                found->get_HasErrors(&errors);
            valid = SUCCEEDED(hr) && errors == VARIANT_FALSE;
            keep_parameter_messages(process.get(), bound, found.get());
            append_messages(all.get(), found.get());
            if (FAILED(hr))
                add_error(all.get(), L"The tool of process " + name_of(process.get()) + L" could not be validated.");
        }
        process->put_IsValid(valid ? VARIANT_TRUE : VARIANT_FALSE);
    }
    *messages = all.detach();
    return S_OK;
}

namespace {

// The values of `values` (copies made by tool_values) back into the process: into the
// variable a parameter is bound to, else into the process's own parameter. Only outputs
// when `outputs_only`.
void take_back(const std::vector<bound_parameter>& bound, IArray* values, bool outputs_only)
{
    for (size_t i = 0; i < bound.size(); ++i) {
        if (outputs_only && bound[i].direction != 1)
            continue;
        com_ptr<IUnknown> entry;
        values->get_Element(static_cast<LONG>(i), entry.put());
        com_ptr<IGPValue> result;
        if (const com_ptr<IGPParameter> ran = entry.as<IGPParameter>())
            ran->get_Value(result.put());
        if (bound[i].variable) {
            bound[i].variable->putref_Value(result.get());
        } else if (const com_ptr<IGPParameterEdit> edit = bound[i].parameter.as<IGPParameterEdit>()) {
            edit->putref_Value(result.get());
        }
    }
}

}  // namespace

HRESULT validate_process(IMdProcess* process, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                         IGPMessages** messages)
{
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    RETURN_HR_IF(E_POINTER, process == nullptr);
    const com_ptr<IGPTool> tool = tool_of(process);
    RETURN_HR_IF(E_FAIL, !tool);
    const std::vector<bound_parameter> bound = bound_parameters(process);
    com_ptr<IArray> values;
    RETURN_IF_FAILED(tool_values(bound, values));
    const HRESULT hr = tool->Validate(values.get(), update, environment, messages);
    if (update != VARIANT_FALSE)
        take_back(bound, values.get(), false);
    return hr;
}

HRESULT execute_process(IMdProcess* process, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                        IGPMessages* messages)
{
    RETURN_HR_IF(E_POINTER, process == nullptr);
    const com_ptr<IGPTool> tool = tool_of(process);
    if (!tool) {
        add_error(messages, L"The tool of process " + name_of(process) + L" cannot be opened.");
        return E_FAIL;
    }
    const std::vector<bound_parameter> bound = bound_parameters(process);
    com_ptr<IArray> values;
    RETURN_IF_FAILED(tool_values(bound, values));
    const HRESULT hr = tool->Execute(values.get(), cancel, environment, messages);
    // What a failed run wrote stays visible to the caller, who decides what to keep.
    take_back(bound, values.get(), true);
    return hr;
}

HRESULT run_model(IMdModel* model, ITrackCancel* cancel, IGPEnvironmentManager* environment, IGPMessages* messages,
                  const run_events& events)
{
    RETURN_HR_IF(E_POINTER, model == nullptr);
    bool complete = true;
    const std::vector<com_ptr<IMdProcess>> order = run_order(model, &complete);
    if (!complete) {
        add_error(messages, L"The model cannot run: its processes wait on each other.");
        return E_FAIL;
    }
    for (const com_ptr<IMdProcess>& process : order) {
        VARIANT_BOOL go_on = VARIANT_TRUE;
        if (cancel != nullptr && SUCCEEDED(cancel->Continue(&go_on)) && go_on == VARIANT_FALSE)
            return E_ABORT;
        IUnknown* element = process.as<IUnknown>().get();
        events.starting(element);
        HRESULT hr = S_OK;
        const std::vector<bound_parameter> bound = bound_parameters(process.get());
        com_ptr<IArray> values;
        const com_ptr<IGPTool> tool = tool_of(process.get());
        if (!tool) {
            add_error(messages, L"The tool of process " + name_of(element) + L" cannot be opened.");
            hr = E_FAIL;
        } else {
            hr = tool_values(bound, values);
            if (SUCCEEDED(hr))
                hr = tool->Execute(values.get(), cancel, environment, messages);
        }
        if (SUCCEEDED(hr)) {
            for (size_t i = 0; i < bound.size(); ++i) {
                if (bound[i].direction != 1 || !bound[i].variable)
                    continue;
                com_ptr<IUnknown> entry;
                values->get_Element(static_cast<LONG>(i), entry.put());
                com_ptr<IGPValue> result;
                if (const com_ptr<IGPParameter> ran = entry.as<IGPParameter>())
                    ran->get_Value(result.put());
                bound[i].variable->putref_Value(result.get());
            }
        }
        events.ended(element, hr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

}  // namespace model_component
