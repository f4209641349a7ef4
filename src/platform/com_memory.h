// COM task memory: the allocator for buffers that change hands across a COM call.
#pragma once

#include "platform/win_types.h"

LPVOID CoTaskMemAlloc(SIZE_T size);
// Null `block` allocates; a size of 0 frees `block` and returns null.
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size);
void CoTaskMemFree(LPVOID block);
