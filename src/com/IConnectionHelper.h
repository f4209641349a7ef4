// The interface of the library's event helpers: a helper subscribes to a source object's
// connection point on behalf of a client and forwards each event to the client's sink.
#pragma once

#include "platform/unknwn.h"

COM_INTERFACE(IConnectionHelper, "D5162632-2F9C-4B6E-ADB2-686845986951") : public IUnknown
{
    // Subscribes to the connection point of `source` for the outgoing interface `iid`, and
    // from then on forwards its events to the interface `iid` of `sink`. Neither `sink` nor
    // `source` is counted: the client owns the helper and outlives the subscription.
    // E_POINTER for a null sink or source; E_UNEXPECTED when the helper already has a sink
    // or the source is no connection-point container; the point's lookup failure;
    // E_NOINTERFACE when the sink lacks `iid`; the point's Advise failure. Nothing is kept
    // after a failure.
    STDMETHOD(Connect)(IUnknown* sink, REFIID iid, IUnknown* source) = 0;
    // Ends the subscription made by Connect. `source` must be the same object as the one
    // connected (E_POINTER otherwise, and for null); E_UNEXPECTED when not connected; a
    // failure to find the point again is returned and leaves the helper connected.
    STDMETHOD(Disconnect)(IUnknown* source) = 0;
    // The client's sink as IUnknown (a new reference), or null when none is set; S_OK.
    STDMETHOD(GetSink)(IUnknown** sink) = 0;
    // Forgets the client's sink; the subscription stays until Disconnect.
    STDMETHOD(Reset)() = 0;
};

inline constexpr IID IID_IConnectionHelper = uuidof<IConnectionHelper>();
