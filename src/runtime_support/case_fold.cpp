// The case fold of names and paths.
#include "runtime_support/case_fold.h"

std::wstring ToLowerCopy(std::wstring_view text)
{
    std::wstring result(text);
    for (wchar_t& unit : result)
        unit = FoldCase(unit);
    return result;
}

bool EqualsFolded(std::wstring_view a, std::wstring_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    }
    return true;
}
