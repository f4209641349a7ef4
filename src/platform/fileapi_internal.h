// File handles shared with the rest of the layer: pipes are file handles over descriptors,
// and a child's standard streams come from them.
#pragma once

#include "platform/win_types.h"

namespace platform_internal {

// A new file handle that owns `fd` (closed with CloseHandle), or null when there is no
// memory for it (the descriptor is then closed). `remove_at_close`, when given, is a path
// removed with the descriptor (also when no handle could be made).
HANDLE handle_for_descriptor(int fd, const char* remove_at_close = nullptr);

// The descriptor behind a file handle, or -1 when `object` is not one.
int descriptor_of(HANDLE object);

}  // namespace platform_internal
