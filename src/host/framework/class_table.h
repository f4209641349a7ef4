// The framework's entries in the process class table. Each coclass file adds its class
// with one registrar; the whole table is offered to CoCreateInstance as one class
// provider from the moment the framework module is loaded until it is unloaded.
#pragma once

#include <functional>

#include "platform/guid.h"
#include "platform/win_types.h"

namespace framework {

using class_creator = std::function<HRESULT(REFIID iid, void** object)>;

// Adds a class at static initialisation. A class registered twice keeps the first entry.
class class_registrar {
public:
    class_registrar(const CLSID& clsid, class_creator create);
};

// True when the framework serves `clsid`.
bool is_framework_class(const CLSID& clsid);

// Makes an object from a class identifier that came from stored data (a name object's
// factory, an XML or JSON element): only classes already in the process's class table
// answer, never a module named by the registry.
HRESULT create_stored_object(REFCLSID clsid, REFIID iid, void** object);

}  // namespace framework
