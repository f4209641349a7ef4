/*
 * Turns toolbox and tool events into calls on the client's sink. Each event override wraps its
 * arguments in a lambda and hands it to Forward, inherited from ConnectionHelper, which supplies
 * the sink.
 */
#include "com/WerkbinEventsHelper.h"

#include "com/class_ids.h"

namespace vorn {

LPCWSTR WerkbinEventsHelper::GetClassName() const noexcept { return L"WerkbinEventsHelper"; }

HRESULT WerkbinEventsHelper::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_WerkbinEventsHelper;
    return S_OK;
}

STDMETHODIMP WerkbinEventsHelper::OnToolboxDeleted()
{
    // The sink's HRESULT goes back to Forward, and this method returns whatever Forward makes of
    // it.
    return Forward([&](IWerkbinEvents* sink) { return sink->OnToolboxDeleted(); });
}

STDMETHODIMP WerkbinEventsHelper::OnToolboxRenamed(BSTR old_name, BSTR new_name)
{
    // The lambda captures the arguments by reference, so it must not be kept beyond this call.
    return Forward([&](IWerkbinEvents* sink) { return sink->OnToolboxRenamed(old_name, new_name); });
}

STDMETHODIMP WerkbinEventsHelper::OnToolAdded(IGPTool* tool)
{
    return Forward([&](IWerkbinEvents* sink) { return sink->OnToolAdded(tool); });
}

STDMETHODIMP WerkbinEventsHelper::OnToolDeleted(IGPTool* tool)
{
    return Forward([&](IWerkbinEvents* sink) { return sink->OnToolDeleted(tool); });
}

STDMETHODIMP WerkbinEventsHelper::OnToolStored(IGPTool* tool)
{
    return Forward([&](IWerkbinEvents* sink) { return sink->OnToolStored(tool); });
}

STDMETHODIMP WerkbinEventsHelper::OnToolChanged(IGPTool* tool)
{
    return Forward([&](IWerkbinEvents* sink) { return sink->OnToolChanged(tool); });
}

}  // namespace vorn
