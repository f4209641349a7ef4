// Child processes, their waits and exit codes, job objects over process groups, and the
// command-line splitting that children see. Failures set the thread's last error.
//
// A child runs in a process group of its own and gets only its three standard streams:
// every other descriptor is closed in it. No shell ever runs: a command line that starts
// with "cmd.exe /C" starts the file it names itself, and fails when that file is not an
// executable. Every child is reaped, also one whose handle was closed while it ran (at the
// layer's next process call); the layer installs no signal handler.
#pragma once

#include "platform/win_error.h"
#include "platform/win_types.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOW = STARTUPINFOW*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

inline constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
inline constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
inline constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
inline constexpr WORD SW_HIDE = 0;
inline constexpr WORD SW_SHOWNORMAL = 1;

// Starts a child. The program is `application_name` when given, else the first token of
// `command_line` (searched on the layer's PATH when it has no '/'); the child's argv is
// `command_line` split as CommandLineToArgvW splits it (just the program when null).
// `environment` is a block of "NAME=value" strings ending in an empty one (wide with
// CREATE_UNICODE_ENVIRONMENT, else bytes), or null for the process's own, read under the
// layer's environment lock. `current_directory` null keeps the parent's. Of the start-up
// information the show-window value is recorded only; with STARTF_USESTDHANDLES the child's
// three streams are the file or pipe handles given (null or INVALID_HANDLE_VALUE: the null
// device; another value: ERROR_INVALID_HANDLE), else it shares the parent's.
// On success the caller owns both handles in `information` and closes them with
// CloseHandle. A program that does not exist: ERROR_FILE_NOT_FOUND; one that cannot be
// run: ERROR_ACCESS_DENIED.
BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line, LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles, DWORD creation_flags,
                    LPVOID environment, LPCWSTR current_directory, LPSTARTUPINFOW startup_info,
                    LPPROCESS_INFORMATION information);

// The calling process's start-up information: `cb` set, everything else zero.
void GetStartupInfoW(LPSTARTUPINFOW startup_info);

// Waits until the process has ended (WAIT_OBJECT_0), `milliseconds` have passed
// (WAIT_TIMEOUT) or the handle is not one this layer gave out (WAIT_FAILED,
// ERROR_INVALID_HANDLE). INFINITE waits without limit. Time is the layer's clock: under a
// manual clock a timed wait looks once, then moves the clock by `milliseconds`.
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

// STILL_ACTIVE while the process runs; then its exit status, the code given to
// TerminateProcess or TerminateJobObject when one ended it, or 128 plus the signal that
// otherwise ended it.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);

// Ends the process (not its group) and reaps it; `exit_code` becomes its exit code. A
// process that has already ended: TRUE, its code unchanged.
BOOL TerminateProcess(HANDLE process, UINT exit_code);

// A job ends its processes together with everything they started in their process groups.
// `attributes` and `name` must be null (a named job: ERROR_NOT_SUPPORTED).
HANDLE CreateJobObjectW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name);
BOOL AssignProcessToJobObject(HANDLE job, HANDLE process);
// Kills the process group of every process in the job not yet reaped, and reaps them;
// those still running get `exit_code`. What a process started goes with it, also when the
// process itself had already ended but was not yet waited for; once it has been reaped (a
// wait or an exit code answered), its group is no longer the job's to end.
BOOL TerminateJobObject(HANDLE job, UINT exit_code);

// Splits a command line as the platform's C runtime does: blanks and tabs separate
// arguments; the program name (the first) ends at the next blank, or at the closing quote
// when it starts with one, and knows no escapes; afterwards 2n backslashes before '"' give n
// backslashes and the quote opens or closes a quoted part, 2n+1 give n backslashes and a
// literal '"'; backslashes elsewhere are literal; in a quoted part "" gives a literal '"'.
// An empty command line gives the running program's path. Returns one block for LocalFree
// holding the array and its strings, with *count set, or null with ERROR_INVALID_PARAMETER
// for a null `count`.
LPWSTR* CommandLineToArgvW(LPCWSTR command_line, int* count);

// A copy of the process's environment as a block of "NAME=value" strings ending in an empty
// one, read under the layer's environment lock; freed with FreeEnvironmentStringsW.
LPWSTR GetEnvironmentStringsW();
BOOL FreeEnvironmentStringsW(LPWSTR block);
