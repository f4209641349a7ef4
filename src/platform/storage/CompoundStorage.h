// The root storage of a compound file.
#pragma once

#include <atomic>
#include <memory>

#include "platform/storage/objstorage.h"
#include "platform/storage/storage_internal.h"

// Presents a compound file's top level to COM callers as an IStorage. An instance holds no file
// data of its own: it pairs a reference count with a shared storage_state, the same kind of state
// that CompoundStream objects keep for their mutex, generation and dirty flag. Callers start from
// Create, reach elements by name through the open and create methods, and end with Release.
class CompoundStorage final : public IStorage {
public:
    // Hands out a new storage over `state` with its single reference.
    static IStorage* Create(std::shared_ptr<storage_detail::storage_state> state);

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(CreateStream)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) override;
    STDMETHOD(OpenStream)(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** stream) override;
    STDMETHOD(CreateStorage)(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) override;
    STDMETHOD(OpenStorage)(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved, IStorage** storage) override;
    STDMETHOD(CopyTo)(DWORD exclude_count, const IID* exclude_iids, SNB exclude_names, IStorage* target) override;
    STDMETHOD(MoveElementTo)(const OLECHAR* name, IStorage* target, const OLECHAR* new_name, DWORD flags) override;
    STDMETHOD(Commit)(DWORD flags) override;
    STDMETHOD(Revert)() override;
    STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** enumerator) override;
    STDMETHOD(DestroyElement)(const OLECHAR* name) override;
    STDMETHOD(RenameElement)(const OLECHAR* old_name, const OLECHAR* new_name) override;
    STDMETHOD(SetElementTimes)(const OLECHAR* name, const FILETIME* created, const FILETIME* accessed, const FILETIME* modified) override;
    STDMETHOD(SetClass)(REFCLSID clsid) override;
    STDMETHOD(SetStateBits)(DWORD bits, DWORD mask) override;
    STDMETHOD(Stat)(STATSTG* stat, DWORD flags) override;

private:
    explicit CompoundStorage(std::shared_ptr<storage_detail::storage_state> state);
    // Private, as is the constructor, so outside code can neither put a storage on the stack nor
    // delete it; lifetime goes through the reference count.
    ~CompoundStorage() = default;

    // Starts at 1, which is the reference Create hands out, so no AddRef is needed after
    // construction.
    std::atomic<ULONG> m_references{1};
    // Shared ownership: the state lives for as long as some holder of this pointer remains.
    std::shared_ptr<storage_detail::storage_state> m_state;
};
