// The two stored texts of a script tool whose embedded script is protected by a password:
// how the stored script is formed and read back, and how a given password is checked.
//
// The stored password text is the password service's password text (a salted slow hash, 60
// characters: "00", the salt in hex, the hash in hex), never the password. A protected
// script is the service's encrypted text form of the script; an aggregated tool puts its
// stored password text in front of the plain script first (the key prefix), so that the
// script decrypts only together with the password text it was stored with.
//
// Nothing here logs or reports a text, a password or a key.
#pragma once

#include <string_view>

#include "platform/oleauto.h"

// The stored form of `text` (null adds nothing), with `key` in front of it when a key is
// given. *stored is null when the service fails. E_POINTER for a null `stored`.
HRESULT EncryptScriptText(const wchar_t* text, BSTR* stored, const wchar_t* key);
// What DecryptScriptText found.
enum class script_decryption {
    plain,           // the plain text was handed out (or there was nothing to decrypt)
    key_mismatch,    // a key prefix that is not the key: the decoy text was handed out
    not_decryptable, // the configured key cannot decrypt the text: nothing was handed out
};

// The plain form of a stored text. Nothing is done for a null or empty stored text. With a
// key, a decrypted text that carries a key prefix gives the text behind the prefix when the
// prefix is the key, else the decoy text; one without key prefix is handed out whole. The
// caller passes *plain null; it stays null when the text cannot be decrypted.
script_decryption DecryptScriptText(const wchar_t* stored, BSTR* plain, const wchar_t* key);

// Whether a decrypted text starts with a stored password text: "00" and 58 lower-case hex
// digits, all 60 characters.
bool has_key_prefix(std::wstring_view text) noexcept;

// Sets the thread's error info ("utbx") for a script that DecryptScriptText could not hand
// out and returns E_FAIL: for not_decryptable a text naming the key file setting
// VORN_KEY_FILE, for key_mismatch one saying the script belongs to another password text.
HRESULT ReportScriptDecryption(script_decryption result) noexcept;
// The stored password text of `password` (not empty): the service's salted hash, under a
// fresh salt. *text is null after a failure. E_POINTER for a null `text`.
HRESULT MakeScriptPasswordText(const wchar_t* password, BSTR* text);
// Whether `given` is the password of `stored`: both empty (null or zero length) is a match,
// one empty is not. A password text is checked by the service's verification; an older
// encrypted form of the password is decrypted and compared exactly.
bool CheckScriptPassword(const wchar_t* stored, const wchar_t* given);
// What DecryptScriptText hands out for a key prefix that is not the key.
extern const wchar_t* const script_decoy_text;
