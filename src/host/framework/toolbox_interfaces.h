// The interfaces of tools, toolboxes, toolsets, their name objects and tool extensions.
// The toolbox library implements most of them; the framework calls them.
//
// The toolbox event interfaces and the object stream interfaces are declared with the COM
// frame and with Qorebase.
#pragma once

#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/system_interfaces.h"

struct IEnumGPTool;
struct IEnumGPToolName;
struct IEnumGPToolset;
struct IGPTool;
struct IGPToolExtension;
struct IGPToolExtensionFactory;
struct IGPToolName;
struct ITable;
struct IGPToolset;
struct IWerkbin;
struct IGPLegacyToolExtension;
struct IGPLegacyToolExtensionFactory;

// Tool kind codes.
inline constexpr LONG vorn_tool_kind_function = 1;
inline constexpr LONG vorn_tool_kind_model = 2;
inline constexpr LONG vorn_tool_kind_script = 3;
inline constexpr LONG vorn_tool_kind_custom = 4;
inline constexpr LONG vorn_tool_kind_server = 5;
inline constexpr LONG vorn_tool_kind_python_script = 6;
inline constexpr LONG vorn_tool_kind_task = 7;

// Dataset types of toolboxes and tools.
inline constexpr LONG vorn_dataset_type_toolbox = 17;
inline constexpr LONG vorn_dataset_type_tool = 18;

// ---- tools ---------------------------------------------------------------------------------

COM_INTERFACE(IGPTool, "252C58FD-4042-4628-A9D0-DE54C158BA55") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
    STDMETHOD(get_Description)(BSTR* text) = 0;
    STDMETHOD(put_Description)(BSTR text) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    STDMETHOD(put_Category)(BSTR category) = 0;
    STDMETHOD(get_Toolbox)(IWerkbin** toolbox) = 0;
    STDMETHOD(get_ToolType)(LONG* kind) = 0;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) = 0;
    STDMETHOD(get_IsDeleted)(VARIANT_BOOL* deleted) = 0;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) = 0;
    STDMETHOD(get_KindFlag)(LONG* flag) = 0;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) = 0;
    STDMETHOD(get_KindObject)(IUnknown** object) = 0;
    STDMETHOD(CommitToToolbox)() = 0;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) = 0;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) = 0;
    STDMETHOD(ReservedOperation)() = 0;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) = 0;
    STDMETHOD(get_PathName)(BSTR* path) = 0;
    STDMETHOD(get_RelativePaths)(VARIANT_BOOL* relative) = 0;
    STDMETHOD(put_RelativePaths)(VARIANT_BOOL relative) = 0;
    STDMETHOD(get_HelpFile)(BSTR* file) = 0;
    STDMETHOD(put_HelpFile)(BSTR file) = 0;
    STDMETHOD(get_HelpContext)(LONG* context) = 0;
    STDMETHOD(put_HelpContext)(LONG context) = 0;
};

COM_INTERFACE(IGPToolEdit, "338E5B19-9464-4CE4-A35B-F73184C1926F") : public IUnknown
{
    STDMETHOD(get_CanCopy)(VARIANT_BOOL* can_copy) = 0;
    // `target` is a toolbox (IWerkbin) or a toolset (IGPToolset).
    STDMETHOD(CopyTo)(IUnknown* target, IGPTool** copy) = 0;
};

COM_INTERFACE(IGPToolImpl, "76D5421F-6E16-4161-90FC-56A1E023E7E9") : public IUnknown
{
    STDMETHOD(get_ParameterDialogReference)(BSTR parameter_name, BSTR* text) = 0;
    STDMETHOD(put_ParameterDialogReference)(BSTR parameter_name, BSTR text) = 0;
    STDMETHOD(get_RendererHelper)(IUnknown** helper) = 0;
    STDMETHOD(putref_RendererHelper)(IUnknown* helper) = 0;
};

COM_INTERFACE(IGPToolID, "510CD4DC-5980-4C89-83F3-120D5AC92D96") : public IUnknown
{
    STDMETHOD(get_ToolID)(LONG* id) = 0;
    STDMETHOD(put_ToolID)(LONG id) = 0;
};

COM_INTERFACE(IGPToolLocalizeImpl, "45695A0C-87D8-43AE-8383-76B060169743") : public IUnknown
{
    STDMETHOD(get_Localizer)(IUnknown** localizer) = 0;
    STDMETHOD(putref_Localizer)(IUnknown* localizer) = 0;
    STDMETHOD(get_LocalizedFile)(BSTR* file) = 0;
    STDMETHOD(put_LocalizedFile)(BSTR file) = 0;
    STDMETHOD(GetLocalizedResource)(BSTR key, IGPDomain** resource) = 0;
};

COM_INTERFACE(IMdElementDialogSupport, "B9E9657D-6C23-4292-8199-0602A5839EED") : public IUnknown
{
    STDMETHOD(get_DialogText)(BSTR element_path, BSTR* text) = 0;
    STDMETHOD(CheckDialogSupport)(BSTR element_path, VARIANT_BOOL* supported) = 0;
};

COM_INTERFACE(IGPFunctionTool, "A2596611-BD07-49A3-8E62-1DB89C8A30AF") : public IUnknown
{
    STDMETHOD(get_Function)(IGPFunction** function) = 0;
    STDMETHOD(put_Function)(IGPFunction* function) = 0;
};

COM_INTERFACE(IGPToolBackgroundImpl, "2AB653C6-5E5C-4403-B767-BFA7FC47840B") : public IUnknown
{
    STDMETHOD(get_CanRunInBackground)(VARIANT_BOOL* can_run) = 0;
    STDMETHOD(put_CanRunInBackground)(VARIANT_BOOL can_run) = 0;
};

// A function's own answer to whether its tool may run in the background, asked before
// IGPToolBackgroundImpl.
COM_INTERFACE(IGPBackgroundSetting, "6E1F0C57-9A3B-4D27-B8E4-2C5D7A91F036") : public IUnknown
{
    STDMETHOD(get_CanRunInBackground)(VARIANT_BOOL* can_run) = 0;
};

COM_INTERFACE(IGPCustomTool, "A29CA363-4903-4D7C-9D44-DE66477A431F") : public IUnknown
{
    STDMETHOD(get_Implementation)(IGPToolExtension** implementation) = 0;
    STDMETHOD(putref_Implementation)(IGPToolExtension* implementation) = 0;
    // Not offered by any tool kind: each answers E_NOTIMPL.
    STDMETHOD(Reserved1)() = 0;
    STDMETHOD(Reserved2)() = 0;
    STDMETHOD(Reserved3)() = 0;
    STDMETHOD(Reserved4)() = 0;
    STDMETHOD(Reserved5)() = 0;
    STDMETHOD(Reserved6)() = 0;
};

COM_INTERFACE(IGPCustomToolGen, "C517B503-7DBD-4CB9-9A29-6805A91E394D") : public IUnknown
{
    STDMETHOD(get_WrappedExtension)(IUnknown** extension) = 0;
};

COM_INTERFACE(IGPCustomToolHelper, "D194E6A2-E192-4DA4-825E-28236AC36AF2") : public IUnknown
{
    STDMETHOD(get_Tool)(IGPTool** tool) = 0;
};

COM_INTERFACE(IGPWrapper, "FB382EEE-5AAC-4D20-853F-115EAD4DC3B7") : public IUnknown
{
    STDMETHOD(putref_WrappedObject)(IUnknown* object) = 0;
    STDMETHOD(get_WrappedObject)(IUnknown** object) = 0;
};

// ---- script and model tools ----------------------------------------------------------------

COM_INTERFACE(IGPScriptTool, "03AE1E9C-9F57-44FF-87AD-1910ACD6B3CF") : public IUnknown
{
    STDMETHOD(get_ScriptPath)(BSTR* path) = 0;
    STDMETHOD(put_ScriptPath)(BSTR path) = 0;
    STDMETHOD(putref_ParameterInfo)(IArray* parameters) = 0;
    STDMETHOD(get_ObjectArray)(IArray** objects) = 0;
    STDMETHOD(putref_ObjectArray)(IArray* objects) = 0;
    STDMETHOD(get_ShowCommandWindow)(VARIANT_BOOL* show) = 0;
    STDMETHOD(put_ShowCommandWindow)(VARIANT_BOOL show) = 0;
};

COM_INTERFACE(IGPScriptTool2, "ADA6B529-E9E7-4CF1-875F-BFB55C666B76") : public IUnknown
{
    STDMETHOD(get_RunInProcess)(VARIANT_BOOL* in_process) = 0;
    STDMETHOD(put_RunInProcess)(VARIANT_BOOL in_process) = 0;
    // A script text or a "file:///" reference; empty when there is none.
    STDMETHOD(get_ValidationCode)(BSTR* code) = 0;
    STDMETHOD(put_ValidationCode)(BSTR code) = 0;
    STDMETHOD(InitializeParameters)(BSTR* message) = 0;
    // Four values the host keeps on the tool: two numbers, then two flags.
    STDMETHOD(get_HostValue1)(LONG* value) = 0;
    STDMETHOD(put_HostValue1)(LONG value) = 0;
    STDMETHOD(get_HostValue2)(LONG* value) = 0;
    STDMETHOD(put_HostValue2)(LONG value) = 0;
    STDMETHOD(get_HostFlag1)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_HostFlag1)(VARIANT_BOOL value) = 0;
    STDMETHOD(get_HostFlag2)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_HostFlag2)(VARIANT_BOOL value) = 0;
    STDMETHOD(GetSymbologyLayer)(BSTR parameter_name, BSTR* layer) = 0;
    STDMETHOD(SetSymbologyLayer)(BSTR parameter_name, BSTR layer) = 0;
};

COM_INTERFACE(IGPScriptToolImpl, "558000F5-5B2B-43FB-BB02-9AF71B40EBF5") : public IUnknown
{
    STDMETHOD(get_DebugMode)(VARIANT_BOOL* debug) = 0;
    STDMETHOD(put_DebugMode)(VARIANT_BOOL debug) = 0;
    STDMETHOD(ImportScript)(BSTR path, BSTR password) = 0;
    STDMETHOD(ExportScript)(BSTR path, BSTR password, VARIANT_BOOL keep_embedded) = 0;
    STDMETHOD(get_HasEmbeddedScript)(VARIANT_BOOL* embedded) = 0;
    STDMETHOD(SetPassword)(BSTR old_password, BSTR new_password) = 0;
    STDMETHOD(CheckPassword)(BSTR password, VARIANT_BOOL* match) = 0;
    // In the password service's encrypted text form, as stored.
    STDMETHOD(get_EncryptedPassword)(BSTR* password) = 0;
    STDMETHOD(get_EncryptedScript)(BSTR* script) = 0;
    STDMETHOD(RunScriptInHost)(BSTR folder, VARIANT_BOOL first, VARIANT_BOOL second, ITrackCancel* cancel,
                               IArray** results, BSTR* script_location) = 0;
    STDMETHOD(RewriteScriptFile)(BSTR target, VARIANT_BOOL first, VARIANT_BOOL second) = 0;
    STDMETHOD(InspectScript)(VARIANT* value) = 0;
};

// The model and the diagram are objects of the outside model component, handed on as they
// are.
COM_INTERFACE(IGPModelTool, "EDD3B6B7-BA3C-473A-891C-D4F793EA4756") : public IUnknown
{
    STDMETHOD(get_Model)(IUnknown** model) = 0;
    STDMETHOD(putref_Model)(IUnknown* model) = 0;
    STDMETHOD(get_ModelDiagram)(IUnknown** diagram) = 0;
    STDMETHOD(putref_ModelDiagram)(IUnknown* diagram) = 0;
    STDMETHOD(AddParameter)(BSTR variable_name) = 0;
    STDMETHOD(RemoveParameter)(BSTR name) = 0;
    STDMETHOD(GetParameter)(BSTR name, IGPParameter** parameter) = 0;
    STDMETHOD(RebuildParameters)() = 0;
    STDMETHOD(RenameParameter)(BSTR old_name, BSTR new_name) = 0;
    STDMETHOD(ClearParameters)() = 0;
    STDMETHOD(UpdateFlaggedVariables)() = 0;
    STDMETHOD(GetFlaggedVariables)(IUnknown** variables) = 0;
};

COM_INTERFACE(IGPModelToolImpl, "BEB915B8-01A2-4FFE-867E-67C85FFF302E") : public IUnknown
{
    STDMETHOD(FindModelElement)(BSTR name, IGPValue** element) = 0;
    STDMETHOD(CanParameterBeOptional)(BSTR name, VARIANT_BOOL* optional) = 0;
    STDMETHOD(get_CustomDomainNames)(IStringList** names) = 0;
    STDMETHOD(GetCustomDomain)(IGPParameter* parameter, IGPDomain** domain) = 0;
    STDMETHOD(SetCustomDomain)(IGPParameter* parameter, IGPDomain* domain) = 0;
    STDMETHOD(MakeParameter)(IUnknown* variable, IGPParameter** parameter) = 0;
    STDMETHOD(SetPassword)(BSTR old_password, BSTR new_password) = 0;
    STDMETHOD(CheckPassword)(BSTR password, VARIANT_BOOL* match) = 0;
    // The stored form of the password (the password service's text form), never the
    // password itself; null or empty without one.
    STDMETHOD(get_PasswordText)(BSTR* text) = 0;
    STDMETHOD(put_RunFlag)(LONG flag) = 0;
    STDMETHOD(UpdateParametersFromVariables)() = 0;
    STDMETHOD(SetParameterDomainsAndCategories)(IArray* domains, IStringList* categories) = 0;
};

// Turns a model's data paths and tool references relative for a save at a stream version,
// and back after it; `text` is the hidden tool-reference text the save may keep (a format
// that does not keep it hands the built text back afterwards).
COM_INTERFACE(IGPModelToolPrivateExportHelper, "68FCC2CC-7A19-4C1E-8E1B-F322C2644853") : public IUnknown
{
    STDMETHOD(ApplyExportTextAfterLoad)(IUnknown* model, LONG version, BSTR text) = 0;
    STDMETHOD(BuildExportTextForSave)(IUnknown* model, LONG version, BSTR* text) = 0;
};

// The changed flag of a model or a diagram of the outside model component; a save clears it
// once their texts are stored.
COM_INTERFACE(IMdChangedFlag, "4FDF0EA7-FE18-4725-9583-A91CAFE19667") : public IUnknown
{
    STDMETHOD(put_Changed)(VARIANT_BOOL changed) = 0;
};

// ---- tool extensions -----------------------------------------------------------------------

COM_INTERFACE(IGPToolExtension, "20882653-B1A1-45B5-B7FF-9C3015D4C184") : public IUnknown
{
    STDMETHOD(get_Factory)(IGPToolExtensionFactory** factory) = 0;
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(putref_Helper)(IUnknown* helper) = 0;
    STDMETHOD(get_KindObject)(IUnknown** object) = 0;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) = 0;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) = 0;
    STDMETHOD(get_HelpFile)(BSTR* file) = 0;
    STDMETHOD(get_HelpContext)(LONG* context) = 0;
    STDMETHOD(get_KindFlag)(LONG* flag) = 0;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) = 0;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) = 0;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) = 0;
    STDMETHOD(SynchronizeMetadata)(IPropertySet* metadata) = 0;
};

COM_INTERFACE(IGPToolExtensionFactory, "E885101D-DF1B-4277-BEC0-155BE24BA4FA") : public IUnknown
{
    STDMETHOD(get_CLSID)(IUID** clsid) = 0;
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_Alias)(BSTR* alias) = 0;
    STDMETHOD(get_ExtensionNames)(IStringArray** names) = 0;
    STDMETHOD(get_DisplayName)(BSTR extension_name, BSTR* display_name) = 0;
    STDMETHOD(get_Description)(BSTR extension_name, BSTR* text) = 0;
    STDMETHOD(get_Category)(BSTR extension_name, BSTR* category) = 0;
    STDMETHOD(get_HelpContext)(BSTR extension_name, LONG* context) = 0;
    STDMETHOD(CreateExtension)(BSTR extension_name, LONG kind, IUnknown* helper, IPropertySet* properties,
                               IUnknown* settings, IGPToolExtension** extension) = 0;
    STDMETHOD(ReleaseExtension)(LONG number, IGPToolExtension* extension) = 0;
    STDMETHOD(Refresh)() = 0;
    STDMETHOD(StoreExtension)(LONG number, IGPToolExtension* extension) = 0;
};

// The older generation of the two interfaces, which the extension wrappers adapt.
COM_INTERFACE(IGPLegacyToolExtensionFactory, "696040EB-2A68-44D3-AA8E-9982B5806DE4") : public IUnknown
{
    STDMETHOD(get_CLSID)(IUID** clsid) = 0;
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_Alias)(BSTR* alias) = 0;
    STDMETHOD(get_ExtensionNames)(IStringArray** names) = 0;
    STDMETHOD(get_DisplayName)(BSTR extension_name, BSTR* display_name) = 0;
    STDMETHOD(get_Description)(BSTR extension_name, BSTR* text) = 0;
    STDMETHOD(get_Category)(BSTR extension_name, BSTR* category) = 0;
    STDMETHOD(get_HelpContext)(BSTR extension_name, LONG* context) = 0;
    STDMETHOD(putref_Helper)(IUnknown* helper) = 0;
    STDMETHOD(putref_Properties)(IPropertySet* properties) = 0;
    STDMETHOD(putref_Settings)(IUnknown* settings) = 0;
    STDMETHOD(CreateExtension)(BSTR extension_name, LONG kind, IGPLegacyToolExtension** extension) = 0;
    STDMETHOD(ReleaseExtension)(LONG number, IGPLegacyToolExtension* extension) = 0;
    STDMETHOD(Refresh)() = 0;
    STDMETHOD(StoreExtension)(LONG number, IGPLegacyToolExtension* extension) = 0;
};

COM_INTERFACE(IGPLegacyToolExtension, "84C54A0A-CC36-40AD-A1DB-F6EA02A4C97A") : public IUnknown
{
    STDMETHOD(get_Factory)(IGPLegacyToolExtensionFactory** factory) = 0;
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(putref_Helper)(IUnknown* helper) = 0;
    STDMETHOD(get_KindObject)(IUnknown** object) = 0;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) = 0;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) = 0;
    STDMETHOD(get_HelpFile)(BSTR* file) = 0;
    STDMETHOD(get_HelpContext)(LONG* context) = 0;
    STDMETHOD(get_KindFlag)(LONG* flag) = 0;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, VARIANT* layer) = 0;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) = 0;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) = 0;
    STDMETHOD(SynchronizeMetadata)(IPropertySet* metadata) = 0;
};

// ---- toolboxes -----------------------------------------------------------------------------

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

// The second and third generations of the toolbox interface: {6A0904B7-...} is IWerkbin2,
// {2FEACD0B-...} is IWerkbin3. A toolbox answers both with one table, so a caller asking
// for either gets the same pointer.
COM_INTERFACE(IWerkbin2, "6A0904B7-5705-4AB6-A6CD-652D9D0C9E8D") : public IWerkbin
{
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_CanEditDisplayName)(VARIANT_BOOL* can_edit) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
};

COM_INTERFACE(IWerkbin3, "2FEACD0B-9351-4C88-B424-C39F1DBF3230") : public IWerkbin2
{
    STDMETHOD(get_Abstract)(BSTR* text) = 0;
    STDMETHOD(put_Abstract)(BSTR text) = 0;
};

COM_INTERFACE(IWerkbinImpl, "C870F865-5B64-4AA6-B104-2296D0F7D4AF") : public IUnknown
{
    STDMETHOD(putref_Workspace)(IWorkspace* workspace) = 0;
    STDMETHOD(CanDeleteTool)(IGPTool* tool, VARIANT_BOOL* can_delete) = 0;
    STDMETHOD(DeleteTool)(IGPTool* tool) = 0;
    // A null tool asks whether tools may be added at all.
    STDMETHOD(CanEditTool)(IGPTool* tool, VARIANT_BOOL* can_edit) = 0;
    STDMETHOD(StoreTool)(IGPTool* tool) = 0;
    STDMETHOD(NotifyToolChanged)(IGPTool* tool) = 0;
    STDMETHOD(get_IsSystemToolbox)(VARIANT_BOOL* system) = 0;
    // `metadata` is the metadata to store with the toolbox, or null for none.
    STDMETHOD(Save)(IPropertySet* metadata) = 0;
    STDMETHOD(putref_Metadata)(IPropertySet* metadata) = 0;
    STDMETHOD(GetDefaultToolName)(LONG kind, BSTR* name, BSTR* display_name) = 0;
    STDMETHOD(get_Toolsets)(IEnumGPToolset** toolsets) = 0;
    STDMETHOD(AddToolset)(BSTR path, IGPToolset** toolset) = 0;
    STDMETHOD(DeleteToolset)(IGPToolset* toolset) = 0;
    STDMETHOD(RenameToolset)(IGPToolset* toolset, BSTR new_path) = 0;
    STDMETHOD(GetTools)(VARIANT_BOOL all, IEnumGPTool** tools) = 0;
};

COM_INTERFACE(IGPToolCache, "C5E4F948-EF43-4173-A2CB-B25A777B0F30") : public IUnknown
{
    STDMETHOD(ReleaseToolInstance)(IGPTool* tool) = 0;
};

COM_INTERFACE(IGPFileSystemToolbox, "E0714234-8F86-4325-B685-1EE73A4D4A19") : public IUnknown
{
    STDMETHOD(CreateNew)(BSTR path) = 0;
    STDMETHOD(Load)(BSTR path) = 0;
    STDMETHOD(SaveAs)(BSTR path) = 0;
};

COM_INTERFACE(IGPInMemoryToolbox, "B3C36AAB-0744-43DE-8B5E-01AA0A5D6F45") : public IUnknown
{
    STDMETHOD(Init)(IGPFunctionFactory* factory) = 0;
};

// Private interface of the zip-based toolbox object, through which a folder workspace opens
// or creates it and tools are copied into it.
COM_INTERFACE(IWerkbinUPrivate, "8010131C-CFC9-4E56-B4D0-2DD424AA2D59") : public IUnknown
{
    // Opens the toolbox at `path` for `workspace` (counted).
    STDMETHOD(Open)(IWorkspace* workspace, BSTR path) = 0;
    // Adds a copy of `source` under `name` and `category`; `flag` is 1.
    STDMETHOD(AddTool)(IGPTool* source, BSTR name, BSTR category, LONG flag, IGPTool** tool) = 0;
    // Creates a new toolbox at `path`, then opens it.
    STDMETHOD(Create)(IWorkspace* workspace, BSTR path, BSTR alias, BSTR display_name, BSTR description) = 0;
    STDMETHOD(ChangeToolEntry)(BSTR tool_name, BSTR key) = 0;
};

// Offered by geodatabase toolboxes: binds a new toolbox to its tool table and fills its tool
// cache from the table's rows.
COM_INTERFACE(IGDBToolbox, "7AFB4B60-DC6A-4063-87B3-089AD646BF06") : public IUnknown
{
    STDMETHOD(Init)(ITable* table) = 0;
};

COM_INTERFACE(IGPToolset, "744B7EF0-5627-4414-ABE0-0B348B2CFE88") : public IUnknown
{
    STDMETHOD(get_Toolbox)(IWerkbin** toolbox) = 0;
    STDMETHOD(get_Name)(BSTR* path) = 0;
    STDMETHOD(put_Name)(BSTR path) = 0;
};

COM_INTERFACE(IDAGChild, "72F669C3-A6C4-4074-BE72-113D7673250F") : public IUnknown
{
    STDMETHOD(Detach)() = 0;
    STDMETHOD(get_Parent)(IUnknown** parent) = 0;
};

// Enumerators over a toolbox's contents: at the end Next answers E_FAIL with a null element.
COM_INTERFACE(IEnumGPTool, "586B76DB-3EA9-4256-B581-5DC12447D514") : public IUnknown
{
    STDMETHOD(Next)(IGPTool** tool) = 0;
    STDMETHOD(Reset)() = 0;
};

COM_INTERFACE(IEnumGPToolName, "A2A9E5F8-2B97-4F6C-90CF-ACBC7D8894BF") : public IUnknown
{
    STDMETHOD(Next)(IGPToolName** name) = 0;
    STDMETHOD(Reset)() = 0;
};

COM_INTERFACE(IEnumGPToolset, "D6F8980D-3A4F-4183-B8B4-053D2F480376") : public IUnknown
{
    STDMETHOD(Next)(IGPToolset** toolset) = 0;
    STDMETHOD(Reset)() = 0;
};

// ---- name objects --------------------------------------------------------------------------

COM_INTERFACE(IWerkbinName, "83A52DE6-383A-4F93-8D9D-4354D948EBB1") : public IUnknown
{
    STDMETHOD(get_PathName)(BSTR* path) = 0;
};

COM_INTERFACE(IWerkbinNameImpl, "6711AA59-BF6B-40AD-8242-F035643A0007") : public IUnknown
{
    STDMETHOD(get_IsSystemToolbox)(VARIANT_BOOL* system) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) = 0;
};

COM_INTERFACE(IGPToolName, "3CABEAAF-91A8-4C02-AA2F-95C9E01D1682") : public IUnknown
{
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(put_DisplayName)(BSTR name) = 0;
    STDMETHOD(get_Description)(BSTR* text) = 0;
    STDMETHOD(put_Description)(BSTR text) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    STDMETHOD(put_Category)(BSTR category) = 0;
    STDMETHOD(get_ToolType)(LONG* kind) = 0;
    STDMETHOD(put_ToolType)(LONG kind) = 0;
    STDMETHOD(get_ToolboxName)(IName** name) = 0;
    STDMETHOD(putref_ToolboxName)(IName* name) = 0;
    STDMETHOD(get_UID)(IUID** uid) = 0;
    STDMETHOD(putref_UID)(IUID* uid) = 0;
};

// A toolbox of the tools of a remote geoprocessing service: where the service is and how to
// reach it. The accessors are plain; OpenServer connects and fills the toolbox.
COM_INTERFACE(IGPServerToolbox, "E0D80607-565A-456A-8180-A7D636FB2DEB") : public IUnknown
{
    STDMETHOD(get_Machine)(BSTR* machine) = 0;
    STDMETHOD(put_Machine)(BSTR machine) = 0;
    STDMETHOD(get_URL)(BSTR* url) = 0;
    STDMETHOD(put_URL)(BSTR url) = 0;
    STDMETHOD(get_UserName)(BSTR* user) = 0;
    STDMETHOD(put_UserName)(BSTR user) = 0;
    STDMETHOD(get_Password)(BSTR* password) = 0;
    STDMETHOD(put_Password)(BSTR password) = 0;
    STDMETHOD(get_ServerName)(BSTR* server) = 0;
    STDMETHOD(put_ServerName)(BSTR server) = 0;
    STDMETHOD(OpenServer)() = 0;
};

inline constexpr IID IID_IGPTool = uuidof<IGPTool>();
inline constexpr IID IID_IWerkbin = uuidof<IWerkbin>();
inline constexpr IID IID_IWerkbinImpl = uuidof<IWerkbinImpl>();
inline constexpr IID IID_IGPToolName = uuidof<IGPToolName>();
