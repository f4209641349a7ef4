// The text of a VARIANT.
#include "runtime_support/variant_text.h"

#include <string>

#include "runtime_support/SafeArray.h"

namespace {

std::wstring join_array(SAFEARRAY* array)
{
    std::wstring joined;
    if (array == nullptr || SafeArrayGetDim(array) != 1)
        return joined;
    VARTYPE element_type = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(array, &element_type)) || element_type != VT_VARIANT)
        return joined;
    LONG lower = 0;
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return joined;
    for (LONGLONG index = lower; index <= upper; ++index) {
        LONG position = static_cast<LONG>(index);
        void* element = nullptr;
        if (FAILED(SafeArrayPtrOfIndex(array, &position, &element)))
            return std::wstring();
        if (index != lower)
            joined += L", ";
        const auto* item = static_cast<const VARIANT*>(element);
        // Only a string element gives text: reading another type's value as a BSTR would
        // follow whatever its bits are.
        if (item->vt == VT_BSTR && item->bstrVal != nullptr)
            joined.append(item->bstrVal, SysStringLen(item->bstrVal));
    }
    return joined;
}

}  // namespace

BString& JoinVariantText(BString& text, const VARIANT& value)
{
    text = BString();
    if (value.vt == VT_BSTR) {
        text = std::wstring(value.bstrVal, SysStringLen(value.bstrVal));
    } else if (value.vt == (VT_ARRAY | VT_VARIANT)) {
        // Locked while it is read, so that it cannot be destroyed under the reader.
        SafeArray guard(value);
        text = join_array(guard.Array());
    }
    return text;
}
