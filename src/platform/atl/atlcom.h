// The small ATL-like layer, part two: object roots, interface tables and CComObject.
//
// A class derives from CComObjectRootEx<ThreadModel> and from its interfaces, lists them
// between BEGIN_COM_MAP and END_COM_MAP, and is made as CComObject<Class>:
//
//     class Sample : public CComObjectRootEx<CComMultiThreadModel>, public IAlpha {
//     public:
//         BEGIN_COM_MAP(Sample)
//             COM_INTERFACE_ENTRY(IAlpha)
//         END_COM_MAP()
//     };
//     CComObject<Sample>* p = nullptr;
//     RETURN_IF_FAILED(CComObject<Sample>::CreateInstance(&p));  // count 0
//     p->AddRef();                                              // the caller's reference
#pragma once

#include <new>

#include "platform/atl/atlbase.h"
#include "platform/result_macros.h"

#pragma GCC visibility push(hidden)

namespace ATL {

// One interface of a table: its identifier, and the operation that hands out the object's
// pointer for it with a reference added. A null identifier ends the table.
struct _ATL_INTMAP_ENTRY {
    const IID* piid;
    void (*get)(void* self, void** object);
};

class CComObjectRootBase {
public:
    // Runs once right after construction; a failure destroys the object.
    HRESULT FinalConstruct() { return S_OK; }
    // Runs once when the last reference goes, before the object's destructors.
    void FinalRelease() {}

    // Looks `iid` up in `entries` for the object at `self`. IUnknown answers the first
    // entry. E_POINTER for a null `object`; E_NOINTERFACE, with *object null, for an
    // interface the table does not list.
    static HRESULT InternalQueryInterface(void* self, const _ATL_INTMAP_ENTRY* entries, REFIID iid, void** object) noexcept
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(E_NOINTERFACE, entries == nullptr || entries->piid == nullptr);
        if (iid == IID_IUnknown) {
            entries->get(self, object);
            return S_OK;
        }
        for (const _ATL_INTMAP_ENTRY* e = entries; e->piid != nullptr; ++e) {
            if (*e->piid == iid) {
                e->get(self, object);
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }

    // Starts at 0: the creator adds the first reference.
    LONG m_dwRef = 0;
};

template <class ThreadModel>
class CComObjectRootEx : public CComObjectRootBase {
public:
    using _ThreadModel = ThreadModel;

    // Each returns the count after the change.
    ULONG InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }
};

// The object a class `Base` (a CComObjectRootEx with an interface table) is made as. It
// locks the module for its whole life and implements IUnknown from the table.
template <class Base>
class CComObject : public Base {
public:
    using _BaseClass = Base;

    explicit CComObject(void* = nullptr)
    {
        if (_pAtlModule != nullptr)
            _pAtlModule->Lock();
    }

    // FinalRelease runs before Base's destructor; references taken and given back while it
    // runs do not destroy the object again.
    virtual ~CComObject()
    {
        m_destroying = true;
        this->FinalRelease();
        if (_pAtlModule != nullptr)
            _pAtlModule->Unlock();
    }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }

    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = this->InternalRelease();
        if (count == 0 && !m_destroying)
            delete this;
        return count;
    }

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override { return this->_InternalQueryInterface(iid, object); }

    template <class Q>
    HRESULT QueryInterface(Q** object) noexcept
    {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(object));
    }

    // Makes an object with reference count 0 and runs its FinalConstruct. E_POINTER for a
    // null `result`, E_OUTOFMEMORY when there is no memory for it; when FinalConstruct
    // fails the object is destroyed (FinalRelease included) and its result returned.
    // *result is null after any failure. Never throws.
    static HRESULT WINAPI CreateInstance(CComObject<Base>** result) noexcept
    {
        RETURN_HR_IF(E_POINTER, result == nullptr);
        *result = nullptr;
        CComObject<Base>* p = nullptr;
        RETURN_IF_FAILED(com_guard([&] {
            p = new (std::nothrow) CComObject<Base>();
            return p != nullptr ? S_OK : E_OUTOFMEMORY;
        }));
        // A reference held across FinalConstruct, so that FinalConstruct may hand the object
        // out and take it back without destroying it.
        p->InternalAddRef();
        const HRESULT hr = com_guard([&] { return p->FinalConstruct(); });
        p->InternalRelease();
        if (FAILED(hr)) {
            delete p;
            return hr;
        }
        *result = p;
        return hr;
    }

private:
    bool m_destroying = false;
};

}  // namespace ATL

#pragma GCC visibility pop

// The interface table of class `x`: BEGIN_COM_MAP(x), one entry per interface, then
// END_COM_MAP(). END_COM_MAP also declares the class's IUnknown operations, which
// CComObject implements.
#define BEGIN_COM_MAP(x)                                                     \
public:                                                                      \
    using _ComMapClass = x;                                                  \
    static const ::ATL::_ATL_INTMAP_ENTRY* _GetEntries() noexcept            \
    {                                                                        \
        static const ::ATL::_ATL_INTMAP_ENTRY _entries[] = {

// Answers the identifier `iid` with the class's `i` interface.
#define COM_INTERFACE_ENTRY_IID(iid, i)                                       \
    {&(iid), [](void* self, void** object) noexcept {                        \
         i* p = static_cast<i*>(static_cast<_ComMapClass*>(self));           \
         p->AddRef();                                                         \
         *object = p;                                                         \
     }},

#define COM_INTERFACE_ENTRY(i) COM_INTERFACE_ENTRY_IID(uuidof<i>(), i)

#define END_COM_MAP()                                                        \
    {nullptr, nullptr}};                                                     \
        return _entries;                                                     \
    }                                                                        \
    HRESULT _InternalQueryInterface(REFIID iid, void** object) noexcept      \
    {                                                                        \
        return ::ATL::CComObjectRootBase::InternalQueryInterface(this, _GetEntries(), iid, object); \
    }                                                                        \
    STDMETHOD_(ULONG, AddRef)() = 0;                                         \
    STDMETHOD_(ULONG, Release)() = 0;                                        \
    STDMETHOD(QueryInterface)(REFIID, void**) = 0;
