#include "platform/stream_internal.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/result_macros.h"

namespace platform_detail {

namespace {
constexpr ULONG copy_chunk_size = 64 * 1024;
constexpr LONGLONG max_position = std::numeric_limits<LONGLONG>::max();
}  // namespace

STDMETHODIMP stream_base::QueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream) {
        *object = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) stream_base::AddRef()
{
    return m_references.fetch_add(1, std::memory_order_relaxed) + 1;
}

STDMETHODIMP_(ULONG) stream_base::Release()
{
    const ULONG left = m_references.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

STDMETHODIMP stream_base::CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                 ULARGE_INTEGER* written)
{
    if (read)
        read->QuadPart = 0;
    if (written)
        written->QuadPart = 0;
    RETURN_HR_IF(STG_E_INVALIDPOINTER, target == nullptr);
    ULONGLONG total_read = 0;
    ULONGLONG total_written = 0;
    const HRESULT hr = com_guard([&]() -> HRESULT {
        std::vector<BYTE> chunk(static_cast<std::size_t>(std::min<ULONGLONG>(size.QuadPart, copy_chunk_size)));
        while (total_read < size.QuadPart) {
            const auto want = static_cast<ULONG>(std::min<ULONGLONG>(size.QuadPart - total_read, chunk.size()));
            ULONG got = 0;
            RETURN_IF_FAILED(Read(chunk.data(), want, &got));
            if (got == 0)
                break;
            total_read += got;
            ULONG put = 0;
            const HRESULT write_hr = target->Write(chunk.data(), got, &put);
            total_written += std::min(put, got);
            RETURN_IF_FAILED(write_hr);
            if (put < got)
                return STG_E_MEDIUMFULL;
        }
        return S_OK;
    });
    if (read)
        read->QuadPart = total_read;
    if (written)
        written->QuadPart = total_written;
    return hr;
}

STDMETHODIMP stream_base::Revert() { return S_OK; }

STDMETHODIMP stream_base::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP stream_base::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

HRESULT seek_target(LARGE_INTEGER move, DWORD origin, ULONGLONG current, ULONGLONG size,
                    ULONGLONG& target)
{
    LONGLONG base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        break;
    case STREAM_SEEK_CUR:
        base = static_cast<LONGLONG>(current);
        break;
    case STREAM_SEEK_END:
        base = static_cast<LONGLONG>(size);
        break;
    default:
        return STG_E_INVALIDFUNCTION;
    }
    const LONGLONG offset = move.QuadPart;
    if (offset > 0 && base > max_position - offset)
        return STG_E_INVALIDFUNCTION;
    const LONGLONG result = base + offset;
    if (result < 0)
        return STG_E_INVALIDFUNCTION;
    target = static_cast<ULONGLONG>(result);
    return S_OK;
}

void fill_stat(STATSTG& stat, ULONGLONG size, DWORD mode)
{
    std::memset(&stat, 0, sizeof stat);
    stat.type = STGTY_STREAM;
    stat.cbSize.QuadPart = size;
    stat.grfMode = mode;
}

}  // namespace platform_detail
