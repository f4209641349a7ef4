// The geodatabase toolbox: a toolbox whose tools are the rows of one table of a geodatabase
// (OBJECTID, Type, Name, DisplayName, Description, Category, Tool). A tool's ID is its row's
// object identifier; its persisted stream is the row's Tool blob. Toolbox-level changes
// (alias, help, display name, metadata, rename, delete) go to the geodatabase's
// IToolboxWorkspaceImpl, which keeps the registration.
//
// Only the geodatabase toolbox workspace makes these objects: it fills the registration's
// properties, sets the owning workspace (the geodatabase, counted) and binds the toolbox to
// its table through IGDBToolbox::Init. The document version follows the geodatabase's release:
// below 2 it is 0, 2.0 and 2.1 give 1, later ones the current 209.
//
// Loading and storing a tool make the folder of the geodatabase file the current directory
// for the tool's own load or save (not for a remote database), and go back on every exit.
// Used on the host's calling thread; nothing here takes a lock.
#pragma once

#include <map>
#include <string>

#include "core/WerkbinBase.h"
#include "host/data_access/data_access_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"

// The class identifier a geodatabase toolbox reports; it is not in the class-object map.
inline constexpr CLSID CLSID_GdbToolbox = guid_from_literal("EE617CCD-6205-4301-8CEF-7351161C18AE");

class GdbToolbox final : public WerkbinBase, public IGDBToolbox {
public:
    // An empty toolbox: no table, no tools, reference count 1 (the creator's).
    GdbToolbox();
    // Releases the table, then the base's destructor runs.
    ~GdbToolbox() override;

    VORN_FORWARD_IUNKNOWN()
    // IGDBToolbox, then the base's interfaces.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GdbToolbox"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // The registration's properties, set by the workspace before or after Init.
    void SetRegistration(const std::wstring& alias, const std::wstring& display_name);
    void SetHelpFields(const std::wstring& help_file, LONG help_context);
    void SetMetadataSet(IPropertySet* metadata);
    // The full name of the tool table, the toolbox's key in its workspace's cache.
    const std::wstring& FullName() const noexcept { return m_name; }

    // ---- IGDBToolbox ----
    // Keeps the table; takes name, workspace and path from it; one cache item per row with
    // a non-empty Name and a Type from 1 to 7 (the first of two rows with one name wins).
    // E_FAIL when the rows cannot be read; what was set before stays.
    STDMETHOD(Init)(ITable* table) override;

    // ---- own virtual operations of the toolbox base ----
    // The tool of the item's row, loaded from its Tool blob, or null (no row, a kind that
    // makes no tool, a blob that does not load).
    GPTool* CreateToolInstance(cache_item& item) override;
    // Deletes the tool's row, then the item; a failure keeps the item.
    HRESULT RemoveCacheItem(tool_cache::iterator entry) override;

    // ---- IDataset ----
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override;
    // Drops the table and the registration in one transaction of the geodatabase, then
    // leaves the workspace's cache, so that its name opens or makes another toolbox. S_OK
    // and nothing once deleted; E_FAIL when the table refuses.
    STDMETHOD(Delete)() override;
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override;
    // Renames the table (`name` parsed: its table part) and the registration; the display
    // name follows when it equalled the old table part (letter case aside), its event
    // before the renamed event.
    STDMETHOD(Rename)(BSTR name) override;

    // ---- IWerkbin, IWerkbin2 ----
    STDMETHOD(get_CanEdit)(VARIANT_BOOL* can_edit) override;
    // A new row and a tool with its object identifier as ID; the row holds nothing until
    // the tool is stored.
    STDMETHOD(CreateTool)(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category, IUnknown* extra,
                          IGPTool** tool) override;
    STDMETHOD(put_Alias)(BSTR alias) override;
    STDMETHOD(SetHelp)(BSTR file, LONG context) override;
    // The table's rename answer, false on geodatabases of releases before 2.2.
    STDMETHOD(get_CanEditDisplayName)(VARIANT_BOOL* can_edit) override;
    // E_INVALIDARG for an empty name; the stored name again changes nothing.
    STDMETHOD(put_DisplayName)(BSTR name) override;

    // ---- IWerkbinImpl ----
    STDMETHOD(CanDeleteTool)(IGPTool* tool, VARIANT_BOOL* can_delete) override;
    STDMETHOD(CanEditTool)(IGPTool* tool, VARIANT_BOOL* can_edit) override;
    // Writes the tool into its row: texts cut to their field's length L as L - 1 characters
    // when they reach it, the kind, and the tool's stream (for an older document version
    // when the toolbox has one). E_FAIL for a tool of another toolbox.
    STDMETHOD(StoreTool)(IGPTool* tool) override;
    STDMETHOD(Save)(IPropertySet* metadata) override;
    STDMETHOD(RenameToolset)(IGPToolset* toolset, BSTR new_path) override;

private:
    // The table's IDataset, or null.
    com_ptr<IDataset> TableDataset() const;
    // The geodatabase of the table.
    com_ptr<IWorkspace> TableWorkspace() const;
    // The folder to make current around a tool's load or save; empty for none.
    std::wstring GetWorkspaceFolder() const;
    // The geodatabase path with `m_name` as its last element.
    void FormPath();
    // The toolbox-level write interface of the table's geodatabase, or null.
    com_ptr<IToolboxWorkspaceImpl> WorkspaceImpl() const;

    // The row of `oid`: a created row not yet stored, else the table's.
    HRESULT RowOf(LONG oid, IRow** row) const;

    com_ptr<ITable> m_table;
    // Rows made by CreateTool that no store has written yet: the table knows them only
    // once they are stored.
    std::map<LONG, com_ptr<IRow>> m_pending_rows;
};
