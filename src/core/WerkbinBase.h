// The base of every toolbox kind built on the library's own object base: names, path,
// alias, help, the owning workspace, the deleted flag, the document version, the metadata,
// the tool cache with the tool factory, and the three event connection points.
//
// Ownership: the cache holds each tool's name object and stored bytes counted and the live
// tool uncounted; a live tool holds a counted reference to the toolbox's IGPToolCache and
// clears its entry (ReleaseToolInstance) when it is destroyed, so the cache never points
// at a destroyed tool and a live tool keeps its toolbox alive. The toolbox holds its
// workspace counted and withdraws from the workspace's toolbox cache when destroyed.
//
// A kind derives from WerkbinBase, supplies CreateToolInstance and the operations left to
// it (CanDelete, Delete, CanRename, Rename, get_CanEdit, CreateTool, put_Alias, SetHelp,
// get_CanEditDisplayName, put_DisplayName, CanDeleteTool, CanEditTool, Save), answers its
// own interface in NonDelegatingQueryInterface after the base's, and its own class name.
//
// Used on the host's calling thread; nothing here takes a lock.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/ConnectionPointContainer.h"
#include "core/GPTool.h"
#include "core/name_order.h"
#include "host/framework/DocumentVersion.h"
#include "host/framework/framework.h"
#include "host/framework/werkbin_events.h"

// Hands out the raw WerkbinBase pointer through QueryInterface, without a reference.
inline constexpr IID IID_WerkbinBaseInternal = guid_from_literal("0B7E2C94-61D8-4A3F-9E25-C47A8D13F6B0");

// The document version a toolbox is written for when it is made.
inline constexpr LONG werkbin_document_version = 209;

// Whether `path` lies in one of the system toolbox folders: the folders that Procwork
// names, made canonical once per process; compared by gpext::_less<1>, as given first and
// then in canonical form. Never fails: an empty path, or one without canonical form, is
// not a system folder.
bool IsSystemToolboxPath(std::wstring_view path);

class WerkbinBase : public vorn::ConnectionPointContainer,
                    public IDataset,
                    public IWerkbin3,
                    public IWerkbinImpl,
                    public IGPToolCache,
                    public IMetadata,
                    public IMetadataEdit,
                    public IDocumentVersion {
public:
    // One tool of the cache.
    struct cache_item {
        // The live tool, not counted; null until opened and again once it is destroyed.
        GPTool* instance = nullptr;
        com_ptr<IGPToolName> name;
        // The stored bytes as the toolbox kind keeps them; may be null.
        com_ptr<IStream> bytes;
    };
    using tool_cache = std::map<std::wstring, cache_item, gpext::_less<1>>;
    using name_set = std::set<std::wstring, gpext::_less<1>>;
    // Toolset path to toolset object, or null until one is asked for. The map holds each
    // object's first reference, which does not count on the toolbox (GPToolset); entries
    // are moved, never copied, so that no toolbox reference is taken on the map's behalf.
    using toolset_map = std::map<std::wstring, com_ptr<IDAGChild>, gpext::_less<1>>;
    // Where an enumeration stands: the toolbox it reaches its container through, the last
    // key it handed out, and whether it reached the end.
    struct enumeration_state {
        WerkbinBase* toolbox = nullptr;
        std::wstring last;
        bool ended = false;
    };

    // Reference count 1, no workspace, every string empty, document version 209. Adds the
    // connection points of IWerkbinEvents, IWerkbinEvents2 and IWerkbinImplEvents, in that
    // order. std::bad_alloc when they cannot be made.
    explicit WerkbinBase(IUnknown* outer);
    // Empties the cache (the base's ClearCache), withdraws from the workspace's toolbox
    // cache, then releases metadata and workspace.
    ~WerkbinBase() override;

    VORN_FORWARD_IUNKNOWN()

    // IDataset, IWerkbin, IWerkbin2, IWerkbin3 (one table), IWerkbinImpl, IGPToolCache,
    // IMetadata, IMetadataEdit, IDocumentVersion, IID_WerkbinBaseInternal (raw, uncounted),
    // IConnectionPointContainer, then the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override;

    // ---- own virtual operations ----

    // Erases every entry, then detaches every toolset and drops the toolset map.
    virtual void ClearCache();
    // Makes the live tool of `item`, whose instance is null: a new tool holding its single
    // reference (made with CreateToolByType, this toolbox as owner) filled from the kind's
    // store, or null. A tool whose filling fails is destroyed by the kind.
    virtual GPTool* CreateToolInstance(cache_item& item) = 0;
    // Erases `entry` (bytes, then name object); the live tool is not touched. S_OK.
    virtual HRESULT RemoveCacheItem(tool_cache::iterator entry);

    // Copies this toolbox into the folder `folder` under a name unique among its ".tbx" and
    // ".pyt" files (`name`, else this toolbox's name, then "%s (%d)"), through the library's
    // workspace factory; the legacy toolbox replaces it for its own folder. *toolbox gets
    // the new toolbox on success. The workspace's failures are returned unchanged; E_FAIL
    // when an object or interface is missing.
    virtual HRESULT CopyToFolder(const std::wstring& folder, const std::wstring& name, IWerkbin** toolbox);
    // Copies this toolbox into another workspace of toolboxes under the name the host's
    // name check accepts, made unique among its datasets and toolboxes ("%s%d").
    virtual HRESULT CopyToWorkspace(IWorkspace* workspace, const std::wstring& name, IWerkbin** toolbox);

    // The raw toolbox behind an interface pointer, or null when it is not one of ours.
    static WerkbinBase* FromUnknown(IUnknown* object) noexcept;

    // ---- the tool cache ----

    // Enters `name` (its IDatasetName name; an empty one becomes the first free
    // "warpedName" + n, written back into the name object) with `instance` and `bytes`.
    // S_OK and the new entry; S_FALSE and the entry already under that name, which stays
    // as it was. E_POINTER for a null name, the name getter's failure otherwise.
    HRESULT InsertCacheItem(IGPToolName* name, GPTool* instance, IStream* bytes, tool_cache::iterator* entry);
    // The entry whose live tool `tool` is (first by its name, then by a walk), or end().
    tool_cache::iterator FindCacheItemByInstance(IGPTool* tool);
    // Brings the tool's entry up to date after a store or rename: a fresh name object, and
    // a new key when the tool was renamed. A new name that is the key of another entry is
    // refused with E_INVALIDARG and the error info "tool already exists" (CheckNameFree);
    // nothing changes then, so the other entry never gets this tool's name object. E_POINTER
    // for null, E_FAIL when the tool has no entry.
    HRESULT RefreshCacheItem(IGPTool* tool);
    // S_OK when the tool's current name is free for it: no entry but its own has that key.
    // E_INVALIDARG with the error info "tool already exists" otherwise. Kinds call it before
    // they store anything of a tool, so that a store refused by RefreshCacheItem changes
    // nothing.
    HRESULT CheckNameFree(IGPTool* tool);
    // Whether a live tool other than `except` goes by `name` now, ASCII letters without
    // case: a new name that it has not stored yet counts, so two live tools are never given
    // one name before either is stored.
    bool IsNameOfLiveTool(std::wstring_view name, const IGPTool* except) const;
    // The live tool of `entry`, made when needed; the caller owns the reference it gets.
    HRESULT GetToolInstance(tool_cache::iterator entry, IGPTool** tool);
    // Hands the toolbox's current full name to every cached name object.
    HRESULT RefreshToolNamesToolbox();
    tool_cache& Cache() noexcept { return m_tools; }

    // ---- naming and the factory ----

    // `base` (or the kind's default text when empty) made free among the cache keys and
    // the names of the live tools by appending 1, 2, ...
    std::wstring MakeDefaultToolName(std::wstring_view base, LONG kind) const;
    // `base` (or the kind's default text) made free among the display names of the cached
    // tools (exact comparison) by appending " 1", " 2", ...
    std::wstring MakeDefaultDisplayName(std::wstring_view base, LONG kind) const;
    // `base`, else `pattern` formatted with base and 2, 3, ... until not in `names`.
    static std::wstring MakeUniqueName(const name_set& names, std::wstring_view base, std::wstring_view pattern);
    // A new tool of `kind` (6 refused) with the ID, a unique name and display name, the
    // description and category set; `extra` goes to a custom tool's implementation. The
    // caller owns *tool's single reference; the cache is not touched. E_FAIL for a kind
    // that makes no tool; a refused name or display name is returned, the tool destroyed.
    HRESULT CreateNewTool(LONG kind, LONG tool_id, std::wstring_view name, std::wstring_view display_name,
                          std::wstring_view description, std::wstring_view category, IUnknown* extra, GPTool** tool);

    // ---- copying ----

    // Copies every visible tool, each by its own CopyTo, into the toolset of its category
    // in `target` (its top level without one). A failure deletes `target` (IDataset
    // Delete) and is returned; this toolbox is never changed.
    HRESULT CopyToolsInto(IWerkbin* target);
    // `name` made free among the stems of the ".tbx" and ".pyt" files of `folder`, with
    // "%s (%d)".
    static std::wstring MakeUniqueToolboxFileName(const std::wstring& folder, const std::wstring& name);
    // `name` made free among the names of the workspace's datasets and toolboxes, with
    // "%s%d"; unchanged when the workspace lists no dataset names or no toolbox names.
    static std::wstring MakeUniqueToolboxName(IWorkspace* workspace, const std::wstring& name);

    // ---- toolsets ----

    // A new toolset named `path` attached to `toolbox` (uncounted), with its one (the
    // map's) reference. std::bad_alloc when out of memory.
    static com_ptr<IDAGChild> CreateToolset(const std::wstring& path, IUnknown* toolbox);
    // Enters `category` and each of its ancestor paths ('\'-separated: A\B\C enters
    // A\B\C, A\B and A); nothing for an empty category. An equal key already in the set
    // keeps its spelling.
    static void CollectToolsetPaths(std::wstring_view category, name_set& paths);
    // Whether `category` is `path` or lies below it: `path` is its prefix (ASCII case
    // folded) and the category ends there or goes on with '\'.
    static bool IsAtOrBelow(std::wstring_view category, std::wstring_view path) noexcept;
    // Builds the toolset map from the categories of the visible cached tools, or merges
    // them into a non-empty map: new paths enter without object, paths no tool has any
    // more are detached and dropped, the others keep their objects.
    void RebuildToolsets();
    // The bodies of AddToolset, DeleteToolset and RenameToolset, which kinds that persist
    // call before they save.
    HRESULT AddToolsetCore(BSTR path, IGPToolset** toolset);
    HRESULT DeleteToolsetCore(IGPToolset* toolset);
    // Refuses an empty new path and one another toolset has (E_INVALIDARG, with error
    // info) before anything changes. A tool whose store fails goes back to its old category,
    // so that its listing and its stored bytes agree; the result is then S_FALSE.
    HRESULT RenameToolsetCore(IGPToolset* toolset, BSTR new_path);
    // Null until first built.
    const toolset_map* Toolsets() const noexcept { return m_toolsets.get(); }

    // ---- metadata and localization ----

    // ToLowerCopy of a tool name to its localizer.
    using localizer_map = std::unordered_map<std::wstring, com_ptr<IUnknown>>;

    // Makes the metadata when there is none: a system toolbox's from its side file (alias +
    // "_toolbox.xml" in the metadata folder, only for an alias that is one clean file-name
    // component), any other's from the template; then brings it up to date.
    virtual HRESULT ReloadMetadata();
    // Writes the help-path key, the modification date and time, the title, the format
    // name, the "toolbox" element's name and alias, the processing instructions and the
    // toolset list. S_OK and nothing more when the metadata may not be edited or lacks the
    // element or document interface; the first failure otherwise.
    HRESULT UpdateToolboxMetadata();
    // Rewrites "toolbox/toolsets" in map order, only when its "toolset" children differ
    // from the map in number, order or a path (letter case aside). S_FALSE when there is
    // no "toolbox" element to hold it.
    HRESULT WriteMetadataToolsets();
    // The child "toolset" of "toolbox/toolsets" whose "name" is `path`, or null.
    HRESULT FindMetadataToolset(const std::wstring& path, IUnknown** element);
    // Renames the toolset's entry of the metadata toolset list. S_OK and nothing without
    // metadata or without the entry.
    HRESULT RenameMetadataToolset(const std::wstring& old_path, const std::wstring& new_path);
    static const wchar_t* HelpPathKey() noexcept { return L"toolbox/lumToolboxHelpPath"; }
    // The side file of a system toolbox, or empty when the alias is not one clean
    // file-name component.
    std::wstring SideFileName() const;
    // The localization file of the toolbox at `path` (its base name + ".xml" in the help
    // folders "Toolboxes"): the localizers of its tools and, in `display_name`, the
    // toolbox's localized display name. An empty map when there is no readable file.
    static localizer_map LoadToolLocalizers(const std::wstring& path, std::wstring& display_name);
    // Gives `name` the localizer of its tool. E_POINTER (nothing done) for a name without
    // IGPToolLocalizeImpl or an empty map; S_FALSE when the map has none for it.
    static HRESULT ApplyToolLocalizer(IGPToolName* name, const localizer_map& localizers);

    // ---- enumerators (each Next reaches the cache or the map through the toolbox) ----

    // Visible tools as IDataset, made one by one; tools that cannot be made are passed over.
    HRESULT NextVisibleTool(IDataset** tool, enumeration_state& state, bool first);
    // Visible tools, or every tool, as IGPTool.
    HRESULT NextVisibleGPTool(IGPTool** tool, enumeration_state& state, bool first);
    HRESULT NextGPTool(IGPTool** tool, enumeration_state& state, bool first);
    // Every entry's name object; makes no tool.
    HRESULT NextToolName(IGPToolName** name, enumeration_state& state, bool first);
    // Every toolset of the map, its object made when the entry has none.
    HRESULT NextToolset(IGPToolset** toolset, enumeration_state& state, bool first);
    HRESULT CreateDatasetEnumerator(IEnumDataset** enumerator);
    HRESULT CreateToolNameEnumerator(IEnumGPToolName** enumerator);
    HRESULT CreateToolsetEnumerator(IEnumGPToolset** enumerator);
    HRESULT CreateToolEnumerator(bool all, IEnumGPTool** enumerator);

    // ---- events: each sink in turn, its failure or exception swallowed ----
    void FireToolDeleted(IGPTool* tool) noexcept;
    void FireToolStored(IGPTool* tool) noexcept;
    void FireToolChanged(IGPTool* tool) noexcept;
    void FireToolsetAdded(IGPToolset* toolset) noexcept;
    void FireToolsetDeleted(IGPToolset* toolset) noexcept;
    void FireToolsetRenamed(IGPToolset* toolset) noexcept;
    void FireToolAdded(IGPTool* tool) noexcept;
    void FireToolboxDeleted() noexcept;
    void FireToolboxRenamed(const std::wstring& old_name, const std::wstring& new_name) noexcept;
    void FireDisplayNameChanged(const std::wstring& old_text, const std::wstring& new_text) noexcept;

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

    // ---- IWerkbin, IWerkbin2, IWerkbin3 ----
    STDMETHOD(get_PathName)(BSTR* path) override;
    STDMETHOD(get_Alias)(BSTR* alias) override;
    STDMETHOD(get_ToolNames)(IEnumGPToolName** names) override;
    STDMETHOD(get_Tools)(IEnumGPTool** tools) override;
    STDMETHOD(OpenTool)(BSTR name, IGPTool** tool) override;
    STDMETHOD(get_IsDeleted)(VARIANT_BOOL* deleted) override;
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(get_HelpContext)(LONG* context) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(get_Abstract)(BSTR* text) override;
    STDMETHOD(put_Abstract)(BSTR text) override;

    // ---- IWerkbinImpl ----
    STDMETHOD(putref_Workspace)(IWorkspace* workspace) override;
    STDMETHOD(DeleteTool)(IGPTool* tool) override;
    STDMETHOD(StoreTool)(IGPTool* tool) override;
    STDMETHOD(NotifyToolChanged)(IGPTool* tool) override;
    STDMETHOD(get_IsSystemToolbox)(VARIANT_BOOL* system) override;
    STDMETHOD(putref_Metadata)(IPropertySet* metadata) override;
    STDMETHOD(GetDefaultToolName)(LONG kind, BSTR* name, BSTR* display_name) override;
    STDMETHOD(get_Toolsets)(IEnumGPToolset** toolsets) override;
    STDMETHOD(AddToolset)(BSTR path, IGPToolset** toolset) override;
    STDMETHOD(DeleteToolset)(IGPToolset* toolset) override;
    STDMETHOD(RenameToolset)(IGPToolset* toolset, BSTR new_path) override;
    STDMETHOD(GetTools)(VARIANT_BOOL all, IEnumGPTool** tools) override;

    // ---- IGPToolCache ----
    STDMETHOD(ReleaseToolInstance)(IGPTool* tool) override;

    // ---- IMetadata, IMetadataEdit ----
    STDMETHOD(get_Metadata)(IPropertySet** metadata) override;
    // Saves through the kind, then (system toolbox) writes the side file; the first failure
    // is returned, the metadata staying held in memory.
    STDMETHOD(put_Metadata)(IPropertySet* metadata) override;
    STDMETHOD(Synchronize)(LONG action, LONG interval) override;
    STDMETHOD(get_CanEditMetadata)(VARIANT_BOOL* can_edit) override;

    // ---- IDocumentVersion ----
    STDMETHOD(put_DocumentVersion)(LONG version) override;
    STDMETHOD(get_DocumentVersion)(LONG* version) override;

protected:
    IWerkbin* AsWerkbin() noexcept { return static_cast<IWerkbin3*>(this); }
    IGPToolCache* AsToolCache() noexcept { return static_cast<IGPToolCache*>(this); }

    // Fields, in this order.
    std::wstring m_name;
    std::wstring m_display_name;
    std::wstring m_path;
    std::wstring m_alias;
    com_ptr<IWorkspace> m_workspace;
    SHORT m_deleted = 0;
    com_ptr<IPropertySet> m_metadata;
    LONG m_document_version = werkbin_document_version;
    std::wstring m_display_name_override;
    std::wstring m_help_file;
    LONG m_help_context = 0;
    tool_cache m_tools;
    // Null until first built.
    std::unique_ptr<toolset_map> m_toolsets;
    // Live tool to the key it was made under: a hint that ReleaseToolInstance checks
    // against the entry before it trusts it (an entry removed or re-keyed meanwhile leaves
    // a stale hint, and the walk of the cache decides), so that releasing the tools of an
    // enumeration does not walk the cache once per tool.
    std::unordered_map<const IGPTool*, std::wstring> m_live_keys;

private:
    template <class Sink, class Call>
    void FireEvent(REFIID iid, Call&& call) noexcept;
    // One step over the tool cache from where `state` stands: `pick` answers S_OK when it
    // handed the entry out, anything else to pass over it.
    template <class Pick>
    HRESULT StepTools(enumeration_state& state, bool first, Pick&& pick);
    HRESULT NextTool(IGPTool** tool, enumeration_state& state, bool first, bool visible_only);
    // A tool moved by a toolset rename, with the category it had before.
    struct moved_tool {
        com_ptr<IGPTool> tool;
        std::wstring old_category;
    };
    // Moves the tools at or below `old_path` to `new_path`; the tools made live go into
    // `moved`, in cache order.
    HRESULT ReRootToolCategories(const std::wstring& old_path, const std::wstring& new_path, std::vector<moved_tool>& moved);
    bool CanEditTools();
    void EmptyCache() noexcept;
};
