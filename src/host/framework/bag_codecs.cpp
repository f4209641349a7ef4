// The stream, XML and JSON codecs over a property bag.
#include "host/framework/bag_codecs.h"

#include <charconv>
#include <cstring>

#include "host/framework/XMLSerializeData.h"
#include "host/framework/class_table.h"
#include "host/framework/system_interfaces.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/format.h"
#include "platform/result_macros.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

// The limit is 16,777,216, and a count equal to it still passes. It bounds list items and slots in
// the stream form, and the direct copy further down applies it too, so that it does not copy what
// save_bag would refuse. The XML and JSON forms do not check it.
constexpr std::uint32_t max_list_items = 1u << 24;

// Doubles as the test for a framework object: success means the object has a bag and can name its
// own class. Most callers treat failure as an answer, not an error, and go on to another interface
// or give up the direct copy. The object must not be null.
HRESULT framework_state(IUnknown* object, com_ptr<IFrameworkObject>& state)
{
    return object->QueryInterface(state.put());
}

// Asks the framework interface first and falls back to IPersist, so an object that offers neither
// has no class to store and fails with E_FAIL. The object must not be null.
HRESULT class_of(IUnknown* object, CLSID& clsid)
{
    com_ptr<IFrameworkObject> state;
    if (SUCCEEDED(framework_state(object, state))) {
        clsid = state->ClassID();
        return S_OK;
    }
    com_ptr<IPersist> persist;
    RETURN_HR_IF(E_FAIL, FAILED(object->QueryInterface(persist.put())));
    return persist->GetClassID(&clsid);
}

HRESULT parse_clsid(const std::wstring* text, CLSID& clsid)
{
    // The braced form has 32 hex digits, 4 hyphens and 2 braces, which makes 38 characters, the
    // same length guid_text produces. CLSIDFromString can also resolve program names, so the
    // length test turns away names of any other length before they get there. A null text stands
    // for a missing attribute and fails the same way.
    RETURN_HR_IF(E_FAIL, text == nullptr || text->size() != 38);
    return SUCCEEDED(CLSIDFromString(text->c_str(), &clsid)) ? S_OK : E_FAIL;
}

// Fills a new object's bag and lets it check what it got.
HRESULT load_state(IFrameworkObject* state, property_bag&& bag)
{
    // The former bag is set aside because BagLoaded looks at the object's own bag: the new one
    // must be in place before the call, and only the call's result tells whether it may stay.
    property_bag old = std::move(*state->Bag());
    *state->Bag() = std::move(bag);
    const HRESULT hr = state->BagLoaded();
    if (FAILED(hr))
        *state->Bag() = std::move(old);
    // The code from BagLoaded is passed on unchanged, so the callers see its failure after the
    // object already has its former bag back.
    return hr;
}

// ---- stream ----
//
// Every field is in Qorebase's byte forms: a 64-bit value is its low and then its high
// 32-bit half, a text a Qorebase string, an object Qorebase's class identity and stream.

HRESULT write_u32(IStream* stream, std::uint32_t value) { return AfStreamWrite(stream, static_cast<ULONG>(value)); }

HRESULT read_u32(IStream* stream, std::uint32_t& value)
{
    // The local keeps the caller's value untouched when the read fails; the other fixed-size
    // readers below work the same way.
    ULONG v = 0;
    RETURN_IF_FAILED(AfStreamRead(stream, &v));
    value = v;
    return S_OK;
}

HRESULT write_u8(IStream* stream, std::uint8_t value) { return AfStreamWrite(stream, static_cast<BYTE>(value)); }

HRESULT read_u8(IStream* stream, std::uint8_t& value)
{
    BYTE v = 0;
    RETURN_IF_FAILED(AfStreamRead(stream, &v));
    value = v;
    return S_OK;
}

HRESULT write_u64(IStream* stream, std::uint64_t value)
{
    // For 0x0000000100000002 the stream gets 2 and then 1. read_u64 relies on this order, and so
    // do stored integers and reals, which both pass through here.
    RETURN_IF_FAILED(write_u32(stream, static_cast<std::uint32_t>(value & 0xFFFFFFFFu)));
    return write_u32(stream, static_cast<std::uint32_t>(value >> 32));
}

HRESULT read_u64(IStream* stream, std::uint64_t& value)
{
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    RETURN_IF_FAILED(read_u32(stream, low));
    RETURN_IF_FAILED(read_u32(stream, high));
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // With low 2 and high 1 the result is 0x0000000100000002.
    value = (static_cast<std::uint64_t>(high) << 32) | low;
    return S_OK;
}

// The sign travels as the bit pattern: -1 becomes two halves of 0xFFFFFFFF, and read_i64 casts the
// joined bits back to -1.
HRESULT write_i64(IStream* stream, std::int64_t value) { return write_u64(stream, static_cast<std::uint64_t>(value)); }

HRESULT read_i64(IStream* stream, std::int64_t& value)
{
    std::uint64_t bits = 0;
    RETURN_IF_FAILED(read_u64(stream, bits));
    value = static_cast<std::int64_t>(bits);
    return S_OK;
}

HRESULT write_f64(IStream* stream, double value)
{
    std::uint64_t bits = 0;
    // Copying the bytes keeps the exact bit pattern, so negative zero and infinities come back as
    // they were, with no rounding through text. 1.0 is 0x3FF0000000000000 and is therefore written
    // as 0 and then 0x3FF00000.
    std::memcpy(&bits, &value, sizeof bits);
    return write_u64(stream, bits);
}

HRESULT read_f64(IStream* stream, double& value)
{
    std::uint64_t bits = 0;
    RETURN_IF_FAILED(read_u64(stream, bits));
    std::memcpy(&value, &bits, sizeof value);
    return S_OK;
}

HRESULT write_text(IStream* stream, const std::wstring& text) { return WriteString(stream, String(text)); }

HRESULT read_text(IStream* stream, std::wstring& text)
{
    unique_bstr read;
    RETURN_IF_FAILED(ReadString(stream, read.put()));
    // A null BSTR is a valid empty string, and SysStringLen returns 0 for it, so the L"" is only
    // there to give assign a real pointer. Passing the length keeps text after an embedded null
    // character, which a plain pointer assignment would cut off.
    text.assign(read.get() ? read.get() : L"", SysStringLen(read.get()));
    return S_OK;
}

// Objects nest through SaveObject and LoadObject: the guard bounds how deep stored data may
// make them go.
HRESULT write_object(IStream* stream, IUnknown* object)
{
    // The guard must live until SaveObject returns, because saving a framework object can come
    // back through save_bag and from there to this function again. save_bag takes a guard of its
    // own, so one nested level can use up two.
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    return SaveObject(object, stream, TRUE);
}

HRESULT read_object(IStream* stream, IUnknown** object)
{
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    return LoadObject(reinterpret_cast<void**>(object), IID_IUnknown, stream, nullptr);
}

// Writes the value alone, with no mark of its kind; save_bag puts the kind byte in front and
// load_value depends on getting it back. The variant's index is used directly as a slot_kind, so
// the alternatives of slot_value and the enumerators must stay in the same order.
HRESULT save_value(IStream* stream, const slot_value& value)
{
    switch (static_cast<slot_kind>(value.index())) {
    case slot_kind::integer: return write_i64(stream, std::get<std::int64_t>(value));
    case slot_kind::real: return write_f64(stream, std::get<double>(value));
    case slot_kind::boolean: return write_u8(stream, std::get<bool>(value) ? 1 : 0);
    case slot_kind::text: return write_text(stream, std::get<std::wstring>(value));
    case slot_kind::text_list: {
        const auto& list = std::get<std::vector<std::wstring>>(value);
        // The size is tested before it is narrowed to 32 bits, and with the limit load_value
        // applies, so no list is written with a count that the reader turns down. The other two
        // list kinds repeat this.
        RETURN_HR_IF(E_FAIL, list.size() > max_list_items);
        RETURN_IF_FAILED(write_u32(stream, static_cast<std::uint32_t>(list.size())));
        for (const auto& item : list)
            RETURN_IF_FAILED(write_text(stream, item));
        return S_OK;
    }
    case slot_kind::integer_list: {
        const auto& list = std::get<std::vector<std::int64_t>>(value);
        RETURN_HR_IF(E_FAIL, list.size() > max_list_items);
        RETURN_IF_FAILED(write_u32(stream, static_cast<std::uint32_t>(list.size())));
        for (const auto item : list)
            RETURN_IF_FAILED(write_i64(stream, item));
        return S_OK;
    }
    case slot_kind::object: return write_object(stream, std::get<com_ptr<IUnknown>>(value).get());
    case slot_kind::object_list: {
        const auto& list = std::get<object_list>(value);
        RETURN_HR_IF(E_FAIL, list.size() > max_list_items);
        RETURN_IF_FAILED(write_u32(stream, static_cast<std::uint32_t>(list.size())));
        for (const auto& item : list)
            RETURN_IF_FAILED(write_object(stream, item.get()));
        return S_OK;
    }
    }
    return E_FAIL;
}

// Each case reads into a local and assigns value only at the end, so a failed read leaves value as
// it was. The stream itself stays wherever the read stopped.
HRESULT load_value(IStream* stream, slot_kind kind, slot_value& value)
{
    switch (kind) {
    case slot_kind::integer: {
        std::int64_t v = 0;
        RETURN_IF_FAILED(read_i64(stream, v));
        value = v;
        return S_OK;
    }
    case slot_kind::real: {
        double v = 0;
        RETURN_IF_FAILED(read_f64(stream, v));
        value = v;
        return S_OK;
    }
    case slot_kind::boolean: {
        std::uint8_t v = 0;
        RETURN_IF_FAILED(read_u8(stream, v));
        // As Qorebase reads a stored bool: any byte but 0 is true.
        value = v != 0;
        return S_OK;
    }
    case slot_kind::text: {
        std::wstring v;
        RETURN_IF_FAILED(read_text(stream, v));
        value = std::move(v);
        return S_OK;
    }
    case slot_kind::text_list:
    case slot_kind::integer_list:
    case slot_kind::object_list: {
        // All three list kinds start with the same 32-bit count, so it is read and checked once
        // before the code splits by item type. A count of 0 gives an empty list.
        std::uint32_t count = 0;
        RETURN_IF_FAILED(read_u32(stream, count));
        RETURN_HR_IF(E_FAIL, count > max_list_items);
        // Items are appended one by one: a corrupt count runs into the end of the stream.
        if (kind == slot_kind::text_list) {
            std::vector<std::wstring> list;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::wstring item;
                RETURN_IF_FAILED(read_text(stream, item));
                list.push_back(std::move(item));
            }
            value = std::move(list);
        } else if (kind == slot_kind::integer_list) {
            std::vector<std::int64_t> list;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::int64_t item = 0;
                RETURN_IF_FAILED(read_i64(stream, item));
                list.push_back(item);
            }
            value = std::move(list);
        } else {
            // Null items are kept here, unlike in a single object slot, so the items after them
            // keep their positions.
            object_list list;
            for (std::uint32_t i = 0; i < count; ++i) {
                com_ptr<IUnknown> item;
                RETURN_IF_FAILED(read_object(stream, item.put()));
                list.push_back(std::move(item));
            }
            value = std::move(list);
        }
        return S_OK;
    }
    case slot_kind::object: {
        com_ptr<IUnknown> v;
        RETURN_IF_FAILED(read_object(stream, v.put()));
        // A successful read may still yield no object. An object slot in the stream form has to
        // hold one, so null is an error here.
        RETURN_HR_IF(E_FAIL, !v);
        value = std::move(v);
        return S_OK;
    }
    }
    return E_FAIL;
}

// ---- XML ----

HRESULT object_element(IUnknown* object, xml_node& parent)
{
    // Null gets an element of its own so that it still takes up a place: a list of null and one
    // object becomes a Null child followed by an Object child, and the reader restores both
    // positions.
    if (object == nullptr) {
        parent.add_child(L"Null");
        return S_OK;
    }
    return object_to_xml(object, parent.add_child(L"Object"));
}

// Turns one child element back into an object or null. Success with a null object has two sources:
// a Null element, or an S_FALSE from object_from_xml when the options let a failed creation pass.
HRESULT object_from_element(const xml_node& node, const xml_read_options& options, com_ptr<IUnknown>& object)
{
    object = nullptr;
    // A Null element must be truly empty; any text or child in it makes the document invalid
    // instead of being dropped silently.
    if (node.tag == L"Null")
        return node.children.empty() && node.text.empty() ? S_OK : E_FAIL;
    RETURN_HR_IF(E_FAIL, node.tag != L"Object");
    return object_from_xml(node, options, object.put());
}

// Adds one child to parent, with the slot's kind as its tag and the slot's name as an attribute,
// which is the pair bag_from_xml looks for. The child is added before its content is known to be
// writable, so after a failure parent holds an incomplete element.
HRESULT value_to_xml(std::wstring_view name, const slot_value& value, xml_node& parent)
{
    const auto kind = static_cast<slot_kind>(value.index());
    xml_node& node = parent.add_child(std::wstring(slot_kind_tag(kind)));
    node.set_attribute(L"name", std::wstring(name));
    switch (kind) {
    case slot_kind::integer: node.text = std::to_wstring(std::get<std::int64_t>(value)); break;
    // real_text prints 17 significant digits, enough for any finite double to parse back to the
    // same value. 0.1 is written as 0.10000000000000001.
    case slot_kind::real: node.text = real_text(std::get<double>(value)); break;
    case slot_kind::boolean: node.text = std::get<bool>(value) ? L"true" : L"false"; break;
    case slot_kind::text: node.text = std::get<std::wstring>(value); break;
    // Each item has its own element, so item text needs no separator or escaping rule here. An
    // empty list leaves the element without children, which reads back as an empty list.
    case slot_kind::text_list:
        for (const auto& item : std::get<std::vector<std::wstring>>(value))
            node.add_child(L"e").text = item;
        break;
    case slot_kind::integer_list:
        for (const auto item : std::get<std::vector<std::int64_t>>(value))
            node.add_child(L"e").text = std::to_wstring(item);
        break;
    case slot_kind::object:
        return object_element(std::get<com_ptr<IUnknown>>(value).get(), node);
    case slot_kind::object_list:
        for (const auto& item : std::get<object_list>(value))
            RETURN_IF_FAILED(object_element(item.get(), node));
        break;
    }
    return S_OK;
}

HRESULT value_from_xml(const xml_node& node, slot_kind kind, const xml_read_options& options, slot_value& value)
{
    // Scalars and text demand an element without children, so nested markup in place of a value is
    // an error and is not ignored.
    const bool leaf = node.children.empty();
    switch (kind) {
    case slot_kind::integer: {
        std::int64_t v = 0;
        RETURN_HR_IF(E_FAIL, !leaf || !parse_int(node.text, v));
        value = v;
        return S_OK;
    }
    case slot_kind::real: {
        double v = 0;
        RETURN_HR_IF(E_FAIL, !leaf || !parse_real(node.text, v));
        value = v;
        return S_OK;
    }
    case slot_kind::boolean: {
        bool v = false;
        RETURN_HR_IF(E_FAIL, !leaf || !parse_bool(node.text, v));
        value = v;
        return S_OK;
    }
    case slot_kind::text:
        // Text is taken exactly as it stands, with no trimming, and an empty element gives an
        // empty string.
        RETURN_HR_IF(E_FAIL, !leaf);
        value = node.text;
        return S_OK;
    case slot_kind::text_list: {
        std::vector<std::wstring> list;
        for (const auto& child : node.children) {
            // The text of a list item must be a leaf too. One wrong item fails the whole list,
            // since list is moved into value only after the loop.
            RETURN_HR_IF(E_FAIL, child->tag != L"e" || !child->children.empty());
            list.push_back(child->text);
        }
        value = std::move(list);
        return S_OK;
    }
    case slot_kind::integer_list: {
        std::vector<std::int64_t> list;
        for (const auto& child : node.children) {
            std::int64_t v = 0;
            RETURN_HR_IF(E_FAIL, child->tag != L"e" || !child->children.empty() || !parse_int(child->text, v));
            list.push_back(v);
        }
        value = std::move(list);
        return S_OK;
    }
    case slot_kind::object: {
        // An object slot needs exactly one child, Object or Null. An element with no children is
        // an error and not a null object, because null is always written out as Null.
        RETURN_HR_IF(E_FAIL, node.children.size() != 1);
        com_ptr<IUnknown> v;
        // S_FALSE is not a failure to this macro. When the options ignore an object that cannot be
        // created, the slot is still filled, with a null pointer. The list case below does the
        // same, so such an item leaves a null at its place.
        RETURN_IF_FAILED(object_from_element(*node.children[0], options, v));
        value = std::move(v);
        return S_OK;
    }
    case slot_kind::object_list: {
        object_list list;
        for (const auto& child : node.children) {
            com_ptr<IUnknown> v;
            RETURN_IF_FAILED(object_from_element(*child, options, v));
            list.push_back(std::move(v));
        }
        value = std::move(list);
        return S_OK;
    }
    }
    return E_FAIL;
}

// ---- JSON ----

json_value empty_string() { return json_value::string(std::wstring()); }

// Null becomes an empty string, which object_from_json_item turns back into null. It has to be
// handled here because object_to_json rejects a null pointer.
HRESULT object_json(IUnknown* object, json_value& out)
{
    if (object == nullptr) {
        out = empty_string();
        return S_OK;
    }
    return object_to_json(object, out);
}

// Accepts both an empty string and a JSON null as no object and returns S_OK with a null pointer
// for them. Anything else must be a full object with a clsid member.
HRESULT object_from_json_item(const json_value& item, com_ptr<IUnknown>& object)
{
    object = nullptr;
    if (item.type == json_value::kind::string && item.text.empty())
        return S_OK;
    if (item.type == json_value::kind::null)
        return S_OK;
    return object_from_json(item, object.put());
}

// Scalars are written as JSON strings, not as JSON numbers or booleans: 42 becomes "42". An
// integer such as 9007199254740993 therefore keeps all its digits even in a reader that holds
// numbers as doubles. The kind is not stored here; it goes into the member's key in bag_to_json.
HRESULT value_to_json(const slot_value& value, json_value& out)
{
    switch (static_cast<slot_kind>(value.index())) {
    case slot_kind::integer: out = json_value::string(std::to_wstring(std::get<std::int64_t>(value))); return S_OK;
    case slot_kind::real: out = json_value::string(real_text(std::get<double>(value))); return S_OK;
    case slot_kind::boolean: out = json_value::string(std::get<bool>(value) ? L"true" : L"false"); return S_OK;
    case slot_kind::text: out = json_value::string(std::get<std::wstring>(value)); return S_OK;
    case slot_kind::text_list:
    case slot_kind::integer_list:
    case slot_kind::object_list: {
        // The reset drops whatever out held before, since the loops below only append.
        out = json_value{};
        out.type = json_value::kind::array;
        if (const auto* texts = std::get_if<std::vector<std::wstring>>(&value)) {
            for (const auto& item : *texts)
                out.items.push_back(json_value::string(item));
        } else if (const auto* ints = std::get_if<std::vector<std::int64_t>>(&value)) {
            for (const auto item : *ints)
                out.items.push_back(json_value::string(std::to_wstring(item)));
        } else {
            for (const auto& item : std::get<object_list>(value)) {
                json_value element;
                // A null item becomes an empty string and stays in the array, so the positions of
                // the other items do not shift.
                RETURN_IF_FAILED(object_json(item.get(), element));
                out.items.push_back(std::move(element));
            }
        }
        // No empty containers: a tree document writes them as "" anyway.
        if (out.items.empty())
            out = empty_string();
        return S_OK;
    }
    case slot_kind::object: return object_json(std::get<com_ptr<IUnknown>>(value).get(), out);
    }
    return E_FAIL;
}

// The scalar text of a JSON leaf: a string, a number or a boolean.
bool scalar_text(const json_value& v, std::wstring& out)
{
    // Null, arrays and objects have no scalar text, and out is left alone for them. For numbers
    // and booleans the code relies on the text member holding the literal, which lets 42 and "42"
    // read alike.
    if (v.type != json_value::kind::string && v.type != json_value::kind::number && v.type != json_value::kind::boolean)
        return false;
    out = v.text;
    return true;
}

bool is_empty_container(const json_value& v)
{
    // An empty string, [] and {} all count as an empty list; the string is the form value_to_json
    // writes. JSON null is not in the set, so a list slot with null fails in value_from_json.
    return (v.type == json_value::kind::string && v.text.empty()) || (v.type == json_value::kind::array && v.items.empty()) ||
           (v.type == json_value::kind::object && v.members.empty());
}

// Has three outcomes: S_OK with value filled, a failure, or S_FALSE when an object slot names no
// object. The caller must test for S_OK before storing the slot, because value is not set with
// S_FALSE.
HRESULT value_from_json(const json_value& v, slot_kind kind, slot_value& value)
{
    std::wstring s;
    switch (kind) {
    case slot_kind::integer: {
        std::int64_t x = 0;
        RETURN_HR_IF(E_FAIL, !scalar_text(v, s) || !parse_int(s, x));
        value = x;
        return S_OK;
    }
    case slot_kind::real: {
        double x = 0;
        RETURN_HR_IF(E_FAIL, !scalar_text(v, s) || !parse_real(s, x));
        value = x;
        return S_OK;
    }
    case slot_kind::boolean: {
        bool x = false;
        RETURN_HR_IF(E_FAIL, !scalar_text(v, s) || !parse_bool(s, x));
        value = x;
        return S_OK;
    }
    case slot_kind::text:
        RETURN_HR_IF(E_FAIL, !scalar_text(v, s));
        value = std::move(s);
        return S_OK;
    case slot_kind::text_list:
    case slot_kind::integer_list:
    case slot_kind::object_list: {
        // The empty forms must be recognised before the array test, otherwise the empty string
        // that stands for an empty list would be refused. The loops are then skipped and an empty
        // list of the right kind is stored.
        const bool empty = is_empty_container(v);
        RETURN_HR_IF(E_FAIL, !empty && v.type != json_value::kind::array);
        if (kind == slot_kind::text_list) {
            std::vector<std::wstring> list;
            if (!empty)
                for (const auto& item : v.items) {
                    RETURN_HR_IF(E_FAIL, !scalar_text(item, s));
                    // The string is copied and not moved because s is shared by the whole function
                    // and is overwritten for the next item.
                    list.push_back(s);
                }
            value = std::move(list);
        } else if (kind == slot_kind::integer_list) {
            std::vector<std::int64_t> list;
            if (!empty)
                for (const auto& item : v.items) {
                    std::int64_t x = 0;
                    RETURN_HR_IF(E_FAIL, !scalar_text(item, s) || !parse_int(s, x));
                    list.push_back(x);
                }
            value = std::move(list);
        } else {
            object_list list;
            if (!empty)
                for (const auto& item : v.items) {
                    com_ptr<IUnknown> object;
                    RETURN_IF_FAILED(object_from_json_item(item, object));
                    list.push_back(std::move(object));
                }
            value = std::move(list);
        }
        return S_OK;
    }
    case slot_kind::object: {
        com_ptr<IUnknown> object;
        RETURN_IF_FAILED(object_from_json_item(v, object));
        // A slot without an object is reported as S_FALSE, and bag_from_json leaves it out of the
        // bag. A null inside an object list is kept instead, because there its position counts.
        if (!object)
            return S_FALSE;
        value = std::move(object);
        return S_OK;
    }
    }
    return E_FAIL;
}

}  // namespace

// ---- scalar texts ----

std::wstring real_text(double value) { return text::format(L"%.17g", value); }

bool parse_int(std::wstring_view text, std::int64_t& value)
{
    // from_chars works on char, so the text is narrowed first. Characters outside ASCII turn into
    // bytes it does not take as digits, and the parse then stops short of the end and fails.
    const std::string narrow = text::to_utf8(text);
    const char* end = narrow.data() + narrow.size();
    const auto [ptr, ec] = std::from_chars(narrow.data(), end, value);
    // The whole text must be consumed: "-5" passes, while "5 ", " 5", "+5" and an empty text fail,
    // and 9223372036854775808 is out of range. For "12a" value has already become 12 when false is
    // returned, so callers may use it only after true.
    return ec == std::errc{} && ptr == end && !narrow.empty();
}

bool parse_real(std::wstring_view text, double& value)
{
    std::string narrow = text::to_utf8(text);
    const char* begin = narrow.data();
    // from_chars does not accept a leading plus sign, so it is stepped over here: "+1.5" reads as
    // 1.5. parse_int makes no such allowance.
    if (!narrow.empty() && narrow[0] == '+')
        ++begin;
    const char* end = narrow.data() + narrow.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // Trailing characters and values out of range fail, 1e400 for example. Comparing begin with
    // end rejects an empty text and a lone plus sign.
    return ec == std::errc{} && ptr == end && begin != end;
}

bool parse_bool(std::wstring_view text, bool& value)
{
    // Only text is folded to lower case, and only for A to Z, so the words passed in must be lower
    // case already. The result does not depend on the locale.
    auto equals_no_case = [&](std::wstring_view word) {
        if (text.size() != word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            wchar_t c = text[i];
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
            if (c != word[i])
                return false;
        }
        return true;
    };
    if (equals_no_case(L"true")) {
        value = true;
        return true;
    }
    if (equals_no_case(L"false")) {
        value = false;
        return true;
    }
    // Any number also serves as a boolean, true unless it equals zero: "2" is true, "0" and "0.0"
    // are false. Text that is neither word nor number fails and leaves value unchanged.
    double number = 0;
    if (parse_real(text, number)) {
        value = number != 0;
        return true;
    }
    return false;
}

std::wstring guid_text(const GUID& guid)
{
    // The braced text has 38 characters plus the terminating null, so 39 of the 40 places are
    // used. parse_clsid expects exactly this form.
    wchar_t buffer[40] = {};
    StringFromGUID2(guid, buffer, 40);
    return buffer;
}

// ---- stream ----

HRESULT save_bag(IStream* stream, const property_bag& bag)
{
    // Guards the bag itself, in addition to the guard write_object takes around each nested
    // object.
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    RETURN_HR_IF(E_FAIL, bag.slots().size() > max_list_items);
    RETURN_IF_FAILED(write_u32(stream, static_cast<std::uint32_t>(bag.slots().size())));
    for (const auto& [name, value] : bag.slots()) {
        RETURN_IF_FAILED(write_text(stream, name));
        // The variant's index is the stored kind, so reordering the alternatives of slot_value
        // would change the meaning of data already saved. The kind precedes the value because
        // load_value cannot tell the layout from the bytes.
        RETURN_IF_FAILED(write_u8(stream, static_cast<std::uint8_t>(value.index())));
        RETURN_IF_FAILED(save_value(stream, value));
    }
    return S_OK;
}

HRESULT load_bag(IStream* stream, property_bag& bag)
{
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    std::uint32_t count = 0;
    RETURN_IF_FAILED(read_u32(stream, count));
    RETURN_HR_IF(E_FAIL, count > max_list_items);
    // Slots are gathered in a separate bag that replaces the caller's only after the last one has
    // been read. A stream that ends early therefore leaves bag as it was.
    property_bag loaded;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::wstring name;
        std::uint8_t kind = 0;
        RETURN_IF_FAILED(read_text(stream, name));
        RETURN_IF_FAILED(read_u8(stream, kind));
        // The kind is checked while still a byte, before it is cast to slot_kind. A repeated name
        // is an error, so a later slot cannot silently replace an earlier one.
        RETURN_HR_IF(E_FAIL, kind >= slot_kind_count || loaded.has(name));
        slot_value value;
        RETURN_IF_FAILED(load_value(stream, static_cast<slot_kind>(kind), value));
        loaded.set(name, std::move(value));
    }
    bag = std::move(loaded);
    return S_OK;
}

namespace {

// Deeper objects are left to the stream, whose own bounds then decide.
constexpr int max_direct_copy_levels = 8;

// The stream form writes UTF-16: a unit that is no Unicode scalar value reads back as
// another character.
bool survives_stream(const std::wstring& text) noexcept
{
    // The edges are 0xD7FF and 0xE000, which pass, and 0xD800 and 0xDFFF, which do not. The upper
    // limit matters only where wchar_t is wider than 16 bits. Where it has 16 bits, valid
    // surrogate pairs are refused as well, which merely rules out the direct copy.
    for (const wchar_t unit : text) {
        const auto value = static_cast<std::uint32_t>(unit);
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
    }
    return true;
}

// Declared ahead because the copy is recursive: this function calls copy_object_slot, which calls
// copy_nested, which comes back here one level deeper. S_OK means copy is ready; S_FALSE means the
// object cannot be copied directly.
HRESULT copy_framework_object(IUnknown* object, int level, com_ptr<IUnknown>& copy);

// Mirrors write_object and read_object: an object slot or item, its guard, a null as null.
HRESULT copy_nested(IUnknown* object, int level, com_ptr<IUnknown>& copy)
{
    nesting_guard guard;
    if (!guard.ok())
        return S_FALSE;
    if (object == nullptr) {
        copy = nullptr;
        return S_OK;
    }
    // The level rises only here, once per nested object, while the outermost object has level 0.
    return copy_framework_object(object, level + 1, copy);
}

// Whether a value that holds no object reads back from the stream form as it is.
bool plain_value_survives(const slot_value& value)
{
    switch (static_cast<slot_kind>(value.index())) {
    case slot_kind::integer:
    case slot_kind::real:
    case slot_kind::boolean:
        return true;
    case slot_kind::integer_list:
        return std::get<std::vector<std::int64_t>>(value).size() <= max_list_items;
    case slot_kind::text:
        return survives_stream(std::get<std::wstring>(value));
    case slot_kind::text_list: {
        const auto& list = std::get<std::vector<std::wstring>>(value);
        if (list.size() > max_list_items)
            return false;
        for (const auto& item : list)
            if (!survives_stream(item))
                return false;
        return true;
    }
    // Object kinds never count as plain: copying their pointers would leave both bags sharing the
    // same objects. copy_framework_object sends them to copy_object_slot instead.
    case slot_kind::object:
    case slot_kind::object_list:
        break;
    }
    return false;
}

// An object slot or object list made anew, as the stream reads it back.
HRESULT copy_object_slot(const slot_value& value, int level, slot_value& out)
{
    switch (static_cast<slot_kind>(value.index())) {
    case slot_kind::object: {
        IUnknown* object = std::get<com_ptr<IUnknown>>(value).get();
        // The stream refuses to read a null object back into an object slot.
        if (object == nullptr)
            return S_FALSE;
        com_ptr<IUnknown> made;
        const HRESULT hr = copy_nested(object, level, made);
        // The test is against S_OK and not for failure, because S_FALSE is a success code. A
        // failure test would let it through and store a null object in the copy.
        if (hr != S_OK)
            return hr;
        out = std::move(made);
        return S_OK;
    }
    case slot_kind::object_list: {
        const auto& list = std::get<object_list>(value);
        if (list.size() > max_list_items)
            return S_FALSE;
        object_list made;
        made.reserve(list.size());
        for (const auto& item : list) {
            com_ptr<IUnknown> one;
            const HRESULT hr = copy_nested(item.get(), level, one);
            // One item that cannot be copied gives up the whole list; the items already made are
            // released with the local list.
            if (hr != S_OK)
                return hr;
            made.push_back(std::move(one));
        }
        out = std::move(made);
        return S_OK;
    }
    default:
        break;
    }
    return S_FALSE;
}

HRESULT copy_framework_object(IUnknown* object, int level, com_ptr<IUnknown>& copy)
{
    copy = nullptr;
    // Level 8 is still copied and level 9 is not, so an object may have up to 8 levels of objects
    // below it. One that is deeper makes the whole copy end in S_FALSE, not just the deep part.
    if (level > max_direct_copy_levels)
        return S_FALSE;
    com_ptr<IFrameworkObject> source;
    if (FAILED(framework_state(object, source)) || !source)
        return S_FALSE;
    // save_bag's and load_bag's guard.
    nesting_guard guard;
    if (!guard.ok())
        return S_FALSE;
    const property_bag& bag = *source->Bag();
    if (bag.slots().size() > max_list_items)
        return S_FALSE;
    // The values that are no objects are copied with the map; object slots are then made anew.
    property_bag made = bag;
    // The loop walks the source's bag and changes only made, so replacing slots does not disturb
    // the iteration. Until its turn comes, an object slot in made still points to the source's
    // object; each must be replaced before made is handed to the new object.
    for (const auto& [name, value] : bag.slots()) {
        // Slot names go through the stream as text just like values, so they have to pass the same
        // test.
        if (!survives_stream(name))
            return S_FALSE;
        const auto kind = static_cast<slot_kind>(value.index());
        if (kind != slot_kind::object && kind != slot_kind::object_list) {
            if (!plain_value_survives(value))
                return S_FALSE;
            continue;
        }
        slot_value one;
        const HRESULT hr = copy_object_slot(value, level, one);
        if (hr != S_OK)
            return hr;
        made.set(name, std::move(one));
    }
    // Made as LoadObject makes what the stream names.
    com_ptr<IUnknown> created;
    if (FAILED(CoCreateInstance(source->ClassID(), nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, IID_IUnknown,
                                created.put_void())) ||
        !created)
        return S_FALSE;
    com_ptr<IFrameworkObject> target;
    // The new object must be a framework object that reports the same class as the source,
    // otherwise the copy would be stored under another class.
    if (FAILED(framework_state(created.get(), target)) || !target || target->ClassID() != source->ClassID())
        return S_FALSE;
    // The bag goes in through load_state, as in the XML and JSON readers, so BagLoaded can refuse
    // it. In that case the new object is released and no copy is returned.
    if (FAILED(load_state(target.get(), std::move(made))))
        return S_FALSE;
    copy = std::move(created);
    return S_OK;
}

}  // namespace

// Returns S_OK with a reference the caller owns, or S_FALSE with a null copy when the object is
// null or cannot be copied directly. Only a null copy pointer is a real error, so S_FALSE has to
// be told apart from S_OK by the caller.
HRESULT copy_as_streamed(IUnknown* object, IUnknown** copy) noexcept
{
    if (copy == nullptr)
        return E_POINTER;
    *copy = nullptr;
    if (object == nullptr)
        return S_FALSE;
    // Copying strings, lists and bags can throw, for example when memory runs out, and an
    // exception leaving a noexcept function would end the process. It is turned into S_FALSE here,
    // and the local pointers release what was already made.
    try {
        com_ptr<IUnknown> made;
        const HRESULT hr = copy_framework_object(object, 0, made);
        if (hr != S_OK)
            return S_FALSE;
        *copy = made.detach();
        return S_OK;
    } catch (...) {
        return S_FALSE;
    }
}

// ---- XML ----

HRESULT object_to_xml(IUnknown* object, xml_node& node)
{
    // Null has no element form here; object_element writes it as Null before this function is
    // reached.
    RETURN_HR_IF(E_POINTER, object == nullptr);
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    node.tag = L"Object";
    CLSID clsid{};
    RETURN_IF_FAILED(class_of(object, clsid));
    node.set_attribute(L"clsid", guid_text(clsid));
    com_ptr<IFrameworkObject> state;
    // A framework object is written slot by slot from its bag. Any other object must offer
    // IXMLSerialize and fills the same node itself, after the class attribute has been set, so
    // both kinds are read back by the same clsid.
    if (SUCCEEDED(framework_state(object, state)))
        return bag_to_xml(*state->Bag(), node);
    com_ptr<IXMLSerialize> serialize;
    RETURN_HR_IF(E_FAIL, FAILED(object->QueryInterface(serialize.put())));
    com_ptr<IXMLSerializeData> data;
    RETURN_IF_FAILED(make_xml_serialize_data(&node, true, xml_read_options{}, data.put()));
    return serialize->Serialize(data.get());
}

HRESULT object_from_xml(const xml_node& node, const xml_read_options& options, IUnknown** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    CLSID clsid{};
    RETURN_IF_FAILED(parse_clsid(node.attribute(L"clsid"), clsid));
    com_ptr<IUnknown> made;
    const HRESULT created = create_stored_object(clsid, IID_IUnknown, made.put_void());
    // The option covers only the creation itself and then gives S_FALSE with a null object. A
    // missing or malformed clsid, a bad slot or a bag the object refuses still fails.
    if (FAILED(created))
        return options.ignore_object_creation_failure ? S_FALSE : created;
    com_ptr<IFrameworkObject> state;
    if (SUCCEEDED(framework_state(made.get(), state))) {
        property_bag bag;
        // The whole bag is read before the object sees any of it, so a bad slot never leaves the
        // object partly filled.
        RETURN_IF_FAILED(bag_from_xml(node, options, bag));
        RETURN_IF_FAILED(load_state(state.get(), std::move(bag)));
    } else {
        com_ptr<IXMLSerialize> serialize;
        RETURN_HR_IF(E_FAIL, FAILED(made->QueryInterface(serialize.put())));
        com_ptr<IXMLSerializeData> data;
        // The const is cast off because the same call also serves saving, where the object fills
        // the node. The flag is false here and true in object_to_xml.
        RETURN_IF_FAILED(make_xml_serialize_data(const_cast<xml_node*>(&node), false, options, data.put()));
        RETURN_IF_FAILED(serialize->Deserialize(data.get()));
    }
    *object = made.detach();
    return S_OK;
}

HRESULT bag_to_xml(const property_bag& bag, xml_node& parent)
{
    // Slots are appended straight to parent, so a failure part way leaves the earlier ones in the
    // tree. bag_to_json, by contrast, builds its result aside.
    for (const auto& [name, value] : bag.slots())
        RETURN_IF_FAILED(value_to_xml(name, value, parent));
    return S_OK;
}

HRESULT bag_from_xml(const xml_node& parent, const xml_read_options& options, property_bag& bag)
{
    property_bag loaded;
    for (const auto& child : parent.children) {
        const auto kind = slot_kind_from_tag(child->tag);
        const std::wstring* name = child->attribute(L"name");
        // Names must be unique across kinds: an integer and a text slot with the same name are
        // refused as duplicates. kind and name are tested here because both are dereferenced right
        // after.
        RETURN_HR_IF(E_FAIL, !kind || name == nullptr || loaded.has(*name));
        slot_value value;
        RETURN_IF_FAILED(value_from_xml(*child, *kind, options, value));
        loaded.set(*name, std::move(value));
    }
    bag = std::move(loaded);
    return S_OK;
}

// ---- JSON ----

HRESULT object_to_json(IUnknown* object, json_value& value)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    com_ptr<IFrameworkObject> state;
    // Only the framework's own objects nest in this form.
    RETURN_HR_IF(E_FAIL, FAILED(framework_state(object, state)));
    // The class goes along with the bag because in JSON it is a member beside the slots, not an
    // attribute of an enclosing element.
    return bag_to_json(state->ClassID(), *state->Bag(), value);
}

HRESULT object_from_json(const json_value& value, IUnknown** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    RETURN_HR_IF(E_FAIL, value.type != json_value::kind::object);
    // The class is looked up ahead of the slots, since the object must exist before its bag can be
    // given to it. The clsid member may therefore stand anywhere among the members.
    const json_value* clsid_member = value.member(L"clsid");
    RETURN_HR_IF(E_FAIL, clsid_member == nullptr || clsid_member->type != json_value::kind::string);
    CLSID clsid{};
    RETURN_IF_FAILED(parse_clsid(&clsid_member->text, clsid));
    com_ptr<IUnknown> made;
    RETURN_IF_FAILED(create_stored_object(clsid, IID_IUnknown, made.put_void()));
    com_ptr<IFrameworkObject> state;
    // An object of any other kind is refused even though it could be created, because JSON has no
    // counterpart to the IXMLSerialize path.
    RETURN_HR_IF(E_FAIL, FAILED(framework_state(made.get(), state)));
    property_bag bag;
    // The class just used is passed as the expected one, and bag_from_json meets the clsid member
    // again as it walks the members. Two clsid members naming different classes therefore fail.
    RETURN_IF_FAILED(bag_from_json(value, clsid, bag));
    RETURN_IF_FAILED(load_state(state.get(), std::move(bag)));
    *object = made.detach();
    return S_OK;
}

HRESULT bag_to_json(const CLSID& clsid, const property_bag& bag, json_value& value)
{
    json_value out;
    out.type = json_value::kind::object;
    out.members.emplace_back(L"clsid", json_value::string(guid_text(clsid)));
    for (const auto& [name, slot] : bag.slots()) {
        json_value member;
        RETURN_IF_FAILED(value_to_json(slot, member));
        // The key joins kind and name with a colon, so the kind tag itself must contain none. A
        // slot named clsid does not clash with the class member, because its key starts with the
        // tag.
        out.members.emplace_back(std::wstring(slot_kind_tag(static_cast<slot_kind>(slot.index()))) + L":" + name,
                                 std::move(member));
    }
    value = std::move(out);
    return S_OK;
}

HRESULT bag_from_json(const json_value& value, const CLSID& expected, property_bag& bag)
{
    RETURN_HR_IF(E_FAIL, value.type != json_value::kind::object);
    property_bag loaded;
    for (const auto& [key, member] : value.members) {
        // The class member is not a slot and is only compared with the expected class. It may be
        // absent as far as this function is concerned; object_from_json is the one that requires
        // it.
        if (key == L"clsid") {
            CLSID clsid{};
            RETURN_HR_IF(E_FAIL, member.type != json_value::kind::string);
            RETURN_IF_FAILED(parse_clsid(&member.text, clsid));
            RETURN_HR_IF(E_FAIL, clsid != expected);
            continue;
        }
        // The first colon ends the tag, so a name may contain colons itself: for a tag T, the key
        // "T:a:b" gives the name "a:b". A key without a colon is an error.
        const auto colon = key.find(L':');
        RETURN_HR_IF(E_FAIL, colon == std::wstring::npos);
        const auto kind = slot_kind_from_tag(std::wstring_view(key).substr(0, colon));
        const std::wstring name = key.substr(colon + 1);
        RETURN_HR_IF(E_FAIL, !kind || loaded.has(name));
        slot_value slot;
        const HRESULT hr = value_from_json(member, *kind, slot);
        RETURN_IF_FAILED(hr);
        // S_FALSE passes the failure check above but carries no value, so the slot is left out. An
        // object slot that was saved as null is thus absent after loading, not present with a null
        // pointer.
        if (hr == S_OK)
            loaded.set(name, std::move(slot));
    }
    bag = std::move(loaded);
    return S_OK;
}

}  // namespace framework
