#include "runtime_support/systoolboxgen_flag.h"

#include <gtest/gtest.h>

#include "platform/system_fixtures.h"
#include "runtime_support/runtime_support_internal.h"

namespace {

using system_test::scoped_variable;

// The flag is read once per module; what it reads is whether the variable is set at all.
TEST(SystoolboxgenFlag, SetToAnyValueCountsAndTheAnswerStays)
{
    const bool first = lib_utbx::is_systoolboxgen_running();
    {
        scoped_variable variable(L"SYSTOOLBOXGEN_RUNNING", first ? nullptr : L"");
        EXPECT_EQ(lib_utbx::is_systoolboxgen_running(), first);
    }
    {
        scoped_variable variable(L"SYSTOOLBOXGEN_RUNNING", L"");
        EXPECT_TRUE(lib_utbx::internal::environment_value(L"SYSTOOLBOXGEN_RUNNING").has_value());
    }
    {
        scoped_variable variable(L"SYSTOOLBOXGEN_RUNNING", nullptr);
        EXPECT_FALSE(lib_utbx::internal::environment_value(L"SYSTOOLBOXGEN_RUNNING").has_value());
    }
}

}  // namespace
