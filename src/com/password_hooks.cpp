/*
 * Converts text to and from its encrypted form by way of a variant, and plugs both conversions
 * into the toolbox-format hooks. Each call makes its own Encrypt, so calls share no state here.
 */
#include "com/password_hooks.h"

#include "host/qorebase/Encrypt.h"
#include "platform/unique_any.h"
#include "toolbox_format/content/tool_content_files.h"

namespace vorn {

std::wstring EncryptTextForContent(std::wstring_view text)
{
    Encrypt service;
    unique_variant value;
    if (FAILED(service.EncryptString(String(text), value.get())))
        return {};
    BSTR form = nullptr;
    if (FAILED(service.ToString(value.get(), &form)))
        return {};
    // Owns the string before the copy below, which can throw, so it is freed either way.
    const unique_bstr owned(form);
    return form ? std::wstring(form, SysStringLen(form)) : std::wstring();
}

std::wstring DecryptTextForContent(std::wstring_view text)
{
    Encrypt service;
    unique_variant value;
    if (FAILED(service.FromString(String(text), value.get())))
        return {};
    BSTR plain = nullptr;
    if (FAILED(service.DecryptString(value.get(), &plain)))
        return {};
    const unique_bstr owned(plain);
    // The explicit length keeps any embedded null characters.
    return plain ? std::wstring(plain, SysStringLen(plain)) : std::wstring();
}

void InstallPasswordHooks() noexcept
{
    lib_utbx::encrypt_text_hook = &EncryptTextForContent;
    lib_utbx::decrypt_text_hook = &DecryptTextForContent;
}

}  // namespace vorn
