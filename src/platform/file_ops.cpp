// Renaming, removing and copying whole files over the system's calls.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/fileapi.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "platform/wstdio.h"

namespace {

int fail_errno(int error)
{
    errno = error;
    return -1;
}

// Writes all of `size` bytes; false with errno on failure.
bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Copies what is left of `from` into `to`; false with errno on failure.
bool copy_content(int from, int to)
{
    std::vector<char> buffer(std::size_t{64} * 1024);
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!write_all(to, buffer.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

BOOL fail_last_error(int error)
{
    set_last_error_from_errno(error);
    return FALSE;
}

// A copy that cannot be created: the real platform names an existing file and a missing
// folder apart from the source's errors.
BOOL fail_target(int error)
{
    if (error == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    if (error == ENOENT) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return fail_last_error(error);
}

class descriptor {
public:
    explicit descriptor(int fd) noexcept : m_fd(fd) {}
    ~descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const noexcept { return m_fd; }
    // Closes now, so that a failing close is seen; false with errno then.
    bool close() noexcept
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

}  // namespace

int _wrename(const wchar_t* old_name, const wchar_t* new_name)
{
    if (old_name == nullptr || new_name == nullptr)
        return fail_errno(EINVAL);
    try {
        const std::string from = text::to_utf8(old_name);
        const std::string to = text::to_utf8(new_name);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS)
            return -1;
        // A file system that cannot refuse a replacement itself: a new link fails on an
        // existing name, so nothing is ever replaced.
        if (::link(from.c_str(), to.c_str()) != 0)
            return -1;
        if (::unlink(from.c_str()) != 0) {
            const int error = errno;
            ::unlink(to.c_str());
            return fail_errno(error);
        }
        return 0;
    } catch (...) {
        return fail_errno(ENOMEM);
    }
}

int _wremove(const wchar_t* path)
{
    if (path == nullptr)
        return fail_errno(EINVAL);
    try {
        const std::string name = text::to_utf8(path);
        if (::unlink(name.c_str()) == 0)
            return 0;
        return fail_errno(errno == EISDIR || errno == EPERM ? EACCES : errno);
    } catch (...) {
        return fail_errno(ENOMEM);
    }
}

BOOL CopyFileW(LPCWSTR existing_file_name, LPCWSTR new_file_name, BOOL fail_if_exists)
{
    if (existing_file_name == nullptr || new_file_name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        const std::string from_path = text::to_utf8(existing_file_name);
        const std::string to_path = text::to_utf8(new_file_name);
        descriptor from(::open(from_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (from.get() < 0)
            return fail_last_error(errno);
        struct stat info {};
        if (::fstat(from.get(), &info) != 0)
            return fail_last_error(errno);
        if (!S_ISREG(info.st_mode))
            return fail_last_error(EACCES);
        const mode_t mode = info.st_mode & 07777;

        if (fail_if_exists) {
            descriptor to(::open(to_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (to.get() < 0)
                return fail_target(errno);
            if (!copy_content(from.get(), to.get()) || ::fchmod(to.get(), mode) != 0 || !to.close()) {
                const int error = errno;
                ::unlink(to_path.c_str());
                return fail_last_error(error);
            }
            return TRUE;
        }

        // The copy is written beside the target and replaces it whole.
        std::string temporary = to_path + ".copy-XXXXXX";
        descriptor to(::mkostemp(temporary.data(), O_CLOEXEC));
        if (to.get() < 0)
            return fail_target(errno);
        if (!copy_content(from.get(), to.get()) || ::fchmod(to.get(), mode) != 0 || !to.close() ||
            ::rename(temporary.c_str(), to_path.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return fail_last_error(error);
        }
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}
