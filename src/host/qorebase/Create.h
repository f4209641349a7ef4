// Qorebase object creation.
#pragma once

#include "platform/guid.h"
#include "platform/unknwn.h"
#include "platform/win_types.h"

// Creates an object of class `clsid` asked for `iid`, as CoCreateInstance does with the same
// arguments (callers pass context 23, CLSCTX_ALL). A failure, or S_OK with a null *object,
// means there is no object; *object is null after a failure.
HRESULT AfCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
