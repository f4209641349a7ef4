// The process's environment, current directory, identities and clock, and the user's
// temporary and application-data folders. Failures set the thread's last error.
#pragma once

#include "platform/guid.h"
#include "platform/win_types.h"

using PWSTR = wchar_t*;
using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const KNOWNFOLDERID&;

// Environment variables, in wide text (stored as UTF-8). Every access in the layer is
// serialised by one process-wide lock; code that calls the C library's getenv or setenv
// directly bypasses it and is not safe against these functions.
//
// When the value and its terminator fit in `size` characters, copies them and returns the
// length without the terminator; otherwise (a null buffer counts as size 0) returns the
// size needed, terminator included, and copies nothing. An empty value gives 0 with
// ERROR_SUCCESS; an unset variable 0 with ERROR_ENVVAR_NOT_FOUND.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// Sets the variable, or removes it when `value` is null. An empty name or one with '=':
// FALSE and ERROR_INVALID_PARAMETER.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

// The current directory, with no length limit, and the same return rules as
// GetEnvironmentVariableW. A current directory that no longer exists: 0 and the error.
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer);
// Changes the process's current directory, with no length limit; on failure it stays as
// it was.
BOOL SetCurrentDirectoryW(LPCWSTR path);

DWORD GetCurrentProcessId();
// The kernel's id of the calling thread; ids are reused after a thread ends.
DWORD GetCurrentThreadId();

// Milliseconds from the layer's clock (platform/clock.h): GetTickCount wraps at 2^32, as on
// the real platform.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// The user's private temporary folder, ending in '/': $TMPDIR (when absolute, else /tmp)
// joined with "vorn-<uid>". It is created with mode 0700 when missing. An existing entry
// must be a directory (not a symbolic link) owned by the user; its mode is made 0700 when
// it allows more. Anything else: 0 and ERROR_ACCESS_DENIED; the shared folder itself is
// never handed out. Return rules as GetEnvironmentVariableW.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);

// {F1B32785-6FBA-4FCF-9D55-7B8E7F157091}: $XDG_DATA_HOME when absolute, else
// $HOME/.local/share.
inline constexpr KNOWNFOLDERID FOLDERID_LocalAppData = guid_from_literal("F1B32785-6FBA-4FCF-9D55-7B8E7F157091");

inline constexpr DWORD KF_FLAG_DEFAULT = 0;
// Skip the check that the folder exists.
inline constexpr DWORD KF_FLAG_DONT_VERIFY = 0x4000;
// Create the folder, and its missing parents, with mode 0700 when it does not exist.
inline constexpr DWORD KF_FLAG_CREATE = 0x8000;

// The folder's path without a trailing separator, in task memory the caller frees with
// CoTaskMemFree; *path is null after a failure. `token` must be null (the current user).
// Unknown folder or a token: E_INVALIDARG. A folder that does not exist (without
// KF_FLAG_CREATE or KF_FLAG_DONT_VERIFY): HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND). No
// home folder: HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND). Other flags are ignored.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path);
