// Reading one string element of an XML serialization.
#pragma once

#include "host/qorebase/String.h"

struct IXMLSerializeData;

// `text` becomes the string of the first element named `name`: S_OK. S_FALSE, with `text`
// empty, when there is no such element; the failure of reading it is returned, with `text`
// empty; E_POINTER for null `data`.
HRESULT ReadXmlStringElement(IXMLSerializeData* data, BSTR name, BString& text) noexcept;
