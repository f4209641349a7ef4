// The interfaces through which a geodatabase and its catalog speak to a workspace extension:
// its names, tables and dataset types, its catalog hooks, its data elements, its export
// help and its own operations. The extension's start and stop (IWorkspaceExtensionControl),
// its workspace source and the progress object belong to the data access.
//
// Getters hand out counted references and BSTRs the caller frees; after a failure the
// out-parameter is null.
#pragma once

#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/system_interfaces.h"

struct ICatalogProgress;
struct ITable;

COM_INTERFACE(IWorkspaceExtension, "BB524872-469A-4830-8C75-7EA3529ED4F6") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_ExtensionID)(IUID** id) = 0;
    // The tables of the extension's datasets, for dataset type 10 (tables); S_FALSE and
    // null for any other type.
    STDMETHOD(get_ToolboxTableNames)(LONG dataset_type, IEnumBSTR** names) = 0;
    STDMETHOD(get_SystemTableNames)(IEnumBSTR** names) = 0;
};

COM_INTERFACE(IWorkspaceExtension2, "617FDAC8-E8CD-4B1C-A055-F7C5EAF7B6B1") : public IWorkspaceExtension
{
    STDMETHOD(OwnsDatasetType)(LONG dataset_type, VARIANT_BOOL* owns) = 0;
};

COM_INTERFACE(IWorkspaceExtension3, "D4EC32A8-D3E0-4644-9811-BA4D0B99FE87") : public IWorkspaceExtension2
{
    STDMETHOD(get_Workspace)(IWorkspace** workspace) = 0;
    STDMETHOD(get_ToolboxDatasetNames)(IEnumDatasetName** tables, IEnumDatasetName** toolboxes) = 0;
};

// The catalog's calls; the extension passes them to the objects the catalog hands in.
COM_INTERFACE(ICatalogWorkspaceExtension, "97989FAE-16B9-4BA1-A40A-C2455528167A") : public IUnknown
{
    STDMETHOD(ForwardToCatalogObject)(VARIANT value, IUnknown* object, VARIANT* result) = 0;
    STDMETHOD(NotifyCatalogObject)(VARIANT first, VARIANT second, VARIANT third, IUnknown* object) = 0;
    STDMETHOD(get_CatalogFlag)(VARIANT_BOOL* flag) = 0;
    STDMETHOD(get_CatalogNumber)(LONG* number) = 0;
};

// The catalog object's operations that ICatalogWorkspaceExtension reaches: its second and
// fourth methods after IUnknown.
COM_INTERFACE(ICatalogExtensionObject, "3B523214-4C30-41AD-B4C0-9FB8DDCA83E8") : public IUnknown
{
    STDMETHOD(Prepare)() = 0;
    STDMETHOD(Notify)(VARIANT first, VARIANT second, VARIANT third) = 0;
    STDMETHOD(Refresh)() = 0;
    STDMETHOD(Forward)(VARIANT value, VARIANT* result) = 0;
};

// Marks the toolbox library's extension.
COM_INTERFACE(IToolboxWorkspaceExtension, "5845D54F-FB6F-4495-932A-62B7EEE3349F") : public IUnknown {};

COM_INTERFACE(IWorkspaceDataElementsExtension, "A9E69835-985A-45A0-9D20-D1B6191C573F") : public IUnknown
{
    STDMETHOD(CreateDataElement)(LONG dataset_type, IDataElement** element) = 0;
    STDMETHOD(FillDataElement)(LONG dataset_type, IUnknown* object, IDataElement* element) = 0;
    STDMETHOD(OwnsDatasetType2)(LONG dataset_type, VARIANT_BOOL* owns) = 0;
    STDMETHOD(CreateDataset)(IDataElement* element, IDataElement* second, IUnknown* unused, IDataset** dataset) = 0;
    STDMETHOD(DeleteDataset)(BSTR name, LONG dataset_type) = 0;
    STDMETHOD(OpenDataElementName)(IDataElement* element, IName** name) = 0;
};

COM_INTERFACE(IWorkspaceDataElementsExtension2, "9FB443FC-4CB1-46C9-830E-ACC2B9AB3C3E") : public IWorkspaceDataElementsExtension
{
    STDMETHOD(ReservedDataElements)() = 0;
    STDMETHOD(OpenItemName)(BSTR name, BSTR catalog_path, REFGUID item_type, VARIANT first, VARIANT second,
                            VARIANT third, VARIANT fourth, IName** result) = 0;
};

COM_INTERFACE(IWorkspaceExtensionExportHelper, "2BB86606-FBBC-495E-875D-4F969AD02A7C") : public IUnknown
{
    STDMETHOD(get_ExportDatasetNames)(LONG dataset_type, IEnumDatasetName** names) = 0;
    STDMETHOD(get_ExportDatasets)(LONG dataset_type, IEnumDataset** datasets) = 0;
    STDMETHOD(get_ExportTables)(IUnknown* dataset, IEnumBSTR** names, IEnumBSTR** kinds) = 0;
    STDMETHOD(OpenExportTable)(BSTR name, LONG dataset_type, BSTR kind, ITable** table) = 0;
    STDMETHOD(PrepareExport)() = 0;
    STDMETHOD(FinishExport)() = 0;
};

COM_INTERFACE(IWorkspaceExtensionImpl, "BF72416D-89DA-4DE2-B738-8021CF76E210") : public IUnknown
{
    STDMETHOD(AddToolboxesToCatalog)(ICatalogProgress* progress) = 0;
    STDMETHOD(ReservedFirst)() = 0;
    STDMETHOD(ReservedSecond)() = 0;
    STDMETHOD(ReservedThird)() = 0;
};
