// The parameter validation helpers of the tool base: the hand-over to the framework's
// validation, the callbacks of output parameters, the update that takes the symbology of the
// first input layer for later output layers, and the name tests against the toolbox.
#include "core/GPTool.h"
#include "core/GPTool_internal.h"
#include "core/WerkbinBase.h"
#include "host/qorebase/Create.h"
#include "runtime_support/string_compare.h"
#include "platform/environment.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

using gptool_detail::text_of;

namespace {

// Values nest (tables of multivalues of tables ...); a search deeper than this is given up
// rather than letting a self-containing value exhaust the stack.
constexpr int max_value_nesting = 32;

// The framework's XML serializer, or null.
com_ptr<IXMLSerializer> create_xml_serializer()
{
    constexpr DWORD context = 23;
    com_ptr<IXMLSerializer> serializer;
    if (FAILED(AfCreateInstance(CLSID_XMLSerializer, nullptr, context, uuidof<IXMLSerializer>(), serializer.put_void())))
        serializer = nullptr;
    return serializer;
}

// A new object made from the XML text of `object`, or null.
com_ptr<IUnknown> copy_through_xml(IUnknown* object)
{
    // Stays null when no serializer can be created or the writing fails, so callers test the
    // pointer rather than an error code. Going through text gives an object that shares no state
    // with `object`.
    com_ptr<IUnknown> copy;
    com_ptr<IXMLSerializer> serializer = create_xml_serializer();
    if (!serializer)
        return copy;
    unique_bstr text;
    if (SUCCEEDED(serializer->WriteObjectToString(object, nullptr, nullptr, text.put())))
        serializer->ReadObjectFromString(text.get(), nullptr, nullptr, copy.put());
    return copy;
}

// A value whose IsEmpty call fails counts as not empty, so the callers go on to examine it instead
// of skipping it.
bool is_empty_value(IGPValue* value)
{
    VARIANT_BOOL empty = VARIANT_FALSE;
    return SUCCEEDED(value->IsEmpty(&empty)) && empty == VARIANT_TRUE;
}

// Walks the tool names of `owner`'s toolbox; `matches` tells whether one name object holds
// the text looked for.
template <class Matches>
LONG walk_tool_names(IGPToolCache* owner, Matches matches)
{
    com_ptr<IWerkbin> toolbox;
    // No owner, or an owner that is not a toolbox, means there is no name to collide with: the
    // result is 0, the same as for a walk without a match.
    if (owner == nullptr || FAILED(owner->QueryInterface(toolbox.put())))
        return 0;
    com_ptr<IEnumGPToolName> names;
    toolbox->get_ToolNames(names.put());
    // The result type is LONG, so this leaves as a nonzero number that is neither 0 (no match) nor
    // 1 (match). Callers that test for nonzero see it too.
    RETURN_HR_IF(E_FAIL, !names);
    names->Reset();
    for (;;) {
        com_ptr<IGPToolName> name;
        // S_FALSE, the usual end of an enumeration, succeeds as an HRESULT; comparing with S_OK is
        // what ends the loop there as well as on a failure.
        if (names->Next(name.put()) != S_OK)
            return 0;
        if (name && matches(name.get()))
            return 1;
    }
}

// Declared ahead because the two searches call each other: find_layer_value looks at one value and
// passes its parts here, and this one sends each part back to find_layer_value.
bool search_value_parts(IGPToolHelper* helper, IGPValue* value, IUnknown** found, int depth);

// The layer value in `element`'s value: the value itself, else one of its parts.
bool find_layer_value(IGPToolHelper* helper, IUnknown* element, IUnknown** found, int depth)
{
    // `depth` grows by one for each level of nesting, not for each cell. Started at 0, a layer
    // inside a multivalue inside a table cell is reached at depth 2; a value at depth 32 is still
    // examined, one at 33 is not.
    if (element == nullptr || found == nullptr || helper == nullptr || depth > max_value_nesting)
        return false;
    com_ptr<IGPValue> value;
    helper->GetParameterValue(element, value.put());
    if (!value || is_empty_value(value.get()))
        return false;
    // The interface test comes before the search of the parts, so a layer value is returned whole
    // even if it also has parts. The detached pointer carries one reference, which the caller must
    // release.
    if (value.as<IGPLayerValue>()) {
        *found = value.as<IUnknown>().detach();
        return true;
    }
    return search_value_parts(helper, value.get(), found, depth + 1);
}

// The search of a value's parts for a layer value: the cells of a value table in row order
// (all columns of row 0, then row 1, ...), else the members of a multivalue in order.
bool search_value_parts(IGPToolHelper* helper, IGPValue* value, IUnknown** found, int depth)
{
    // The table test comes first and its branch always returns, so a value that offers both
    // interfaces is searched as a table and never as a multivalue.
    if (com_ptr<IGPValueTable> table = com_ptr<IGPValue>(value).as<IGPValueTable>()) {
        LONG rows = 0;
        LONG columns = 0;
        if (FAILED(table->get_RowCount(&rows)) || FAILED(table->get_ColumnCount(&columns)))
            return false;
        for (LONG row = 0; row < rows; ++row) {
            for (LONG column = 0; column < columns; ++column) {
                com_ptr<IGPValue> cell;
                // A cell that can't be read, or is null, is passed over and the search goes on;
                // failing to get the row or column count above gives up the whole table.
                if (SUCCEEDED(table->GetValue(row, column, cell.put())) && cell &&
                    find_layer_value(helper, cell.get(), found, depth))
                    return true;
            }
        }
        return false;
    }
    if (com_ptr<IGPMultiValue> members = com_ptr<IGPValue>(value).as<IGPMultiValue>()) {
        LONG count = 0;
        if (FAILED(members->get_Count(&count)))
            return false;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPValue> member;
            if (SUCCEEDED(members->get_Value(i, member.put())) && member &&
                find_layer_value(helper, member.get(), found, depth))
                return true;
        }
    }
    return false;
}

}  // namespace


// `messages` is cleared before the helper is checked, so a caller that gets E_FAIL for a missing
// helper holds null there and not a stale pointer.
HRESULT GPTool::ValidateParameterValues(IArray* definitions, IArray* values, VARIANT_BOOL update,
                                        IGPEnvironmentManager* environment, IGPMessages** messages)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        *messages = nullptr;
        RETURN_HR_IF(E_FAIL, !m_tool_helper);
        return m_tool_helper->Validate(definitions, values, update, m_validation_flag, environment, messages);
    });
}

// Best effort: a null or uncountable array, an unreadable element or a parameter without a
// callback is no error, and what OnValidate returns is not looked at. The result of the loop is
// S_OK in all these cases.
HRESULT GPTool::RunParameterCallbacks(IArray* parameters, IGPEnvironmentManager* environment)
{
    return com_guard([&]() -> HRESULT {
        LONG count = 0;
        if (parameters == nullptr || FAILED(parameters->get_Count(&count)))
            return S_OK;
        unique_bstr tool_name;
        AsTool()->get_Name(tool_name.put());
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            if (FAILED(parameters->get_Element(i, element.put())))
                continue;
            com_ptr<IGPParameterCallbackSource> source = element.as<IGPParameterCallbackSource>();
            // Starts as the direction that is skipped, so a parameter counts as output only if the
            // getter says so.
            LONG direction = vorn_gp_direction_input;
            if (!source || FAILED(source->get_Direction(&direction)) || direction != vorn_gp_direction_output)
                continue;
            com_ptr<IGPParameterCallback> callback;
            source->get_Callback(callback.put());
            if (callback)
                callback->OnValidate(tool_name.get(), element.as<IGPParameter>().get(), parameters, environment);
        }
        return S_OK;
    });
}

// The first input parameter, in definition order, whose layer has a usable renderer decides what
// is kept in m_renderer_helper and m_renderer_companion. The state of the previous run is dropped
// first, so an early return leaves nothing of an older layer behind. S_FALSE means that the update
// was not attempted because of errors; S_OK covers both a renderer taken and none found.
HRESULT GPTool::UpdateDependentParameters(IGPMessages* messages, IArray* parameters)
{
    return com_guard([&]() -> HRESULT {
        ReleaseRendererObjects();
        m_renderer_type = 0;

        // Errors are assumed until the messages deny them. With null messages, an object without
        // IGPMessages or a failing get_HasErrors, `flag` stays VARIANT_TRUE and the method returns
        // S_FALSE.
        VARIANT_BOOL flag = VARIANT_TRUE;
        com_ptr<IGPMessages> checked;
        if (messages != nullptr && SUCCEEDED(messages->QueryInterface(checked.put()))) {
            // Read into a variable of its own so that a failing getter can't alter `flag`.
            VARIANT_BOOL read = VARIANT_TRUE;
            if (SUCCEEDED(checked->get_HasErrors(&read)))
                flag = read;
        }
        if (flag != 0)
            return S_FALSE;

        LONG count = 0;
        if (parameters == nullptr || FAILED(parameters->get_Count(&count)))
            count = 0;
        com_ptr<IArray> definitions;
        AsTool()->get_ParameterInfo(definitions.put());
        LONG definition_count = 0;
        if (!definitions || FAILED(definitions->get_Count(&definition_count)))
            definition_count = 0;
        if (count == 0 || definition_count == 0 || !m_tool_helper)
            return S_OK;

        // One index serves both arrays: definition i supplies the direction, parameter i the
        // value, so the two must be in the same order. The loop runs over the definitions; a
        // position that `parameters` can't supply is skipped.
        for (LONG i = 0; i < definition_count; ++i) {
            com_ptr<IUnknown> definition_element;
            if (FAILED(definitions->get_Element(i, definition_element.put())))
                continue;
            com_ptr<IGPParameter> definition = definition_element.as<IGPParameter>();
            // Starts as output, the skipped direction here, the reverse of the default in
            // RunParameterCallbacks.
            LONG direction = vorn_gp_direction_output;
            if (!definition || FAILED(definition->get_Direction(&direction)) || direction != vorn_gp_direction_input)
                continue;
            com_ptr<IUnknown> element;
            if (FAILED(parameters->get_Element(i, element.put())) || !element)
                continue;
            com_ptr<IGPValue> value;
            m_tool_helper->GetParameterValue(element.get(), value.put());
            if (!value || is_empty_value(value.get()))
                continue;

            // Takes the value itself if it is a layer, else the first layer among its parts. For a
            // table with rows (text, layer A) and (layer B, text), row order finds A.
            com_ptr<IUnknown> found;
            if (value.as<IGPLayerValue>())
                found = value.as<IUnknown>();
            else if (!search_value_parts(m_tool_helper.get(), value.get(), found.put(), 0))
                continue;
            if (!found)
                continue;

            com_ptr<IGPValue> found_value = found.as<IGPValue>();
            com_ptr<IDataset> dataset;
            m_tool_helper->GetDataset(found_value.get(), dataset.put(), 0);
            // The type is stored before the renderer is looked at, so it is kept even if this
            // layer is then passed over; a later layer with a dataset overwrites it.
            if (dataset) {
                LONG type = 0;
                if (SUCCEEDED(dataset->get_DatasetType(&type)))
                    m_renderer_type = type;
            }
            // A layer with a test object ends the whole update: the dataset type is set, no
            // renderer is copied and later parameters are not tried.
            if (com_ptr<IGPLayerTest> test = found.as<IGPLayerTest>()) {
                com_ptr<IUnknown> tested;
                test->get_TestObject(tested.put());
                if (tested)
                    return S_OK;
            }

            com_ptr<IUnknown> layer;
            m_tool_helper->GetLayer(found_value.get(), layer.put());
            com_ptr<IUnknown> renderer;
            if (com_ptr<IGPRendererHolder> holder = layer.as<IGPRendererHolder>())
                holder->get_RendererObject(renderer.put());
            // No renderer object here means the next input parameter gets its turn, whereas a
            // renderer object that lacks IGPRenderer, tested next, ends the search. `as` on a null
            // pointer must give null for this chain to work, since `layer` and `renderer` may both
            // be null.
            if (!renderer.as<IGPRendererObject>())
                continue;
            if (!renderer.as<IGPRenderer>())
                return S_OK;

            // A copy is kept, not the layer's own renderer, so that the Prepare call below works
            // on the tool's object and leaves the input layer's renderer alone.
            if (com_ptr<IUnknown> copy = copy_through_xml(renderer.get()))
                m_renderer_helper = copy;
            // The companion is optional: a missing dataset, source or IClone, or a failed Clone,
            // leaves m_renderer_companion as the release at the top left it. It too is cloned, so
            // the tool does not share the dataset's object.
            if (com_ptr<IGPDatasetInfo> info = dataset.as<IGPDatasetInfo>()) {
                com_ptr<IUnknown> source;
                info->get_CompanionSource(source.put());
                if (com_ptr<IClone> clone = source.as<IClone>()) {
                    com_ptr<IClone> companion;
                    if (SUCCEEDED(clone->Clone(companion.put())))
                        m_renderer_companion = companion.as<IGPRendererCompanion>().as<IUnknown>();
                }
            }
            if (com_ptr<IGPRendererObject> prepared = m_renderer_helper.as<IGPRendererObject>())
                prepared->Prepare(0);
            return S_OK;
        }
        return S_OK;
    });
}

// Clears `*found` first, so false goes with a null result. Exceptions are caught here because a
// bool can't carry a failure code; they read as "not found".
bool GPTool::FindLayerValue(IUnknown* element, IUnknown** found)
{
    if (found != nullptr)
        *found = nullptr;
    try {
        return find_layer_value(m_tool_helper.get(), element, found, 0);
    } catch (...) {
        return false;
    }
}

// Compares without regard to case, in two steps: the stored names, then the live tools. Returns 1
// for a used name and 0 for a free one, while a failure comes back as another nonzero value.
LONG GPTool::IsNameUsedInToolbox(std::wstring_view name)
{
    return com_guard([&]() -> HRESULT {
        const LONG stored = walk_tool_names(m_owner.get(), [&](IGPToolName* item) {
            com_ptr<IDatasetName> dataset_name;
            // A name object without IDatasetName can't be compared; it counts as no match and the
            // walk goes on.
            if (FAILED(item->QueryInterface(dataset_name.put())))
                return false;
            unique_bstr text;
            return SUCCEEDED(dataset_name->get_Name(text.put())) && text.get() != nullptr &&
                   EqualsNoCase(text_of(text.get()), name);
        });
        // Tests for nonzero, not for 1, so a failed walk is passed on as well and the live tools
        // are not asked.
        if (stored != 0)
            return stored;
        // The names above are those stored; a live tool renamed since goes by its new one.
        const WerkbinBase* toolbox = WerkbinBase::FromUnknown(m_owner.get());
        return toolbox != nullptr && toolbox->IsNameOfLiveTool(name, AsTool()) ? 1 : 0;
    });
}

// Looks at the display names in the toolbox's enumeration alone; unlike IsNameUsedInToolbox it has
// no second step over live tools.
LONG GPTool::IsDisplayNameUsedInToolbox(std::wstring_view display_name)
{
    return com_guard([&]() -> HRESULT {
        return walk_tool_names(m_owner.get(), [&](IGPToolName* item) {
            unique_bstr text;
            return SUCCEEDED(item->get_DisplayName(text.put())) && text.get() != nullptr &&
                   EqualsNoCase(text_of(text.get()), display_name);
        });
    });
}

// An unset variable, an empty one and a failed read all give an empty string; callers can't tell
// them apart.
std::wstring GetPythonPathVariable()
{
    // With no buffer the call returns the size including the final zero; with a large enough
    // buffer it returns the length without it. For a value of 5 characters `size` is 6 and
    // `length` 5, and the resize cuts the extra zero off.
    const DWORD size = GetEnvironmentVariableW(L"PYTHONPATH", nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"PYTHONPATH", value.data(), size);
    // A result of at least `size` means that the variable grew between the two calls and the
    // buffer holds no usable text.
    if (length == 0 || length >= size)
        return {};
    value.resize(length);
    return value;
}

namespace {

com_ptr<IArray> new_array()
{
    com_ptr<IArray> list;
    if (FAILED(AfCreateInstance(CLSID_Array, nullptr, 23, IID_IArray, list.put_void())))
        return nullptr;
    return list;
}

// The fields of `source` (a cell's value) that `column` accepts, as a coded-value domain
// whose codes are the field names.
com_ptr<IUnknown> accepted_fields(IGPToolHelper* helper, IGPValue* source, IGPFieldColumnType* column)
{
    com_ptr<IGPCodedValueDomain> domain;
    if (FAILED(AfCreateInstance(CLSID_GPCodedValueDomain, nullptr, 23, uuidof<IGPCodedValueDomain>(), domain.put_void())) ||
        !domain)
        return nullptr;
    com_ptr<IGPValue> unpacked;
    helper->GetParameterValue(source, unpacked.put());
    com_ptr<IFields> fields;
    // Falls back to the cell's value itself if the helper unpacks nothing. Without the lister
    // interface `fields` stays null, the count stays 0 and the result is an empty domain, not
    // null.
    if (com_ptr<IGPToolHelperFields> lister = com_ptr<IGPToolHelper>(helper).as<IGPToolHelperFields>())
        lister->GetValueFields(unpacked ? unpacked.get() : source, fields.put());
    LONG count = 0;
    if (fields)
        fields->get_FieldCount(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IField> field;
        VARIANT_BOOL accepts = VARIANT_FALSE;
        if (FAILED(fields->get_Field(i, field.put())) || !field || FAILED(column->AcceptsField(field.get(), &accepts)) ||
            accepts != VARIANT_TRUE)
            continue;
        unique_bstr name;
        field->get_Name(name.put());
        domain->AddStringCode(name.get(), name.get());
    }
    return domain.as<IUnknown>();
}

}  // namespace

// Fills the column items of value table parameters whose first column is a field source, so that
// the field columns can offer the fields of the source in the same row. `cached_parameters` serves
// only for its count; the elements come from `parameters`. Parameters that don't fit are skipped
// without an error.
void GPTool::ValidateScriptToolParameters(GPTool* tool, IArray* cached_parameters, IArray* parameters)
{
    if (tool == nullptr || cached_parameters == nullptr || parameters == nullptr || !tool->m_tool_helper)
        return;
    com_guard([&]() -> HRESULT {
        LONG cached = 0;
        cached_parameters->get_Count(&cached);
        for (LONG i = 0; i < cached; ++i) {
            com_ptr<IUnknown> element;
            if (FAILED(parameters->get_Element(i, element.put())) || !element)
                continue;
            com_ptr<IGPParameterColumnItems> items = element.as<IGPParameterColumnItems>();
            com_ptr<IGPParameter> parameter = element.as<IGPParameter>();
            if (!items || !parameter)
                continue;
            com_ptr<IArray> held;
            items->get_ColumnItems(held.put());
            // Items that are already there are kept: a parameter is filled only while it has none.
            LONG held_count = 0;
            if (held && SUCCEEDED(held->get_Count(&held_count)) && held_count > 0)
                continue;
            com_ptr<IGPValue> value;
            tool->m_tool_helper->GetParameterValue(element.get(), value.put());
            com_ptr<IGPValueTable> table = value.as<IGPValueTable>();
            com_ptr<IGPDataType> data_type;
            parameter->get_DataType(data_type.put());
            com_ptr<IGPValueTableType> columns = data_type.as<IGPValueTableType>();
            LONG rows = 0;
            LONG column_count = 0;
            if (!table || !columns || FAILED(table->get_RowCount(&rows)) || FAILED(columns->get_Count(&column_count)) ||
                column_count <= 0)
                continue;
            com_ptr<IGPDataType> first_type;
            columns->get_DataType(0, first_type.put());
            if (!first_type.as<IGPFieldSourceType>())
                continue;

            com_ptr<IArray> entries = new_array();
            if (!entries)
                continue;
            // `entries` gets one entry per column, in column order: the data type, or for a field
            // column an array with one domain per row. With columns source, field, number and 2
            // rows it is: type, array of 2 domains, type.
            bool complete = true;
            for (LONG c = 0; c < column_count && complete; ++c) {
                com_ptr<IGPDataType> type;
                columns->get_DataType(c, type.put());
                com_ptr<IGPFieldColumnType> field_column = type.as<IGPFieldColumnType>();
                // Column 0 is the source the other columns depend on, so it goes in as its plain
                // type even if it is a field column as well.
                if (c == 0 || !field_column) {
                    entries->Add(type.get());
                    continue;
                }
                com_ptr<IArray> per_row = new_array();
                complete = static_cast<bool>(per_row);
                for (LONG r = 0; r < rows && complete; ++r) {
                    com_ptr<IGPValue> cell;
                    table->GetValue(r, 0, cell.put());
                    // A missing cell adds a null domain instead of nothing, so that position r in
                    // `per_row` still belongs to row r.
                    com_ptr<IUnknown> domain = cell ? accepted_fields(tool->m_tool_helper.get(), cell.get(), field_column.get())
                                                    : nullptr;
                    per_row->Add(domain.get());
                }
                if (complete)
                    entries->Add(per_row.get());
            }
            // All or nothing: if an array for a field column could not be created, the parameter
            // keeps what it had, since a shorter list would no longer match the columns by
            // position.
            if (complete)
                items->putref_ColumnItems(entries.get());
        }
        return S_OK;
    });
}
