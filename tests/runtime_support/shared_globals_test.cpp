#include "runtime_support/shared_globals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/environment.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "runtime_support/runtime_support_internal.h"

namespace {

using lib_utbx::shared_globals_state;

std::wstring variable_name()
{
    return text::from_utf8(lib_utbx::shared_globals_env_name());
}

std::wstring address_text(const void* address)
{
    return std::to_wstring(static_cast<long long>(reinterpret_cast<std::intptr_t>(address)));
}

// Each test starts with the variable unset and gets its old value back.
class SharedGlobalsTest : public ::testing::Test {
protected:
    system_test::scoped_variable m_variable{variable_name(), nullptr};
    int m_first = 1;
    int m_second = 2;
};

TEST_F(SharedGlobalsTest, NameCarriesTheProcessId)
{
    EXPECT_EQ(lib_utbx::shared_globals_env_name(), "UTBX_SHARE_GLOBALS_" + std::to_string(GetCurrentProcessId()));
}

TEST_F(SharedGlobalsTest, NothingBeforeATableIsPublished)
{
    shared_globals_state module;
    EXPECT_EQ(module.get(0), nullptr);
    EXPECT_FALSE(module.published());
    EXPECT_FALSE(lib_utbx::internal::environment_value(variable_name().c_str()).has_value());
}

TEST_F(SharedGlobalsTest, TwoModulesShareTheFirstWritersTable)
{
    shared_globals_state first_module;
    shared_globals_state second_module;

    EXPECT_EQ(second_module.get(1), nullptr);
    first_module.set(1, &m_first);
    EXPECT_TRUE(first_module.published());
    EXPECT_TRUE(lib_utbx::internal::environment_value(variable_name().c_str()).has_value());

    // The reader looks again once a table exists.
    EXPECT_EQ(second_module.get(1), &m_first);
    second_module.set(6, &m_second);
    EXPECT_FALSE(second_module.published());
    EXPECT_EQ(first_module.get(6), &m_second);
    EXPECT_EQ(first_module.get(1), &m_first);
}

TEST_F(SharedGlobalsTest, SlotsOutsideTheTableAreIgnored)
{
    shared_globals_state module;
    module.set(16, &m_first);
    module.set(0, &m_second);
    EXPECT_EQ(module.get(16), nullptr);
    EXPECT_EQ(module.get(255), nullptr);
    EXPECT_EQ(module.get(0), &m_second);
}

// The variable outlives the program image that set it and can hold anything: a value that
// names no table this process published is never followed, and the first writer replaces it.
TEST_F(SharedGlobalsTest, ForgedOrInheritedValuesAreRefused)
{
    const auto unpublished = std::make_unique<lib_utbx::shared_globals_table>();
    unpublished->slots[0] = &m_second;
    struct row {
        const char* name;
        std::wstring value;
    };
    const row rows[] = {
        {"not a number", L"not a number"},
        {"digits followed by more", L"1234x"},
        {"blank before the digits", L" 1234"},
        {"empty", L""},
        {"beyond 64 bits", L"99999999999999999999999"},
        {"a table nobody published", address_text(unpublished.get())},
        {"an address of an earlier image", L"140737488345088"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(SetEnvironmentVariableW(variable_name().c_str(), r.value.c_str()));
        shared_globals_state reader;
        EXPECT_EQ(reader.get(0), nullptr);

        shared_globals_state writer;
        writer.set(0, &m_first);
        EXPECT_TRUE(writer.published());
        EXPECT_NE(lib_utbx::internal::environment_value(variable_name().c_str()), r.value);
        EXPECT_EQ(reader.get(0), &m_first);
        writer.withdraw();
    }
    EXPECT_EQ(unpublished->slots[0].load(), &m_second);
}

TEST_F(SharedGlobalsTest, AWithdrawnTableIsNoLongerFound)
{
    shared_globals_state first_module;
    first_module.set(3, &m_first);
    first_module.withdraw();
    EXPECT_FALSE(first_module.published());

    shared_globals_state later_module;
    EXPECT_EQ(later_module.get(3), nullptr);
    later_module.set(3, &m_second);
    EXPECT_TRUE(later_module.published());
}

// The library's state publishes its table once per process, at its first write: the variable
// has to keep naming that table, so this test leaves it as it is.
TEST(SharedGlobalsLibraryTest, LibraryFunctionsUseThisModulesState)
{
    int value = 1;
    lib_utbx::set_shared_global(4, &value);
    EXPECT_EQ(lib_utbx::shared_global(4), &value);
    shared_globals_state other_module;
    EXPECT_EQ(other_module.get(4), &value);
    lib_utbx::set_shared_global(4, nullptr);
}

}  // namespace
