// The framework's naming, dataset, workspace, metadata and data-element interfaces.
//
// Getters hand out counted references and BSTRs that the caller frees; a failure is a
// negative HRESULT with the out-parameter null.
#pragma once

#include "host/framework/system_interfaces.h"

struct IDataset;
struct IDatasetName;
struct IEnumDataset;
struct IEnumDatasetName;
struct IWorkspace;
struct IWorkspaceFactory;
struct IWorkspaceName;
struct IDataElement;
struct IUID;

// A persistent name that can be opened to the object it names.
COM_INTERFACE(IName, "4BA33331-D55F-11D1-8882-0000F877762D") : public IUnknown
{
    STDMETHOD(put_NameString)(BSTR text) = 0;
    STDMETHOD(get_NameString)(BSTR* text) = 0;
    STDMETHOD(Open)(IUnknown** object) = 0;
};

COM_INTERFACE(IDataset, "2D04C042-7766-11D0-B77D-00805F7CED21") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_FullName)(IName** name) = 0;
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) = 0;
    STDMETHOD(put_DatasetDisplayName)(BSTR name) = 0;
    STDMETHOD(get_DatasetType)(LONG* type) = 0;
    STDMETHOD(get_DatasetCategory)(BSTR* category) = 0;
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) = 0;
    STDMETHOD(get_Workspace)(IWorkspace** workspace) = 0;
    STDMETHOD(get_PropertySet)(IPropertySet** properties) = 0;
    STDMETHOD(CanCopy)(VARIANT_BOOL* can_copy) = 0;
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) = 0;
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) = 0;
    STDMETHOD(Delete)() = 0;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) = 0;
    STDMETHOD(Rename)(BSTR name) = 0;
};

COM_INTERFACE(IDatasetName, "89E75917-C287-11D1-AA77-00C04FA33A15") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_Type)(LONG* type) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    STDMETHOD(put_Category)(BSTR category) = 0;
    STDMETHOD(get_WorkspaceName)(IWorkspaceName** name) = 0;
    STDMETHOD(putref_WorkspaceName)(IWorkspaceName* name) = 0;
    STDMETHOD(get_SubsetNames)(IEnumDatasetName** names) = 0;
};

COM_INTERFACE(IDatasetName2, "24AEF155-4DC8-4296-B0B9-533874D0E246") : public IUnknown
{
    STDMETHOD(get_ToolboxNames)(LONG dataset_type, IEnumDatasetName** names) = 0;
    STDMETHOD(putref_DatasetName)(IDatasetName* name) = 0;
};

// Enumerators of datasets and names: Next answers S_FALSE and null at the end.
COM_INTERFACE(IEnumDataset, "58196EF6-1E40-46E2-BC58-6FD7ACD25EF0") : public IUnknown
{
    STDMETHOD(Next)(IDataset** dataset) = 0;
    STDMETHOD(Reset)() = 0;
};

COM_INTERFACE(IEnumDatasetName, "46E42555-A4CE-4770-942D-FDDDE15164BC") : public IUnknown
{
    STDMETHOD(Next)(IDatasetName** name) = 0;
    STDMETHOD(Reset)() = 0;
};

// Workspace type codes.
inline constexpr LONG vorn_workspace_file_system = 0;
inline constexpr LONG vorn_workspace_local_database = 1;
inline constexpr LONG vorn_workspace_remote_database = 2;

COM_INTERFACE(IWorkspace, "D4803EE1-79F4-11D0-97FC-0080C7F79481") : public IUnknown
{
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) = 0;
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) = 0;
    // Datasets and dataset names of one type (1: any); S_OK and null for a type the
    // workspace does not hold.
    STDMETHOD(get_Datasets)(LONG dataset_type, IEnumDataset** datasets) = 0;
    STDMETHOD(get_DatasetNames)(LONG dataset_type, IEnumDatasetName** names) = 0;
    STDMETHOD(get_WorkspacePath)(BSTR* path) = 0;
    STDMETHOD(get_WorkspaceType)(LONG* type) = 0;
    STDMETHOD(get_IsDirectory)(VARIANT_BOOL* directory) = 0;
    STDMETHOD(Exists)(VARIANT_BOOL* exists) = 0;
    // Runs a statement of the workspace's own; a workspace without statements answers
    // S_FALSE and does nothing.
    STDMETHOD(ExecuteStatement)(BSTR statement, VARIANT* result) = 0;
};

// A list of file names, walked with Reset and Next (S_FALSE and null at the end).
COM_INTERFACE(IFileNames, "0C87D2A6-2E4B-4F7A-9A61-4D2C7E5B3F08") : public IUnknown
{
    STDMETHOD(Add)(BSTR name) = 0;
    STDMETHOD(Remove)() = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Next)(BSTR* name) = 0;
    STDMETHOD(IsDirectory)(VARIANT_BOOL* directory) = 0;
};

struct IWorkspaceNameInfo;

COM_INTERFACE(IWorkspaceFactory, "F173FC16-D63A-11D1-AA81-00C04FA33A15") : public IUnknown
{
    STDMETHOD(Open)(IPropertySet* connection, HWND window, IWorkspace** workspace) = 0;
    STDMETHOD(OpenFromFile)(BSTR path, HWND window, IWorkspace** workspace) = 0;
    STDMETHOD(Create)(BSTR parent, BSTR name, IPropertySet* connection, HWND window, IWorkspaceNameInfo** name_out) = 0;
    STDMETHOD(ContainsWorkspace)(BSTR parent, IFileNames* names, VARIANT_BOOL* contains) = 0;
    STDMETHOD(GetWorkspaceName)(BSTR path, IFileNames* names, IWorkspaceNameInfo** name) = 0;
    STDMETHOD(GetFactoryClassID)(IUID** clsid) = 0;
    STDMETHOD(IsWorkspace)(BSTR path, VARIANT_BOOL* is_workspace) = 0;
    STDMETHOD(ConnectionPropertiesFromPath)(BSTR path, IPropertySet** properties) = 0;
    STDMETHOD(get_WorkspaceDescription)(VARIANT_BOOL plural, BSTR* description) = 0;
    STDMETHOD(get_WorkspaceType)(LONG* type) = 0;
    STDMETHOD(Copy)(IWorkspaceNameInfo* source, IWorkspaceNameInfo* target, IWorkspaceNameInfo** copy,
                    VARIANT_BOOL* replaced) = 0;
    STDMETHOD(Move)(IWorkspaceNameInfo* source, IWorkspaceNameInfo* target, VARIANT_BOOL* replaced) = 0;
};

COM_INTERFACE(IWorkspaceFactory2, "D29CD15F-3014-11D4-8141-00C04F686238") : public IWorkspaceFactory
{
    STDMETHOD(OpenFromString)(BSTR connection_string, HWND window, IWorkspace** workspace) = 0;
};

// What a workspace factory offers its workspaces and the host's data-access platform.
COM_INTERFACE(IWorkspaceFactoryImpl, "F173FC17-D63A-11D1-AA81-00C04FA33A15") : public IUnknown
{
    // The workspace is going away: the factory forgets it.
    STDMETHOD(RemoveWorkspace)(IWorkspace* workspace) = 0;
    STDMETHOD(CheckConnectionProperties)(IPropertySet* connection, BSTR* message, LONG* reserved) = 0;
    STDMETHOD(GetConnectionString)(IPropertySet* connection, BSTR* text) = 0;
    STDMETHOD(ParseConnectionString)(BSTR text, IPropertySet** connection) = 0;
    // Drops the open workspaces that match `connection` (all of them for null).
    STDMETHOD(FlushWorkspaces)(IPropertySet* connection, VARIANT_BOOL* flushed) = 0;
    STDMETHOD(RefreshFactory)() = 0;
};

// The data-access platform's helper of a workspace factory: it keeps the factory's open
// workspaces, uncounted (each workspace tells its factory when it goes, and the factory
// passes that on).
COM_INTERFACE(IWorkspaceFactorySupport, "ECCB7BC0-DA90-419B-A5E7-4812DD3253F3") : public IUnknown
{
    STDMETHOD(AddWorkspace)(IWorkspace* workspace) = 0;
    STDMETHOD(RemoveWorkspace)(IWorkspace* workspace) = 0;
    // S_OK and a counted workspace when one open workspace is the same as `connection`
    // names; S_FALSE and null otherwise.
    STDMETHOD(FindWorkspace)(IPropertySet* connection, IWorkspace** workspace) = 0;
    STDMETHOD(get_WorkspaceCount)(LONG* count) = 0;
    STDMETHOD(GetWorkspace)(LONG index, IWorkspace** workspace) = 0;
    STDMETHOD(FlushWorkspaces)(IPropertySet* connection, VARIANT_BOOL* flushed) = 0;
};

// How a factory connects a workspace it makes.
COM_INTERFACE(IWorkspaceConnection, "588E5A0F-D09B-11D1-AA7C-00C04FA33A15") : public IUnknown
{
    STDMETHOD(Connect)(HWND window) = 0;
    STDMETHOD(Create)() = 0;
    STDMETHOD(Disconnect)() = 0;
    STDMETHOD(Reconnect)(HWND window) = 0;
    STDMETHOD(IsSameWorkspace)(IPropertySet* connection, VARIANT_BOOL* same) = 0;
    STDMETHOD(put_ConnectionProperties)(IPropertySet* connection) = 0;
    STDMETHOD(putref_WorkspaceFactory)(IWorkspaceFactory* factory) = 0;
    STDMETHOD(put_PathName)(BSTR path) = 0;
};

// The name of a workspace: its path (or connection properties) and its factory's class.
COM_INTERFACE(IWorkspaceName, "5A35000F-E371-11D1-AA82-00C04FA33A15") : public IUnknown
{
    // Sets path, connection properties (may be null) and factory (may be null) at once.
    STDMETHOD(Initialize)(BSTR path, IPropertySet* connection, IWorkspaceFactory* factory) = 0;
    STDMETHOD(get_PathName)(BSTR* path) = 0;
    STDMETHOD(put_PathName)(BSTR path) = 0;
    STDMETHOD(get_Type)(LONG* type) = 0;
    STDMETHOD(get_WorkspaceFactoryProgID)(BSTR* prog_id) = 0;
    STDMETHOD(put_WorkspaceFactoryProgID)(BSTR prog_id) = 0;
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) = 0;
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) = 0;
};

// The same workspace name as the catalog sees it: what dataset names hold as their
// workspace, with the name shown for it.
COM_INTERFACE(IWorkspaceNameInfo, "FADD975C-E36F-11D1-AA81-00C04FA33A15") : public IUnknown
{
    STDMETHOD(get_PathName)(BSTR* path) = 0;
    STDMETHOD(get_Type)(LONG* type) = 0;
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) = 0;
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) = 0;
    STDMETHOD(get_BrowseName)(BSTR* name) = 0;
    STDMETHOD(put_BrowseName)(BSTR name) = 0;
};

// The catalog items of a workspace, made by the host's data-element support object.
COM_INTERFACE(IWorkspaceDataElements, "94DDE7CE-AA25-4682-8290-F7DDFFEE5D98") : public IUnknown
{
    STDMETHOD(GetWorkspaceDataElement)(IUnknown* options, IUnknown* filter, IDataElement** element) = 0;
    STDMETHOD(GetDatasetDataElement)(IUnknown* dataset, IUnknown* options, IDataElement** element) = 0;
    STDMETHOD(GetChildDataElements)(IUnknown* options, IUnknown* filter, IUnknown** elements) = 0;
};

COM_INTERFACE(IWorkspaceDataElements2, "8C205305-1F0E-4133-8419-845DE172CD7A") : public IWorkspaceDataElements {};

COM_INTERFACE(IWorkspaceDataElementSupport, "EEFC1AA9-004C-4BC1-AD0F-B6D767EC2ABB") : public IUnknown
{
    STDMETHOD(GetWorkspaceDataElement)(IWorkspace* workspace, IUnknown* options, IUnknown* filter, IDataElement** element) = 0;
    STDMETHOD(GetDatasetDataElement)(IUnknown* dataset, IUnknown* options, IDataElement** element) = 0;
    STDMETHOD(GetDatasetDataElements)(IWorkspace* workspace, LONG dataset_type, IUnknown** elements) = 0;
    STDMETHOD(GetDataElementByPath)(IWorkspace* workspace, BSTR path, IDataElement** element) = 0;
    STDMETHOD(RefreshDataElement)(IDataElement* element) = 0;
    STDMETHOD(GetChildDataElements)(IWorkspace* workspace, IUnknown* options, IUnknown* filter, IUnknown** elements) = 0;
};

// Names of a workspace's datasets and their children.
COM_INTERFACE(IWorkspaceNameImpl2, "09906A56-70E4-41F1-BE4A-589172770CBF") : public IUnknown
{
    STDMETHOD(GetChildName)(BSTR toolbox_name, BSTR child_name, LONG dataset_type, IDatasetName** name) = 0;
    STDMETHOD(GetChildObjectName)(BSTR toolbox_name, BSTR child_name, IUnknown** object) = 0;
    STDMETHOD(GetChildDataset)(BSTR toolbox_name, BSTR child_name, LONG dataset_type, IDataset** dataset) = 0;
};

// The host's holder of a name that the catalog shows as an item.
COM_INTERFACE(INameItemInit, "FDAFAD91-67FE-11D4-8155-00C04F686238") : public IUnknown
{
    STDMETHOD(putref_Name)(IName* name) = 0;
};

COM_INTERFACE(INameItem, "EF237A51-CB69-11D2-9F26-00C04F6BC69E") : public IUnknown
{
    STDMETHOD(get_Name)(IName** name) = 0;
};

// Metadata of an item, as a property set whose keys are element paths ("tool/summary").
COM_INTERFACE(IMetadata, "5DE04A82-24E4-11D3-A641-0008C7D3AE50") : public IUnknown
{
    STDMETHOD(get_Metadata)(IPropertySet** metadata) = 0;
    STDMETHOD(put_Metadata)(IPropertySet* metadata) = 0;
    STDMETHOD(Synchronize)(LONG action, LONG interval) = 0;
};

COM_INTERFACE(IMetadataEdit, "97FDB978-62A4-49C5-8252-B07837B33EE9") : public IUnknown
{
    STDMETHOD(get_CanEditMetadata)(VARIANT_BOOL* can_edit) = 0;
};

COM_INTERFACE(ISQLPrivilege, "E0A5BAF1-EC57-4335-900E-30831F7B4320") : public IUnknown
{
    STDMETHOD(Grant)(BSTR user, LONG privileges, VARIANT_BOOL with_grant) = 0;
    STDMETHOD(Revoke)(BSTR user, LONG privileges) = 0;
    STDMETHOD(get_SQLPrivileges)(BSTR user, LONG* privileges) = 0;
};

// The SQL privileges a database workspace keeps on its datasets, each call naming the
// dataset first.
COM_INTERFACE(IDatasetPrivileges, "FFBF09C3-A647-4523-8D11-071C7FE0826B") : public IUnknown
{
    STDMETHOD(Grant)(IDatasetName* dataset, BSTR user, LONG privileges, VARIANT_BOOL with_grant) = 0;
    STDMETHOD(Revoke)(IDatasetName* dataset, BSTR user, LONG privileges) = 0;
    STDMETHOD(get_SQLPrivileges)(IDatasetName* dataset, BSTR user, LONG* privileges) = 0;
};

// An object that knows whether it can be written into a document of an older version,
// and can stand in an object that can.
COM_INTERFACE(IDocumentVersionSupport, "9D6F026A-B87D-47B1-AD18-12F8C5478C33") : public IUnknown
{
    STDMETHOD(IsSupportedAtVersion)(LONG document_version, VARIANT_BOOL* supported) = 0;
    STDMETHOD(ConvertToSupportedObject)(LONG document_version, IUnknown** object) = 0;
};

// A catalog item: its name and catalog path.
COM_INTERFACE(IDataElement, "E2C87DF0-33D9-4A47-9B67-FA54B2FD7966") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_CatalogPath)(BSTR* path) = 0;
    STDMETHOD(put_CatalogPath)(BSTR path) = 0;
};

// A data element that is a dataset; answered only by dataset elements.
COM_INTERFACE(IDEDataset, "29FBED10-A332-11D5-931B-0080C71A3226") : public IUnknown
{
    STDMETHOD(get_DatasetType)(LONG* type) = 0;
};

// The data elements of tools and toolboxes and their type objects. IDETool and the two type
// interfaces only mark what an object is; IDEToolbox2 is IDEToolbox under a second
// identifier, answered through the same table.
COM_INTERFACE(IDETool, "F6DBD22F-9996-4F7C-B794-564899FF16F4") : public IUnknown {};

COM_INTERFACE(IDEToolbox, "A6BFA57E-E24F-4488-B12B-0039E32E7C3E") : public IUnknown
{
    STDMETHOD(get_Alias)(BSTR* alias) = 0;
    STDMETHOD(put_Alias)(BSTR alias) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
    STDMETHOD(get_HelpFile)(BSTR* file) = 0;
    STDMETHOD(put_HelpFile)(BSTR file) = 0;
    STDMETHOD(get_HelpContext)(LONG* context) = 0;
    STDMETHOD(put_HelpContext)(LONG context) = 0;
};

COM_INTERFACE(IDEToolbox2, "13898BAB-BAF8-438C-AE88-CC3F3341B270") : public IDEToolbox {};

COM_INTERFACE(IDEToolType, "5A2C998E-7C4B-43A6-BA0A-855BA0DE660D") : public IUnknown {};

COM_INTERFACE(IDEToolboxType, "76B6944D-DE77-456D-A205-8DFD98FBEC75") : public IUnknown {};

inline constexpr IID IID_IName = uuidof<IName>();
inline constexpr IID IID_IDataset = uuidof<IDataset>();
inline constexpr IID IID_IDatasetName = uuidof<IDatasetName>();
inline constexpr IID IID_IWorkspace = uuidof<IWorkspace>();
inline constexpr IID IID_IWorkspaceName = uuidof<IWorkspaceName>();
inline constexpr IID IID_IWorkspaceNameInfo = uuidof<IWorkspaceNameInfo>();
inline constexpr IID IID_IWorkspaceFactory = uuidof<IWorkspaceFactory>();
inline constexpr IID IID_IMetadata = uuidof<IMetadata>();
inline constexpr IID IID_IDataElement = uuidof<IDataElement>();

// The host's file-geodatabase workspace factory.
// The host's workspace-factory support object, workspace data-element support object and
// name item.
inline constexpr CLSID CLSID_WorkspaceFactorySupport = guid_from_literal("F173FC1C-D63A-11D1-AA81-00C04FA33A15");
inline constexpr CLSID CLSID_WorkspaceDataElementSupport = guid_from_literal("33A0A35C-4DDA-431B-878A-21761C3A353D");
inline constexpr CLSID CLSID_NameItem = guid_from_literal("27301BE1-6800-11D4-8155-00C04F686238");
inline constexpr CLSID CLSID_FileNames = guid_from_literal("6B5C0A21-8E0F-4D3B-A2C4-9F81D7E3B520");

inline constexpr CLSID CLSID_FileGDBWorkspaceFactory = guid_from_literal("FF58E169-F122-41BE-BE62-2879A48522FE");
