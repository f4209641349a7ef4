// The writer of "tool.model": a model tool's model as a JSON tree.
#include <exception>

#include "host/framework/geodatabase_interfaces.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_format/content/model_content_internal.h"
#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/parameters/datatype_records.h"
#include "toolbox_format/parameters/parameter_values.h"

namespace lib_utbx {

using model_detail::append_member;
using model_detail::take_text;

namespace {

// Adds one unnamed child that holds the number as text. The empty key is the way this writer adds
// list items, here and for variables, processes and list values. A null result from add_child
// means there is no node to write to, so the value is dropped.
void put_list_item(const tnode& list, std::int32_t value)
{
    const tnode item = list.add_child(L"");
    if (!item.is_null())
        item.node()->put_value(std::to_wstring(value));
}

void put_id_list(const tnode& node, std::wstring_view key, const std::vector<std::int32_t>& ids)
{
    const tnode list = node.add_child(key);
    for (const std::int32_t id : ids)
        put_list_item(list, id);
}

// Compares with VARIANT_FALSE rather than VARIANT_TRUE, so a nonzero value other than -1 also
// counts as true.
bool is_true(VARIANT_BOOL value) { return value != VARIANT_FALSE; }

// The element is dereferenced without a check, so the caller must pass a non-null pointer.
std::wstring element_name(IMdElement* element)
{
    BSTR raw = nullptr;
    return take_text(element->get_Name(&raw), raw);
}

// Builds the error with code 1, the same code the exception handlers in this file use. The text is
// what tells the failures apart.
utbx::error_type unexpected(std::wstring_view what) { return {1, std::wstring(what)}; }

// The names of the model's own environment settings.
std::set<std::wstring> setting_names(IMdEnvironments* environments)
{
    std::set<std::wstring> names;
    LONG count = 0;
    if (environments == nullptr || FAILED(environments->get_Count(&count)))
        return names;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPEnvironment> environment;
        if (SUCCEEDED(environments->get_Environment(i, environment.put())) && environment) {
            BSTR raw = nullptr;
            names.insert(take_text(environment->get_Name(&raw), raw));
        }
    }
    return names;
}

// Writes straight into the target as it reads the model, so an error return can leave a partly
// filled tree. Callers have to look at the returned error before they use the target. Exceptions
// pass through here and are turned into errors by write_model.
utbx::error_type write_model_parts(IGPModelTool* tool, std::wstring_view folder, const tnode& target, const rc_context& texts,
                                   std::wostringstream& messages)
{
    com_ptr<IUnknown> model_object;
    if (tool == nullptr || FAILED(tool->get_Model(model_object.put())) || !model_object)
        return unexpected(L"unexpected");
    const com_ptr<IMdModel> model = com_query<IMdModel>(model_object.get());
    if (!model)
        return unexpected(L"unexpected");
    // Holds the model's state for the rest of the function. Every return below, early or not, runs
    // the destructor that gives the state back. Declared after the model pointers and before the
    // enumerators, it is destroyed after the enumerators and before the model is released.
    const model_state_guard state(model_object.get());

    target.put_text(L"version", L"1.0");
    // The flag starts as false and a failed call counts as invalid, so the member is missing only
    // when the model positively reports itself valid. For a process the rule is the reverse: there
    // a failed call writes nothing.
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (FAILED(model->get_IsValid(&valid)) || !is_true(valid))
        target.put_bool(L"valid", false);

    if (const com_ptr<IMdModelIteration> iteration = com_query<IMdModelIteration>(model.get())) {
        LONG type = 0;
        if (SUCCEEDED(iteration->get_IterationType(&type)) && type != 0)
            target.put_text(L"iteration_type", name_of_value(iteration_type_names(), type));
        // Starts at 1 because 1 is the value that isn't written. A call that fails and leaves the
        // variable alone therefore adds no member, while a count of 5 is written as 5.
        LONG count = 1;
        iteration->get_IterationCount(&count);
        if (count != 1)
            target.put_int(L"iteration_count", count);
        com_ptr<IMdElement> element;
        LONG id = 0;
        if (SUCCEEDED(iteration->get_IterationElement(element.put())) && element && SUCCEEDED(element->get_ID(&id)) && id != 0)
            target.put_int(L"iteration_element_id", id);
    }

    // Each parameter is entered under both its name and its display name, because
    // write_model_variable looks it up by the element's name, which may be either one. A null
    // parameter list leaves the map empty, and then every variable is written in full with its own
    // type and value.
    model_parameter_map parameters;
    {
        const com_ptr<IGPTool> gp_tool = com_query<IGPTool>(tool);
        com_ptr<IArray> list;
        if (!gp_tool || FAILED(gp_tool->get_ParameterInfo(list.put())))
            return unexpected(L"unexpected. get_ParameterInfo() failed");
        LONG count = 0;
        if (list)
            list->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> item;
            list->get_Element(i, item.put());
            const com_ptr<IGPParameter> parameter = com_query<IGPParameter>(item.get());
            // Array items that aren't parameters are passed over and don't fail the write.
            if (!parameter)
                continue;
            BSTR raw = nullptr;
            parameters.emplace(take_text(parameter->get_Name(&raw), raw), parameter);
            raw = nullptr;
            parameters.emplace(take_text(parameter->get_DisplayName(&raw), raw), parameter);
        }
    }

    com_ptr<IEnumMdVariable> variables;
    if (SUCCEEDED(model->get_Variables(variables.put())) && variables) {
        const tnode list = target.add_child(L"variables");
        // The loop ends on anything but S_OK. An enumerator reports its end with S_FALSE, which is
        // a success code, so a SUCCEEDED test would not stop here.
        for (;;) {
            com_ptr<IMdVariable> variable;
            if (variables->Next(variable.put()) != S_OK || !variable)
                break;
            // The first variable that fails ends the whole write, and its error goes to the caller
            // unchanged. Processes are treated the same way below.
            if (utbx::error_type error = write_model_variable(parameters, variable.get(), list.add_child(L""), texts);
                error.failed())
                return error;
        }
    }

    // The settings are fetched ahead of the processes because the names of the model's
    // environments decide what each process leaves out. Their own members are written last, after
    // the processes.
    com_ptr<IMdModelSettings> settings;
    model->get_Settings(settings.put());
    com_ptr<IMdEnvironments> model_environments;
    if (settings)
        settings->get_Environments(model_environments.put());

    com_ptr<IEnumMdProcess> processes;
    if (SUCCEEDED(model->get_Processes(processes.put())) && processes) {
        const std::set<std::wstring> skip = setting_names(model_environments.get());
        const tnode list = target.add_child(L"processes");
        for (;;) {
            com_ptr<IMdProcess> process;
            if (processes->Next(process.put()) != S_OK || !process)
                break;
            if (utbx::error_type error = write_model_process(process.get(), list.add_child(L""), texts, skip, folder);
                error.failed())
                return error;
            // Reached only for a process that was written without error, so the stream gets
            // messages in process order up to the first failure.
            append_process_messages(process.get(), messages);
        }
    }

    if (settings) {
        // Only departures from a default are stored. The first and third settings count as on by
        // default and are written under a negated key: adding outputs to the map turned off
        // becomes "no_outputs_to_map": true. Before each call the flag is reset to the default of
        // the setting about to be read.
        VARIANT_BOOL flag = VARIANT_TRUE;
        if (SUCCEEDED(settings->get_AddOutputsToMap(&flag)) && !is_true(flag))
            target.put_bool(L"no_outputs_to_map", true);
        flag = VARIANT_FALSE;
        if (SUCCEEDED(settings->get_OverwriteOutput(&flag)) && is_true(flag))
            target.put_bool(L"overwrite_output", true);
        flag = VARIANT_TRUE;
        if (SUCCEEDED(settings->get_RemoveOverwrittenLayers(&flag)) && !is_true(flag))
            target.put_bool(L"keep_overwritten_layers", true);
        // The empty skip set makes the model write all its readable environments, the same ones
        // the processes left out by name.
        write_model_environments({}, model_environments.get(), target);
    }
    return {};
}

// Used for variables whose list type is nonzero. An empty list or a failed count returns before
// "values" is added, and "current" is then not written either.
void write_list_values(IMdVariableList* list, IGPDataType* type, const tnode& node)
{
    LONG count = 0;
    if (FAILED(list->get_ValueCount(&count)) || count < 1)
        return;
    const tnode values = node.add_child(L"values");
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPValue> value;
        list->get_ListValue(i, value.put());
        // The item is added even if the value could not be read, so positions in "values" keep
        // matching the indexes of the list.
        const tnode item = values.add_child(L"");
        write_model_value(value.get(), item, type);
        VARIANT_BOOL altered = VARIANT_FALSE;
        if (SUCCEEDED(list->get_ListAltered(i, &altered)) && is_true(altered))
            item.put_bool(L"altered", true);
    }
    // Index 0 is not written. A missing "current" therefore stands for the first item or for an
    // index that couldn't be read.
    LONG current = 0;
    if (SUCCEEDED(list->get_CurrentIndex(&current)) && current >= 1)
        node.put_int(L"current", current);
}

}  // namespace

// Takes the state if the model offers IMdModelState. m_taken records whether that worked, so that
// the destructor gives back only a state that was really taken. A model without the interface
// simply goes unguarded.
model_state_guard::model_state_guard(IUnknown* model) noexcept
{
    m_state = com_query<IMdModelState>(model);
    if (m_state)
        m_taken = SUCCEEDED(m_state->TakeState(&m_value));
}

model_state_guard::~model_state_guard()
{
    if (m_state && m_taken)
        m_state->GiveState(m_value);
}

// Writes what variables and processes have in common and returns the element's id, or -1 on
// failure. The callers need the id: a variable builds a text key from it. They treat -1 as the
// failure signal, so it can't serve as a real id.
int write_model_element(IUnknown* element, const tnode& node, const rc_context& texts) noexcept
{
    try {
        const com_ptr<IMdElement> item = com_query<IMdElement>(element);
        if (!item)
            return -1;
        LONG id = 0;
        BSTR raw = nullptr;
        VARIANT_BOOL altered = VARIANT_FALSE, marked = VARIANT_FALSE, current = VARIANT_FALSE, valid = VARIANT_TRUE,
                     reserved = VARIANT_FALSE;
        const HRESULT hr = item->GetProperties(&id, &raw, &altered, &marked, &current, &valid, &reserved);
        // The text is taken before the result is checked, so that raw has been handed to take_text
        // on the failing path too.
        const std::wstring title = take_text(hr, raw);
        if (FAILED(hr))
            return -1;
        node.put_int(L"id", id);
        // The title goes through the text table under a key made from the id. Element 12 uses the
        // key "model.element12", so ids must be unique within the model for the keys not to
        // collide.
        node.put_text(L"title", texts.place(L"model.element" + std::to_wstring(id), title));
        if (is_true(altered))
            node.put_bool(L"altered", true);
        if (is_true(marked))
            node.put_bool(L"marked", true);
        if (is_true(current))
            node.put_bool(L"current", true);
        if (!is_true(valid))
            node.put_bool(L"valid", false);
        return id;
    } catch (...) {
        return -1;
    }
}

// Returns one id per value, in order, with 0 for a value that isn't a model element. Element 5, a
// literal, then element 7 gives 5, 0, 7. If no value is an element the result is empty, which
// tells write_model_value to store plain values instead.
std::vector<std::int32_t> collect_element_ids(IGPMultiValue* values) noexcept
{
    std::vector<std::int32_t> ids;
    try {
        LONG count = 0;
        bool any = false;
        if (values == nullptr || FAILED(values->get_Count(&count)))
            return ids;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPValue> value;
            values->get_Value(i, value.put());
            LONG id = 0;
            if (const com_ptr<IMdElement> element = com_query<IMdElement>(value.get())) {
                element->get_ID(&id);
                any = true;
            }
            ids.push_back(id);
        }
        if (!any)
            ids.clear();
    } catch (...) {
        // A partial list would no longer line up with the values, so an exception discards it. The
        // caller then sees the same empty result as for values without elements.
        ids.clear();
    }
    return ids;
}

// Flattens the table row by row, so the cell at (row, column) ends up at row * columns + column.
// With 3 columns, cell (1, 2) is entry 5. Cells that aren't elements give 0 to keep that
// arithmetic valid, and a table without any element gives an empty list.
std::vector<std::int32_t> collect_table_element_ids(IGPValueTable* table) noexcept
{
    std::vector<std::int32_t> ids;
    try {
        LONG rows = 0, columns = 0;
        bool any = false;
        if (table == nullptr || FAILED(table->get_RowCount(&rows)) || FAILED(table->get_ColumnCount(&columns)))
            return ids;
        for (LONG row = 0; row < rows; ++row) {
            for (LONG column = 0; column < columns; ++column) {
                com_ptr<IGPValue> value;
                table->GetValue(row, column, value.put());
                LONG id = 0;
                if (const com_ptr<IMdElement> element = com_query<IMdElement>(value.get())) {
                    element->get_ID(&id);
                    any = true;
                }
                ids.push_back(id);
            }
        }
        if (!any)
            ids.clear();
    } catch (...) {
        ids.clear();
    }
    return ids;
}

// Tries the most specific form first: a value that is itself an element is stored as its id alone.
// A multivalue with elements is stored as a list of ids, and anything else as a plain value.
// Exceptions end here because the function is noexcept, so the node may stay empty or incomplete
// without the caller being told.
void write_model_value(IGPValue* value, const tnode& node, IGPDataType* type) noexcept
{
    try {
        if (value == nullptr)
            return;
        if (const com_ptr<IMdElement> element = com_query<IMdElement>(value)) {
            LONG id = 0;
            element->get_ID(&id);
            node.put_int(L"element_id", id);
            return;
        }
        if (const com_ptr<IGPMultiValue> values = com_query<IGPMultiValue>(value)) {
            const std::vector<std::int32_t> ids = collect_element_ids(values.get());
            if (!ids.empty()) {
                put_id_list(node, L"element_id", ids);
                return;
            }
        } else if (const com_ptr<IGPValueTable> table = com_query<IGPValueTable>(value)) {
            const std::vector<std::int32_t> ids = collect_table_element_ids(table.get());
            if (!ids.empty())
                put_id_list(node, L"element_id", ids);
        }
        write_parameter_value(value, node, type);
    } catch (...) {
    }
}

// A variable that matches a tool parameter is stored as a reference by "param_name", without data
// type or value. Any other variable carries its own type and either a list of values or a single
// one. Flags, connection, feedback and layers are written in both cases.
utbx::error_type write_model_variable(const model_parameter_map& parameters, IMdVariable* variable, const tnode& node,
                                      const rc_context& texts) noexcept
{
    try {
        const int id = write_model_element(variable, node, texts);
        if (id == -1)
            return unexpected(L"unexpected. get_ID() failed");
        VARIANT_BOOL flag = VARIANT_FALSE;
        if (SUCCEEDED(variable->get_AddToDisplay(&flag)) && is_true(flag))
            node.put_bool(L"addtodisplay", true);
        flag = VARIANT_FALSE;
        if (SUCCEEDED(variable->get_Intermediate(&flag)) && is_true(flag))
            node.put_bool(L"intermediate", true);
        const com_ptr<IMdVariableConnection> connection = com_query<IMdVariableConnection>(variable);
        if (connection) {
            LONG type = 0;
            if (SUCCEEDED(connection->get_ConnectionType(&type)) && type != 0)
                node.put_text(L"connection_type", name_of_value(connection_type_names(), type));
        }
        // This query repeats one that write_model_element has already made on the same object with
        // success, which is why the pointer goes to element_name without a check.
        const com_ptr<IMdElement> element = com_query<IMdElement>(variable);
        const auto found = parameters.find(element_name(element.get()));
        const bool is_parameter = found != parameters.end();
        if (is_parameter) {
            BSTR raw = nullptr;
            node.put_text(L"param_name", take_text(found->second->get_Name(&raw), raw));
        }
        const com_ptr<IMdVariableList> list = com_query<IMdVariableList>(variable);
        if (list) {
            com_ptr<IUnknown> feedback;
            LONG feedback_id = 0;
            if (SUCCEEDED(list->get_FeedbackElement(feedback.put())) && feedback)
                if (const com_ptr<IMdElement> target = com_query<IMdElement>(feedback.get()))
                    target->get_ID(&feedback_id);
            // The member depends on the feedback object and not on its id. A feedback object that
            // isn't an element is still recorded, with id 0.
            if (feedback)
                node.put_int(L"feedback_id", feedback_id);
        }
        if (!is_parameter) {
            const com_ptr<IGPVariable> holder = com_query<IGPVariable>(variable);
            flag = VARIANT_FALSE;
            if (holder && SUCCEEDED(holder->get_Derived(&flag)) && is_true(flag))
                node.put_bool(L"derived", true);
            com_ptr<IGPDataType> type;
            // The type is required for a variable that isn't a parameter, so a failure here is an
            // error and not a skipped member. Past this check holder is known to be non-null, and
            // the value branch below relies on that.
            if (!holder || FAILED(holder->get_DataType(type.put())) || !type)
                return unexpected(L"unexpected. get_DataType() failed.");
            // The id in the prefix keeps the texts of different variables' types apart: variable
            // 12 uses "12dt.".
            if (utbx::error_type error =
                    write_datatype(std::to_wstring(id) + L"dt.", type.get(), node.add_child(L"datatype"), texts);
                error.failed())
                return error;
            LONG list_type = 0;
            if (list) {
                if (SUCCEEDED(list->get_ListType(&list_type)) && list_type != 0)
                    node.put_text(L"list_type", name_of_value(list_type_names(), list_type));
                LONG valence = 0;
                if (SUCCEEDED(list->get_Valence(&valence)) && valence != 0)
                    node.put_int(L"valence", valence);
            }
            // list_type is still 0 when the variable has no list interface or its type can't be
            // read. Such a variable is written as a single value.
            if (list && list_type != 0) {
                write_list_values(list.get(), type.get(), node);
            } else {
                com_ptr<IGPValue> value;
                if (SUCCEEDED(holder->get_Value(value.put())) && value)
                    write_model_value(value.get(), node, type.get());
            }
        }
        if (connection) {
            BSTR raw = nullptr;
            if (const std::wstring layer = take_text(connection->get_SymbologyLayer(&raw), raw); !layer.empty())
                node.put_text(L"symbology_layer", layer);
        }
        if (const com_ptr<IMdVariableTemplate> layer_template = com_query<IMdVariableTemplate>(variable)) {
            BSTR raw = nullptr;
            if (const std::wstring layer = take_text(layer_template->get_TemplateLayer(&raw), raw); !layer.empty())
                node.put_text(L"template_layer", layer);
        }
        return {};
    } catch (const std::exception& e) {
        // The message is widened one char at a time, with no code page conversion.
        return {1, std::wstring(e.what(), e.what() + std::char_traits<char>::length(e.what()))};
    } catch (...) {
        return {1, L"Unknown exception"};
    }
}

// Adds a member only for a parameter that has something to store; a missing, unreadable or empty
// value adds nothing. The caller depends on this when it removes a "params" node that stayed
// empty.
void write_model_process_parameter(IUnknown* item, const tnode& params) noexcept
{
    try {
        const com_ptr<IGPParameter> parameter = com_query<IGPParameter>(item);
        if (!parameter)
            return;
        com_ptr<IGPValue> value;
        if (FAILED(parameter->get_Value(value.put())) || !value)
            return;
        // Elements bypass the emptiness test, because what gets stored for them is the id of the
        // linked element and not its present content. A value that can't report whether it is
        // empty is treated as empty.
        if (!com_query<IMdElement>(value.get())) {
            VARIANT_BOOL empty = VARIANT_TRUE;
            if (FAILED(value->IsEmpty(&empty)) || is_true(empty))
                return;
        }
        BSTR raw = nullptr;
        const tnode member = append_member(params, take_text(parameter->get_Name(&raw), raw));
        VARIANT_BOOL altered = VARIANT_FALSE;
        if (SUCCEEDED(parameter->get_Altered(&altered)) && is_true(altered))
            member.put_bool(L"altered", true);
        LONG direction = 0;
        if (SUCCEEDED(parameter->get_Direction(&direction)) && direction != 0)
            member.put_text(L"direction", name_of_value(parameter_direction_names(), direction));
        com_ptr<IGPDataType> type;
        parameter->get_DataType(type.put());
        write_model_value(value.get(), member, type.get());
    } catch (...) {
    }
}

// Serves both levels: a process passes the names set on the model as the skip set, and the model
// passes an empty one. With "extent" in the skip set, a process that has "extent" and "mask"
// writes only "mask".
void write_model_environments(const std::set<std::wstring>& skip, IMdEnvironments* environments, const tnode& node) noexcept
{
    try {
        LONG count = 0;
        if (environments == nullptr || FAILED(environments->get_Count(&count)))
            return;
        tnode list;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPEnvironment> environment;
            if (FAILED(environments->get_Environment(i, environment.put())) || !environment)
                continue;
            BSTR raw = nullptr;
            const std::wstring name = take_text(environment->get_Name(&raw), raw);
            if (skip.count(name) != 0)
                continue;
            // The list node is created when the first environment is kept, so a process whose
            // environments are all skipped gets no empty "environments" member.
            if (list.is_null())
                list = node.add_child(L"environments");
            const tnode member = append_member(list, name);
            com_ptr<IGPValue> value;
            com_ptr<IGPDataType> type;
            environment->get_DataType(type.put());
            if (SUCCEEDED(environment->get_Value(value.put())) && value)
                write_model_value(value.get(), member, type.get());
        }
    } catch (...) {
    }
}

// Writes the element part, then the tool reference, preconditions, parameters and environments.
// Only a missing element id, a system toolbox that won't open or an exception is an error; other
// parts that can't be read are left out.
utbx::error_type write_model_process(IMdProcess* process, const tnode& node, const rc_context& texts,
                                     const std::set<std::wstring>& skip, std::wstring_view folder) noexcept
{
    try {
        if (write_model_element(process, node, texts) == -1)
            return unexpected(L"unexpected. get_ID() failed");
        VARIANT_BOOL valid = VARIANT_TRUE;
        if (SUCCEEDED(process->get_IsValid(&valid)) && !is_true(valid))
            node.put_bool(L"valid", false);

        com_ptr<IGPToolName> tool_name;
        if (SUCCEEDED(process->get_ToolName(tool_name.put())) && tool_name) {
            // Kind 1 is the one that isn't written. It is set again after a failed call in case
            // the call changed the variable.
            LONG kind = 1;
            if (FAILED(tool_name->get_ToolType(&kind)))
                kind = 1;
            if (kind != 1)
                node.put_text(L"tool_type", name_of_value(tool_type_names(), kind));
            com_ptr<IName> toolbox_name;
            tool_name->get_ToolboxName(toolbox_name.put());
            VARIANT_BOOL system = VARIANT_FALSE;
            if (const com_ptr<IWerkbinNameImpl> impl = com_query<IWerkbinNameImpl>(toolbox_name.get()))
                impl->get_IsSystemToolbox(&system);
            // A system tool is stored by alias and name, not by path, and the toolbox must be
            // opened to learn its alias. Alias "analysis" with tool "Buffer" gives
            // "analysis.Buffer". The flag can only be true if toolbox_name answered the query
            // above, so it is non-null when Open is called.
            if (is_true(system)) {
                com_ptr<IUnknown> opened;
                const com_ptr<IWerkbin> toolbox =
                    SUCCEEDED(toolbox_name->Open(opened.put())) ? com_query<IWerkbin>(opened.get()) : com_ptr<IWerkbin>();
                if (!toolbox)
                    return unexpected(L"unexpected. open system toolbox() failed");
                BSTR raw = nullptr;
                const std::wstring alias = take_text(toolbox->get_Alias(&raw), raw);
                std::wstring name;
                if (const com_ptr<IDatasetName> dataset_name = com_query<IDatasetName>(tool_name.get())) {
                    raw = nullptr;
                    name = take_text(dataset_name->get_Name(&raw), raw);
                }
                node.put_text(L"system_tool", alias + L"." + name);
            } else if (const com_ptr<IName> full = com_query<IName>(tool_name.get())) {
                BSTR raw = nullptr;
                if (const std::wstring path = take_text(full->get_NameString(&raw), raw); !path.empty())
                    node.put_text(L"path", stored_tool_reference(path, folder));
            }
        }

        com_ptr<IArray> preconditions;
        LONG count = 0;
        if (SUCCEEDED(process->get_Preconditions(preconditions.put())) && preconditions)
            preconditions->get_Count(&count);
        // One precondition is stored as a plain number and several as a list under the same key,
        // so a reader must accept both forms. The form follows the count and not the usable ids:
        // two preconditions with ids 4 and 0 give a list holding just 4.
        if (count == 1) {
            com_ptr<IUnknown> element;
            preconditions->get_Element(0, element.put());
            LONG id = 0;
            if (const com_ptr<IMdElement> item = com_query<IMdElement>(element.get()))
                item->get_ID(&id);
            if (id > 0)
                node.put_int(L"precondition_id", id);
        } else if (count > 1) {
            std::vector<std::int32_t> ids;
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> element;
                preconditions->get_Element(i, element.put());
                LONG id = 0;
                if (const com_ptr<IMdElement> item = com_query<IMdElement>(element.get()))
                    item->get_ID(&id);
                if (id > 0)
                    ids.push_back(id);
            }
            if (!ids.empty())
                put_id_list(node, L"precondition_id", ids);
        }

        com_ptr<IArray> parameters;
        LONG parameter_count = 0;
        if (SUCCEEDED(process->get_Parameters(parameters.put())) && parameters)
            parameters->get_Count(&parameter_count);
        if (parameter_count > 0) {
            const tnode params = node.add_child(L"params");
            for (LONG i = 0; i < parameter_count; ++i) {
                com_ptr<IUnknown> item;
                parameters->get_Element(i, item.put());
                write_model_process_parameter(item.get(), params);
            }
            // The node was added before it was known whether any parameter would be kept. If all
            // were passed over it is removed again.
            if (params.node()->empty())
                node.remove_child(L"params");
        }

        com_ptr<IMdEnvironments> environments;
        if (SUCCEEDED(process->get_Environments(environments.put())))
            write_model_environments(skip, environments.get(), node);
        return {};
    } catch (const std::exception& e) {
        return {1, std::wstring(e.what(), e.what() + std::char_traits<char>::length(e.what()))};
    } catch (...) {
        return {1, L"Unknown exception"};
    }
}

// The entry point and exception boundary for write_model_parts. Being noexcept, it must turn
// whatever is thrown below into an error, or the program would terminate. By then unwinding has
// already given the model's state back.
utbx::error_type write_model(IGPModelTool* tool, std::wstring_view folder, const tnode& target, const rc_context& texts,
                             std::wostringstream& messages) noexcept
{
    try {
        return write_model_parts(tool, folder, target, texts, messages);
    } catch (const std::exception& e) {
        return {1, std::wstring(e.what(), e.what() + std::char_traits<char>::length(e.what()))};
    } catch (...) {
        return {1, L"Unknown exception"};
    }
}

}  // namespace lib_utbx
