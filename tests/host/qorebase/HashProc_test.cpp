// The hash that orders hashed text sets: FNV-1a 32 over UTF-16 units, low byte first.
#include <gtest/gtest.h>

#include "host/qorebase/HashProc.h"

TEST(HashProcTest, KnownValues)
{
    const struct {
        const wchar_t* text;
        std::uint32_t hash;
    } rows[] = {
        {L"", 0x811C9DC5u},
        {L"a", 0x2B24D044u},
        {L"Toolbox", 0xCBA4BBA8u},
        // outside the BMP: hashed as its surrogate pair
        {L"\U0001F600", 0xB34A1DAAu},
    };
    for (const auto& row : rows)
        EXPECT_EQ(HashProc(row.text), row.hash);
}
