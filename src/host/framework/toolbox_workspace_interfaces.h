// The toolbox operations of a workspace of toolboxes (a folder, a geodatabase), which the
// library's workspaces implement and its name objects and copy operations call.
#pragma once

#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/toolbox_interfaces.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"

// The toolboxes of a workspace: Next answers S_FALSE and null at the end.
COM_INTERFACE(IEnumWerkbin, "A3C5E0B2-6F1D-4B8E-9C27-5D40F9A1E6B3") : public IUnknown
{
    STDMETHOD(Next)(IWerkbin** toolbox) = 0;
    STDMETHOD(Reset)() = 0;
};

// The toolbox names of a workspace: Next answers S_FALSE and null at the end. Each name also
// answers IDatasetName.
COM_INTERFACE(IEnumWerkbinName, "5C2E8B14-9A63-4F0D-B7E1-38D6A2F95C07") : public IUnknown
{
    STDMETHOD(Next)(IWerkbinName** name) = 0;
    STDMETHOD(Reset)() = 0;
};

COM_INTERFACE(IToolboxWorkspace, "027612F3-7E6B-4FDB-B20E-0CA4CCFA45B4") : public IUnknown
{
    STDMETHOD(get_ToolboxNames)(IEnumWerkbinName** names) = 0;
    STDMETHOD(get_Toolboxes)(IEnumWerkbin** toolboxes) = 0;
    // E_POINTER for a null `toolbox`, E_INVALIDARG for an empty name; only S_OK with a
    // toolbox is success.
    STDMETHOD(OpenToolbox)(BSTR name, IWerkbin** toolbox) = 0;
    STDMETHOD(CreateToolbox)(BSTR name, BSTR alias, IWerkbin** toolbox) = 0;
    STDMETHOD(DeleteToolbox)(BSTR name) = 0;
};

// The toolbox-level writes a geodatabase toolbox asks of the workspace that stores it, each
// naming the toolbox by its full name.
COM_INTERFACE(IToolboxWorkspaceImpl, "D2F4C4B1-2E4E-4C36-9B0E-3C9F7F1A5E21") : public IUnknown
{
    STDMETHOD(RenameToolbox)(BSTR old_name, BSTR new_name) = 0;
    STDMETHOD(put_ToolboxAlias)(BSTR name, BSTR alias) = 0;
    STDMETHOD(WriteToolboxMetadata)(BSTR name, IPropertySet* metadata) = 0;
    STDMETHOD(put_ToolboxHelp)(BSTR name, BSTR help_file, LONG help_context) = 0;
    STDMETHOD(put_ToolboxDisplayName)(BSTR name, BSTR display_name) = 0;
};

// Answered by the library's workspace factory; callers recognise a folder workspace by it.
COM_INTERFACE(IToolboxWorkspaceFactory, "96C1F8EC-CFD4-48F7-8B42-B2B10151BF09") : public IUnknown {};

// The open toolboxes of one workspace.
COM_INTERFACE(IWerkbinCache, "8126508F-FC82-44A9-AD41-D87A3B888197") : public IUnknown
{
    // Forgets the entry whose value is `toolbox`: S_OK when removed, S_FALSE when the pointer
    // is null or not cached.
    STDMETHOD(RemoveToolbox)(IWerkbin* toolbox) = 0;
};

inline constexpr IID IID_IToolboxWorkspace = uuidof<IToolboxWorkspace>();
