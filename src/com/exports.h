// The six entry points of the library's shared module, the only names it exports.
#pragma once

#include "platform/guid.h"
#include "platform/win_types.h"

#define VORN_EXPORT __attribute__((visibility("default")))

extern "C" {

// S_OK when the library may be unloaded, S_FALSE while any object it served or any server
// lock is alive. First drops the calling thread's unshared singleton instances.
VORN_EXPORT STDAPI DllCanUnloadNow();
// The class factory of `clsid` queried for `iid`; CLASS_E_CLASSNOTAVAILABLE for a class the
// library does not serve, with *object left as it was.
VORN_EXPORT STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);
// Report success and do nothing: registration runs only through the two below.
VORN_EXPORT STDAPI DllRegisterServer();
VORN_EXPORT STDAPI DllUnregisterServer();
// Register, and remove the registration of, every class of the class-object map, for this
// module's file (see self_registration.h for the keys and the results).
VORN_EXPORT STDAPI vornDllRegisterServer();
VORN_EXPORT STDAPI vornDllUnregisterServer();

}
