#include "runtime_support/case_fold.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Sets LC_CTYPE for a test and puts the old one back.
class scoped_ctype {
public:
    explicit scoped_ctype(const char* name) : m_old(std::setlocale(LC_CTYPE, nullptr))
    {
        m_active = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~scoped_ctype() { std::setlocale(LC_CTYPE, m_old.c_str()); }
    scoped_ctype(const scoped_ctype&) = delete;
    scoped_ctype& operator=(const scoped_ctype&) = delete;
    bool active() const { return m_active; }

private:
    std::string m_old;
    bool m_active = false;
};

TEST(CaseFoldTest, OnlyAsciiCapitalsFoldWhateverTheLocale)
{
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const scoped_ctype ctype(locale);
        if (!ctype.active())
            continue;
        EXPECT_EQ(ToLowerCopy(L"AbZ_@[\u00C9\u0130\U0001F600"), L"abz_@[\u00C9\u0130\U0001F600");
        EXPECT_TRUE(EqualsFolded(L"/X/Box.LTBX", L"/x/bOX.ltbx"));
        EXPECT_FALSE(EqualsFolded(L"/x/\u00C4.tbx", L"/x/\u00E4.tbx")) << "letters outside ASCII compare exactly";
        EXPECT_FALSE(EqualsFolded(L"box", L"boxes"));
        EXPECT_TRUE(EqualsFolded(L"", L""));
    }
}

}  // namespace
