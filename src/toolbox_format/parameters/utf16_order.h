// The order of texts as their UTF-16 code units compare, which stored files keep (".rc" keys,
// toolset and tool lists) so that they come out the same wherever they are written. A wide
// character here is a code point; a character outside the BMP is a surrogate pair in UTF-16
// and so sorts below U+E000..U+FFFF, where a plain code-point comparison would put it above.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace lib_utbx {

// A number that orders characters as their first UTF-16 units do, characters outside the
// BMP among themselves by code point (as their surrogate pairs do).
constexpr std::uint32_t utf16_rank(wchar_t c) noexcept
{
    const auto code = static_cast<std::uint32_t>(c);
    return code >= 0xE000 && code <= 0xFFFF ? code + 0x110000 : code;
}

// a before b in UTF-16 code-unit order; a proper prefix comes first.
constexpr bool utf16_before(std::wstring_view a, std::wstring_view b) noexcept
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](wchar_t x, wchar_t y) { return utf16_rank(x) < utf16_rank(y); });
}

struct utf16_less {
    using is_transparent = void;
    bool operator()(std::wstring_view a, std::wstring_view b) const noexcept { return utf16_before(a, b); }
};

}  // namespace lib_utbx
