// The four conversions between framework objects and their JSON or XML text, used by the
// stored values, the domain records and the schema records. They use only the framework's
// serialisation services; nothing here throws, and every failure is a false result.
#pragma once

#include <string>
#include <string_view>

#include "platform/unknwn.h"

namespace lib_utbx {

// The object's JSON text: it must answer IJSONSerialize; it is serialised into a new JSON
// object (with an empty property set as options), whose text is the result. false when any
// step fails; `text` is then left as it was.
bool serialize_json(IUnknown* object, std::wstring& text) noexcept;

// Fills `target` in place from JSON text: it must answer IJSONSerialize; the text is parsed
// into a new JSON object, from which the target reads itself. false when any step fails.
bool deserialize_json(std::wstring_view text, IUnknown* target) noexcept;

// The object's XML text: it must answer IXMLSerialize; the framework's XML serializer
// writes it with the flags "IgnoreObjectCreationFailure" and "XMLBinary" set (no flags when
// the flags object cannot be made) and the option "VornDocumentNamespace" = the namespace
// of the framework's 2.9.0 documents. false when the serializer cannot be made or the write
// fails; `text` is then left as it was.
bool serialize_xml(IUnknown* object, std::wstring& text) noexcept;

// Makes a new object from XML text with the same serializer, flags and option; the object
// is made only from the process's class table, and a nested object of a class it does not
// hold reads as null. On success *object holds a counted reference; otherwise it is left
// as it was.
bool deserialize_xml(std::wstring_view text, IUnknown** object) noexcept;

}  // namespace lib_utbx
