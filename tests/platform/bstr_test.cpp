#include "platform/oleauto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "platform/unique_any.h"

namespace {

using namespace std::literals;

DWORD prefix_of(BSTR text)
{
    DWORD prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(text) - sizeof(DWORD), sizeof prefix);
    return prefix;
}

std::wstring_view view(BSTR text) { return {text, SysStringLen(text)}; }

TEST(Bstr, PrefixHoldsByteLengthAndZeroUnitFollows)
{
    unique_bstr text(SysAllocString(L"abc"));
    ASSERT_TRUE(text);
    EXPECT_EQ(prefix_of(text.get()), 3 * sizeof(wchar_t));
    EXPECT_EQ(SysStringByteLen(text.get()), 3 * sizeof(wchar_t));
    EXPECT_EQ(SysStringLen(text.get()), 3u);
    EXPECT_EQ(text.get()[3], L'\0');
    EXPECT_EQ(view(text.get()), L"abc");
}

TEST(Bstr, NullIsAnEmptyString)
{
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);

    unique_bstr empty(SysAllocString(L""));
    ASSERT_TRUE(empty);
    EXPECT_EQ(SysStringLen(empty.get()), 0u);
    EXPECT_EQ(empty.get()[0], L'\0');
}

TEST(Bstr, EmbeddedZerosCountInTheLength)
{
    constexpr auto source = L"a\0b\0"sv;
    unique_bstr text(SysAllocStringLen(source.data(), static_cast<UINT>(source.size())));
    ASSERT_TRUE(text);
    EXPECT_EQ(SysStringLen(text.get()), 4u);
    EXPECT_EQ(view(text.get()), source);
    EXPECT_EQ(text.get()[4], L'\0');
}

TEST(Bstr, NullSourceGivesZeroFilledString)
{
    unique_bstr text(SysAllocStringLen(nullptr, 5));
    ASSERT_TRUE(text);
    EXPECT_EQ(view(text.get()), std::wstring_view(L"\0\0\0\0\0", 5));
    EXPECT_EQ(text.get()[5], L'\0');
}

TEST(Bstr, ByteLengthIsExactAndTerminated)
{
    const char source[] = "abcdefghijk";
    for (const UINT length : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 11u}) {
        SCOPED_TRACE(length);
        for (const bool from_null : {false, true}) {
            unique_bstr text(SysAllocStringByteLen(from_null ? nullptr : source, length));
            ASSERT_TRUE(text);
            EXPECT_EQ(SysStringByteLen(text.get()), length);
            EXPECT_EQ(SysStringLen(text.get()), length / sizeof(wchar_t));
            const auto* bytes = reinterpret_cast<const char*>(text.get());
            if (!from_null) {
                EXPECT_EQ(std::memcmp(bytes, source, length), 0);
            }
            // Zero from the end of the bytes through the end of the unit after them.
            const std::size_t padded_end = (length + sizeof(wchar_t) - 1) / sizeof(wchar_t) * sizeof(wchar_t) + sizeof(wchar_t);
            for (std::size_t i = from_null ? 0 : length; i < padded_end; ++i) {
                EXPECT_EQ(bytes[i], 0) << "byte " << i;
            }
        }
    }
}

TEST(Bstr, ReAllocFromItsOwnText)
{
    BSTR text = SysAllocString(L"abcd");
    ASSERT_TRUE(SysReAllocString(&text, text + 2));
    EXPECT_EQ(view(text), L"cd");
    ASSERT_TRUE(SysReAllocStringLen(&text, text + 1, 1));
    EXPECT_EQ(view(text), L"d");
    ASSERT_TRUE(SysReAllocString(&text, nullptr));
    EXPECT_EQ(text, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, L"x"));
    EXPECT_FALSE(SysReAllocStringLen(nullptr, L"x", 1));
}

TEST(Bstr, ReAllocLenWithoutTextKeepsTheOldUnits)
{
    BSTR text = SysAllocString(L"abc");
    ASSERT_TRUE(SysReAllocStringLen(&text, nullptr, 5));
    EXPECT_EQ(view(text), std::wstring_view(L"abc\0\0", 5));
    ASSERT_TRUE(SysReAllocStringLen(&text, nullptr, 2));
    EXPECT_EQ(view(text), L"ab");
    SysFreeString(text);
}

TEST(Bstr, LengthsBeyondThePrefixAreRefused)
{
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x40000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
    BSTR text = SysAllocString(L"kept");
    EXPECT_FALSE(SysReAllocStringLen(&text, nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(view(text), L"kept");
    SysFreeString(text);
}

}  // namespace
