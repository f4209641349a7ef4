// Function identifiers: the text by which tool content refers to a compiled function, and
// back. Two forms: the function's class identifier, "{8-4-4-4-12}" in lower case; or a
// function made by a function factory, the factory's class identifier text (38 characters),
// "/" and the function's name.
#pragma once

#include <string>
#include <string_view>

#include "platform/guid.h"
#include "platform/unknwn.h"
#include "runtime_support/error_type.h"

struct IGPFunction;

namespace lib_utbx {

// "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}": lower-case, 38 characters; empty only
// when memory runs out.
std::wstring guid_to_string(const GUID& guid) noexcept;

// The identifier of `function`: its class identifier (IClassID, else IPersist) in the class
// form; without one, the factory form from its name object (the factory's class identifier
// as its UID's text, "/" and the name object's name). When neither can be had, the class
// form of the all-zero identifier. Empty for a null function, or when memory runs out.
std::wstring function_id(IUnknown* function) noexcept;

// Makes the function an identifier names: the class form creates that class (context 23)
// and asks it for IGPFunction; the factory form asks the factory class for the function of
// that name. On success *function holds it and the result is code 0; otherwise *function is
// untouched and the result tells why:
//   - not beginning with "{", or a factory form too short to hold a name: code 1,
//     "not a GUID string : " + identifier;
//   - a class text that does not parse: its HRESULT, and the pending error text or
//     "IIDFromString()";
//   - a class that cannot be created: the creation's HRESULT, "Cannot create GPFunction
//     object: " + identifier + ". " + the pending error text;
//   - a factory form whose class is no function factory: E_INVALIDARG, "Cannot QI to
//     IGPFunctionFactory. Incorrect GUID: " + identifier + the pending error text;
//   - a factory that does not make the name: its HRESULT, "Cannot create GPFunction object: "
//     + name + " from GPFunctionFactory." + the pending error text;
//   - no function otherwise: code 1, "Cannot create GPFunction object: " + identifier.
// The pending error text is pending_error_message's (error_info.h). A null `function` gives
// E_POINTER, and lack of memory E_OUTOFMEMORY, each without a message.
utbx::error_type create_function_from_id(std::wstring_view identifier, IGPFunction** function) noexcept;

}  // namespace lib_utbx
