#include "com/Unknown.h"

#include "com/ClassIDImpl.h"
#include "com/ErrorInfoImpl.h"
#include "host/framework/class_id.h"
#include "platform/errorinfo.h"
#include "platform/result_macros.h"

namespace vorn {

namespace {
// No destructor, constant-initialised: valid for every static constructor and destructor
// of the module, whatever their order.
constinit std::atomic<LONG> g_live_objects{0};
}  // namespace

LONG LiveObjectCount() noexcept { return g_live_objects.load(); }
void IncrementLiveObjects() noexcept { ++g_live_objects; }
void DecrementLiveObjects() noexcept { --g_live_objects; }

LPCWSTR UnknownErrorBase::GetErrorProgID() const noexcept { return nullptr; }
LPCWSTR UnknownErrorBase::GetHelpFile() const noexcept { return nullptr; }

Unknown::Unknown(IUnknown* outer) noexcept : m_controlling(outer != nullptr ? outer : &m_own)
{
    IncrementLiveObjects();
}

Unknown::~Unknown() { DecrementLiveObjects(); }

HRESULT Unknown::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    if (iid == IID_IUnknown) {
        NonDelegatingAddRef();
        *object = &m_own;
        return S_OK;
    }
    if (iid == IID_ISupportErrorInfo) {
        if (GetErrorProgID() == nullptr)
            return E_NOINTERFACE;
        return ErrorInfoImpl::Create(*this, object);
    }
    if (iid == IID_IClassID)
        return ClassIDImpl::Create(*this, object);
    return E_NOINTERFACE;
}

ULONG Unknown::NonDelegatingAddRef() noexcept { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG Unknown::NonDelegatingRelease() noexcept
{
    const ULONG count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Only the thread that took the last reference gets here with the flag clear; a pair of
    // AddRef and Release made while FinalRelease runs reaches 0 again and must not destroy.
    if (count == 0 && !m_destroying) {
        m_destroying = true;
        FinalRelease();
        delete this;
    }
    return count;
}

LPCWSTR Unknown::GetClassName() const noexcept { return L"Unknown"; }

HRESULT Unknown::GetClassID(CLSID*) { return E_NOTIMPL; }

void Unknown::FinalRelease() {}

}  // namespace vorn
