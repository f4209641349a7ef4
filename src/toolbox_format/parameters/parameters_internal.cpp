/*
 * Converts data type names and VARIANTs to wide strings, and strings to BSTR VARIANTs, answering a
 * failure with an empty result.
 */
#include "toolbox_format/parameters/parameters_internal.h"

namespace lib_utbx::parameters_detail {

std::wstring datatype_name(IGPDataType* type)
{
    unique_bstr name;
    if (type == nullptr || FAILED(type->get_Name(name.put())))
        return {};
    return text_of(name.get());
}

std::wstring variant_text(const VARIANT& value)
{
    if (value.vt == VT_BSTR)
        return text_of(value.bstrVal);
    // The conversion goes into a second VARIANT, so the caller's value keeps its type and content.
    unique_variant converted;
    if (FAILED(VariantChangeType(converted.get(), &value, 0, VT_BSTR)) || converted.get()->vt != VT_BSTR)
        return {};
    return text_of(converted.get()->bstrVal);
}

unique_variant text_variant(std::wstring_view text)
{
    unique_variant value;
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy != nullptr) {
        value.get()->vt = VT_BSTR;
        value.get()->bstrVal = copy;
    }
    return value;
}

}  // namespace lib_utbx::parameters_detail
