// A COM enumerator for the standard four-operation enumerator interfaces (Next, Skip,
// Reset, Clone) over its own copy of a BaseArray of interface pointers.
//
// `EnumInterface` declares, after IUnknown, Next(Count, Element**, Count*), Skip(Count),
// Reset() and Clone(EnumInterface**); its identifier is uuidof<EnumInterface>().
#pragma once

#include <algorithm>

#include "com/BaseArray.h"
#include "com/Unknown.h"
#include "platform/result_macros.h"

namespace vorn {

template <class EnumInterface, class Element, class Count = ULONG>
class Enumerator final : public Unknown, public EnumInterface {
public:
    // Copies `elements` and holds a reference on `source` (may be null) while the enumerator
    // lives. With `hold_elements` each copied element gets a reference of its own; without,
    // `source` keeps the elements alive. std::bad_alloc when the copy cannot be allocated.
    Enumerator(const BaseArray<Element*>& elements, IUnknown* source, bool hold_elements) : Unknown(nullptr)
    {
        m_elements.CopyFrom(elements);
        if (hold_elements) {
            for (int i = 0; i < m_elements.GetCount(); ++i) {
                if (Element* e = m_elements[i])
                    e->AddRef();
            }
        }
        m_holds_elements = hold_elements;
        m_source = source;
        if (m_source != nullptr)
            m_source->AddRef();
    }

    // Makes an enumerator into *result, which receives its one reference. E_POINTER for a
    // null `result`, E_OUTOFMEMORY when it cannot be allocated; *result is null then.
    static HRESULT Create(const BaseArray<Element*>& elements, IUnknown* source, bool hold_elements, EnumInterface** result) noexcept
    {
        RETURN_HR_IF(E_POINTER, result == nullptr);
        *result = nullptr;
        return com_guard([&] {
            *result = new Enumerator(elements, source, hold_elements);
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

    // Stores up to `count` elements from the position, each with a reference for the
    // caller, and advances. S_OK when at least one was left, also when fewer than `count`
    // were (*fetched tells how many); S_FALSE at the end, with *fetched 0. `fetched` may be
    // null only when `count` is 1. The first `count` places of `elements` are null unless
    // filled.
    STDMETHODIMP Next(Count count, Element** elements, Count* fetched) override
    {
        RETURN_HR_IF(E_POINTER, elements == nullptr || (fetched == nullptr && count != 1));
        std::fill_n(elements, count, nullptr);
        if (fetched != nullptr)
            *fetched = 0;
        if (m_position >= m_elements.GetCount())
            return S_FALSE;
        Count stored = 0;
        while (stored < count && m_position < m_elements.GetCount()) {
            Element* e = m_elements[m_position++];
            if (e != nullptr)
                e->AddRef();
            elements[stored++] = e;
        }
        if (fetched != nullptr)
            *fetched = stored;
        return S_OK;
    }

    // S_FALSE when the position reaches or passes the end.
    STDMETHODIMP Skip(Count count) override
    {
        const auto end = static_cast<std::int64_t>(m_elements.GetCount());
        m_position = static_cast<int>(std::min(end, static_cast<std::int64_t>(m_position) + static_cast<std::int64_t>(count)));
        return m_position >= m_elements.GetCount() ? S_FALSE : S_OK;
    }

    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return S_OK;
    }

    // A new enumerator over the same source with its own copy of the elements and the same
    // position.
    STDMETHODIMP Clone(EnumInterface** clone) override
    {
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        return com_guard([&] {
            auto* copy = new Enumerator(m_elements, m_source, m_holds_elements);
            copy->m_position = m_position;
            *clone = copy;
            return S_OK;
        });
    }

private:
    ~Enumerator() override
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
