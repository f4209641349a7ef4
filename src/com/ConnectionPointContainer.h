// The base of objects that raise events: one ConnectionPoint per outgoing interface,
// answered through IConnectionPointContainer.
#pragma once

#include "com/BaseArray.h"
#include "com/Unknown.h"
#include "platform/ocidl.h"

namespace vorn {

class ConnectionPointContainer : public Unknown, public IConnectionPointContainer {
public:
    // The deriving object's outer object (or null): the container shares that object's
    // controlling unknown. std::bad_alloc when the point array cannot be allocated.
    explicit ConnectionPointContainer(IUnknown* outer);
    // Detaches every point from the container, so that a point a client still holds answers
    // E_UNEXPECTED for its container, and releases the points.
    ~ConnectionPointContainer() override;

    // Adds a point for the outgoing interface `iid`; points are found in the order they were
    // added. E_OUTOFMEMORY when it cannot be added.
    HRESULT AddConnectionPoint(REFIID iid) noexcept;

    VORN_FORWARD_IUNKNOWN()

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override;

    // An enumerator over the points, holding a reference on the container.
    // OLE_E_NOCONNECTION, with *points null, when the container has no point.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

private:
    // Counted references.
    BaseArray<IConnectionPoint*> m_points;
};

}  // namespace vorn
