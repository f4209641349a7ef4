/*
 * Each helper scans a borrowed view and returns a new string, so the result does not point into
 * the caller's text.
 */
#include "core/core_text.h"

std::wstring StripMarkup(std::wstring_view text)
{
    std::wstring plain;
    bool in_tag = false;
    for (const wchar_t c : text) {
        if (c == L'<')
            in_tag = true;
        else if (c == L'>')
            in_tag = false;
        else if (!in_tag)
            plain += c;
    }
    return plain;
}

std::wstring FileStem(std::wstring_view path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring name(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
    const std::size_t dot = name.rfind(L'.');
    // The dot > 0 test keeps ".profile" whole, while "a.tar.gz" loses just ".gz".
    if (dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return name;
}
