// The IClassID tear-off of an object built on vorn::Unknown: its class identifier and the
// ProgID registered for it.
#pragma once

#include <atomic>

#include "com/Unknown.h"
#include "host/framework/class_id.h"

namespace vorn {

class ClassIDImpl final : public IClassID {
public:
    // Makes a new tear-off for `owner` into *object (not null) with one reference; it holds
    // a reference on the owner, through the owner's controlling unknown, until its own count
    // reaches 0. E_OUTOFMEMORY, with *object null, when it cannot be allocated.
    static HRESULT Create(Unknown& owner, void** object) noexcept;

    ClassIDImpl(const ClassIDImpl&) = delete;
    ClassIDImpl& operator=(const ClassIDImpl&) = delete;

    // Answered by the owner's controlling unknown, so that the tear-off keeps its object's
    // identity also when the owner is aggregated.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // The owner's GetClassID, result included.
    STDMETHODIMP GetCLSID(CLSID* clsid) override;
    // E_POINTER for a null `progid`; E_FAIL when the owner has no class identifier; the
    // failure of ProgIDFromCLSID when the class has no registered ProgID; otherwise a new
    // BSTR the caller frees. *progid is null after a failure.
    STDMETHODIMP GetProgID(BSTR* progid) override;

private:
    explicit ClassIDImpl(Unknown& owner) noexcept;
    ~ClassIDImpl();

    Unknown& m_owner;
    std::atomic<ULONG> m_refs{1};
};

}  // namespace vorn
