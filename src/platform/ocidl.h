// Connection-point and enumerator interfaces of the COM runtime. Declarations only: the
// library implements the ones it offers.
#pragma once

#include "platform/unknwn.h"

struct IConnectionPoint;
struct IConnectionPointContainer;

// One connection of a connection point: the sink (a counted reference that the receiver of
// an enumeration releases) and the cookie Advise gave for it.
struct CONNECTDATA {
    IUnknown* pUnk;
    DWORD dwCookie;
};

using LPCONNECTDATA = CONNECTDATA*;

// Every enumerator's Next answers S_OK when it fetched `count` elements and S_FALSE when
// fewer were left; `fetched` may be null only when `count` is 1. The elements handed out
// are the caller's (references to release, strings to CoTaskMemFree).
COM_INTERFACE(IEnumUnknown, "00000100-0000-0000-C000-000000000046") : public IUnknown
{
    STDMETHOD(Next)(ULONG count, IUnknown** elements, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumUnknown** clone) = 0;
};

COM_INTERFACE(IEnumString, "00000101-0000-0000-C000-000000000046") : public IUnknown
{
    STDMETHOD(Next)(ULONG count, LPOLESTR* elements, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumString** clone) = 0;
};

COM_INTERFACE(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07") : public IUnknown
{
    STDMETHOD(Next)(ULONG count, IConnectionPoint** points, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnectionPoints** clone) = 0;
};

COM_INTERFACE(IEnumConnections, "B196B287-BAB4-101A-B69C-00AA00341D07") : public IUnknown
{
    STDMETHOD(Next)(ULONG count, CONNECTDATA* connections, ULONG* fetched) = 0;
    STDMETHOD(Skip)(ULONG count) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumConnections** clone) = 0;
};

COM_INTERFACE(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07") : public IUnknown
{
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** points) = 0;
    // E_NOINTERFACE, with *point null, when no point serves `iid`.
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) = 0;
};

COM_INTERFACE(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07") : public IUnknown
{
    STDMETHOD(GetConnectionInterface)(IID* iid) = 0;
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** container) = 0;
    // CONNECT_E_CANNOTCONNECT when the sink lacks the outgoing interface,
    // CONNECT_E_ADVISELIMIT when the point takes no more sinks.
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) = 0;
    // CONNECT_E_NOCONNECTION for a cookie that names no connection.
    STDMETHOD(Unadvise)(DWORD cookie) = 0;
    STDMETHOD(EnumConnections)(IEnumConnections** connections) = 0;
};

inline constexpr IID IID_IEnumUnknown = uuidof<IEnumUnknown>();
inline constexpr IID IID_IEnumString = uuidof<IEnumString>();
inline constexpr IID IID_IEnumConnectionPoints = uuidof<IEnumConnectionPoints>();
inline constexpr IID IID_IEnumConnections = uuidof<IEnumConnections>();
inline constexpr IID IID_IConnectionPointContainer = uuidof<IConnectionPointContainer>();
inline constexpr IID IID_IConnectionPoint = uuidof<IConnectionPoint>();
