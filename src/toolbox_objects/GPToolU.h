// The COM object through which the framework sees one tool of a zip-based toolbox (an
// ".ltbx" archive or a folder of the same layout). It keeps no tool data of its own: reads
// come from the tool's content record in the process-shared tool caches and from the tool's
// name object (a lazily loaded tool name); pending edits sit in a change record. Validation,
// execution and the kind's own interfaces come from an inner tool of the tool's kind, made on
// first need and aggregated with this object as the controlling unknown. Custom tools (4),
// tasks (7) and unknown kinds get no inner tool.
//
// The toolbox object (WerkbinU) makes one per open tool and keeps it uncounted in its tool
// map; the object tells it when it goes (IGPToolCache ReleaseToolInstance). From binding
// until Delete or its end the object holds one use of the tool's cache entry.
//
// Interfaces: IDataset (also for IUnknown), IGPTool, IGPToolImpl, IMetadata,
// IGPToolLocalizeImpl, IGPToolEdit, IClone, IPropertySet, IGPToolUPrivate; the private
// content identifier gives the content handle itself, uncounted; any other identifier is
// answered by kind (the inner tool's interfaces, made when needed), except that script tools
// get this object's own IGPScriptTool and IGPScriptToolImpl and model tools its own
// IGPModelTool, which note in the change record what their edits of the inner tool need
// saved. Operations on an object that is not bound, or has no usable inner tool, answer
// E_PENDING.
//
// Edits reach the toolbox only through CommitToToolbox: the toolbox stores a new name or
// category (StoreTool), then the tool save writes what differs; a failed commit keeps every
// edit pending, and every open of the tool through its toolbox drops them.
//
// Used from the host's thread; the reference count is atomic, nothing else is locked.
// Validate and Execute of a script tool inside an archive set "_TOOL_PATH_" for the call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/GPTool.h"
#include "core/inner_tool_fields.h"
#include "host/framework/framework.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "runtime_support/zip_tool_records.h"
#include "toolbox_format/content/tool_content.h"

#pragma GCC visibility push(hidden)

// The tool object's private interface, asked by the toolbox object and by other tool objects.
COM_INTERFACE(IGPToolUPrivate, "64A75A8F-4B50-4CA1-8EDB-22B7BDB87B48") : public IUnknown
{
    // Replaces the name object (counted); the same pointer again changes nothing.
    STDMETHOD_(void, putref_ToolName)(IGPToolName* name) = 0;
    // Drops the pending edits.
    STDMETHOD(DiscardPendingChanges)() = 0;
};

// An inner tool made by a kind maker: the tool's own non-delegating unknown, holding the one
// reference that keeps it alive, and its tool base (uncounted).
struct inner_tool_parts {
    IUnknown* inner = nullptr;
    GPTool* tool = nullptr;
    // Python script tools: the background object the tool made for itself (answers
    // IGPPythonToolRunner), uncounted, owned by the tool; null when it could not be made.
    IUnknown* background = nullptr;
};

// What the tool object hands a new inner tool, which the kind's class keeps in its own
// fields. Texts left empty are not set.
struct inner_tool_settings {
    std::wstring name;           // the tool base's name
    com_ptr<IArray> parameters;  // model and script tools: the tool object's parameter array
    // Script tools: a script read from the toolbox's storage becomes the embedded text,
    // otherwise the reference (without "file:///") is the script path.
    std::wstring script_path;
    std::wstring embedded_script;
    std::wstring validation_code;  // a script text or a "file:///" reference
    std::int32_t product_code = 0;  // script tools: the content's product code; 0 keeps the tool's own
    std::wstring password;         // model and script tools: the stored (encrypted) text form
    // Server tools: the password in the clear, which never goes to a log or an error text.
    std::wstring service_tool_name;
    std::wstring machine;
    std::wstring server;
    std::wstring url;
    std::wstring user;
    std::wstring server_password;
    // Python script tools: the module path (script_path above) and the tool's class name
    // (name above).
};

// Makes the inner tool of one kind, aggregated by `outer` (the tool object's controlling
// unknown), owned by `owner` (null for none) and filled from `settings`. S_OK with both parts
// set, or a failure with none set. The makers of the model (2), script (3), server (5) and
// Python script (6) tools are registered by those kinds' classes; without one the kind gets
// no inner tool. What the tool object does with the new tool afterwards goes through the
// tool's interfaces: a model tool gets its model through IGPModelTool putref_Model, relative
// paths switched on, the diagram it made filled from the tool's files and its data paths made
// absolute (IGPModelToolPrivateExportHelper); a Python script tool gets its module through
// IGPPythonScriptTool and its class name through IGPTool put_Name, and is asked for its
// parameters through its background object.
using inner_tool_maker = HRESULT (*)(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings,
                                     inner_tool_parts* made);
// Registers (null: removes) the maker of `kind`; gives back the one it replaces.
inner_tool_maker SetInnerToolMaker(std::int32_t kind, inner_tool_maker maker) noexcept;

// The pending edits of one tool object. Its presence alone means that the tool has changed,
// even when it holds only defaults. An empty text means "nothing pending"; a description or
// category set to empty is held as "<>", which the getters give back as an empty text.
struct ToolChangeRecord {
    std::wstring name;
    std::wstring display_name;
    std::wstring description;
    std::wstring category;
    lib_utbx::c_api_list entry_points;  // pending entry points, in the order given
    bool script_changed = false;        // the inner script tool's embedded text was replaced
    bool password_changed = false;      // the inner tool's stored password text changed
    std::int32_t help_context = -1;     // -1: none
    com_ptr<IArray> parameters;         // the pending parameter array, or null
};

// What a pending description or category of "<>" stands for.
inline constexpr std::wstring_view pending_empty_text = L"<>";

class GPToolU : public CComObjectRootEx<CComMultiThreadModel>,
                public IDataset,
                public IGPTool,
                public IGPToolImpl,
                public IGPToolLocalizeImpl,
                public IGPToolEdit,
                public IPropertySet,
                public IMetadata,
                public IClone,
                public IGPToolUPrivate,
                public IGPScriptTool,
                public IGPScriptToolImpl,
                public IGPModelTool {
public:
    // One parameter of the list: the tool's own parameter object (never handed out) and an
    // owned copy of its description (empty: none).
    struct parameter_entry {
        com_ptr<IGPParameter> parameter;
        std::wstring description;
        bool has_description = false;
    };

    // A new object with reference count 0; E_POINTER, E_OUTOFMEMORY.
    static HRESULT CreateInstance(CComObject<GPToolU>** object) noexcept;
    // A new object bound to `name` (and `toolbox`, may be null), with count 0; null when it
    // cannot be made or bound (the object is destroyed at once then).
    static CComObject<GPToolU>* Create(IUnknown* toolbox, IGPToolName* name) noexcept;

    GPToolU() = default;
    GPToolU(const GPToolU&) = delete;
    GPToolU& operator=(const GPToolU&) = delete;
    ~GPToolU();

    HRESULT _InternalQueryInterface(REFIID iid, void** object) noexcept;
    STDMETHOD_(ULONG, AddRef)() override = 0;
    STDMETHOD_(ULONG, Release)() override = 0;
    STDMETHOD(QueryInterface)(REFIID, void**) override = 0;

    // Binds a fresh object: the name object's content handle, one use of its cache entry,
    // the toolbox path. False when there is no content or it cannot be completed.
    bool Load(IUnknown* toolbox, IGPToolName* name) noexcept;
    // The inner tool of the content's kind, made once; false for a deleted tool, a kind
    // without an inner tool, or a failure (with error info).
    bool CreateInnerTool(bool skip_model = false) noexcept;
    bool CreateFunctionTool() noexcept;
    // The model tool: its model read from the tool's "tool.model" (not with `skip_model`),
    // given the toolbox path, its diagram read, and its data paths made absolute against the
    // folder that holds the toolbox, which is the current directory only for that call (it
    // comes back on every exit). False with error info when the model cannot be read or the
    // current directory cannot be switched or switched back.
    bool CreateModelTool(bool skip_model) noexcept;
    bool CreateKindTool(std::int32_t kind) noexcept;
    // The toolbox's own module, found on disk or copied out of the archive into the user's
    // private temporary folder (reused only while its bytes equal the module's), loaded by
    // the Python toolbox host, then the inner tool, whose background object gives the class's
    // parameters: their values replace the listed ones. A "python_class" that names any other
    // module: E_FAIL, nothing loaded. An inner tool without a background object, or whose
    // class gives no parameters, is dropped again (error info set).
    bool CreatePythonScriptTool() noexcept;
    // A script of the toolbox's storage named by `reference` ("file:///" dropped; a relative
    // one taken inside the tool folder): false when it names a file on disk, which the
    // caller uses as an outside file, or when it cannot be read.
    bool FillScriptContent(const std::wstring& reference, std::wstring& text) noexcept;
    // Drops the inner tool, its owner link first.
    void ResetInnerTool() noexcept;
    // Builds the parameter list once; false without content or when the parameters cannot
    // be made (error info set).
    bool EnsureParameters() noexcept;
    // The listed parameter of that name (exact), or null; null while a parameter array is
    // pending.
    parameter_entry* FindParameter(std::wstring_view name) noexcept;
    // Gives the listed parameters the values of `parameters` that differ (the value objects
    // themselves); nothing unless the counts agree.
    void SyncParameterValues(IArray* parameters) noexcept;
    void FinalRelease();

    // Delete for the toolbox's DeleteTool, which has already given the use of the cache entry
    // back: marks the tool deleted without lowering the count again. E_HANDLE when deleted.
    HRESULT DeleteHeldByToolbox() noexcept;

    const utbx::tool_content_view* Content() const noexcept { return m_content; }
    bool HasInnerTool() const noexcept { return m_inner != nullptr; }
    // The pending edits, or null when nothing is pending.
    const ToolChangeRecord* PendingChanges() const noexcept { return m_changes.get(); }
    const std::wstring& ToolboxPath() const noexcept { return m_toolbox_path; }

    // ---- IDataset (get_Name serves IGPTool too) ----
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_FullName)(IName** name) override;
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) override;
    STDMETHOD(put_DatasetDisplayName)(BSTR name) override;
    STDMETHOD(get_DatasetType)(LONG* type) override;  // 18
    STDMETHOD(get_DatasetCategory)(BSTR* category) override;
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) override;
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override;
    STDMETHOD(get_PropertySet)(IPropertySet** properties) override;
    STDMETHOD(CanCopy)(VARIANT_BOOL* can_copy) override;
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) override;
    // Never VARIANT_TRUE (tools go through their toolbox); S_FALSE while other holders of
    // the content remain. The count is read, not changed.
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    // Gives back this object's use of the content and marks it deleted; E_HANDLE the second
    // time. Nothing is removed from the toolbox here.
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    STDMETHOD(Rename)(BSTR name) override;

    // ---- IGPTool ----
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(get_Description)(BSTR* text) override;
    STDMETHOD(put_Description)(BSTR text) override;
    STDMETHOD(get_Category)(BSTR* category) override;
    STDMETHOD(put_Category)(BSTR category) override;
    STDMETHOD(get_Toolbox)(IWerkbin** toolbox) override;
    STDMETHOD(get_ToolType)(LONG* kind) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    STDMETHOD(get_IsDeleted)(VARIANT_BOOL* deleted) override;
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    // Copies of the tool's parameters (a new array each call); the pending array itself with
    // S_FALSE. The first call refreshes the values from the tool's own source by kind.
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    STDMETHOD(get_KindObject)(IUnknown** object) override;
    STDMETHOD(CommitToToolbox)() override;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(ReservedOperation)() override;
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    STDMETHOD(get_PathName)(BSTR* path) override;
    STDMETHOD(get_RelativePaths)(VARIANT_BOOL* relative) override;
    STDMETHOD(put_RelativePaths)(VARIANT_BOOL relative) override;
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(put_HelpFile)(BSTR file) override;
    STDMETHOD(get_HelpContext)(LONG* context) override;
    STDMETHOD(put_HelpContext)(LONG context) override;

    // ---- IGPToolImpl ----
    STDMETHOD(get_ParameterDialogReference)(BSTR parameter_name, BSTR* text) override;
    STDMETHOD(put_ParameterDialogReference)(BSTR parameter_name, BSTR text) override;
    STDMETHOD(get_RendererHelper)(IUnknown** helper) override;
    STDMETHOD(putref_RendererHelper)(IUnknown* helper) override;

    // ---- IGPToolLocalizeImpl ----
    STDMETHOD(get_Localizer)(IUnknown** localizer) override;
    STDMETHOD(putref_Localizer)(IUnknown* localizer) override;
    STDMETHOD(get_LocalizedFile)(BSTR* file) override;
    STDMETHOD(put_LocalizedFile)(BSTR file) override;
    // E_PENDING unbound; S_FALSE while "SYSTOOLBOXGEN_RUNNING" is set; a copy of the named
    // parameter's domain (S_OK and null without one); E_FAIL for an unknown name.
    STDMETHOD(GetLocalizedResource)(BSTR key, IGPDomain** resource) override;

    // ---- IGPToolEdit ----
    STDMETHOD(get_CanCopy)(VARIANT_BOOL* can_copy) override;
    STDMETHOD(CopyTo)(IUnknown* target, IGPTool** copy) override;

    // ---- IPropertySet: the count is 0; GetProperty and SetProperty by key tables ----
    STDMETHOD(get_Count)(LONG* count) override;
    STDMETHOD(GetProperty)(BSTR name, VARIANT* value) override;
    STDMETHOD(GetProperties)(VARIANT names, VARIANT* values) override;
    STDMETHOD(SetProperty)(BSTR name, VARIANT value) override;
    STDMETHOD(SetProperties)(VARIANT names, VARIANT values) override;
    STDMETHOD(IsEqual)(IPropertySet* other, VARIANT_BOOL* equal) override;
    STDMETHOD(GetAllProperties)(VARIANT* names, VARIANT* values) override;
    STDMETHOD(RemoveProperty)(BSTR name) override;

    // ---- IMetadata ----
    STDMETHOD(get_Metadata)(IPropertySet** metadata) override;
    STDMETHOD(put_Metadata)(IPropertySet* metadata) override;
    STDMETHOD(Synchronize)(LONG action, LONG interval) override;

    // ---- IClone ----
    // A new object bound to the same name object, without toolbox and pending edits.
    STDMETHOD(Clone)(IClone** clone) override;
    STDMETHOD(Assign)(IClone* source) override;
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

    // ---- IGPToolUPrivate ----
    STDMETHOD_(void, putref_ToolName)(IGPToolName* name) override;
    STDMETHOD(DiscardPendingChanges)() override;

    // ---- IGPScriptTool, IGPScriptToolImpl (script tools), IGPModelTool (model tools) ----
    // Handed out only once the inner tool exists; they work on it and mark in the change
    // record what the commit must write. Without an inner tool (after Delete) they answer
    // E_UNEXPECTED.
    STDMETHOD(get_ScriptPath)(BSTR* path) override;
    STDMETHOD(put_ScriptPath)(BSTR path) override;
    STDMETHOD(putref_ParameterInfo)(IArray* parameters) override;
    STDMETHOD(get_ObjectArray)(IArray** objects) override;
    STDMETHOD(putref_ObjectArray)(IArray* objects) override;
    STDMETHOD(get_ShowCommandWindow)(VARIANT_BOOL* show) override;
    STDMETHOD(put_ShowCommandWindow)(VARIANT_BOOL show) override;
    STDMETHOD(get_DebugMode)(VARIANT_BOOL* debug) override;
    STDMETHOD(put_DebugMode)(VARIANT_BOOL debug) override;
    // A text other than the embedded one marks the script changed; an equal text makes no
    // record.
    STDMETHOD(ImportScript)(BSTR path, BSTR password) override;
    STDMETHOD(ExportScript)(BSTR path, BSTR password, VARIANT_BOOL keep_embedded) override;
    STDMETHOD(get_HasEmbeddedScript)(VARIANT_BOOL* embedded) override;
    // S_FALSE and nothing done when both passwords are empty.
    STDMETHOD(SetPassword)(BSTR old_password, BSTR new_password) override;
    STDMETHOD(CheckPassword)(BSTR password, VARIANT_BOOL* match) override;
    STDMETHOD(get_EncryptedPassword)(BSTR* password) override;
    STDMETHOD(get_EncryptedScript)(BSTR* script) override;
    STDMETHOD(RunScriptInHost)(BSTR folder, VARIANT_BOOL first, VARIANT_BOOL second, ITrackCancel* cancel,
                               IArray** results, BSTR* script_location) override;
    STDMETHOD(RewriteScriptFile)(BSTR target, VARIANT_BOOL first, VARIANT_BOOL second) override;
    // The script (decrypted) or its path tested by the in-process executor; E_FAIL for none.
    STDMETHOD(InspectScript)(VARIANT* value) override;
    STDMETHOD(get_Model)(IUnknown** model) override;
    STDMETHOD(putref_Model)(IUnknown* model) override;
    STDMETHOD(get_ModelDiagram)(IUnknown** diagram) override;
    STDMETHOD(putref_ModelDiagram)(IUnknown* diagram) override;
    // The parameter edits make the inner tool's own parameter array the pending one.
    STDMETHOD(AddParameter)(BSTR variable_name) override;
    STDMETHOD(RemoveParameter)(BSTR name) override;
    STDMETHOD(GetParameter)(BSTR name, IGPParameter** parameter) override;
    STDMETHOD(RebuildParameters)() override;
    STDMETHOD(RenameParameter)(BSTR old_name, BSTR new_name) override;
    STDMETHOD(ClearParameters)() override;
    STDMETHOD(UpdateFlaggedVariables)() override;
    STDMETHOD(GetFlaggedVariables)(IUnknown** variables) override;

    // The save of a model tool: its data paths relative to the toolbox folder for the save
    // and absolute again afterwards, whatever the save gave. On success the inner tool gets
    // fresh parameters, the pending name and a clean dirty flag.
    void SaveModelTool(utbx::error_type& result, std::uint32_t& change_flags) noexcept;
    // Makes `destination` a copy of the model tool `source` (both model tools of this
    // class): inner tool, parameter values, pending edits. E_FAIL when an inner tool cannot
    // be made.
    static HRESULT AssignModelTool(GPToolU& destination, GPToolU& source) noexcept;
    // Reads back what GetProperty "model_snapshot" wrote: mode 0 drops every pending edit,
    // mode 3 brings back the inner tool's array as the pending one, other modes only the
    // inner tool's state. E_INVALIDARG for a value that is not an object.
    HRESULT RestoreModelSnapshot(const VARIANT& value) noexcept;

    // Property readers of GetProperty: true gives S_OK, false S_FALSE.
    using property_reader = bool (*)(GPToolU& tool, const std::wstring& key, VARIANT* value);

private:
    // Has the registered maker of `kind` make the inner tool from `settings` and holds it,
    // with its stored name; false (nothing held) without a maker or when it fails.
    bool AttachInnerTool(std::int32_t kind, IGPToolCache* owner, const inner_tool_settings& settings,
                         IUnknown** background = nullptr) noexcept;
    HRESULT QueryKindInterface(REFIID iid, void** object) noexcept;
    // The inner tool's directly set fields (uncounted), or null when there is no inner tool
    // of that kind.
    inner_script_fields* ScriptFields() const noexcept;
    inner_model_fields* ModelFields() const noexcept;
    // The inner tool's own parameter array becomes the pending one (counted), unless one is
    // pending already and `replace` is false.
    void PendInnerParameters(bool replace);
    // The inner tool gets a fresh parameter array: this object's get_ParameterInfo.
    void RefreshInnerParameters();
    HRESULT InnerQuery(REFIID iid, void** object) noexcept;
    // The pending name, else the name object's; empty when neither gives one.
    std::wstring CurrentName();
    ToolChangeRecord& Record();
    HRESULT RunWithToolPath(const std::function<HRESULT()>& call);
    HRESULT MakeCopies(IArray** copies);
    // The first parameter request of a script tool: its validator run over copies of the
    // parameters, whose values then come back to the listed ones. The run's result.
    HRESULT RefreshScriptValues();
    void ForgetBinding() noexcept;
    HRESULT MarkDeleted(bool give_back_use) noexcept;

    friend struct tool_u_properties;

    const utbx::tool_content_view* m_content = nullptr;
    bool m_deleted = false;
    bool m_refresh_values = true;
    GPTool* m_inner_tool = nullptr;  // uncounted
    IUnknown* m_inner = nullptr;     // the inner tool's own unknown, holding its one reference
    com_ptr<IUnknown> m_toolbox;
    std::wstring m_toolbox_path;
    std::vector<parameter_entry> m_parameters;
    std::unordered_map<std::wstring, std::size_t> m_parameter_index;
    com_ptr<IGPToolName> m_name;
    com_ptr<IPropertySet> m_metadata;
    std::unique_ptr<ToolChangeRecord> m_changes;
};

// "_TOOL_PATH_" while a script tool of an archive validates or runs: its tool folder when
// the folder path holds ".ltbx" at an index of 1 or more; else empty.
std::wstring GetArchiveScriptPath(const utbx::tool_content_view* content);
// The index of the first match of `pattern` in `text`, ASCII letters folded; -1 for none,
// for an empty text or pattern, or a pattern longer than the text.
std::ptrdiff_t FindNoCase(std::wstring_view text, std::wstring_view pattern) noexcept;

#pragma GCC visibility pop
