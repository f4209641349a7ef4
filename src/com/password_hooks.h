// The password service of the toolbox-format code: its two text hooks set to Qorebase's
// Encrypt service, so that every save and load of protected tool content finds them from
// the module's start on.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The encrypted text form of `text` (EncryptString, then ToString); empty when the service
// fails (no usable key file), which the writers report as "password service unavailable"
// and then write nothing.
std::wstring EncryptTextForContent(std::wstring_view text);
// The plain text of an encrypted text form (FromString, then DecryptString); empty when it
// is no such form or cannot be decrypted under this key. Nothing protected is ever empty, so
// the readers take an empty result as the failure and fail the tool, never using it as the
// password.
std::wstring DecryptTextForContent(std::wstring_view text);

// Sets lib_utbx::encrypt_text_hook and lib_utbx::decrypt_text_hook to the two above. The
// module's attach calls it; they are never cleared.
void InstallPasswordHooks() noexcept;

}  // namespace vorn
