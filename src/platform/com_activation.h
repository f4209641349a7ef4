// COM activation: CoCreateInstance and CoGetClassObject over one process-wide class table.
//
// A request is answered by the first of these that knows the class:
//   1. class objects registered with CoRegisterClassObject (the latest registration of a
//      class first, so a later one stands in front of an earlier one until revoked);
//   2. class providers, in registration order; a provider answering
//      CLASS_E_CLASSNOTAVAILABLE does not know the class and the next one is asked;
//   3. the registry activation hook, when one is set; its answer is final.
// When none knows the class the result is REGDB_E_CLASSNOTREG. Only in-process servers
// exist here: a request whose context lacks CLSCTX_INPROC_SERVER gets REGDB_E_CLASSNOTREG,
// and a registration is found only when its context includes CLSCTX_INPROC_SERVER.
//
// The table's lock is never held while a class object, provider or hook runs: each lookup
// holds its own reference to the class object it calls. For the same reason a provider or
// hook revoked or replaced while a lookup is under way may still be asked by that lookup.
#pragma once

#include "platform/guid.h"
#include "platform/unknwn.h"
#include "platform/win_error.h"
#include "platform/win_types.h"

// Class contexts.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
// Never load a module to answer the request: only class objects and providers already in
// the process count, the registry hook is not asked. Object loads from stored data use it,
// so that a class identifier read from a file can never bring code into the process.
inline constexpr DWORD CLSCTX_NO_CODE_DOWNLOAD = 0x400;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// Class object registration flags. They are recorded only: within one process every
// registration is visible at once and serves any number of requests.
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
inline constexpr DWORD REGCLS_SUSPENDED = 4;
inline constexpr DWORD REGCLS_SURROGATE = 8;

// CoInitializeEx concurrency flags, accepted and ignored.
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
inline constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

// There are no apartments: these answer S_OK and do nothing.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
void CoUninitialize();

// Gets the class object of `clsid` and queries it for `iid`. `server_info` must be null
// (no remote servers): E_INVALIDARG otherwise, and for a null `object`. On failure
// *object is null; a class object's or provider's own failure is passed through.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID server_info, REFIID iid, LPVOID* object);

// Gets the class's IClassFactory and asks it for an instance. E_POINTER for a null
// `object`; the factory's result (CLASS_E_NOAGGREGATION for an `outer` it refuses, for one)
// is passed through unchanged. *object is null after any failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object);

// Registers `factory` as the class object of `clsid`, holding a reference to it until
// revoked. *cookie names the registration (never 0). E_INVALIDARG for a null factory or
// cookie; *cookie is 0 after a failure.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, LPDWORD cookie);
// Removes the registration and releases its class object. E_INVALIDARG for a cookie that
// names no registration.
HRESULT CoRevokeClassObject(DWORD cookie);

// A module's answer to "give the class object of clsid, queried for iid":
// CLASS_E_CLASSNOTAVAILABLE when the class is not its own.
using class_object_provider = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* object);

// Adds a provider after those already registered. E_INVALIDARG for a null provider or
// cookie; *cookie (never 0) names the registration, 0 after a failure.
HRESULT register_class_provider(class_object_provider provider, LPDWORD cookie);
// E_INVALIDARG for a cookie that names no provider.
HRESULT revoke_class_provider(DWORD cookie);

// The last resort: activation of classes registered in the registry. The platform sets
// registry_activation (registry_activation.h) when it loads; null unsets it. Returns the
// hook that was set before.
using registry_activation_hook = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* object);
registry_activation_hook set_registry_activation_hook(registry_activation_hook hook);
