/*
 * Keeps a list of connection points that AddConnectionPoint fills and that clients enumerate or
 * search by outgoing interface. The array owns one reference on each stored point, and a point
 * also knows its container. Since a client may hold a point longer than the container lives,
 * teardown cuts that link as well as releasing.
 */
#include "com/ConnectionPointContainer.h"

#include "com/ConnectionPoint.h"
#include "com/Enumerator.h"
#include "platform/result_macros.h"

namespace vorn {

namespace {
constexpr int initial_points = 8;

using ConnectionPointEnumerator = Enumerator<IEnumConnectionPoints, IConnectionPoint>;
}  // namespace

ConnectionPointContainer::ConnectionPointContainer(IUnknown* outer) : Unknown(outer), m_points(initial_points) {}

ConnectionPointContainer::~ConnectionPointContainer()
{
    // Detaching must come before ReleaseAll, which may destroy a point that nobody else holds.
    for (int i = 0; i < m_points.GetCount(); ++i)
        static_cast<ConnectionPoint*>(m_points[i])->DetachContainer();
    m_points.ReleaseAll();
}

HRESULT ConnectionPointContainer::AddConnectionPoint(REFIID iid) noexcept
{
    return com_guard([&] {
        auto* point = new ConnectionPoint(this, iid);
        IConnectionPoint* entry = point;
        // On success the array takes over the creation reference, so it is given back here only
        // when the add fails.
        if (!m_points.Add(entry)) {
            point->DetachContainer();
            point->Release();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    });
}

HRESULT ConnectionPointContainer::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // A null object falls through to the base, which answers E_POINTER.
    if (object != nullptr && iid == IID_IConnectionPointContainer)
        return AnswerInterface(static_cast<IConnectionPointContainer*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

LPCWSTR ConnectionPointContainer::GetClassName() const noexcept { return L"ConnectionPointContainer"; }

STDMETHODIMP ConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    RETURN_HR_IF(E_POINTER, points == nullptr);
    *points = nullptr;
    RETURN_HR_IF(OLE_E_NOCONNECTION, m_points.GetCount() == 0);
    // The container keeps the points alive for the enumerator, which holds the container.
    return ConnectionPointEnumerator::Create(m_points, static_cast<IConnectionPointContainer*>(this), false, points);
}

STDMETHODIMP ConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    RETURN_HR_IF(E_POINTER, point == nullptr);
    *point = nullptr;
    for (int i = 0; i < m_points.GetCount(); ++i) {
        IID point_iid{};
        // The first match wins: with one iid added twice, lookup would keep returning the earlier
        // point.
        if (SUCCEEDED(m_points[i]->GetConnectionInterface(&point_iid)) && point_iid == iid)
            return m_points[i]->QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(point));
    }
    return E_NOINTERFACE;
}

}  // namespace vorn
