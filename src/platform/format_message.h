// Message texts of system error codes, and the local memory they may be returned in.
#pragma once

#include <cstdarg>

#include "platform/win_types.h"

using HLOCAL = void*;

inline constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x100;
inline constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
inline constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;
inline constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0xFF;

// The text of a system code: a Win32 error code, or an HRESULT of FACILITY_WIN32 for its
// code. Codes with a C library counterpart take the C library's text for that errno; the
// others have short texts of this layer. One language serves every language id. The text
// has no inserts and no line end.
//
// `flags` must hold FORMAT_MESSAGE_FROM_SYSTEM and may add FORMAT_MESSAGE_IGNORE_INSERTS,
// FORMAT_MESSAGE_ALLOCATE_BUFFER and a width of 0 or FORMAT_MESSAGE_MAX_WIDTH_MASK
// (both leave the one-line texts as they are); anything else, or a `source`, gives
// ERROR_INVALID_PARAMETER. Without FORMAT_MESSAGE_ALLOCATE_BUFFER the text and its
// terminator go into `buffer` of `size` characters (ERROR_INSUFFICIENT_BUFFER when they do
// not fit); with it, `buffer` is taken as an LPWSTR* that receives a buffer of at least
// `size` characters (at most 32768) for LocalFree, or null after a failure. Returns the
// characters stored without the terminator, or 0 with the thread's last error set;
// a code without a text gives ERROR_MR_MID_NOT_FOUND.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD message_id, DWORD language_id, LPWSTR buffer, DWORD size,
                     va_list* arguments);

// Frees a buffer that FormatMessageW allocated; null is ignored. Returns null.
HLOCAL LocalFree(HLOCAL memory);
