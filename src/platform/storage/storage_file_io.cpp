/*
 * Reads whole files into memory, tests whether a file could be created, and replaces a file by
 * renaming a finished temporary one over it. replace_file gives the caller's producer a sink that
 * feeds replacement::append; the data gathers in a buffer, flush writes it out, and finish syncs
 * and renames. Until the rename the target keeps its old content, and after a failure the
 * destructor removes the temporary file. The commit steps first ask a process-wide fault injector,
 * so a failure can be simulated at a chosen step.
 */
#include "platform/storage/storage_file_io.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_calls.h"
#include "platform/last_error.h"
#include "platform/result_macros.h"

namespace storage_io {
namespace {

std::mutex g_fault_mutex;
fault_injector g_fault;

// Returns an errno value to fail with, or 0 to go on. The injector is copied under the lock and
// called outside it, so it may itself call set_fault_injector without a deadlock.
int injected_fault(commit_step step, std::uint64_t written)
{
    fault_injector fault;
    {
        std::scoped_lock lock(g_fault_mutex);
        fault = g_fault;
    }
    return fault ? fault(step, written) : 0;
}

// A bare a.doc gives ".", /a.doc gives "/" and /x/a.doc gives /x. Without the case for slash 0 the
// root folder would come out as an empty string.
std::string folder_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string base_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A missing folder is a missing path, not a missing file.
HRESULT folder_error(int error) { return error == ENOENT ? STG_E_PATHNOTFOUND : storage_error_from_errno(error); }

// A commit creates and renames entries in the folder, which takes write and search permission
// there, whatever the file's own mode is.
HRESULT check_folder_writable(const std::string& path)
{
    const std::string folder = folder_of(path);
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return folder_error(errno);
    return S_OK;
}

HRESULT write_error(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
}

// Owns one descriptor, with -1 for none. Copies are ruled out because two owners would close the
// same number twice.
class file_handle {
public:
    explicit file_handle(int fd = -1) : m_fd(fd) {}
    file_handle(const file_handle&) = delete;
    file_handle& operator=(const file_handle&) = delete;
    ~file_handle() { close(); }
    int get() const { return m_fd; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    // The result of close(2): 0, or -1 with errno set.
    int close()
    {
        const int fd = m_fd;
        // Cleared before the call, so a second close does nothing even if this one fails; by then
        // the number may belong to another file.
        m_fd = -1;
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd;
};

// Writes a temporary file and renames it into place; the destructor removes the temporary
// file unless the rename happened.
class replacement {
public:
    explicit replacement(std::string target) : m_target(std::move(target)) {}
    replacement(const replacement&) = delete;
    replacement& operator=(const replacement&) = delete;
    ~replacement()
    {
        m_file.close();
        if (!m_temporary.empty())
            ::unlink(m_temporary.c_str());
    }

    HRESULT create()
    {
        static std::atomic<unsigned> counter{0};
        if (const int fault = injected_fault(commit_step::create_temporary, 0))
            return folder_error(fault);
        // Keep the temporary name within NAME_MAX however long the target's name is.
        const std::string prefix = folder_of(m_target) + "/." + base_of(m_target).substr(0, 200) + ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = prefix + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
            // O_EXCL refuses an existing name, and the next attempt then takes a new counter
            // value. Process 812 with the counter at 0 writes /x/a.doc through
            // /x/.a.doc.812-0.tmp.
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_file.reset(fd);
                m_temporary = std::move(name);
                // An existing target passes its permission bits on to the new file, unaffected by
                // the umask. A failure here does not stop the commit.
                struct stat old {};
                if (::stat(m_target.c_str(), &old) == 0)
                    ::fchmod(fd, old.st_mode & 07777);
                return S_OK;
            }
            if (errno != EEXIST)
                return folder_error(errno);
        }
        return STG_E_CANTSAVE;
    }

    // Success may mean only that the bytes are buffered; a write error can surface in a later
    // append or in finish.
    HRESULT append(const std::uint8_t* data, std::size_t size)
    {
        m_buffer.insert(m_buffer.end(), data, data + size);
        return m_buffer.size() >= buffer_limit ? flush() : S_OK;
    }

    HRESULT finish()
    {
        RETURN_IF_FAILED(flush());
        if (const int fault = injected_fault(commit_step::sync, m_written))
            return write_error(fault);
        // The sync must precede the rename, or a crash could leave the target's name on incomplete
        // data. Close is checked too, since some file systems report write errors there.
        if (file_calls::fsync(m_file.get()) != 0 || m_file.close() != 0)
            return write_error(errno);
        if (const int fault = injected_fault(commit_step::rename, m_written))
            return storage_error_from_errno(fault);
        if (file_calls::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            return storage_error_from_errno(errno);
        // The temporary name no longer exists, and an empty one tells the destructor to remove
        // nothing.
        m_temporary.clear();
        // Make the rename itself durable; the new file is complete either way.
        const int folder = ::open(folder_of(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
        return S_OK;
    }

private:
    static constexpr std::size_t buffer_limit = std::size_t{1} << 20;

    HRESULT flush()
    {
        std::size_t done = 0;
        while (done < m_buffer.size()) {
            if (const int fault = injected_fault(commit_step::write, m_written))
                return write_error(fault);
            // May take only part of the buffer; done marks where the next round goes on. After a
            // failure the buffer is not cleared, so the replacement has to be abandoned, as
            // replace_file does.
            const ssize_t n = file_calls::write(m_file.get(), m_buffer.data() + done, m_buffer.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return write_error(errno);
            }
            // A write that takes nothing would take nothing again: asking again never ends.
            if (n == 0)
                return STG_E_WRITEFAULT;
            done += static_cast<std::size_t>(n);
            m_written += static_cast<std::uint64_t>(n);
        }
        m_buffer.clear();
        return S_OK;
    }

    std::string m_target;
    std::string m_temporary;
    file_handle m_file;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_written = 0;
};

}  // namespace

void set_fault_injector(fault_injector injector)
{
    std::scoped_lock lock(g_fault_mutex);
    g_fault = std::move(injector);
}

HRESULT read_file(const std::string& path, bool for_writing, std::vector<std::uint8_t>& bytes)
{
    // Non-blocking, so that opening a FIFO returns at once; it is refused below.
    file_handle file(::open(path.c_str(), (for_writing ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return errno == EISDIR ? STG_E_ACCESSDENIED : storage_error_from_errno(errno);
    struct stat st {};
    if (::fstat(file.get(), &st) != 0)
        return storage_error_from_errno(errno);
    if (!S_ISREG(st.st_mode))
        return STG_E_ACCESSDENIED;
    // A commit puts a new file beside this one, so write access to the file alone is not enough.
    if (for_writing) {
        const HRESULT hr = check_folder_writable(path);
        if (FAILED(hr))
            return hr;
    }
    try {
        bytes.resize(static_cast<std::size_t>(st.st_size));
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return STG_E_READFAULT;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // The file may have shrunk since fstat, so the buffer is cut to what was read. Bytes added
    // after fstat are not picked up.
    bytes.resize(got);
    return S_OK;
}

HRESULT check_creatable(const std::string& path, bool replace)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return STG_E_ACCESSDENIED;
        if (!replace)
            return STG_E_FILEALREADYEXISTS;
        if (::access(path.c_str(), W_OK) != 0)
            return storage_error_from_errno(errno);
    } else if (errno != ENOENT) {
        return storage_error_from_errno(errno);
    }
    return check_folder_writable(path);
}

HRESULT replace_file(const std::string& path, const std::function<HRESULT(const compound_file::byte_sink&)>& produce)
{
    try {
        std::string target = path;
        struct stat st {};
        // Renaming onto a symbolic link would replace the link, so the file it leads to becomes
        // the target. If realpath fails, the path is used as given.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            if (char* resolved = ::realpath(path.c_str(), nullptr)) {
                target = resolved;
                std::free(resolved);
            }
        }
        replacement file(target);
        HRESULT hr = file.create();
        if (FAILED(hr))
            return hr;
        // The sink refers to the local file object, so produce must not keep it for later use.
        hr = produce([&file](const std::uint8_t* data, std::size_t size) { return file.append(data, size); });
        if (FAILED(hr))
            return hr;
        return file.finish();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

}  // namespace storage_io
