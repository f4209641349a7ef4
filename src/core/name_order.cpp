#include "core/name_order.h"

#include <type_traits>

namespace {

constexpr unsigned long fold(wchar_t unit) noexcept
{
    const auto value = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(unit));
    return value >= L'A' && value <= L'Z' ? value + (L'a' - L'A') : value;
}

}  // namespace

namespace gpext {

bool _less<1>::operator()(std::wstring_view a, std::wstring_view b) const noexcept
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned long x = fold(a[i]);
        const unsigned long y = fold(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

}  // namespace gpext

std::wstring ToLowerCopy(std::wstring_view text)
{
    std::wstring result(text);
    for (wchar_t& unit : result)
        unit = static_cast<wchar_t>(fold(unit));
    return result;
}
