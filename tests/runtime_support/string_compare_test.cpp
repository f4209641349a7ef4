/*
 * Runs the five text comparisons, StartsWith, EndsWith and their forms that ignore case, through
 * one table of function, two views and expected answer. Several rows take their views from one
 * shared buffer, which catches a comparison that trusts equal addresses without looking at length
 * or content. A second test covers the units whose folding depends on the locale, so its expected
 * value is worked out at run time.
 */
#include "runtime_support/string_compare.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string_view>

namespace {

using compare_function = bool (*)(std::wstring_view, std::wstring_view) noexcept;

// One buffer, so that two views can start at the same address.
constexpr wchar_t shared[] = L"abcdefab";
// The buffer reads "abcdefab", so first_two and last_two hold the same text "ab" at different
// addresses, while first_two, first_three and whole start at the same address with different
// lengths.
constexpr std::wstring_view whole(shared, 8);
constexpr std::wstring_view first_two(shared, 2);
constexpr std::wstring_view first_three(shared, 3);
constexpr std::wstring_view last_two(shared + 6, 2);

// For the prefix and suffix functions, a is the text searched and b the prefix or suffix.
struct comparison {
    const char* name;
    compare_function function;
    std::wstring_view a;
    std::wstring_view b;
    bool expected;
};

// An empty prefix or suffix never matches in these rows, yet two empty views are equal. In the
// rows about sharing the start, the text is "abcdef" and the suffix "ab" begins at the same
// address: the text ends in "ef", so the answer is false.
const comparison comparisons[] = {
    {"StartsWith: plain prefix", StartsWith, L"toolbox.tbx", L"tool", true},
    {"StartsWith: case matters", StartsWith, L"toolbox.tbx", L"Tool", false},
    {"StartsWith: empty prefix", StartsWith, L"toolbox", L"", false},
    {"StartsWith: empty text", StartsWith, L"", L"t", false},
    {"StartsWith: prefix longer than text", StartsWith, L"to", L"tool", false},
    {"StartsWith: equal texts", StartsWith, L"tool", L"tool", true},
    {"StartsWith: same address", StartsWith, whole, first_three, true},
    {"EndsWith: plain suffix", EndsWith, L"toolbox.tbx", L".tbx", true},
    {"EndsWith: case matters", EndsWith, L"toolbox.tbx", L".TBX", false},
    {"EndsWith: empty suffix", EndsWith, L"toolbox", L"", false},
    {"EndsWith: suffix longer than text", EndsWith, L"x", L".tbx", false},
    {"EndsWith: tail of the same buffer", EndsWith, whole, last_two, true},
    {"EndsWith: suffix sharing only the text's start is compared", EndsWith, std::wstring_view(shared, 6), first_two,
        false},
    {"EqualsNoCase: ASCII case folded", EqualsNoCase, L"Data.GDB", L"data.gdb", true},
    {"EqualsNoCase: different lengths", EqualsNoCase, L"data", L"data ", false},
    {"EqualsNoCase: two empty views", EqualsNoCase, L"", L"", true},
    {"EqualsNoCase: empty and not empty", EqualsNoCase, L"", L"a", false},
    {"EqualsNoCase: same address, different lengths", EqualsNoCase, whole, first_three, false},
    {"EqualsNoCase: same view", EqualsNoCase, first_three, first_three, true},
    {"EqualsNoCase: units above 255 unchanged", EqualsNoCase, L"\u0100", L"\u0101", false},
    {"EqualsNoCase: equal units above 255", EqualsNoCase, L"x\u0416", L"X\u0416", true},
    {"StartsWithNoCase: folded prefix", StartsWithNoCase, L"C:/Program Files/Vorn", L"c:/program", true},
    {"StartsWithNoCase: empty prefix", StartsWithNoCase, L"abc", L"", false},
    {"StartsWithNoCase: prefix longer than text", StartsWithNoCase, L"ab", L"ABC", false},
    {"StartsWithNoCase: differs after folding", StartsWithNoCase, L"abd", L"ABC", false},
    {"EndsWithNoCase: capitals against lower case", EndsWithNoCase, L"C:/data/Roads.GDB", L".gdb", true},
    {"EndsWithNoCase: suffix longer than text", EndsWithNoCase, L"gdb", L".gdb", false},
    {"EndsWithNoCase: empty text", EndsWithNoCase, L"", L".gdb", false},
    {"EndsWithNoCase: empty suffix", EndsWithNoCase, L"a.gdb", L"", false},
    {"EndsWithNoCase: different ending", EndsWithNoCase, L"a.gdbx", L".gdb", false},
    {"EndsWithNoCase: suffix sharing only the text's start is compared", EndsWithNoCase,
        std::wstring_view(shared, 6), first_two, false},
};

TEST(StringCompare, Table)
{
    // Every row runs even after a failure, and the trace names the row that failed.
    for (const auto& row : comparisons) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.function(row.a, row.b), row.expected);
    }
}

// Units 128 to 255 fold as the runtime's narrow tolower does in the current locale.
TEST(StringCompare, Latin1UnitsFoldAsTheRuntimeDoes)
{
    // In the "C" locale tolower(0xC4) gives 0xC4 back, so folds is false and the two letters must
    // count as different; in a Latin-1 locale it gives 0xE4 and they must match. A fixed expected
    // value would tie the test to one locale.
    const bool folds = std::tolower(0xC4) == 0xE4;
    EXPECT_EQ(EqualsNoCase(L"\u00C4", L"\u00E4"), folds);
    EXPECT_EQ(EndsWithNoCase(L"x\u00C4", L"\u00E4"), folds);
    EXPECT_TRUE(EqualsNoCase(L"\u00C4", L"\u00C4"));
}

}  // namespace
