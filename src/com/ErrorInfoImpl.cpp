/*
 * Implements error-info support as a separate heap object with its own reference count. Interface
 * queries go to the owner's controlling unknown, so a client sees one COM identity.
 */
#include "com/ErrorInfoImpl.h"

#include <new>

#include "platform/result_macros.h"

namespace vorn {

HRESULT ErrorInfoImpl::Create(Unknown& owner, void** object) noexcept
{
    *object = nullptr;
    ErrorInfoImpl* tear_off = new (std::nothrow) ErrorInfoImpl(owner);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, tear_off);
    *object = static_cast<ISupportErrorInfo*>(tear_off);
    return S_OK;
}

// The reference goes to the controlling unknown, so for an aggregated owner it keeps the outer
// object alive, and the owner with it.
ErrorInfoImpl::ErrorInfoImpl(Unknown& owner) noexcept : m_owner(owner) { m_owner.GetControllingUnknown()->AddRef(); }

ErrorInfoImpl::~ErrorInfoImpl() { m_owner.GetControllingUnknown()->Release(); }

STDMETHODIMP ErrorInfoImpl::QueryInterface(REFIID iid, void** object)
{
    return m_owner.GetControllingUnknown()->QueryInterface(iid, object);
}

STDMETHODIMP_(ULONG) ErrorInfoImpl::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

STDMETHODIMP_(ULONG) ErrorInfoImpl::Release()
{
    // The count is kept in a local because m_refs is gone after the delete.
    const ULONG count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return count;
}

STDMETHODIMP ErrorInfoImpl::InterfaceSupportsErrorInfo(REFIID) { return S_OK; }

}  // namespace vorn
