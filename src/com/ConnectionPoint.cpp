/*
 * Keeps the sinks connected for one interface as records in an array, each found by its cookie.
 * Advise stores the pointer the sink answered together with its reference, and whichever path
 * drops the record releases that reference. m_live_enumerations decides how Unadvise works: at 0
 * the record goes at once, otherwise it is marked and EndEnumeration sweeps it out later.
 */
#include "com/ConnectionPoint.h"

#include "com/CEnumConnections.h"
#include "platform/result_macros.h"

namespace vorn {

namespace {
// A first buffer of 64 bytes.
constexpr int initial_records = 4;
// Holds with 8-byte pointers: 8 + 4 + 4 is 16 bytes a record, and 4 records make 64.
static_assert(sizeof(ConnectionRecord) * initial_records == 64);
}  // namespace

ConnectionPoint::ConnectionPoint(IConnectionPointContainer* container, REFIID iid)
    : Unknown(nullptr), m_container(container), m_iid(iid), m_connections(initial_records)
{
}

ConnectionPoint::~ConnectionPoint()
{
    // Marked records are released here too, since marking leaves their reference in place.
    for (int i = 0; i < m_connections.GetCount(); ++i) {
        if (IUnknown* sink = m_connections[i].sink)
            sink->Release();
    }
}

HRESULT ConnectionPoint::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == IID_IConnectionPoint)
        return AnswerInterface(static_cast<IConnectionPoint*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

LPCWSTR ConnectionPoint::GetClassName() const noexcept { return L"ConnectionPoint"; }

STDMETHODIMP ConnectionPoint::GetConnectionInterface(IID* iid)
{
    RETURN_HR_IF(E_POINTER, iid == nullptr);
    *iid = m_iid;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    RETURN_HR_IF(E_POINTER, container == nullptr);
    *container = nullptr;
    RETURN_HR_IF(E_UNEXPECTED, m_container == nullptr);
    return m_container->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container));
}

STDMETHODIMP ConnectionPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    RETURN_HR_IF(E_POINTER, cookie == nullptr);
    *cookie = 0;
    RETURN_HR_IF(E_POINTER, sink == nullptr);
    // After 2^32 - 100 connections the count would wrap back onto cookies already given.
    RETURN_HR_IF(CONNECT_E_ADVISELIMIT, m_next_cookie == 0);
    IUnknown* queried = nullptr;
    if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void**>(&queried))) || queried == nullptr)
        return CONNECT_E_CANNOTCONNECT;
    // On success the record takes over the reference from the query; on failure it must be
    // released here. The cookie advances only after a successful add, so a failed Advise uses none
    // up.
    const HRESULT added = com_guard([&] { return m_connections.Add({queried, m_next_cookie, 0}) ? S_OK : E_OUTOFMEMORY; });
    if (FAILED(added)) {
        queried->Release();
        return added;
    }
    *cookie = m_next_cookie++;
    return S_OK;
}

STDMETHODIMP ConnectionPoint::Unadvise(DWORD cookie)
{
    RETURN_HR_IF(E_INVALIDARG, cookie == 0);
    for (int i = 0; i < m_connections.GetCount(); ++i) {
        ConnectionRecord& record = m_connections[i];
        if (record.cookie != cookie)
            continue;
        // Removing a record now would shift the positions that live enumerations hold as plain
        // indexes.
        if (m_live_enumerations > 0) {
            record.removed = 1;
            return S_OK;
        }
        // Out of the array before the release, which may call back into the point.
        IUnknown* sink = record.sink;
        // `record` refers into the array and must not be used after this, which is why the sink
        // was copied out first.
        m_connections.RemoveAt(i);
        if (sink != nullptr)
            sink->Release();
        return S_OK;
    }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP ConnectionPoint::EnumConnections(IEnumConnections** connections)
{
    RETURN_HR_IF(E_POINTER, connections == nullptr);
    *connections = nullptr;
    // Marked records still count here, so a point whose connections are all marked gives an
    // enumeration that yields nothing.
    RETURN_HR_IF(OLE_E_NOCONNECTION, m_connections.GetCount() == 0);
    return com_guard([&] {
        *connections = new CEnumConnections(*this, 0);
        return S_OK;
    });
}

void ConnectionPoint::EndEnumeration() noexcept
{
    // The count is unsigned, so a decrement at 0 would wrap to a huge value and Unadvise would
    // only mark from then on.
    if (m_live_enumerations > 0)
        --m_live_enumerations;
    if (m_live_enumerations > 0)
        return;
    int i = 0;
    while (i < m_connections.GetCount()) {
        if (m_connections[i].removed == 0) {
            ++i;
            continue;
        }
        IUnknown* sink = m_connections[i].sink;
        // The index stays put after a removal, because another record may now stand there; it
        // advances only past records that are kept.
        m_connections.RemoveAt(i);
        if (sink != nullptr)
            sink->Release();
    }
}

}  // namespace vorn
