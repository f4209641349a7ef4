// Conversions between wide strings (one wchar_t per code point) and the byte encodings
// that files, the registry and stream layouts use. Malformed input never fails: each
// invalid sequence, lone surrogate or value outside Unicode becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace text {

inline constexpr wchar_t replacement_character = 0xFFFD;

std::string to_utf8(std::wstring_view wide);
// Appends the UTF-8 form of `wide` to `out`, as to_utf8 gives it.
void append_utf8(std::string& out, std::wstring_view wide);
std::wstring from_utf8(std::string_view utf8);
// Decodes into `out`, which has room for utf8.size() characters (never more are written);
// gives the number written.
std::size_t from_utf8(std::string_view utf8, wchar_t* out);

// UTF-16 code units; characters outside the BMP become surrogate pairs.
std::u16string to_utf16(std::wstring_view wide);
std::wstring from_utf16(std::u16string_view utf16);

// UTF-16LE as bytes (no byte-order mark), for fixed byte layouts.
std::string to_utf16le(std::wstring_view wide);
// An odd trailing byte is malformed and becomes U+FFFD.
std::wstring from_utf16le(std::string_view bytes);

// Number of UTF-16 units the text takes.
std::size_t utf16_length(std::wstring_view wide);

}  // namespace text
