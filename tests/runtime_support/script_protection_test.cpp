#include "runtime_support/script_protection.h"

#include <gtest/gtest.h>

#include <string>

#include "host/qorebase/Encrypt.h"
#include "platform/registry_fixture.h"
#include "platform/system_fixtures.h"
#include "platform/unique_any.h"

namespace {

using system_test::wide;

std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

class ScriptProtectionTest : public ::testing::Test {
protected:
    std::wstring password_text(const wchar_t* password)
    {
        BSTR text = nullptr;
        EXPECT_EQ(Encrypt().HashPassword(String(password), &text), S_OK);
        return text_of(unique_bstr(text).get());
    }

    std::wstring encrypt(const wchar_t* text, const wchar_t* key)
    {
        unique_bstr stored;
        EXPECT_EQ(EncryptScriptText(text, stored.put(), key), S_OK);
        return text_of(stored.get());
    }

    std::wstring decrypt(const std::wstring& stored, const wchar_t* key)
    {
        unique_bstr plain;
        DecryptScriptText(stored.c_str(), plain.put(), key);
        return text_of(plain.get());
    }

    temp_folder m_folder;
    system_test::scoped_variable m_key{L"VORN_KEY_FILE", wide(m_folder.path() / "user.key").c_str()};
};

TEST_F(ScriptProtectionTest, TheKeyPrefixTiesAScriptToItsPasswordText)
{
    const std::wstring key = password_text(L"Secret");
    ASSERT_EQ(key.size(), 60u);
    const std::wstring other = password_text(L"Secret");
    ASSERT_NE(key, other);

    const std::wstring with_key = encrypt(L"print(1)", key.c_str());
    EXPECT_EQ(with_key.find(L"print"), std::wstring::npos);
    EXPECT_EQ(decrypt(with_key, key.c_str()), L"print(1)");
    EXPECT_EQ(decrypt(with_key, other.c_str()), script_decoy_text);
    // Without a key the prefix stays in the text.
    EXPECT_EQ(decrypt(with_key, nullptr), key + L"print(1)");

    // A text stored without key comes back whole, with or without a key.
    const std::wstring plain = encrypt(L"print(2)", nullptr);
    EXPECT_EQ(decrypt(plain, nullptr), L"print(2)");
    EXPECT_EQ(decrypt(plain, key.c_str()), L"print(2)");

    // Nothing is written for an empty stored text or one that is no encrypted form.
    EXPECT_EQ(decrypt(L"", key.c_str()), L"");
    EXPECT_EQ(decrypt(L"not a text form", nullptr), L"");
}

TEST_F(ScriptProtectionTest, APasswordIsCheckedAgainstItsStoredText)
{
    const std::wstring stored = password_text(L"Secret");
    const std::wstring reversible = encrypt(L"Secret", nullptr);
    struct row {
        const char* name;
        const wchar_t* stored;
        const wchar_t* given;
        bool match;
    } rows[] = {
        {"both null", nullptr, nullptr, true},
        {"both empty", L"", L"", true},
        {"no password, one given", nullptr, L"Secret", false},
        {"a password, none given", stored.c_str(), L"", false},
        {"the password", stored.c_str(), L"Secret", true},
        {"another case", stored.c_str(), L"secret", false},
        {"an encrypted form of the password", reversible.c_str(), L"Secret", true},
        {"an encrypted form, another password", reversible.c_str(), L"Other", false},
        {"a stored text of no known form", L"garbage", L"garbage", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(CheckScriptPassword(r.stored, r.given), r.match);
    }
}

}  // namespace

namespace {

// A key prefix is a whole stored password text: "00" and 58 lower-case hex digits.
TEST(HasKeyPrefixTest, AllSixtyCharactersMustFitThePasswordText)
{
    const std::wstring good = L"00" + std::wstring(58, L'a');
    const struct {
        const char* name;
        std::wstring text;
        bool expected;
    } rows[] = {
        {"a password text", good, true},
        {"a password text with a script behind it", good + L"print(1)", true},
        {"too short", good.substr(0, 59), false},
        {"no leading zeros", L"01" + good.substr(2), false},
        {"upper-case hex digit", good.substr(0, 29) + L"A" + good.substr(30), false},
        {"a script that only has the marks at 29 and 59",
         L"00" + std::wstring(27, L'x') + L"a" + std::wstring(29, L'y') + L"b", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(has_key_prefix(row.text), row.expected);
    }
}

}  // namespace
