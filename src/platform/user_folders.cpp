// The user's private temporary folder and application-data folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "platform/com_memory.h"
#include "platform/environment.h"
#include "platform/environment_internal.h"
#include "platform/last_error.h"
#include "platform/result_macros.h"
#include "platform/text.h"

namespace {

// A relative value is treated like a missing or empty one, so callers need just one fallback and
// the paths built from the result do not depend on the current directory.
std::optional<std::string> absolute_variable(const char* name)
{
    auto value = platform_internal::environment_value(name);
    if (!value || value->empty() || value->front() != '/')
        return std::nullopt;
    return value;
}

// The size test keeps one character, so "///" becomes "/" and not an empty string; callers that
// append to the path deal with "/" themselves.
void drop_trailing_separators(std::string& path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

// Makes sure `folder` is a directory only its owner, this user, can use. The checks and the
// mode change go through one descriptor opened without following a link, so the entry
// cannot be swapped between them.
DWORD make_private_folder(const std::string& folder)
{
    // The first pass may find the folder missing and create it; the second opens whatever stands
    // there now, so a new folder goes through the same owner and mode checks as an old one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NOFOLLOW covers the last path component only, so links in the parent path are still
        // followed. O_DIRECTORY makes a plain file fail here rather than at the checks below.
        const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT && attempt == 0) {
                // EEXIST means another process made the entry since the open. That is not yet
                // success: the next pass decides whether it belongs to this user.
                if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                    return win32_error_from_errno(errno);
                continue;
            }
            // A symbolic link or something that is no directory stands in its place.
            if (error == ELOOP || error == ENOTDIR)
                return ERROR_ACCESS_DENIED;
            return win32_error_from_errno(error);
        }
        DWORD result = ERROR_SUCCESS;
        struct stat status {};
        // Ownership is tested before the mode is touched. The 07777 mask takes in the setuid,
        // setgid and sticky bits, so 02700 is also brought back to 0700.
        if (fstat(fd, &status) != 0)
            result = win32_error_from_errno(errno);
        else if (!S_ISDIR(status.st_mode) || status.st_uid != geteuid())
            result = ERROR_ACCESS_DENIED;
        else if ((status.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0)
            result = win32_error_from_errno(errno);
        // Any errno has already been turned into `result`, so close cannot overwrite the reported
        // cause.
        close(fd);
        return result;
    }
    // Created, then gone again before it could be opened.
    return ERROR_ACCESS_DENIED;
}

// Creates the folder and its missing parents with mode 0700; 0 or the errno.
int make_folders(const std::string& folder)
{
    // `end` starts at 1 to step over the root slash. For "/a/b" the prefixes are "/a" and then
    // "/a/b", where find gives npos and the loop ends.
    for (std::size_t end = 1; end != std::string::npos && end <= folder.size();) {
        end = folder.find('/', end);
        const std::string prefix = folder.substr(0, end);
        if (end != std::string::npos)
            ++end;
        if (mkdir(prefix.c_str(), 0700) == 0)
            continue;
        if (errno != EEXIST)
            return errno;
        // EEXIST is also reported for a file. stat follows links, so a link to a directory counts
        // as a folder; existing folders keep their mode.
        struct stat status {};
        if (stat(prefix.c_str(), &status) != 0)
            return errno;
        if (!S_ISDIR(status.st_mode))
            return ENOTDIR;
    }
    return 0;
}

}  // namespace

DWORD GetTempPathW(DWORD size, LPWSTR buffer)
{
    try {
        std::string folder = absolute_variable("TMPDIR").value_or("/tmp");
        drop_trailing_separators(folder);
        // Without this, a TMPDIR of "/" would give a path that starts with two slashes.
        if (folder == "/")
            folder.clear();
        folder += "/vorn-" + std::to_string(geteuid());
        const DWORD error = make_private_folder(folder);
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            return 0;
        }
        // The path is handed out only once the folder exists and is private. With TMPDIR
        // "/var/tmp/" and effective user 1000 it reads "/var/tmp/vorn-1000/", closing slash
        // included.
        return platform_internal::copy_text_out(text::from_utf8(folder + "/"), buffer, size);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folder, DWORD flags, HANDLE token, PWSTR* path)
{
    RETURN_HR_IF(E_INVALIDARG, path == nullptr);
    *path = nullptr;
    // Only the local data folder of the calling user is known here, so a token for another user is
    // refused.
    RETURN_HR_IF(E_INVALIDARG, folder != FOLDERID_LocalAppData || token != nullptr);
    return com_guard([&]() -> HRESULT {
        std::string location;
        if (auto data_home = absolute_variable("XDG_DATA_HOME")) {
            location = *data_home;
        } else {
            auto home = absolute_variable("HOME");
            RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), !home);
            drop_trailing_separators(*home);
            location = (*home == "/" ? std::string() : *home) + "/.local/share";
        }
        drop_trailing_separators(location);
        // Creation wins when both flags are given. With neither flag the folder has to exist
        // already, and with KF_FLAG_DONT_VERIFY alone the path is returned unchecked.
        if ((flags & KF_FLAG_CREATE) != 0) {
            const int error = make_folders(location);
            RETURN_HR_IF(HRESULT_FROM_WIN32(win32_error_from_errno(error)), error != 0);
        } else if ((flags & KF_FLAG_DONT_VERIFY) == 0) {
            struct stat status {};
            if (stat(location.c_str(), &status) != 0) {
                const int error = errno;
                // ENOTDIR means a parent in the path is a file; it gets the same "not found"
                // answer as a final entry that is no directory.
                return HRESULT_FROM_WIN32(error == ENOTDIR ? ERROR_FILE_NOT_FOUND : win32_error_from_errno(error));
            }
            RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), !S_ISDIR(status.st_mode));
        }
        const std::wstring wide = text::from_utf8(location);
        // The caller owns this block and frees it with CoTaskMemFree. The extra character is for
        // the terminator, which the copy below does not write.
        auto* out = static_cast<PWSTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, out);
        std::copy(wide.begin(), wide.end(), out);
        out[wide.size()] = L'\0';
        *path = out;
        return S_OK;
    });
}
