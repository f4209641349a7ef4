// The event helper over one outgoing interface `I`: it implements IConnectionHelper and `I`,
// and a derived class forwards each event of `I` to the client's sink with Forward().
#pragma once

#include "com/IConnectionHelper.h"
#include "com/Unknown.h"
#include "platform/ocidl.h"
#include "platform/result_macros.h"

namespace vorn {

template <class I>
class ConnectionHelper : public Unknown, public IConnectionHelper, public I {
public:
    explicit ConnectionHelper(IUnknown* outer) noexcept : Unknown(outer) {}

    VORN_FORWARD_IUNKNOWN()

    // IConnectionHelper, then the identifier the helper was connected with, which gives its
    // event interface (the point's Advise asks for it); all zero before Connect.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr) {
            if (iid == IID_IConnectionHelper)
                return AnswerInterface(static_cast<IConnectionHelper*>(this), object);
            if (iid == m_event_iid)
                return AnswerInterface(GetEventInterface(), object);
        }
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }

    // The helper's own sink, given to the source's connection point.
    virtual I* GetEventInterface() noexcept { return this; }

    STDMETHODIMP Connect(IUnknown* sink, REFIID iid, IUnknown* source) override
    {
        RETURN_HR_IF(E_POINTER, sink == nullptr || source == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, m_client != nullptr);
        com_ptr<IConnectionPoint> point;
        RETURN_IF_FAILED(FindPoint(source, iid, point));
        const void* identity = Identity(source);
        RETURN_HR_IF(E_UNEXPECTED, identity == nullptr);

        m_event_iid = iid;
        I* client = nullptr;
        if (FAILED(sink->QueryInterface(iid, reinterpret_cast<void**>(&client))) || client == nullptr) {
            m_event_iid = GUID_NULL;
            return E_NOINTERFACE;
        }
        // Kept uncounted: the client owns the helper.
        client->Release();
        m_client = client;

        DWORD cookie = 0;
        const HRESULT advised = point->Advise(GetEventInterface(), &cookie);
        if (FAILED(advised)) {
            m_client = nullptr;
            m_event_iid = GUID_NULL;
            return advised;
        }
        m_cookie = cookie;
        m_source = identity;
        return S_OK;
    }

    STDMETHODIMP Disconnect(IUnknown* source) override
    {
        RETURN_HR_IF(E_POINTER, source == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, m_client == nullptr || m_cookie == 0 || m_source == nullptr);
        // The connected source is compared by the identity value kept at Connect: it is not
        // counted and may be gone, so it is never called.
        RETURN_HR_IF(E_POINTER, Identity(source) != m_source);
        com_ptr<IConnectionPoint> point;
        RETURN_IF_FAILED(FindPoint(source, m_event_iid, point));
        point->Unadvise(m_cookie);
        m_cookie = 0;
        m_client = nullptr;
        m_source = nullptr;
        return S_OK;
    }

    STDMETHODIMP GetSink(IUnknown** sink) override
    {
        RETURN_HR_IF(E_POINTER, sink == nullptr);
        *sink = nullptr;
        if (m_client != nullptr)
            m_client->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(sink));
        return S_OK;
    }

    STDMETHODIMP Reset() override
    {
        m_client = nullptr;
        return S_OK;
    }

protected:
    // Calls `event` on the client's sink and returns its result. Without a sink (after
    // Reset) the event is dropped with S_OK; an exception from the sink becomes E_FAIL (or
    // E_OUTOFMEMORY) and goes no further.
    template <class Event>
    HRESULT Forward(Event&& event) noexcept
    {
        I* client = m_client;
        if (client == nullptr)
            return S_OK;
        return com_guard([&] { return event(client); });
    }

private:
    static HRESULT FindPoint(IUnknown* source, REFIID iid, com_ptr<IConnectionPoint>& point)
    {
        com_ptr<IConnectionPointContainer> container;
        RETURN_HR_IF(E_UNEXPECTED, FAILED(source->QueryInterface(IID_IConnectionPointContainer, container.put_void())) || !container);
        return container->FindConnectionPoint(iid, point.put());
    }

    // The object's IUnknown identity as a plain value, or null when it gives none.
    static const void* Identity(IUnknown* object)
    {
        com_ptr<IUnknown> identity;
        if (FAILED(object->QueryInterface(IID_IUnknown, identity.put_void())))
            return nullptr;
        return identity.get();
    }

    I* m_client = nullptr;
    const void* m_source = nullptr;
    DWORD m_cookie = 0;
    IID m_event_iid = GUID_NULL;
};

}  // namespace vorn
