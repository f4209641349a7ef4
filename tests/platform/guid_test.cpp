#include "platform/guid.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "platform/com_memory.h"

namespace {

constexpr GUID sample = guid_from_literal("{9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC}");

std::wstring text_of(const GUID& g)
{
    wchar_t buffer[39];
    EXPECT_EQ(StringFromGUID2(g, buffer, 39), 39);
    return buffer;
}

TEST(Guid, LiteralFieldsAndUpperCaseText)
{
    static_assert(sample.Data1 == 0x9F9650F1 && sample.Data2 == 0x5F49 && sample.Data3 == 0x4041);
    static_assert(sample.Data4[0] == 0xBA && sample.Data4[7] == 0xBC);
    static_assert(guid_from_literal("9f9650f1-5f49-4041-ba0f-d10baff1d7bc") == sample);
    EXPECT_EQ(text_of(sample), L"{9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC}");
    EXPECT_EQ(text_of(GUID_NULL), L"{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, StringFromGUID2RefusesShortBuffer)
{
    wchar_t buffer[38] = {};
    EXPECT_EQ(StringFromGUID2(sample, buffer, 38), 0);
}

TEST(Guid, ParsesEitherCaseAndRoundTrips)
{
    for (const wchar_t* input : {L"{9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC}", L"{9f9650f1-5f49-4041-ba0f-d10baff1d7bc}"}) {
        CLSID clsid{};
        ASSERT_EQ(CLSIDFromString(input, &clsid), S_OK) << input;
        EXPECT_EQ(clsid, sample);
        IID iid{};
        ASSERT_EQ(IIDFromString(input, &iid), S_OK);
        EXPECT_EQ(iid, sample);
    }
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(sample, &text), S_OK);
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, sample);
    CoTaskMemFree(text);
}

TEST(Guid, MalformedTextsAreRejected)
{
    const struct {
        const char* name;
        const wchar_t* text;
    } rows[] = {
        {"no braces", L"9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC"},
        {"too short", L"{9F9650F1-5F49-4041-BA0F-D10BAFF1D7B}"},
        {"too long", L"{9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC}x"},
        {"dash moved", L"{9F9650F15-F49-4041-BA0F-D10BAFF1D7BC}"},
        {"not hex", L"{9F9650G1-5F49-4041-BA0F-D10BAFF1D7BC}"},
        {"empty", L""},
        {"closing brace missing", L"{9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CLSID clsid = sample;
        EXPECT_EQ(CLSIDFromString(row.text, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, GUID_NULL);
        IID iid = sample;
        EXPECT_EQ(IIDFromString(row.text, &iid), E_INVALIDARG);
        EXPECT_EQ(iid, GUID_NULL);
    }
}

TEST(Guid, HashSeparatesNearIdentifiers)
{
    GUID other = sample;
    other.Data4[7] ^= 1;
    std::unordered_set<GUID> set{sample, other, GUID_NULL};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.count(sample));
}

}  // namespace
