/*
 * Converts GUIDs to and from their 38-character braced text and hashes them for use as container
 * keys. Both allocating text functions share one helper, which reserves task memory and lets
 * StringFromGUID2 fill it. Both parsing functions share parse_into and differ only in the error
 * they give for malformed text. Nothing here keeps state between calls.
 */
#include "platform/guid.h"

#include <cstring>

#include "platform/com_memory.h"

namespace {

// Leaves out the terminator, so buffers need one character more.
constexpr int guid_text_chars = 38;

// Fills from the last digit backwards, which gives leading zeros: 0x1F in 4 digits becomes 001F.
// Higher bits that do not fit are dropped, and no terminator is written.
void write_hex(LPOLESTR out, std::uint64_t value, int digits)
{
    static constexpr wchar_t digits_upper[] = L"0123456789ABCDEF";
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = digits_upper[value & 0xF];
        value >>= 4;
    }
}

int wide_hex_digit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return static_cast<int>(c - L'0');
    if (c >= L'a' && c <= L'f')
        return static_cast<int>(c - L'a' + 10);
    if (c >= L'A' && c <= L'F')
        return static_cast<int>(c - L'A' + 10);
    return -1;
}

// Stops at the first character that is not a hex digit, leaving in `value` what was read so far.
// Up to 16 digits fit without overflow.
bool read_hex(LPCOLESTR in, int digits, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = wide_hex_digit(in[i]);
        if (d < 0)
            return false;
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return true;
}

// Strict parse of "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; stops at the first unit that
// does not fit, so a shorter text never reads past its terminator.
bool parse_guid(LPCOLESTR text, GUID& out)
{
    if (text[0] != L'{')
        return false;
    // Indexes into the whole text, counting the opening brace as 0.
    static constexpr int dash_at[] = {9, 14, 19, 24};
    for (int i = 1; i < guid_text_chars - 1; ++i) {
        const bool dash = i == dash_at[0] || i == dash_at[1] || i == dash_at[2] || i == dash_at[3];
        if (dash ? text[i] != L'-' : wide_hex_digit(text[i]) < 0)
            return false;
    }
    if (text[guid_text_chars - 1] != L'}' || text[guid_text_chars] != L'\0')
        return false;
    // The loop above has already proved these positions to be hex digits, so the results of
    // read_hex can be ignored.
    std::uint64_t v = 0;
    read_hex(text + 1, 8, v);
    out.Data1 = static_cast<DWORD>(v);
    read_hex(text + 10, 4, v);
    out.Data2 = static_cast<WORD>(v);
    read_hex(text + 15, 4, v);
    out.Data3 = static_cast<WORD>(v);
    read_hex(text + 20, 2, v);
    out.Data4[0] = static_cast<BYTE>(v);
    read_hex(text + 22, 2, v);
    out.Data4[1] = static_cast<BYTE>(v);
    // The last group starts at 25; the sixth byte reads positions 35 and 36, just before the
    // closing brace at 37.
    for (int i = 0; i < 6; ++i) {
        read_hex(text + 25 + 2 * i, 2, v);
        out.Data4[2 + i] = static_cast<BYTE>(v);
    }
    return true;
}

HRESULT guid_to_task_memory(REFGUID guid, LPOLESTR* text)
{
    if (text == nullptr)
        return E_INVALIDARG;
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc((guid_text_chars + 1) * sizeof(OLECHAR)));
    if (*text == nullptr)
        return E_OUTOFMEMORY;
    // The block has exactly the size StringFromGUID2 asks for, so its return value needs no check.
    StringFromGUID2(guid, *text, guid_text_chars + 1);
    return S_OK;
}

HRESULT parse_into(LPCOLESTR text, GUID* out, HRESULT malformed)
{
    if (out == nullptr)
        return E_INVALIDARG;
    if (text == nullptr) {
        *out = GUID_NULL;
        return S_OK;
    }
    // Parsing into a local keeps a half-read value out of the caller's GUID.
    GUID parsed{};
    if (!parse_guid(text, parsed)) {
        *out = GUID_NULL;
        return malformed;
    }
    *out = parsed;
    return S_OK;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int max_chars)
{
    // A refused call leaves the buffer as it was, without even a terminator.
    if (buffer == nullptr || max_chars < guid_text_chars + 1)
        return 0;
    buffer[0] = L'{';
    write_hex(buffer + 1, guid.Data1, 8);
    buffer[9] = L'-';
    write_hex(buffer + 10, guid.Data2, 4);
    buffer[14] = L'-';
    write_hex(buffer + 15, guid.Data3, 4);
    buffer[19] = L'-';
    write_hex(buffer + 20, guid.Data4[0], 2);
    write_hex(buffer + 22, guid.Data4[1], 2);
    buffer[24] = L'-';
    for (int i = 0; i < 6; ++i)
        write_hex(buffer + 25 + 2 * i, guid.Data4[2 + i], 2);
    buffer[37] = L'}';
    buffer[38] = L'\0';
    return guid_text_chars + 1;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) { return guid_to_task_memory(clsid, text); }

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return guid_to_task_memory(iid, text); }

HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid) { return parse_into(text, clsid, CO_E_CLASSSTRING); }

HRESULT IIDFromString(LPCOLESTR text, IID* iid) { return parse_into(text, iid, E_INVALIDARG); }

std::size_t guid_hash::operator()(const GUID& g) const noexcept
{
    // The copy relies on GUID being 16 bytes without padding (4 + 2 + 2 + 8), so equal GUIDs give
    // equal words. Multiplying one word before the XOR keeps two equal halves from simply
    // cancelling to zero.
    std::uint64_t words[2];
    std::memcpy(words, &g, sizeof(words));
    return std::hash<std::uint64_t>{}(words[0] * 0x9E3779B97F4A7C15ull ^ words[1]);
}
