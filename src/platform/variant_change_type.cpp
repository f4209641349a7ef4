// VariantChangeType: conversions among VT_EMPTY, the numeric types, VT_BOOL and VT_BSTR, with
// invariant text.
#include "platform/oleauto.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/result_macros.h"

namespace {

// An integer of any supported width, as sign and magnitude; zero is never negative.
struct integer {
    bool negative = false;
    // Wide enough for the magnitude of the lowest 64-bit value, 2^63, which a signed field could
    // not hold.
    std::uint64_t magnitude = 0;
};

// The bounds differ in signedness so that one pair can describe both a signed 64-bit type (minimum
// -2^63) and an unsigned one (maximum 2^64-1).
struct integer_range {
    std::int64_t min;
    std::uint64_t max;
};

bool is_integer_type(VARTYPE type)
{
    switch (type) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
        return true;
    default:
        return false;
    }
}

bool is_real_type(VARTYPE type) { return type == VT_R4 || type == VT_R8; }

// The type is compared whole, so a VT_ARRAY or VT_BYREF bit makes it fail, as do VT_NULL, VT_DATE
// and VT_CY.
bool is_convertible(VARTYPE type)
{
    return type == VT_EMPTY || type == VT_BOOL || type == VT_BSTR || is_integer_type(type) || is_real_type(type);
}

template <class T>
constexpr integer_range range_of()
{
    return {static_cast<std::int64_t>(std::numeric_limits<T>::min()),
            static_cast<std::uint64_t>(std::numeric_limits<T>::max())};
}

// Meant for types that pass is_integer_type. The default stands for VT_UI8, so another type would
// get the unsigned 64-bit range without an error.
integer_range range_of(VARTYPE type)
{
    switch (type) {
    case VT_I1:
        return range_of<CHAR>();
    case VT_UI1:
        return range_of<BYTE>();
    case VT_I2:
        return range_of<SHORT>();
    case VT_UI2:
        return range_of<USHORT>();
    case VT_I4:
        return range_of<LONG>();
    case VT_UI4:
        return range_of<ULONG>();
    case VT_INT:
        return range_of<INT>();
    case VT_UINT:
        return range_of<UINT>();
    case VT_I8:
        return range_of<LONGLONG>();
    default:
        return range_of<ULONGLONG>();
    }
}

// An unsigned range has a minimum of exactly 0, which is the test to_integer relies on as well.
bool is_signed_type(VARTYPE type) { return range_of(type).min < 0; }

integer from_signed(std::int64_t value)
{
    if (value >= 0)
        return {false, static_cast<std::uint64_t>(value)};
    // The negation is done in unsigned arithmetic, where it wraps: -5 gives 5, and the lowest
    // 64-bit value gives 2^63. Negating that value as a signed number would overflow.
    return {true, std::uint64_t{0} - static_cast<std::uint64_t>(value)};
}

integer from_unsigned(std::uint64_t value) { return {false, value}; }

// Rounds half to even, as the platform does when a real becomes an integer.
HRESULT integer_from_real(double value, integer* out)
{
    // NaN and the infinities have no integer form and are reported as overflow.
    RETURN_HR_IF(DISP_E_OVERFLOW, !std::isfinite(value));
    // floor leaves a fraction from 0 up to 1 for negative values too, so one rule serves both
    // signs. 2.5 floors to even 2 and stays; 3.5 floors to odd 3 and becomes 4; -2.5 floors to odd
    // -3 and becomes -2.
    double rounded = std::floor(value);
    const double fraction = value - rounded;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0))
        rounded += 1.0;
    // 2^64 is exact as a double, while 2^64-1 is not. Refusing everything from 2^64 up keeps the
    // cast to 64 bits defined; the narrower range of the target is checked later in to_integer.
    constexpr double two_to_64 = 18446744073709551616.0;
    const double magnitude = std::fabs(rounded);
    RETURN_HR_IF(DISP_E_OVERFLOW, magnitude >= two_to_64);
    *out = {rounded < 0 && magnitude != 0, static_cast<std::uint64_t>(magnitude)};
    return S_OK;
}

// ---- text ---------------------------------------------------------------------------------

std::wstring_view text_of(const VARIANT& value)
{
    // The length comes from the BSTR and not from a terminator, so an embedded null stays in the
    // text and makes number parsing fail. A null BSTR reads as empty text.
    return value.bstrVal == nullptr ? std::wstring_view{} : std::wstring_view{value.bstrVal, SysStringLen(value.bstrVal)};
}

// The range runs from tab to carriage return. Both tests are fixed to ASCII so that the result
// does not vary with the C locale.
bool is_space(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }
bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

std::wstring_view trimmed(std::wstring_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A number in the invariant form: [sign] digits [. digits] [e [sign] digits], with digits on
// at least one side of the point. Gives its ASCII form without a '+' sign (which from_chars
// does not read) and whether it is a plain integer.
struct number_text {
    std::string ascii;
    bool integral = true;
};

// The whole trimmed text has to match, and `out` is written only on success. " +1.5e3 " gives
// "1.5e3" with `integral` false; "1,000", "0x10" and empty text are refused.
bool read_number(std::wstring_view text, number_text* out)
{
    text = trimmed(text);
    std::string ascii;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        if (text[i] == L'-')
            ascii.push_back('-');
        ++i;
    }
    // Digits on both sides of the point share this count, so "5." and ".5" pass while "." alone
    // fails.
    std::size_t mantissa_digits = 0;
    bool integral = true;
    for (; i < text.size() && is_digit(text[i]); ++i, ++mantissa_digits)
        ascii.push_back(static_cast<char>(text[i]));
    if (i < text.size() && text[i] == L'.') {
        // A point or an exponent clears the flag even when the value is whole, so "5." and "5e0"
        // take the route through double in parse_integer.
        integral = false;
        ascii.push_back('.');
        for (++i; i < text.size() && is_digit(text[i]); ++i, ++mantissa_digits)
            ascii.push_back(static_cast<char>(text[i]));
    }
    if (mantissa_digits == 0)
        return false;
    if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
        integral = false;
        ascii.push_back('e');
        ++i;
        // Unlike the leading sign, a '+' here is kept, since from_chars accepts one in an
        // exponent.
        if (i < text.size() && (text[i] == L'+' || text[i] == L'-'))
            ascii.push_back(static_cast<char>(text[i++]));
        const std::size_t exponent_start = i;
        for (; i < text.size() && is_digit(text[i]); ++i)
            ascii.push_back(static_cast<char>(text[i]));
        // An exponent mark needs digits after it: "1e" and "1e+" are refused as a whole, not read
        // as 1.
        if (i == exponent_start)
            return false;
    }
    if (i != text.size())
        return false;
    *out = {std::move(ascii), integral};
    return true;
}

// After a range error, tells an underflow from an overflow: whether the number's decimal
// exponent, that of its first nonzero digit, is negative.
bool is_below_one(std::string_view ascii)
{
    // The text has passed read_number, so it is not empty, has at most one leading '-' and uses a
    // lower-case 'e'.
    std::size_t i = ascii.front() == '-' ? 1 : 0;
    std::int64_t exponent = 0;
    std::int64_t integer_digits = 0;
    std::int64_t zeros_after_point = 0;
    bool nonzero_seen = false;
    // Leading zeros are not counted: "0012" has two integer digits, as "12" has.
    for (; i < ascii.size() && is_digit(ascii[i]); ++i) {
        nonzero_seen = nonzero_seen || ascii[i] != '0';
        if (nonzero_seen)
            ++integer_digits;
    }
    if (i < ascii.size() && ascii[i] == '.') {
        // Zeros after the point matter only while no nonzero digit has been seen. For "12.003"
        // this loop does not run, and the one below skips the fraction.
        for (++i; i < ascii.size() && is_digit(ascii[i]) && !nonzero_seen; ++i) {
            nonzero_seen = ascii[i] != '0';
            if (!nonzero_seen)
                ++zeros_after_point;
        }
        while (i < ascii.size() && is_digit(ascii[i]))
            ++i;
    }
    if (i < ascii.size() && ascii[i] == 'e') {
        ++i;
        const bool negative = i < ascii.size() && ascii[i] == '-';
        if (i < ascii.size() && (ascii[i] == '-' || ascii[i] == '+'))
            ++i;
        // The cap is applied after each digit, so an exponent of any length cannot overflow 64
        // bits, while it stays large enough to decide the sign for text of ordinary length.
        constexpr std::int64_t saturated = 1'000'000'000;
        for (; i < ascii.size(); ++i)
            exponent = std::min(saturated, exponent * 10 + (ascii[i] - '0'));
        if (negative)
            exponent = -exponent;
    }
    // `lead` is the exponent of the first nonzero digit: 2 for "123" and -3 for "0.001". So
    // "123e-400" gives -398, an underflow, and "0.001e400" gives 397, an overflow.
    const std::int64_t lead = integer_digits > 0 ? integer_digits - 1 : -zeros_after_point - 1;
    return lead + exponent < 0;
}

template <class T>
HRESULT parse_real(std::wstring_view text, T* out)
{
    number_text number;
    RETURN_HR_IF(DISP_E_TYPEMISMATCH, !read_number(text, &number));
    T value{};
    const char* first = number.ascii.data();
    // from_chars reads straight into T, so text bound for a float is rounded once and not first to
    // double. It also ignores the locale, so the decimal point is always '.'.
    const auto [end, error] = std::from_chars(first, first + number.ascii.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large is an error but too small is not: as a double, "1e400" fails with overflow,
        // while "-1e-400" becomes negative zero.
        RETURN_HR_IF(DISP_E_OVERFLOW, !is_below_one(number.ascii));
        value = number.ascii.front() == '-' ? -T{0} : T{0};
    } else if (error != std::errc{} || end != first + number.ascii.size()) {
        return DISP_E_TYPEMISMATCH;
    }
    *out = value;
    return S_OK;
}

HRESULT parse_integer(std::wstring_view text, integer* out)
{
    number_text number;
    RETURN_HR_IF(DISP_E_TYPEMISMATCH, !read_number(text, &number));
    // Text with a point or exponent is read as a double and rounded half to even: "2.5" gives 2
    // and "1.5e1" gives 15. Beyond 2^53 this route can lose digits that the exact one below keeps.
    if (!number.integral) {
        double value = 0;
        RETURN_IF_FAILED(parse_real(text, &value));
        return integer_from_real(value, out);
    }
    // Integers are read exactly, whatever their width, so that 64-bit values keep every digit.
    const bool negative = number.ascii.front() == '-';
    // The sign is stepped over because from_chars reads no '-' into an unsigned type. It is put
    // back at the end, except for "-0", which becomes plain zero.
    const char* first = number.ascii.data() + (negative ? 1 : 0);
    const char* last = number.ascii.data() + number.ascii.size();
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(first, last, magnitude);
    // This catches only values above 2^64-1. Whether the number fits the requested type, and
    // whether it may be negative, is left to to_integer.
    RETURN_HR_IF(DISP_E_OVERFLOW, error == std::errc::result_out_of_range);
    RETURN_HR_IF(DISP_E_TYPEMISMATCH, error != std::errc{} || end != last);
    *out = {negative && magnitude != 0, magnitude};
    return S_OK;
}

// Only `text` is folded, and only its ASCII letters, so `word` must be given in lower case.
bool equals_no_case(std::wstring_view text, std::wstring_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != word[i])
            return false;
    }
    return true;
}

HRESULT parse_bool(std::wstring_view text, bool* out)
{
    const std::wstring_view word = trimmed(text);
    // Once one of the two words has matched, the length tells them apart: "true" has four letters
    // and "false" five.
    if (equals_no_case(word, L"true") || equals_no_case(word, L"false")) {
        *out = word.size() == 4;
        return S_OK;
    }
    // Other text counts as a number, without rounding: "0.0" is false, "0.3" and "-2" are true,
    // and "yes" is a type mismatch.
    double value = 0;
    RETURN_IF_FAILED(parse_real(text, &value));
    *out = value != 0;
    return S_OK;
}

// Each byte becomes one character, which is right only for ASCII; the formatters below produce
// nothing else.
std::wstring widen(std::string_view ascii) { return std::wstring(ascii.begin(), ascii.end()); }

template <class T>
std::wstring format_integer(T value)
{
    // The longest 64-bit values take 20 characters, sign included, so to_chars has room and its
    // error code needs no check.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return widen({buffer, static_cast<std::size_t>(result.ptr - buffer)});
}

// The shortest digits that read back to `value`, laid out as a general format does: fixed
// when the decimal exponent is from -4 to below `fixed_limit`, otherwise d.dddE+xx.
template <class T>
std::wstring format_real(T value, int fixed_limit)
{
    // The special values go first because the code below expects a mantissa and an exponent. Both
    // zeros print as "0", so negative zero loses its sign.
    if (std::isnan(value))
        return L"NaN";
    if (std::isinf(value))
        return value < 0 ? L"-Infinity" : L"Infinity";
    if (value == 0)
        return L"0";
    char buffer[64];
    // Scientific form without a precision gives the shortest digits that read back exactly, and
    // puts the exponent where it can be picked out: 1234.5 becomes "1.2345e+03".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    // from_chars does not accept a '+' before an integer, so it is skipped; a '-' is left for it
    // to read.
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);
    std::string out;
    if (mantissa.front() == '-') {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    // With the point removed, the value is digits[0].digits[1]... times ten to `exponent`, and the
    // layouts below only decide where the point goes.
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.')
            digits.push_back(c);
    }
    const int count = static_cast<int>(digits.size());
    if (exponent >= -4 && exponent < fixed_limit) {
        // 0.00125 has digits "125" and exponent -3, so two zeros follow "0." before the digits.
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (count <= exponent + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out.push_back('.');
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        }
    } else {
        out.push_back(digits[0]);
        if (count > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out += exponent < 0 ? "E-" : "E+";
        const int magnitude = exponent < 0 ? -exponent : exponent;
        // The exponent has at least two digits, as in "1E-05"; longer ones are written in full, as
        // in "1E+100".
        if (magnitude < 10)
            out.push_back('0');
        out += std::to_string(magnitude);
    }
    return widen(out);
}

// ---- conversions by target ----------------------------------------------------------------

HRESULT to_integer(const VARIANT& source, VARTYPE type, VARIANT* result)
{
    // Every source is first brought to sign and magnitude, then checked once against the target's
    // range and narrowed. The initial zero is already the answer for VT_EMPTY.
    integer value;
    switch (source.vt) {
    case VT_EMPTY:
        break;
    case VT_I1:
        value = from_signed(source.cVal);
        break;
    case VT_UI1:
        value = from_unsigned(source.bVal);
        break;
    case VT_I2:
        value = from_signed(source.iVal);
        break;
    case VT_UI2:
        value = from_unsigned(source.uiVal);
        break;
    case VT_I4:
        value = from_signed(source.lVal);
        break;
    case VT_UI4:
        value = from_unsigned(source.ulVal);
        break;
    case VT_INT:
        value = from_signed(source.intVal);
        break;
    case VT_UINT:
        value = from_unsigned(source.uintVal);
        break;
    case VT_I8:
        value = from_signed(source.llVal);
        break;
    case VT_UI8:
        value = from_unsigned(source.ullVal);
        break;
    case VT_R4:
        RETURN_IF_FAILED(integer_from_real(source.fltVal, &value));
        break;
    case VT_R8:
        RETURN_IF_FAILED(integer_from_real(source.dblVal, &value));
        break;
    case VT_BOOL:
        // True is -1; an unsigned target takes its bits (255 for VT_UI1), as the platform does.
        value = from_signed(source.boolVal);
        // Without this, true would arrive as -1 and fail the range check of every unsigned target.
        // Masking with the target's maximum gives 65535 for VT_UI2.
        if (!is_signed_type(type))
            value = from_unsigned(static_cast<std::uint64_t>(std::int64_t{source.boolVal}) & range_of(type).max);
        break;
    case VT_BSTR:
        RETURN_IF_FAILED(parse_integer(text_of(source), &value));
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    const integer_range range = range_of(type);
    // The magnitude of the lowest allowed value: 128 for VT_I1, so -128 passes and -129 overflows.
    // It is 0 for unsigned targets, which refuses every negative value.
    const std::uint64_t negative_limit = range.min == 0 ? 0 : std::uint64_t{0} - static_cast<std::uint64_t>(range.min);
    RETURN_HR_IF(DISP_E_OVERFLOW, value.negative ? value.magnitude > negative_limit : value.magnitude > range.max);
    // The magnitude is negated in unsigned arithmetic so that 2^63 turns into the lowest 64-bit
    // value without signed overflow. Signed targets store this; unsigned ones store the magnitude,
    // which may be too large for it.
    const std::int64_t as_signed = value.negative ? static_cast<std::int64_t>(std::uint64_t{0} - value.magnitude)
                                                  : static_cast<std::int64_t>(value.magnitude);
    // Nothing is written to `result` before all checks have passed, so after a failure it is still
    // VT_EMPTY and owns nothing.
    result->vt = type;
    switch (type) {
    case VT_I1:
        result->cVal = static_cast<CHAR>(as_signed);
        break;
    case VT_UI1:
        result->bVal = static_cast<BYTE>(value.magnitude);
        break;
    case VT_I2:
        result->iVal = static_cast<SHORT>(as_signed);
        break;
    case VT_UI2:
        result->uiVal = static_cast<USHORT>(value.magnitude);
        break;
    case VT_I4:
        result->lVal = static_cast<LONG>(as_signed);
        break;
    case VT_UI4:
        result->ulVal = static_cast<ULONG>(value.magnitude);
        break;
    case VT_INT:
        result->intVal = static_cast<INT>(as_signed);
        break;
    case VT_UINT:
        result->uintVal = static_cast<UINT>(value.magnitude);
        break;
    case VT_I8:
        result->llVal = as_signed;
        break;
    default:
        result->ullVal = value.magnitude;
        break;
    }
    return S_OK;
}

// The source as a double, for every source but text, which each target reads itself.
bool real_of(const VARIANT& source, double* out)
{
    // Integers up to 32 bits are exact as doubles. 64-bit ones may round above 2^53, which is why
    // to_r4 and to_bool handle those before calling here. True becomes -1.
    switch (source.vt) {
    case VT_EMPTY:
        *out = 0;
        return true;
    case VT_I1:
        *out = source.cVal;
        return true;
    case VT_UI1:
        *out = source.bVal;
        return true;
    case VT_I2:
        *out = source.iVal;
        return true;
    case VT_UI2:
        *out = source.uiVal;
        return true;
    case VT_I4:
        *out = source.lVal;
        return true;
    case VT_UI4:
        *out = source.ulVal;
        return true;
    case VT_INT:
        *out = source.intVal;
        return true;
    case VT_UINT:
        *out = source.uintVal;
        return true;
    case VT_I8:
        *out = static_cast<double>(source.llVal);
        return true;
    case VT_UI8:
        *out = static_cast<double>(source.ullVal);
        return true;
    case VT_R4:
        *out = source.fltVal;
        return true;
    case VT_R8:
        *out = source.dblVal;
        return true;
    case VT_BOOL:
        *out = source.boolVal;
        return true;
    default:
        return false;
    }
}

HRESULT to_r8(const VARIANT& source, VARIANT* result)
{
    double value = 0;
    // Text goes to parse_real because real_of answers false for it, which would be reported as a
    // type mismatch.
    if (source.vt == VT_BSTR)
        RETURN_IF_FAILED(parse_real(text_of(source), &value));
    else
        RETURN_HR_IF(DISP_E_TYPEMISMATCH, !real_of(source, &value));
    result->vt = VT_R8;
    result->dblVal = value;
    return S_OK;
}

HRESULT to_r4(const VARIANT& source, VARIANT* result)
{
    float value = 0;
    if (source.vt == VT_BSTR) {
        RETURN_IF_FAILED(parse_real(text_of(source), &value));
    } else if (source.vt == VT_I8 || source.vt == VT_UI8) {
        // Straight to float: through double a 64-bit value could round twice.
        value = source.vt == VT_I8 ? static_cast<float>(source.llVal) : static_cast<float>(source.ullVal);
    } else {
        double wide = 0;
        RETURN_HR_IF(DISP_E_TYPEMISMATCH, !real_of(source, &wide));
        // Infinities and NaN pass through to the float. A finite value above the largest float,
        // such as 1e39, is an overflow and does not turn into infinity.
        RETURN_HR_IF(DISP_E_OVERFLOW, std::isfinite(wide) && std::fabs(wide) > std::numeric_limits<float>::max());
        value = static_cast<float>(wide);
    }
    result->vt = VT_R4;
    result->fltVal = value;
    return S_OK;
}

HRESULT to_bool(const VARIANT& source, VARIANT* result)
{
    bool value = false;
    if (source.vt == VT_BSTR) {
        RETURN_IF_FAILED(parse_bool(text_of(source), &value));
    } else if (source.vt == VT_I8 || source.vt == VT_UI8) {
        // Both 64-bit types share the same eight bytes of the union, so testing them as unsigned
        // serves the signed type too.
        value = source.ullVal != 0;
    } else {
        double number = 0;
        RETURN_HR_IF(DISP_E_TYPEMISMATCH, !real_of(source, &number));
        // The number is not rounded first, so 0.3 is true. NaN is unequal to 0 and so is true as
        // well.
        value = number != 0;
    }
    result->vt = VT_BOOL;
    // VARIANT_TRUE is -1, all bits set, not the 1 of a C++ bool.
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT to_bstr(const VARIANT& source, USHORT flags, VARIANT* result)
{
    std::wstring text;
    switch (source.vt) {
    // An empty source gives a zero-length string that is allocated like the others, not a null
    // BSTR.
    case VT_EMPTY:
        break;
    case VT_I1:
        text = format_integer(static_cast<int>(source.cVal));
        break;
    case VT_UI1:
        text = format_integer(source.bVal);
        break;
    case VT_I2:
        text = format_integer(source.iVal);
        break;
    case VT_UI2:
        text = format_integer(source.uiVal);
        break;
    case VT_I4:
        text = format_integer(source.lVal);
        break;
    case VT_UI4:
        text = format_integer(source.ulVal);
        break;
    case VT_INT:
        text = format_integer(source.intVal);
        break;
    case VT_UINT:
        text = format_integer(source.uintVal);
        break;
    case VT_I8:
        text = format_integer(source.llVal);
        break;
    case VT_UI8:
        text = format_integer(source.ullVal);
        break;
    case VT_R4:
        // The limit sets where exponent form begins: the float 1234567 prints in full and 1e7
        // prints as "1E+07", while the same 1e7 as a double prints as "10000000".
        text = format_real(source.fltVal, 7);
        break;
    case VT_R8:
        text = format_real(source.dblVal, 15);
        break;
    case VT_BOOL:
        // This is the one place where `flags` has an effect. The words are fixed English ones, and
        // parse_bool reads both of them back.
        if ((flags & VARIANT_ALPHABOOL) != 0)
            text = source.boolVal != 0 ? L"True" : L"False";
        else
            text = source.boolVal != 0 ? L"-1" : L"0";
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // `text.data()` is not null even for empty text, so a null result means the allocation failed.
    // On success `result` owns the string.
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, value);
    result->vt = VT_BSTR;
    result->bstrVal = value;
    return S_OK;
}

HRESULT convert(const VARIANT& source, USHORT flags, VARTYPE type, VARIANT* result)
{
    // Both sides are checked here, so the functions below see only types they have a case for.
    // Sources that already have the target type do not get this far.
    RETURN_HR_IF(DISP_E_TYPEMISMATCH, !is_convertible(source.vt) || !is_convertible(type));
    if (is_integer_type(type))
        return to_integer(source, type, result);
    switch (type) {
    case VT_R4:
        return to_r4(source, result);
    case VT_R8:
        return to_r8(source, result);
    case VT_BOOL:
        return to_bool(source, result);
    case VT_BSTR:
        return to_bstr(source, flags, result);
    default:
        return S_OK;  // VT_EMPTY: the result stays empty
    }
}

// This separates a malformed type (DISP_E_BADVARTYPE) from a valid one without a conversion.
// VT_DATE and arrays pass, then fail in convert with a type mismatch, unless the source already
// has that very type and is just copied.
bool is_valid_target(VARTYPE type)
{
    if ((type & ~(VT_TYPEMASK | VT_ARRAY)) != 0)
        return false;
    const unsigned base = type & VT_TYPEMASK;
    return base <= VT_UINT && base != 15;
}

}  // namespace

// The locale is ignored, so text has the same form for every caller. When the conversion fails,
// `destination` keeps its old value.
HRESULT VariantChangeTypeEx(VARIANTARG* destination, const VARIANTARG* source, LCID /*locale*/, USHORT flags,
                            VARTYPE type)
{
    RETURN_HR_IF(E_INVALIDARG, destination == nullptr || source == nullptr);
    RETURN_HR_IF(DISP_E_BADVARTYPE, !is_valid_target(type));
    // Equal types need no conversion, so a type that convert refuses can still be copied, and
    // `flags` plays no part: a VT_BSTR holding "-1" stays as it is.
    if (source->vt == type) {
        if (source == destination)
            return S_OK;
        return VariantCopy(destination, source);
    }
    // The whole result is built before the destination is cleared, since the destination
    // may be the source.
    VARIANT result;
    VariantInit(&result);
    // `source` is read for the last time here. If it is also the destination, its string has to
    // stay alive until this returns and is freed by the clear that follows.
    RETURN_IF_FAILED(convert(*source, flags, type, &result));
    const HRESULT cleared = VariantClear(destination);
    if (FAILED(cleared)) {
        // The destination could not be cleared, for instance because its array is locked. It is
        // left alone, and the new value, which may own a string, is freed here.
        VariantClear(&result);
        return cleared;
    }
    *destination = result;
    // The plain struct copy above moved ownership of any string to `destination`, so `result` must
    // not be cleared on this path.
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* destination, const VARIANTARG* source, USHORT flags, VARTYPE type)
{
    return VariantChangeTypeEx(destination, source, 0, flags, type);
}
