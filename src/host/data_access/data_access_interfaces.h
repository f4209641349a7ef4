// The host's geodatabase data access, as the toolbox library uses it: the geodatabase object
// and its services, tables, query filters and definitions, cursors, rows, catalog items and
// the catalog, the user metadata store, transactions, and the helper objects a workspace
// extension is handed.
//
// Getters hand out counted references and BSTRs that the caller frees; after a failure the
// out-parameter is null (or 0).
//
// Names. A qualified table name is written "db.owner.table" with empty leading parts left
// out: ("", "", "Tools") is "Tools", ("", "gis", "Tools") "gis.Tools", ("db", "", "Tools")
// "db..Tools". A name is parsed at its last two '.': everything before the second-last '.'
// is the database part. A part may hold any character but '.', U+0000 and control
// characters; parts are data, never SQL. Table names, field names and text in a where
// clause's '=' compare ASCII letters without regard to case and every other character
// exactly: one rule for the whole layer.
#pragma once

#include "host/data_access/geodatabase_classes.h"
#include "host/framework/framework.h"
#include "platform/oleauto.h"

struct ICatalogItem;
struct ICatalogItems;
struct ICatalogItemService;
struct ICursor;
struct IQueryDef;
struct IQueryFilter;
struct IRow;
struct ITable;

// ---- Results --------------------------------------------------------------------------------
// No table (or query-definition table) of that name.
inline constexpr HRESULT gdb_e_table_not_found = static_cast<HRESULT>(0x80040351);
// A field the operation names is not in the table.
inline constexpr HRESULT gdb_e_field_not_found = static_cast<HRESULT>(0x80040653);
// The current user holds no privilege on the dataset.
inline constexpr HRESULT gdb_e_no_privilege = static_cast<HRESULT>(0x8004151C);
// A table of that name exists already.
inline constexpr HRESULT gdb_e_table_exists = static_cast<HRESULT>(0x80040352);
// No row of that object identifier, no catalog item of that type and name or identifier.
inline constexpr HRESULT gdb_e_not_found = static_cast<HRESULT>(0x80070490);
// A text longer than its field's declared length.
inline constexpr HRESULT gdb_e_value_too_long = static_cast<HRESULT>(0x80040354);

// ---- Field type codes -------------------------------------------------------------------------
inline constexpr LONG gdb_field_small_integer = 0;  // VT_I2
inline constexpr LONG gdb_field_integer = 1;        // VT_I4
inline constexpr LONG gdb_field_text = 4;           // VT_BSTR, VT_NULL when not set
inline constexpr LONG gdb_field_object_id = 6;      // VT_I4, assigned by the table
inline constexpr LONG gdb_field_blob = 8;           // VT_UNKNOWN: a memory blob stream

// Privilege bits of IDatasetPrivileges.
inline constexpr LONG gdb_privilege_read = 1;

// Catalog item types of toolboxes and tools.
inline constexpr GUID gdb_item_type_toolbox = guid_from_literal("6CB0E9A0-5896-4DDE-B9A7-181A5B769000");
inline constexpr GUID gdb_item_type_tool = guid_from_literal("980E6611-AC0A-4C5F-9B0C-8EBD9B1F06EC");

// ---- The geodatabase's services ---------------------------------------------------------------

COM_INTERFACE(ITableWorkspace, "532DBC9D-7284-4A71-92AF-2255C0CBD179") : public IUnknown
{
    // gdb_e_table_not_found when there is none of that name.
    STDMETHOD(OpenTable)(BSTR name, ITable** table) = 0;
    // A table of `fields` (edit-form fields: name, type code, length; exactly one field of
    // type object identifier). The three further arguments must be null (E_INVALIDARG).
    // gdb_e_table_exists for a name in use; E_INVALIDARG for a bad name or field list. Nothing
    // is left behind after a failure.
    STDMETHOD(CreateTable)(BSTR name, IFields* fields, IUID* clsid, IUID* extension_clsid, BSTR keyword,
                           ITable** table) = 0;
    // A new, empty query definition over this geodatabase.
    STDMETHOD(CreateQueryDef)(IQueryDef** definition) = 0;
};

COM_INTERFACE(ISQLSyntax, "F8B9D691-E86C-4ECE-B545-EE0A9A483ADE") : public IUnknown
{
    // The three parts of a qualified name (any may be empty). E_INVALIDARG for U+0000.
    STDMETHOD(ParseTableName)(BSTR full_name, BSTR* database, BSTR* owner, BSTR* table) = 0;
    // The qualified name of three parts; E_INVALIDARG for an empty table part or a part with
    // '.', U+0000 or a control character.
    STDMETHOD(QualifyTableName)(BSTR database, BSTR owner, BSTR table, BSTR* full_name) = 0;
    STDMETHOD(QualifyColumnName)(BSTR table, BSTR column, BSTR* full_name) = 0;
};

// Offered by an SQL syntax service whose connection knows them.
COM_INTERFACE(IConnectionDefaults, "E511D507-ED70-4FAA-A338-D27537380258") : public IUnknown
{
    STDMETHOD(get_CurrentDatabase)(BSTR* database) = 0;
    STDMETHOD(get_CurrentUser)(BSTR* user) = 0;
};

COM_INTERFACE(ISystemTables, "069F1782-1B4D-436C-80DB-BF8B88F3F9E3") : public IUnknown
{
    // The name under which the geodatabase keeps the system table `name`.
    STDMETHOD(QualifySystemTableName)(BSTR name, BSTR* qualified) = 0;
};

// The release the geodatabase was made by.
COM_INTERFACE(IGeodatabaseRelease, "72E9E067-DE94-4E12-BE21-79805EDB34FB") : public IUnknown
{
    STDMETHOD(get_MajorVersion)(LONG* major) = 0;
    STDMETHOD(get_MinorVersion)(LONG* minor) = 0;
};

// Which of the two toolbox storage schemas the geodatabase uses.
COM_INTERFACE(IGeodatabaseSchema, "259D7AEB-438A-4669-8E59-D6B105E82235") : public IUnknown
{
    STDMETHOD(get_IsCatalogSchema)(VARIANT_BOOL* catalog) = 0;
};

// One transaction at a time on the geodatabase's connection. Without one, every write is a
// transaction of its own. A failed write can take the whole transaction with it (the
// database rolls it back); from then on every call on the geodatabase fails with E_ABORT
// until the transaction is ended, so that no later write lands outside it.
COM_INTERFACE(IGeodatabaseTransactions, "75E02217-AC95-4F1F-890B-708F05C43B27") : public IUnknown
{
    // E_UNEXPECTED while one is open.
    STDMETHOD(StartTransaction)() = 0;
    // E_UNEXPECTED without one; E_ABORT, the transaction ended, when it was rolled back
    // already. A failed commit that ends nothing leaves the transaction open.
    STDMETHOD(CommitTransaction)() = 0;
    STDMETHOD(AbortTransaction)() = 0;
    STDMETHOD(get_InTransaction)(VARIANT_BOOL* open) = 0;
};

// The metadata property sets of the geodatabase's items, by name and dataset type.
COM_INTERFACE(IUserMetadataStore, "A5C12508-849D-46A5-9D01-F3C7557FF52F") : public IUnknown
{
    // S_FALSE and null when none is stored.
    STDMETHOD(ReadMetadata)(BSTR name, LONG dataset_type, IPropertySet** metadata) = 0;
    // Stores (or replaces) a copy of `metadata`.
    STDMETHOD(WriteMetadata)(BSTR name, LONG dataset_type, IPropertySet* metadata) = 0;
    // S_FALSE when none was stored.
    STDMETHOD(DeleteMetadata)(BSTR name, LONG dataset_type) = 0;
    // S_FALSE when none was stored; E_INVALIDARG when `new_name` holds some already.
    STDMETHOD(RenameMetadata)(BSTR name, LONG dataset_type, BSTR new_name) = 0;
};

// ---- Catalog ---------------------------------------------------------------------------------

// One catalog item, as read; changes reach the catalog through ICatalog::UpdateItem.
COM_INTERFACE(ICatalogItem, "600CE3F9-F0CE-44A4-8968-717CF25D7E5E") : public IUnknown
{
    STDMETHOD(get_ID)(GUID* id) = 0;
    STDMETHOD(get_Type)(GUID* type) = 0;
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(put_Name)(BSTR name) = 0;
    STDMETHOD(get_SecondName)(BSTR* name) = 0;
    STDMETHOD(put_SecondName)(BSTR name) = 0;
    // A copy of the item's data element.
    STDMETHOD(get_DataElement)(IDataElement** element) = 0;
    STDMETHOD(put_DataElement)(IDataElement* element) = 0;
    STDMETHOD(get_CatalogPath)(BSTR* path) = 0;
    STDMETHOD(put_CatalogPath)(BSTR path) = 0;
};

COM_INTERFACE(ICatalogItems, "5E789FB6-4B5A-41F6-8F8A-75EB933A3888") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    // E_INVALIDARG outside 0..count-1.
    STDMETHOD(get_Item)(LONG index, ICatalogItem** item) = 0;
};

COM_INTERFACE(ICatalogItemService, "4246197C-49A4-470E-8234-13443F5FDB79") : public IUnknown
{
    // Adds `element` as a new item named `name` (the element's name when null) under the
    // root folder (`folder` -1); the item type comes from the element's type text. `id` null
    // gives a new identifier. E_INVALIDARG for an element of no known item type;
    // HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) when an item of that type and name exists.
    STDMETHOD(AddDataElement)(IDataElement* element, BSTR name, LONG folder, const GUID* id, ICatalogItem** item) = 0;
};

COM_INTERFACE(ICatalog, "9CD3FB70-C5E6-4B96-9133-F60C08F1008C") : public IUnknown
{
    // gdb_e_not_found when no item of `type` has that name.
    STDMETHOD(FindItem)(REFGUID type, BSTR name, ICatalogItem** item) = 0;
    // Every item of `type`, in the order they were added.
    STDMETHOD(FindItems)(REFGUID type, ICatalogItems** items) = 0;
    STDMETHOD(get_ItemService)(ICatalogItemService** service) = 0;
    // gdb_e_not_found when there is none.
    STDMETHOD(DeleteItem)(REFGUID id) = 0;
    // Writes the item's names, catalog path and data element; gdb_e_not_found when it is gone.
    STDMETHOD(UpdateItem)(ICatalogItem* item) = 0;
    // The path of the catalog's root folder.
    STDMETHOD(get_RootFolderPath)(BSTR* path) = 0;
};

// ---- Tables ----------------------------------------------------------------------------------
// A table also answers IDataset: its name is its qualified name, its workspace the
// geodatabase; it can be deleted and renamed (Rename takes the new table part).

COM_INTERFACE(ITable, "84EB26CC-6469-4735-AE81-AD97E45BF0D6") : public IUnknown
{
    STDMETHOD(get_Fields)(IFields** fields) = 0;
    // A new row with a new object identifier, never used before in this table; it reaches
    // the table only through its Store.
    STDMETHOD(CreateRow)(IRow** row) = 0;
    // gdb_e_not_found when there is none.
    STDMETHOD(GetRow)(LONG oid, IRow** row) = 0;
    // The rows that pass `filter` (null: every row), in object identifier order, read when
    // the search runs. With `recycling` the cursor may hand out one row object again.
    STDMETHOD(Search)(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) = 0;
};

// Sub-fields: "*" or names separated by commas (blanks ignored); names the table does not
// have are left out. Where clause: `column = 'literal' {AND column = 'literal'}`, a column a
// plain name or a double-quoted one, a literal in single quotes with inner quotes doubled,
// AND in any case. Anything else is E_INVALIDARG when the search runs, before any SQL; an
// unknown column is gdb_e_field_not_found.
COM_INTERFACE(IQueryFilter, "906672D2-4584-4E9F-95A6-9CD236609DAB") : public IUnknown
{
    STDMETHOD(get_SubFields)(BSTR* fields) = 0;
    STDMETHOD(put_SubFields)(BSTR fields) = 0;
    STDMETHOD(get_WhereClause)(BSTR* clause) = 0;
    STDMETHOD(put_WhereClause)(BSTR clause) = 0;
};

// A query over one table of the geodatabase, named by its qualified name.
COM_INTERFACE(IQueryDef, "513573F3-D874-4218-9D29-9BDC449FD37F") : public IUnknown
{
    STDMETHOD(get_Tables)(BSTR* tables) = 0;
    STDMETHOD(put_Tables)(BSTR tables) = 0;
    STDMETHOD(get_SubFields)(BSTR* fields) = 0;
    STDMETHOD(put_SubFields)(BSTR fields) = 0;
    STDMETHOD(get_WhereClause)(BSTR* clause) = 0;
    STDMETHOD(put_WhereClause)(BSTR clause) = 0;
    // gdb_e_table_not_found when the table is missing; otherwise as ITable::Search.
    STDMETHOD(Evaluate)(ICursor** cursor) = 0;
};

COM_INTERFACE(ICursor, "2D31EFD9-B67B-451F-B509-E3114F400850") : public IUnknown
{
    // The fields of the rows the cursor hands out.
    STDMETHOD(get_Fields)(IFields** fields) = 0;
    // S_OK and the next row; S_FALSE and null at the end.
    STDMETHOD(NextRow)(IRow** row) = 0;
};

// One row. Values by field index, typed by the field's declared type: object identifier and
// integer VT_I4, small integer VT_I2, text VT_BSTR (VT_NULL when not set), blob VT_UNKNOWN of
// a new memory blob stream over a copy of the bytes, positioned at 0 (VT_NULL when not set).
COM_INTERFACE(IRow, "834B6670-3A45-4C61-88D3-96EACCEE87EF") : public IUnknown
{
    // E_INVALIDARG for an index outside the row's fields.
    STDMETHOD(get_Value)(LONG index, VARIANT* value) = 0;
    // Takes a copy (a stream's whole content for a blob). E_INVALIDARG for a value the field
    // cannot hold (a text with U+0000, a number out of range, another type) or for the object
    // identifier; the row is unchanged then. Texts longer than the field's length are
    // refused by Store, never here.
    STDMETHOD(put_Value)(LONG index, VARIANT value) = 0;
    STDMETHOD(get_Fields)(IFields** fields) = 0;
    STDMETHOD(get_OID)(LONG* oid) = 0;
    // Inserts or updates the row with every value it holds; gdb_e_value_too_long for a text
    // over its field's length. A failed store changes nothing in the table.
    STDMETHOD(Store)() = 0;
    // Removes the row from the table; its object identifier stays unused.
    STDMETHOD(Delete)() = 0;
};

// ---- Workspace extensions ---------------------------------------------------------------------

// What a geodatabase hands the workspace extensions it loads: the first method gives the
// geodatabase, E_UNEXPECTED once the geodatabase has gone.
COM_INTERFACE(IWorkspaceHelper, "F7A75666-C8EF-49EB-8554-A392192584E1") : public IUnknown
{
    STDMETHOD(get_Workspace)(IWorkspace** workspace) = 0;
};

// Started when the geodatabase loads the extension, shut down when it closes.
COM_INTERFACE(IWorkspaceExtensionControl, "361FE0FC-F629-42C6-B6E2-C642F8C8CECC") : public IUnknown
{
    STDMETHOD(Init)(IWorkspaceHelper* source) = 0;
    STDMETHOD(Shutdown)() = 0;
};

// The host's progress reports while a workspace extension adds its datasets to a catalog.
COM_INTERFACE(ICatalogProgress, "9451DEE8-AD38-4E1A-9F30-6FE743B23313") : public IUnknown
{
    STDMETHOD(put_Title)(BSTR title) = 0;
    STDMETHOD(PostMessage)(BSTR message) = 0;
    // Each returns the result the caller is to return.
    STDMETHOD(ReportError)(HRESULT code, BSTR text) = 0;
    STDMETHOD(ReportErrorFormat)(HRESULT code, BSTR format, BSTR argument) = 0;
    STDMETHOD(get_ItemService)(ICatalogItemService** service) = 0;
    STDMETHOD(CreateDataElement)(IDataset* dataset, IDataElement** element) = 0;
};

// ---- Host classes -------------------------------------------------------------------------------
// A query filter (IQueryFilter), empty.
inline constexpr CLSID CLSID_QueryFilter = guid_from_literal("7A066574-C235-4FBE-AFED-A9EC53D58A5C");
// A table name (IDatasetName, IName): opening it opens its workspace name, then the table.
inline constexpr CLSID CLSID_TableName = guid_from_literal("3AA1F8F7-9AA6-4BEE-A124-94189EFDCD89");
// The toolbox library's class that a geodatabase aggregates to answer IToolboxWorkspace,
// IToolboxWorkspaceImpl and IWerkbinCache.
inline constexpr CLSID gdb_toolbox_workspace_class = guid_from_literal("75EE1A56-A511-49B1-806D-025C09E32682");
// The factory of the local geodatabase files: host/data_access/geodatabase_classes.h.
