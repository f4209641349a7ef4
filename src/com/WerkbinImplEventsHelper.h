// The registered helper that forwards a toolbox's IWerkbinImplEvents to a client's sink.
#pragma once

#include "com/ConnectionHelper.h"
#include "host/framework/werkbin_events.h"

namespace vorn {

class WerkbinImplEventsHelper final : public ConnectionHelper<IWerkbinImplEvents> {
public:
    explicit WerkbinImplEventsHelper(IUnknown* outer) noexcept : ConnectionHelper(outer) {}

    LPCWSTR GetClassName() const noexcept override;
    HRESULT GetClassID(CLSID* clsid) override;

    STDMETHODIMP OnToolsetAdded(IGPToolset* toolset) override;
    STDMETHODIMP OnToolsetDeleted(IGPToolset* toolset) override;
    STDMETHODIMP OnToolsetRenamed(IGPToolset* toolset) override;
};

}  // namespace vorn
