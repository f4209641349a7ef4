// Anonymous pipes over pipe2, entered as file handles.
#include "platform/namedpipeapi.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fileapi.h"
#include "platform/fileapi_internal.h"
#include "platform/last_error.h"
#include "platform/win_error.h"

namespace {

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

}  // namespace

BOOL CreatePipe(PHANDLE read_end, PHANDLE write_end, LPSECURITY_ATTRIBUTES, DWORD size)
{
    if (read_end == nullptr || write_end == nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    *read_end = nullptr;
    *write_end = nullptr;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(errno == EMFILE || errno == ENFILE ? ERROR_TOO_MANY_OPEN_FILES : ERROR_GEN_FAILURE);
    if (size > 0)
        ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size));  // a hint: the default stays on refusal
    HANDLE reader = platform_internal::handle_for_descriptor(ends[0]);
    HANDLE writer = platform_internal::handle_for_descriptor(ends[1]);
    if (reader == nullptr || writer == nullptr) {
        if (reader != nullptr)
            CloseHandle(reader);
        if (writer != nullptr)
            CloseHandle(writer);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    *read_end = reader;
    *write_end = writer;
    return TRUE;
}

BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD)
{
    if (platform_internal::descriptor_of(object) < 0)
        return fail(ERROR_INVALID_HANDLE);
    if ((mask & ~HANDLE_FLAG_INHERIT) != 0)
        return fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD bytes_read, LPDWORD total_available,
                   LPDWORD bytes_left_this_message)
{
    const int fd = platform_internal::descriptor_of(pipe);
    if (fd < 0)
        return fail(ERROR_INVALID_HANDLE);
    if (buffer != nullptr && size > 0)
        return fail(ERROR_NOT_SUPPORTED);
    int available = 0;
    if (::ioctl(fd, FIONREAD, &available) != 0)
        return fail(ERROR_INVALID_HANDLE);
    if (available == 0) {
        pollfd state {fd, POLLIN, 0};
        if (::poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0)
            return fail(ERROR_BROKEN_PIPE);
    }
    if (bytes_read != nullptr)
        *bytes_read = 0;
    if (total_available != nullptr)
        *total_available = static_cast<DWORD>(available);
    if (bytes_left_this_message != nullptr)
        *bytes_left_this_message = 0;
    return TRUE;
}
