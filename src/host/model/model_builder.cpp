/*
 * Builds a model through its COM interfaces and reads its links back as pairs of element ids. The
 * add functions create an object, fill it, and hand it to its model or process as the last step,
 * so a failure on the way leaves that owner without a half-made element. In the other direction,
 * connections() walks the variables and then the processes, and element_connections() filters its
 * result. An id of 0 from element_id means there is no element to link to. Failures show as a null
 * pointer or a shorter or empty list, not as an error code.
 */
#include "host/model/model_builder.h"

#include "host/model/model_internal.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"

namespace model_component {

namespace {

bool name_element(IMdElement* element, LONG id, const std::wstring& name)
{
    // The length is passed explicitly, so an empty name still gives a non-null BSTR and null means
    // the allocation failed.
    unique_bstr text(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
    return text && SUCCEEDED(element->put_ID(id)) && SUCCEEDED(element->put_Name(text.get())) &&
           SUCCEEDED(element->put_Title(text.get()));
}

}  // namespace

com_ptr<IMdModel> new_model() noexcept
{
    com_ptr<IMdModel> model;
    make(CLSID_MdModel, model);
    return model;
}

com_ptr<IMdVariable> add_variable(IMdModel* model, LONG id, const std::wstring& name, IGPDataType* type,
                                  IGPValue* value) noexcept
{
    com_ptr<IMdVariable> variable;
    // The model is tested first, so a null one creates no object.
    if (model == nullptr || FAILED(make(CLSID_MdVariable, variable)))
        return {};
    const com_ptr<IGPVariable> holder = com_query<IGPVariable>(variable.get());
    const com_ptr<IMdModelState> state = com_query<IMdModelState>(model);
    // The chain stops at its first failure, and AddElement must stay last. It does not check ids:
    // a duplicate is accepted, and FindElement then gives the element added first.
    if (!holder || !state || !name_element(com_query<IMdElement>(variable.get()).get(), id, name) ||
        FAILED(holder->putref_DataType(type)) || FAILED(holder->putref_Value(value)) ||
        FAILED(state->AddElement(variable.get())))
        return {};
    return variable;
}

com_ptr<IMdProcess> add_process(IMdModel* model, LONG id, const std::wstring& name, IGPToolName* tool) noexcept
{
    com_ptr<IMdProcess> process;
    if (model == nullptr || FAILED(make(CLSID_MdProcess, process)))
        return {};
    const com_ptr<IMdProcessTool> holder = com_query<IMdProcessTool>(process.get());
    const com_ptr<IMdModelState> state = com_query<IMdModelState>(model);
    // The process joins the model with its tool name but no parameters; add_process_parameter
    // supplies those afterwards, in call order.
    if (!holder || !state || !name_element(com_query<IMdElement>(process.get()).get(), id, name) ||
        FAILED(holder->putref_ToolName(tool)) || FAILED(state->AddElement(process.get())))
        return {};
    return process;
}

com_ptr<IMdProcessParameter> add_process_parameter(IMdProcess* process, const std::wstring& name, IGPDataType* type,
                                                   LONG direction, IGPValue* value) noexcept
{
    com_ptr<IMdProcessParameter> item;
    com_ptr<IGPParameterEdit> edit;
    if (process == nullptr || FAILED(make(CLSID_MdProcessParameter, item)) ||
        FAILED(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameterEdit>(),
                                edit.put_void())))
        return {};
    unique_bstr text(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
    const com_ptr<IGPParameter> parameter = com_query<IGPParameter>(edit.get());
    // The parameter must be in the item before the value, because the item's putref_Value writes
    // to the parameter it holds. That call also marks the value as set by the user, so a null
    // value skips it.
    if (!text || !parameter || FAILED(edit->put_Name(text.get())) || FAILED(edit->putref_DataType(type)) ||
        FAILED(edit->put_Direction(direction)) || FAILED(item->putref_Parameter(parameter.get())) ||
        (value != nullptr && FAILED(item->putref_Value(value))) || FAILED(process->AddParameter(item.get())))
        return {};
    return item;
}

com_ptr<IGPEnvironment> new_environment(const std::wstring& name, IGPDataType* type, IGPValue* value) noexcept
{
    com_ptr<IGPEnvironment> environment;
    if (FAILED(make(CLSID_MdEnvironment, environment)))
        return {};
    unique_bstr text(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
    // The setting belongs to no list yet; the caller adds it to a model's or a process's
    // environments.
    if (!text || FAILED(environment->put_Name(text.get())) || FAILED(environment->putref_DataType(type)) ||
        FAILED(environment->putref_Value(value)))
        return {};
    return environment;
}

// Feedback links come first, then for each process its parameters, environments and preconditions.
// If process 2 reads variable 1 and writes variable 3, the result is {1, 2, 101} and {2, 3, 101}.
std::vector<connection> connections(IMdModel* model) noexcept
{
    std::vector<connection> found;
    try {
        com_ptr<IEnumMdVariable> variables;
        if (model != nullptr && SUCCEEDED(model->get_Variables(variables.put())) && variables) {
            for (com_ptr<IMdVariable> variable; variables->Next(variable.put()) == S_OK && variable;) {
                com_ptr<IUnknown> feedback;
                if (const com_ptr<IMdVariableList> list = com_query<IMdVariableList>(variable.get()))
                    list->get_FeedbackElement(feedback.put());
                // The pointer stays null for a variable without feedback, which relies on
                // element_id giving 0 for null.
                if (const LONG to = element_id(feedback.get()); to != 0)
                    found.push_back({element_id(variable.get()), to, md_connection_feedback});
            }
        }
        com_ptr<IEnumMdProcess> processes;
        // Feedback links already found are still returned when the processes cannot be read.
        if (model == nullptr || FAILED(model->get_Processes(processes.put())) || !processes)
            return found;
        for (com_ptr<IMdProcess> process; processes->Next(process.put()) == S_OK && process;) {
            const LONG self = element_id(process.get());
            com_ptr<IArray> parameters;
            // Stays 0 when the array cannot be had, so the loop below never touches a null
            // pointer.
            LONG count = 0;
            if (SUCCEEDED(process->get_Parameters(parameters.put())) && parameters)
                parameters->get_Count(&count);
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> item;
                parameters->get_Element(i, item.put());
                const com_ptr<IGPParameter> parameter = com_query<IGPParameter>(item.get());
                com_ptr<IGPValue> value;
                LONG direction = 0;
                if (!parameter || FAILED(parameter->get_Value(value.put())))
                    continue;
                parameter->get_Direction(&direction);
                // A variable can stand as the parameter's value itself, so its id is read straight
                // from the value; a plain value gives 0 and no connection.
                if (const LONG id = element_id(value.get()); id != 0) {
                    // Any direction other than 0 counts as output, which swaps the two ends.
                    if (direction == 0)
                        found.push_back({id, self, md_connection_parameter});
                    else
                        found.push_back({self, id, md_connection_parameter});
                }
            }
            com_ptr<IMdEnvironments> environments;
            LONG settings = 0;
            if (SUCCEEDED(process->get_Environments(environments.put())) && environments)
                environments->get_Count(&settings);
            for (LONG i = 0; i < settings; ++i) {
                com_ptr<IGPEnvironment> environment;
                com_ptr<IGPValue> value;
                if (SUCCEEDED(environments->get_Environment(i, environment.put())) && environment &&
                    SUCCEEDED(environment->get_Value(value.put())))
                    if (const LONG id = element_id(value.get()); id != 0)
                        found.push_back({id, self, md_connection_environment});
            }
            com_ptr<IArray> preconditions;
            LONG conditions = 0;
            if (SUCCEEDED(process->get_Preconditions(preconditions.put())) && preconditions)
                preconditions->get_Count(&conditions);
            for (LONG i = 0; i < conditions; ++i) {
                com_ptr<IUnknown> element;
                preconditions->get_Element(i, element.put());
                // A precondition is the element itself, so no value has to be fetched first.
                if (const LONG id = element_id(element.get()); id != 0)
                    found.push_back({id, self, md_connection_precondition});
            }
        }
    } catch (...) {
        // push_back can throw, and an exception leaving a noexcept function would end the program.
        // The partial list is dropped.
        found.clear();
    }
    return found;
}

std::vector<connection> element_connections(IMdModel* model, LONG id, LONG direction, LONG type) noexcept
{
    std::vector<connection> found;
    try {
        // The whole list is rebuilt on each call, so a caller asking about many elements does
        // better to call connections() once.
        for (const connection& each : connections(model)) {
            // Only 1 selects leaving connections; any other direction means arriving. With {1, 2,
            // 101} and {2, 3, 101}, id 2 gives the second for direction 1 and the first for
            // direction 0.
            if ((direction == 1 ? each.from : each.to) != id)
                continue;
            if (type != md_connection_any && each.type != type)
                continue;
            found.push_back(each);
        }
    } catch (...) {
        found.clear();
    }
    return found;
}

}  // namespace model_component
