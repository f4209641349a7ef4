// GUID, interface and class identifiers, and their text forms.
#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "platform/win_error.h"
#include "platform/win_types.h"

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using UUID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFCATID = const CATID&;
using LPGUID = GUID*;
using LPCLSID = CLSID*;

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }

namespace platform_detail {

constexpr int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr std::uint64_t hex_field(std::string_view text, std::size_t pos, std::size_t digits)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int d = hex_digit(text[pos + i]);
        if (d < 0)
            throw std::invalid_argument("bad hex digit in GUID literal");
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return value;
}

}  // namespace platform_detail

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces. Meant for
// literals in constant expressions, where a malformed literal stops the build; text from
// outside goes through CLSIDFromString or IIDFromString instead.
constexpr GUID guid_from_literal(std::string_view text)
{
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        throw std::invalid_argument("malformed GUID literal");
    GUID g{};
    g.Data1 = static_cast<DWORD>(platform_detail::hex_field(text, 0, 8));
    g.Data2 = static_cast<WORD>(platform_detail::hex_field(text, 9, 4));
    g.Data3 = static_cast<WORD>(platform_detail::hex_field(text, 14, 4));
    g.Data4[0] = static_cast<BYTE>(platform_detail::hex_field(text, 19, 2));
    g.Data4[1] = static_cast<BYTE>(platform_detail::hex_field(text, 21, 2));
    for (std::size_t i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<BYTE>(platform_detail::hex_field(text, 24 + 2 * i, 2));
    return g;
}

// Interface identifiers: COM_INTERFACE(IName, "iid") declares the interface struct and binds
// its identifier, so that uuidof<IName>() gives it. The binding is an exact-type lookup, so
// an interface declared without the macro does not silently answer its base's identifier.
template <class T>
struct iid_tag {};

#define COM_INTERFACE(name, iid_text)                                                     \
    struct name;                                                                           \
    constexpr IID com_interface_iid(iid_tag<name>) { return guid_from_literal(iid_text); } \
    struct name

template <class I>
inline constexpr IID iid_of_v = com_interface_iid(iid_tag<std::remove_cv_t<I>>{});

template <class I>
constexpr const IID& uuidof()
{
    return iid_of_v<I>;
}

template <class I>
constexpr const IID& uuidof(I*)
{
    return iid_of_v<I>;
}

// Text forms. StringFromGUID2 writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case
// and returns the characters written including the terminating zero (39), or 0 when the
// buffer is shorter than that.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int max_chars);
// The same text in task memory; the caller frees it with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// Parse exactly 38 characters, braces included, hex digits of either case. CLSIDFromString
// answers CO_E_CLASSSTRING for a malformed text, IIDFromString E_INVALIDARG; the output is
// GUID_NULL after a failure. A null text gives GUID_NULL and S_OK, as the platform does.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);

struct guid_hash {
    std::size_t operator()(const GUID& g) const noexcept;
};

template <>
struct std::hash<GUID> : guid_hash {};
