#include "workspaces/data_element_support.h"

#include "host/framework/framework_classes.h"
#include "host/qorebase/String.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"

namespace workspaces_detail {

unique_bstr bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

HRESULT answer(void* p, void** object) noexcept
{
    if (p == nullptr) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(p)->AddRef();
    *object = p;
    return S_OK;
}

HRESULT is_same_object(IUnknown* self, IClone* other, VARIANT_BOOL* identical) noexcept
{
    RETURN_HR_IF(E_POINTER, identical == nullptr || other == nullptr);
    *identical = VARIANT_FALSE;
    com_ptr<IUnknown> mine;
    com_ptr<IUnknown> theirs;
    RETURN_IF_FAILED(self->QueryInterface(IID_IUnknown, mine.put_void()));
    RETURN_IF_FAILED(other->QueryInterface(IID_IUnknown, theirs.put_void()));
    *identical = mine.get() == theirs.get() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT convert_to_text_value(IGPValue* element, IUnknown** object) noexcept
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    // The host's plain text value is the class the browse-filters domain also uses for its
    // filters: a text and nothing else.
    com_ptr<IGPValue> value;
    if (FAILED(CoCreateInstance(CLSID_GPBrowseFilter, nullptr, 23, IID_IGPValue, value.put_void())))
        return S_OK;
    unique_bstr text;
    if (SUCCEEDED(element->GetAsText(text.put()))) {
        com_ptr<IGPMessage> message;
        value->SetAsText(text.get(), message.put());
    }
    return value->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
}

HRESULT make_filter_array(const CLSID& filter, IArray** filters) noexcept
{
    RETURN_HR_IF(E_POINTER, filters == nullptr);
    *filters = nullptr;
    com_ptr<IArray> list;
    if (FAILED(CoCreateInstance(CLSID_Array, nullptr, 23, IID_IArray, list.put_void())))
        return S_OK;
    com_ptr<IUnknown> object;
    if (FAILED(CoCreateInstance(filter, nullptr, 23, IID_IUnknown, object.put_void())))
        return S_OK;
    RETURN_IF_FAILED(list->Add(object.get()));
    *filters = list.detach();
    return S_OK;
}

}  // namespace workspaces_detail
