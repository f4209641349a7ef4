// Anonymous pipes, as file handles: ReadFile reads them, CloseHandle closes them, and
// CreateProcessW hands them to a child as its standard streams. Failures set the thread's
// last error.
#pragma once

#include "platform/processthreadsapi.h"
#include "platform/win_types.h"

using PHANDLE = HANDLE*;

inline constexpr DWORD HANDLE_FLAG_INHERIT = 0x00000001;

inline constexpr DWORD PIPE_ACCESS_INBOUND = 0x00000001;
inline constexpr DWORD PIPE_ACCESS_OUTBOUND = 0x00000002;
inline constexpr DWORD PIPE_ACCESS_DUPLEX = 0x00000003;
inline constexpr DWORD FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000;
inline constexpr DWORD PIPE_TYPE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_READMODE_BYTE = 0x00000000;
inline constexpr DWORD PIPE_WAIT = 0x00000000;
inline constexpr DWORD PIPE_NOWAIT = 0x00000001;
inline constexpr DWORD PIPE_UNLIMITED_INSTANCES = 255;

// A pipe: *read_end reads what is written to *write_end. `size` is a hint for the
// buffer (0: the system's default). Both handles are the caller's to close.
BOOL CreatePipe(PHANDLE read_end, PHANDLE write_end, LPSECURITY_ATTRIBUTES attributes, DWORD size);

// A named pipe "\\.\pipe\NAME": a FIFO NAME (mode 0600) in the folder "pipe" of the
// user's private temporary folder (GetTempPathW; made 0700 when missing), held open for
// reading and writing without blocking, and removed when the handle is closed. NAME is one
// path component (otherwise ERROR_INVALID_NAME). Only byte pipes are known (a message type or
// read mode: ERROR_INVALID_PARAMETER); the instance count, buffer sizes, time-out and
// security are accepted and have no effect. A name that is taken, by this process or another
// of the user's, is refused with ERROR_ACCESS_DENIED: one instance per name. On failure
// INVALID_HANDLE_VALUE.
HANDLE CreateNamedPipeW(LPCWSTR name, DWORD open_mode, DWORD pipe_mode, DWORD max_instances, DWORD out_buffer_size,
                        DWORD in_buffer_size, DWORD default_timeout, LPSECURITY_ATTRIBUTES attributes);

// Only HANDLE_FLAG_INHERIT is known; it is accepted and has no further effect, since a child
// gets no descriptor but the three standard streams it is given.
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD flags);

// How many bytes a read of the pipe would get now, without waiting (`buffer` must be null:
// data is not copied). A pipe whose writers have all gone and that holds nothing: FALSE and
// ERROR_BROKEN_PIPE.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytes_read, LPDWORD total_available,
                   LPDWORD bytes_left_this_message);
