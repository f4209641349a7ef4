// The ProgID registered for a class, and the class registered for a ProgID.
#pragma once

#include "platform/guid.h"
#include "platform/win_types.h"

// Reads the default value of HKEY_CLASSES_ROOT\CLSID\{clsid in upper case}\ProgID. On success
// `*progid` is the text in task memory, which the caller frees with CoTaskMemFree. Without
// such a key, or with an empty or non-text value, REGDB_E_CLASSNOTREG; when the registry
// cannot be read, REGDB_E_READREGDB; a null `progid` gives E_INVALIDARG. `*progid` is null
// after a failure.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid);

// Reads the default value of HKEY_CLASSES_ROOT\{progid}\CLSID, a class identifier in braces.
// Without such a key, or with a value that is not such a text, CO_E_CLASSSTRING; when the
// registry cannot be read, REGDB_E_READREGDB; a null or empty `progid` or a null `clsid`
// gives E_INVALIDARG. `*clsid` is GUID_NULL after a failure.
HRESULT CLSIDFromProgID(LPCOLESTR progid, LPCLSID clsid);
