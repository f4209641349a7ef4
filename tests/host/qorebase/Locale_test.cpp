/*
 * Checks how the interface language, the interface country and the locale country are picked from
 * five environment variables. A single table drives the three lookups, so one row shows where they
 * agree and where they part. VORN_UI_LANGUAGE steers the interface codes but leaves the locale
 * country alone: fr-CA over de_AT gives fr and CA, yet AT for the locale.
 */
#include "host/qorebase/Locale.h"

#include <gtest/gtest.h>

#include "platform/system_fixtures.h"

namespace {

using system_test::scoped_variable;

TEST(Locale, CodesComeFromTheSettingOrTheLocaleVariables)
{
    // A null column is a variable that is not set. The expected codes have the encoding and
    // modifier cut off and the country in capitals, so pt_br.utf8 gives pt and BR.
    const struct {
        const char* name;
        const wchar_t* setting;
        const wchar_t* all;
        const wchar_t* messages;
        const wchar_t* ctype;
        const wchar_t* lang;
        const wchar_t* language;
        const wchar_t* ui_country;
        const wchar_t* country;
    } rows[] = {
        {"setting first", L"fr-CA", L"de_AT.UTF-8", nullptr, nullptr, nullptr, L"fr", L"CA", L"AT"},
        {"LC_ALL over the others", nullptr, L"de_AT.UTF-8", L"it_IT", L"es_ES", L"en_US", L"de", L"AT", L"AT"},
        {"messages for the interface, ctype for the locale", nullptr, nullptr, L"it_IT@euro", L"es_MX", L"en_US", L"it", L"IT",
         L"MX"},
        {"LANG alone", nullptr, nullptr, nullptr, nullptr, L"pt_br.utf8", L"pt", L"BR", L"BR"},
        {"language only", nullptr, nullptr, nullptr, nullptr, L"ja", L"ja", L"", L""},
        {"the C locale names none", nullptr, L"C", nullptr, nullptr, nullptr, L"", L"", L""},
        {"POSIX names none", nullptr, nullptr, nullptr, nullptr, L"POSIX.UTF-8", L"", L"", L""},
        {"nothing set", nullptr, nullptr, nullptr, nullptr, nullptr, L"", L"", L""},
        {"not a locale", nullptr, nullptr, nullptr, nullptr, L"../x", L"", L"", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Unset variables are covered as well as set ones, so a value from the surrounding
        // environment cannot decide a row.
        scoped_variable setting(L"VORN_UI_LANGUAGE", row.setting);
        scoped_variable all(L"LC_ALL", row.all);
        scoped_variable messages(L"LC_MESSAGES", row.messages);
        scoped_variable ctype(L"LC_CTYPE", row.ctype);
        scoped_variable lang(L"LANG", row.lang);
        EXPECT_EQ(AfGetUILanguageCode(), row.language);
        EXPECT_EQ(AfGetUICountryCode(), row.ui_country);
        EXPECT_EQ(AfGetLocaleCountryCode(), row.country);
    }
}

}  // namespace
