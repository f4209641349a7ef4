// A COM enumerator for the host's two-operation enumerator interfaces (Next, Reset) over
// its own copy of a BaseArray of interface pointers.
//
// `EnumInterface` declares, after IUnknown, Next(Element** element) and Reset(); its
// identifier is uuidof<EnumInterface>().
#pragma once

#include "com/BaseArray.h"
#include "com/Unknown.h"
#include "platform/result_macros.h"

namespace vorn {

template <class EnumInterface, class Element>
class SimpleEnumerator final : public Unknown, public EnumInterface {
public:
    // Copies `elements`, adding a reference to each copied element, and holds a reference on
    // `source` (may be null), the owner of the elements, while the enumerator lives.
    // std::bad_alloc when the copy cannot be allocated.
    SimpleEnumerator(const BaseArray<Element*>& elements, IUnknown* source) : Unknown(nullptr)
    {
        m_elements.CopyFrom(elements);
        for (int i = 0; i < m_elements.GetCount(); ++i) {
            if (Element* e = m_elements[i])
                e->AddRef();
        }
        m_holds_elements = true;
        m_source = source;
        if (m_source != nullptr)
            m_source->AddRef();
    }

    // Makes an enumerator into *result, which receives its one reference. E_POINTER for a
    // null `result`, E_OUTOFMEMORY when it cannot be allocated; *result is null then.
    static HRESULT Create(const BaseArray<Element*>& elements, IUnknown* source, EnumInterface** result) noexcept
    {
        RETURN_HR_IF(E_POINTER, result == nullptr);
        *result = nullptr;
        return com_guard([&] {
            *result = new SimpleEnumerator(elements, source);
            return S_OK;
        });
    }

    VORN_FORWARD_IUNKNOWN()

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<EnumInterface>())
            return AnswerInterface(static_cast<EnumInterface*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }

    LPCWSTR GetClassName() const noexcept override { return L"ENUM_TYPE"; }

    // The element at the position, with a reference for the caller, and the position moves
    // on. At the end: S_FALSE with *element null.
    STDMETHODIMP Next(Element** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        if (m_position >= m_elements.GetCount())
            return S_FALSE;
        Element* e = m_elements[m_position++];
        if (e != nullptr)
            e->AddRef();
        *element = e;
        return S_OK;
    }

    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return S_OK;
    }

private:
    ~SimpleEnumerator() override
    {
        if (m_holds_elements)
            m_elements.ReleaseAll();
        if (m_source != nullptr)
            m_source->Release();
    }

    IUnknown* m_source = nullptr;
    int m_position = 0;
    BaseArray<Element*> m_elements;
    bool m_holds_elements = false;
};

}  // namespace vorn
