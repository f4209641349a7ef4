// Function identifiers.
#include "runtime_support/function_ids.h"

#include <new>

#include "platform/com_activation.h"
#include "platform/format.h"
#include "platform/objidl.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info.h"
#include "com/class_ids.h"
#include "host/framework/class_id.h"
#include "host/framework/framework.h"

namespace {

// Context 23, as callers of the framework pass it.
constexpr DWORD creation_context = CLSCTX_ALL;
// "{" 36 "}" and the separator before a factory-made function's name.
constexpr std::size_t class_text_length = 38;
// Index of the name's first character: 38 + 1 = 39, so in "{...}/Clip" the "C" stands at 39.
constexpr std::size_t name_offset = class_text_length + 1;
// The longest text a BSTR's 32-bit byte length holds.
constexpr std::size_t max_name_length = 0xFFFFFFFFu / sizeof(wchar_t);

// GUID_NULL serves as "no identifier" throughout: IPersist is asked when IClassID is absent, fails
// or reports the null identifier, and the caller turns to the factory form on the same value.
CLSID class_of(IUnknown* function)
{
    CLSID clsid = GUID_NULL;
    if (auto identity = com_ptr<IUnknown>(function).as<IClassID>()) {
        // A separate variable, so that whatever a failing call wrote never reaches the result.
        CLSID reported = GUID_NULL;
        if (SUCCEEDED(identity->GetCLSID(&reported)))
            clsid = reported;
    }
    if (clsid == GUID_NULL) {
        if (auto persist = com_ptr<IUnknown>(function).as<IPersist>()) {
            CLSID reported = GUID_NULL;
            if (SUCCEEDED(persist->GetClassID(&reported)))
                clsid = reported;
        }
    }
    return clsid;
}

// The length comes from the BSTR itself, so embedded null characters are kept, and a null BSTR
// becomes the empty text.
std::wstring text_of(BSTR text)
{
    return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
}

// The factory form, or nothing when the factory's identifier is not to be had as text.
bool factory_form(IUnknown* function, std::wstring& identifier)
{
    // Walks from the function to its name object, from there to the factory and to the UID holding
    // the factory's identifier. `identifier` is assigned at the end, so a false return leaves it
    // as it was.
    const auto gp_function = com_ptr<IUnknown>(function).as<IGPFunction>();
    if (!gp_function)
        return false;
    com_ptr<IName> full_name;
    if (FAILED(gp_function->get_FullName(full_name.put())) || !full_name)
        return false;
    const auto function_name = full_name.as<IGPFunctionName>();
    if (!function_name)
        return false;
    com_ptr<IGPFunctionFactory> factory;
    if (FAILED(function_name->get_Factory(factory.put())) || !factory)
        return false;
    com_ptr<IUID> factory_id;
    if (FAILED(factory->get_CLSID(factory_id.put())) || !factory_id)
        return false;
    unique_variant value;
    // The type is checked first because bstrVal is meaningful only for a VT_BSTR variant.
    if (FAILED(factory_id->get_Value(value.put())) || value.get()->vt != VT_BSTR)
        return false;
    unique_bstr name;
    function_name->get_Name(name.put());
    identifier = text_of(value.get()->bstrVal) + L"/" + text_of(name.get());
    return true;
}

utbx::error_type failure(HRESULT code, std::wstring message)
{
    return utbx::error_type{static_cast<int>(code), std::move(message)};
}

}  // namespace

namespace lib_utbx {

std::wstring guid_to_string(const GUID& guid) noexcept
{
    try {
        // Zero padding fixes the length: 32 digits, 4 hyphens and 2 braces make 38, and a Data1 of
        // 0xA prints as "0000000a".
        return text::format(L"{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", guid.Data1, guid.Data2,
            guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
            guid.Data4[6], guid.Data4[7]);
    } catch (...) {
        return std::wstring();
    }
}

std::wstring function_id(IUnknown* function) noexcept
{
    if (function == nullptr)
        return std::wstring();
    // Building the text allocates and may throw; an exception leaving this noexcept function would
    // end the process.
    try {
        const CLSID clsid = class_of(function);
        if (clsid != GUID_NULL)
            return guid_to_string(clsid);
        std::wstring identifier;
        if (factory_form(function, identifier))
            return identifier;
        return guid_to_string(GUID_NULL);
    } catch (...) {
        return std::wstring();
    }
}

utbx::error_type create_function_from_id(std::wstring_view identifier, IGPFunction** function) noexcept
{
    if (function == nullptr)
        return utbx::error_type(E_POINTER);
    try {
        const std::wstring id(identifier);
        // A factory form too short to hold its class text is as malformed as one without
        // its brace: the text comes from content files and proves nothing.
        const bool class_form = !id.empty() && id.back() == L'}';
        // The last character picks the form. Without a closing brace at least 39 characters are
        // needed, or the substr at name_offset would throw; exactly 39 passes with an empty name.
        if (id.empty() || id.front() != L'{' || (!class_form && id.size() < name_offset))
            return failure(1, L"not a GUID string : " + id);
        const std::wstring class_text = class_form ? id : id.substr(0, class_text_length);
        const std::wstring name = class_form ? std::wstring() : id.substr(name_offset);

        CLSID clsid = GUID_NULL;
        // A class form of the wrong length is not caught above; it is refused by this parse.
        HRESULT hr = IIDFromString(class_text.c_str(), &clsid);
        if (FAILED(hr))
            return failure(hr, pending_error_message(L"IIDFromString()"));

        com_ptr<IUnknown> object;
        hr = CoCreateInstance(clsid, nullptr, creation_context, IID_IUnknown, object.put_void());
        // Stricter than FAILED: a success code such as S_FALSE also ends here and is returned as
        // the error's code.
        if (hr != S_OK)
            return failure(hr, L"Cannot create GPFunction object: " + id + L". " + pending_error_message(L""));

        com_ptr<IGPFunction> created;
        if (!class_form) {
            const auto factory = object.as<IGPFunctionFactory>();
            if (!factory) {
                return failure(E_INVALIDARG,
                    L"Cannot QI to IGPFunctionFactory. Incorrect GUID: " + id + pending_error_message(L""));
            }
            // Keeps the cast to UINT below from cutting the length; the exception becomes
            // E_OUTOFMEMORY in the handler at the end.
            if (name.size() > max_name_length)
                throw std::bad_alloc();
            unique_bstr function_name(SysAllocStringLen(name.data(), static_cast<UINT>(name.size())));
            if (!function_name)
                throw std::bad_alloc();
            hr = factory->GetFunction(function_name.get(), created.put());
            if (FAILED(hr)) {
                return failure(hr, L"Cannot create GPFunction object: " + name + L" from GPFunctionFactory."
                        + pending_error_message(L""));
            }
        } else if (object) {
            created = object.as<IGPFunction>();
        }
        // Reached when the class does not offer IGPFunction, or when the factory reported success
        // but gave no function. `*function` is written only past this point, and detach passes the
        // reference to the caller.
        if (!created)
            return failure(1, L"Cannot create GPFunction object: " + id);
        *function = created.detach();
        return {};
    } catch (const std::bad_alloc&) {
        // No message here, since building one would need memory again.
        return utbx::error_type(E_OUTOFMEMORY);
    } catch (...) {
        return utbx::error_type(E_FAIL);
    }
}

}  // namespace lib_utbx
