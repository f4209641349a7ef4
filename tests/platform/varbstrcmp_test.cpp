#include <gtest/gtest.h>

#include "platform/oleauto.h"
#include "platform/unique_any.h"

namespace {

unique_bstr make(const wchar_t* text) { return unique_bstr(text ? SysAllocString(text) : nullptr); }

TEST(VarBstrCmp, CaseCountsUnlessIgnored)
{
    struct row {
        const char* name;
        const wchar_t* left;
        const wchar_t* right;
        ULONG flags;
        HRESULT expected;
    };
    const row rows[] = {
        {"same text", L"Tools\\Analysis", L"Tools\\Analysis", 0, VARCMP_EQ},
        {"case differs", L"tools", L"Tools", 0, VARCMP_LT},
        {"case differs the other way", L"Tools", L"tools", 0, VARCMP_GT},
        {"case ignored", L"tools", L"TOOLS", NORM_IGNORECASE, VARCMP_EQ},
        {"letters before case", L"Ab", L"ac", 0, VARCMP_LT},
        {"a prefix first", L"Tool", L"Tools", 0, VARCMP_LT},
        {"null is empty", nullptr, L"", 0, VARCMP_EQ},
        {"null before text", nullptr, L"a", 0, VARCMP_LT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(VarBstrCmp(make(r.left).get(), make(r.right).get(), LOCALE_USER_DEFAULT, r.flags), r.expected);
    }
}

}  // namespace
