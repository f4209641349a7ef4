// Files by handle over file descriptors.
#include "platform/fileapi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>

#include "platform/file_time_internal.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace {

constexpr DWORD known_flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL;

struct file_object {
    int fd;
};

// The handles given out and not yet closed, so that a stale or foreign value is refused
// rather than taken for a descriptor.
struct handle_table {
    std::mutex mutex;
    std::unordered_set<const void*> open;
};

// Never destroyed: modules close their handles from their own clean-ups, which may run after
// this library's statics are gone.
handle_table& handles()
{
    static handle_table* const table = new handle_table;
    return *table;
}

HANDLE fail(DWORD error)
{
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

file_object* find(HANDLE object)
{
    handle_table& table = handles();
    std::scoped_lock lock(table.mutex);
    return table.open.count(object) != 0 ? static_cast<file_object*>(object) : nullptr;
}

// The birth time when the file system keeps one.
bool birth_time(int fd, FILETIME& time)
{
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0)
        return false;
    time = platform_detail::filetime_of(timespec{static_cast<time_t>(info.stx_btime.tv_sec),
                                                 static_cast<long>(info.stx_btime.tv_nsec)});
    return true;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR file_name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*security*/, DWORD disposition,
                   DWORD flags, HANDLE template_file)
{
    if (file_name == nullptr || (access != 0 && access != GENERIC_READ) || disposition != OPEN_EXISTING ||
        (flags & ~known_flags) != 0 || template_file != nullptr)
        return fail(ERROR_INVALID_PARAMETER);
    const std::string path = text::to_utf8(file_name);
    // Information only needs no permission on the file itself; a read must not block on a
    // pipe or device.
    const int open_flags = (access == 0 ? O_PATH : O_RDONLY | O_NONBLOCK) | O_CLOEXEC;
    int fd = -1;
    do {
        fd = ::open(path.c_str(), open_flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(win32_error_from_errno(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(win32_error_from_errno(error));
    }
    if (S_ISDIR(info.st_mode) && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
        ::close(fd);
        return fail(ERROR_ACCESS_DENIED);
    }
    auto* object = new (std::nothrow) file_object{fd};
    if (object == nullptr) {
        ::close(fd);
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    try {
        handle_table& table = handles();
        std::scoped_lock lock(table.mutex);
        table.open.insert(object);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        delete object;
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return object;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    const file_object* object = find(file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat info {};
    if (::fstat(object->fd, &info) != 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    BY_HANDLE_FILE_INFORMATION result{};
    constexpr mode_t any_write = S_IWUSR | S_IWGRP | S_IWOTH;
    if (S_ISDIR(info.st_mode))
        result.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
    else if ((info.st_mode & any_write) == 0)
        result.dwFileAttributes = FILE_ATTRIBUTE_READONLY;
    else
        result.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    result.ftLastAccessTime = platform_detail::filetime_of(info.st_atim);
    result.ftLastWriteTime = platform_detail::filetime_of(info.st_mtim);
    if (!birth_time(object->fd, result.ftCreationTime))
        result.ftCreationTime = result.ftLastWriteTime;
    const auto device = static_cast<ULONGLONG>(info.st_dev);
    const auto inode = static_cast<ULONGLONG>(info.st_ino);
    const auto size = static_cast<ULONGLONG>(info.st_size);
    result.dwVolumeSerialNumber = static_cast<DWORD>(device);
    result.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    result.nFileSizeLow = static_cast<DWORD>(size);
    result.nNumberOfLinks = static_cast<DWORD>(info.st_nlink);
    result.nFileIndexHigh = static_cast<DWORD>(inode >> 32);
    result.nFileIndexLow = static_cast<DWORD>(inode);
    *information = result;
    return TRUE;
}

BOOL CloseHandle(HANDLE object)
{
    file_object* file = nullptr;
    {
        handle_table& table = handles();
        std::scoped_lock lock(table.mutex);
        if (table.open.erase(object) != 0)
            file = static_cast<file_object*>(object);
    }
    if (file == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::close(file->fd);
    delete file;
    return TRUE;
}
