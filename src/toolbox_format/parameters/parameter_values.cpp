/*
 * Turns framework values into record keys and makes values again from those keys. On the way out,
 * write_value stores the text, and the interfaces of the value and the tests on the parameter's
 * data type decide whether write_copy is asked for a full copy. On the way in, read_value first
 * settles the data type, then tries the fullest stored form and falls back on the plain text. The
 * public functions wrap these steps so that no exception leaves them.
 */
#include "toolbox_format/parameters/parameter_values.h"

#include <string>

#include "host/framework/framework.h"
#include "platform/com_activation.h"
#include "toolbox_format/parameters/datatype_records.h"
#include "toolbox_format/parameters/object_text.h"
#include "toolbox_format/parameters/parameters_internal.h"
#include "toolbox_format/parameters/rc_resources.h"

namespace lib_utbx {

namespace {

using namespace parameters_detail;

// Data type names with a rule of their own, compared exactly.
constexpr std::wstring_view search_neighborhood_type = L"GPJWSearchNeighborhood";
constexpr std::wstring_view read_write_layer_type = L"GPRWLayer";

constexpr std::wstring_view append_target_name = L"Append_Target";

// A text property with something in it.
bool get_filled_text(const tnode& record, std::wstring_view key, std::wstring& text)
{
    // An empty text counts as an absent key, so read_value moves on to the next form.
    return record.get_text(key, text) && !text.empty();
}

// The layer test of the parameter's data type decides whether the text may not be enough.
void write_layer_copy(IGPValue* value, const tnode& record, const std::wstring& parameter_type_name)
{
    const com_ptr<IGPValue> held(value);
    if (const auto layer_value = held.as<IGPLayerValue>()) {
        // The result of get_Index is not checked: a call that fails without writing leaves -1, and
        // the layer object is then not asked for.
        LONG index = -1;
        layer_value->get_Index(&index);
        com_ptr<IUnknown> layer;
        if (index != -1)
            layer_value->get_Layer(layer.put());
        if (layer || parameter_type_name == read_write_layer_type)
            write_value_text(value, record);
    } else if (held.as<IDEDataset>()) {
        write_value_text(value, record);
    }
}

// A dataset whose name is not its catalog path carries more than its text.
void write_dataset_copy(IGPValue* value, const tnode& record)
{
    const com_ptr<IGPValue> held(value);
    const auto element = held.as<IDataElement>();
    if (!held.as<IDEDataset>() || !element)
        return;
    unique_bstr path;
    unique_bstr name;
    element->get_CatalogPath(path.put());
    element->get_Name(name.put());
    // A null path or name reads as empty text, so a dataset that gives neither compares as equal
    // and gets no copy.
    if (text_of(path.get()) != text_of(name.get()))
        write_value_text(value, record);
}

void write_value(IGPValue* value, const tnode& record, IGPDataType* parameter_type)
{
    if (value == nullptr)
        return;
    const com_ptr<IGPValue> held(value);
    com_ptr<IGPDataType> own_type;
    value->get_DataType(own_type.put());
    const std::wstring own_name = datatype_name(own_type.get());
    // Starts as false, so a value whose IsEmpty fails without answering is treated as filled. Any
    // nonzero answer means empty, but the exception for the search neighborhood type needs exactly
    // VARIANT_TRUE, which is -1: an answer of 1 stops that type too.
    VARIANT_BOOL empty = VARIANT_FALSE;
    value->IsEmpty(&empty);
    if (empty != VARIANT_FALSE && !(empty == VARIANT_TRUE && own_name == search_neighborhood_type))
        return;

    // The XML form ends here in both cases: when serialisation fails, no key is written and the
    // text is not tried instead.
    if (held.as<IGPXMLFormValue>()) {
        std::wstring xml;
        if (serialize_xml(value, xml))
            record.put_text(L"value_xml", xml);
        return;
    }

    unique_bstr text_holder;
    value->GetAsText(text_holder.put());
    const std::wstring text = text_of(text_holder.get());
    if (text.empty() || text == L"#")
        return;

    const std::wstring parameter_type_name = datatype_name(parameter_type);
    // Names are compared, not objects, so two type objects of the same name count as one type.
    // own_type is tested too because a value without a type has an empty name, which also differs
    // from the parameter's.
    if (!parameter_type_name.empty() && parameter_type_name != own_name && own_type) {
        // Inline texts: the record is read back against no table, so column titles must be
        // in it themselves.
        rc_resources scratch;
        static_cast<void>(write_datatype(L"dt.", own_type.get(), record.add_child(L"value_datatype"), rc_context{&scratch, true}));
    }

    record.put_text(L"value", text);

    // An alternative text interface rules out the full copy below even when it gives no text.
    // SysStringLen is 0 for a null BSTR, so one test covers null and empty.
    if (const auto alternative = held.as<IGPAlternativeText>()) {
        unique_bstr other;
        if (SUCCEEDED(alternative->get_AlternativeText(other.put())) && SysStringLen(other.get()) != 0)
            record.put_text(L"value", text_of(other.get()));
    } else if (parameter_type != nullptr) {
        // The layer test comes first: a type that passes both tests is handled as a layer, and the
        // dataset rule is not tried.
        if (any_datatype_matches(parameter_type, has_layer_name))
            write_layer_copy(value, record, parameter_type_name);
        else if (any_datatype_matches(parameter_type, has_de_name))
            write_dataset_copy(value, record);
    }

    // Independent of the branches above, but reached only by values that had a usable text.
    if (const auto output = held.as<IGPOutputTableValue>()) {
        com_ptr<IDataElement> table;
        if (SUCCEEDED(output->get_OutputTable(table.put())) && table) {
            unique_bstr path;
            table->get_CatalogPath(path.put());
            record.put_text(L"output_table", text_of(path.get()));
        }
    }
}

// Makes a second value from the text through the value's own data type and compares the two with
// IClone::IsEqual. Only a definite VARIANT_TRUE means that the text is enough; a failure at any
// step before that leads to a full copy.
bool write_copy(IGPValue* value, const tnode& record)
{
    if (value == nullptr)
        return false;
    com_ptr<IGPDataType> type;
    unique_bstr text;
    if (SUCCEEDED(value->get_DataType(type.put())) && type && SUCCEEDED(value->GetAsText(text.put()))) {
        com_ptr<IGPValue> again;
        if (SUCCEEDED(type->CreateValue(text.get(), again.put())) && again) {
            const auto fresh = again.as<IClone>();
            const auto old = com_ptr<IGPValue>(value).as<IClone>();
            VARIANT_BOOL equal = VARIANT_FALSE;
            if (fresh && old && SUCCEEDED(fresh->IsEqual(old.get(), &equal)) && equal == VARIANT_TRUE)
                return false;
        }
    }
    std::wstring copy;
    if (serialize_json(value, copy)) {
        record.put_text(L"value_json", copy);
        return true;
    }
    if (serialize_xml(value, copy)) {
        record.put_text(L"value_xml", copy);
        return true;
    }
    return false;
}

// The path and name are both set before the element is attached, so the value never receives a
// half-described table. A failure on the way leaves the value without a table, and read_value
// still returns it.
void give_output_table(IGPValue* value, const std::wstring& path)
{
    const auto output = com_ptr<IGPValue>(value).as<IGPOutputTableValue>();
    if (!output)
        return;
    com_ptr<IDataElement> table;
    if (CoCreateInstance(CLSID_DataElement, nullptr, creation_context, IID_IDataElement, table.put_void()) != S_OK || !table)
        return;
    const unique_bstr path_text = make_bstr(path);
    const unique_bstr name = make_bstr(append_target_name);
    if (!path_text || !name || FAILED(table->put_CatalogPath(path_text.get())) || FAILED(table->put_Name(name.get())))
        return;
    output->putref_OutputTable(table.get());
}

void read_value(IGPDataType* parameter_type, const tnode& record, IGPValue** out)
{
    com_ptr<IGPDataType> type(parameter_type);
    const tnode own_type = record.child(L"value_datatype");
    if (!own_type.is_null()) {
        // write_value stored the type's texts inline, so an empty table is enough to read them.
        const rc_resources no_texts;
        com_ptr<IGPDataType> made;
        // A true answer replaces the parameter's type even when the type read is null; a false one
        // keeps the parameter's type.
        if (read_datatype(no_texts, own_type, made.put()))
            type = std::move(made);
    }

    com_ptr<IGPValue> value;
    std::wstring text;
    // A filled "value_json" shuts out "value_xml" even when it does not read; only "value" is
    // tried after it.
    if (get_filled_text(record, L"value_json", text)) {
        if (!type)
            return;
        com_ptr<IGPValue> empty;
        // The new value is taken over only after the JSON has been read completely, so a partly
        // filled one is released here.
        if (SUCCEEDED(type->CreateValue(nullptr, empty.put())) && empty && deserialize_json(text, empty.get()))
            value = std::move(empty);
    } else if (get_filled_text(record, L"value_xml", text)) {
        // The XML text yields the object by itself, so this form needs no data type. An object
        // that is not an IGPValue leaves the value null.
        com_ptr<IUnknown> object;
        if (deserialize_xml(text, object.put()))
            value = object.as<IGPValue>();
    }
    if (!value && get_filled_text(record, L"value", text)) {
        if (!type)
            return;
        const unique_bstr source = make_bstr(text);
        com_ptr<IGPValue> made;
        if (source && SUCCEEDED(type->CreateValue(source.get(), made.put())) && made) {
            value = std::move(made);
            std::wstring table;
            if (get_filled_text(record, L"output_table", table))
                give_output_table(value.get(), table);
        }
    }
    *out = value.detach();
}

}  // namespace

void write_parameter_value(IGPValue* value, const tnode& record, IGPDataType* parameter_type) noexcept
{
    // Keys added before an exception stay in the record; nothing is rolled back.
    answer_at_edge([&] {
        write_value(value, record, parameter_type);
        return true;
    });
}

bool write_value_text(IGPValue* value, const tnode& record) noexcept
{
    return answer_at_edge([&] { return write_copy(value, record); });
}

void read_parameter_value(IGPDataType* parameter_type, const tnode& record, IGPValue** value) noexcept
{
    if (value == nullptr)
        return;
    // read_value assigns the result as its last step, so an exception leaves the caller's pointer
    // unchanged.
    answer_at_edge([&] {
        read_value(parameter_type, record, value);
        return true;
    });
}

}  // namespace lib_utbx
