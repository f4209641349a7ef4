/*
 * Implements IStream over a byte vector shared with the element in the storage tree, so a write is
 * at once visible to other streams on the same bytes. Calls that touch the content or position
 * take the mutex of the shared storage_state, then compare the stream's generation with the
 * state's, then check the access mode, and only then act. Changes stay in memory and set the
 * state's dirty flag; nothing here writes a file. Each stream has its own position, which may lie
 * past the end of the bytes.
 */
#include "platform/storage/CompoundStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/result_macros.h"

using namespace storage_detail;

namespace {

// CopyTo moves data in pieces of this size, so that the target (which may be another stream
// of the same storage) is written without this stream's lock held.
constexpr std::size_t copy_piece = std::size_t{64} * 1024;

}  // namespace

IStream* CompoundStream::Create(std::shared_ptr<storage_state> state, std::shared_ptr<std::vector<std::uint8_t>> bytes,
                                std::wstring name, DWORD mode, std::uint64_t position)
{
    return new CompoundStream(std::move(state), std::move(bytes), std::move(name), mode, position);
}

// The generation is read through m_state because `state` has already been moved from. This relies
// on m_state being declared before m_generation, since members are initialised in declaration
// order.
CompoundStream::CompoundStream(std::shared_ptr<storage_state> state, std::shared_ptr<std::vector<std::uint8_t>> bytes,
                               std::wstring name, DWORD mode, std::uint64_t position)
    : m_state(std::move(state)),
      m_bytes(std::move(bytes)),
      m_name(std::move(name)),
      m_mode(mode),
      m_generation(m_state->generation),
      m_position(position)
{
}

CompoundStream::~CompoundStream()
{
    // The element counts as open while its bytes are shared, so drop them under the lock.
    std::scoped_lock lock(m_state->mutex);
    // The lock is local to this body, so it is released before the m_state member is destroyed and
    // the mutex outlives it.
    m_bytes.reset();
}

// Compares the generation taken at construction with the state's. Once they no longer match, the
// stream stays unusable and its calls give STG_E_REVERTED.
HRESULT CompoundStream::check_current() const
{
    return m_state->is_current(m_generation) ? S_OK : STG_E_REVERTED;
}

STDMETHODIMP CompoundStream::QueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_ISequentialStream && iid != IID_IStream)
        return E_NOINTERFACE;
    *object = static_cast<IStream*>(this);
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CompoundStream::AddRef() { return ++m_references; }

STDMETHODIMP_(ULONG) CompoundStream::Release()
{
    // The new count is kept in a local because the object, m_references included, is gone after
    // the delete.
    const ULONG left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

// Reading at or past the end is no error: it gives S_OK with a count of 0, and a read that crosses
// the end gives the bytes that are there.
STDMETHODIMP CompoundStream::Read(void* buffer, ULONG size, ULONG* read)
{
    if (read != nullptr)
        *read = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, buffer == nullptr && size != 0);
    std::scoped_lock lock(m_state->mutex);
    RETURN_IF_FAILED(check_current());
    RETURN_HR_IF(STG_E_ACCESSDENIED, !can_read(m_mode));
    const std::uint64_t length = m_bytes->size();
    // Tested before subtracting, because the position may be past the end and the unsigned
    // difference would wrap. With 100 bytes and position 90, a request for 20 copies 10; at
    // position 120 it copies none.
    const std::uint64_t available = m_position < length ? length - m_position : 0;
    const auto n = static_cast<ULONG>(std::min<std::uint64_t>(size, available));
    if (n != 0)
        std::memcpy(buffer, m_bytes->data() + m_position, n);
    m_position += n;
    if (read != nullptr)
        *read = n;
    return S_OK;
}

// Overwrites from the position and grows the vector when needed. The position, the dirty flag and
// the count change only after the resize has succeeded.
STDMETHODIMP CompoundStream::Write(const void* buffer, ULONG size, ULONG* written)
{
    return storage_guard([&]() -> HRESULT {
        if (written != nullptr)
            *written = 0;
        RETURN_HR_IF(STG_E_INVALIDPOINTER, buffer == nullptr && size != 0);
        std::scoped_lock lock(m_state->mutex);
        RETURN_IF_FAILED(check_current());
        RETURN_HR_IF(STG_E_ACCESSDENIED, !can_write(m_mode));
        if (size == 0)
            return S_OK;
        // The limit is reduced by size instead of adding to the position, so nothing overflows. At
        // position 0xFFFFFFF0 a write of 15 bytes just fits, while 16 is refused.
        RETURN_HR_IF(STG_E_MEDIUMFULL, m_position > compound_file::max_stream_size - size);
        const std::uint64_t end = m_position + size;
        // A write past the end leaves a gap that resize fills with zeros: with 10 bytes and
        // position 20, writing 5 gives 25 bytes, of which 10 to 19 are zero.
        if (end > m_bytes->size())
            m_bytes->resize(static_cast<std::size_t>(end));
        std::memcpy(m_bytes->data() + m_position, buffer, size);
        m_position = end;
        m_state->dirty = true;
        if (written != nullptr)
            *written = size;
        return S_OK;
    });
}

// Moves the position without touching the bytes, so seeking past the end does not grow the stream.
// A refused move leaves the position as it was.
STDMETHODIMP CompoundStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position)
{
    std::scoped_lock lock(m_state->mutex);
    RETURN_IF_FAILED(check_current());
    std::uint64_t base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        break;
    case STREAM_SEEK_CUR:
        base = m_position;
        break;
    case STREAM_SEEK_END:
        base = m_bytes->size();
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t offset = move.QuadPart;
    constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The magnitude is built as -(offset + 1) + 1 because negating the smallest 64-bit value
    // directly would overflow. For -5 this is 4 + 1 = 5, which is refused when base is 3.
    if (offset < 0) {
        // Before the start of the stream.
        RETURN_HR_IF(STG_E_INVALIDFUNCTION, static_cast<std::uint64_t>(-(offset + 1)) + 1 > base);
        m_position = base - (static_cast<std::uint64_t>(-(offset + 1)) + 1);
    } else {
        // Keeps the position within the signed 64-bit range, so base never exceeds limit and this
        // subtraction cannot wrap.
        RETURN_HR_IF(STG_E_INVALIDFUNCTION, static_cast<std::uint64_t>(offset) > limit - base);
        m_position = base + static_cast<std::uint64_t>(offset);
    }
    if (new_position != nullptr)
        new_position->QuadPart = m_position;
    return S_OK;
}

// Growth adds zeros and shrinking drops the tail. The position is left alone, so after a shrink it
// may be past the end.
STDMETHODIMP CompoundStream::SetSize(ULARGE_INTEGER new_size)
{
    return storage_guard([&]() -> HRESULT {
        std::scoped_lock lock(m_state->mutex);
        RETURN_IF_FAILED(check_current());
        RETURN_HR_IF(STG_E_ACCESSDENIED, !can_write(m_mode));
        RETURN_HR_IF(STG_E_MEDIUMFULL, new_size.QuadPart > compound_file::max_stream_size);
        // Setting the size it already has does not mark the storage dirty.
        if (new_size.QuadPart != m_bytes->size()) {
            m_bytes->resize(static_cast<std::size_t>(new_size.QuadPart));
            m_state->dirty = true;
        }
        return S_OK;
    });
}

// Copies from the position until `size` bytes are read or the stream ends. For 150000 bytes the
// pieces are 65536, 65536 and 18928.
STDMETHODIMP CompoundStream::CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written)
{
    return storage_guard([&]() -> HRESULT {
        if (read != nullptr)
            read->QuadPart = 0;
        if (written != nullptr)
            written->QuadPart = 0;
        RETURN_HR_IF(STG_E_INVALIDPOINTER, target == nullptr);
        std::vector<std::uint8_t> piece;
        std::uint64_t left = size.QuadPart;
        while (left != 0) {
            {
                // The lock is dropped between pieces, so the generation, length and position are
                // looked at afresh on each pass.
                std::scoped_lock lock(m_state->mutex);
                RETURN_IF_FAILED(check_current());
                RETURN_HR_IF(STG_E_ACCESSDENIED, !can_read(m_mode));
                const std::uint64_t length = m_bytes->size();
                const std::uint64_t available = m_position < length ? length - m_position : 0;
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({left, available, copy_piece}));
                piece.clear();
                if (n != 0) {
                    const auto from = m_bytes->begin() + static_cast<std::ptrdiff_t>(m_position);
                    piece.assign(from, from + static_cast<std::ptrdiff_t>(n));
                    // The position moves on when the piece is taken, so it stays advanced even if
                    // the target then refuses the write.
                    m_position += n;
                }
            }
            if (piece.empty())
                break;
            left -= piece.size();
            if (read != nullptr)
                read->QuadPart += piece.size();
            ULONG done = 0;
            // The cast loses nothing, as a piece holds at most copy_piece bytes. The count is
            // added before the result is checked, so a failing write still reports what it
            // managed.
            const HRESULT hr = target->Write(piece.data(), static_cast<ULONG>(piece.size()), &done);
            if (written != nullptr)
                written->QuadPart += done;
            RETURN_IF_FAILED(hr);
        }
        return S_OK;
    });
}

// A stream of a compound file has no transaction of its own: its changes are the storage's.
STDMETHODIMP CompoundStream::Commit(DWORD)
{
    std::scoped_lock lock(m_state->mutex);
    return check_current();
}

// Undoes nothing: as with Commit, the result only tells whether the stream is still current.
STDMETHODIMP CompoundStream::Revert()
{
    std::scoped_lock lock(m_state->mutex);
    return check_current();
}

STDMETHODIMP CompoundStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

STDMETHODIMP CompoundStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

STDMETHODIMP CompoundStream::Stat(STATSTG* stat, DWORD flags)
{
    RETURN_HR_IF(STG_E_INVALIDPOINTER, stat == nullptr);
    // Cleared before the other checks, so a failed call leaves zeros and, without a name asked
    // for, pwcsName stays null.
    std::memset(stat, 0, sizeof *stat);
    RETURN_HR_IF(STG_E_INVALIDFLAG, (flags & ~DWORD{STATFLAG_NONAME | STATFLAG_NOOPEN}) != 0);
    std::scoped_lock lock(m_state->mutex);
    RETURN_IF_FAILED(check_current());
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = m_bytes->size();
    stat->grfMode = m_mode;
    if (!(flags & STATFLAG_NONAME))
        RETURN_HR_IF(STG_E_INSUFFICIENTMEMORY, !copy_name(m_name, &stat->pwcsName));
    return S_OK;
}

// The clone shares the bytes but starts with a copy of the position, and the two then move apart.
// The mutex is held while it is built, so it takes on the generation just checked.
STDMETHODIMP CompoundStream::Clone(IStream** clone)
{
    return storage_guard([&]() -> HRESULT {
        RETURN_HR_IF(STG_E_INVALIDPOINTER, clone == nullptr);
        *clone = nullptr;
        std::scoped_lock lock(m_state->mutex);
        RETURN_IF_FAILED(check_current());
        *clone = new CompoundStream(m_state, m_bytes, m_name, m_mode, m_position);
        return S_OK;
    });
}
