/*
 * Derives language and country codes from environment variables. Each public call reads the
 * variables anew, picks the first text that is not empty, splits it and returns one of the two
 * parts; nothing is cached or shared between calls.
 */
#include "host/qorebase/Locale.h"

#include <cwctype>
#include <string>

#include "platform/environment.h"

namespace {

std::wstring variable(LPCWSTR name)
{
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    // A value that grew between the two calls gives the empty text here, and first_set then moves
    // on to the next name.
    value.resize(length < needed ? length : 0);
    return value;
}

std::wstring first_set(std::initializer_list<LPCWSTR> names)
{
    for (LPCWSTR name : names) {
        std::wstring value = variable(name);
        if (!value.empty())
            return value;
    }
    return {};
}

struct locale_parts {
    std::wstring language;
    std::wstring country;
};

// language[_COUNTRY][.encoding][@modifier]; the setting may also join them with '-'.
locale_parts split(const std::wstring& text)
{
    locale_parts parts;
    // Encoding and modifier are cut off first: "de_DE.UTF-8@euro" leaves "de_DE", which splits
    // into "de" and "DE".
    std::wstring head = text.substr(0, text.find_first_of(L".@"));
    if (head == L"C" || head == L"POSIX")
        return parts;
    const auto mark = head.find_first_of(L"_-");
    std::wstring language = head.substr(0, mark);
    std::wstring country = mark == std::wstring::npos ? std::wstring() : head.substr(mark + 1);
    // One unfit character in either part leaves both codes empty. Digits are allowed in the
    // country only, so "es-419" is accepted.
    for (wchar_t c : language)
        if (!std::iswalpha(static_cast<wint_t>(c)))
            return parts;
    for (wchar_t c : country)
        if (!std::iswalnum(static_cast<wint_t>(c)))
            return parts;
    for (wchar_t& c : language)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    for (wchar_t& c : country)
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    parts.language = std::move(language);
    parts.country = std::move(country);
    return parts;
}

locale_parts ui_locale()
{
    // Any text in the setting wins, even one that yields no codes: "C" gives empty codes and LANG
    // is not asked.
    std::wstring text = variable(L"VORN_UI_LANGUAGE");
    if (text.empty())
        text = first_set({L"LC_ALL", L"LC_MESSAGES", L"LANG"});
    return split(text);
}

}  // namespace

String AfGetUILanguageCode() { return String(ui_locale().language); }

String AfGetUICountryCode() { return String(ui_locale().country); }

String AfGetLocaleCountryCode() { return String(split(first_set({L"LC_ALL", L"LC_CTYPE", L"LANG"})).country); }
