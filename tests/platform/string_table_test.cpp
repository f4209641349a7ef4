/*
 * Checks LoadStringW against string tables registered for a module. The fixture registers a table
 * for the test program before each test and removes it afterwards, so the tests share one
 * registration and must not depend on each other's. They cover copying into buffers of several
 * sizes, the pointer returned for size zero, the error for each kind of failure, and replacing or
 * removing a table. Where a failed call must set the error, a marker value is usually stored
 * first, so that an old error cannot pass for a new one.
 */
#include "platform/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/module.h"

namespace {

constexpr DWORD untouched = 0xC0FFEE;

// The repeated id shows that the first entry wins, and the empty text has to be reported like a
// missing id.
constexpr string_table_entry test_strings[] = {
    {5001, L"Cannot open library"},
    {5002, L""},
    {5001, L"a repeated id"},
};
constexpr string_table_entry other_strings[] = {{5001, L"replaced"}};

// Finds the module that contains LoadStringW, used as one that has no table. The reference count
// is left alone, so the handle must not be freed.
HMODULE platform_module()
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&LoadStringW), &module);
    return module;
}

class StringTableTest : public ::testing::Test {
protected:
    // The table lives in the test program, so its own address names the module.
    void SetUp() override { ASSERT_EQ(register_string_table(test_strings, test_strings), TRUE); }
    // The result is not checked, because a test may already have removed the table.
    void TearDown() override { unregister_string_table(test_strings); }
};

TEST_F(StringTableTest, CopiesAtMostOneLessThanTheBuffer)
{
    const std::wstring text = L"Cannot open library";
    const int length = static_cast<int>(text.size());
    // The text has 19 characters. A size of 20 holds it with its terminator, 19 leaves room for 18
    // characters, and 1 for the terminator alone.
    const struct {
        const char* name;
        int max;
        int result;
    } rows[] = {
        {"large buffer", 64, length},
        {"exact fit", length + 1, length},
        {"one short", length, length - 1},
        {"terminator only", 1, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // 80 characters are more than the largest size passed, so `buffer[row.max]` exists in
        // every row and shows whether the call wrote past its limit.
        std::vector<wchar_t> buffer(80, L'#');
        EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), 5001, buffer.data(), row.max), row.result);
        EXPECT_EQ(std::wstring(buffer.data()), text.substr(0, row.result));
        EXPECT_EQ(buffer[row.max], L'#');
    }
}

TEST_F(StringTableTest, ZeroSizeGivesAPointerToTheText)
{
    // With size 0 the buffer argument is really the address of a pointer. Comparing addresses
    // shows that it gets the table's own text and not a copy.
    LPCWSTR text = nullptr;
    EXPECT_EQ(LoadStringW(nullptr, 5001, reinterpret_cast<LPWSTR>(&text), 0), 19);
    EXPECT_EQ(text, test_strings[0].text);
}

TEST_F(StringTableTest, MissingStrings)
{
    const struct {
        const char* name;
        HMODULE module;
        UINT id;
        DWORD error;
    } rows[] = {
        {"id not in the table", nullptr, 5003, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"empty text", nullptr, 5002, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"module without a table", platform_module(), 5001, ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts with old text to show that a failed call leaves an empty string behind.
        wchar_t buffer[8] = L"stale";
        SetLastError(untouched);
        EXPECT_EQ(LoadStringW(row.module, row.id, buffer, 8), 0);
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(buffer[0], L'\0');
    }
    SetLastError(untouched);
    EXPECT_EQ(LoadStringW(nullptr, 5001, nullptr, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(StringTableTest, RegistrationIsPerModuleAndReplaceable)
{
    wchar_t buffer[32];
    // Registers by module handle this time. It is the same module as in SetUp, so this table takes
    // the place of the first.
    ASSERT_EQ(register_string_table(GetModuleHandleW(nullptr), other_strings), TRUE);
    EXPECT_EQ(LoadStringW(nullptr, 5001, buffer, 32), 8);
    EXPECT_EQ(std::wstring(buffer), L"replaced");

    // Any address inside the module names it. The earlier table does not come back, so the next
    // load finds no table at all.
    EXPECT_EQ(unregister_string_table(other_strings), TRUE);
    EXPECT_EQ(LoadStringW(nullptr, 5001, buffer, 32), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_EQ(unregister_string_table(other_strings), FALSE);

    // A stack address belongs to no loaded module, so there is nothing to register the table for.
    int on_the_stack = 0;
    SetLastError(untouched);
    EXPECT_EQ(register_string_table(&on_the_stack, other_strings), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
