// Local geodatabases: one geodatabase, one SQLite file, reached through the interfaces of
// data_access_interfaces.h.
//
// The geodatabase object answers IWorkspace (type 1, a local database; its path is the
// file's), IDataset (its name object is a workspace name of the local geodatabase factory),
// ITableWorkspace, ISQLSyntax, ISystemTables (a system table keeps its own name),
// IGeodatabaseRelease and IGeodatabaseSchema (both as the file records them),
// IGeodatabaseTransactions, ICatalog with ICatalogItemService, and IUserMetadataStore. It
// keeps one connection to its file, with a busy timeout, so other processes may use the
// file at the same time. It aggregates the toolbox library's workspace class, when the
// process has it, for IToolboxWorkspace, IToolboxWorkspaceImpl and IWerkbinCache, and loads
// the workspace extensions registered in the category of workspace extensions, which it
// shuts down when it closes.
//
// File layout (every name the layer's own; callers' names are values in these tables):
//   _gdb_info(key, value)             'schema' = 'legacy' | 'catalog', 'release_major',
//                                     'release_minor'
//   _tables(id, db, owner, name, next_oid)   logical tables; object identifiers come from
//                                     next_oid and are never used twice
//   _fields(table_id, pos, name, type, length)
//   t_<id>                            one per logical table, one column per field
//   _catalog_items(id, type, name, name2, path, element)   the element as a stored object
//   _user_metadata(name, dataset_type, data)               the property set as a stored object
//
// Used on one thread at a time; nothing here takes a lock.
#pragma once

#include <string>

#include "host/data_access/data_access_interfaces.h"

struct geodatabase_layout {
    // The catalog schema keeps toolboxes as catalog items; the legacy one in "GDB_Toolboxes".
    bool catalog_schema = false;
    // Legacy schema only: register "GDB_Toolboxes" (Name, Owner, DatabaseName, Alias,
    // DisplayName, HelpFile, HelpContext), the last three optional as older files lack
    // DisplayName.
    bool toolboxes_table = true;
    bool display_name_column = true;
    LONG release_major = 3;
    LONG release_minor = 0;
};

// Makes a new geodatabase file at `path` (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) when there
// is one) and opens it; *workspace is the new geodatabase object. A failure leaves no file.
HRESULT CreateLocalGeodatabase(const std::wstring& path, const geodatabase_layout& layout, IWorkspace** workspace);

// Opens an existing geodatabase file. While a geodatabase object of the file is alive in
// the process, the same object is handed out again. HRESULT_FROM_WIN32
// (ERROR_FILE_NOT_FOUND) without a file, E_FAIL for a file that is no geodatabase.
HRESULT OpenLocalGeodatabase(const std::wstring& path, IWorkspace** workspace);

// How many SQL statements the connection of the local geodatabase `workspace` has prepared
// since it opened (a statement the layer keeps prepared and reuses counts once); -1 for an
// object that is no local geodatabase.
LONGLONG LocalGeodatabaseStatementsPrepared(IUnknown* workspace);
