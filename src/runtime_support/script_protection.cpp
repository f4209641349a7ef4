/*
 * Turns scripts and passwords into their stored texts and back, through an Encrypt service made
 * afresh in each call, so no state is shared between calls. EncryptScriptText joins key and script
 * before encrypting; DecryptScriptText undoes this and uses has_key_prefix to decide whether the
 * key has to be compared at all. Its result, when not plain, can go to ReportScriptDecryption to
 * become error info. Password checks try the hash first and fall back to the same decryption
 * helper.
 */
#include "runtime_support/script_protection.h"

#include <cwctype>
#include <string>
#include <string_view>

#include "host/qorebase/Encrypt.h"
#include "runtime_support/error_info.h"
#include "platform/unique_any.h"

const wchar_t* const script_decoy_text = L"# protected script";

namespace {

// The length of the key prefix, the stored password text's own length.
constexpr std::size_t key_prefix_length = 60;

// A null pointer becomes an empty view, since building a wstring_view from null is undefined.
std::wstring_view view_of(const wchar_t* text)
{
    return text != nullptr ? std::wstring_view(text) : std::wstring_view();
}

bool is_lower_hex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

// The decryption of a text form; empty and false when it is none or cannot be decrypted.
bool decrypt(std::wstring_view stored, std::wstring& plain)
{
    Encrypt service;
    unique_variant value;
    if (FAILED(service.FromString(String(stored), value.get())))
        return false;
    BSTR text = nullptr;
    if (FAILED(service.DecryptString(value.get(), &text)))
        return false;
    // Ownership is taken before the copy, so the string is freed even if the copy throws.
    const unique_bstr owned(text);
    plain = text != nullptr ? std::wstring(text, SysStringLen(text)) : std::wstring();
    return true;
}

BSTR make_bstr(std::wstring_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

}  // namespace

bool has_key_prefix(std::wstring_view text) noexcept
{
    // The length test comes first because it makes the indexed reads here and in the loop valid.
    if (text.size() < key_prefix_length || text[0] != L'0' || text[1] != L'0')
        return false;
    for (std::size_t i = 2; i < key_prefix_length; ++i)
        if (!is_lower_hex(text[i]))
            return false;
    return true;
}

HRESULT ReportScriptDecryption(script_decryption result) noexcept
{
    switch (result) {
    case script_decryption::not_decryptable:
        return lib_utbx::set_error_info(L"The protected script cannot be decrypted with the configured key: the key file "
                                        L"that VORN_KEY_FILE names (or the user's own key file) is not the one it was "
                                        L"protected with. The stored script is left as it is.",
                                        E_FAIL);
    case script_decryption::key_mismatch:
        return lib_utbx::set_error_info(L"The protected script was stored with another password text and cannot be read; "
                                        L"the stored script is left as it is.",
                                        E_FAIL);
    case script_decryption::plain:
        break;
    }
    return E_FAIL;
}

HRESULT EncryptScriptText(const wchar_t* text, BSTR* stored, const wchar_t* key)
{
    if (stored == nullptr)
        return E_POINTER;
    *stored = nullptr;
    std::wstring plain;
    if (key != nullptr)
        plain = key;
    // No separator or length is stored between key and script; the reader relies on the fixed
    // prefix length of 60 to find the border.
    plain += view_of(text);
    Encrypt service;
    unique_variant value;
    HRESULT hr = service.EncryptString(String(std::move(plain)), value.get());
    if (FAILED(hr))
        return hr;
    return service.ToString(value.get(), stored);
}

script_decryption DecryptScriptText(const wchar_t* stored, BSTR* plain, const wchar_t* key)
{
    // This answers plain without touching *plain, so the result alone does not prove that a string
    // was handed out.
    if (plain == nullptr || view_of(stored).empty())
        return script_decryption::plain;
    std::wstring text;
    if (!decrypt(view_of(stored), text))
        return script_decryption::not_decryptable;
    // With a null key the text goes out whole, including a key prefix if it has one.
    if (key == nullptr || !has_key_prefix(text)) {
        *plain = make_bstr(text);
        return script_decryption::plain;
    }
    // Measured up to the first null character, as the texts of the service are.
    const std::wstring_view measured_key(key);
    const std::wstring_view measured(text.c_str());
    // An empty key must be ruled out explicitly, as every text starts with an empty one. For a
    // 60-character key and a decrypted text of 65, the last 5 characters are handed out.
    if (!measured_key.empty() && !measured.empty() && measured.size() >= measured_key.size() &&
        measured.starts_with(measured_key)) {
        *plain = make_bstr(std::wstring_view(text).substr(key_prefix_length));
        return script_decryption::plain;
    }
    *plain = make_bstr(script_decoy_text);
    return script_decryption::key_mismatch;
}

HRESULT MakeScriptPasswordText(const wchar_t* password, BSTR* text)
{
    if (text == nullptr)
        return E_POINTER;
    *text = nullptr;
    Encrypt service;
    return service.HashPassword(String(std::wstring(view_of(password))), text);
}

bool CheckScriptPassword(const wchar_t* stored, const wchar_t* given)
{
    const std::wstring_view stored_text = view_of(stored);
    const std::wstring_view given_text = view_of(given);
    // Empty texts are settled here, so neither verification nor decryption sees one.
    if (stored_text.empty() || given_text.empty())
        return stored_text.empty() && given_text.empty();
    Encrypt service;
    bool match = false;
    // Only a failed call moves on to the older encrypted form; a successful call that finds no
    // match is final.
    if (SUCCEEDED(service.VerifyPassword(String(stored_text), String(given_text), &match)))
        return match;
    std::wstring plain;
    if (!decrypt(stored_text, plain))
        return false;
    // Compared in time that depends on the lengths only, and the clear copy overwritten.
    wchar_t difference = plain.size() == given_text.size() ? 0 : 1;
    // Differences are gathered without an early exit; units missing from the given text count as
    // zero, and unequal lengths have already made the result nonzero.
    for (std::size_t i = 0; i < plain.size(); ++i)
        difference |= static_cast<wchar_t>(plain[i] ^ (i < given_text.size() ? given_text[i] : L'\0'));
    // Writing through volatile keeps the compiler from dropping the overwrite as a dead store.
    volatile wchar_t* units = plain.data();
    for (std::size_t i = 0; i < plain.size(); ++i)
        units[i] = L'\0';
    return difference == 0;
}
