// The stream over a file behind SHCreateStreamOnFileEx and SHCreateStreamOnFileW.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>

#include "platform/com_memory.h"
#include "platform/file_calls.h"
#include "platform/file_time_internal.h"
#include "platform/last_error.h"
#include "platform/result_macros.h"
#include "platform/stream_factory.h"
#include "platform/stream_internal.h"
#include "platform/text.h"

namespace {

constexpr ULONGLONG max_offset = static_cast<ULONGLONG>(std::numeric_limits<off_t>::max());
// The two low bits of a mode hold the access: read 0, write 1, read and write 2. The value 3 names
// none and is refused when the stream is created.
constexpr DWORD access_mask = 0x3;
// The most one kernel copy call is asked for; the kernel may copy less.
constexpr std::size_t max_kernel_copy = std::size_t{1} << 30;
constexpr DWORD unsupported_modes = STGM_TRANSACTED | STGM_CONVERT | STGM_DELETEONRELEASE;

using platform_detail::filetime_of;

// Reads errno, so it has to run before any other call that may change it.
HRESULT last_storage_error() { return storage_error_from_errno(errno); }

// A stream that keeps its own position and names it in each pread and pwrite, so the descriptor's
// file offset plays no part in them. Each transfer holds m_mutex from reading the position to
// moving it, so two threads on one stream never work from the same position. Access is checked
// here from the mode, before the system is asked.
class file_stream final : public platform_detail::stream_base {
public:
    // Takes over `fd`, which the destructor closes. The access is compared as a value, not bit by
    // bit: read and write (2) is neither STGM_WRITE nor STGM_READ, so both flags come out true.
    file_stream(int fd, std::wstring path, DWORD mode)
        : m_fd(fd),
          m_path(std::move(path)),
          m_mode(mode),
          m_can_read((mode & access_mask) != STGM_WRITE),
          m_can_write((mode & access_mask) != STGM_READ)
    {
    }

    ~file_stream() override { ::close(m_fd); }

    // Repeats pread until the request is filled, the file ends or an error comes. With 10 bytes in
    // the file, position 6 and a size of 8, the first pread gives 4, the second gives 0, and the
    // call returns S_OK with 4 read and the position at 10.
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (read)
            *read = 0;
        RETURN_HR_IF(STG_E_INVALIDPOINTER, buffer == nullptr && size > 0);
        RETURN_HR_IF(STG_E_ACCESSDENIED, !m_can_read);
        std::scoped_lock lock(m_mutex);
        // Positions never pass max_offset, so the clamp keeps every offset representable.
        const auto want = static_cast<ULONG>(std::min<ULONGLONG>(size, max_offset - m_position));
        auto* out = static_cast<BYTE*>(buffer);
        ULONG done = 0;
        HRESULT hr = S_OK;
        while (done < want) {
            const ssize_t n = ::pread(m_fd, out + done, want - done, static_cast<off_t>(m_position + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                hr = last_storage_error();
                break;
            }
            if (n == 0)
                break;
            done += static_cast<ULONG>(n);
        }
        // Bytes that arrived before an error still count: the position moves past them and `read`
        // reports them beside the failing result.
        m_position += done;
        if (read)
            *read = done;
        return hr;
    }

    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (written)
            *written = 0;
        RETURN_HR_IF(STG_E_INVALIDPOINTER, buffer == nullptr && size > 0);
        RETURN_HR_IF(STG_E_ACCESSDENIED, !m_can_write);
        std::scoped_lock lock(m_mutex);
        // Unlike Read, which shortens its request at the limit, a write that would pass max_offset
        // is refused whole, before any byte is written. Subtracting from the limit avoids the
        // overflow that adding to the position could cause.
        RETURN_HR_IF(STG_E_MEDIUMFULL, size > max_offset - m_position);
        const auto* in = static_cast<const BYTE*>(buffer);
        ULONG done = 0;
        HRESULT hr = S_OK;
        // Writing past the end leaves a hole, which the file system reads back as zeros.
        while (done < size) {
            const ssize_t n = ::pwrite(m_fd, in + done, size - done, static_cast<off_t>(m_position + done));
            if (n < 0 && errno == EINTR)
                continue;
            // A write that takes nothing sets no errno and would repeat for ever, so it ends the
            // loop as a full medium.
            if (n <= 0) {
                hr = n < 0 ? last_storage_error() : STG_E_MEDIUMFULL;
                break;
            }
            done += static_cast<ULONG>(n);
        }
        m_position += done;
        if (written)
            *written = done;
        return hr;
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override
    {
        std::scoped_lock lock(m_mutex);
        ULONGLONG size = 0;
        // Only a seek from the end needs the size, and it is asked for afresh because the file can
        // change outside this stream.
        if (origin == STREAM_SEEK_END)
            RETURN_IF_FAILED(current_size(size));
        RETURN_IF_FAILED(platform_detail::seek_target(move, origin, m_position, size, m_position));
        if (new_position)
            new_position->QuadPart = m_position;
        return S_OK;
    }

    // Cuts or extends the file without moving the position. After a cut the position may lie past
    // the end, where Read gives 0 bytes and Write leaves a hole.
    STDMETHODIMP SetSize(ULARGE_INTEGER new_size) override
    {
        RETURN_HR_IF(STG_E_ACCESSDENIED, !m_can_write);
        // Keeps the cast to off_t below from turning negative.
        RETURN_HR_IF(STG_E_MEDIUMFULL, new_size.QuadPart > max_offset);
        std::scoped_lock lock(m_mutex);
        int rc = 0;
        do {
            rc = ::ftruncate(m_fd, static_cast<off_t>(new_size.QuadPart));
        } while (rc != 0 && errno == EINTR);
        return rc == 0 ? S_OK : last_storage_error();
    }

    // The flags are ignored. Writes went straight to the descriptor, so all that is left is to
    // flush them to disk, and a stream without write access has none.
    STDMETHODIMP Commit(DWORD) override
    {
        if (!m_can_write)
            return S_OK;
        std::scoped_lock lock(m_mutex);
        return ::fsync(m_fd) == 0 ? S_OK : last_storage_error();
    }

    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, stat == nullptr);
        std::scoped_lock lock(m_mutex);
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            const HRESULT hr = last_storage_error();
            std::memset(stat, 0, sizeof *stat);
            return hr;
        }
        platform_detail::fill_stat(*stat, static_cast<ULONGLONG>(info.st_size), m_mode);
        stat->mtime = filetime_of(info.st_mtim);
        stat->atime = filetime_of(info.st_atim);
        // Linux keeps no creation time here; the status-change time is the nearest.
        stat->ctime = filetime_of(info.st_ctim);
        if ((flags & STATFLAG_NONAME) == 0) {
            // One character more than the path for the terminator. The caller owns the block and
            // frees it with CoTaskMemFree.
            const std::size_t bytes = (m_path.size() + 1) * sizeof(OLECHAR);
            auto* name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            RETURN_HR_IF_NULL(STG_E_INSUFFICIENTMEMORY, name);
            std::memcpy(name, m_path.c_str(), bytes);
            stat->pwcsName = name;
        }
        return S_OK;
    }

    STDMETHODIMP Clone(IStream** clone) override
    {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, clone == nullptr);
        *clone = nullptr;
        return E_NOTIMPL;
    }

    // Between two file streams the bytes stay in the kernel: copy_file_range, or sendfile
    // where that is refused (another file system on an older kernel, a file system without
    // it). Whatever neither does goes on through Read and Write, which also give the answers
    // of a failure.
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                        ULARGE_INTEGER* written) override
    {
        // Null when the target is another kind of stream. A copy onto itself also stays out of the
        // kernel path, as that would lock the same mutex twice.
        auto* file = dynamic_cast<file_stream*>(target);
        ULONGLONG copied = 0;
        if (file != nullptr && file != this && m_can_read && file->m_can_write)
            copied = copy_in_kernel(*file, size.QuadPart);
        ULARGE_INTEGER rest_read{};
        ULARGE_INTEGER rest_written{};
        HRESULT hr = S_OK;
        // Both mutexes are free again here, so Read and Write can take them, and the positions
        // already stand past the copied bytes. Asked for 100 with 40 left in the file, the kernel
        // copies 40 and the base class is asked for the other 60, where Read finds the end.
        if (copied < size.QuadPart) {
            ULARGE_INTEGER rest;
            rest.QuadPart = size.QuadPart - copied;
            hr = stream_base::CopyTo(target, rest, &rest_read, &rest_written);
        }
        if (read)
            read->QuadPart = copied + rest_read.QuadPart;
        if (written)
            written->QuadPart = copied + rest_written.QuadPart;
        return hr;
    }

private:
    // Copies up to `size` bytes from this stream's position to the target's, moving both;
    // stops at the end of this file or when both kernel copies refuse. Returns the bytes
    // copied.
    ULONGLONG copy_in_kernel(file_stream& target, ULONGLONG size)
    {
        // Takes both mutexes together without deadlock, even when two threads copy between the
        // same two streams in opposite directions.
        std::scoped_lock lock(m_mutex, target.m_mutex);
        // Positions never pass max_offset, so the clamp keeps every offset representable.
        size = std::min({size, max_offset - m_position, max_offset - target.m_position});
        ULONGLONG done = 0;
        bool range_refused = false;
        while (done < size) {
            // Worked out anew each round, since the kernel call moves the offset it is given.
            auto from = static_cast<off_t>(m_position + done);
            const auto to = static_cast<off_t>(target.m_position + done);
            const auto want = static_cast<std::size_t>(std::min<ULONGLONG>(size - done, max_kernel_copy));
            ssize_t n = -1;
            if (!range_refused) {
                // A copy, because `to` is needed unchanged if sendfile has to take over this
                // round.
                auto at = to;
                n = file_calls::copy_file_range(m_fd, &from, target.m_fd, &at, want, 0);
                if (n < 0 && errno == EINTR)
                    continue;
                // Once refused, copy_file_range is not tried again in this call, and the same
                // round goes on with sendfile.
                range_refused = n < 0;
            }
            if (range_refused) {
                // sendfile writes at the target's file offset, which nothing else here uses:
                // reads and writes name their offsets.
                if (::lseek(target.m_fd, to, SEEK_SET) != to)
                    break;
                n = file_calls::sendfile(target.m_fd, m_fd, &from, want);
                if (n < 0 && errno == EINTR)
                    continue;
            }
            // Zero is the end of the source. An error is dropped here, since the caller goes on
            // through Read and Write, which report it if it persists.
            if (n <= 0)
                break;
            done += static_cast<ULONGLONG>(n);
        }
        m_position += done;
        target.m_position += done;
        return done;
    }

    // Takes no lock: Seek calls it with m_mutex held, and locking again would deadlock.
    HRESULT current_size(ULONGLONG& size) const
    {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0)
            return last_storage_error();
        size = static_cast<ULONGLONG>(info.st_size);
        return S_OK;
    }

    std::mutex m_mutex;
    const int m_fd;  // owned
    const std::wstring m_path;
    const DWORD m_mode;
    const bool m_can_read;
    const bool m_can_write;
    ULONGLONG m_position = 0;  // at most max_offset; guarded by m_mutex
};

int open_flags(DWORD mode, BOOL create)
{
    int flags = O_CLOEXEC | O_NOCTTY;
    switch (mode & access_mask) {
    case STGM_READ:
        flags |= O_RDONLY;
        break;
    case STGM_WRITE:
        flags |= O_WRONLY;
        break;
    default:
        flags |= O_RDWR;
        break;
    }
    // STGM_CREATE wins over `create` and empties an existing file. `create` alone demands a new
    // file and fails on an existing name; with neither, the file must exist.
    if (mode & STGM_CREATE)
        flags |= O_CREAT | O_TRUNC;
    else if (create)
        flags |= O_CREAT | O_EXCL;
    // A pipe or device at the path must not block the open; a regular file ignores the flag.
    return flags | O_NONBLOCK;
}

}  // namespace

HRESULT SHCreateStreamOnFileEx(LPCWSTR path, DWORD mode, DWORD /*attributes*/, BOOL create,
                               IStream* template_stream, IStream** stream)
{
    RETURN_HR_IF(E_INVALIDARG, stream == nullptr);
    *stream = nullptr;
    RETURN_HR_IF(E_INVALIDARG, path == nullptr || template_stream != nullptr);
    RETURN_HR_IF(STG_E_INVALIDFLAG, (mode & access_mask) > STGM_READWRITE || (mode & unsupported_modes) != 0);
    // The strings are built before the file is opened, so an exception from them leaves no
    // descriptor behind.
    return com_guard([&]() -> HRESULT {
        std::wstring wide_path(path);
        const std::string file_name = text::to_utf8(wide_path);
        int fd = -1;
        do {
            fd = ::open(file_name.c_str(), open_flags(mode, create), 0666);
        } while (fd < 0 && errno == EINTR);
        // A folder fails here with EISDIR when opened for writing. Opened for reading it succeeds
        // and is caught by the type check below, with the same answer.
        if (fd < 0)
            return errno == EISDIR ? STG_E_ACCESSDENIED : last_storage_error();
        struct stat info {};
        // Settled before the close, which may change errno.
        const HRESULT type_hr = ::fstat(fd, &info) != 0 ? last_storage_error()
                                : !S_ISREG(info.st_mode) ? STG_E_ACCESSDENIED
                                                         : S_OK;
        if (FAILED(type_hr)) {
            ::close(fd);
            return type_hr;
        }
        // The stream owns the descriptor only once it is built; if the allocation fails, it must
        // be closed here.
        auto* file = new (std::nothrow) file_stream(fd, std::move(wide_path), mode);
        if (file == nullptr) {
            ::close(fd);
            return E_OUTOFMEMORY;
        }
        *stream = file;
        return S_OK;
    });
}

// Passes no `create`, so a missing file is an error unless the mode has STGM_CREATE.
HRESULT SHCreateStreamOnFileW(LPCWSTR path, DWORD mode, IStream** stream)
{
    return SHCreateStreamOnFileEx(path, mode, 0, FALSE, nullptr, stream);
}
