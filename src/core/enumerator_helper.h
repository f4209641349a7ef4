// The one COM enumerator family of the toolboxes: Next (out element) and Reset over a
// container that its owner keeps, stepping through a bound step function that decides,
// entry by entry, what to hand out and what to pass over.
//
// The enumerator keeps no iterator into the container. Its state says where it stands
// (for the toolboxes: the last key handed out, with the toolbox the container is reached
// through), and each step reaches the container anew through the owner, so entries
// removed, added or replaced between two Next calls never leave it pointing into freed
// memory; the walk goes on in the container's order after the last key.
//
// Built on the ATL layer: its own reference count, counted in the module lock count. The
// owner reference keeps the container's object alive while the enumerator lives.
#pragma once

#include <functional>
#include <utility>

#include "platform/atl/atlcom.h"
#include "platform/result_macros.h"

namespace enumerator_helper {

// `ClearsElement`: Next empties the out-pointer before the step, so that the end of the
// walk leaves it null; without it, the step alone writes the out-pointer and the end of the
// walk leaves it as the caller had it.
template <class E, class T, class State, bool ClearsElement = true>
class com_enumerable : public CComObjectRootEx<CComSingleThreadModel>, public E {
public:
    // (out element, state, first): S_OK with a counted element, or a failure (with null,
    // where the step or `ClearsElement` writes it).
    // `first` is set for the first step after creation and after Reset.
    using step_function = std::function<HRESULT(T**, State&, bool)>;

    BEGIN_COM_MAP(com_enumerable)
        COM_INTERFACE_ENTRY(E)
    END_COM_MAP()

    // A new enumerator into *result (one reference), holding `owner` counted. E_POINTER for
    // a null `result`, E_OUTOFMEMORY when it cannot be made; *result is null then.
    static HRESULT Create(IUnknown* owner, State state, step_function step, E** result) noexcept
    {
        RETURN_HR_IF(E_POINTER, result == nullptr);
        *result = nullptr;
        CComObject<com_enumerable>* made = nullptr;
        RETURN_IF_FAILED(CComObject<com_enumerable>::CreateInstance(&made));
        made->AddRef();
        const HRESULT hr = com_guard([&] {
            made->m_owner = com_ptr<IUnknown>(owner);
            made->m_state = std::move(state);
            made->m_step = std::move(step);
            return S_OK;
        });
        if (FAILED(hr)) {
            made->Release();
            return hr;
        }
        *result = made;
        return S_OK;
    }

    // The step's result unchanged: S_OK with an element, E_FAIL at the end (with null when
    // `ClearsElement`).
    STDMETHOD(Next)(T** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        if constexpr (ClearsElement)
            *element = nullptr;
        const bool first = m_first;
        m_first = false;
        return com_guard([&] { return m_step(element, m_state, first); });
    }

    // The next Next starts again at the container's first entry.
    STDMETHOD(Reset)() override
    {
        m_first = true;
        return S_OK;
    }

    // The step function goes before the owner: it may hold the owner's raw pointer.
    void FinalRelease()
    {
        m_step = nullptr;
        m_owner = nullptr;
    }

private:
    com_ptr<IUnknown> m_owner;
    State m_state{};
    bool m_first = true;
    step_function m_step;
};

}  // namespace enumerator_helper
