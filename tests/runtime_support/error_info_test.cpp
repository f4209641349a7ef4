#include "runtime_support/error_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/format_message.h"
#include "platform/last_error.h"
#include "runtime_support/fakes.h"

namespace {

using runtime_test::clear_error_state;
using runtime_test::take_error_info;

class ErrorInfoTest : public ::testing::Test {
protected:
    void SetUp() override { clear_error_state(); }
    void TearDown() override { clear_error_state(); }
};

TEST_F(ErrorInfoTest, SetsDescriptionWithSourceUtbxAndReturnsTheResult)
{
    EXPECT_EQ(lib_utbx::set_error_info(L"tool not found: clip", E_INVALIDARG), E_INVALIDARG);
    const auto info = take_error_info();
    ASSERT_TRUE(info.present);
    EXPECT_EQ(info.description, L"tool not found: clip");
    EXPECT_EQ(info.source, L"utbx");
}

TEST_F(ErrorInfoTest, CountedTextNeedsNoTerminator)
{
    const std::wstring_view text = std::wstring_view(L"tool exists: clip").substr(0, 11);
    EXPECT_EQ(lib_utbx::set_error_info(text, E_FAIL), E_FAIL);
    EXPECT_EQ(take_error_info().description, L"tool exists");
}

TEST_F(ErrorInfoTest, EmptyDescriptionLeavesPendingInfoAlone)
{
    lib_utbx::set_error_info(L"first", E_FAIL);
    EXPECT_EQ(lib_utbx::set_error_info(L"", E_ABORT), E_ABORT);
    EXPECT_EQ(lib_utbx::set_error_info(static_cast<LPCWSTR>(nullptr), S_FALSE), S_FALSE);
    EXPECT_EQ(lib_utbx::set_error_info(std::wstring_view(), E_POINTER), E_POINTER);
    EXPECT_EQ(take_error_info().description, L"first");
}

TEST_F(ErrorInfoTest, PendingMessageStaysPendingForTheNextReader)
{
    lib_utbx::set_error_info(L"cannot open toolbox", E_FAIL);
    EXPECT_EQ(lib_utbx::pending_error_message(L"fallback"), L"cannot open toolbox");
    EXPECT_EQ(lib_utbx::pending_error_message(L"fallback"), L"cannot open toolbox");
    EXPECT_EQ(take_error_info().source, L"utbx");
}

TEST_F(ErrorInfoTest, PendingMessageDropsTrailingLineFeedsOnly)
{
    struct row {
        const wchar_t* description;
        const wchar_t* expected;
    };
    const row rows[] = {
        {L"bad value\n\n", L"bad value"},
        {L"bad value\r\n", L"bad value\r"},
        {L"line one\nline two", L"line one\nline two"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.description)));
        lib_utbx::set_error_info(r.description, E_FAIL);
        EXPECT_EQ(lib_utbx::pending_error_message(L""), r.expected);
        clear_error_state();
    }
}

TEST_F(ErrorInfoTest, WithoutErrorInfoTheLastErrorsTextOrTheFallback)
{
    EXPECT_EQ(lib_utbx::pending_error_message(L"IIDFromString()"), L"IIDFromString()");

    wchar_t expected[256] = {};
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                  ERROR_FILE_NOT_FOUND, 0, expected, 256, nullptr),
        0u);
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(lib_utbx::pending_error_message(L"fallback"), expected);
    EXPECT_FALSE(take_error_info().present);
}

TEST_F(ErrorInfoTest, ErrorInfoWithoutDescriptionGivesTheFallback)
{
    com_ptr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    SetErrorInfo(0, create.as<IErrorInfo>().get());
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(lib_utbx::pending_error_message(L"fallback"), L"fallback");
}

}  // namespace
