#include "platform/format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cwchar>

#include "platform/text.h"

namespace text {
namespace {

// Widths and precisions are capped so that no pattern or '*' argument sizes an
// allocation beyond reason.
constexpr int max_field = 4096;

enum class length { none, hh, h, l, ll, i32, i64, z };

struct directive {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alt = false;
    bool zero = false;
    bool star_width = false;
    bool star_precision = false;
    int width = 0;
    int precision = -1;  // -1: not given
    length size = length::none;
    wchar_t conversion = 0;
};

bool is_known_conversion(wchar_t c)
{
    return c != 0 && std::wcschr(L"diuoxXfFeEgGpcsS", c) != nullptr;
}

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads digits at `pos`, clamping the value at max_field.
int read_number(std::wstring_view pattern, std::size_t& pos)
{
    int value = 0;
    while (pos < pattern.size() && is_digit(pattern[pos])) {
        value = value * 10 + (pattern[pos] - L'0');
        if (value > max_field)
            value = max_field;
        ++pos;
    }
    return value;
}

// Parses the part after '%'; false when the pattern ends first. `pos` ends just after the
// conversion character.
bool parse_directive(std::wstring_view pattern, std::size_t& pos, directive& s)
{
    for (; pos < pattern.size(); ++pos) {
        const wchar_t c = pattern[pos];
        if (c == L'-')
            s.left = true;
        else if (c == L'+')
            s.plus = true;
        else if (c == L' ')
            s.space = true;
        else if (c == L'#')
            s.alt = true;
        else if (c == L'0')
            s.zero = true;
        else
            break;
    }
    if (pos < pattern.size() && pattern[pos] == L'*') {
        s.star_width = true;
        ++pos;
    } else {
        s.width = read_number(pattern, pos);
    }
    if (pos < pattern.size() && pattern[pos] == L'.') {
        ++pos;
        if (pos < pattern.size() && pattern[pos] == L'*') {
            s.star_precision = true;
            ++pos;
        } else {
            s.precision = read_number(pattern, pos);
        }
    }
    const std::wstring_view rest = pattern.substr(pos);
    if (rest.starts_with(L"hh")) {
        s.size = length::hh;
        pos += 2;
    } else if (rest.starts_with(L"h")) {
        s.size = length::h;
        pos += 1;
    } else if (rest.starts_with(L"ll")) {
        s.size = length::ll;
        pos += 2;
    } else if (rest.starts_with(L"l")) {
        s.size = length::l;
        pos += 1;
    } else if (rest.starts_with(L"I64")) {
        s.size = length::i64;
        pos += 3;
    } else if (rest.starts_with(L"I32")) {
        s.size = length::i32;
        pos += 3;
    } else if (rest.starts_with(L"z")) {
        s.size = length::z;
        pos += 1;
    }
    if (pos >= pattern.size())
        return false;
    s.conversion = pattern[pos++];
    return true;
}

bool is_integer(const format_arg& a)
{
    return a.type == format_arg::kind::signed_integer || a.type == format_arg::kind::unsigned_integer;
}

// The argument's bits as the conversion's length reads them, sign-extended for a signed
// conversion.
std::int64_t signed_value(std::uint64_t bits, length size)
{
    switch (size) {
    case length::hh:
        return static_cast<std::int8_t>(bits);
    case length::h:
        return static_cast<std::int16_t>(bits);
    case length::ll:
    case length::i64:
    case length::z:
        return static_cast<std::int64_t>(bits);
    default:
        return static_cast<std::int32_t>(bits);
    }
}

std::uint64_t unsigned_value(std::uint64_t bits, length size)
{
    switch (size) {
    case length::hh:
        return static_cast<std::uint8_t>(bits);
    case length::h:
        return static_cast<std::uint16_t>(bits);
    case length::ll:
    case length::i64:
    case length::z:
        return bits;
    default:
        return static_cast<std::uint32_t>(bits);
    }
}

// The int value of a '*' argument; false when it is missing or not an integer.
bool star_value(const format_arg* a, int& value)
{
    if (a == nullptr || !is_integer(*a))
        return false;
    value = static_cast<std::int32_t>(a->bits);
    return true;
}

void append_padded(std::wstring& out, const directive& s, std::wstring_view prefix, std::wstring_view body, bool zero_pad)
{
    const std::size_t used = prefix.size() + body.size();
    const std::size_t fill = static_cast<std::size_t>(s.width) > used ? static_cast<std::size_t>(s.width) - used : 0;
    if (s.left) {
        out += prefix;
        out += body;
        out.append(fill, L' ');
    } else if (zero_pad) {
        out += prefix;
        out.append(fill, L'0');
        out += body;
    } else {
        out.append(fill, L' ');
        out += prefix;
        out += body;
    }
}

void append_ascii(std::wstring& out, std::string_view ascii)
{
    for (char c : ascii)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
}

void format_integer(std::wstring& out, const directive& s, std::uint64_t bits)
{
    const wchar_t c = s.conversion;
    const bool is_signed = c == L'd' || c == L'i';
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (is_signed) {
        const std::int64_t v = signed_value(bits, s.size);
        negative = v < 0;
        // Negating through unsigned keeps INT64_MIN defined.
        magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    } else {
        magnitude = unsigned_value(bits, s.size);
    }
    const unsigned base = c == L'o' ? 8 : (c == L'x' || c == L'X') ? 16 : 10;
    const char* digit_set = c == L'X' ? "0123456789ABCDEF" : "0123456789abcdef";

    std::wstring digits;
    for (std::uint64_t v = magnitude; v != 0; v /= base)
        digits.push_back(static_cast<wchar_t>(digit_set[v % base]));
    if (magnitude == 0 && s.precision != 0)
        digits.push_back(L'0');
    if (s.precision > 0 && digits.size() < static_cast<std::size_t>(s.precision))
        digits.append(static_cast<std::size_t>(s.precision) - digits.size(), L'0');
    if (s.alt && base == 8 && (digits.empty() || digits.back() != L'0'))
        digits.push_back(L'0');
    std::wstring body(digits.rbegin(), digits.rend());

    std::wstring_view prefix;
    if (is_signed)
        prefix = negative ? L"-" : s.plus ? L"+" : s.space ? L" " : L"";
    else if (s.alt && base == 16 && magnitude != 0)
        prefix = c == L'X' ? L"0X" : L"0x";
    append_padded(out, s, prefix, body, s.zero && !s.left && s.precision < 0);
}

// The exponent of a scientific text such as "1.5e+03".
int exponent_of(std::string_view scientific)
{
    const std::size_t e = scientific.find('e');
    int value = 0;
    if (e != std::string_view::npos) {
        std::size_t at = e + 1;
        if (at < scientific.size() && scientific[at] == '+')
            ++at;
        std::from_chars(scientific.data() + at, scientific.data() + scientific.size(), value);
    }
    return value;
}

// Fixed or scientific digits of a finite, non-negative value, with `precision` digits after
// the point; to_chars gives exactly what printf gives in the C locale.
std::string to_text(double value, std::chars_format form, int precision)
{
    // Sign, 309 integer digits, point, precision digits, exponent.
    std::string buffer(static_cast<std::size_t>(precision) + 330, '\0');
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, form, precision);
    buffer.resize(result.ec == std::errc{} ? static_cast<std::size_t>(result.ptr - buffer.data()) : 0);
    return buffer;
}

void format_floating(std::wstring& out, const directive& s, double value)
{
    const wchar_t c = s.conversion;
    const bool upper = c == L'F' || c == L'E' || c == L'G';
    const bool negative = std::signbit(value);
    const std::wstring_view prefix = negative ? L"-" : s.plus ? L"+" : s.space ? L" " : L"";

    if (!std::isfinite(value)) {
        const wchar_t* word = std::isnan(value) ? (upper ? L"NAN" : L"nan") : (upper ? L"INF" : L"inf");
        append_padded(out, s, prefix, word, false);
        return;
    }

    const double magnitude = std::fabs(value);
    const int precision = s.precision < 0 ? 6 : s.precision;
    std::string body;
    if (c == L'f' || c == L'F') {
        body = to_text(magnitude, std::chars_format::fixed, precision);
        if (s.alt && precision == 0)
            body.push_back('.');
    } else if (c == L'e' || c == L'E') {
        body = to_text(magnitude, std::chars_format::scientific, precision);
        if (s.alt && precision == 0)
            body.insert(body.find('e'), 1, '.');
    } else {
        // %g: the exponent of the e-style form with P - 1 digits picks the style; then
        // trailing zeros go unless '#' keeps them.
        const int p = precision == 0 ? 1 : precision;
        body = to_text(magnitude, std::chars_format::scientific, p - 1);
        const int x = exponent_of(body);
        if (p > x && x >= -4)
            body = to_text(magnitude, std::chars_format::fixed, p - 1 - x);
        const std::size_t exponent_at = std::min(body.find('e'), body.size());
        std::string mantissa = body.substr(0, exponent_at);
        const std::string exponent = body.substr(exponent_at);
        if (s.alt) {
            if (mantissa.find('.') == std::string::npos)
                mantissa.push_back('.');
        } else if (mantissa.find('.') != std::string::npos) {
            while (!mantissa.empty() && mantissa.back() == '0')
                mantissa.pop_back();
            if (!mantissa.empty() && mantissa.back() == '.')
                mantissa.pop_back();
        }
        body = mantissa + exponent;
    }
    if (upper) {
        for (char& ch : body)
            if (ch == 'e')
                ch = 'E';
    }
    std::wstring wide;
    append_ascii(wide, body);
    append_padded(out, s, prefix, wide, s.zero && !s.left);
}

void format_character(std::wstring& out, const directive& s, std::uint64_t bits)
{
    wchar_t ch = 0;
    if (s.size == length::h || s.size == length::hh) {
        const char byte = static_cast<char>(bits);
        const std::wstring decoded = from_utf8(std::string_view(&byte, 1));
        ch = decoded.empty() ? replacement_character : decoded.front();
    } else {
        const auto code = static_cast<std::uint32_t>(bits);
        ch = (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) ? replacement_character : static_cast<wchar_t>(code);
    }
    append_padded(out, s, L"", std::wstring_view(&ch, 1), s.zero && !s.left);
}

// The wide text of a string argument of the expected kind; `limit` is the precision, or -1.
// Nothing beyond the precision is read, so it may bound an unterminated buffer.
std::wstring string_text(const format_arg& a, int limit)
{
    const std::size_t max_chars = limit < 0 ? std::wstring::npos : static_cast<std::size_t>(limit);
    if (a.pointer == nullptr && !a.sized)
        return std::wstring(L"(null)").substr(0, max_chars);
    if (a.type == format_arg::kind::wide_string) {
        const auto* data = static_cast<const wchar_t*>(a.pointer);
        std::size_t n = a.sized ? a.size : format_detail::bounded_length(data, max_chars);
        n = std::min(n, max_chars);
        return n == 0 ? std::wstring() : std::wstring(data, n);
    }
    // A narrow string's precision counts its bytes, as the narrow functions count them; a
    // character cut by it becomes U+FFFD. Nothing beyond the precision is read.
    const auto* data = static_cast<const char*>(a.pointer);
    std::size_t n = a.sized ? a.size : format_detail::bounded_length(data, max_chars);
    n = std::min(n, max_chars);
    return n == 0 ? std::wstring() : from_utf8(std::string_view(data, n));
}

void format_string(std::wstring& out, const directive& s, const format_arg& a)
{
    const bool narrow = s.conversion == L's' ? s.size == length::h : s.size != length::l;
    const auto expected = narrow ? format_arg::kind::narrow_string : format_arg::kind::wide_string;
    std::wstring body;
    if (a.type == expected)
        body = string_text(a, s.precision);
    else if (a.type == format_arg::kind::pointer && a.pointer == nullptr)
        body = std::wstring(L"(null)").substr(0, s.precision < 0 ? std::wstring::npos : static_cast<std::size_t>(s.precision));
    else
        return;
    append_padded(out, s, L"", body, s.zero && !s.left);
}

void format_pointer(std::wstring& out, const directive& s, const void* p)
{
    auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
    wchar_t digits[16];
    for (int i = 15; i >= 0; --i, value >>= 4)
        digits[i] = L"0123456789ABCDEF"[value & 0xF];
    append_padded(out, s, L"", std::wstring_view(digits, 16), s.zero && !s.left);
}

// Writes one conversion whose argument fits it; returns without output otherwise.
void format_one(std::wstring& out, directive& s, const format_arg* a)
{
    if (a == nullptr)
        return;
    const wchar_t c = s.conversion;
    if (s.width > max_field)
        s.width = max_field;
    const bool text_conversion = c == L's' || c == L'S';
    if (!text_conversion && s.precision > max_field)
        s.precision = max_field;

    if (std::wcschr(L"diuoxX", c) != nullptr) {
        if (is_integer(*a))
            format_integer(out, s, a->bits);
    } else if (std::wcschr(L"fFeEgG", c) != nullptr) {
        if (a->type == format_arg::kind::floating)
            format_floating(out, s, a->floating);
    } else if (c == L'c') {
        if (is_integer(*a))
            format_character(out, s, a->bits);
    } else if (text_conversion) {
        format_string(out, s, *a);
    } else if (c == L'p') {
        if (a->type == format_arg::kind::pointer)
            format_pointer(out, s, a->pointer);
    }
}

}  // namespace

std::wstring vformat(std::wstring_view pattern, const format_arg* args, std::size_t count)
{
    std::wstring out;
    out.reserve(pattern.size());
    std::size_t next_arg = 0;
    const auto take = [&]() -> const format_arg* { return next_arg < count ? &args[next_arg++] : nullptr; };

    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const std::size_t percent = pattern.find(L'%', pos);
        if (percent == std::wstring_view::npos) {
            out += pattern.substr(pos);
            break;
        }
        out += pattern.substr(pos, percent - pos);
        pos = percent + 1;
        if (pos < pattern.size() && pattern[pos] == L'%') {
            out.push_back(L'%');
            ++pos;
            continue;
        }
        directive s;
        if (!parse_directive(pattern, pos, s)) {
            out += pattern.substr(percent);
            break;
        }
        if (!is_known_conversion(s.conversion)) {
            out += pattern.substr(percent, pos - percent);
            continue;
        }
        if (s.star_width) {
            int width = 0;
            if (star_value(take(), width)) {
                if (width < 0) {
                    s.left = true;
                    // INT_MIN has no positive counterpart; it is clamped anyway.
                    width = width == INT32_MIN ? max_field : -width;
                }
                s.width = width;
            }
        }
        if (s.star_precision) {
            int precision = -1;
            if (star_value(take(), precision))
                s.precision = precision < 0 ? -1 : precision;
        }
        format_one(out, s, take());
    }
    return out;
}

}  // namespace text
