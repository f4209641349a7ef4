/*
 * Compares pairs of wide strings with `_less<1>` in both directions, so that a row tells a strict
 * order from equivalence.
 */
#include "core/name_order.h"

#include <gtest/gtest.h>

namespace {

struct order_case {
    const char* name;
    std::wstring a;
    std::wstring b;
    bool a_first;
    bool b_first;
};

TEST(NameOrderTest, OrdersByFoldedUnitsWithPrefixesFirst)
{
    // The underscore row fixes the direction of folding: '_' is 0x5F, below 'b' (0x62) but above
    // 'B' (0x42), so "A_b" leads only if letters fold to lower case.
    const order_case cases[] = {
        {"prefix sorts first", L"ab", L"abc", true, false},
        {"underscore below lower-case letters", L"A_b", L"Ab", true, false},
        {"digit after letter", L"a1", L"Z1", true, false},
        {"ASCII case folds", L"Tool", L"tOOL", false, false},
        {"accented letters compare exactly", L"\u00C9", L"\u00E9", true, false},
        {"unit above the BMP is unsigned", L"a", L"\U0001F600", true, false},
        {"empty before anything", L"", L"a", true, false},
        {"equal empty", L"", L"", false, false},
        {"bracket between cases", L"[", L"a", true, false},
    };
    const gpext::_less<1> less;
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(less(row.a, row.b), row.a_first);
        EXPECT_EQ(less(row.b, row.a), row.b_first);
    }
}

}  // namespace
