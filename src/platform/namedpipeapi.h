// Anonymous pipes, as file handles: ReadFile reads them, CloseHandle closes them, and
// CreateProcessW hands them to a child as its standard streams. Failures set the thread's
// last error.
#pragma once

#include "platform/processthreadsapi.h"
#include "platform/win_types.h"

using PHANDLE = HANDLE*;

inline constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001;

// A pipe: *read_end reads what is written to *write_end. `size` is a hint for the
// buffer (0: the system's default). Both handles are the caller's to close.
BOOL CreatePipe(PHANDLE read_end, PHANDLE write_end, LPSECURITY_ATTRIBUTES attributes, DWORD size);

// Only HANDLE_FLAG_INHERIT is known; it is accepted and has no further effect, since a child
// gets no descriptor but the three standard streams it is given.
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags);

// How many bytes a read of the pipe would get now, without waiting (`buffer` must be null:
// data is not copied). A pipe whose writers have all gone and that holds nothing: FALSE and
// ERROR_BROKEN_PIPE.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytes_read, LPDWORD total_available,
                   LPDWORD bytes_left_this_message);
