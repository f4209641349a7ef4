// The enumeration of a ConnectionPoint's connections. While it lives, Unadvise on the point
// only marks connections, which the enumeration passes over.
#pragma once

#include "com/ConnectionPoint.h"
#include "com/Unknown.h"
#include "platform/ocidl.h"

namespace vorn {

class CEnumConnections final : public Unknown, public IEnumConnections {
public:
    // Counts as a live enumeration of `point` and holds a reference on it.
    CEnumConnections(ConnectionPoint& point, int position) noexcept;

    VORN_FORWARD_IUNKNOWN()

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override;

    // Copies up to `count` unmarked connections from the position, each sink with a
    // reference for the caller. S_OK when `count` were copied (or `count` is 0), S_FALSE when
    // the end came first; *fetched tells how many. `fetched` may be null only when `count`
    // is 1.
    STDMETHODIMP Next(ULONG count, CONNECTDATA* connections, ULONG* fetched) override;
    // Skip(0) stays; otherwise moves to the `count`-th unmarked record after the position,
    // or to the end with S_FALSE.
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    // A new enumeration of the same point at the same position.
    STDMETHODIMP Clone(IEnumConnections** clone) override;

private:
    ~CEnumConnections() override;

    int m_position;
    ConnectionPoint& m_point;
};

}  // namespace vorn
