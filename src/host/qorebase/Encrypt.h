// Qorebase's password service: reversible encryption of texts under a per-user key, and a
// salted slow hash for passwords that only ever need to be checked.
//
// No key is built into the code. Encryption is libsodium's secretbox (XSalsa20-Poly1305:
// authenticated, so any change to a stored value is found) under a key derived from the
// user's key file with the form byte as the derivation id (crypto_kdf), so a value cannot
// be moved from one form to the other either. Each encryption takes a fresh random nonce:
// no two encryptions of one text are alike.
//
// The key file: the setting VORN_KEY_FILE (an environment variable) when it is set and not
// empty, else "VORN/user.key" in the user's local application-data folder. Missing folders
// on the way are made with mode 0700. On first use the file is made exclusively, mode 0600,
// holding 32 random bytes; when two threads or processes make it at once, both end up using
// the one that was published first (each writes its own temporary file and links it into
// place only when nothing is there). On every use the file must be a regular file (not a
// link) owned by the user, with no permission bits for group or others, and of exactly 32
// bytes; anything else is refused with E_ACCESSDENIED (owner, mode, type) or
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA) (size), and nothing is encrypted or decrypted.
// Losing the file loses everything encrypted under it.
//
// Forms:
//   encrypted value  a VARIANT of type VT_ARRAY | VT_UI1 (one dimension, lower bound 0):
//                    1 form byte (0x01 current, 0x02 legacy), the 24-byte nonce, then the
//                    secretbox of the text's UTF-8 (16-byte tag, then the bytes).
//   text form        "QE1:" (current) or "QL1:" (legacy) followed by the nonce and the
//                    secretbox in base64 (URL-safe alphabet, no padding); printable ASCII
//                    without blanks, quotes or backslashes.
//   password text    exactly 60 characters: "00", 32 lower-case hex digits of a 16-byte
//                    random salt, 26 lower-case hex digits of the first 13 bytes of the
//                    16-byte Argon2id hash (crypto_pwhash, interactive limits) of the
//                    password's UTF-8 under that salt. So characters 0 and 1 are '0' and
//                    characters 29 and 59 are hex digits.
//
// Out-parameters are taken as uninitialised: nothing they held is freed (Variant's and
// BString's & clear first). After a failure an out VARIANT is VT_EMPTY and an out BSTR
// null. E_POINTER for a null out-pointer. Failures never carry the text, the key or
// anything derived from them in an error text or log.
#pragma once

#include "host/qorebase/String.h"
#include "platform/oleauto.h"

class Encrypt {
public:
    // Encrypts `text` into the current form.
    HRESULT EncryptString(const String& text, VARIANT* value);
    // With `legacy_form`, the form that streams for older documents hold; DecryptString
    // takes both forms.
    HRESULT EncryptString(const String& text, VARIANT* value, bool legacy_form);
    // The text back. E_INVALIDARG for a value that is not an encrypted value;
    // HRESULT_FROM_WIN32(ERROR_INVALID_DATA) when it was changed or made under another key.
    HRESULT DecryptString(const VARIANT* value, BSTR* text);

    // The text form of an encrypted value; E_INVALIDARG for anything else.
    HRESULT ToString(const VARIANT* value, BSTR* text);
    // The encrypted value of a text form. Strict: a wrong prefix, a character outside the
    // alphabet, padding, a length no base64 text has, trailing text or a value too short to
    // hold a nonce and a tag give E_INVALIDARG. Whether the value is genuine is only known
    // when it is decrypted.
    HRESULT FromString(const String& text, VARIANT* value);

    // The password text of `password`, under a fresh salt.
    HRESULT HashPassword(const String& password, BSTR* text);
    // Whether `given` is the password that `stored` (a password text) was made from, by a
    // comparison in constant time. E_INVALIDARG, with *match false, for a `stored` that is
    // no password text.
    HRESULT VerifyPassword(const String& stored, const String& given, bool* match);
};
