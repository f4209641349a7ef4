// The framework's class-identity interface: the class identifier and ProgID of an object.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"

COM_INTERFACE(IClassID, "9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC") : public IUnknown
{
    // The object's class identifier; E_NOTIMPL when its class has none.
    STDMETHOD(GetCLSID)(CLSID* clsid) = 0;
    // A new BSTR with the ProgID registered for that class, which the caller frees.
    STDMETHOD(GetProgID)(BSTR* progid) = 0;
};

inline constexpr IID IID_IClassID = uuidof<IClassID>();
