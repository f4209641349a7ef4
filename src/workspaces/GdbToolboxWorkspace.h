// The toolboxes of one geodatabase, as a toolbox workspace. The geodatabase object creates
// this class with itself as the outer unknown and aggregates it for IToolboxWorkspace,
// IToolboxWorkspaceImpl and IWerkbinCache; every operation asks the geodatabase afresh for
// the data-access interfaces it needs, tests the storage schema anew and keeps nothing but
// the table of open toolboxes.
//
// Two schemas. Legacy: one row per toolbox in the system table "GDB_Toolboxes" (Name, Owner,
// DatabaseName, Alias, DisplayName, HelpFile, HelpContext; DisplayName may be missing).
// Catalog: one catalog item of the toolbox item type per toolbox, holding a DEToolbox data
// element. In both, a toolbox is a table of tool rows (GdbToolbox) whose full name is the
// toolbox's name, and its metadata is the geodatabase's user metadata under that name with
// dataset type 17.
//
// Names are qualified through the geodatabase's SQL syntax before anything is looked up, so
// a short and a qualified name reach one toolbox object. The table of open toolboxes keys
// each by its whole full name, lower-cased (a table name may hold '/' or '\'); a deleted
// toolbox leaves it, and a rename moves the key to the new name. With a privileges service, a
// toolbox the user may not read is neither listed nor opened (E_ACCESSDENIED). A write or a
// delete of a registration whose name leaves the owner open refuses (E_FAIL) when several
// rows match and none has an empty Owner; reads take the first row. Create and delete each
// run in one transaction of the geodatabase: nothing half made remains.
//
// Used on the host's calling thread; no lock.
#pragma once

#include <string>
#include <vector>

#include "com/Unknown.h"
#include "host/data_access/data_access_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "workspaces/ToolboxCache.h"

class GdbToolboxWorkspace final : public vorn::Unknown,
                                  public ToolboxCache,
                                  public IToolboxWorkspace,
                                  public IToolboxWorkspaceImpl {
public:
    // `outer` is the geodatabase that aggregates this object.
    explicit GdbToolboxWorkspace(IUnknown* outer = nullptr);

    VORN_FORWARD_IUNKNOWN()
    // IWerkbinCache, IToolboxWorkspace, IToolboxWorkspaceImpl, then the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GdbToolboxWorkspace"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // ---- IToolboxWorkspace ----
    // Name objects of the registered toolboxes the user may read. A legacy geodatabase
    // without "GDB_Toolboxes" lists none (S_OK).
    STDMETHOD(get_ToolboxNames)(IEnumWerkbinName** names) override;
    // Every listed toolbox opened; the first failed open fails the whole call.
    STDMETHOD(get_Toolboxes)(IEnumWerkbin** toolboxes) override;
    // The open toolbox of the qualified name, else a new GdbToolbox over its table.
    STDMETHOD(OpenToolbox)(BSTR name, IWerkbin** toolbox) override;
    // A new tool table and its registration, in one transaction.
    STDMETHOD(CreateToolbox)(BSTR name, BSTR alias, IWerkbin** toolbox) override;
    // Removes the registration and the user metadata; the table stays (GdbToolbox's Delete
    // drops it).
    STDMETHOD(DeleteToolbox)(BSTR name) override;

    // ---- IToolboxWorkspaceImpl ----
    // `new_name` is the new table part; the user metadata moves with the registration.
    STDMETHOD(RenameToolbox)(BSTR old_name, BSTR new_name) override;
    STDMETHOD(put_ToolboxAlias)(BSTR name, BSTR alias) override;
    STDMETHOD(WriteToolboxMetadata)(BSTR name, IPropertySet* metadata) override;
    // Legacy: an empty help file is written as an empty value. Catalog: an empty help file
    // leaves the stored one.
    STDMETHOD(put_ToolboxHelp)(BSTR name, BSTR help_file, LONG help_context) override;
    // gdb_e_field_not_found for a legacy table without DisplayName.
    STDMETHOD(put_ToolboxDisplayName)(BSTR name, BSTR display_name) override;

    // ---- internal operations ----
    HRESULT OpenToolboxesTable(ITable** table, std::wstring* qualified_name);
    // The registration row of `name`. For a write (`for_write`), several rows matching a
    // name without owner give E_FAIL unless one of them has an empty Owner, which is taken.
    HRESULT FindToolboxRow(const std::wstring& name, bool for_write, IRow** row);
    HRESULT ReadToolboxRowProperties(const std::wstring& name, std::wstring& alias, std::wstring& display_name,
                                     std::wstring& help_file, LONG& help_context);
    HRESULT ReadToolboxItemProperties(const std::wstring& name, std::wstring& alias, std::wstring& display_name,
                                      std::wstring& help_file, LONG& help_context);
    HRESULT ListToolboxRows(std::vector<com_ptr<IDatasetName>>& names);
    HRESULT ListToolboxItems(std::vector<com_ptr<IDatasetName>>& names);
    HRESULT CreateToolTable(const std::wstring& name, ITable** table);
    HRESULT InsertToolboxRow(const std::wstring& full_name, const std::wstring& alias);
    HRESULT AddToolboxCatalogItem(const std::wstring& full_name, const std::wstring& alias);

private:
    // The geodatabase that aggregates this object, or null when it stands alone.
    IUnknown* Outer() const;
    template <class I>
    com_ptr<I> Geodatabase() const;
    bool IsCatalog() const;
    // `name` parsed and qualified again through the geodatabase's SQL syntax.
    HRESULT QualifyName(const std::wstring& name, std::wstring& qualified) const;
    // Whether the privileges service (when there is one) lets the user read `name`: S_OK
    // yes, S_FALSE no, a failure of the service otherwise.
    HRESULT TestReadPrivilege(IDatasetName* name) const;
    HRESULT MakeToolboxName(IWorkspaceName* workspace_name, const std::wstring& name, com_ptr<IDatasetName>& result) const;
    HRESULT FindToolboxItem(const std::wstring& name, ICatalog** catalog, ICatalogItem** item) const;
    // Writes one text column of the registration row.
    HRESULT WriteRowText(const std::wstring& name, const wchar_t* column, BSTR text);
    // Changes the toolbox element of the registration item through `change`.
    template <class Change>
    HRESULT ChangeItemElement(const std::wstring& name, Change&& change);
};
