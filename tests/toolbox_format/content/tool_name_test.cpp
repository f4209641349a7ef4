/*
 * Checks validate_tool_name() against accepted and refused names, comparing both the returned code
 * and the full message. A valid name gives code 0 and an empty message; a refused one gives the
 * position of its first bad character, and refusal() builds the text to expect. The cases outside
 * ASCII need unicode_ctype, as the character shown depends on the process-wide C locale.
 */
#include "toolbox_format/content/tool_name.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/text.h"

namespace {

using lib_utbx::validate_tool_name;

// The caller gives the character as the message shows it, so the folding is not repeated here.
std::wstring refusal(std::wstring_view name, wchar_t shown)
{
    return L"invalid tool name '" + std::wstring(name) + L"', character '" + std::wstring(1, shown) +
           L"'. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*";
}

// The message shows the refused character lower-cased by the runtime, which folds letters
// outside ASCII only in a Unicode locale.
class unicode_ctype {
public:
    // The name is copied because a later setlocale() call may overwrite the string it returned.
    unicode_ctype() : m_old(std::setlocale(LC_CTYPE, nullptr))
    {
        m_active = std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    }
    ~unicode_ctype() { std::setlocale(LC_CTYPE, m_old.c_str()); }
    bool active() const { return m_active; }

private:
    std::string m_old;
    bool m_active = false;
};

TEST(ToolNameTest, ValidNames)
{
    for (const wchar_t* name : {L"Buffer_2", L"_x", L"ABC_1", L"a", L"_", L"__9"}) {
        SCOPED_TRACE(text::to_utf8(name));
        const utbx::error_type result = validate_tool_name(name);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(result.message, L"");
    }
}

TEST(ToolNameTest, TheCodeIsThePositionOfTheFirstRefusedCharacter)
{
    // Positions count from 1: in Clip.tool the dot is the fifth character. The NUL case gives its
    // length, or the view would end before it.
    const struct {
        const char* name;
        std::wstring_view tool;
        int code;
        wchar_t shown;
    } cases[] = {
        {"leading digit", L"2Buffer", 1, L'2'},
        {"blank", L"My Tool", 3, L' '},
        {"hyphen", L"Abc-d", 4, L'-'},
        {"separator", L"a\\b", 2, L'\\'},
        {"slash", L"ab/c", 3, L'/'},
        {"dot", L"Clip.tool", 5, L'.'},
        {"first of two refusals", L"ab#c d", 3, L'#'},
        {"embedded NUL", std::wstring_view(L"ab\0c", 4), 3, L'\0'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const utbx::error_type result = validate_tool_name(c.tool);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, refusal(c.tool, c.shown));
    }
    const utbx::error_type empty = validate_tool_name(L"");
    EXPECT_EQ(empty.code, 1);
    EXPECT_EQ(empty.message, L"tool name is empty");
}

TEST(ToolNameTest, LettersOutsideAsciiAreRefusedEvenWhenTheyFoldOntoAscii)
{
    const unicode_ctype locale;
    if (!locale.active())
        GTEST_SKIP() << "no C.UTF-8 locale";
    // The kelvin sign folds to k, an allowed letter, yet is refused at 1: the check has to look at
    // the character before the folding that the message gets.
    const struct {
        const char* name;
        std::wstring_view tool;
        int code;
        wchar_t shown;
    } cases[] = {
        {"kelvin sign", L"\u212Aelvin", 1, L'k'},
        {"dotted capital I", L"D\u0130r", 2, L'i'},
        {"umlaut", L"\u00C4nderung", 1, L'\u00E4'},
        {"astral letter", L"a\U0001D400", 2, L'\U0001D400'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const utbx::error_type result = validate_tool_name(c.tool);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, refusal(c.tool, c.shown));
    }
}

}  // namespace
