// VARIANT lifetime: init, clear and deep copy.
#include "platform/oleauto.h"

#include "platform/result_macros.h"

namespace {

bool is_plain_value(unsigned base)
{
    switch (base) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
        return true;
    default:
        return false;
    }
}

bool is_reference(unsigned base) { return base == VT_UNKNOWN || base == VT_DISPATCH; }

bool is_valid_type(VARTYPE type)
{
    if ((type & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) != 0)
        return false;
    const unsigned base = type & VT_TYPEMASK;
    if ((type & VT_ARRAY) != 0)
        return (is_plain_value(base) && base != VT_EMPTY && base != VT_NULL) || base == VT_BSTR ||
               is_reference(base) || base == VT_VARIANT;
    // A by-reference value owns nothing, so any type it names up to VT_HRESULT will do,
    // bare VT_BYREF and VT_BYREF | VT_VOID included: both carry untyped pointers.
    if ((type & VT_BYREF) != 0)
        return base <= VT_HRESULT && base != 15;
    return is_plain_value(base) || base == VT_BSTR || is_reference(base);
}

// A copy of `source` that owns its own contents; `copy` is VT_EMPTY after a failure.
HRESULT deep_copy(const VARIANT& source, VARIANT* copy)
{
    VariantInit(copy);
    RETURN_HR_IF(DISP_E_BADVARTYPE, !is_valid_type(source.vt));
    VARIANT result = source;
    if ((source.vt & VT_BYREF) == 0) {
        if ((source.vt & VT_ARRAY) != 0) {
            RETURN_IF_FAILED(SafeArrayCopy(source.parray, &result.parray));
        } else if (source.vt == VT_BSTR && source.bstrVal != nullptr) {
            result.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source.bstrVal),
                                                   SysStringByteLen(source.bstrVal));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, result.bstrVal);
        } else if (is_reference(source.vt) && source.punkVal != nullptr) {
            source.punkVal->AddRef();
        }
    }
    *copy = result;
    return S_OK;
}

}  // namespace

void VariantInit(VARIANTARG* value)
{
    value->vt = VT_EMPTY;
    value->wReserved1 = 0;
    value->wReserved2 = 0;
    value->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* value)
{
    RETURN_HR_IF(E_INVALIDARG, value == nullptr);
    const VARTYPE type = value->vt;
    RETURN_HR_IF(DISP_E_BADVARTYPE, !is_valid_type(type));
    if ((type & VT_BYREF) == 0) {
        if ((type & VT_ARRAY) != 0) {
            RETURN_IF_FAILED(SafeArrayDestroy(value->parray));
        } else if (type == VT_BSTR) {
            SysFreeString(value->bstrVal);
        } else if (is_reference(type) && value->punkVal != nullptr) {
            value->punkVal->Release();
        }
    }
    VariantInit(value);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* destination, const VARIANTARG* source)
{
    RETURN_HR_IF(E_INVALIDARG, destination == nullptr || source == nullptr);
    if (destination == source)
        return S_OK;
    // The copy is made before the destination is cleared, in case `source` lives inside
    // what the destination owns (an element of its array, say).
    VARIANT copy;
    const HRESULT copied = deep_copy(*source, &copy);
    const HRESULT cleared = VariantClear(destination);
    if (FAILED(cleared)) {
        VariantClear(&copy);
        return cleared;
    }
    RETURN_IF_FAILED(copied);
    *destination = copy;
    return S_OK;
}
