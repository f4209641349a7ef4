// The registered helper that forwards a toolbox's IWerkbinEvents2 to a client's sink.
#pragma once

#include "com/ConnectionHelper.h"
#include "host/framework/werkbin_events.h"

namespace vorn {

class WerkbinEvents2Helper final : public ConnectionHelper<IWerkbinEvents2> {
public:
    explicit WerkbinEvents2Helper(IUnknown* outer) noexcept : ConnectionHelper(outer) {}

    LPCWSTR GetClassName() const noexcept override;
    HRESULT GetClassID(CLSID* clsid) override;

    STDMETHODIMP OnDisplayNameChanged(BSTR old_text, BSTR new_display_name) override;
};

}  // namespace vorn
