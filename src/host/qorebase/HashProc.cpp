/*
 * Folds a text into 32 bits, splitting wide characters into UTF-16 units so that the result does
 * not depend on the width of wchar_t.
 */
#include "host/qorebase/HashProc.h"

namespace {

constexpr std::uint32_t fnv_basis = 0x811C9DC5u;
constexpr std::uint32_t fnv_prime = 0x01000193u;

std::uint32_t add_unit(std::uint32_t hash, std::uint16_t unit) noexcept
{
    hash = (hash ^ (unit & 0xFFu)) * fnv_prime;
    return (hash ^ (unit >> 8)) * fnv_prime;
}

}  // namespace

std::uint32_t HashProc(std::wstring_view text) noexcept
{
    std::uint32_t hash = fnv_basis;
    for (const wchar_t c : text) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code > 0xFFFFu && code <= 0x10FFFFu) {
            // U+1F600 gives v = 0xF600, hashed as the units 0xD83D and 0xDE00.
            const std::uint32_t v = code - 0x10000u;
            hash = add_unit(hash, static_cast<std::uint16_t>(0xD800u + (v >> 10)));
            hash = add_unit(hash, static_cast<std::uint16_t>(0xDC00u + (v & 0x3FFu)));
        } else {
            hash = add_unit(hash, static_cast<std::uint16_t>(code));
        }
    }
    return hash;
}
