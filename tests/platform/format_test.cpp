#include "platform/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace {

struct row {
    const char* pattern;
    std::wstring actual;
    std::wstring expected;
};

#define ROW(expected, pattern, ...) row{#pattern, text::format(pattern __VA_OPT__(, ) __VA_ARGS__), expected}

enum class colour { red = 3 };

void check(const std::vector<row>& rows)
{
    for (const auto& r : rows) {
        SCOPED_TRACE(r.pattern);
        EXPECT_EQ(r.actual, r.expected);
    }
}

TEST(Format, WindowsPatterns)
{
    check({
        ROW(L"0000001F", L"%08lX", DWORD{0x1F}),
        ROW(L"DEADBEEF", L"%08lX", DWORD{0xDEADBEEF}),
        ROW(L"80004005", L"%08lX", E_FAIL),
        ROW(L"abc (42)", L"%s (%d)", L"abc", 42),
        ROW(L"x (-7)", L"%s (%d)", std::wstring(L"x"), -7),
        ROW(L"1.500000", L"%0.6f", 1.5),
        ROW(L"00AB", L"%04X", WORD{0xAB}),
        ROW(L"07", L"%02X", BYTE{7}),
        ROW(L"%", L"%%"),
        ROW(L"100% sure", L"100%% sure"),
        ROW(L"ab   |", L"%-5s|", L"ab"),
        ROW(L"   ab|", L"%5s|", std::wstring_view(L"ab")),
        ROW(L"+5 -5", L"%+d %+d", 5, -5),
        ROW(L" 5", L"% d", 5),
        ROW(L"18446744073709551615", L"%I64u", std::numeric_limits<std::uint64_t>::max()),
        ROW(L"abc", L"%.3s", L"abcdef"),
        ROW(L"  3.1", L"%5.1f", 3.14159),
        ROW(L"    42", L"%*d", 6, 42),
        ROW(L"{1A2B3C4D-0001-0002}", L"{%08lX-%04X-%04X}", DWORD{0x1A2B3C4D}, WORD{1}, WORD{2}),
    });
}

TEST(Format, IntegerSizesFollowWindows)
{
    check({
        ROW(L"5", L"%d", std::int64_t{0x100000005}),
        ROW(L"4294967295", L"%u", -1),
        ROW(L"4294967295", L"%lu", -1),
        ROW(L"-3", L"%ld", LONG{-3}),
        ROW(L"ffffffff", L"%x", -1),
        ROW(L"ffffffffffffffff", L"%llx", -1),
        ROW(L"FFFFFFFFFFFFFFFF", L"%I64X", std::int64_t{-1}),
        ROW(L"-1", L"%lld", -1),
        ROW(L"4294967295", L"%llu", 0xFFFFFFFFu),
        ROW(L"-9223372036854775808", L"%I64d", std::numeric_limits<std::int64_t>::min()),
        ROW(L"-1", L"%I32d", std::int64_t{0x1FFFFFFFF}),
        ROW(L"1099511627776", L"%zu", std::size_t{1} << 40),
        ROW(L"4464", L"%hd", 70000),
        ROW(L"65535", L"%hu", -1),
        ROW(L"-56", L"%hhd", 200),
        ROW(L"255", L"%hhu", -1),
        ROW(L"1 3 65", L"%d %d %d", true, colour::red, 'A'),
    });
}

TEST(Format, FlagsWidthAndPrecision)
{
    check({
        ROW(L"0xff 0XFF 010 0", L"%#x %#X %#o %#x", 255, 255, 8, 0),
        ROW(L"-0042", L"%05d", -42),
        ROW(L"42   |", L"%-05d|", 42),
        ROW(L"  007", L"%05.3d", 7),
        ROW(L"[]", L"[%.0d]", 0),
        ROW(L"000ab", L"%05s", L"ab"),
        ROW(L"7   |", L"%-*d|", 4, 7),
        ROW(L"7   |", L"%*d|", -4, 7),
        ROW(L"3.14", L"%.*f", 2, 3.14159),
        ROW(L"abc", L"%.*s", -1, L"abc"),
        ROW(L"0.10000000000000001", L"%.17g", 0.1),
        ROW(L"100000 1e+06 1E-10", L"%g %g %G", 100000.0, 1e6, 1e-10),
        ROW(L"1.234568e+04", L"%e", 12345.678),
        ROW(L"inf -INF", L"%f %F", std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()),
        ROW(L"nan", L"%g", std::numeric_limits<double>::quiet_NaN()),
    });
}

TEST(Format, CharactersStringsAndPointers)
{
    const wchar_t* null_wide = nullptr;
    const char* null_narrow = nullptr;
    check({
        ROW(L"\u20AC", L"%c", L'\u20AC'),
        ROW(L"A", L"%hc", 'A'),
        ROW(L"    x|", L"%5c|", L'x'),
        ROW(L"\uFFFD", L"%c", 0xD800),
        ROW(L"\u20AC", L"%hs", "\xE2\x82\xAC"),
        ROW(L"abc", L"%S", std::string("abc")),
        ROW(L"w", L"%ls", L"w"),
        ROW(L"(null) (null) (null)", L"%s %hs %s", null_wide, null_narrow, nullptr),
        ROW(L"(nu", L"%.3s", null_wide),
        ROW(L"0000000000001234", L"%p", reinterpret_cast<const void*>(std::uintptr_t{0x1234})),
        ROW(std::wstring(L"a\0b|", 4), L"%s|", std::wstring(L"a\0b", 3)),
    });
}

TEST(Format, PrecisionBoundsUnterminatedBuffers)
{
    // No terminator: reading past the precision would run off the arrays.
    const wchar_t wide[3] = {L'a', L'b', L'c'};
    const char narrow[4] = {'w', 'x', 'y', 'z'};
    const wchar_t* wide_text = wide;
    const char* narrow_text = narrow;
    EXPECT_EQ(text::format(L"%.2s|%.2hs", wide_text, narrow_text), L"ab|wx");
    // Arrays are read up to their first zero, or their end.
    EXPECT_EQ(text::format(L"%s|%hs", wide, narrow), L"abc|wxyz");
    // A narrow precision counts bytes; a character it cuts becomes U+FFFD.
    EXPECT_EQ(text::format(L"%.2hs", "\xE2\x82\xAC"), L"\uFFFD");
}

TEST(Format, MismatchedMissingAndUnknownConversions)
{
    check({
        ROW(L"|y|3", L"%d|%s|%d", L"x", L"y", 3),
        ROW(L"||||||", L"%s|%5d|%f|%d|%p|%c|", 5, L"x", 1, 1.0, 5, 2.5),
        ROW(L"|", L"%s|%hs", std::string("narrow"), L"wide"),
        ROW(L"1 and ", L"%d and %d", 1),
        ROW(L"", L"%*d"),
        ROW(L"7", L"%*d", L"bad width", 7),
        ROW(L"%q and 5", L"%q and %d", 5),
        ROW(L"%Lf %n %Id", L"%Lf %n %Id", 1.0),
        ROW(L"50%", L"50%"),
        ROW(L"50%-0", L"50%-0"),
    });
}

TEST(Format, HugeWidthIsCapped)
{
    EXPECT_EQ(text::format(L"%99999999999d", 1).size(), 4096u);
    EXPECT_EQ(text::format(L"%*d", std::numeric_limits<int>::min(), 1).size(), 4096u);
    EXPECT_EQ(text::format(L"%.99999f", 1.0).size(), 2u + 4096u);
}

std::wstring widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string c_library(const std::string& pattern, auto value)
{
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, pattern.c_str(), value);
    return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

// Where the Windows functions and the C library agree (int-sized integers, doubles), the C
// library in the C locale is an independent reader of every flag, width and precision.
TEST(Format, AgreesWithTheCLibrary)
{
    const char* flags[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "+ "};
    const char* widths[] = {"", "1", "8", "25"};
    const char* precisions[] = {"", ".", ".0", ".1", ".3", ".17"};
    const int integers[] = {0, 1, -1, 42, 255, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    const double doubles[] = {0.0, -0.0, 0.5, 1.5, 2.5, 0.1, -123456.789, 1e-5, 9.9999996, 1e300, -2.5e-300,
                              0.000123456, 1e15, std::numeric_limits<double>::infinity()};
    for (const char* f : flags) {
        for (const char* w : widths) {
            for (const char* p : precisions) {
                const std::string head = std::string("[%") + f + w + p;
                for (char conversion : std::string("diuoxX")) {
                    const std::string pattern = head + conversion + "]";
                    for (int v : integers) {
                        SCOPED_TRACE(pattern + " of " + std::to_string(v));
                        EXPECT_EQ(text::format(widen(pattern), v), widen(c_library(pattern, v)));
                    }
                }
                for (char conversion : std::string("fFeEgG")) {
                    const std::string pattern = head + conversion + "]";
                    for (double v : doubles) {
                        SCOPED_TRACE(pattern + " of " + std::to_string(v));
                        EXPECT_EQ(text::format(widen(pattern), v), widen(c_library(pattern, v)));
                    }
                }
            }
        }
    }
}

}  // namespace
