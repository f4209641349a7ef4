// Qorebase's hash of a text, used to place texts in hashed sets.
//
// The value is FNV-1a 32 (offset basis 0x811C9DC5, prime 0x01000193) over the text's UTF-16
// code units, each unit hashed as two bytes, low byte first; a character outside the BMP is
// hashed as its surrogate pair. The empty text hashes to the basis. The value is fixed for
// good: the order of hashed sets, and the files written in that order, depend on it.
#pragma once

#include <cstdint>
#include <string_view>

std::uint32_t HashProc(std::wstring_view text) noexcept;
