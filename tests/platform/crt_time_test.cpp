// The calendar clock: a fixed time in place of the system clock, and its local form.
#include <gtest/gtest.h>

#include "platform/crt_time.h"

namespace {

TEST(CrtTime, AFixedTimeStandsInForTheClockUntilItIsTakenAway)
{
    const long long fixed = 1767225600;
    platform::set_fixed_time(&fixed);
    long long stored = 0;
    EXPECT_EQ(_time64(&stored), fixed);
    EXPECT_EQ(stored, fixed);
    platform::set_fixed_time(nullptr);
    EXPECT_GT(_time64(nullptr), fixed - 1) << "the system clock again";

    std::tm local{};
    EXPECT_EQ(_localtime64_s(&local, &fixed), 0);
    EXPECT_TRUE(local.tm_year == 125 || local.tm_year == 126);
    EXPECT_NE(_localtime64_s(&local, nullptr), 0);
    EXPECT_EQ(local.tm_year, 0) << "zeroed after a failure";
    EXPECT_NE(_localtime64_s(nullptr, &fixed), 0);
}

}  // namespace
