// AfCreateInstance.
#include "host/qorebase/Create.h"

#include "platform/com_activation.h"

// Passes its arguments through unchanged, so result and *object are CoCreateInstance's own.
HRESULT AfCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object)
{
    return CoCreateInstance(clsid, outer, context, iid, object);
}
