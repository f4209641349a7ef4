// Files by handle over file descriptors, folder listings over directory streams.
#include "platform/fileapi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_time_internal.h"
#include "platform/fileapi_internal.h"
#include "platform/last_error.h"
#include "platform/process_internal.h"
#include "platform/text.h"

namespace {

constexpr DWORD known_flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL;

struct file_object {
    int fd;
    // A path removed when the handle is closed (a named pipe's FIFO); empty for none.
    std::string remove_at_close;
};

struct find_object {
    DIR* folder;
};

enum class handle_kind { file, find };

// The handles given out and not yet closed, each with its kind, so that a stale or foreign
// value, or a handle of the other kind, is refused rather than taken for a descriptor.
struct handle_table {
    std::mutex mutex;
    std::unordered_map<const void*, handle_kind> open;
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

// The object behind a handle of that kind, or null.
template <class Object>
Object* find(HANDLE object, handle_kind kind)
{
    handle_table& table = handles();
    std::scoped_lock lock(table.mutex);
    const auto found = table.open.find(object);
    return found != table.open.end() && found->second == kind ? static_cast<Object*>(object) : nullptr;
}

// Enters a new object in the table; false when there is no memory for that.
bool enter(const void* object, handle_kind kind)
{
    try {
        handle_table& table = handles();
        std::scoped_lock lock(table.mutex);
        table.open.emplace(object, kind);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Takes a handle of that kind out of the table; its object, or null.
template <class Object>
Object* leave(HANDLE object, handle_kind kind)
{
    handle_table& table = handles();
    std::scoped_lock lock(table.mutex);
    const auto found = table.open.find(object);
    if (found == table.open.end() || found->second != kind)
        return nullptr;
    table.open.erase(found);
    return static_cast<Object*>(object);
}

// The birth time when the file system keeps one, of the open `fd` (with an empty `path`) or
// of `path` (with AT_FDCWD).
bool birth_time(int fd, FILETIME& time, const char* path = "")
{
    struct statx info {};
    const int flags = path[0] == '\0' ? AT_EMPTY_PATH : 0;
    if (::statx(fd, path, flags, STATX_BTIME, &info) != 0 || (info.stx_mask & STATX_BTIME) == 0)
        return false;
    time = platform_detail::filetime_of(timespec{static_cast<time_t>(info.stx_btime.tv_sec),
                                                 static_cast<long>(info.stx_btime.tv_nsec)});
    return true;
}

// The attributes of a file or folder as its status gives them.
DWORD attributes_of(const struct stat& info)
{
    constexpr mode_t any_write = S_IWUSR | S_IWGRP | S_IWOTH;
    if (S_ISDIR(info.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    return (info.st_mode & any_write) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// The attributes of a listed entry from the type its folder records; a folder that records
// none has the entry looked at, not following a link.
DWORD attributes_of(DIR* folder, const dirent& entry)
{
    unsigned char type = entry.d_type;
    if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(::dirfd(folder), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = IFTODT(info.st_mode);
    }
    switch (type) {
    case DT_DIR:
        return FILE_ATTRIBUTE_DIRECTORY;
    case DT_LNK:
        return FILE_ATTRIBUTE_REPARSE_POINT;
    case DT_REG:
        return FILE_ATTRIBUTE_NORMAL;
    default:
        return FILE_ATTRIBUTE_DEVICE;
    }
}

// Gives the folder's next entry in `data`; false at the end (ERROR_NO_MORE_FILES) or on a
// failing read (its error).
bool next_entry(DIR* folder, WIN32_FIND_DATAW& data)
{
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
        SetLastError(errno == 0 ? ERROR_NO_MORE_FILES : win32_error_from_errno(errno));
        return false;
    }
    // Field by field: clearing the whole structure, names and all, would cost more than
    // reading the entry.
    data.dwFileAttributes = attributes_of(folder, *entry);
    data.ftCreationTime = data.ftLastAccessTime = data.ftLastWriteTime = FILETIME{};
    data.nFileSizeHigh = data.nFileSizeLow = 0;
    data.dwReserved0 = data.dwFileAttributes == FILE_ATTRIBUTE_REPARSE_POINT ? IO_REPARSE_TAG_SYMLINK : 0;
    data.dwReserved1 = 0;
    // A name holds at most 255 bytes, which decode to fewer characters than the field has
    // room for.
    const std::string_view name(entry->d_name, std::min<std::size_t>(std::strlen(entry->d_name), MAX_PATH - 1));
    data.cFileName[text::from_utf8(name, data.cFileName)] = L'\0';
    data.cAlternateFileName[0] = L'\0';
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
    auto* object = new (std::nothrow) file_object{fd, {}};
    if (object == nullptr || !enter(object, handle_kind::file)) {
        ::close(fd);
        delete object;
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return object;
}

BOOL GetFileAttributesExW(LPCWSTR file_name, GET_FILEEX_INFO_LEVELS info_level, LPVOID file_information)
{
    if (file_name == nullptr || file_information == nullptr || info_level != GetFileExInfoStandard) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat info {};
    const std::string path = text::to_utf8(file_name);
    if (::stat(path.c_str(), &info) != 0) {
        SetLastError(win32_error_from_errno(errno));
        return FALSE;
    }
    WIN32_FILE_ATTRIBUTE_DATA result{};
    result.dwFileAttributes = S_ISDIR(info.st_mode) || S_ISREG(info.st_mode) ? attributes_of(info) : FILE_ATTRIBUTE_DEVICE;
    result.ftLastAccessTime = platform_detail::filetime_of(info.st_atim);
    result.ftLastWriteTime = platform_detail::filetime_of(info.st_mtim);
    if (path.empty() || !birth_time(AT_FDCWD, result.ftCreationTime, path.c_str()))
        result.ftCreationTime = FILETIME{};
    const auto size = static_cast<ULONGLONG>(info.st_size);
    result.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    result.nFileSizeLow = static_cast<DWORD>(size);
    *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(file_information) = result;
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information)
{
    const file_object* object = find<file_object>(file, handle_kind::file);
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
    result.dwFileAttributes = attributes_of(info);
    result.ftLastAccessTime = platform_detail::filetime_of(info.st_atim);
    result.ftLastWriteTime = platform_detail::filetime_of(info.st_mtim);
    if (!birth_time(object->fd, result.ftCreationTime))
        result.ftCreationTime = FILETIME{};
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

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD bytes_read, LPOVERLAPPED overlapped)
{
    const file_object* object = find<file_object>(file, handle_kind::file);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped != nullptr || (buffer == nullptr && size > 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (bytes_read != nullptr)
        *bytes_read = 0;
    ssize_t got = 0;
    do {
        got = ::read(object->fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        set_last_error_from_errno(errno);
        return FALSE;
    }
    if (got == 0 && size > 0) {
        // The end of a pipe is an error, as the writers' going is reported there.
        struct stat info {};
        if (::fstat(object->fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
            SetLastError(ERROR_BROKEN_PIPE);
            return FALSE;
        }
    }
    if (bytes_read != nullptr)
        *bytes_read = static_cast<DWORD>(got);
    return TRUE;
}

BOOL CloseHandle(HANDLE object)
{
    file_object* file = leave<file_object>(object, handle_kind::file);
    if (file == nullptr) {
        if (platform_internal::close_process_handle(object))
            return TRUE;
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::close(file->fd);
    if (!file->remove_at_close.empty())
        ::unlink(file->remove_at_close.c_str());
    delete file;
    return TRUE;
}

HANDLE FindFirstFileExW(LPCWSTR file_name, FINDEX_INFO_LEVELS info_level, LPVOID find_data,
                        FINDEX_SEARCH_OPS search_op, LPVOID search_filter, DWORD additional_flags)
{
    constexpr DWORD known = FIND_FIRST_EX_CASE_SENSITIVE | FIND_FIRST_EX_LARGE_FETCH;
    if (file_name == nullptr || find_data == nullptr ||
        (info_level != FindExInfoStandard && info_level != FindExInfoBasic) ||
        search_op != FindExSearchNameMatch || search_filter != nullptr || (additional_flags & ~known) != 0)
        return fail(ERROR_INVALID_PARAMETER);
    const std::wstring_view pattern(file_name);
    const std::size_t separator = pattern.find_last_of(L"/\\");
    if (separator == std::wstring_view::npos || pattern.substr(separator + 1) != L"*")
        return fail(ERROR_INVALID_PARAMETER);
    const std::string folder_path = separator == 0 ? std::string("/") : text::to_utf8(pattern.substr(0, separator));
    DIR* folder = nullptr;
    do {
        folder = ::opendir(folder_path.c_str());
    } while (folder == nullptr && errno == EINTR);
    if (folder == nullptr) {
        switch (errno) {
        case ENOENT:
            return fail(ERROR_PATH_NOT_FOUND);
        case ENOTDIR:
            return fail(ERROR_DIRECTORY);
        default:
            return fail(win32_error_from_errno(errno));
        }
    }
    auto& data = *static_cast<WIN32_FIND_DATAW*>(find_data);
    if (!next_entry(folder, data)) {
        const DWORD error = GetLastError();
        ::closedir(folder);
        return fail(error == ERROR_NO_MORE_FILES ? ERROR_FILE_NOT_FOUND : error);
    }
    auto* object = new (std::nothrow) find_object{folder};
    if (object == nullptr || !enter(object, handle_kind::find)) {
        ::closedir(folder);
        delete object;
        return fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return object;
}

BOOL FindNextFileW(HANDLE find_file, LPWIN32_FIND_DATAW find_data)
{
    const find_object* object = find<find_object>(find_file, handle_kind::find);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (find_data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return next_entry(object->folder, *find_data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find_file)
{
    find_object* object = leave<find_object>(find_file, handle_kind::find);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::closedir(object->folder);
    delete object;
    return TRUE;
}

namespace platform_internal {

HANDLE handle_for_descriptor(int fd, const char* remove_at_close)
{
    file_object* object = nullptr;
    try {
        object = new file_object{fd, remove_at_close != nullptr ? remove_at_close : ""};
    } catch (const std::bad_alloc&) {
        object = nullptr;
    }
    if (object == nullptr || !enter(object, handle_kind::file)) {
        delete object;
        ::close(fd);
        if (remove_at_close != nullptr)
            ::unlink(remove_at_close);
        return nullptr;
    }
    return object;
}

int descriptor_of(HANDLE object)
{
    const file_object* file = find<file_object>(object, handle_kind::file);
    return file != nullptr ? file->fd : -1;
}

}  // namespace platform_internal
