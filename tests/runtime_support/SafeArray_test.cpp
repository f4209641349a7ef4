#include "runtime_support/SafeArray.h"

#include <gtest/gtest.h>

#include "platform/unique_any.h"

namespace {

class SafeArrayTest : public ::testing::Test {
protected:
    unique_safearray m_array{SafeArrayCreateVector(VT_I4, 0, 3)};
};

TEST_F(SafeArrayTest, LockAndDataAccessAreUndoneAtScopeEnd)
{
    VARIANT by_value{};
    by_value.vt = VT_ARRAY | VT_I4;
    by_value.parray = m_array.get();
    VARIANT by_reference{};
    by_reference.vt = VT_ARRAY | VT_I4 | VT_BYREF;
    SAFEARRAY* slot = m_array.get();
    by_reference.pparray = &slot;

    for (const VARIANT* value : {&by_value, &by_reference}) {
        SCOPED_TRACE(value == &by_value ? "by value" : "by reference");
        {
            SafeArray guard(*value);
            EXPECT_TRUE(guard.Locked());
            EXPECT_EQ(guard.Array(), m_array.get());
            EXPECT_EQ(SafeArrayDestroy(m_array.get()), DISP_E_ARRAYISLOCKED);
            void* data = nullptr;
            ASSERT_EQ(guard.AccessData(&data), S_OK);
            EXPECT_EQ(data, m_array.get()->pvData);
            ASSERT_EQ(guard.AccessData(&data), S_OK);
            EXPECT_EQ(m_array.get()->cLocks, 2u);
        }
        EXPECT_EQ(m_array.get()->cLocks, 0u);
    }
}

TEST_F(SafeArrayTest, ValueWithoutAnArrayIsLeftAlone)
{
    VARIANT number{};
    number.vt = VT_I4;
    number.lVal = 7;
    VARIANT null_array{};
    null_array.vt = VT_ARRAY | VT_BSTR;
    for (const VARIANT* value : {&number, &null_array}) {
        SafeArray guard(*value);
        EXPECT_EQ(guard.Array(), nullptr);
        EXPECT_FALSE(guard.Locked());
        void* data = &number;
        EXPECT_EQ(guard.AccessData(&data), E_INVALIDARG);
        EXPECT_EQ(data, nullptr);
    }
}

}  // namespace
