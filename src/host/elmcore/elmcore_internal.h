// Helpers shared by Elmcore's bases.
#pragma once

#include <string>

#include "host/elmcore/elmcore_interfaces.h"

namespace elmcore {

std::wstring text_of(BSTR text);
// A BSTR copy of `text` in *out; E_POINTER for a null `out`.
HRESULT copy_text(const std::wstring& text, BSTR* out);
// A VT_BSTR copy of `text` in *value.
HRESULT text_variant(const std::wstring& text, VARIANT* value);
// Only 'A' to 'Z' change, whatever the process locale.
std::wstring fold_case(std::wstring text);

HRESULT add_string(IXMLSerializeData* data, const wchar_t* name, const std::wstring& text);
// The text of the element `name`; empty when there is none, E_FAIL when it cannot be read.
HRESULT read_string(IXMLSerializeData* data, const wchar_t* name, std::wstring& text);

// True when `object` answers IPersist with `clsid`.
bool same_class(IUnknown* object, const CLSID& clsid);
// True when both are the same COM object (equal IUnknown identities).
bool same_object(IUnknown* a, IUnknown* b);
// A clone of the metadata `source` holds (none when it holds none or it cannot be cloned).
HRESULT clone_metadata(IMetadata* source, com_ptr<IPropertySet>& copy);

}  // namespace elmcore
