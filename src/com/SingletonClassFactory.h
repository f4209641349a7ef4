// The class factory that keeps one instance of its class per thread.
//
// The instances live in a table of 17 buckets keyed by thread: a node's key is its thread
// identifier shifted right by 4, its bucket the key modulo 17, and each bucket's chain is
// sorted by key (equal keys told apart by the thread identifier). The table holds the
// construction reference of each instance, together with its reference count right after
// construction (the baseline): when the count is back at the baseline, nothing outside the
// table holds the instance, and ReleaseThreadInstance may drop it.
#pragma once

#include <memory>

#include "com/ClassFactory.h"
#include "com/ISingleton.h"
#include "host/qorebase/AfCriticalSection.h"
#include "platform/environment.h"

namespace vorn {

template <class T>
class SingletonClassFactory final : public ClassFactory<T>, public ISingleton {
public:
    static constexpr DWORD bucket_count = 17;
    static constexpr DWORD spin_count = 3500;

    SingletonClassFactory() noexcept = default;
    // Drops the calling thread's instance when it is unshared; the instances of other
    // threads are left alone, since they belong to those threads.
    ~SingletonClassFactory() override
    {
        ReleaseThreadInstance();
        for (Node*& head : m_buckets) {
            while (Node* node = head) {
                head = node->next;
                delete node->holder;
                delete node;
            }
        }
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        if (iid == IID_ISingleton) {
            AddRef();
            *object = static_cast<ISingleton*>(this);
            return S_OK;
        }
        return ClassFactory<T>::QueryInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ClassFactory<T>::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return ClassFactory<T>::Release(); }

    // The calling thread's instance queried for `iid`, made on the thread's first request.
    // Never aggregated (CLASS_E_NOAGGREGATION). A new instance whose query fails is
    // destroyed and the failure returned; a construction that fails gives E_OUTOFMEMORY (no
    // memory) or E_FAIL, with no instance and no table entry left. *object is null after a
    // failure.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr);
        const DWORD thread = GetCurrentThreadId();
        T* discarded = nullptr;
        HRESULT hr = S_OK;
        {
            AfAutoLock lock(m_lock);
            if (Node** found = Find(thread); found != nullptr)
                return com_guard([&] { return (*found)->holder->instance->NonDelegatingQueryInterface(iid, object); });
            hr = com_guard([&] {
                auto holder = std::make_unique<InstanceHolder>();
                auto node = std::make_unique<Node>();
                holder->instance = new T(nullptr);
                holder->baseline = holder->instance->GetRefCount();
                const HRESULT query = com_guard([&] { return holder->instance->NonDelegatingQueryInterface(iid, object); });
                if (FAILED(query)) {
                    discarded = holder->instance;
                    return query;
                }
                node->thread = thread;
                node->key = thread >> 4;
                node->holder = holder.release();
                Insert(node.release());
                return query;
            });
        }
        if (discarded != nullptr)
            discarded->NonDelegatingRelease();
        return hr;
    }

    STDMETHODIMP ReleaseThreadInstance() override
    {
        InstanceHolder* dropped = nullptr;
        {
            AfAutoLock lock(m_lock);
            Node** link = Find(GetCurrentThreadId());
            if (link == nullptr)
                return S_OK;
            Node* node = *link;
            if (node->holder->instance->GetRefCount() != node->holder->baseline)
                return S_OK;
            *link = node->next;
            dropped = node->holder;
            delete node;
            --m_entries;
        }
        // Outside the lock: the instance's destruction may call back into the factory.
        dropped->instance->NonDelegatingRelease();
        delete dropped;
        return S_OK;
    }

private:
    struct InstanceHolder {
        T* instance = nullptr;
        ULONG baseline = 0;
    };
    struct Node {
        DWORD thread = 0;
        InstanceHolder* holder = nullptr;
        Node* next = nullptr;
        DWORD key = 0;
    };

    // The link that points at the thread's node, or null when the thread has none.
    Node** Find(DWORD thread) noexcept
    {
        const DWORD key = thread >> 4;
        Node** link = &m_buckets[key % bucket_count];
        while (*link != nullptr && (*link)->key < key)
            link = &(*link)->next;
        for (; *link != nullptr && (*link)->key == key; link = &(*link)->next) {
            if ((*link)->thread == thread)
                return link;
        }
        return nullptr;
    }

    void Insert(Node* node) noexcept
    {
        Node** link = &m_buckets[node->key % bucket_count];
        while (*link != nullptr && (*link)->key <= node->key)
            link = &(*link)->next;
        node->next = *link;
        *link = node;
        ++m_entries;
    }

    AfCriticalSection m_lock{spin_count};
    LONG m_entries = 0;
    Node* m_buckets[bucket_count] = {};
};

}  // namespace vorn
