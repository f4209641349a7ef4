// The host's name-check object: turns a dataset name into one that a workspace accepts.
//
// The rule (the same for every workspace): each unit that is not an ASCII letter, digit
// or '_' becomes '_', and a name that is empty or begins with a digit gets a leading
// 'T'. The code says what happened: 0 the name was accepted as it is, 1 it was changed.
#pragma once

#include "host/framework/geodatabase_interfaces.h"
#include "platform/guid.h"

inline constexpr CLSID CLSID_NameChecker = guid_from_literal("B2F1E9A3-6D4C-4E87-9A15-3C8D7E60F2B4");

COM_INTERFACE(INameChecker, "0E5C7A21-94B3-4F6D-8C2A-71D9E3B5A648") : public IUnknown
{
    // The workspace the names are for (may be null); counted.
    STDMETHOD(putref_Workspace)(IWorkspace* workspace) = 0;
    // `checked` receives the accepted form of `name`, `code` what was changed. E_POINTER for
    // a null out-pointer.
    STDMETHOD(CheckName)(BSTR name, BSTR* checked, LONG* code) = 0;
};
