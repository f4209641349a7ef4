// Relative and full forms of referenced paths, as one table per direction.
#include "host/strata/PathConversion.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

struct conversion {
    const char* name;
    std::wstring base;
    std::wstring path;
    bool converted;
    std::wstring result;
};

TEST(PathConversion, RelativeForms)
{
    const conversion rows[] = {
        {"inside the base", L"/data/tbx", L"/data/tbx/scripts/a.py", true, L"scripts\\a.py"},
        {"base with a trailing separator", L"/data/tbx/", L"/data/tbx/a.py", true, L"a.py"},
        {"sibling folder", L"/data/tbx", L"/data/other/a.py", true, L"..\\other\\a.py"},
        {"the base itself", L"/data/tbx", L"/data/tbx", true, L"."},
        {"dots are taken lexically", L"/data/./tbx", L"/data/x/../tbx/b.lyr", true, L"b.lyr"},
        {"backslashes in a full path", L"/data/tbx", L"/data\\tbx\\b.lyr", true, L"b.lyr"},
        {"already relative", L"/data/tbx", L"scripts\\a.py", false, L""},
        {"drive letter kept", L"/data/tbx", L"C:\\data\\tbx\\a.py", false, L""},
        {"drive letter base", L"C:\\data", L"/data/a.py", false, L""},
        {"network form kept", L"/data", L"\\\\server\\share\\a.py", false, L""},
        {"URL kept", L"/data", L"https://host/a.py", false, L""},
        {"empty path", L"/data", L"", false, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::wstring result = L"junk";
        EXPECT_EQ(Strata::ConvertToRelativePath(row.base, row.path, result), row.converted);
        EXPECT_EQ(result, row.result);
    }
}

TEST(PathConversion, FullForms)
{
    const conversion rows[] = {
        {"relative with backslashes", L"/data/tbx", L"scripts\\a.py", true, L"/data/tbx/scripts/a.py"},
        {"parent folder", L"/data/tbx", L"..\\other\\a.py", true, L"/data/other/a.py"},
        {"above the root stays at the root", L"/data", L"..\\..\\a.py", true, L"/a.py"},
        {"full path kept", L"/data", L"/elsewhere/a.py", true, L"/elsewhere/a.py"},
        {"drive letter kept", L"/data", L"D:/x/a.py", true, L"D:/x/a.py"},
        {"network form kept", L"/data", L"\\\\server\\a.py", true, L"\\\\server\\a.py"},
        {"stored Windows base", L"C:\\tbx", L"a.py", true, L"C:\\tbx\\a.py"},
        {"empty path", L"/data", L"", false, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::wstring result = L"junk";
        EXPECT_EQ(Strata::ConvertToFullPath(row.base, row.path, result), row.converted);
        EXPECT_EQ(result, row.result);
    }
}

TEST(PathConversion, EmptyBaseIsTheCurrentDirectory)
{
    std::wstring full;
    ASSERT_TRUE(Strata::ConvertToFullPath(L"", L"a\\b.txt", full));
    std::wstring relative;
    ASSERT_TRUE(Strata::ConvertToRelativePath(L"", full, relative));
    EXPECT_EQ(relative, L"a\\b.txt");
}

}  // namespace
