// FNV-1a 64, the hash of every hash map of the toolbox-format code and the key of a model's
// message file: offset basis 0xcbf29ce484222325, prime 0x100000001b3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lib_utbx {

inline constexpr std::uint64_t fnv1a_basis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t fnv1a_prime = 0x100000001b3ULL;

// `hash` continued over `size` bytes at `bytes`.
constexpr std::uint64_t fnv1a_bytes(const unsigned char* bytes, std::size_t size,
                                    std::uint64_t hash = fnv1a_basis) noexcept
{
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= bytes[i];
        hash *= fnv1a_prime;
    }
    return hash;
}

// Over the text's UTF-16 code units, low byte first: a code point beyond the BMP counts as
// its two surrogates, as the stored text on the real platform holds it.
constexpr std::uint64_t fnv1a_utf16(std::wstring_view text) noexcept
{
    std::uint64_t hash = fnv1a_basis;
    const auto unit = [&hash](std::uint32_t value) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF),
                                        static_cast<unsigned char>((value >> 8) & 0xFF)};
        hash = fnv1a_bytes(bytes, 2, hash);
    };
    for (wchar_t c : text) {
        auto code = static_cast<std::uint32_t>(c);
        if (code > 0xFFFF && code <= 0x10FFFF) {
            code -= 0x10000;
            unit(0xD800 + (code >> 10));
            unit(0xDC00 + (code & 0x3FF));
            continue;
        }
        unit(code);
    }
    return hash;
}

// Over the 8 bytes of an address, least significant first.
inline std::uint64_t fnv1a_address(const void* address) noexcept
{
    auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    unsigned char bytes[8];
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
    return fnv1a_bytes(bytes, 8);
}

}  // namespace lib_utbx
