// The folders the toolbox-format code computes once per process: the local cache root, the
// message cache under it, and the application's install folder.
//
// Folder texts use '/'; texts read from the registry or the environment may use '\' and
// are taken with either separator.
#pragma once

#include <string>

namespace lib_utbx {

// The local cache root, without a trailing separator; computed on the first call. It is a
// folder only this user can change:
//  1. "Cache Path" under HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER,
//     "SOFTWARE\Vorn\Lumorex\Settings" (REG_SZ or REG_EXPAND_SZ, taken literally);
//  2. LOCALAPPDATA/VORN/Local Caches, when the variable LOCALAPPDATA is set;
//  3. the user's private temporary folder.
// A candidate counts when it is an absolute path to an existing folder (not a link) that
// belongs to this user and that neither group nor others may write. Empty only when even
// the temporary folder cannot be had.
std::wstring cache_root();

// The cache root joined with "CfMsgCacheV1". When nothing is there it is created, with mode
// 0700 (a failure is ignored); the path is returned either way. Empty when the cache root
// is.
std::wstring message_cache_folder();

// The install folder, without a trailing separator, or empty; computed on the first call.
// While the core library (Qorebase) is loaded, the folder its install-folder export gives,
// when "bin/<core library file>" exists under it; the registry is then not consulted.
// Otherwise "InstallDir" under HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER, each first in
// "SOFTWARE\Vorn\Lumorex" and then in "SOFTWARE\Vorn\Lumorex1.0": the first under which
// "bin/<core library file>" exists.
std::wstring install_dir();

}  // namespace lib_utbx
