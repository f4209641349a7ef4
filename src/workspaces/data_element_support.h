// What the four catalog data-element classes share: their QueryInterface over an Elmcore
// base, the identity test, the document-version answers and the catalog filter list.
#pragma once

#include <string_view>

#include "com/Unknown.h"
#include "host/framework/framework.h"
#include "platform/unique_any.h"

namespace workspaces_detail {

// A new BSTR of `text` (null when there is no memory).
unique_bstr bstr(std::wstring_view text);

// Hands out `p` (an interface of the object, uncounted) with a reference added through it;
// E_NOINTERFACE and null when `p` is null.
HRESULT answer(void* p, void** object) noexcept;

// The identity test of IClone: both pointers required (E_POINTER); VARIANT_TRUE exactly when
// `self` and `other` are one COM object.
HRESULT is_same_object(IUnknown* self, IClone* other, VARIANT_BOOL* identical) noexcept;

// A plain value object of the host holding `element`'s text, as IUnknown; S_OK with null
// when it cannot be made.
HRESULT convert_to_text_value(IGPValue* element, IUnknown** object) noexcept;

// The host's array holding one new catalog filter of class `filter`; S_OK with a null array
// when the filter cannot be made. E_POINTER for a null `filters`.
HRESULT make_filter_array(const CLSID& filter, IArray** filters) noexcept;

}  // namespace workspaces_detail
