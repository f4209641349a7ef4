// Enumerator over the elements of a storage, as they were when it was made.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/storage/objstorage.h"

class CompoundEnumSTATSTG final : public IEnumSTATSTG {
public:
    struct item {
        std::wstring name;
        DWORD type;
        ULONGLONG size;
        CLSID clsid;
        DWORD state_bits;
        FILETIME created;
        FILETIME modified;
    };

    // Hands out a new enumerator with its single reference.
    static IEnumSTATSTG* Create(std::shared_ptr<const std::vector<item>> items, std::size_t position = 0);

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(Next)(ULONG count, STATSTG* elements, ULONG* fetched) override;
    STDMETHOD(Skip)(ULONG count) override;
    STDMETHOD(Reset)() override;
    STDMETHOD(Clone)(IEnumSTATSTG** clone) override;

private:
    CompoundEnumSTATSTG(std::shared_ptr<const std::vector<item>> items, std::size_t position);
    ~CompoundEnumSTATSTG() = default;

    std::atomic<ULONG> m_references{1};
    std::shared_ptr<const std::vector<item>> m_items;
    std::mutex m_mutex;
    std::size_t m_position;
};
