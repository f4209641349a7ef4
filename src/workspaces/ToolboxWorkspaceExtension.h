// The workspace extension of geodatabases that speaks for toolboxes: which tables are the
// toolboxes' tool tables, which system table they use ("GDB_Toolboxes", legacy schema
// only), that dataset type 17 is theirs; their data elements (17 DEToolbox, 18 DETool), the
// creation, deletion and opening of toolboxes and tools by name, the export of a toolbox's
// table ("ToolboxTable"), and the registration of a geodatabase's toolboxes in its catalog.
//
// It holds nothing but the workspace source between Init and Shutdown; every answer is read
// anew from the geodatabase, through the same storage as the geodatabase toolbox workspace
// and through the geodatabase's IToolboxWorkspace. Legacy names are formed here without the
// SQL syntax: Name alone, "%s.%s" (Owner, Name) or "%s.%s.%s" (DatabaseName, Owner, Name),
// each value without its leading blanks; a row whose Name is blank is not listed.
//
// Created by its class factory, with or without an outer unknown; used on the thread the
// geodatabase calls it on; no lock.
#pragma once

#include <string>
#include <vector>

#include "com/Unknown.h"
#include "host/data_access/data_access_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/framework/workspace_extension_interfaces.h"

class ToolboxWorkspaceExtension final : public vorn::Unknown,
                                        public IWorkspaceExtension3,
                                        public ICatalogWorkspaceExtension,
                                        public IWorkspaceExtensionControl,
                                        public IToolboxWorkspaceExtension,
                                        public IWorkspaceDataElementsExtension2,
                                        public IWorkspaceExtensionExportHelper,
                                        public IWorkspaceExtensionImpl {
public:
    explicit ToolboxWorkspaceExtension(IUnknown* outer = nullptr);

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"ToolboxWorkspaceExtension"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // ---- IWorkspaceExtension, IWorkspaceExtension2, IWorkspaceExtension3 ----
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_ExtensionID)(IUID** id) override;
    // Dataset type 10 only (S_FALSE and null otherwise): the toolboxes' table names.
    STDMETHOD(get_ToolboxTableNames)(LONG dataset_type, IEnumBSTR** names) override;
    // The qualified "GDB_Toolboxes" in the legacy schema; none in the catalog schema.
    STDMETHOD(get_SystemTableNames)(IEnumBSTR** names) override;
    STDMETHOD(OwnsDatasetType)(LONG dataset_type, VARIANT_BOOL* owns) override;
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override;
    STDMETHOD(get_ToolboxDatasetNames)(IEnumDatasetName** tables, IEnumDatasetName** toolboxes) override;

    // ---- ICatalogWorkspaceExtension ----
    STDMETHOD(ForwardToCatalogObject)(VARIANT value, IUnknown* object, VARIANT* result) override;
    STDMETHOD(NotifyCatalogObject)(VARIANT first, VARIANT second, VARIANT third, IUnknown* object) override;
    STDMETHOD(get_CatalogFlag)(VARIANT_BOOL* flag) override;
    // -1 and E_NOTIMPL.
    STDMETHOD(get_CatalogNumber)(LONG* number) override;

    // ---- IWorkspaceExtensionControl ----
    STDMETHOD(Init)(IWorkspaceHelper* source) override;
    STDMETHOD(Shutdown)() override;

    // ---- IWorkspaceDataElementsExtension, IWorkspaceDataElementsExtension2 ----
    STDMETHOD(CreateDataElement)(LONG dataset_type, IDataElement** element) override;
    STDMETHOD(FillDataElement)(LONG dataset_type, IUnknown* object, IDataElement* element) override;
    STDMETHOD(OwnsDatasetType2)(LONG dataset_type, VARIANT_BOOL* owns) override;
    STDMETHOD(CreateDataset)(IDataElement* element, IDataElement* second, IUnknown* unused, IDataset** dataset) override;
    STDMETHOD(DeleteDataset)(BSTR name, LONG dataset_type) override;
    STDMETHOD(OpenDataElementName)(IDataElement* element, IName** name) override;
    STDMETHOD(ReservedDataElements)() override { return E_NOTIMPL; }
    STDMETHOD(OpenItemName)(BSTR name, BSTR catalog_path, REFGUID item_type, VARIANT, VARIANT, VARIANT, VARIANT,
                            IName** result) override;

    // ---- IWorkspaceExtensionExportHelper ----
    STDMETHOD(get_ExportDatasetNames)(LONG dataset_type, IEnumDatasetName** names) override;
    STDMETHOD(get_ExportDatasets)(LONG dataset_type, IEnumDataset** datasets) override;
    STDMETHOD(get_ExportTables)(IUnknown* dataset, IEnumBSTR** names, IEnumBSTR** kinds) override;
    // The kind must be exactly "ToolboxTable".
    STDMETHOD(OpenExportTable)(BSTR name, LONG dataset_type, BSTR kind, ITable** table) override;
    STDMETHOD(PrepareExport)() override { return S_OK; }
    STDMETHOD(FinishExport)() override { return S_OK; }

    // ---- IWorkspaceExtensionImpl ----
    // Adds every toolbox as a catalog item; stops at the first that cannot be added (those
    // added before stay).
    STDMETHOD(AddToolboxesToCatalog)(ICatalogProgress* progress) override;
    STDMETHOD(ReservedFirst)() override { return S_OK; }
    STDMETHOD(ReservedSecond)() override { return S_OK; }
    STDMETHOD(ReservedThird)() override { return S_OK; }

    // ---- internal operations ----
    HRESULT ReadToolboxTableNames(std::vector<std::wstring>& names);
    HRESULT ReadToolboxItemNames(std::vector<std::wstring>& names);
    // S_FALSE with nothing for a tool name that no tool has (by name, then display name).
    HRESULT OpenDatasetByName(const std::wstring& toolbox_name, const std::wstring& tool_name, IName** name);

private:
    // The source's geodatabase, or null.
    com_ptr<IWorkspace> SourceWorkspace() const;
    HRESULT ReadNames(std::vector<std::wstring>& names);

    com_ptr<IWorkspaceHelper> m_source;
};
