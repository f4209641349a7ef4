/*
 * Relays toolset events to the client's sink through the inherited Forward, one override per
 * event. The identity methods give the same name and CLSID under which the class-object map lists
 * this class.
 */
#include "com/WerkbinImplEventsHelper.h"

#include "com/class_ids.h"

namespace vorn {

LPCWSTR WerkbinImplEventsHelper::GetClassName() const noexcept { return L"WerkbinImplEventsHelper"; }

HRESULT WerkbinImplEventsHelper::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_WerkbinImplEventsHelper;
    return S_OK;
}

STDMETHODIMP WerkbinImplEventsHelper::OnToolsetAdded(IGPToolset* toolset)
{
    return Forward([&](IWerkbinImplEvents* sink) { return sink->OnToolsetAdded(toolset); });
}

STDMETHODIMP WerkbinImplEventsHelper::OnToolsetDeleted(IGPToolset* toolset)
{
    return Forward([&](IWerkbinImplEvents* sink) { return sink->OnToolsetDeleted(toolset); });
}

STDMETHODIMP WerkbinImplEventsHelper::OnToolsetRenamed(IGPToolset* toolset)
{
    // Only the toolset is passed, without an old name, unlike OnToolboxRenamed of IWerkbinEvents,
    // which carries both names.
    return Forward([&](IWerkbinImplEvents* sink) { return sink->OnToolsetRenamed(toolset); });
}

}  // namespace vorn
