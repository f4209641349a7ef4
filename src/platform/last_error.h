// The calling thread's last Win32 error, and the mapping from the C library's errno.
#pragma once

#include "platform/win_error.h"
#include "platform/win_types.h"

DWORD GetLastError();
void SetLastError(DWORD error);

// The Win32 error code closest to an errno value (ERROR_GEN_FAILURE when none is).
DWORD win32_error_from_errno(int error);
// The same as an HRESULT of the storage facility, as file and stream operations report it.
HRESULT storage_error_from_errno(int error);
// Records errno's Win32 code as the thread's last error and returns it.
DWORD set_last_error_from_errno(int error);
