// Handles of the process layer, closed through the one CloseHandle.
#pragma once

#include "platform/win_types.h"

namespace platform_internal {

// Closes a process, thread or job handle: true when `object` was one (a process still
// running is reaped later), false when the layer never gave it out.
bool close_process_handle(HANDLE object);

}  // namespace platform_internal
