// The ProgID registered for a class.
#pragma once

#include "platform/guid.h"
#include "platform/win_types.h"

// Reads the default value of HKEY_CLASSES_ROOT\CLSID\{clsid in upper case}\ProgID. On success
// `*progid` is the text in task memory, which the caller frees with CoTaskMemFree. Without
// such a key, or with an empty or non-text value, REGDB_E_CLASSNOTREG; when the registry
// cannot be read, REGDB_E_READREGDB; a null `progid` gives E_INVALIDARG. `*progid` is null
// after a failure.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid);
