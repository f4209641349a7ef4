/*
 * Walks a connection point's sinks by index, reading the point's own record array in place rather
 * than a snapshot, so records added or marked removed between calls affect what comes next. The
 * point is held by reference, so each enumerator counts itself on it and keeps a reference for its
 * whole lifetime.
 */
#include "com/CEnumConnections.h"

#include "platform/result_macros.h"

namespace vorn {

CEnumConnections::CEnumConnections(ConnectionPoint& point, int position) noexcept
    : Unknown(nullptr), m_position(position), m_point(point)
{
    ++m_point.m_live_enumerations;
    m_point.NonDelegatingAddRef();
}

CEnumConnections::~CEnumConnections()
{
    // Must come before the release, which may drop the last reference to the point.
    m_point.EndEnumeration();
    m_point.NonDelegatingRelease();
}

HRESULT CEnumConnections::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == IID_IEnumConnections)
        return AnswerInterface(static_cast<IEnumConnections*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

LPCWSTR CEnumConnections::GetClassName() const noexcept { return L"EnumConnections"; }

STDMETHODIMP CEnumConnections::Next(ULONG count, CONNECTDATA* connections, ULONG* fetched)
{
    // A null `fetched` is accepted only for a count of 0 or 1, where the result code alone tells
    // what was copied.
    RETURN_HR_IF(E_POINTER, connections == nullptr || (fetched == nullptr && count > 1));
    if (fetched != nullptr)
        *fetched = 0;
    if (count == 0)
        return S_OK;
    const BaseArray<ConnectionRecord>& records = m_point.m_connections;
    ULONG copied = 0;
    while (m_position < records.GetCount()) {
        // The position moves on before the record is tested, so passed-over records are not
        // visited again.
        const ConnectionRecord& record = records[m_position++];
        if (record.removed != 0 || record.sink == nullptr)
            continue;
        // The caller owns this reference and must release it, even when the call ends in S_FALSE
        // with fewer sinks than asked.
        record.sink->AddRef();
        connections[copied] = CONNECTDATA{record.sink, record.cookie};
        ++copied;
        if (fetched != nullptr)
            *fetched = copied;
        if (copied == count)
            return S_OK;
    }
    return S_FALSE;
}

STDMETHODIMP CEnumConnections::Skip(ULONG count)
{
    if (count == 0)
        return S_OK;
    const BaseArray<ConnectionRecord>& records = m_point.m_connections;
    ULONG passed = 0;
    for (++m_position; m_position < records.GetCount(); ++m_position) {
        if (records[m_position].removed == 0 && ++passed == count)
            return S_OK;
    }
    // Undoes the overshoot of the increment when already at the end.
    m_position = records.GetCount();
    return S_FALSE;
}

STDMETHODIMP CEnumConnections::Reset()
{
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CEnumConnections::Clone(IEnumConnections** clone)
{
    RETURN_HR_IF(E_POINTER, clone == nullptr);
    *clone = nullptr;
    // The copy starts at the same position, then advances independently.
    return com_guard([&] {
        *clone = new CEnumConnections(m_point, m_position);
        return S_OK;
    });
}

}  // namespace vorn
