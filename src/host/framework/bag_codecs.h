// The generic codecs over a property bag: the stream form, the XML form and the JSON form.
// Whatever one of them writes reads back into an equal bag (equal_bags). Nested objects
// are made only from the class table (create_stored_object): a class identifier in stored
// data can never load a module.
#pragma once

#include <string>

#include "host/framework/json_text.h"
#include "host/framework/property_bag.h"
#include "host/framework/xml_text.h"
#include "platform/objidl.h"

namespace framework {

// ---- stream form: uint32 slot count, then per slot its name, a kind byte and the value.
HRESULT save_bag(IStream* stream, const property_bag& bag);
// On failure `bag` is unchanged.
HRESULT load_bag(IStream* stream, property_bag& bag);

// The copy that SaveObject of `object` into a stream and LoadObject back would make, equal
// to it in every field, made without the bytes: a framework object whose nested objects
// are framework objects too is made anew of the same class, slot by slot, and nested
// objects the same way, each loaded (BagLoaded) before its holder as the stream loads them.
// S_OK with the copy; S_FALSE with null wherever the stream's copy could differ or fail
// (another kind of object, a null object slot, a text the stream form would change, a
// list longer than the stream form holds, nesting deeper than a few levels, a class that
// cannot be made or refuses its bag), so that the caller takes the stream for that object
// and gets exactly what the stream gives.
HRESULT copy_as_streamed(IUnknown* object, IUnknown** copy) noexcept;

// ---- XML form: an element per slot, named by its kind tag, with the slot name in the
// attribute "name"; lists hold one child per item ("e" for texts and integers, an object
// element or "Null" for objects).
struct xml_read_options {
    // A nested object of an unknown class reads as null instead of failing.
    bool ignore_object_creation_failure = false;
};

// Writes `object` as the element `node` ("Object" with its class identifier in "clsid"):
// the bag of a framework object, or what an IXMLSerialize object writes.
HRESULT object_to_xml(IUnknown* object, xml_node& node);
// Makes the object `node` describes. S_FALSE and null for an object of an unknown class
// under ignore_object_creation_failure.
HRESULT object_from_xml(const xml_node& node, const xml_read_options& options, IUnknown** object);
// The slots of `bag` as children of `parent`, and back (into a new bag first, so that a
// failure leaves `bag` as it was).
HRESULT bag_to_xml(const property_bag& bag, xml_node& parent);
HRESULT bag_from_xml(const xml_node& parent, const xml_read_options& options, property_bag& bag);

// ---- JSON form: an object with "clsid" first and one member "tag:name" per slot. Every
// scalar is written as a string, and an empty list or a null object as the empty string,
// so that a tree document that stores every leaf as text passes it through unchanged.
// Readers accept those strings, and typed JSON scalars too.
HRESULT object_to_json(IUnknown* object, json_value& value);
HRESULT object_from_json(const json_value& value, IUnknown** object);
HRESULT bag_to_json(const CLSID& clsid, const property_bag& bag, json_value& value);
// `expected` is checked against a "clsid" member when there is one.
HRESULT bag_from_json(const json_value& value, const CLSID& expected, property_bag& bag);

// Text forms of scalars shared by the codecs: reals as %.17g, booleans as "true"/"false".
std::wstring real_text(double value);
bool parse_int(std::wstring_view text, std::int64_t& value);
bool parse_real(std::wstring_view text, double& value);
// "true"/"false" in any case, or a number (0 is false).
bool parse_bool(std::wstring_view text, bool& value);
std::wstring guid_text(const GUID& guid);

}  // namespace framework
