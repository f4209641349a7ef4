// The class factory of one class of the class-object map.
//
// The creation contract for a class T built on vorn::Unknown: a constructor T(IUnknown*
// outer) that leaves reference count 1, the controlling unknown set to `outer` (or to the
// object itself) and the live-object count raised; the base's non-delegating unknown; a
// virtual destructor. A class built on the ATL layer (a CComObjectRootEx with an interface
// table) is made as CComObject<T> and is never aggregated.
#pragma once

#include <atomic>
#include <type_traits>

#include "com/Unknown.h"
#include "platform/atl/atlcom.h"
#include "platform/result_macros.h"

namespace vorn {

template <class T>
class ClassFactory : public IClassFactory {
public:
    // Reference count 1: the map's.
    ClassFactory() noexcept = default;
    ClassFactory(const ClassFactory&) = delete;
    ClassFactory& operator=(const ClassFactory&) = delete;
    virtual ~ClassFactory() = default;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }

    STDMETHODIMP_(ULONG) AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (count == 0)
            delete this;
        return count;
    }

    // Without `outer`: a new object queried for `iid`; the caller holds its only reference,
    // and an object whose query fails is destroyed at once with the query's failure
    // returned. With `outer`: only IUnknown may be asked for (else CLASS_E_NOAGGREGATION),
    // and the result is the new object's own non-delegating unknown, which carries its one
    // reference. E_OUTOFMEMORY when there is no memory for the object, E_FAIL for any other
    // failure of its construction; nothing is left behind then. *object is null after a
    // failure.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if constexpr (std::is_base_of_v<ATL::CComObjectRootBase, T>) {
            RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr);
            CComObject<T>* created = nullptr;
            RETURN_IF_FAILED(CComObject<T>::CreateInstance(&created));
            // Count 0 after creation: a failed query's Release destroys the object.
            created->AddRef();
            const HRESULT hr = created->QueryInterface(iid, object);
            created->Release();
            return hr;
        } else {
            RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr && iid != IID_IUnknown);
            T* created = nullptr;
            RETURN_IF_FAILED(com_guard([&] {
                created = new T(outer);
                return S_OK;
            }));
            if (outer != nullptr) {
                *object = created->GetOwnUnknown();
                return S_OK;
            }
            const HRESULT hr = com_guard([&] { return created->NonDelegatingQueryInterface(iid, object); });
            if (FAILED(hr)) {
                delete static_cast<Unknown*>(created);
                return hr;
            }
            created->NonDelegatingRelease();
            return hr;
        }
    }

    // Holds the library in memory (TRUE) or lets it go (FALSE) through the live-object count.
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (lock)
            IncrementLiveObjects();
        else
            DecrementLiveObjects();
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// Makes the factory of a map entry: reference count 1. std::bad_alloc when it cannot.
template <class Factory>
IClassFactory* MakeClassFactory()
{
    return new Factory();
}

}  // namespace vorn
