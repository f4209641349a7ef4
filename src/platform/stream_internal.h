// What the memory and file streams share: reference counting, the interfaces answered,
// the seek arithmetic, CopyTo over Read and Write, and the answers of a direct-mode stream
// without region locks.
#pragma once

#include <atomic>

#include "platform/objidl.h"

namespace platform_detail {

// A stream object made with one reference for its creator; it deletes itself when the
// last one goes.
class stream_base : public IStream {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Reads from this stream's position and writes to `target` in chunks until `size`
    // bytes are copied or this stream ends. A failed write stops the copy and is
    // returned; the counts say how far it got.
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                        ULARGE_INTEGER* written) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lock_type) override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lock_type) override;

protected:
    stream_base() = default;
    virtual ~stream_base() = default;

private:
    std::atomic<ULONG> m_references{1};
};

// The position a seek asks for, from the current position and size (both at most
// INT64_MAX). STG_E_INVALIDFUNCTION, with `target` untouched, for an unknown origin or a
// position before the start or past INT64_MAX, so that positions always fit a signed
// file offset.
HRESULT seek_target(LARGE_INTEGER move, DWORD origin, ULONGLONG current, ULONGLONG size,
                    ULONGLONG& target);

// Zeroes `stat` and fills the fields every stream reports.
void fill_stat(STATSTG& stat, ULONGLONG size, DWORD mode);

}  // namespace platform_detail
