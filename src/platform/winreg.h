// The registry functions of the Windows runtime, with their real names, constants and
// return codes, over the store of registry_store.h.
//
// Three predefined keys are separate trees: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE (no merged view). Key names compare case-insensitively (ASCII and the
// simple case pairs of Latin-1, Latin Extended-A, Greek and Cyrillic) and keep the case they
// were created with; '\' separates the components of a path, and a component is 1 to 255
// characters. A single trailing '\' is ignored; a leading '\' or an empty component in the
// middle gives ERROR_BAD_PATHNAME. Names are stored as Unicode: a wide unit that is not a
// Unicode scalar value becomes U+FFFD. Keys nest at most 512 levels below their root.
//
// Value data and its sizes. The registry's own layout of text is UTF-16LE, while a wide
// character here is a 32-bit wchar_t. So, for the string types REG_SZ, REG_EXPAND_SZ and
// REG_MULTI_SZ only:
//  - sizes handed in and handed out are bytes of wchar_t units: a caller writes "Free" with
//    its terminator as (4 + 1) * sizeof(wchar_t) bytes, and a query of it reports that same
//    size and delivers wchar_t units;
//  - the stored form (and the store's file) holds the same units as UTF-16LE, two bytes per
//    unit below U+10000 and a surrogate pair above: that "Free" is stored as 10 bytes.
// A string value set with a byte count that is not a multiple of sizeof(wchar_t) is refused
// with ERROR_INVALID_PARAMETER. Stored text that is not clean UTF-16 (possible only through
// the file) is delivered with U+FFFD for each bad unit, and an odd trailing stored byte is
// delivered as one byte, so its reported size is not a multiple of sizeof(wchar_t) either.
// Every other type (REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE, ...) keeps the caller's
// bytes exactly, and its sizes are those bytes. Values enumerate in case-insensitive
// sorted order of their names, as subkeys do.
//
// Handles. RegOpenKeyExW and RegCreateKeyExW hand out a handle that records the access
// asked for; it stays valid until RegCloseKey. Reading values and key information needs
// KEY_QUERY_VALUE, enumerating subkeys KEY_ENUMERATE_SUB_KEYS, setting and deleting values
// KEY_SET_VALUE, and creating a key that does not exist yet KEY_CREATE_SUB_KEY on the handle
// it is created through; lacking it gives ERROR_ACCESS_DENIED. Opening through a handle and
// deleting a subkey need no particular access. The predefined keys carry every right and
// need no closing. A handle whose key was deleted gives ERROR_KEY_DELETED for everything
// but RegCloseKey; an unknown or closed handle gives ERROR_INVALID_HANDLE.
//
// Every key has a last-write time (registry_set_clock), set when the key is created, when
// one of its values is set or deleted and when a direct subkey is created or deleted.
//
// A store kept in a file can also answer ERROR_REGISTRY_CORRUPT (the file cannot be read
// as a store), ERROR_CANTREAD (it cannot be read at all) or ERROR_CANTWRITE (a change could
// not be saved: it is then undone).
#pragma once

#include "platform/win_error.h"
#include "platform/win_types.h"

using LSTATUS = LONG;
using ACCESS_MASK = DWORD;
using REGSAM = ACCESS_MASK;
using PHKEY = HKEY*;

// Security attributes are accepted and ignored: the store has no security.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// The predefined keys, sign-extended to pointer width as on the real platform.
#define VORN_PREDEFINED_HKEY(value) \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG_PTR>(static_cast<LONG>(value)))))
#define HKEY_CLASSES_ROOT VORN_PREDEFINED_HKEY(0x80000000u)
#define HKEY_CURRENT_USER VORN_PREDEFINED_HKEY(0x80000001u)
#define HKEY_LOCAL_MACHINE VORN_PREDEFINED_HKEY(0x80000002u)

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights. The KEY_WOW64_* view selectors are accepted and have no effect.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyExW options (only non-volatile keys exist) and dispositions.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens `sub_key` under `key`, creating it and any missing keys on the way. `sub_key` must
// not be null; an empty one opens `key` itself. The class text and the security attributes
// are ignored; options other than REG_OPTION_NON_VOLATILE give ERROR_INVALID_PARAMETER.
// `*result` is the new handle, or null after a failure; `disposition` (may be null) tells
// whether the last key was created or already there.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR sub_key, DWORD reserved, LPWSTR class_text, DWORD options,
    REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);

// Opens an existing key; a null or empty `sub_key` opens `key` itself. ERROR_FILE_NOT_FOUND
// when a component is missing. `*result` is null after a failure.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR sub_key, DWORD options, REGSAM desired, PHKEY result);

// Sets a value (a null or empty name is the default value), replacing its type and data and
// keeping the case of an existing name. Null `data` with a nonzero size gives ERROR_NOACCESS.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);

// Reads a value. `type`, `data` and `size` may each be null, but `data` needs `size`. With
// null `data`, `*size` receives the size the data needs. With a buffer, `*size` is its size
// on entry and the size of the data on return; a buffer that is too small gives
// ERROR_MORE_DATA with the needed size in `*size` and undefined buffer contents.
// ERROR_FILE_NOT_FOUND when there is no such value.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);

// The subkey at `index` in case-insensitive sorted order. `*name_chars` is the buffer size in
// characters on entry and the name's length without its terminator on return. A name that
// does not fit with its terminator gives ERROR_MORE_DATA and leaves `*name_chars` unchanged;
// an index past the end gives ERROR_NO_MORE_ITEMS. Keys have no class text: a class buffer
// receives an empty text. `last_write` may be null.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD name_chars, LPDWORD reserved,
    LPWSTR class_text, LPDWORD class_chars, FILETIME* last_write);

// The value at `index` in case-insensitive sorted order of the value names: the name buffer
// as in RegEnumKeyExW and the type and data as in RegQueryValueExW.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR value_name, LPDWORD value_name_chars, LPDWORD reserved,
    LPDWORD type, LPBYTE data, LPDWORD size);

// Counts and longest lengths of a key; every output may be null. The longest subkey and value
// names are in characters without the terminator, the longest data in bytes of the callers'
// form (see above). Class text and security descriptor are empty.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR class_text, LPDWORD class_chars, LPDWORD reserved, LPDWORD subkeys,
    LPDWORD max_subkey_chars, LPDWORD max_class_chars, LPDWORD values, LPDWORD max_value_name_chars,
    LPDWORD max_value_bytes, LPDWORD security_descriptor_bytes, FILETIME* last_write);

// Deletes `sub_key` (not null; empty deletes `key` itself) with its values. A key that has
// subkeys, and a predefined key, give ERROR_ACCESS_DENIED. Handles still open on the deleted
// key answer ERROR_KEY_DELETED from then on.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR sub_key);

// Deletes a value; ERROR_FILE_NOT_FOUND when there is none.
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR value_name);

// Closes a handle. Closing a predefined key succeeds and does nothing.
LSTATUS RegCloseKey(HKEY key);
