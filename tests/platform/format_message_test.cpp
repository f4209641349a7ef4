#include "platform/format_message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <system_error>

#include "platform/last_error.h"
#include "platform/text.h"

namespace {

constexpr DWORD untouched = 0xC0FFEE;
constexpr DWORD system_flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

std::wstring errno_text(int error) { return text::from_utf8(std::generic_category().message(error)); }

// The text, or empty with the last error set.
std::wstring message(DWORD code)
{
    wchar_t buffer[256];
    const DWORD length = FormatMessageW(system_flags, nullptr, code, 0, buffer, 256, nullptr);
    return std::wstring(buffer, length);
}

TEST(FormatMessage, SystemCodesTakeTheTextOfTheirErrno)
{
    const struct {
        const char* name;
        DWORD code;
        int error;
    } rows[] = {
        {"file not found", ERROR_FILE_NOT_FOUND, ENOENT},
        {"access denied", ERROR_ACCESS_DENIED, EACCES},
        {"disk full", ERROR_DISK_FULL, ENOSPC},
        {"HRESULT of a Win32 code", static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), ENOENT},
        {"E_ACCESSDENIED", static_cast<DWORD>(E_ACCESSDENIED), EACCES},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wchar_t buffer[256];
        const std::wstring expected = errno_text(row.error);
        EXPECT_EQ(FormatMessageW(system_flags, nullptr, row.code, 0, buffer, 256, nullptr), expected.size());
        EXPECT_EQ(std::wstring(buffer), expected);
    }
}

// Each code that an errno maps to reads as the text of one of the errnos mapped to it.
TEST(FormatMessage, EveryMappedCodeReadsAsOneOfItsErrnos)
{
    for (int error = 0; error < 140; ++error) {
        const DWORD code = win32_error_from_errno(error);
        if (code == ERROR_GEN_FAILURE && error != EIO)
            continue;
        SCOPED_TRACE(error);
        const std::wstring text = message(code);
        bool matches = false;
        for (int other = 0; other < 140 && !matches; ++other)
            matches = win32_error_from_errno(other) == code && errno_text(other) == text;
        EXPECT_TRUE(matches) << text::to_utf8(text);
    }
}

TEST(FormatMessage, CodesWithoutAnErrnoHaveTextsOfTheirOwn)
{
    std::set<std::wstring> texts;
    for (DWORD code : {ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND, ERROR_ENVVAR_NOT_FOUND, ERROR_INSUFFICIENT_BUFFER,
                       ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_MR_MID_NOT_FOUND}) {
        SCOPED_TRACE(code);
        const std::wstring text = message(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_of(L"\r\n"), std::wstring::npos);
        EXPECT_TRUE(texts.insert(text).second);
    }
}

TEST(FormatMessage, FailuresSetTheLastError)
{
    const auto length = static_cast<DWORD>(errno_text(ENOENT).size());
    const struct {
        const char* name;
        DWORD flags;
        DWORD code;
        DWORD size;
        DWORD error;
    } rows[] = {
        {"no room for the terminator", system_flags, ERROR_FILE_NOT_FOUND, length, ERROR_INSUFFICIENT_BUFFER},
        {"no room at all", system_flags, ERROR_FILE_NOT_FOUND, 0, ERROR_INSUFFICIENT_BUFFER},
        {"unknown code", system_flags, 0xDEAD, 256, ERROR_MR_MID_NOT_FOUND},
        {"HRESULT of an unknown code", system_flags, static_cast<DWORD>(HRESULT_FROM_WIN32(0xDEAD)), 256,
         ERROR_MR_MID_NOT_FOUND},
        {"HRESULT of another facility", system_flags, static_cast<DWORD>(E_NOTIMPL), 256, ERROR_MR_MID_NOT_FOUND},
        {"not from the system", FORMAT_MESSAGE_IGNORE_INSERTS, ERROR_FILE_NOT_FOUND, 256, ERROR_INVALID_PARAMETER},
        {"from a string", system_flags | 0x400, ERROR_FILE_NOT_FOUND, 256, ERROR_INVALID_PARAMETER},
        {"line width", system_flags | 40, ERROR_FILE_NOT_FOUND, 256, ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        wchar_t buffer[256];
        SetLastError(untouched);
        EXPECT_EQ(FormatMessageW(row.flags, nullptr, row.code, 0, buffer, row.size, nullptr), 0u);
        EXPECT_EQ(GetLastError(), row.error);
    }
    wchar_t buffer[256];
    EXPECT_EQ(FormatMessageW(system_flags | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_FILE_NOT_FOUND, 0, buffer,
                             length + 1, nullptr),
              length);
}

TEST(FormatMessage, AllocatedBufferIsFreedWithLocalFree)
{
    const std::wstring expected = errno_text(ENOENT);
    const DWORD flags = system_flags | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    for (DWORD minimum : {0u, 1000u}) {
        SCOPED_TRACE(minimum);
        LPWSTR text = nullptr;
        const DWORD length =
            FormatMessageW(flags, nullptr, ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<LPWSTR>(&text), minimum, nullptr);
        EXPECT_EQ(length, expected.size());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::wstring(text), expected);
        // The whole minimum is usable.
        if (minimum > 0)
            text[minimum - 1] = L'\0';
        EXPECT_EQ(LocalFree(text), nullptr);
    }
    LPWSTR text = reinterpret_cast<LPWSTR>(&text);
    EXPECT_EQ(FormatMessageW(flags, nullptr, 0xDEAD, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr), 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

}  // namespace
