// The object base of the library's own COM classes: reference counting, aggregation through
// a controlling unknown, the library's live-object count, and the class's name and class
// identifier.
//
// A class stands on the base like this:
//
//     class Sample final : public vorn::Unknown, public ISample {
//     public:
//         explicit Sample(IUnknown* outer) : Unknown(outer) {}
//         VORN_FORWARD_IUNKNOWN()       // ISample's IUnknown reaches the controlling unknown
//         HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
//         {
//             if (object != nullptr && iid == uuidof<ISample>())
//                 return AnswerInterface(static_cast<ISample*>(this), object);
//             return Unknown::NonDelegatingQueryInterface(iid, object);
//         }
//         LPCWSTR GetClassName() const noexcept override { return L"Sample"; }
//     };
//
// The object's own (non-delegating) unknown is a separate interface, GetOwnUnknown(): its
// operations are the NonDelegating* ones below. They cannot be named QueryInterface, AddRef
// and Release, because a class's one definition of those names implements the IUnknown of
// all its interfaces, which must forward to the controlling unknown instead.
#pragma once

#include <atomic>

#include "platform/unknwn.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

namespace vorn {

// The library's live-object count: one for each living object built on Unknown, plus one
// for each outstanding LockServer(TRUE). The library may be unloaded only when it is 0 (and
// ATL's module lock count too). Every change is atomic; reading it takes no lock.
LONG LiveObjectCount() noexcept;
void IncrementLiveObjects() noexcept;
void DecrementLiveObjects() noexcept;

// The class's error ProgID and help file. A class that names an error ProgID offers
// ISupportErrorInfo. Both answer constant text or null; the base answers null.
class UnknownErrorBase {
public:
    virtual LPCWSTR GetErrorProgID() const noexcept;
    virtual LPCWSTR GetHelpFile() const noexcept;

protected:
    UnknownErrorBase() = default;
    ~UnknownErrorBase() = default;
};

class Unknown : public UnknownErrorBase {
public:
    // Reference count 1, owned by the creator. The controlling unknown is `outer` when given
    // (uncounted: the outer object holds this one), else the object's own unknown. Adds one
    // to the live-object count.
    explicit Unknown(IUnknown* outer = nullptr) noexcept;
    Unknown(const Unknown&) = delete;
    Unknown& operator=(const Unknown&) = delete;

    // The base rules, reached by every class for the identifiers it does not answer itself:
    // E_POINTER for a null `object`; IUnknown gives the own unknown; ISupportErrorInfo a new
    // tear-off when the class has an error ProgID; IClassID a new tear-off; anything else
    // null and E_NOINTERFACE. A tear-off that cannot be allocated gives E_OUTOFMEMORY.
    virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object);
    // Each returns the new count. The Release that reaches 0 runs FinalRelease, then the
    // deleting destructor, once: references taken and given back while FinalRelease runs do
    // not destroy the object again.
    ULONG NonDelegatingAddRef() noexcept;
    ULONG NonDelegatingRelease() noexcept;

    // The class's name; the base answers "Unknown".
    virtual LPCWSTR GetClassName() const noexcept;
    // Takes one off the live-object count.
    virtual ~Unknown();
    // A class with a class identifier writes it and answers S_OK (E_POINTER for a null
    // `clsid`); the base writes nothing and answers E_NOTIMPL.
    virtual HRESULT GetClassID(CLSID* clsid);
    // Runs once when the count reaches 0, before destruction: the place to drop references to
    // objects that may call back. The base does nothing.
    virtual void FinalRelease();

    // The object's own unknown: the identity an outer object holds. Not counted.
    IUnknown* GetOwnUnknown() noexcept { return &m_own; }
    // The outer object when aggregated, else the own unknown. Not counted.
    IUnknown* GetControllingUnknown() const noexcept { return m_controlling; }
    // The object's own reference count at this moment (aggregated or not).
    ULONG GetRefCount() const noexcept { return m_refs.load(std::memory_order_acquire); }

protected:
    // The IUnknown operations of every interface a class adds.
    HRESULT ForwardQueryInterface(REFIID iid, void** object) { return m_controlling->QueryInterface(iid, object); }
    ULONG ForwardAddRef() { return m_controlling->AddRef(); }
    ULONG ForwardRelease() { return m_controlling->Release(); }

    // Hands out one of the class's own interfaces with a reference added through it (that is,
    // on the controlling unknown). `object` is not null.
    template <class I>
    static HRESULT AnswerInterface(I* p, void** object) noexcept
    {
        p->AddRef();
        *object = p;
        return S_OK;
    }

private:
    // The object's own unknown, kept as a member so that its IUnknown is not the one the
    // class's interfaces share.
    class IVORNInternalUnknown final : public IUnknown {
    public:
        explicit IVORNInternalUnknown(Unknown& owner) noexcept : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return m_owner.NonDelegatingQueryInterface(iid, object); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner.NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner.NonDelegatingRelease(); }

    private:
        Unknown& m_owner;
    };

    IVORNInternalUnknown m_own{*this};
    IUnknown* m_controlling;
    std::atomic<ULONG> m_refs{1};
    bool m_destroying = false;
};

}  // namespace vorn

// The IUnknown operations of all the interfaces a class on vorn::Unknown adds: one
// definition serves every interface table, and each forwards to the controlling unknown.
#define VORN_FORWARD_IUNKNOWN()                                                                       \
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return ForwardQueryInterface(iid, object); } \
    STDMETHODIMP_(ULONG) AddRef() override { return ForwardAddRef(); }                                \
    STDMETHODIMP_(ULONG) Release() override { return ForwardRelease(); }
