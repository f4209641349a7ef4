// One outgoing interface of a ConnectionPointContainer and the sinks connected to it.
//
// Cookies count from 100 and are never handed out twice by one point. While an enumeration
// of the connections is alive (an event is being raised), Unadvise only marks its
// connection; the running enumeration skips it and the last enumeration to end removes it.
#pragma once

#include "com/BaseArray.h"
#include "com/Unknown.h"
#include "platform/ocidl.h"

namespace vorn {

class CEnumConnections;

// One connection. `sink` is the point's interface as the sink answered it (counted);
// `removed` is 1 once Unadvise has marked the record during an enumeration.
struct ConnectionRecord {
    IUnknown* sink;
    DWORD cookie;
    DWORD removed;
};

class ConnectionPoint final : public Unknown, public IConnectionPoint {
public:
    static constexpr DWORD first_cookie = 100;

    // `container` is not counted: the container holds the point and detaches it before it
    // goes. std::bad_alloc when the record array cannot be allocated.
    ConnectionPoint(IConnectionPointContainer* container, REFIID iid);

    VORN_FORWARD_IUNKNOWN()

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override;

    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    // E_UNEXPECTED, with *container null, once the container is gone.
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // *cookie is 0 after a failure: E_POINTER for a null sink or cookie,
    // CONNECT_E_CANNOTCONNECT when the sink lacks the point's interface, E_OUTOFMEMORY when
    // the record cannot be added, CONNECT_E_ADVISELIMIT once the cookies are used up.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    // E_INVALIDARG for cookie 0; CONNECT_E_NOCONNECTION when no record has the cookie. A
    // record already marked answers S_OK again.
    STDMETHODIMP Unadvise(DWORD cookie) override;
    // OLE_E_NOCONNECTION, with *connections null, when the point has no record.
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

    // Called by each enumeration as it ends: the last one removes the marked records.
    void EndEnumeration() noexcept;
    // Called by the container as it goes.
    void DetachContainer() noexcept { m_container = nullptr; }

private:
    friend class CEnumConnections;

    ~ConnectionPoint() override;

    IConnectionPointContainer* m_container;
    IID m_iid;
    DWORD m_next_cookie = first_cookie;
    BaseArray<ConnectionRecord> m_connections;
    ULONG m_live_enumerations = 0;
};

}  // namespace vorn
