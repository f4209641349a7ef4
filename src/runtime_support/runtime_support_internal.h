// Helpers shared by the files of this folder.
#pragma once

#include <optional>
#include <string>

#include "platform/win_types.h"

namespace lib_utbx::internal {

// The value of an environment variable, empty when it is set to nothing; none when it is
// not set. The thread's last error is left as it was.
std::optional<std::wstring> environment_value(LPCWSTR name);

}  // namespace lib_utbx::internal
