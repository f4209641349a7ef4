#include "runtime_support/save_error.h"

#include <gtest/gtest.h>

#include <system_error>

namespace {

std::wstring widened(const std::string& narrow)
{
    std::wstring wide;
    for (const char c : narrow)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return wide;
}

TEST(SaveError, MessageIsCategoryTextBlankAndTheFixedParts)
{
    const std::wstring expected =
        widened(std::generic_category().message(5)) + L" Faied to save :/data/a.ltbx/tool.content - disk full";
    EXPECT_EQ(lib_utbx::compose_save_error_message(5, L"/data/a.ltbx/tool.content", L"disk full"), expected);

    const utbx::error_type error = lib_utbx::make_save_error(5, L"/data/a.ltbx/tool.content", L"disk full");
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(error.message, expected);
}

}  // namespace
