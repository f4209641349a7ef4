// A stream inside a compound file, working on the storage's in-memory copy of its bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage/storage_internal.h"

class CompoundStream final : public IStream {
public:
    // Hands out a new stream over `bytes` (the element's own, shared) with its single
    // reference, positioned at `position`. The caller holds the state's mutex.
    static IStream* Create(std::shared_ptr<storage_detail::storage_state> state,
                           std::shared_ptr<std::vector<std::uint8_t>> bytes, std::wstring name, DWORD mode,
                           std::uint64_t position = 0);

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(Read)(void* buffer, ULONG size, ULONG* read) override;
    STDMETHOD(Write)(const void* buffer, ULONG size, ULONG* written) override;
    STDMETHOD(Seek)(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override;
    STDMETHOD(SetSize)(ULARGE_INTEGER new_size) override;
    STDMETHOD(CopyTo)(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
    STDMETHOD(Commit)(DWORD flags) override;
    STDMETHOD(Revert)() override;
    STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lock_type) override;
    STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lock_type) override;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override;
    STDMETHOD(Clone)(IStream** clone) override;

private:
    CompoundStream(std::shared_ptr<storage_detail::storage_state> state, std::shared_ptr<std::vector<std::uint8_t>> bytes,
                   std::wstring name, DWORD mode, std::uint64_t position);
    ~CompoundStream();

    // S_OK while the stream is usable; the caller holds the state's mutex.
    HRESULT check_current() const;

    std::atomic<ULONG> m_references{1};
    std::shared_ptr<storage_detail::storage_state> m_state;
    std::shared_ptr<std::vector<std::uint8_t>> m_bytes;
    std::wstring m_name;
    DWORD m_mode;
    std::uint64_t m_generation;
    std::uint64_t m_position;
};
