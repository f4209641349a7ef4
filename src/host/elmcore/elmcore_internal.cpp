// Helpers shared by Elmcore's bases.
#include "host/elmcore/elmcore_internal.h"

#include "platform/windows.h"

namespace elmcore {

// Converts between BSTRs and wide strings by counted length, so embedded null characters survive,
// and builds the XML, identity and metadata helpers beside that. No state is shared between calls,
// and temporary BSTRs sit in unique_bstr so that an early return frees them. A null BSTR reads as
// empty text, while copy_text turns empty text into an empty, non-null BSTR.
std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

HRESULT copy_text(const std::wstring& text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT text_variant(const std::wstring& text, VARIANT* value)
{
    BSTR copy = nullptr;
    RETURN_IF_FAILED(copy_text(text, &copy));
    // The variant is filled only once the copy exists, so a failure leaves it as it came. Its
    // former contents are not freed, and the new string is the caller's to free.
    value->vt = VT_BSTR;
    value->bstrVal = copy;
    return S_OK;
}

std::wstring fold_case(std::wstring text)
{
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

HRESULT add_string(IXMLSerializeData* data, const wchar_t* name, const std::wstring& text)
{
    unique_bstr element(SysAllocString(name));
    unique_bstr value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    RETURN_HR_IF(E_OUTOFMEMORY, !element || !value);
    return data->AddString(element.get(), value.get());
}

HRESULT read_string(IXMLSerializeData* data, const wchar_t* name, std::wstring& text)
{
    text.clear();
    unique_bstr element(SysAllocString(name));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, element.get());
    // Starts at -1 so that an element Find does not place counts as absent rather than as element
    // 0.
    LONG index = -1;
    RETURN_HR_IF(E_FAIL, FAILED(data->Find(element.get(), &index)));
    if (index < 0)
        return S_OK;
    unique_bstr value;
    RETURN_HR_IF(E_FAIL, FAILED(data->GetString(index, value.put())));
    text = text_of(value.get());
    return S_OK;
}

bool same_class(IUnknown* object, const CLSID& clsid)
{
    com_ptr<IPersist> persist;
    CLSID other{};
    return object != nullptr && SUCCEEDED(object->QueryInterface(persist.put())) && SUCCEEDED(persist->GetClassID(&other)) &&
           other == clsid;
}

bool same_object(IUnknown* a, IUnknown* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    // One object may hand out different pointers for different interfaces. COM promises a stable
    // pointer only for IUnknown, so both sides are asked for that one.
    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    return SUCCEEDED(a->QueryInterface(IID_IUnknown, first.put_void())) &&
           SUCCEEDED(b->QueryInterface(IID_IUnknown, second.put_void())) && first.get() == second.get();
}

HRESULT clone_metadata(IMetadata* source, com_ptr<IPropertySet>& copy)
{
    // Metadata is optional: every way out of here returns S_OK, so a caller must test `copy` and
    // not the result.
    copy = nullptr;
    com_ptr<IPropertySet> metadata;
    if (source == nullptr || FAILED(source->get_Metadata(metadata.put())) || !metadata)
        return S_OK;
    com_ptr<IClone> clone;
    com_ptr<IClone> original = metadata.as<IClone>();
    if (!original || FAILED(original->Clone(clone.put())))
        return S_OK;
    copy = clone.as<IPropertySet>();
    return S_OK;
}

}  // namespace elmcore
