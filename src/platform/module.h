// Modules: HMODULE is the base address of a loaded image, as on the real platform, and
// dynamic libraries load through the system's dynamic loader. Failures set the thread's
// last error.
#pragma once

#include "platform/win_types.h"

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_PIN = 0x1;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// Accepted for compatibility; without LOAD_LIBRARY_SEARCH_APPLICATION_DIR the path given is
// loaded as it is.
inline constexpr DWORD LOAD_WITH_ALTERED_SEARCH_PATH = 0x8;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR = 0x100;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_APPLICATION_DIR = 0x200;
inline constexpr DWORD LOAD_LIBRARY_SEARCH_DEFAULT_DIRS = 0x1000;

// The reasons a module's entry routine is called with.
inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// Null gives the main program. A name with a '/' is compared with the full path of each
// loaded image, any other name with the last component of that path (case-sensitive, as
// file names are here). No reference is taken. Not loaded: null and ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR module_name);

// Finds a module by name (as GetModuleHandleW) or, with GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
// the module holding the address passed as `module_name` (this is how a shared library
// finds its own handle). Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the module
// gets one more reference, which the caller releases with FreeLibrary. With
// GET_MODULE_HANDLE_EX_FLAG_PIN the module stays mapped until the process ends, whatever
// FreeLibrary does later (PIN and UNCHANGED_REFCOUNT together are refused). On failure
// *module is null and the result FALSE: ERROR_MOD_NOT_FOUND when no module matches,
// ERROR_INVALID_PARAMETER for a null `module` or other flags.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR module_name, HMODULE* module);

// The full path of the module's file (null: the main program), without a length limit.
// When it fits, returns its length without the terminator. When `size` is too small,
// copies size - 1 characters and a terminator, returns `size` and sets
// ERROR_INSUFFICIENT_BUFFER. A handle that is no loaded image gives 0 and
// ERROR_MOD_NOT_FOUND.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR file_name, DWORD size);

// Loads a shared library with all its symbols bound, keeping its symbols out of the global
// scope. A path with a '/' is loaded by its full path (a relative one against the current
// directory); a bare name goes through the loader's library search. Each successful call
// takes one reference, released by FreeLibrary. Failure (missing file, not a library, a
// dependency missing): null and ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryW(LPCWSTR file_name);
// `file` must be null; `flags` may combine LOAD_WITH_ALTERED_SEARCH_PATH and the
// LOAD_LIBRARY_SEARCH_* folder flags; anything else gives ERROR_INVALID_PARAMETER. With
// LOAD_LIBRARY_SEARCH_APPLICATION_DIR (0x200) an absolute path is loaded as it is and a
// relative path or a bare name only from the main program's folder: never against the
// current directory or through the loader's search. The other folder flags change nothing
// here (the loader's own search serves a bare name, a path is taken as given).
HMODULE LoadLibraryExW(LPCWSTR file_name, HANDLE file, DWORD flags);

// The address of an exported symbol defined in the module itself (null module: the main
// program), looked up by its narrow symbol name as the linker knows it. Missing symbol, or one
// only a dependency defines: null and ERROR_PROC_NOT_FOUND; ordinals are not supported and
// give the same. A handle that is no loaded image gives ERROR_MOD_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);

// Releases one reference taken by LoadLibraryW or GetModuleHandleExW; the library unloads
// when the loader's last reference goes. A module the program was linked against and never
// loaded by those calls stays and the call succeeds. A handle that is no loaded image:
// FALSE and ERROR_INVALID_HANDLE.
BOOL FreeLibrary(HMODULE module);

// There are no per-thread module notifications here: TRUE, nothing done.
BOOL DisableThreadLibraryCalls(HMODULE module);
