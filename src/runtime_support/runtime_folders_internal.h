// The computations behind the folders of runtime_folders.h, made afresh on each call.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace lib_utbx::internal {

std::wstring find_cache_root();
std::wstring message_cache_folder_under(const std::wstring& cache_root);
// `core_module` is the core library's module, or null when it is not loaded.
std::wstring find_install_dir(HMODULE core_module);

}  // namespace lib_utbx::internal
