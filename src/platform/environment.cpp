/*
 * Carries the wide-text Windows calls for environment variables, the current directory and process
 * and thread ids over to POSIX, with UTF-8 in between. A variable is read as a copy made under the
 * environment lock, and both getters hand their text out through one shared size rule. Setters
 * convert their text first and then make the system call; a directory path too long for one call
 * is walked in pieces. POSIX errors and failed allocations end up in the thread's last error.
 */
#include "platform/environment.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

#include "platform/environment_internal.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace platform_internal {

// A function-local static is built on first use, so static initializers in other source files can
// already take the lock.
std::mutex& environment_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<std::string> environment_value(const char* name)
{
    std::scoped_lock lock(environment_mutex());
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    // Copied while the lock is held, because a later setenv or unsetenv may invalidate the pointer
    // from getenv.
    return std::string(value);
}

DWORD copy_text_out(std::wstring_view text, LPWSTR buffer, DWORD size)
{
    if (buffer == nullptr)
        size = 0;
    // Equal sizes do not fit, as the terminator needs a place: "abc" with size 4 is copied and
    // gives 3, with size 3 it gives 4 and copies nothing.
    if (text.size() >= size) {
        const auto needed = std::min<std::size_t>(text.size() + 1, UINT32_MAX);
        return static_cast<DWORD>(needed);
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = L'\0';
    return static_cast<DWORD>(text.size());
}

}  // namespace platform_internal

namespace {

// The environment stores entries as name=value, so a name cannot contain '='.
bool valid_name(std::wstring_view name) { return !name.empty() && name.find(L'=') == std::wstring_view::npos; }

// Walks to a path longer than the kernel takes in one call, a run of whole components at
// a time; on failure returns to where it started and reports the error.
int change_directory_in_pieces(const std::string& target)
{
    // O_PATH needs no read permission on the directory, and the descriptor is used only to come
    // back with fchdir.
    const int start = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (start < 0)
        return errno;
    int error = 0;
    std::size_t pos = 0;
    if (target.front() == '/') {
        if (chdir("/") != 0)
            error = errno;
        pos = 1;
    }
    while (error == 0 && pos < target.size()) {
        std::size_t end = target.size();
        if (end - pos >= PATH_MAX) {
            // PATH_MAX counts the terminator, so a piece may have at most PATH_MAX - 1 bytes. The
            // search finds the last slash that keeps to this; if none lies at or after `pos`, a
            // single component is too long.
            end = target.rfind('/', pos + PATH_MAX - 1);
            if (end == std::string::npos || end < pos) {
                error = ENAMETOOLONG;
                break;
            }
        }
        const std::string piece = target.substr(pos, end - pos);
        // An empty piece comes from a doubled slash and is skipped, since chdir("") fails.
        if (!piece.empty() && chdir(piece.c_str()) != 0)
            error = errno;
        pos = end + 1;
    }
    if (error != 0 && fchdir(start) != 0)
        error = errno;
    close(start);
    return error;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    try {
        std::optional<std::string> value;
        // A name that is empty or contains '=' is not looked up and is reported as not found,
        // unlike in SetEnvironmentVariableW.
        if (valid_name(name))
            value = platform_internal::environment_value(text::to_utf8(name).c_str());
        if (!value) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
        const DWORD result = platform_internal::copy_text_out(text::from_utf8(*value), buffer, size);
        // Only an empty value that was copied gives 0 here; clearing the last error tells it apart
        // from an unset variable.
        if (result == 0)
            SetLastError(ERROR_SUCCESS);
        return result;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    if (name == nullptr || !valid_name(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        const std::string narrow_name = text::to_utf8(name);
        const std::string narrow_value = value == nullptr ? std::string() : text::to_utf8(value);
        std::scoped_lock lock(platform_internal::environment_mutex());
        const int status =
            value == nullptr ? unsetenv(narrow_name.c_str()) : setenv(narrow_name.c_str(), narrow_value.c_str(), 1);
        if (status != 0) {
            set_last_error_from_errno(errno);
            return FALSE;
        }
        return TRUE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    try {
        // glibc allocates as much as the path needs, beyond PATH_MAX too.
        char* path = getcwd(nullptr, 0);
        if (path == nullptr) {
            set_last_error_from_errno(errno);
            return 0;
        }
        std::wstring wide;
        try {
            wide = text::from_utf8(path);
        } catch (...) {
            // getcwd's buffer belongs to this function and must also be freed when the conversion
            // throws.
            std::free(path);
            throw;
        }
        std::free(path);
        return platform_internal::copy_text_out(wide, buffer, size);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

BOOL SetCurrentDirectoryW(LPCWSTR path)
{
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        const std::string target = text::to_utf8(path);
        int error = 0;
        if (target.size() < PATH_MAX)
            error = chdir(target.c_str()) == 0 ? 0 : errno;
        else
            error = change_directory_in_pieces(target);
        if (error != 0) {
            set_last_error_from_errno(error);
            return FALSE;
        }
        return TRUE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

