// The COM object through which the framework sees one zip-based toolbox: an ".ltbx" archive
// or a folder with the same layout. It keeps no toolbox data of its own: what it reports
// and changes lives in the open toolbox record that the toolbox-format code keeps in its
// process-shared cache, and every change goes through that code. On top of the record it
// keeps a map of the toolbox's tools (a lazily loaded tool name per tool, and the live tool
// object when there is one) and a map of toolsets.
//
// The folder workspace makes it (CreateObject, count 0), opens or creates the toolbox
// through IWerkbinUPrivate and enters it in its toolbox cache; the object takes itself out
// of that cache when it is deleted or goes. It fires no toolbox events.
//
// Interfaces, in table order: IDataset, IWerkbin, IWerkbin3 (also answering IWerkbin2),
// IWerkbinImpl, IWerkbinUPrivate, IGPToolCache, IPropertySet. Built on the ATL layer: it
// counts in the module's lock count and is apartment-bound; it takes no lock of its own (the
// toolbox-format operations take the toolbox-cache lock inside).
//
// Editable: not a system toolbox (one directly in one of the system toolbox folders, the
// ones IsSystemToolboxPath knows, which every toolbox kind asks), a record
// held, and the record writable. Operations that need it answer E_FAIL without error info
// when it does not hold; failures of the toolbox-format code answer E_FAIL with its text as
// error info (source "utbx") and leave the object as it was.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/framework/framework.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/atl/atlbase.h"
#include "platform/atl/atlcom.h"
#include "platform/objidl.h"
#include "toolbox_format/storage/toolbox_record.h"

#pragma GCC visibility push(hidden)

class WerkbinU : public CComObjectRootEx<CComSingleThreadModel>,
                 public IDataset,
                 public IWerkbin3,
                 public IWerkbinImpl,
                 public IWerkbinUPrivate,
                 public IGPToolCache,
                 public IPropertySet {
public:
    // The order of both maps: unit by unit after the runtime's narrow tolower, a prefix
    // first; names that differ only in ASCII case are one key.
    struct ci_less {
        using is_transparent = void;
        bool operator()(std::wstring_view a, std::wstring_view b) const noexcept;
    };

    // One tool of the map.
    struct name_and_instance {
        // The tool's lazily loaded name, counted.
        com_ptr<IGPToolName> name;
        // The live tool object, uncounted: it clears this through ReleaseToolInstance when it
        // goes, and holds a reference to this toolbox while it lives.
        IGPTool* instance = nullptr;
    };

    BEGIN_COM_MAP(WerkbinU)
    COM_INTERFACE_ENTRY(IDataset)
    COM_INTERFACE_ENTRY_IID(uuidof<IWerkbin>(), IWerkbin3)
    COM_INTERFACE_ENTRY_IID(uuidof<IWerkbin3>(), IWerkbin3)
    COM_INTERFACE_ENTRY_IID(uuidof<IWerkbin2>(), IWerkbin3)
    COM_INTERFACE_ENTRY(IWerkbinImpl)
    COM_INTERFACE_ENTRY(IWerkbinUPrivate)
    COM_INTERFACE_ENTRY(IGPToolCache)
    COM_INTERFACE_ENTRY(IPropertySet)
    END_COM_MAP()

    // A new object with reference count 0; the caller adds the first reference. Null and
    // E_OUTOFMEMORY when there is no memory.
    static HRESULT CreateObject(CComObject<WerkbinU>** object) noexcept;

    WerkbinU() = default;
    WerkbinU(const WerkbinU&) = delete;
    WerkbinU& operator=(const WerkbinU&) = delete;

    // Takes the object out of its workspace's cache and gives its record back (with the
    // deferred close unless it is a system toolbox).
    void FinalRelease();

    // ---- IDataset ----
    // The stem of the path.
    STDMETHOD(get_Name)(BSTR* name) override;
    // A new toolbox name object (the file name, the path as name string, the workspace's
    // name), as IName.
    STDMETHOD(get_FullName)(IName** name) override;
    // The record's display name; S_OK with the out-parameter untouched without a record or
    // for an empty one.
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) override;
    STDMETHOD(put_DatasetDisplayName)(BSTR name) override;  // E_NOTIMPL
    STDMETHOD(get_DatasetType)(LONG* type) override;         // 17
    STDMETHOD(get_DatasetCategory)(BSTR* category) override; // E_NOTIMPL
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) override; // E_NOTIMPL
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override;
    STDMETHOD(get_PropertySet)(IPropertySet** properties) override;  // E_NOTIMPL
    STDMETHOD(CanCopy)(VARIANT_BOOL* can_copy) override;              // VARIANT_FALSE
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) override;  // E_NOTIMPL
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    // Removes the toolbox and its files. Refused while another holder has the record. When
    // the files cannot all be removed the record is still gone (the path stays deleted in
    // this process) and the answer is E_FAIL with the text "cannot remove folder: "...
    // Either way the workspace's cache forgets the object at once.
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    // Renames the toolbox in its folder: `name` is one file name (E_INVALIDARG for an empty
    // one; E_INVALIDARG with "invalid toolbox name: " and the name for one with a folder
    // part, "." or "..", and nothing moves). A name that differs only in letter case renames
    // too. The path becomes the new full path (unchanged for the toolbox's own name) and the
    // tool map is built again on next need. Also refused with the format code's text, E_FAIL.
    STDMETHOD(Rename)(BSTR name) override;

    // ---- IWerkbin, IWerkbin2, IWerkbin3 ----
    STDMETHOD(get_PathName)(BSTR* path) override;
    STDMETHOD(get_Alias)(BSTR* alias) override;  // E_FAIL without a record
    // Enumerators over the tools as listed now (S_OK; null when one cannot be made). A tool
    // deleted or renamed during the walk is passed over; the tools walk opens each tool as
    // OpenTool does, and a tool that cannot be opened gives E_FAIL with a null out-pointer.
    // At the end of a walk Next answers E_FAIL and leaves its out-pointer as it was.
    STDMETHOD(get_ToolNames)(IEnumGPToolName** names) override;
    STDMETHOD(get_Tools)(IEnumGPTool** tools) override;
    // E_INVALIDARG for an empty name, E_FAIL for a name that is no tool here or whose tool
    // object cannot be made.
    STDMETHOD(OpenTool)(BSTR name, IGPTool** tool) override;
    STDMETHOD(get_IsDeleted)(VARIANT_BOOL* deleted) override;  // E_NOTIMPL
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    // Makes a tool of `kind` (a function tool on the DLL function object) and opens it. E_FAIL
    // when not editable; 0x8FD80000 with the tool-name rule's code for an invalid name and the
    // toolbox-format code's for its refusals (0x8FD80034 for a name taken in any ASCII case,
    // without error info). A tool that cannot be opened afterwards is taken out again.
    STDMETHOD(CreateTool)(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category,
                          IUnknown* implementation, IGPTool** tool) override;
    STDMETHOD(put_Alias)(BSTR alias) override;
    STDMETHOD(get_HelpFile)(BSTR* file) override;  // always "LumInfoMain.chm"
    STDMETHOD(get_HelpContext)(LONG* context) override;
    // Stores the help context (the file is ignored) without the editable test: the
    // toolbox-format code refuses a read-only or missing record itself.
    STDMETHOD(SetHelp)(BSTR file, LONG context) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(get_CanEditDisplayName)(VARIANT_BOOL* can_edit) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    // The record's description; S_OK with the out-parameter untouched without one.
    STDMETHOD(get_Abstract)(BSTR* text) override;
    STDMETHOD(put_Abstract)(BSTR text) override;

    // ---- IWerkbinImpl ----
    STDMETHOD(putref_Workspace)(IWorkspace* workspace) override;  // E_NOTIMPL
    // VARIANT_TRUE when the toolbox is editable and the tool is one of this toolbox's.
    STDMETHOD(CanDeleteTool)(IGPTool* tool, VARIANT_BOOL* can_delete) override;
    // Removes a live tool of this object from the toolbox, gives back the tool object's use of
    // its content once and marks it deleted (a clone keeps its own use). E_FAIL when not
    // editable, E_INVALIDARG for a tool this object did not hand out.
    STDMETHOD(DeleteTool)(IGPTool* tool) override;
    STDMETHOD(CanEditTool)(IGPTool* tool, VARIANT_BOOL* can_edit) override;
    // Writes a live tool's name and category into the toolbox (RenameToolEntry); S_FALSE when
    // neither changed, E_INVALIDARG for a tool this object did not hand out.
    STDMETHOD(StoreTool)(IGPTool* tool) override;
    STDMETHOD(NotifyToolChanged)(IGPTool* tool) override;  // S_OK
    STDMETHOD(get_IsSystemToolbox)(VARIANT_BOOL* system) override;
    STDMETHOD(Save)(IPropertySet* metadata) override;  // E_NOTIMPL
    STDMETHOD(putref_Metadata)(IPropertySet* metadata) override;  // E_NOTIMPL
    STDMETHOD(GetDefaultToolName)(LONG kind, BSTR* name, BSTR* display_name) override;  // E_NOTIMPL
    STDMETHOD(get_Toolsets)(IEnumGPToolset** toolsets) override;
    // A toolset kept only in this object until the toolset map is rebuilt; nothing is written.
    STDMETHOD(AddToolset)(BSTR path, IGPToolset** toolset) override;
    STDMETHOD(DeleteToolset)(IGPToolset* toolset) override;  // E_NOTIMPL
    // Moves the tools of exactly that toolset (not of its sub-toolsets). E_INVALIDARG unless
    // the toolset map holds the toolset's path; S_OK for the same path; the first result of a
    // move that is not S_OK ends it (S_FALSE when only letter case differs).
    STDMETHOD(RenameToolset)(IGPToolset* toolset, BSTR new_path) override;
    STDMETHOD(GetTools)(VARIANT_BOOL all, IEnumGPTool** tools) override;

    // ---- IWerkbinUPrivate ----
    // Opens the toolbox record at `path` (E_INVALIDARG for an empty path) and keeps the
    // workspace (counted). A failed open keeps nothing.
    STDMETHOD(Open)(IWorkspace* workspace, BSTR path) override;
    // Adds a copy of `source` (a tool of a zip-based toolbox is copied, any other converted).
    // A non-empty name is cleaned of the units the tool-name rule refuses; an empty one (with
    // `flag`) or one cleaned to nothing is the source's name, which must pass the rule
    // (E_INVALIDARG with its text). With `flag` set a taken name gets a counter ("Buffer1")
    // and a taken display name a blank and a counter ("Buffer 1"); without it a taken name is
    // E_INVALIDARG ("tool exists"). E_FAIL without a record, for a null name or a refusal of
    // the toolbox-format code. `tool` may be null.
    STDMETHOD(AddTool)(IGPTool* source, BSTR name, BSTR category, LONG flag, IGPTool** tool) override;
    // Creates the toolbox at `path` with alias, display name and description (null counts
    // as empty), then opens it.
    STDMETHOD(Create)(IWorkspace* workspace, BSTR path, BSTR alias, BSTR display_name, BSTR description) override;
    // Changes the record's entry of `tool_name` before this object lists or opens any tool
    // (E_FAIL afterwards, and when not editable). `key` is "name=" or "toolset=" followed by
    // the new value (keys in exact case; another key E_FAIL, no '=' E_INVALIDARG); a new name
    // must pass the tool-name rule (E_INVALIDARG).
    STDMETHOD(ChangeToolEntry)(BSTR tool_name, BSTR key) override;

    // ---- IGPToolCache ----
    // Clears the map's entry of a live tool: S_OK, or E_INVALIDARG when no entry holds it.
    STDMETHOD(ReleaseToolInstance)(IGPTool* tool) override;

    // ---- IPropertySet: two keys, ASCII case ignored ----
    STDMETHOD(get_Count)(LONG* count) override;  // 0
    // E_PENDING without a record; E_INVALIDARG for a null key, a null value or a value that
    // is not VT_EMPTY. "browsable": VT_BOOL; "content": VT_BYREF|VT_VOID holding the record
    // itself (uncounted). Any other key: E_FAIL.
    STDMETHOD(GetProperty)(BSTR name, VARIANT* value) override;
    STDMETHOD(GetProperties)(VARIANT names, VARIANT* values) override;
    STDMETHOD(SetProperty)(BSTR name, VARIANT value) override;
    STDMETHOD(SetProperties)(VARIANT names, VARIANT values) override;
    STDMETHOD(IsEqual)(IPropertySet* other, VARIANT_BOOL* equal) override;
    STDMETHOD(GetAllProperties)(VARIANT* names, VARIANT* values) override;
    STDMETHOD(RemoveProperty)(BSTR name) override;

    // ---- for the tools and toolsets of the toolbox ----

    // Fills the tool map from the record's tools, in the record's order, when the object
    // holds a record and the map is empty; a later name that collides with an earlier one
    // is dropped.
    void LoadToolNames();
    // The live tool of `entry`, the map's entry under `key` (made when there is none),
    // counted for the caller, its pending edits dropped; false when no tool object can be
    // made.
    bool OpenToolEntry(const std::wstring& key, name_and_instance& entry, IGPTool** tool);
    std::size_t ToolCount() const noexcept { return m_tools.size(); }
    // The tool map's entry of `name` (ASCII case ignored), or null.
    name_and_instance* FindTool(std::wstring_view name) const;

    // Renames the tool `old_name` to `new_name` (null: the same name) and moves it to
    // `new_toolset` (null: its toolset stays), in the toolbox and then in the tool map; the
    // live tool gets the new name object. S_FALSE when neither changes (names and toolsets
    // compared without ASCII case), E_INVALIDARG with the rule's text for a new name that is
    // no valid tool name (nothing is asked of the storage then), E_FAIL with the
    // toolbox-format code's text when it refuses. Empties the toolset map on success.
    HRESULT RenameToolEntry(const std::wstring& old_name, const wchar_t* new_name, const wchar_t* new_toolset);
    // Fills an empty toolset map from the record: the full toolset path of each tool, once.
    void BuildToolsets();
    std::size_t ToolsetCount() const noexcept { return m_toolsets.size(); }

    // What an enumerator walks: the map's keys (with the tools' name objects, counted) as
    // they stood when the listing was asked for. Each step takes its entry again through a
    // weak reference, without a search, and passes over an entry that has gone or was
    // replaced since, so edits of the toolbox during a walk are safe.
    struct listed_tool {
        // The map's key of the entry, in the map's node: read only while `entry` has not
        // expired (the node holds the entry's one strong reference, so both go together).
        const std::wstring* key = nullptr;
        com_ptr<IGPToolName> name;
        // The map's entry when listed: expired once the map lets go of it.
        std::weak_ptr<name_and_instance> entry;
    };
    struct tool_walk {
        std::vector<listed_tool> tools;
        std::size_t next = 0;
    };
    struct toolset_walk {
        std::vector<std::wstring> keys;
        std::size_t next = 0;
    };

private:
    tool_walk ListTools() const;
    HRESULT NextToolName(IGPToolName** name, tool_walk& walk, bool first);
    HRESULT NextTool(IGPTool** tool, tool_walk& walk, bool first);
    HRESULT NextToolset(IGPToolset** toolset, toolset_walk& walk, bool first);
    HRESULT CreateToolEnumerator(IEnumGPTool** tools);
    // An enumerator over the tools listed now, each step through `next`; S_OK with a null
    // out-pointer when the enumerator cannot be made.
    template <class Enum, class Item>
    HRESULT CreateToolWalk(Enum** out, HRESULT (WerkbinU::*next)(Item**, tool_walk&, bool));
    // The live entry of a listed tool: still in the map with the same name object, else null.
    name_and_instance* FindListed(const listed_tool& listed) const;
    // A new lazy tool name for the record's entry `name` (exact), entered in the tool map
    // with no instance. E_FAIL ("cannot find tool: ") when the record has no such entry.
    HRESULT EnterNewTool(const std::wstring& name);
    // A new tool map entry: a lazy tool name for `key` of the toolbox `toolbox_name`, in
    // `toolset` (none when empty), with no instance. `item` is untouched after a failure.
    HRESULT NewToolEntry(IWerkbinName* toolbox_name, const std::wstring& key, const std::wstring& toolset,
                         std::unique_ptr<name_and_instance>& item);
    // Entries are shared only with the listings' weak references.
    using tool_map = std::map<std::wstring, std::shared_ptr<name_and_instance>, ci_less>;
    // The map's entry that holds the live tool `tool`, or the map's end; without a walk of
    // the map.
    tool_map::iterator FindInstance(IGPTool* tool);
    // Sets the live tool of the entry under `key` (null: none) and keeps the instance index
    // in line with it.
    void SetInstance(tool_map::iterator entry, IGPTool* tool);
    // Take entries out of the tool map, with their live tools' places in the instance index
    // (the tools themselves live on and later find no entry).
    void EraseTool(tool_map::iterator entry);
    void ClearTools() noexcept;
    IUnknown* ToolboxUnknown() noexcept { return static_cast<IDataset*>(this); }
    bool IsEditable() const noexcept;
    HRESULT SetTextProperty(std::int32_t id, BSTR text, bool test_editable);
    void ClearToolsets() noexcept;

    utbx::toolbox_content_view* m_record = nullptr;
    bool m_system = false;
    tool_map m_tools;
    // Each live tool of the map with the key of the entry that holds it: what a tool's
    // release, store and delete find their entry through. Every entry change of the map that
    // adds, moves or drops a live tool goes through SetInstance, EraseTool or ClearTools.
    std::unordered_map<IGPTool*, std::wstring> m_instance_keys;
    std::map<std::wstring, com_ptr<IDAGChild>, ci_less> m_toolsets;
    std::wstring m_path;
    com_ptr<IWorkspace> m_workspace;
};

#pragma GCC visibility pop
