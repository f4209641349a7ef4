// VARIANT values kept in a property bag: the value in the slot `name` (a text, an integer,
// a real, a boolean or an object) and its VARTYPE in the slot `name` + "#vt", so that a
// value reads back with the type it was given.
#pragma once

#include <string_view>

#include "host/framework/property_bag.h"
#include "platform/oleauto.h"

namespace framework {

// VT_EMPTY removes both slots. E_INVALIDARG for a type other than VT_EMPTY, VT_NULL,
// VT_BSTR, VT_BOOL, the integer and real types, VT_DATE, VT_UNKNOWN and VT_DISPATCH.
HRESULT put_variant(property_bag& bag, std::wstring_view name, const VARIANT& value);
// A copy of the value; VT_EMPTY and S_FALSE when the slot is absent.
HRESULT get_variant(const property_bag& bag, std::wstring_view name, VARIANT* value);
void erase_variant(property_bag& bag, std::wstring_view name);

}  // namespace framework
