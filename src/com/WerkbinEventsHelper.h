// The registered helper that forwards a toolbox's IWerkbinEvents to a client's sink.
#pragma once

#include "com/ConnectionHelper.h"
#include "host/framework/werkbin_events.h"

namespace vorn {

// Adds only the class identity and the event overrides; reaching the sink is left to the
// ConnectionHelper template, which the other event helpers share. Each override must keep the
// exact signature of the interface, or it fails to compile.
class WerkbinEventsHelper final : public ConnectionHelper<IWerkbinEvents> {
public:
    explicit WerkbinEventsHelper(IUnknown* outer) noexcept : ConnectionHelper(outer) {}

    LPCWSTR GetClassName() const noexcept override;
    HRESULT GetClassID(CLSID* clsid) override;

    STDMETHODIMP OnToolboxDeleted() override;
    STDMETHODIMP OnToolboxRenamed(BSTR old_name, BSTR new_name) override;
    STDMETHODIMP OnToolAdded(IGPTool* tool) override;
    STDMETHODIMP OnToolDeleted(IGPTool* tool) override;
    STDMETHODIMP OnToolStored(IGPTool* tool) override;
    STDMETHODIMP OnToolChanged(IGPTool* tool) override;
};

}  // namespace vorn
