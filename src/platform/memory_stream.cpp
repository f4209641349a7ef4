// The growable memory stream behind CreateStreamOnHGlobal and SHCreateMemStream.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/result_macros.h"
#include "platform/stream_factory.h"
#include "platform/stream_internal.h"

namespace {

// Bounds the size so that a write far past the end or a bad SetSize cannot ask for an
// absurd allocation; no caller needs more.
constexpr ULONGLONG max_memory_stream_size = 0xFFFFFFFFull;

// The bytes that a stream and its clones share.
struct memory_block {
    // Guards the bytes and also the position of each stream that uses this block.
    std::mutex mutex;
    std::vector<BYTE> bytes;
};

// A stream owns just its position; the bytes belong to the shared block, which lives until the
// last stream holding it is gone. A write through one clone is therefore visible to the others,
// while seeking in one does not move them.
class memory_stream final : public platform_detail::stream_base {
public:
    explicit memory_stream(std::shared_ptr<memory_block> block, ULONGLONG position = 0)
        : m_block(std::move(block)), m_position(position)
    {
    }

    // A read that reaches the end is shortened and still succeeds: with 10 bytes, position 8 and
    // size 5, it copies 2 and ends at 10. Callers find the end by the count, not by the result.
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (read)
            *read = 0;
        RETURN_HR_IF(STG_E_INVALIDPOINTER, buffer == nullptr && size > 0);
        std::scoped_lock lock(m_block->mutex);
        const auto& bytes = m_block->bytes;
        // Seek or a shrinking SetSize can leave the position past the end, where the unsigned
        // subtraction would wrap to a huge count.
        const ULONGLONG available = m_position < bytes.size() ? bytes.size() - m_position : 0;
        const auto count = static_cast<ULONG>(std::min<ULONGLONG>(available, size));
        if (count > 0)
            std::memcpy(buffer, bytes.data() + m_position, count);
        m_position += count;
        if (read)
            *read = count;
        return S_OK;
    }

    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (written)
            *written = 0;
        RETURN_HR_IF(STG_E_INVALIDPOINTER, buffer == nullptr && size > 0);
        // Returning here means that an empty write past the end does not grow the stream.
        if (size == 0)
            return S_OK;
        return com_guard([&]() -> HRESULT {
            std::scoped_lock lock(m_block->mutex);
            // Written as a subtraction so that no sum can overflow; the first test keeps that
            // subtraction from wrapping.
            RETURN_HR_IF(STG_E_MEDIUMFULL,
                         m_position > max_memory_stream_size || size > max_memory_stream_size - m_position);
            auto& bytes = m_block->bytes;
            const ULONGLONG end = m_position + size;
            // resize fills any gap with zeros: 4 bytes, position 10 and a 2-byte write give 12
            // bytes, with 4 to 9 zero. It runs before the position changes, so if it throws, bytes
            // and position stay as they were.
            if (end > bytes.size())
                bytes.resize(static_cast<std::size_t>(end));
            std::memcpy(bytes.data() + m_position, buffer, size);
            m_position = end;
            if (written)
                *written = size;
            return S_OK;
        });
    }

    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override
    {
        // The size is read under the lock because a clone on another thread may be resizing the
        // block.
        std::scoped_lock lock(m_block->mutex);
        RETURN_IF_FAILED(platform_detail::seek_target(move, origin, m_position, m_block->bytes.size(), m_position));
        if (new_position)
            new_position->QuadPart = m_position;
        return S_OK;
    }

    // Changes the size for all clones but moves no position. Added bytes are zero; a position
    // beyond a reduced end makes Read return 0 bytes.
    STDMETHODIMP SetSize(ULARGE_INTEGER new_size) override
    {
        RETURN_HR_IF(STG_E_MEDIUMFULL, new_size.QuadPart > max_memory_stream_size);
        return com_guard([&]() -> HRESULT {
            std::scoped_lock lock(m_block->mutex);
            m_block->bytes.resize(static_cast<std::size_t>(new_size.QuadPart));
            return S_OK;
        });
    }

    // Write stores straight into the shared block, so nothing is pending.
    STDMETHODIMP Commit(DWORD) override { return S_OK; }

    STDMETHODIMP Stat(STATSTG* stat, DWORD) override
    {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, stat == nullptr);
        std::scoped_lock lock(m_block->mutex);
        platform_detail::fill_stat(*stat, m_block->bytes.size(), STGM_READWRITE);
        return S_OK;
    }

    STDMETHODIMP Clone(IStream** clone) override
    {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, clone == nullptr);
        *clone = nullptr;
        // The lock covers reading m_position. The clone starts there and then moves on its own.
        std::scoped_lock lock(m_block->mutex);
        *clone = new (std::nothrow) memory_stream(m_block, m_position);
        return *clone ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<memory_block> m_block;
    ULONGLONG m_position;  // guarded by m_block->mutex
};

// The caller's one reference, or null when memory runs out.
IStream* new_memory_stream(const BYTE* data, std::size_t size) noexcept
{
    try {
        auto block = std::make_shared<memory_block>();
        // The data is copied, so the caller may release its own buffer after the call.
        if (size > 0)
            block->bytes.assign(data, data + size);
        return new memory_stream(std::move(block));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL global, BOOL /*delete_on_release*/, IStream** stream)
{
    RETURN_HR_IF(E_INVALIDARG, stream == nullptr);
    *stream = nullptr;
    // Streams over an existing global block are refused; the output is already null by then.
    RETURN_HR_IF(E_INVALIDARG, global != nullptr);
    *stream = new_memory_stream(nullptr, 0);
    return *stream ? S_OK : E_OUTOFMEMORY;
}

IStream* SHCreateMemStream(const BYTE* data, UINT size)
{
    // Null data with size 0 is allowed and gives an empty stream.
    if (data == nullptr && size > 0)
        return nullptr;
    return new_memory_stream(data, size);
}
