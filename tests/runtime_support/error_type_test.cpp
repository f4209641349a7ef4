#include "runtime_support/error_type.h"

#include <gtest/gtest.h>

namespace {

TEST(ErrorType, CopyOwnsItsFields)
{
    const utbx::error_type original{5, L"Cannot save file: a.json"};
    utbx::error_type copy = original;
    copy.code = 1;
    copy.message += L" - disk full";
    EXPECT_EQ(original.code, 5);
    EXPECT_EQ(original.message, L"Cannot save file: a.json");
    EXPECT_TRUE(utbx::error_type{}.ok());
    EXPECT_TRUE(copy.failed());
}

}  // namespace
