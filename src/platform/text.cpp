#include "platform/text.h"

#include <cstdint>
#include <cstring>

namespace text {
namespace {

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

char32_t scalar(wchar_t unit)
{
    const auto c = static_cast<char32_t>(static_cast<std::uint32_t>(unit));
    return (c > 0x10FFFF || is_surrogate(c)) ? char32_t{replacement_character} : c;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void append_utf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

std::string to_utf8(std::wstring_view wide)
{
    std::string out;
    append_utf8(out, wide);
    return out;
}

void append_utf8(std::string& out, std::wstring_view wide)
{
    out.reserve(out.size() + wide.size());
    std::size_t i = 0;
    while (i < wide.size()) {
        // Mostly ASCII: a run of it is copied without a step per byte.
        std::size_t end = i;
        while (end < wide.size() && static_cast<std::uint32_t>(wide[end]) < 0x80)
            ++end;
        if (end > i) {
            const std::size_t had = out.size();
            out.resize(had + (end - i));
            char* o = out.data() + had;
            for (; i < end; ++i)
                *o++ = static_cast<char>(wide[i]);
            continue;
        }
        append_utf8(out, scalar(wide[i++]));
    }
}

std::wstring from_utf8(std::string_view utf8)
{
    // Every byte gives at most one character: decode into a buffer of the input's length and
    // cut it to what was decoded.
    std::wstring out(utf8.size(), L'\0');
    out.resize(from_utf8(utf8, out.data()));
    return out;
}

std::size_t from_utf8(std::string_view utf8, wchar_t* out)
{
    const std::size_t n = utf8.size();
    wchar_t* const first = out;
    wchar_t* o = first;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            // Mostly ASCII: eight bytes at a time while none has its top bit set.
            for (std::uint64_t word = 0; i + 8 <= n; i += 8, o += 8) {
                std::memcpy(&word, p + i, 8);
                if ((word & 0x8080808080808080U) != 0)
                    break;
                for (std::size_t k = 0; k < 8; ++k)
                    o[k] = static_cast<wchar_t>(p[i + k]);
            }
            while (i < n && p[i] < 0x80)
                *o++ = static_cast<wchar_t>(p[i++]);
            continue;
        }
        std::size_t need = 0;
        char32_t c = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            c = lead & 0x0F;
            if (lead == 0xE0)
                lo = 0xA0;  // no overlong forms
            if (lead == 0xED)
                hi = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            c = lead & 0x07;
            if (lead == 0xF0)
                lo = 0x90;
            if (lead == 0xF4)
                hi = 0x8F;  // nothing above U+10FFFF
        } else {
            *o++ = replacement_character;
            ++i;
            continue;
        }
        // Consume the longest valid prefix; an incomplete one is a single U+FFFD.
        std::size_t j = i + 1;
        bool complete = true;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            const unsigned char b = j < n ? p[j] : 0;
            const unsigned char min = k == 0 ? lo : 0x80;
            const unsigned char max = k == 0 ? hi : 0xBF;
            if (j >= n || b < min || b > max) {
                complete = false;
                break;
            }
            c = (c << 6) | (b & 0x3F);
        }
        *o++ = complete ? static_cast<wchar_t>(c) : replacement_character;
        i = j;
    }
    return static_cast<std::size_t>(o - first);
}

std::u16string to_utf16(std::wstring_view wide)
{
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t unit : wide)
        append_utf16(out, scalar(unit));
    return out;
}

namespace {

// The code points of the `count` UTF-16 units `unit(i)` gives, into `out`, which has room for
// `count` of them; a lone surrogate becomes the replacement character. Returns how many were
// written.
template <class Unit>
std::size_t decode_utf16(std::size_t count, Unit unit, wchar_t* out)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t u = unit(i);
        if (u < 0xD800 || u > 0xDFFF) {
            out[n++] = static_cast<wchar_t>(u);
            continue;
        }
        if (u <= 0xDBFF && i + 1 < count) {
            const char16_t low = unit(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out[n++] = static_cast<wchar_t>(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        out[n++] = replacement_character;
    }
    return n;
}

}  // namespace

std::wstring from_utf16(std::u16string_view utf16)
{
    std::wstring out(utf16.size(), L'\0');
    out.resize(decode_utf16(utf16.size(), [&](std::size_t i) { return utf16[i]; }, out.data()));
    return out;
}

std::string to_utf16le(std::wstring_view wide)
{
    // As to_utf16 and then each unit low byte first, in one pass and one allocation.
    std::string out;
    out.reserve(wide.size() * 2);
    const auto put = [&out](char32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (wchar_t unit : wide) {
        char32_t c = scalar(unit);
        if (c < 0x10000) {
            put(c);
        } else {
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

std::wstring from_utf16le(std::string_view bytes)
{
    const std::size_t units = bytes.size() / 2;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::wstring out(units + bytes.size() % 2, L'\0');
    std::size_t n = decode_utf16(
        units, [in](std::size_t i) { return static_cast<char16_t>(in[2 * i] | (in[2 * i + 1] << 8)); }, out.data());
    if (bytes.size() % 2 != 0)
        out[n++] = replacement_character;
    out.resize(n);
    return out;
}

std::size_t utf16_length(std::wstring_view wide)
{
    std::size_t n = 0;
    for (wchar_t unit : wide)
        n += scalar(unit) >= 0x10000 ? 2 : 1;
    return n;
}

}  // namespace text
