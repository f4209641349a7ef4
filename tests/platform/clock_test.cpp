#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/environment.h"

namespace {

TEST(ManualClock, StandsStillUntilMovedAndSleepMovesIt)
{
    {
        platform_clock::manual_clock clock(0xFFFFFFF0ull);
        EXPECT_TRUE(platform_clock::is_manual());
        EXPECT_EQ(GetTickCount64(), 0xFFFFFFF0ull);
        EXPECT_EQ(platform_clock::now(), 0xFFFFFFF0ull);
        clock.advance(0x20);
        EXPECT_EQ(GetTickCount64(), 0x100000010ull);
        EXPECT_EQ(GetTickCount(), 0x10u);  // wraps at 2^32
        Sleep(60000);
        EXPECT_EQ(GetTickCount64(), 0x100000010ull + 60000);
    }
    EXPECT_FALSE(platform_clock::is_manual());
}

TEST(SteadyClock, NeverGoesBack)
{
    const ULONGLONG before = GetTickCount64();
    Sleep(0);
    EXPECT_GE(GetTickCount64(), before);
    EXPECT_GE(platform_clock::now(), before);
}

}  // namespace
