// The locale comparison of two BSTRs.
#include <cwctype>

#include "platform/oleauto.h"

HRESULT VarBstrCmp(BSTR left, BSTR right, LCID, ULONG flags)
{
    // SysStringLen gives 0 for a null BSTR, so null and empty compare equal; embedded null
    // characters are compared like others.
    const UINT left_length = SysStringLen(left);
    const UINT right_length = SysStringLen(right);
    const UINT common = left_length < right_length ? left_length : right_length;
    // Letters decide before case does: the first case difference is kept for a tie.
    HRESULT case_order = VARCMP_EQ;
    for (UINT i = 0; i < common; ++i) {
        const wchar_t a = left[i];
        const wchar_t b = right[i];
        if (a == b)
            continue;
        const auto folded_a = std::towlower(static_cast<wint_t>(a));
        const auto folded_b = std::towlower(static_cast<wint_t>(b));
        if (folded_a != folded_b)
            return folded_a < folded_b ? VARCMP_LT : VARCMP_GT;
        // At the first case difference lower case sorts first: "abc" is below "aBc", yet "aBc" is
        // below "abd" because the letters c and d decide.
        if (case_order == VARCMP_EQ)
            case_order = std::iswlower(static_cast<wint_t>(a)) ? VARCMP_LT : VARCMP_GT;
    }
    // Length outranks case too: "AB" is below "abc".
    if (left_length != right_length)
        return left_length < right_length ? VARCMP_LT : VARCMP_GT;
    return (flags & NORM_IGNORECASE) != 0 ? VARCMP_EQ : case_order;
}
