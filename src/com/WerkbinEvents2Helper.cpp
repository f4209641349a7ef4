/*
 * Passes the display-name event on by wrapping both strings in a lambda, which the inherited
 * Forward gives the sink to call.
 */
#include "com/WerkbinEvents2Helper.h"

#include "com/class_ids.h"

namespace vorn {

LPCWSTR WerkbinEvents2Helper::GetClassName() const noexcept { return L"WerkbinEvents2Helper"; }

HRESULT WerkbinEvents2Helper::GetClassID(CLSID* clsid)
{
    // A null pointer gives E_POINTER before anything is written.
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_WerkbinEvents2Helper;
    return S_OK;
}

STDMETHODIMP WerkbinEvents2Helper::OnDisplayNameChanged(BSTR old_text, BSTR new_display_name)
{
    return Forward([&](IWerkbinEvents2* sink) { return sink->OnDisplayNameChanged(old_text, new_display_name); });
}

}  // namespace vorn
