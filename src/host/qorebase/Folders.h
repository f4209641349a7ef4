// Qorebase folders: the user's temporary and local application-data folders, the install
// folder and its resources, and the loader of a module's localized resource module.
#pragma once

#include "host/qorebase/String.h"
#include "platform/module.h"
#include "platform/win_types.h"

// The user's private temporary folder, ending in '/' (GetTempPathW); empty when it cannot
// be had.
String AfGetTempFolder();

// The user's local application-data folder (FOLDERID_LocalAppData), joined with `subfolder`
// when that is not empty (it may hold several components), without a trailing separator.
// With `create`, the folders on the way that are missing are made with mode 0700. Empty
// when there is no such folder to be had (no home folder, or one that cannot be made).
String AfGetLocalAppDataFolder(const String& subfolder, bool create = false);

// The install folder, without a trailing separator: the setting VORN_INSTALL_DIR (an
// environment variable) when it is set and not empty, else the parent of the folder that
// holds this library's module file. Read anew on each call.
String AfGetInstallFolder();
// The folder "Resources" in the install folder.
String AfGetInstallResourcesFolder();

// The core library's module as the loader names it, and the name of its install-folder
// export. Code that must also run where the core library is not loaded finds it with
// GetModuleHandleW(qorebase_module_name) and the export with GetProcAddress.
inline constexpr wchar_t qorebase_module_name[] = L"libvorn_qorebase.so";
inline constexpr char qorebase_install_folder_export[] = "QorebaseGetInstallFolder";

// The core library's module when it is loaded in the process, else null. No reference is
// taken.
inline HMODULE AfFindCoreModule() { return GetModuleHandleW(qorebase_module_name); }

// The export: AfGetInstallFolder() with the return rules of GetEnvironmentVariableW. When
// the folder and its terminator fit in `size` characters, copies them and returns the
// length; otherwise (a null buffer counts as size 0) returns the size needed, terminator
// included, and copies nothing. 0 when there is no install folder.
extern "C" DWORD QorebaseGetInstallFolder(LPWSTR buffer, DWORD size);
using qorebase_install_folder_function = DWORD (*)(LPWSTR buffer, DWORD size);

// The module that holds the localized resources of `module`, loaded with one reference that
// the caller gives back with FreeLibrary; null when there is none, and the caller then
// serves its resources itself. There is none unless a loader has been set.
HINSTANCE AfLoadLocalizedResourceModule(HINSTANCE module);

using localized_resource_loader = HINSTANCE (*)(HINSTANCE module);
// Makes `loader` (null: none) the loader behind AfLoadLocalizedResourceModule and returns
// the one it replaces, so that it can be put back.
localized_resource_loader set_localized_resource_loader(localized_resource_loader loader);
