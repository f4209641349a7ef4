// The base of every tool kind: the fields all tools share and the ten interfaces every tool
// offers (IDataset, IGPTool, IGPToolEdit, IGPToolImpl, IGPToolID, IGPToolLocalizeImpl,
// IMdElementDialogSupport, IPersistStream, IMetadata, IMetadataEdit).
//
// A tool kind derives from vorn::Unknown and from GPTool, forwards the IUnknown of these
// interfaces to its controlling unknown, and consults the base's interface map after its
// own interfaces:
//
//     class GPSomeTool final : public vorn::Unknown, public GPTool {
//     public:
//         GPSomeTool(IGPToolCache* owner, IUnknown* outer) : Unknown(outer), GPTool(owner) {}
//         VORN_FORWARD_IUNKNOWN()
//         HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
//         {
//             const HRESULT hr = InternalQueryInterface(iid, object);
//             return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
//         }
//         ... GetClassID, get_ToolType, get_KindFlag, get_ParameterInfo, Validate, Execute
//     };
//
// Ownership: the tool holds a counted reference to its toolbox's IGPToolCache (the owner,
// null for a tool made without toolbox), taken at construction and released last; the
// toolbox keeps only an uncounted pointer to the live tool and is told when it goes
// (IGPToolCache::ReleaseToolInstance). Every interface field holds exactly one reference.
//
// Tools are used from one thread at a time, like the toolboxes that make them; nothing here
// takes a lock.
#pragma once

#include <string>
#include <string_view>

#include "core/core_interfaces_pending.h"
#include "host/framework/framework.h"
#include "host/qorebase/String.h"
#include "platform/objidl.h"
#include "platform/unknwn.h"

// The library's internal identity of a tool: QueryInterface with it hands out the raw
// GPTool pointer without adding a reference. Toolbox code uses it to reach the fields of a
// tool it owns; a tool that does not answer it is not one of ours.
inline constexpr IID IID_GPToolInternal = guid_from_literal("775C57E6-41FE-448C-BD3E-E2A69F20D539");

// The highest version of the common tool stream; Save always writes it.
inline constexpr SHORT gp_tool_stream_version = 6;

class GPTool : public IDataset,
               public IGPTool,
               public IGPToolEdit,
               public IGPToolImpl,
               public IGPToolID,
               public IGPToolLocalizeImpl,
               public IMdElementDialogSupport,
               public IPersistStream,
               public IMetadata,
               public IMetadataEdit {
public:
    // Takes a reference to `owner` (may be null). Strings empty, flags 0, validation flag -1,
    // tool ID -1. Creates the framework's tool helper (both interfaces); a failed creation
    // leaves them null and is not an error.
    explicit GPTool(IGPToolCache* owner);
    GPTool(const GPTool&) = delete;
    GPTool& operator=(const GPTool&) = delete;
    // Tells the owner that the tool goes (ReleaseToolInstance with the tool's IGPTool), then
    // releases every field, the owner last.
    virtual ~GPTool();

    // Makes the tool's metadata when it has none: S_OK at once when it has one; otherwise
    // the metadata template becomes the metadata and is synchronised (that result ignored).
    // The template's failure, or its result when it gave no metadata, is returned.
    virtual HRESULT SynchronizeMetadata();

    // The interface map of every tool: IID_GPToolInternal (raw, uncounted), IDataset,
    // IGPTool, IGPToolEdit, IGPToolImpl, IGPToolLocalizeImpl, IGPToolID,
    // IMdElementDialogSupport, IPersist and IPersistStream, IMetadata, IMetadataEdit. A hit
    // takes its reference through the controlling unknown. E_POINTER for a null `object`;
    // anything else: null and E_NOINTERFACE, for the kind to pass on to vorn::Unknown.
    HRESULT InternalQueryInterface(REFIID iid, void** object);

    // The raw tool behind an interface pointer, or null when it is not one of ours.
    // Uncounted: the caller keeps its own reference to `object`.
    static GPTool* FromUnknown(IUnknown* object) noexcept;

    // ---- IDataset ----
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_FullName)(IName** name) override;
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) override;
    STDMETHOD(put_DatasetDisplayName)(BSTR name) override;
    STDMETHOD(get_DatasetType)(LONG* type) override;
    STDMETHOD(get_DatasetCategory)(BSTR* category) override;
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) override;
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override;
    STDMETHOD(get_PropertySet)(IPropertySet** properties) override;
    STDMETHOD(CanCopy)(VARIANT_BOOL* can_copy) override;
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) override;
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    STDMETHOD(Rename)(BSTR name) override;

    // ---- IGPTool (get_Name above serves both) ----
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(get_Description)(BSTR* text) override;
    STDMETHOD(put_Description)(BSTR text) override;
    STDMETHOD(get_Category)(BSTR* category) override;
    STDMETHOD(put_Category)(BSTR category) override;
    STDMETHOD(get_Toolbox)(IWerkbin** toolbox) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    STDMETHOD(get_IsDeleted)(VARIANT_BOOL* deleted) override;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    STDMETHOD(get_KindObject)(IUnknown** object) override;
    STDMETHOD(CommitToToolbox)() override;
    STDMETHOD(ReservedOperation)() override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    STDMETHOD(get_PathName)(BSTR* path) override;
    STDMETHOD(get_RelativePaths)(VARIANT_BOOL* relative) override;
    STDMETHOD(put_RelativePaths)(VARIANT_BOOL relative) override;
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(put_HelpFile)(BSTR file) override;
    STDMETHOD(get_HelpContext)(LONG* context) override;
    STDMETHOD(put_HelpContext)(LONG context) override;

    // ---- IGPToolEdit ----
    STDMETHOD(get_CanCopy)(VARIANT_BOOL* can_copy) override;
    STDMETHOD(CopyTo)(IUnknown* target, IGPTool** copy) override;

    // ---- IGPToolImpl ----
    STDMETHOD(get_ParameterDialogReference)(BSTR parameter_name, BSTR* text) override;
    STDMETHOD(put_ParameterDialogReference)(BSTR parameter_name, BSTR text) override;
    STDMETHOD(get_RendererHelper)(IUnknown** helper) override;
    STDMETHOD(putref_RendererHelper)(IUnknown* helper) override;

    // ---- IGPToolID ----
    STDMETHOD(get_ToolID)(LONG* id) override;
    STDMETHOD(put_ToolID)(LONG id) override;

    // ---- IGPToolLocalizeImpl ----
    STDMETHOD(get_Localizer)(IUnknown** localizer) override;
    STDMETHOD(putref_Localizer)(IUnknown* localizer) override;
    STDMETHOD(get_LocalizedFile)(BSTR* file) override;
    STDMETHOD(put_LocalizedFile)(BSTR file) override;
    STDMETHOD(GetLocalizedResource)(BSTR key, IGPDomain** resource) override;

    // ---- IMdElementDialogSupport ----
    STDMETHOD(get_DialogText)(BSTR element_path, BSTR* text) override;
    STDMETHOD(CheckDialogSupport)(BSTR element_path, VARIANT_BOOL* supported) override;

    // ---- IPersistStream (GetClassID is the kind's) ----
    STDMETHOD(IsDirty)() override;
    // The common tool stream: versions 1 to 6 are read, each missing field taking its
    // default; a newer version is E_FAIL. The whole stream is read before anything is taken
    // over, so a failed Load leaves the tool as it was. A successful Load drops the renderer
    // objects and leaves the tool clean.
    STDMETHOD(Load)(IStream* stream) override;
    // Writes version 6 whatever the stream's document version; clears dirty with
    // `clear_dirty`. The stored help path is written relative to the toolbox folder when the
    // relative-paths flag is set.
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    // ---- IMetadata, IMetadataEdit ----
    STDMETHOD(get_Metadata)(IPropertySet** metadata) override;
    // Commits the tool to its toolbox; a failed commit is returned (the metadata stays held
    // and the tool dirty, so a later store can still write it). S_OK without a toolbox.
    STDMETHOD(put_Metadata)(IPropertySet* metadata) override;
    STDMETHOD(Synchronize)(LONG action, LONG interval) override;
    STDMETHOD(get_CanEditMetadata)(VARIANT_BOOL* can_edit) override;

    // ---- helpers of the tool kinds ----

    // Element `index` of `parameters`, then its value through the tool helper; either
    // failure is returned.
    HRESULT GetParameterValue(IArray* parameters, LONG index, IGPValue** value);
    // The renderer helper as the layer of an output parameter, when the dataset behind the
    // parameter's value fits it; S_FALSE and null otherwise.
    HRESULT GetDefaultOutputLayerFile(IGPParameter* parameter, IUnknown** layer);
    // The pass over table-valued parameters that script tools run after their parameter
    // callbacks, for each index below the count of `cached_parameters`: a parameter of
    // `parameters` whose value is a value table, that keeps per-column items
    // (IGPParameterColumnItems) not yet set and whose data type is a value table whose first
    // column names a field source (IGPFieldSourceType) gets one entry per column: the
    // column's type, or, for a column that takes fields (IGPFieldColumnType), one new
    // coded-value domain per row with the fields of that row's first cell that the column
    // accepts. Never fails the validation and changes no parameter it does not handle.
    static void ValidateScriptToolParameters(GPTool* tool, IArray* cached_parameters, IArray* parameters);
    // Takes over name, display name, description, category (localized texts where the
    // source has a localizer), relative-paths flag, metadata (the same object), help file and
    // help context from `source`. Tool ID, localizer, localized file and dirty stay. A name
    // or display name used by another tool of this tool's toolbox: E_INVALIDARG; any failing
    // getter of the source: its result. Nothing changes on failure.
    HRESULT CopyFrom(IGPTool* source);
    // The folder against which the tool's paths are made relative: the folder of the
    // toolbox path (of the workspace path for a geodatabase toolbox), with a trailing
    // separator; empty without toolbox.
    HRESULT GetToolboxFolder(String& folder);

    // ---- parameter validation helpers ----

    // The tool helper's validation with the tool's validation flag; its result.
    HRESULT ValidateParameterValues(IArray* definitions, IArray* values, VARIANT_BOOL update,
                                    IGPEnvironmentManager* environment, IGPMessages** messages);
    // Calls the validation callback of every output parameter that has one. S_OK.
    HRESULT RunParameterCallbacks(IArray* parameters, IGPEnvironmentManager* environment);
    // After a validation: clears the renderer fields, then takes the symbology of the first
    // input (in the definitions' order) whose value is a layer with a renderer. S_FALSE when
    // the messages flag is set or cannot be read (the fields stay cleared), else S_OK.
    HRESULT UpdateDependentParameters(IGPMessages* messages, IArray* parameters);
    // Searches `element`'s value for a layer value: the value itself, the cells of a value
    // table in row order, or the members of a multivalue. True with the hit (counted) in
    // *found.
    bool FindLayerValue(IUnknown* element, IUnknown** found);
    // 1 when a tool name of the owning toolbox equals `name` ignoring case (the tool's own
    // entry included), or when another live tool of a toolbox of ours goes by it (a new name
    // it has not stored yet), 0 when none does or there is no toolbox, E_FAIL when the
    // toolbox gives no name enumerator.
    LONG IsNameUsedInToolbox(std::wstring_view name);
    // The same over the display names of the toolbox's tool names.
    LONG IsDisplayNameUsedInToolbox(std::wstring_view display_name);

    // ---- tool metadata ----

    // Writes the tool's identity into its metadata: the help-path key, then (only when the
    // metadata may be edited) the side file of a Python toolbox tool, the modification date
    // and time, title, format name, the "tool" element's name, display name and toolbox
    // alias, the processing instructions and the parameter list. A metadata object without
    // the element or document interface: S_OK and nothing written. The first failure of
    // the property set or the document is returned; what was written before stays.
    HRESULT SynchronizeToolMetadata();
    // For a tool of a Python toolbox: when "<pyt base>.<tool name>.pyt.xml" beside the
    // ".pyt" exists and is older than the ".pyt", it becomes the tool's metadata. Nothing
    // happens for a tool name that is not one clean path component. Always S_OK.
    static HRESULT FindMetadataFile(IGPTool* tool);
    // Makes "tool/parameters" list one "param" element per parameter that is not derived, in
    // parameter order: existing elements (matched by name ignoring case) move into place
    // and keep what they hold, new ones are inserted, the rest removed. S_FALSE without a
    // "tool" element; S_OK without metadata or its document interface. A parameter list
    // that cannot be read (the list, its count, an element, a type or a name) is returned
    // and the document is left as it was.
    HRESULT SynchronizeParametersMetadata();
    // Appends a "param" element for `parameter` (none for a derived parameter).
    HRESULT AddParameterToMetadata(IGPParameter* parameter);
    // The "param" element whose "name" equals `name` ignoring case: its index among the
    // parameter elements and, when `element` is not null, the element (counted). -1 and null
    // when there is none; both are set before anything else, also for an empty name.
    // E_POINTER for a null `index`.
    HRESULT FindMetadataParameter(std::wstring_view name, IUnknown** element, LONG* index);
    // Illustration and link paths ("src" of "toolIllust", "link" and "illust" elements under
    // "tool") made relative to `base`, or full when `base` is empty; addresses (http:, https:,
    // ftp:, ftps:, www.) stay. Refused edits answer what get_CanEditMetadata answered.
    HRESULT ConvertMetadataPaths(const String& base);
    HRESULT MakeMetadataPathsFull();
    HRESULT ConvertIllustrationPaths(IMetadataDocument* document, IUnknown* element, const String& base);

    // ---- parameter controls and localized parameters ----

    // Dresses the tool's parameters for the host's dialog: nothing without a localizer that
    // lists localized parameter entries. Otherwise the localized-domain set is dropped and
    // each parameter gets its default control from the controls list (key: lower-cased
    // alias + "." + tool name + "/" + parameter name; only with a toolbox alias and a tool
    // name) and, when the localizer has an entry for it, its localized texts. Always S_OK.
    HRESULT ApplyParameterControls(IArray* parameters);
    // Gives `edit` the entry's display name and category and, from the entry's choice names
    // (and column titles for a parameter of data type exactly "GPValueTable"), a localized
    // domain, which is also recorded under the parameter's name. The domains of
    // `default_parameter` (may be null) are the reference the choice names follow. Every
    // failure leaves that part of the parameter as it was.
    void ApplyLocalizedParameter(IGPParameterEdit* edit, IUnknown* entry, IGPParameter* default_parameter);

    // ---- raw access for the toolbox code that owns the tool ----
    bool IsDeletedFlagSet() const noexcept { return m_deleted != 0; }
    // Sets the deleted flag for good.
    void MarkDeleted() noexcept { m_deleted = VARIANT_TRUE; }
    bool IsDirtyFlagSet() const noexcept { return m_dirty; }
    const std::wstring& StoredName() const noexcept { return m_name; }
    const std::wstring& StoredDisplayName() const noexcept { return m_display_name; }
    const std::wstring& StoredCategory() const noexcept { return m_category; }
    // Gives the tool the name its toolbox keeps it under, without the checks of put_Name:
    // for a toolbox that had to rename a stored tool whose name clashed with another's.
    void SetStoredName(std::wstring name) { m_name = std::move(name); }
    // For an outer object that aggregates the tool: drops the owning toolbox, so that the
    // tool's end is not reported to it, and clears the dirty flag after the outer object has
    // filled the tool.
    void ReleaseOwnerLink() noexcept { m_owner = nullptr; }
    void ClearDirtyFlag() noexcept { m_dirty = false; }

protected:
    IGPTool* AsTool() noexcept { return static_cast<IGPTool*>(this); }
    // Releases the renderer helper and companion and forgets the renderer type code.
    void ReleaseRendererObjects() noexcept;

    // Fields, in this order (the destructor releases them in reverse).
    com_ptr<IGPToolCache> m_owner;
    std::wstring m_name;
    std::wstring m_display_name;
    std::wstring m_description;
    std::wstring m_category;
    VARIANT_BOOL m_deleted = 0;
    com_ptr<IPropertySet> m_metadata;
    VARIANT_BOOL m_relative_paths = 0;
    std::wstring m_help_file;
    LONG m_help_context = 0;
    SHORT m_validation_flag = -1;
    com_ptr<IArray> m_default_parameters;
    com_ptr<IGPToolHelper> m_tool_helper;
    com_ptr<IGPToolHelper2> m_tool_helper2;
    com_ptr<IUnknown> m_localizer;
    String m_localized_file;
    com_ptr<IPropertySet> m_localized_resources;
    LONG m_renderer_type = 0;
    com_ptr<IUnknown> m_renderer_helper;
    com_ptr<IUnknown> m_renderer_companion;
    LONG m_tool_id = -1;
    bool m_dirty = false;

private:
    // The value-table step: true when the columns were put back with their localized titles.
    // False, with the table as it was, when the column counts differ or a column cannot be
    // read or added again (the choice step then runs instead).
    bool ApplyLocalizedColumns(IGPParameterEdit* edit, IGPLocalizedParameter* entry, IGPDataType* data_type,
                               IGPDomain* domain, IGPDomain* reference, BSTR parameter_name);
    void ApplyLocalizedChoices(IGPParameterEdit* edit, IGPLocalizedParameter* entry, IGPDomain* domain,
                               IGPDomain* reference, BSTR parameter_name);
    void RecordLocalizedDomain(BSTR parameter_name, IGPDomain* domain);
    HRESULT SaveCommonFields(IStream* stream);
    HRESULT CopyIntoToolbox(IWerkbin* toolbox, const std::wstring& category, IGPTool** copy);
};

// The name folding applied to tool names read from storage: each unit above 127 becomes a
// capital letter: 'A' to 'Z' for the first 26, 'A' for the 27th, and 'A', 'B', ... again
// from the 28th on. Units up to 127 stay; folding stops at the first NUL unit
// (what follows stays as it is). Units are counted as UTF-16 units, as stored: a character
// outside the BMP takes two letters.
std::wstring FoldStoredToolName(std::wstring_view name);

// The value of PYTHONPATH; empty when it is unset or empty.
std::wstring GetPythonPathVariable();
