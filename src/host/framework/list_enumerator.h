// An enumeration over a fixed list of interface pointers, for the framework's and the model
// component's enumerator interfaces that offer Next (one item, S_FALSE at the end) and Reset.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "platform/result_macros.h"
#include "platform/unknwn.h"

namespace framework {

template <class Item, class Enum>
class list_enumerator final : public Enum {
public:
    explicit list_enumerator(std::vector<com_ptr<Item>> items) : m_items(std::move(items)) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid == uuidof<IUnknown>() || iid == uuidof<Enum>()) {
            *object = static_cast<Enum*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    STDMETHOD(Next)(Item** item) override
    {
        RETURN_HR_IF(E_POINTER, item == nullptr);
        *item = nullptr;
        if (m_next >= m_items.size())
            return S_FALSE;
        return m_items[m_next++].copy_to(item);
    }
    STDMETHOD(Reset)() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<com_ptr<Item>> m_items;
    std::size_t m_next = 0;
    std::atomic<ULONG> m_refs{0};
};

}  // namespace framework
