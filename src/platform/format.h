// The platform's wide formatter: printf patterns with the meaning the Windows wide
// functions give them, checked against the argument types at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace text {

// One captured argument of format(). Strings are referenced, not copied, so a format_arg
// lives no longer than the call that made it.
struct format_arg {
    enum class kind : unsigned char {
        signed_integer,
        unsigned_integer,
        floating,
        wide_string,
        narrow_string,
        pointer,
    };

    kind type = kind::pointer;
    // Integers as 64-bit two's complement bits: signed values sign-extended, unsigned ones
    // zero-extended. The conversion decides how many of the bits it reads.
    std::uint64_t bits = 0;
    double floating = 0;
    // A pointer argument, or the characters of a string.
    const void* pointer = nullptr;
    // Strings: when `sized`, `size` characters at `pointer`; otherwise `pointer` is a
    // zero-terminated string or null.
    std::size_t size = 0;
    bool sized = false;
};

namespace format_detail {

template <class>
inline constexpr bool unsupported_type = false;

template <class C>
std::size_t bounded_length(const C* text, std::size_t capacity) noexcept
{
    std::size_t n = 0;
    while (n < capacity && text[n] != C{})
        ++n;
    return n;
}

template <class C>
format_arg string_arg(const C* data, std::size_t size, bool sized) noexcept
{
    format_arg arg;
    arg.type = std::is_same_v<C, wchar_t> ? format_arg::kind::wide_string : format_arg::kind::narrow_string;
    arg.pointer = data;
    arg.size = size;
    arg.sized = sized;
    return arg;
}

template <class T>
format_arg make_arg(const T& value) noexcept
{
    using U = std::remove_cv_t<T>;
    format_arg arg;
    if constexpr (std::is_array_v<U>) {
        using E = std::remove_cv_t<std::remove_extent_t<U>>;
        if constexpr (std::is_same_v<E, wchar_t> || std::is_same_v<E, char>)
            // A character buffer need not be full: its text ends at the first zero.
            return string_arg<E>(value, bounded_length<E>(value, std::extent_v<U>), true);
        else
            return make_arg(static_cast<const std::remove_extent_t<U>*>(value));
    } else if constexpr (std::is_same_v<U, bool>) {
        arg.type = format_arg::kind::signed_integer;
        arg.bits = value ? 1 : 0;
    } else if constexpr (std::is_integral_v<U>) {
        if constexpr (std::is_signed_v<U>) {
            arg.type = format_arg::kind::signed_integer;
            arg.bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        } else {
            arg.type = format_arg::kind::unsigned_integer;
            arg.bits = static_cast<std::uint64_t>(value);
        }
    } else if constexpr (std::is_enum_v<U>) {
        return make_arg(static_cast<std::underlying_type_t<U>>(value));
    } else if constexpr (std::is_floating_point_v<U>) {
        arg.type = format_arg::kind::floating;
        arg.floating = static_cast<double>(value);
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        arg.type = format_arg::kind::pointer;
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_cv_t<std::remove_pointer_t<U>>;
        static_assert(!std::is_function_v<P>, "a function pointer cannot be formatted");
        if constexpr (std::is_same_v<P, wchar_t> || std::is_same_v<P, char>) {
            return string_arg<P>(value, 0, false);
        } else {
            arg.type = format_arg::kind::pointer;
            arg.pointer = const_cast<const void*>(static_cast<const volatile void*>(value));
        }
    } else if constexpr (std::is_same_v<U, std::wstring> || std::is_same_v<U, std::wstring_view>) {
        return string_arg<wchar_t>(value.data(), value.size(), true);
    } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view>) {
        return string_arg<char>(value.data(), value.size(), true);
    } else {
        static_assert(unsupported_type<T>, "this type cannot be formatted");
    }
    return arg;
}

}  // namespace format_detail

// Formats `count` captured arguments; format() is the typed front.
std::wstring vformat(std::wstring_view pattern, const format_arg* args, std::size_t count);

// Formats `pattern` as the Windows wide printf functions do, with the C locale:
//   %[flags][width][.precision][length]conversion
// - flags '-', '+', ' ', '#', '0'; width and precision as digits or '*', taken from the next
//   argument (a negative width means '-', a negative precision none). Widths and precisions
//   above 4096 are taken as 4096, except a string's precision, which only limits.
// - length h (16 bits), hh (8), l and I32 (32: long is 32 bits), ll and I64 (64), z (64).
//   Without one, d i u o x X read 32 bits. Fewer bits than the argument has: its low bits.
// - d i u o x X integers; f F e E g G doubles ('.' is always the decimal point; infinity
//   and NaN as "inf" and "nan"); p a pointer in 16 upper-case hex digits; c a wide
//   character (hc: a narrow byte); s a wide string (hs: narrow); S a narrow string
//   (lS: wide); %% a percent sign. Narrow strings are UTF-8; their precision counts bytes
//   (a character it cuts becomes U+FFFD). A null string pointer, or a
//   null pointer for any string conversion, prints "(null)". The '0' flag pads strings
//   and characters with zeros too, as the Windows functions do.
// - Integers (including characters, bool and enumerations) fit d i u o x X c; float and
//   double fit f F e E g G; wide strings (const wchar_t*, wchar_t*, wchar_t arrays,
//   std::wstring, std::wstring_view) and narrow ones (const char*, char*, char arrays,
//   std::string, std::string_view) fit their string conversions; other pointers and
//   nullptr fit p. A '*' takes an integer.
// - An argument that does not fit its conversion is used up and prints nothing, not even
//   padding; a missing argument prints nothing. A '*' whose argument does not fit or is
//   missing counts as not given.
// - An unknown conversion (and %n) is copied as written and uses no argument; so is a
//   '%' left open at the end of the pattern.
// Other argument types do not compile. Throws std::bad_alloc only.
template <class... Args>
std::wstring format(std::wstring_view pattern, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return vformat(pattern, nullptr, 0);
    } else {
        const format_arg list[] = {format_detail::make_arg(args)...};
        return vformat(pattern, list, sizeof...(Args));
    }
}

}  // namespace text
