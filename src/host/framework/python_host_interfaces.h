// The outside Python hosts as far as the library's runtime asks for them.
#pragma once

#include "host/framework/system_interfaces.h"
#include "platform/guid.h"
#include "platform/unknwn.h"

// The in-process Python host. Its other operations belong to the script tools that run it.
COM_INTERFACE(IGPPythonHost, "8D82073D-CAD2-4837-A5A4-862BFA48850C") : public IUnknown
{
    // The data types registered with the framework: a new array whose elements answer
    // IGPDataTypeCatalogItem. S_OK with null when the host knows none.
    STDMETHOD(GetRegisteredDataTypes)(IArray** types) = 0;
};

// Hands out the in-process Python host.
COM_INTERFACE(IGPPythonHostProvider, "1DA73E06-4C74-403C-BEAA-56C42D37A7CA") : public IUnknown
{
    // Stores a counted host in *host (null when there is none).
    STDMETHOD(GetHost)(IGPPythonHost** host) = 0;
};

inline constexpr CLSID CLSID_GPPythonHostProvider = guid_from_literal("602B0005-0AD2-41F1-A831-C640D8586CAD");
