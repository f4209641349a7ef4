// Comparisons of wide string views.
#include "runtime_support/string_compare.h"

#include <cctype>

namespace {

wchar_t fold(wchar_t unit) noexcept
{
    if (unit < 0 || unit > 255)
        return unit;
    return static_cast<wchar_t>(std::tolower(static_cast<unsigned char>(unit)));
}

bool equal_folded(std::wstring_view a, std::wstring_view b) noexcept
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

// An empty operand never matches, and an affix longer than the text cannot.
bool affix_applies(std::wstring_view text, std::wstring_view affix) noexcept
{
    return !text.empty() && !affix.empty() && text.size() >= affix.size();
}

}  // namespace

bool StartsWith(std::wstring_view text, std::wstring_view prefix) noexcept
{
    if (!affix_applies(text, prefix))
        return false;
    return text.data() == prefix.data() || text.substr(0, prefix.size()) == prefix;
}

// The shortcut for one buffer seen twice applies only where the compared tails begin at
// the same address: a suffix view that shares only the text's start is compared.
bool EndsWith(std::wstring_view text, std::wstring_view suffix) noexcept
{
    if (!affix_applies(text, suffix))
        return false;
    const std::wstring_view tail = text.substr(text.size() - suffix.size());
    return tail.data() == suffix.data() || tail == suffix;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    if (a.empty() || a.data() == b.data())
        return true;
    return equal_folded(a, b);
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) noexcept
{
    if (!affix_applies(text, prefix))
        return false;
    return text.data() == prefix.data() || equal_folded(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view suffix) noexcept
{
    if (!affix_applies(text, suffix))
        return false;
    const std::wstring_view tail = text.substr(text.size() - suffix.size());
    return tail.data() == suffix.data() || equal_folded(tail, suffix);
}
