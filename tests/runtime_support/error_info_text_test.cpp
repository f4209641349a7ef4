#include "runtime_support/error_info_text.h"

#include <gtest/gtest.h>

#include "runtime_support/fakes.h"

namespace {

using runtime_test::clear_error_state;
using runtime_test::take_error_info;

TEST(ErrorInfoText, MessageOfAFailedResultBecomesErrorInfo)
{
    clear_error_state();
    EXPECT_EQ(SetErrorInfoText(utbx::error_type{5, L"readonly toolbox"}, E_ACCESSDENIED), E_ACCESSDENIED);
    const auto info = take_error_info();
    EXPECT_EQ(info.description, L"readonly toolbox");
    EXPECT_EQ(info.source, L"utbx");

    EXPECT_EQ(SetUtbxErrorText(L"tool exists", E_INVALIDARG), E_INVALIDARG);
    EXPECT_EQ(take_error_info().description, L"tool exists");
}

TEST(ErrorInfoText, EmptyTextSetsNothing)
{
    clear_error_state();
    EXPECT_EQ(SetErrorInfoText(utbx::error_type{1, L""}, E_FAIL), E_FAIL);
    EXPECT_EQ(SetUtbxErrorText(nullptr, S_FALSE), S_FALSE);
    EXPECT_EQ(SetUtbxErrorText(L"", E_UNEXPECTED), E_UNEXPECTED);
    EXPECT_FALSE(take_error_info().present);
}

}  // namespace
