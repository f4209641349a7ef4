/*
 * Compares two names unit by unit after case folding; length decides between a name and its own
 * prefix.
 */
#include "core/name_order.h"

#include <type_traits>

namespace {

constexpr unsigned long folded_value(wchar_t unit) noexcept
{
    // wchar_t may be signed; converting through its unsigned twin keeps high units above low ones.
    return static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(FoldCase(unit)));
}

}  // namespace

namespace gpext {

bool _less<1>::operator()(std::wstring_view a, std::wstring_view b) const noexcept
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned long x = folded_value(a[i]);
        const unsigned long y = folded_value(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

}  // namespace gpext
