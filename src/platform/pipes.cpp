// Anonymous pipes over pipe2 and named pipes over FIFOs, entered as file handles.
#include "platform/namedpipeapi.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "platform/fileapi.h"
#include "platform/fileapi_internal.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "platform/environment.h"
#include "platform/win_error.h"

namespace {

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

constexpr std::wstring_view pipe_prefix = L"\\\\.\\pipe\\";

// The folder of the named pipes, made when missing; it must be the user's own and private.
DWORD pipe_folder(std::string& folder)
{
    wchar_t temporary[1024];
    const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(temporary)), temporary);
    // Zero means failure, and 1024 or more means the path did not fit, so the array then holds no
    // usable text.
    if (length == 0 || length >= std::size(temporary))
        return ERROR_PATH_NOT_FOUND;
    folder = text::to_utf8(std::wstring_view(temporary, length)) + "pipe";
    // An existing folder is accepted at this point because the checks below judge new and old ones
    // alike.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return ERROR_PATH_NOT_FOUND;
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link fails S_ISDIR even if it leads to a
    // private folder. One permission bit for group or others is enough to refuse: mode 0750 leaves
    // 050 under the mask, 0700 leaves 0.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0)
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

HANDLE fail_handle(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

// Turns a name such as \\.\pipe\log into a FIFO called log in the private folder. Name and modes
// are checked before the folder or FIFO is made, so a call refused for its arguments leaves
// nothing on disk.
HANDLE create_named_pipe(LPCWSTR name, DWORD open_mode, DWORD pipe_mode)
{
    if (name == nullptr)
        return fail_handle(ERROR_INVALID_PARAMETER);
    const std::wstring_view full(name);
    if (full.size() <= pipe_prefix.size() || full.substr(0, pipe_prefix.size()) != pipe_prefix)
        return fail_handle(ERROR_INVALID_NAME);
    const std::wstring_view base = full.substr(pipe_prefix.size());
    // The base becomes a single path component, so separators and the two dot names, which would
    // lead out of the folder, are refused.
    if (base == L"." || base == L".." || base.find_first_of(std::wstring_view(L"/\\\0", 3)) != std::wstring_view::npos)
        return fail_handle(ERROR_INVALID_NAME);
    const DWORD access = open_mode & PIPE_ACCESS_DUPLEX;
    if (access == 0 || (open_mode & ~(PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE)) != 0 ||
        (pipe_mode & ~PIPE_NOWAIT) != 0)
        return fail_handle(ERROR_INVALID_PARAMETER);
    std::string path;
    if (const DWORD error = pipe_folder(path); error != ERROR_SUCCESS)
        return fail_handle(error);
    path += "/" + text::to_utf8(base);
    // mkfifo fails on an existing name, so a second pipe of that name is refused with or without
    // FILE_FLAG_FIRST_PIPE_INSTANCE.
    if (::mkfifo(path.c_str(), 0600) != 0)
        return fail_handle(errno == EEXIST ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    // Read and write: a FIFO opened so never waits for a peer.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Without the unlink, a failed open would leave the FIFO behind and the next call for this
    // name would meet EEXIST.
    if (fd < 0) {
        ::unlink(path.c_str());
        return fail_handle(ERROR_ACCESS_DENIED);
    }
    HANDLE pipe = platform_internal::handle_for_descriptor(fd, path.c_str());
    return pipe != nullptr ? pipe : fail_handle(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace

HANDLE CreateNamedPipeW(LPCWSTR name, DWORD open_mode, DWORD pipe_mode, DWORD, DWORD, DWORD, DWORD,
                        LPSECURITY_ATTRIBUTES)
{
    try {
        return create_named_pipe(name, open_mode, pipe_mode);
    } catch (const std::bad_alloc&) {
        return fail_handle(ERROR_NOT_ENOUGH_MEMORY);
    }
}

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
    // Either wrap can fail by itself. The handle that was made is closed, and the caller's outputs
    // stay null as set above.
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

// Checks its arguments and stores nothing. What a child receives is settled in create_process,
// which closes all descriptors from 3 up.
BOOL SetHandleInformation(HANDLE object, DWORD mask, DWORD)
{
    if (platform_internal::descriptor_of(object) < 0)
        return fail(ERROR_INVALID_HANDLE);
    if ((mask & ~HANDLE_FLAG_INHERIT) != 0)
        return fail(ERROR_INVALID_PARAMETER);
    return TRUE;
}

// Counts the waiting bytes without taking them. Copying them out is not supported, so a buffer
// with a size above zero is refused.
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
    // FIONREAD gives 0 both for an idle pipe and for one whose writers are gone; the poll, which
    // does not wait, tells them apart. Data left by a closed writer is reported first: with 5
    // bytes unread the call gives 5, and ERROR_BROKEN_PIPE comes once they are read.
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
