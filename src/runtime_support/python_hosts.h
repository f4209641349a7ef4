// The creators of the outside Python hosts. Each makes its object by the class identifier
// of its kind with no outer object and context 23, asking for IUnknown first and then for
// the object's one interface. On any failure *object is null and the failing HRESULT is
// returned (E_NOINTERFACE when the object lacks the interface, E_FAIL when the creation
// answered S_OK without an object). E_POINTER for a null out-pointer.
#pragma once

#include "host/framework/python_host_interfaces.h"

HRESULT CreatePythonHostProvider(IGPPythonHostProvider** provider);
HRESULT CreatePythonToolRunner(IGPPythonToolRunner** runner);
HRESULT CreatePythonToolboxHost(IGPPythonToolboxHost** host);
HRESULT CreateScriptRunner(IGPScriptRunner** runner);
HRESULT CreateInProcessExecutor(IGPInProcessExecutor** executor);

// The in-process Python host through a new provider, which is released again; null (and
// S_FALSE) when the provider cannot be made or hands out none.
HRESULT CreatePythonHost(IGPPythonHost** host);
