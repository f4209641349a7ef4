// Activation of classes registered in the registry: the registry activation hook that the
// platform sets (set_registry_activation_hook) when it loads, so that every process can
// create a class by its identifier once it is registered, without the module being loaded.
//
// The hook reads the default value of HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 (REG_SZ,
// or REG_EXPAND_SZ taken as written: nothing is expanded), loads that module with
// LoadLibraryW and asks its exported DllGetClassObject for the class object, queried for
// `iid`. Results:
//  - REGDB_E_CLASSNOTREG: no such key, or no usable value (empty, not text, or longer than
//    any path);
//  - REGDB_E_READREGDB: the registry cannot be read;
//  - CO_E_DLLNOTFOUND: the module does not load (missing file, not a library, a dependency
//    missing);
//  - CO_E_ERRORINDLL: the module exports no DllGetClassObject;
//  - otherwise DllGetClassObject's own answer (CLASS_E_CLASSNOTAVAILABLE when the module
//    does not serve the class, say).
// A module that hands out a class object stays loaded for the rest of the process, since its
// objects live in it: one reference per module, however often it serves. After a failure
// the reference taken for the call is given back. The threading model is not consulted:
// there are no apartments. *object is null after any failure.
//
// Requests made with CLSCTX_NO_CODE_DOWNLOAD (objects loaded from stored data) never reach
// the hook, so a class identifier read from a file never brings a module into the process.
#pragma once

#include "platform/guid.h"
#include "platform/win_types.h"

HRESULT registry_activation(REFCLSID clsid, REFIID iid, LPVOID* object);
