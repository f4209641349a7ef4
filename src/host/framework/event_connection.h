// The platform's connection helper: it subscribes to a source object's connection point for
// one outgoing interface on behalf of a client and hands each event to the client's sink.
// What it advises is a forwarder of its own that keeps the sink uncounted, so a source never
// holds its client (a model never holds its tool). Forwarders exist per outgoing interface:
// the component that declares the interface registers one at load (event_forwarder_registrar).
#pragma once

#include <atomic>

#include "platform/guid.h"
#include "platform/unknwn.h"
#include "platform/result_macros.h"

COM_INTERFACE(IEventConnectionHelper, "DD94E2FF-873B-11D3-9F69-00C04F6BC61A") : public IUnknown
{
    // Subscribes `sink` (asked for `iid`, not counted) to the connection point of `source`
    // (not counted either: the client keeps it and disconnects before letting it go).
    // E_POINTER for a null sink or source; E_UNEXPECTED when already connected or the source
    // is no connection-point container; E_NOINTERFACE when the sink lacks `iid` or no
    // forwarder serves `iid`; the point's lookup or Advise failure. Nothing is kept after a
    // failure.
    STDMETHOD(Connect)(IUnknown* sink, REFIID iid, IUnknown* source) = 0;
    // Ends the subscription: `source` must be the object connected (E_POINTER otherwise, and
    // for null); E_UNEXPECTED when not connected. The sink gets no event afterwards.
    STDMETHOD(Disconnect)(IUnknown* source) = 0;
};

inline constexpr CLSID CLSID_EventConnectionHelper = guid_from_literal("BE4D1CB5-FB58-4E20-BE9F-6ADCFF30FBA7");

// Ours: what the helper asks of a forwarder: to let its sink go (after which every event
// is dropped with S_OK).
COM_INTERFACE(IEventForwarder, "6C1F0B2E-94A7-4D3B-8E5A-2F7D61C0B948") : public IUnknown
{
    STDMETHOD(Detach)() = 0;
};

namespace framework {

// Makes a forwarder (IUnknown, the outgoing interface, IEventForwarder) calling `sink`, the
// sink's interface of the outgoing kind, held uncounted.
using event_forwarder_maker = HRESULT (*)(void* sink, IUnknown** forwarder);

// Registers the forwarder of outgoing interface `iid` at static initialisation; the first
// registration of an identifier stays.
class event_forwarder_registrar {
public:
    event_forwarder_registrar(const IID& iid, event_forwarder_maker make);
};

// The base of a forwarder over `I`: a derived class implements each event of `I` as
// `return forward([&](I* sink) { return sink->Event(...); });`.
template <class I>
class event_forwarder : public I, public IEventForwarder {
public:
    explicit event_forwarder(I* sink) noexcept : m_sink(sink) {}
    virtual ~event_forwarder() = default;

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid == IID_IUnknown || iid == uuidof<I>())
            *object = static_cast<I*>(this);
        else if (iid == uuidof<IEventForwarder>())
            *object = static_cast<IEventForwarder*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    STDMETHOD(Detach)() override
    {
        m_sink = nullptr;
        return S_OK;
    }

protected:
    // The sink's answer; S_OK without a sink; an exception stops here as E_FAIL.
    template <class Event>
    HRESULT forward(Event&& event) noexcept
    {
        I* sink = m_sink;
        if (sink == nullptr)
            return S_OK;
        return com_guard([&] { return event(sink); });
    }

private:
    std::atomic<ULONG> m_refs{0};
    I* m_sink;
};

// Makes a forwarder of class `F` (an event_forwarder<I>) for `make` of a registrar.
template <class F, class I>
HRESULT make_event_forwarder(void* sink, IUnknown** forwarder) noexcept
{
    RETURN_HR_IF(E_POINTER, forwarder == nullptr);
    *forwarder = nullptr;
    return com_guard([&]() -> HRESULT {
        auto* made = new F(static_cast<I*>(sink));
        made->AddRef();
        *forwarder = static_cast<I*>(made);
        return S_OK;
    });
}

}  // namespace framework
