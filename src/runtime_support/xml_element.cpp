// Reading one string element of an XML serialization.
#include "runtime_support/xml_element.h"

#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "com/class_ids.h"
#include "host/framework/class_id.h"
#include "host/framework/framework.h"

HRESULT ReadXmlStringElement(IXMLSerializeData* data, BSTR name, BString& text) noexcept
{
    text = BString();
    RETURN_HR_IF(E_POINTER, data == nullptr);
    LONG index = -1;
    // The framework answers a missing element with S_OK and -1 or with another result:
    // either way it is missing.
    if (data->Find(name, &index) != S_OK || index < 0)
        return S_FALSE;
    BSTR value = nullptr;
    const HRESULT hr = data->GetString(index, &value);
    unique_bstr owned(value);
    RETURN_IF_FAILED(hr);
    BSTR* slot = &text;
    *slot = owned.release();
    return S_OK;
}
