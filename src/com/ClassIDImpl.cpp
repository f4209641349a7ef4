/*
 * Answers class-identity calls for an owner object from a small object with a reference count of
 * its own. That count decides only when this object is deleted; interface queries go to the
 * owner's controlling unknown. The constructor and destructor pair one reference there, so m_owner
 * stays valid for every call in between.
 */
#include "com/ClassIDImpl.h"

#include <new>

#include "platform/com_memory.h"
#include "platform/progid.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace vorn {

HRESULT ClassIDImpl::Create(Unknown& owner, void** object) noexcept
{
    *object = nullptr;
    ClassIDImpl* tear_off = new (std::nothrow) ClassIDImpl(owner);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, tear_off);
    *object = static_cast<IClassID*>(tear_off);
    return S_OK;
}

ClassIDImpl::ClassIDImpl(Unknown& owner) noexcept : m_owner(owner) { m_owner.GetControllingUnknown()->AddRef(); }

ClassIDImpl::~ClassIDImpl() { m_owner.GetControllingUnknown()->Release(); }

STDMETHODIMP ClassIDImpl::QueryInterface(REFIID iid, void** object)
{
    return m_owner.GetControllingUnknown()->QueryInterface(iid, object);
}

STDMETHODIMP_(ULONG) ClassIDImpl::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

STDMETHODIMP_(ULONG) ClassIDImpl::Release()
{
    const ULONG count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    // Returned from the local copy, because m_refs is gone once the object has deleted itself.
    return count;
}

STDMETHODIMP ClassIDImpl::GetCLSID(CLSID* clsid) { return m_owner.GetClassID(clsid); }

STDMETHODIMP ClassIDImpl::GetProgID(BSTR* progid)
{
    RETURN_HR_IF(E_POINTER, progid == nullptr);
    *progid = nullptr;
    CLSID clsid{};
    RETURN_HR_IF(E_FAIL, FAILED(m_owner.GetClassID(&clsid)));
    unique_cotaskmem<wchar_t> text;
    RETURN_IF_FAILED(ProgIDFromCLSID(clsid, text.put()));
    // ProgIDFromCLSID hands out task memory, which `text` frees on return, so the caller gets a
    // separate BSTR.
    BSTR copy = SysAllocString(text.get());
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, copy);
    *progid = copy;
    return S_OK;
}

}  // namespace vorn
