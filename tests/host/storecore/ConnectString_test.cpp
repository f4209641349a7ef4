#include "host/storecore/ConnectString.h"

#include "platform/win_error.h"

#include <gtest/gtest.h>

namespace {

using tokens = std::vector<std::pair<std::wstring, std::wstring>>;

TEST(ConnectString, TokensInTheirOrder)
{
    const struct {
        const char* name;
        const wchar_t* text;
        HRESULT result;
        tokens expected;
    } rows[] = {
        {"one", L"DATABASE=/data", S_OK, {{L"DATABASE", L"/data"}}},
        {"several, blanks dropped", L" A = 1 ; B=2;", S_OK, {{L"A", L"1"}, {L"B", L"2"}}},
        {"an empty value", L"A=", S_OK, {{L"A", L""}}},
        {"equals in a value", L"A=x=y", S_OK, {{L"A", L"x=y"}}},
        {"quoted separators", L"A=\"x;y\";B=\"say \"\"hi\"\"\"", S_OK, {{L"A", L"x;y"}, {L"B", L"say \"hi\""}}},
        {"empty text", L"", S_OK, {}},
        {"no equals", L"A=1;junk", E_INVALIDARG, {{L"kept", L""}}},
        {"no name", L"=1", E_INVALIDARG, {{L"kept", L""}}},
        {"open quote", L"A=\"x", E_INVALIDARG, {{L"kept", L""}}},
        {"text after a quote", L"A=\"x\"y", E_INVALIDARG, {{L"kept", L""}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        tokens found{{L"kept", L""}};
        EXPECT_EQ(ParseConnectString(row.text, found), row.result);
        EXPECT_EQ(found, row.expected);
    }
}

}  // namespace
