// The batch operations of the framework's property sets over their single ones: names come
// and go as a one-dimensional BSTR array, values as a VARIANT array of the same length.
#pragma once

#include "platform/oleauto.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace framework_detail {

// Calls get(name, value) for every name of `names` and gives the values in order in `values`.
template <class Get>
HRESULT get_properties(const VARIANT& names, VARIANT* values, Get get)
{
    RETURN_HR_IF(E_POINTER, values == nullptr);
    VariantInit(values);
    RETURN_HR_IF(E_INVALIDARG,
                 names.vt != (VT_ARRAY | VT_BSTR) || names.parray == nullptr || SafeArrayGetDim(names.parray) != 1);
    LONG low = 0;
    LONG high = -1;
    RETURN_IF_FAILED(SafeArrayGetLBound(names.parray, 1, &low));
    RETURN_IF_FAILED(SafeArrayGetUBound(names.parray, 1, &high));
    unique_safearray out(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(high - low + 1)));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, out.get());
    for (LONG i = low; i <= high; ++i) {
        unique_bstr name;
        RETURN_IF_FAILED(SafeArrayGetElement(names.parray, &i, name.put()));
        unique_variant value;
        RETURN_IF_FAILED(get(name.get(), value.get()));
        LONG at = i - low;
        RETURN_IF_FAILED(SafeArrayPutElement(out.get(), &at, value.get()));
    }
    values->vt = VT_ARRAY | VT_VARIANT;
    values->parray = out.release();
    return S_OK;
}

// Calls set(name, value) for every pair of `names` and `values`, in order; the first failure
// ends it.
template <class Set>
HRESULT set_properties(const VARIANT& names, const VARIANT& values, Set set)
{
    RETURN_HR_IF(E_INVALIDARG, names.vt != (VT_ARRAY | VT_BSTR) || values.vt != (VT_ARRAY | VT_VARIANT) ||
                                   names.parray == nullptr || values.parray == nullptr);
    LONG low = 0, high = -1, vlow = 0, vhigh = -1;
    RETURN_IF_FAILED(SafeArrayGetLBound(names.parray, 1, &low));
    RETURN_IF_FAILED(SafeArrayGetUBound(names.parray, 1, &high));
    RETURN_IF_FAILED(SafeArrayGetLBound(values.parray, 1, &vlow));
    RETURN_IF_FAILED(SafeArrayGetUBound(values.parray, 1, &vhigh));
    RETURN_HR_IF(E_INVALIDARG, high - low != vhigh - vlow);
    for (LONG i = 0; i <= high - low; ++i) {
        LONG n = low + i;
        LONG v = vlow + i;
        unique_bstr name;
        unique_variant value;
        RETURN_IF_FAILED(SafeArrayGetElement(names.parray, &n, name.put()));
        RETURN_IF_FAILED(SafeArrayGetElement(values.parray, &v, value.put()));
        RETURN_IF_FAILED(set(name.get(), *value.get()));
    }
    return S_OK;
}

// Gives `count` names and values, the i-th of each filled by fill(i, name, value) (name a
// null BSTR, value an empty VARIANT on the way in).
template <class Fill>
HRESULT all_properties(ULONG count, VARIANT* names, VARIANT* values, Fill fill)
{
    RETURN_HR_IF(E_POINTER, names == nullptr || values == nullptr);
    VariantInit(names);
    VariantInit(values);
    unique_safearray name_array(SafeArrayCreateVector(VT_BSTR, 0, count));
    unique_safearray value_array(SafeArrayCreateVector(VT_VARIANT, 0, count));
    RETURN_HR_IF(E_OUTOFMEMORY, !name_array || !value_array);
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        unique_bstr name;
        unique_variant value;
        RETURN_IF_FAILED(fill(static_cast<std::size_t>(i), name, *value.get()));
        RETURN_IF_FAILED(SafeArrayPutElement(name_array.get(), &i, name.get()));
        RETURN_IF_FAILED(SafeArrayPutElement(value_array.get(), &i, value.get()));
    }
    names->vt = VT_ARRAY | VT_BSTR;
    names->parray = name_array.release();
    values->vt = VT_ARRAY | VT_VARIANT;
    values->parray = value_array.release();
    return S_OK;
}

}  // namespace framework_detail
