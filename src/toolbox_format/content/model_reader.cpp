// The reader of "tool.model": a new model of the model component built from the stored tree.
#include <chrono>
#include <exception>

#include "com/class_ids.h"
#include "host/framework/framework_classes.h"
#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/python_host_interfaces.h"
#include "platform/com_activation.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "runtime_support/error_info.h"
#include "runtime_support/outside_objects.h"
#include "runtime_support/runtime_folders.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/tool_content_services.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_format/content/model_content_internal.h"
#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/parameters/datatype_records.h"
#include "toolbox_format/parameters/parameter_values.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/tree_text.h"

namespace lib_utbx {

using model_detail::make_bstr;
using model_detail::take_text;

namespace {

// A UNC path (two leading separators) or a URL.
bool network_text(std::wstring_view text) noexcept
{
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return (text.size() >= 2 && separator(text[0]) && separator(text[1])) || text.find(L"://") != std::wstring_view::npos;
}

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> made;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void());
    return made;
}

VARIANT_BOOL vb(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

struct model_element_entry {
    com_ptr<IUnknown> element;
    tnode node;
};

// The state of one load.
struct reading_state {
    std::wstring folder;
    com_ptr<IMdModel> model;
    std::unordered_map<std::wstring, com_ptr<IGPParameter>> parameters;
    std::unordered_map<std::int32_t, model_element_entry> elements;
    std::set<std::int32_t> ids;
    std::vector<std::pair<std::int32_t, com_ptr<IMdVariable>>> feedback;
    std::wstring warnings;
    const rc_resources* texts = nullptr;
};

// A value whose persistence reports unsaved changes is saved once into a scratch stream,
// so that it reports none.
void settle(IUnknown* value)
{
    const com_ptr<IPersistStream> persisted = com_query<IPersistStream>(value);
    if (!persisted || persisted->IsDirty() != S_OK)
        return;
    if (const com_ptr<IStream> scratch = create<IStream>(CLSID_MemoryBlobStream))
        persisted->Save(scratch.get(), TRUE);
}

void add_to_model(IMdModel* model, IUnknown* element)
{
    if (const com_ptr<IMdModelState> state = com_query<IMdModelState>(model))
        state->AddElement(element);
}

void clear_changed(IUnknown* object)
{
    if (const com_ptr<IMdChangedFlag> flag = com_query<IMdChangedFlag>(object))
        flag->put_Changed(VARIANT_FALSE);
}

std::int32_t read_model_element(IUnknown* element, const tnode& node, const rc_resources& texts)
{
    std::int32_t id = -1;
    const com_ptr<IMdElement> item = com_query<IMdElement>(element);
    if (!item || !node.get_int(L"id", id))
        return -1;
    item->put_ID(id);
    std::wstring title;
    node.get_text(L"title", title);
    const std::wstring* resolved = texts.find(title);
    if (resolved == nullptr)
        return -1;
    item->put_Title(make_bstr(*resolved).get());
    item->put_Name(make_bstr(*resolved).get());
    bool altered = false, marked = false, current = false, valid = true;
    node.get_bool(L"altered", altered);
    node.get_bool(L"marked", marked);
    node.get_bool(L"current", current);
    node.get_bool(L"valid", valid);
    item->SetStates(vb(altered), vb(marked), vb(current), vb(valid));
    return id;
}

void read_model_datatype(IGPVariable* variable, const tnode& node, const rc_resources& texts)
{
    com_ptr<IGPDataType> type;
    const tnode record = node.child(L"datatype");
    if (!record.is_null())
        read_datatype(texts, record, type.put());
    if (!type)
        type = create<IGPDataType>(CLSID_GPUnknownDataType);
    if (!type)
        return;
    variable->putref_DataType(type.get());
    com_ptr<IGPValue> value;
    read_parameter_value(type.get(), node, value.put());
    if (!value)
        type->CreateValue(nullptr, value.put());
    settle(value.get());
    variable->putref_Value(value.get());
}

// The element of an id as a value, or null.
com_ptr<IGPValue> element_value(const reading_state& state, std::int32_t id)
{
    const auto found = state.elements.find(id);
    return found == state.elements.end() ? com_ptr<IGPValue>() : com_query<IGPValue>(found->second.element.get());
}

void read_model_environments(reading_state& state, IMdEnvironments* target, const tnode& node)
{
    const model_environment_source source = model_environments_source();
    if (target == nullptr || source == nullptr)
        return;
    node.for_each_child(L"environments", [&](const std::wstring& name, const tnode& member) {
        const com_ptr<IGPEnvironment> known = source(name);
        com_ptr<IGPEnvironment> environment;
        if (!known || FAILED(known->Clone(environment.put())) || !environment)
            return false;
        com_ptr<IGPValue> value;
        std::int32_t id = 0;
        if (member.get_int(L"element_id", id))
            value = element_value(state, id);
        if (!value) {
            com_ptr<IGPDataType> type;
            environment->get_DataType(type.put());
            read_parameter_value(type.get(), member, value.put());
        }
        if (value) {
            environment->putref_Value(value.get());
            target->AddEnvironment(environment.get());
        }
        return false;
    });
}

std::pair<std::int32_t, com_ptr<IMdVariable>> read_model_variable(reading_state& state, const tnode& node)
{
    const com_ptr<IMdVariable> variable = create<IMdVariable>(CLSID_MdVariable);
    const com_ptr<IGPVariable> holder = com_query<IGPVariable>(variable.get());
    const com_ptr<IMdVariableConnection> connection = com_query<IMdVariableConnection>(variable.get());
    const com_ptr<IMdVariableList> list = com_query<IMdVariableList>(variable.get());
    if (!variable || !holder)
        return {0, {}};
    std::wstring text;
    std::int32_t number = 0;
    if (connection && node.get_text(L"connection_type", text) && find_name_value(connection_type_names(), text, number))
        connection->put_ConnectionType(number);
    bool flag = false;
    if (node.get_bool(L"derived", flag))
        holder->put_Derived(vb(flag));
    flag = false;
    node.get_bool(L"intermediate", flag);
    variable->put_Intermediate(vb(flag));
    std::int32_t list_type = 0;
    if (list && node.get_text(L"list_type", text) && find_name_value(list_type_names(), text, list_type))
        list->put_ListType(list_type);
    else
        list_type = 0;
    if (list && node.get_int(L"valence", number) && number != 0)
        list->put_Valence(number);
    if (node.get_int(L"feedback_id", number))
        state.feedback.emplace_back(number, variable);
    if (connection && node.get_text(L"symbology_layer", text))
        connection->put_SymbologyLayer(make_bstr(text).get());
    if (const com_ptr<IMdVariableTemplate> layer = com_query<IMdVariableTemplate>(variable.get()); layer && node.get_text(L"template_layer", text))
        layer->put_TemplateLayer(make_bstr(text).get());

    if (!node.get_text(L"param_name", text)) {
        if (list_type == 0) {
            read_model_datatype(holder.get(), node, *state.texts);
        } else {
            // A list variable: its data type, then every stored value with its altered mark.
            com_ptr<IGPDataType> type;
            const tnode record = node.child(L"datatype");
            if (!record.is_null())
                read_datatype(*state.texts, record, type.put());
            if (type)
                holder->putref_DataType(type.get());
            for (const tnode& item : node.items(L"values/")) {
                com_ptr<IGPValue> value;
                read_parameter_value(type.get(), item, value.put());
                bool altered = false;
                item.get_bool(L"altered", altered);
                settle(value.get());
                list->AddListValue(value.get(), vb(altered));
            }
            std::int32_t current = 0;
            if (node.get_int(L"current", current) && current >= 1)
                list->put_CurrentIndex(current);
        }
    } else {
        const auto found = state.parameters.find(text);
        if (found == state.parameters.end())
            return {0, {}};
        LONG direction = 0;
        found->second->get_Direction(&direction);
        holder->put_Derived(vb(direction != 0));
        com_ptr<IGPDataType> type;
        found->second->get_DataType(type.put());
        holder->putref_DataType(type.get());
        com_ptr<IGPValue> value;
        found->second->get_Value(value.put());
        settle(value.get());
        holder->putref_Value(value.get());
    }
    if (node.get_bool(L"addtodisplay", flag))
        variable->put_AddToDisplay(vb(flag));
    const std::int32_t id = read_model_element(variable.get(), node, *state.texts);
    if (const com_ptr<IMdElement> element = com_query<IMdElement>(variable.get()))
        element->putref_Model(state.model.get());
    add_to_model(state.model.get(), variable.get());
    clear_changed(variable.get());
    return {id, variable};
}

// The toolbox of `path` through the installed opener, when it may be opened while reading.
// The stored text is tested apart (network_text), as its normal form makes separators single.
com_ptr<IWerkbin> open_referenced_toolbox(std::wstring_view path)
{
    const model_toolbox_opener opener = model_toolboxes_opener();
    com_ptr<IWerkbin> toolbox;
    if (opener == nullptr || !model_reference_opens_at_load(path))
        return toolbox;
    if (!opener(path, toolbox.put()))
        toolbox = nullptr;
    return toolbox;
}

com_ptr<IGPTool> open_tool(IWerkbin* toolbox, const std::wstring& name)
{
    com_ptr<IGPTool> tool;
    if (toolbox != nullptr && !name.empty() && toolbox->OpenTool(make_bstr(name).get(), tool.put()) != S_OK)
        tool = nullptr;
    return tool;
}

// The tool a process runs, or the name to open it by when it runs. Only local toolboxes that
// run no code are opened here: a Python toolbox or a network path runs or reaches outside
// the moment it is opened, so it keeps its name until the process itself runs.
void read_model_tool_reference(const reading_state& state, const tnode& node, com_ptr<IGPTool>& tool,
                               com_ptr<IGPToolName>& tool_name)
{
    std::wstring reference;
    const bool has_path = node.get_text(L"path", reference);
    const bool network = network_text(reference);
    if (has_path) {
        const std::size_t first = reference.find_first_not_of(L"\\/");
        if (first != std::wstring::npos) {
            // An absolute text keeps its root. A relative one was made against the writing
            // tool's toolbox (the tool folder's parent), so it is joined to that: joined to
            // the tool folder itself, "Clip" of the same toolbox would lead inside Clip.tool.
            reference = is_absolute_path(reference)
                            ? lexically_normal_path(reference)
                            : lexically_normal_path(join_path(parent_path(state.folder), reference.substr(first)));
        }
    }
    const std::size_t last = reference.find_last_of(L"\\/");
    std::wstring toolbox_path = last == std::wstring::npos ? std::wstring() : reference.substr(0, last);
    while (!toolbox_path.empty() && (toolbox_path.back() == L'\\' || toolbox_path.back() == L'/'))
        toolbox_path.pop_back();

    com_ptr<IWerkbin> toolbox;
    if (has_path && !network) {
        toolbox = open_referenced_toolbox(toolbox_path);
        if ((tool = open_tool(toolbox.get(), last == std::wstring::npos ? reference : reference.substr(last + 1))))
            return;
    }
    std::wstring system_tool;
    if (!tool && node.get_text(L"system_tool", system_tool)) {
        if (IGPPythonHost* host = python_host(); host != nullptr && !system_tool.empty()) {
            if (host->GetSystemTool(make_bstr(system_tool).get(), tool.put()) == S_OK && tool)
                return;
            tool = nullptr;
        }
        if (com_ptr<IWerkbin> system = open_referenced_toolbox(
                join_path(join_path(join_path(install_dir(), L"Resources"), L"LumToolBox"), L"Toolboxes")))
            toolbox = system;
        reference = system_tool;
    }

    const std::size_t name_at = reference.find_last_of(L"\\/");
    const std::wstring name = name_at == std::wstring::npos ? reference : reference.substr(name_at + 1);
    tool_name = create<IGPToolName>(CLSID_GPToolName);
    if (!tool_name)
        return;
    std::int32_t kind = 1;
    std::wstring kind_name;
    if (!node.get_text(L"tool_type", kind_name) || !find_name_value(tool_type_names(), kind_name, kind))
        kind = 1;
    tool_name->put_ToolType(kind);
    if (const com_ptr<IDatasetName> dataset_name = com_query<IDatasetName>(tool_name.get()))
        dataset_name->put_Name(make_bstr(name).get());
    com_ptr<IName> toolbox_name;
    if (toolbox) {
        // The opened toolbox names itself, as the tool opened from it would.
        if (const com_ptr<IDataset> dataset = com_query<IDataset>(toolbox.get())) {
            com_ptr<IName> full;
            if (SUCCEEDED(dataset->get_FullName(full.put())) && com_query<IWerkbinName>(full.get()))
                toolbox_name = full;
        }
    }
    if (!toolbox_name) {
        toolbox_name = create<IName>(EndsWithNoCase(toolbox_path, L".pyt") ? CLSID_GPPythonToolboxName : CLSID_WerkbinName);
        if (toolbox_name)
            toolbox_name->put_NameString(make_bstr(toolbox_path).get());
    }
    if (toolbox_name)
        tool_name->putref_ToolboxName(toolbox_name.get());
}

void read_model_element_list(const reading_state& state, const tnode& list, IGPValue* value)
{
    std::vector<com_ptr<IGPValue>> entries;
    for (const tnode& item : list.items(L"")) {
        BSTR raw = nullptr;
        item.get_value(&raw);
        std::int32_t id = 0;
        try {
            const std::wstring text = take_text(S_OK, raw);
            std::size_t used = 0;
            id = text.empty() ? 0 : static_cast<std::int32_t>(std::stol(text, &used));
            if (used != text.size())
                id = 0;
        } catch (...) {
            id = 0;
        }
        entries.push_back(element_value(state, id));
    }
    if (const com_ptr<IGPMultiValue> values = com_query<IGPMultiValue>(value)) {
        LONG count = 0;
        values->get_Count(&count);
        // The stored members stand where the elements are not; an element past the count
        // is appended.
        std::vector<com_ptr<IGPValue>> members;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPValue> member;
            values->get_Value(i, member.put());
            members.push_back(member);
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i < members.size()) {
                if (entries[i])
                    members[i] = entries[i];
            } else if (entries[i]) {
                members.push_back(entries[i]);
            }
        }
        values->RemoveAll();
        for (const auto& member : members)
            values->AddValue(member.get());
        return;
    }
    if (const com_ptr<IGPValueTable> table = com_query<IGPValueTable>(value)) {
        LONG columns = 0, rows = 0;
        table->get_ColumnCount(&columns);
        table->get_RowCount(&rows);
        if (columns < 1)
            return;
        const std::size_t row_count = entries.size() / static_cast<std::size_t>(columns);
        for (std::size_t row = 0; row < row_count; ++row) {
            for (LONG column = 0; column < columns; ++column) {
                const auto& entry = entries[row * static_cast<std::size_t>(columns) + static_cast<std::size_t>(column)];
                if (entry || static_cast<LONG>(row) >= rows)
                    table->SetValue(static_cast<LONG>(row), column, entry.get());
            }
        }
    }
}

void read_model_process_parameter(reading_state& state, IMdProcess* process, const std::wstring& name, const tnode& node)
{
    // The process's parameter of that name, when it has one.
    com_ptr<IUnknown> item;
    com_ptr<IArray> parameters;
    LONG count = 0;
    if (SUCCEEDED(process->get_Parameters(parameters.put())) && parameters)
        parameters->get_Count(&count);
    for (LONG i = 0; i < count && !item; ++i) {
        com_ptr<IUnknown> candidate;
        parameters->get_Element(i, candidate.put());
        if (const com_ptr<IGPParameter> parameter = com_query<IGPParameter>(candidate.get())) {
            BSTR raw = nullptr;
            if (take_text(parameter->get_Name(&raw), raw) == name)
                item = candidate;
        }
    }
    com_ptr<IGPDataType> type;
    if (const com_ptr<IGPParameter> parameter = com_query<IGPParameter>(item.get()))
        parameter->get_DataType(type.put());
    if (!type)
        type = create<IGPDataType>(CLSID_GPDefaultDataType);
    com_ptr<IGPValue> value;
    read_parameter_value(type.get(), node, value.put());

    const tnode element_id = node.child(L"element_id");
    std::int32_t id = 0;
    bool is_variable = false;
    if (!element_id.is_null() && node.get_int(L"element_id", id)) {
        if (const auto found = state.elements.find(id); found != state.elements.end()) {
            value = com_query<IGPValue>(found->second.element.get());
            is_variable = static_cast<bool>(value);
        }
    } else if (!element_id.is_null()) {
        if (!value && type)
            type->CreateValue(nullptr, value.put());
        read_model_element_list(state, element_id, value.get());
    }

    if (!item) {
        const com_ptr<IMdProcessParameter> made = create<IMdProcessParameter>(CLSID_MdProcessParameter);
        const com_ptr<IGPParameterEdit> edit = create<IGPParameterEdit>(CLSID_GPParameter);
        if (!made || !edit)
            return;
        edit->put_Name(make_bstr(name).get());
        std::wstring display = name;
        if (is_variable) {
            BSTR raw = nullptr;
            if (const com_ptr<IMdElement> element = com_query<IMdElement>(value.get()))
                if (std::wstring title = take_text(element->GetProperties(nullptr, &raw, nullptr, nullptr, nullptr, nullptr, nullptr), raw); !title.empty())
                    display = title;
        }
        edit->put_DisplayName(make_bstr(display).get());
        edit->putref_DataType(type.get());
        std::wstring direction_name;
        std::int32_t direction = 0;
        if (node.get_text(L"direction", direction_name) && find_name_value(parameter_direction_names(), direction_name, direction))
            edit->put_Direction(direction);
        made->putref_Parameter(com_query<IGPParameter>(edit.get()).get());
        process->AddParameter(made.get());
        item = com_query<IUnknown>(made.get());
    }
    const com_ptr<IMdProcessParameter> holder = com_query<IMdProcessParameter>(item.get());
    if (!holder)
        return;
    VARIANT_BOOL value_set = VARIANT_FALSE;
    holder->get_ValueSet(&value_set);
    if (value)
        holder->putref_Value(value.get());
    if (is_variable) {
        VARIANT_BOOL add = VARIANT_FALSE;
        if (const com_ptr<IMdVariable> variable = com_query<IMdVariable>(value.get()))
            variable->get_AddToDisplay(&add);
        if (const com_ptr<IGPParameterEdit2> edit2 = com_query<IGPParameterEdit2>(item.get()))
            edit2->put_AddToMap(add);
    }
    bool altered = false;
    if (node.get_bool(L"altered", altered))
        if (const com_ptr<IGPParameterEdit> edit = com_query<IGPParameterEdit>(item.get()))
            edit->put_Altered(vb(altered));
    holder->put_ValueSet(value_set);
}

std::pair<std::int32_t, com_ptr<IMdProcess>> read_model_process(reading_state& state, const tnode& node)
{
    com_ptr<IGPTool> tool;
    com_ptr<IGPToolName> tool_name;
    read_model_tool_reference(state, node, tool, tool_name);
    const com_ptr<IMdProcess> process = create<IMdProcess>(CLSID_MdProcess);
    if (!process)
        return {0, {}};
    if (const com_ptr<IMdProcessTool> holder = com_query<IMdProcessTool>(process.get())) {
        if (tool)
            holder->putref_Tool(tool.get());
        else
            holder->putref_ToolName(tool_name.get());
    }
    if (const com_ptr<IMdElement> element = com_query<IMdElement>(process.get()))
        element->putref_Model(state.model.get());
    const std::int32_t id = read_model_element(process.get(), node, *state.texts);
    if (id < 1)
        return {0, {}};
    add_to_model(state.model.get(), process.get());
    bool valid = true;
    if (node.get_bool(L"valid", valid))
        process->put_IsValid(vb(valid));

    node.for_each_child(L"params", [&](const std::wstring& name, const tnode& member) {
        read_model_process_parameter(state, process.get(), name, member);
        return false;
    });

    const tnode conditions = node.child(L"precondition_id");
    if (!conditions.is_null()) {
        if (const com_ptr<IArray> list = create<IArray>(CLSID_Array)) {
            std::int32_t single = 0;
            std::vector<std::int32_t> ids;
            if (node.get_int(L"precondition_id", single)) {
                ids.push_back(single);
            } else {
                for (const tnode& item : conditions.items(L"")) {
                    BSTR raw = nullptr;
                    item.get_value(&raw);
                    try {
                        ids.push_back(static_cast<std::int32_t>(std::stol(take_text(S_OK, raw))));
                    } catch (...) {
                    }
                }
            }
            for (const std::int32_t condition : ids)
                if (const auto found = state.elements.find(condition); found != state.elements.end())
                    list->Add(found->second.element.get());
            process->putref_Preconditions(list.get());
        }
    }

    com_ptr<IArray> parameters;
    LONG count = 0;
    if (SUCCEEDED(process->get_Parameters(parameters.put())) && parameters)
        parameters->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> item;
        parameters->get_Element(i, item.put());
        com_ptr<IGPValue> value;
        if (const com_ptr<IGPParameter> parameter = com_query<IGPParameter>(item.get()); parameter && SUCCEEDED(parameter->get_Value(value.put())))
            settle(value.get());
    }
    com_ptr<IMdEnvironments> environments;
    process->get_Environments(environments.put());
    read_model_environments(state, environments.get(), node);
    clear_changed(process.get());
    return {id, process};
}

utbx::error_type read_model_content(reading_state& state, const tnode& root, model_messages_map& messages)
{
    if (!state.model)
        return {1, L"pModel == null"};
    if (const com_ptr<IMdModelIteration> iteration = com_query<IMdModelIteration>(state.model.get())) {
        std::wstring name;
        std::int32_t number = 0;
        if (root.get_text(L"iteration_type", name) && find_name_value(iteration_type_names(), name, number))
            iteration->put_IterationType(number);
        if (root.get_int(L"iteration_count", number))
            iteration->put_IterationCount(number);
    }
    for (const tnode& item : root.items(L"variables/")) {
        auto [id, variable] = read_model_variable(state, item);
        if (id < 1)
            continue;
        if (!state.ids.insert(id).second) {
            state.warnings += L" ignore element - duplicate id:" + std::to_wstring(id);
            continue;
        }
        state.elements.emplace(id, model_element_entry{com_query<IUnknown>(variable.get()), item});
    }
    for (const auto& [id, variable] : state.feedback) {
        if (const auto found = state.elements.find(id); found != state.elements.end())
            if (const com_ptr<IMdVariableList> list = com_query<IMdVariableList>(variable.get()))
                list->putref_FeedbackElement(found->second.element.get());
    }
    for (const tnode& item : root.items(L"processes/")) {
        auto [id, process] = read_model_process(state, item);
        if (id >= 1 && !state.ids.insert(id).second)
            state.warnings += L" ignore element - duplicate id:" + std::to_wstring(id);
        if (process) {
            if (const auto found = messages.find(id); found != messages.end())
                if (const com_ptr<IMdElement> element = com_query<IMdElement>(process.get()))
                    element->putref_Messages(found->second.get());
        }
    }
    std::int32_t iteration_id = 0;
    if (root.get_int(L"iteration_element_id", iteration_id) && iteration_id != 0)
        if (const auto found = state.elements.find(iteration_id); found != state.elements.end())
            if (const com_ptr<IMdModelIteration> iteration = com_query<IMdModelIteration>(state.model.get()))
                iteration->putref_IterationElement(com_query<IMdElement>(found->second.element.get()).get());
    com_ptr<IMdModelSettings> settings;
    if (SUCCEEDED(state.model->get_Settings(settings.put())) && settings) {
        bool flag = false;
        if (root.get_bool(L"no_outputs_to_map", flag))
            settings->put_AddOutputsToMap(vb(!flag));
        if (root.get_bool(L"overwrite_output", flag))
            settings->put_OverwriteOutput(vb(flag));
        if (root.get_bool(L"keep_overwritten_layers", flag))
            settings->put_RemoveOverwrittenLayers(vb(!flag));
        com_ptr<IMdEnvironments> environments;
        settings->get_Environments(environments.put());
        read_model_environments(state, environments.get(), root);
    }
    if (const com_ptr<IMdModelState> model_state = com_query<IMdModelState>(state.model.get()))
        model_state->LoadEnded();
    clear_changed(state.model.get());
    return {0, state.warnings};
}

// A protected text: the password service gives the clear text, which must begin with the
// password; the password is cut off.
utbx::error_type unprotect(const std::wstring& password, std::wstring& text)
{
    if (password.empty())
        return {};
    if (decrypt_text_hook == nullptr)
        return {1, L"password service unavailable"};
    std::wstring clear = decrypt_text_hook(text);
    // A text that does not decrypt at all was made under another key, not another password.
    if (clear.empty())
        return {1, L"the protected model cannot be decrypted with the key named by the VORN_KEY_FILE setting"};
    if (!clear.starts_with(password))
        return {3, L"invalid password"};
    text = clear.substr(password.size());
    return {};
}

}  // namespace

model_environment_source& model_environments_source()
{
    static model_environment_source source = nullptr;
    return source;
}

model_toolbox_opener& model_toolboxes_opener()
{
    static model_toolbox_opener opener = nullptr;
    return opener;
}

bool model_reference_opens_at_load(std::wstring_view toolbox) noexcept
{
    return !toolbox.empty() && !EndsWithNoCase(toolbox, L".pyt") && !network_text(toolbox);
}

com_ptr<IGPEnvironment> host_model_environment(std::wstring_view name) noexcept
{
    try {
        IGPPythonHost* host = python_host();
        com_ptr<IUnknown> manager;
        if (host == nullptr || FAILED(host->get_EnvironmentObject(manager.put())))
            return {};
        const com_ptr<IGPEnvironmentCatalog> catalogue = com_query<IGPEnvironmentCatalog>(manager.get());
        com_ptr<IGPEnvironment> found;
        if (!catalogue || catalogue->FindEnvironment(make_bstr(name).get(), found.put()) != S_OK)
            return {};
        return found;
    } catch (...) {
        return {};
    }
}

void install_model_readers() noexcept
{
    model_environments_source() = &host_model_environment;
    model_toolboxes_opener() = [](std::wstring_view path, IWerkbin** toolbox) { return open_toolbox_object(path, toolbox); };
}

model_messages_map parse_model_messages(std::wstring_view text) noexcept
{
    model_messages_map map;
    try {
        IGPMessages* current = nullptr;
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find(L'\n', start);
            if (end == std::wstring_view::npos)
                end = text.size();
            const std::wstring_view line = text.substr(start, end - start);
            start = end + 1;
            if (line.empty())
                continue;
            if (line.front() != L'|') {
                try {
                    const std::wstring digits(line);
                    std::size_t used = 0;
                    const long id = std::stol(digits, &used);
                    if (used != digits.size())
                        continue;
                    auto [it, added] = map.emplace(static_cast<std::int32_t>(id), create<IGPMessages>(CLSID_GPMessages));
                    current = it->second.get();
                } catch (...) {
                }
                continue;
            }
            const std::size_t blank = line.find(L' ');
            if (blank == std::wstring_view::npos || current == nullptr)
                continue;
            const std::size_t second = line.find(L' ', blank + 1);
            if (second == std::wstring_view::npos)
                continue;
            long type = 0, code = 0;
            try {
                const std::wstring type_text(line.substr(1, blank - 1));
                const std::wstring code_text(line.substr(blank + 1, second - blank - 1));
                std::size_t used_type = 0, used_code = 0;
                type = std::stol(type_text, &used_type);
                code = std::stol(code_text, &used_code);
                if (used_type != type_text.size() || used_code != code_text.size())
                    continue;
            } catch (...) {
                // A number that does not parse: the line is skipped.
                continue;
            }
            std::wstring message(line.substr(second + 1));
            for (wchar_t& c : message)
                if (c == L'\u00A0')
                    c = L'\n';
            const com_ptr<IGPMessage> made = create<IGPMessage>(CLSID_GPMessage);
            if (!made)
                continue;
            made->put_Type(static_cast<LONG>(type));
            made->put_ErrorCode(static_cast<LONG>(code));
            made->put_Description(make_bstr(message).get());
            current->Add(made.get());
        }
    } catch (...) {
        map.clear();
    }
    return map;
}

model_messages_map read_model_messages(std::uint64_t hash) noexcept
{
    try {
        if (hash == 0)
            return {};
        const std::wstring cache = message_cache_folder();
        if (cache.empty())
            return {};
        fs_io files;
        utbx::error_type error;
        const auto in = files.open_read(join_path(cache, std::to_wstring(hash) + L".cfmsg"), error);
        if (!in)
            return {};
        std::wstring text;
        char pair[2];
        while (in->read(pair, 2))
            text.push_back(static_cast<wchar_t>((static_cast<unsigned char>(pair[0]) << 8) | static_cast<unsigned char>(pair[1])));
        // Surrogate pairs become one character.
        std::wstring joined;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto high = static_cast<std::uint32_t>(text[i]);
            if (high >= 0xD800 && high < 0xDC00 && i + 1 < text.size()) {
                const auto low = static_cast<std::uint32_t>(text[i + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    joined.push_back(static_cast<wchar_t>(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)));
                    ++i;
                    continue;
                }
            }
            joined.push_back(text[i]);
        }
        return parse_model_messages(joined);
    } catch (...) {
        return {};
    }
}

utbx::error_type load_model(const utbx::tool_content_view* tool, IArray* parameters, IUnknown** model) noexcept
{
    try {
        if (model != nullptr)
            *model = nullptr;
        tool_cache_entry* entry = tool == nullptr ? nullptr : find_tool_cache_entry(tool);
        auto* content = entry == nullptr ? nullptr : dynamic_cast<tool::model_content*>(entry->content.get());
        if (content == nullptr || entry->storage == nullptr || model == nullptr)
            return {1, L"unexpected error"};
        reading_state state;
        state.folder = content->path;
        state.model = create<IMdModel>(CLSID_MdModel);
        if (!state.model)
            return {1, pending_error_message(L"CoCreateInstance")};
        state.model->put_Name(make_bstr(state.folder).get());
        static const rc_resources no_texts;
        state.texts = entry->resources != nullptr ? entry->resources : &no_texts;
        const std::wstring path = join_path(state.folder, L"tool.model");
        if (!entry->storage->exists(path)) {
            clear_changed(state.model.get());
            *model = com_query<IUnknown>(state.model.get()).detach();
            return {};
        }
        const auto started = std::chrono::steady_clock::now();
        std::wstring text;
        if (utbx::error_type error = read_text(*entry->storage, path, text, false); error.failed())
            return error;
        if (utbx::error_type error = unprotect(content->pw, text); error.failed())
            return error;
        document tree(document::json);
        if (!tree.root().node()->empty() || !tree.root().node()->data().empty())
            return {1, L"internal"};
        if (utbx::error_type error = parse_text(text, false, false, true, tree.root()); error.failed())
            return error;
        const std::uint64_t hash = model_message_key(text);
        content->message_key = hash;
        model_messages_map messages = read_model_messages(hash);

        if (parameters != nullptr) {
            LONG count = 0;
            parameters->get_Count(&count);
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IUnknown> item;
                parameters->get_Element(i, item.put());
                if (const com_ptr<IGPParameter> parameter = com_query<IGPParameter>(item.get())) {
                    BSTR raw = nullptr;
                    state.parameters.emplace(take_text(parameter->get_Name(&raw), raw), parameter);
                }
            }
        }
        utbx::error_type result = read_model_content(state, tree.root(), messages);
        if (result.failed())
            return result;
        clear_changed(state.model.get());
        const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
        std::wstring line = L"\n==== load_model(): " + std::to_wstring(elapsed.count() / 1000000) + L" ms";
        if (!state.warnings.empty())
            line += L"WARNING:" + state.warnings;
        OutputDebugStringW(line.c_str());
        *model = com_query<IUnknown>(state.model.get()).detach();
        return {0, state.warnings};
    } catch (const std::bad_alloc&) {
        return {1, L"out of memory"};
    } catch (...) {
        return {1, L"unexpected error"};
    }
}

utbx::error_type load_model_diagram(const utbx::tool_content_view* tool, IUnknown* diagram) noexcept
{
    try {
        tool_cache_entry* entry = tool == nullptr ? nullptr : find_tool_cache_entry(tool);
        auto* content = entry == nullptr ? nullptr : dynamic_cast<tool::model_content*>(entry->content.get());
        if (content == nullptr || entry->storage == nullptr)
            return {1, L"unexpected error"};
        const std::wstring path = join_path(content->path, L"tool.model.diagram");
        if (!entry->storage->exists(path))
            return {};
        const com_ptr<IMdDiagramView> view = com_query<IMdDiagramView>(diagram);
        if (view) {
            document settings(document::json);
            if (tnode::load(*entry->storage, path, false, false, settings.root()).ok()) {
                const tnode& root = settings.root();
                double scale = 1.0;
                if (root.get_double(L"scale", scale))
                    view->put_Scale(scale);
                std::int32_t a = 0, b = 0;
                if (root.get_int(L"cx", a) && root.get_int(L"cy", b))
                    view->SetExtent(a, b);
                if (root.get_int(L"x", a) && root.get_int(L"y", b))
                    view->SetOrigin(a, b);
                if (root.get_int(L"dx", a) && root.get_int(L"dy", b))
                    view->SetOffset(a, b);
            }
        }
        std::wstring text;
        if (read_text(*entry->storage, path + L".xml", text, false).failed()) {
            clear_changed(diagram);
            return {};
        }
        if (utbx::error_type error = unprotect(content->pw, text); error.failed())
            return error;
        if (text.starts_with(L"<Diagram")) {
            if (view)
                view->put_XML(make_bstr(text).get());
        } else {
            const com_ptr<IStream> stream = create<IStream>(CLSID_MemoryBlobStream);
            if (!stream)
                return {1, L"unexpected. create MemoryBlobStream failed"};
            constexpr std::wstring_view utf8 = L"encoding=\"UTF-8\"";
            constexpr std::wstring_view utf16 = L"encoding=\"UTF-16\"";
            if (const std::size_t at = text.find(utf8); at != std::wstring::npos && at > 1)
                text.replace(at, utf8.size(), utf16);
            // The stream holds UTF-16 LE units: characters outside the BMP as surrogate pairs.
            const std::string bytes = text::to_utf16le(text);
            stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
            stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
            if (view)
                view->LoadXML(stream.get());
        }
        clear_changed(diagram);
        return {};
    } catch (...) {
        return {1, L"unexpected error"};
    }
}

}  // namespace lib_utbx
