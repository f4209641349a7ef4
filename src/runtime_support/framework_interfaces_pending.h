// PENDING: interfaces and class identifiers of the host's geoprocessing framework, of the
// outside Python host and of the COM frame that this folder calls, declared here until
// their own headers are on this branch. Private to the sources of runtime_support and its
// tests: no header of the folder includes it (they forward-declare what they name), and
// nothing elsewhere may. The framework declares the first group itself, with the same
// names, identifiers and operation orders (host/framework/system_interfaces.h,
// geodatabase_interfaces.h, geoprocessing_interfaces.h, class_id.h), and the COM frame the
// class identifier of the workspace factory (com/class_ids.h): when those headers are on
// this branch, the copies here go and the users include those instead, unchanged. The
// second group (marked "not declared elsewhere yet") moves to the framework's headers.
#pragma once

#include "platform/guid.h"
#include "platform/oleauto.h"
#include "platform/unknwn.h"

// ---- XML serialisation (framework) ---------------------------------------------------------
// Only the operations up to GetString are called here; the rest keep the table's order.
COM_INTERFACE(IXMLSerializeData, "CC61CEC8-50CD-4FD1-A654-7BAC6036548F") : public IUnknown
{
    // The index of the first child named `name` (exact comparison), or -1.
    STDMETHOD(Find)(BSTR name, LONG* index) = 0;
    // The child's text; E_INVALIDARG for an index outside the children.
    STDMETHOD(GetString)(LONG index, BSTR* value) = 0;
    STDMETHOD(GetInteger)(LONG index, LONG* value) = 0;
    STDMETHOD(GetDouble)(LONG index, DOUBLE* value) = 0;
    STDMETHOD(GetBoolean)(LONG index, VARIANT_BOOL* value) = 0;
    STDMETHOD(GetObject)(LONG index, BSTR name_space, BSTR type_name, IUnknown** value) = 0;
    STDMETHOD(AddString)(BSTR name, BSTR value) = 0;
    STDMETHOD(AddInteger)(BSTR name, LONG value) = 0;
    STDMETHOD(AddDouble)(BSTR name, DOUBLE value) = 0;
    STDMETHOD(AddBoolean)(BSTR name, VARIANT_BOOL value) = 0;
    STDMETHOD(AddObject)(BSTR name, IUnknown* value) = 0;
    STDMETHOD(get_TypeName)(BSTR* type_name) = 0;
    STDMETHOD(get_TypeNamespaceURI)(BSTR* name_space) = 0;
    STDMETHOD(SetType)(BSTR name_space, BSTR type_name) = 0;
};

// ---- Class identity (framework) ------------------------------------------------------------
COM_INTERFACE(IClassID, "9F9650F1-5F49-4041-BA0F-D10BAFF1D7BC") : public IUnknown
{
    // The object's class identifier; E_NOTIMPL when its class has none.
    STDMETHOD(GetCLSID)(CLSID* clsid) = 0;
    // A new BSTR with the ProgID registered for that class, which the caller frees.
    STDMETHOD(GetProgID)(BSTR* progid) = 0;
};

// ---- Identifiers held as values, names (framework) -----------------------------------------
// A class or interface identifier held as a value: its text "{...}" in a BSTR VARIANT.
COM_INTERFACE(IUID, "C341A061-30EE-4E26-82FF-2BD720070A59") : public IUnknown
{
    STDMETHOD(get_Value)(VARIANT* value) = 0;
    STDMETHOD(put_Value)(VARIANT value) = 0;
    STDMETHOD(Generate)() = 0;
};

// A persistent name that can be opened to the object it names.
COM_INTERFACE(IName, "4BA33331-D55F-11D1-8882-0000F877762D") : public IUnknown
{
    STDMETHOD(put_NameString)(BSTR text) = 0;
    STDMETHOD(get_NameString)(BSTR* text) = 0;
    STDMETHOD(Open)(IUnknown** object) = 0;
};

// ---- Functions (framework) -----------------------------------------------------------------
struct IArray;
struct IGPEnvironmentManager;
struct IGPFunctionFactory;
struct IGPMessages;
struct IGPParameter;
struct ITrackCancel;

COM_INTERFACE(IGPFunction, "371DD95A-3B31-4BCB-8429-51C0B7D404EE") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) = 0;
    STDMETHOD(get_KindObject)(IUnknown** object) = 0;
    // The function's name object (answers IGPFunctionName).
    STDMETHOD(get_FullName)(IName** name) = 0;
    STDMETHOD(get_HelpFile)(BSTR* file) = 0;
    STDMETHOD(get_HelpContext)(LONG* context) = 0;
    STDMETHOD(get_MetadataFile)(BSTR* path) = 0;
    STDMETHOD(IsLicensed)(VARIANT_BOOL* licensed) = 0;
    STDMETHOD(GetRenderer)(IGPParameter* parameter, VARIANT* renderer) = 0;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) = 0;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) = 0;
};

// The persistent name of a function.
COM_INTERFACE(IGPFunctionName, "CE4AE49D-CC34-4D52-8521-5D01004D8928") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
    STDMETHOD(get_Description)(BSTR* text) = 0;
    STDMETHOD(put_Description)(BSTR text) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    STDMETHOD(put_Category)(BSTR category) = 0;
    STDMETHOD(get_Factory)(IGPFunctionFactory** factory) = 0;
    STDMETHOD(putref_Factory)(IGPFunctionFactory* factory) = 0;
};

COM_INTERFACE(IEnumGPFunctionName, "9C02AE52-607D-4094-AF02-25E8C7B1369C") : public IUnknown
{
    STDMETHOD(Next)(IGPFunctionName** name) = 0;
    STDMETHOD(Reset)() = 0;
};

// A source of functions by name.
COM_INTERFACE(IGPFunctionFactory, "CE809F7B-6320-4467-ACFE-2F8983709711") : public IUnknown
{
    // The factory's class identifier, as a UID whose value is its text.
    STDMETHOD(get_CLSID)(IUID** clsid) = 0;
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_Alias)(BSTR* alias) = 0;
    // E_FAIL, with null, for a name the factory does not make.
    STDMETHOD(GetFunction)(BSTR name, IGPFunction** function) = 0;
    STDMETHOD(GetFunctionName)(BSTR name, IGPFunctionName** function_name) = 0;
    STDMETHOD(GetFunctionNames)(IEnumGPFunctionName** names) = 0;
};

// ---- Workspaces and toolboxes (framework) --------------------------------------------------
struct IEnumDatasetName;
struct IEnumGPTool;
struct IEnumGPToolName;
struct IGPTool;
struct IPropertySet;
struct IWorkspaceFactory;
struct IWorkspaceName;

COM_INTERFACE(IWorkspace, "D4803EE1-79F4-11D0-97FC-0080C7F79481") : public IUnknown
{
    STDMETHOD(get_PathName)(BSTR* path) = 0;
    STDMETHOD(get_Type)(LONG* type) = 0;
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) = 0;
    STDMETHOD(get_DatasetNames)(LONG dataset_type, IEnumDatasetName** names) = 0;
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) = 0;
};

COM_INTERFACE(IWorkspaceFactory, "6B7C7799-4B55-46AC-89C2-C79F6E752450") : public IUnknown
{
    STDMETHOD(OpenFromFile)(BSTR path, HWND window, IWorkspace** workspace) = 0;
    STDMETHOD(GetWorkspaceName)(BSTR path, LONG kind, IWorkspaceName** name) = 0;
    STDMETHOD(get_WorkspaceType)(LONG* type) = 0;
};

COM_INTERFACE(IWerkbin, "8DF04717-E331-49D9-980B-1079D4E61E37") : public IUnknown
{
    STDMETHOD(get_PathName)(BSTR* path) = 0;
    STDMETHOD(get_Alias)(BSTR* alias) = 0;
    STDMETHOD(get_ToolNames)(IEnumGPToolName** names) = 0;
    STDMETHOD(get_Tools)(IEnumGPTool** tools) = 0;
    STDMETHOD(OpenTool)(BSTR name, IGPTool** tool) = 0;
    STDMETHOD(get_IsDeleted)(VARIANT_BOOL* deleted) = 0;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) = 0;
    STDMETHOD(CreateTool)(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category,
                          IUnknown* implementation, IGPTool** tool) = 0;
    STDMETHOD(put_Alias)(BSTR alias) = 0;
    STDMETHOD(get_HelpFile)(BSTR* file) = 0;
    STDMETHOD(get_HelpContext)(LONG* context) = 0;
    STDMETHOD(SetHelp)(BSTR file, LONG context) = 0;
};

// The library's own workspace factory, as the COM frame names it.
inline constexpr CLSID CLSID_ToolboxWorkspaceFactory = guid_from_literal("E9231B31-2A34-4729-8DE2-12CF39674B1B");

// ---- Not declared elsewhere yet --------------------------------------------------------------
struct IEnumWerkbin;

// The toolbox operations of a workspace of toolboxes (a folder, a geodatabase).
COM_INTERFACE(IToolboxWorkspace, "7F80B079-C97B-41C4-A498-5C6A36456457") : public IUnknown
{
    STDMETHOD(get_ToolboxNames)(IEnumDatasetName** names) = 0;
    STDMETHOD(get_Toolboxes)(IEnumWerkbin** toolboxes) = 0;
    // E_POINTER for a null `toolbox`, E_INVALIDARG for an empty name; only S_OK with a
    // toolbox is success.
    STDMETHOD(OpenToolbox)(BSTR name, IWerkbin** toolbox) = 0;
    STDMETHOD(CreateToolbox)(BSTR name, BSTR alias, IWerkbin** toolbox) = 0;
    STDMETHOD(DeleteToolbox)(BSTR name) = 0;
};

// An object that persists itself through the framework's variant stream. Only asked for
// here, never called, so its operations are left to the framework's header.
COM_INTERFACE(IPersistVariant, "4A825823-C946-4A10-BE90-13D18C7F6827") : public IUnknown {};

// The host's file-geodatabase workspace factory.
inline constexpr CLSID CLSID_FileGDBWorkspaceFactory = guid_from_literal("FF58E169-F122-41BE-BE62-2879A48522FE");

// The in-process Python host; its operations belong to the Python host's own header.
COM_INTERFACE(IGPPythonHost, "8D82073D-CAD2-4837-A5A4-862BFA48850C") : public IUnknown {};

// Hands out the in-process Python host.
COM_INTERFACE(IGPPythonHostProvider, "1DA73E06-4C74-403C-BEAA-56C42D37A7CA") : public IUnknown
{
    // Stores a counted host in *host (null when there is none).
    STDMETHOD(GetHost)(IGPPythonHost** host) = 0;
};

inline constexpr CLSID CLSID_GPPythonHostProvider = guid_from_literal("602B0005-0AD2-41F1-A831-C640D8586CAD");
