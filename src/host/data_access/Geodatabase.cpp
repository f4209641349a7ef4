// The geodatabase object, its query definitions, the workspace helper it hands its
// extensions, and the routines that make and open geodatabase files.
#include "host/data_access/geodatabase.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>

#include "host/data_access/data_access_internal.h"
#include "host/framework/class_table.h"
#include "host/elmcore/elmcore_interfaces.h"
#include "host/framework/component_categories.h"
#include "host/framework/framework_classes.h"
#include "platform/com_activation.h"
#include "platform/guid.h"
#include "platform/text.h"
#include "platform/winreg.h"

namespace data_access {

namespace {

// _tables and _fields describe the user tables, whose rows live in tables of their own. NOCASE on
// the name columns makes both look-ups and the UNIQUE rules ignore ASCII case. db and owner are
// NOT NULL because SQLite counts NULLs as different from each other, which would let duplicates
// past UNIQUE. AUTOINCREMENT keeps the id of a removed row from being given out again.
constexpr const char* layout_sql =
    "CREATE TABLE _gdb_info(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE _tables(id INTEGER PRIMARY KEY AUTOINCREMENT, db TEXT NOT NULL DEFAULT '' COLLATE NOCASE,"
    " owner TEXT NOT NULL DEFAULT '' COLLATE NOCASE, name TEXT NOT NULL COLLATE NOCASE,"
    " next_oid INTEGER NOT NULL DEFAULT 1, UNIQUE(db, owner, name));"
    "CREATE TABLE _fields(table_id INTEGER NOT NULL, pos INTEGER NOT NULL, name TEXT NOT NULL, type INTEGER NOT NULL,"
    " length INTEGER NOT NULL, PRIMARY KEY(table_id, pos));"
    "CREATE TABLE _catalog_items(id TEXT PRIMARY KEY, type TEXT NOT NULL, name TEXT NOT NULL COLLATE NOCASE, name2 TEXT,"
    " path TEXT, element BLOB, seq INTEGER NOT NULL, UNIQUE(type, name));"
    "CREATE TABLE _user_metadata(name TEXT NOT NULL COLLATE NOCASE, dataset_type INTEGER NOT NULL, data BLOB,"
    " PRIMARY KEY(name, dataset_type));";

constexpr wchar_t root_folder_path[] = L"\\";

class Geodatabase;

// What the extensions hold: the geodatabase, uncounted, until it closes.
class WorkspaceHelper final : public gdb_object, public IWorkspaceHelper {
public:
    // The pointer is uncounted because the geodatabase holds its extensions and they may hold this
    // helper: a counted pointer back would close a ring in which no object is ever released.
    explicit WorkspaceHelper(IUnknown* gdb) : m_gdb(gdb) {}
    GDB_OBJECT_UNKNOWN()
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        // After Close an extension that still holds the helper gets an error here instead of a
        // pointer to a destroyed geodatabase.
        RETURN_HR_IF(E_UNEXPECTED, m_gdb == nullptr);
        return m_gdb->QueryInterface(IID_IWorkspace, reinterpret_cast<void**>(workspace));
    }
    void Close() noexcept { m_gdb = nullptr; }

protected:
    void* find(REFIID iid) noexcept override
    {
        return iid == uuidof<IWorkspaceHelper>() ? static_cast<IWorkspaceHelper*>(this) : nullptr;
    }
    void* identity() noexcept override { return static_cast<IWorkspaceHelper*>(this); }

private:
    IUnknown* m_gdb;
};

// Open geodatabases by file, uncounted; each removes itself when it goes. Never destroyed:
// a geodatabase may outlive the statics.
std::map<std::wstring, Geodatabase*>& live_geodatabases()
{
    static auto* live = new std::map<std::wstring, Geodatabase*>();
    return *live;
}

// Brings different spellings of one file, such as "a/../b.gdb" and "b.gdb", to one key, so that
// OpenLocalGeodatabase finds the open object. When the path cannot be resolved, the text as given
// is the key.
std::wstring file_key(const std::wstring& path)
{
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(text::to_utf8(path)), error);
    return error ? path : text::from_utf8(canonical.string());
}

class Geodatabase final : public gdb_object,
                          public geodatabase_core,
                          public IWorkspace,
                          public IDataset,
                          public ITableWorkspace,
                          public ISQLSyntax,
                          public ISystemTables,
                          public IGeodatabaseRelease,
                          public IGeodatabaseSchema,
                          public IGeodatabaseTransactions,
                          public ICatalog,
                          public ICatalogItemService,
                          public IUserMetadataStore {
public:
    // m_key is computed from m_db, which works because m_db is declared before it and is therefore
    // initialised first.
    explicit Geodatabase(std::unique_ptr<sqlite_connection> db) : m_db(std::move(db)), m_key(file_key(m_db->path())) {}

    ~Geodatabase() override
    {
        auto& live = live_geodatabases();
        const auto found = live.find(m_key);
        // Start may have put a newer geodatabase for the same file under this key; that entry
        // belongs to the newer object and must stay.
        if (found != live.end() && found->second == this)
            live.erase(found);
        // Closed before the extensions shut down: the reference count is already used up, so a
        // workspace pointer handed out from here on would refer to an object that is going away.
        if (m_helper_object != nullptr)
            m_helper_object->Close();
        // Each extension that accepted Init hears of the end before its reference is dropped.
        for (auto& extension : m_extensions)
            extension->Shutdown();
        m_extensions.clear();
        if (m_inner != nullptr)
            m_inner->Release();
        // A transaction the user left open is undone. When SQLite has ended it already there is
        // nothing to roll back, and the statement would fail.
        if (m_db && m_db->in_user_transaction() && !m_db->transaction_lost())
            m_db->exec("ROLLBACK");
    }

    // The aggregated toolbox workspace answers through its own unknown, which counts on this
    // object; everything else is this object's own.
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        // Only these three interfaces come from the aggregated object, and only when it could be
        // made; without it the request falls through to this object's own table.
        if (m_inner != nullptr && (iid == IID_IToolboxWorkspace || iid == uuidof<IToolboxWorkspaceImpl>() ||
                                   iid == uuidof<IWerkbinCache>()))
            return m_inner->QueryInterface(iid, object);
        return gdb_object::query(iid, object);
    }
    // This class needs a QueryInterface of its own, so the IUnknown methods are written out here.
    // Counting goes to the one count in gdb_object, whichever interface the call came through.
    STDMETHOD_(ULONG, AddRef)() override { return gdb_object::add_ref(); }
    STDMETHOD_(ULONG, Release)() override { return gdb_object::release(); }

    // Called once, while the creator holds its reference.
    void Start()
    {
        // Replaces an older entry for the same file, if there is one; the older object's
        // destructor notices this and leaves the entry alone.
        live_geodatabases()[m_key] = this;
        IUnknown* outer = static_cast<IWorkspace*>(this);
        // COM requires IID_IUnknown when an outer object is given. The result is the inner
        // object's own unknown, whose reference m_inner owns and the destructor releases. A
        // failure is not fatal: the geodatabase then works without the toolbox interfaces.
        if (FAILED(CoCreateInstance(gdb_toolbox_workspace_class, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&m_inner))))
            m_inner = nullptr;
        LoadExtensions();
    }

    // ---- geodatabase_core ----
    sqlite_connection& connection() noexcept override { return *m_db; }
    IUnknown* unknown() noexcept override { return static_cast<IWorkspace*>(this); }

    // ---- IWorkspace ----
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) override
    {
        RETURN_HR_IF(E_POINTER, properties == nullptr);
        *properties = nullptr;
        // Not supported; the out-pointer is nulled first so that a caller who ignores the result
        // holds no stray pointer. The other unsupported getters do the same.
        return E_NOTIMPL;
    }
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) override
    {
        RETURN_HR_IF(E_POINTER, factory == nullptr);
        *factory = nullptr;
        return CoCreateInstance(CLSID_LocalGeodatabaseFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                                reinterpret_cast<void**>(factory));
    }
    STDMETHOD(get_Datasets)(LONG, IEnumDataset** datasets) override
    {
        RETURN_HR_IF(E_POINTER, datasets == nullptr);
        *datasets = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(get_DatasetNames)(LONG, IEnumDatasetName** names) override
    {
        RETURN_HR_IF(E_POINTER, names == nullptr);
        *names = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(get_WorkspacePath)(BSTR* path) override { return copy_text(m_db->path(), path); }
    STDMETHOD(get_WorkspaceType)(LONG* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = vorn_workspace_local_database;
        return S_OK;
    }
    STDMETHOD(get_IsDirectory)(VARIANT_BOOL* directory) override
    {
        RETURN_HR_IF(E_POINTER, directory == nullptr);
        *directory = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(Exists)(VARIANT_BOOL* exists) override
    {
        RETURN_HR_IF(E_POINTER, exists == nullptr);
        *exists = VARIANT_TRUE;
        return S_OK;
    }
    // No statement is run, and the result argument is left as the caller had it.
    STDMETHOD(ExecuteStatement)(BSTR, VARIANT*) override { return S_FALSE; }

    // ---- IDataset ----
    STDMETHOD(get_Name)(BSTR* name) override
    {
        // The last part of the path with its extension: "/data/city.gdb" gives "city.gdb".
        return copy_text(text::from_utf8(std::filesystem::path(text::to_utf8(m_db->path())).filename().string()), name);
    }
    STDMETHOD(get_FullName)(IName** name) override { return make_workspace_name(m_db->path(), name); }
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) override { return get_Name(name); }
    STDMETHOD(put_DatasetDisplayName)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_DatasetType)(LONG* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = 1;
        return S_OK;
    }
    STDMETHOD(get_DatasetCategory)(BSTR* category) override { return copy_text(L"Geodatabase", category); }
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) override
    {
        RETURN_HR_IF(E_POINTER, subsets == nullptr);
        *subsets = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = static_cast<IWorkspace*>(this);
        // The workspace of this dataset is the object itself, so the caller gets one more
        // reference to it.
        AddRef();
        return S_OK;
    }
    STDMETHOD(get_PropertySet)(IPropertySet** properties) override { return get_ConnectionProperties(properties); }
    // CanCopy, CanDelete and CanRename answer false, in step with Copy, Delete and Rename, which
    // return E_NOTIMPL.
    STDMETHOD(CanCopy)(VARIANT_BOOL* flag) override { return answer_false(flag); }
    STDMETHOD(Copy)(BSTR, IWorkspace*, IDataset** copy) override
    {
        RETURN_HR_IF(E_POINTER, copy == nullptr);
        *copy = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(CanDelete)(VARIANT_BOOL* flag) override { return answer_false(flag); }
    STDMETHOD(Delete)() override { return E_NOTIMPL; }
    STDMETHOD(CanRename)(VARIANT_BOOL* flag) override { return answer_false(flag); }
    STDMETHOD(Rename)(BSTR) override { return E_NOTIMPL; }

    // ---- ITableWorkspace ----
    STDMETHOD(OpenTable)(BSTR name, ITable** table) override
    {
        RETURN_HR_IF(E_POINTER, table == nullptr);
        *table = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring text = text_of(name);
            // Refused before parsing, so an empty name gives E_INVALIDARG and not a "table not
            // found" result.
            RETURN_HR_IF(E_INVALIDARG, text.empty() || has_nul(text));
            table_def def;
            RETURN_IF_FAILED(find_table(parse_qualified_name(text), def));
            return make_table(*this, std::move(def), table);
        });
    }

    // Checks the names and fields, makes sure that the name is free, then writes three things in
    // one write scope: the row in _tables, the physical table and one row per field in _fields.
    STDMETHOD(CreateTable)(BSTR name, IFields* fields, IUID* clsid, IUID* extension_clsid, BSTR keyword, ITable** table) override
    {
        RETURN_HR_IF(E_POINTER, table == nullptr);
        *table = nullptr;
        // Class identifiers, extension classes and configuration keywords are refused, not
        // silently dropped. A null keyword passes, as SysStringLen gives 0 for it.
        RETURN_HR_IF(E_INVALIDARG, clsid != nullptr || extension_clsid != nullptr || SysStringLen(keyword) != 0);
        return com_guard([&]() -> HRESULT {
            const std::wstring text = text_of(name);
            RETURN_HR_IF(E_INVALIDARG, has_nul(text));
            table_def def;
            def.name = parse_qualified_name(text);
            RETURN_HR_IF(E_INVALIDARG, !is_valid_name_part(def.name.table, true) ||
                                           !is_valid_name_part(def.name.owner, false) ||
                                           !is_valid_name_part(def.name.database, false));
            RETURN_IF_FAILED(read_field_defs(fields, def.fields, def.oid_field));
            table_def existing;
            const HRESULT found = find_table(def.name, existing);
            // Success means the name is taken. Of the failures, only "not found" lets the creation
            // go on; others, such as a read error or damaged field rows, are returned as they are.
            RETURN_HR_IF(gdb_e_table_exists, SUCCEEDED(found));
            RETURN_HR_IF(found, found != gdb_e_table_not_found);

            // The description rows and the physical table are of no use without each other, so
            // they share one scope. Each early return below leaves it without reaching commit().
            write_scope scope(*m_db);
            RETURN_IF_FAILED(scope.started());
            sqlite_statement insert;
            RETURN_IF_FAILED(m_db->prepare("INSERT INTO _tables(db, owner, name) VALUES(?1, ?2, ?3)", insert));
            insert.bind(1, std::wstring_view(def.name.database));
            insert.bind(2, std::wstring_view(def.name.owner));
            insert.bind(3, std::wstring_view(def.name.table));
            RETURN_IF_FAILED(insert.run());
            // Read straight after the insert: the inserts into _fields below change SQLite's last
            // row id. The field rows refer to the table by this id.
            def.id = m_db->last_insert_rowid();
            std::string columns;
            for (std::size_t i = 0; i < def.fields.size(); ++i) {
                const field_def& f = def.fields[i];
                // Column names cannot be bound as parameters, so they go into the statement text
                // and have to be quoted. Quoting aside, an object id field OBJECTID and a text
                // field Name give "OBJECTID INTEGER PRIMARY KEY, Name TEXT".
                columns += (i == 0 ? "" : ", ") + quote_identifier(f.name);
                switch (f.type) {
                case gdb_field_object_id:
                    // In SQLite a column declared exactly this way is the row id itself, so the
                    // object id needs no separate index.
                    columns += " INTEGER PRIMARY KEY";
                    break;
                case gdb_field_small_integer:
                case gdb_field_integer:
                    columns += " INTEGER";
                    break;
                case gdb_field_blob:
                    columns += " BLOB";
                    break;
                default:
                    // Types not named above are stored as text. The declared type is not lost,
                    // since load_fields takes it from _fields and not from the column.
                    columns += " TEXT";
                    break;
                }
            }
            RETURN_IF_FAILED(m_db->exec(("CREATE TABLE " + def.physical() + " (" + columns + ")").c_str()));
            // The position is the zero-based index in def.fields. load_fields sorts by it, so a
            // table opened later has its fields in the order given here.
            for (std::size_t i = 0; i < def.fields.size(); ++i) {
                sqlite_statement field;
                RETURN_IF_FAILED(
                    m_db->prepare("INSERT INTO _fields(table_id, pos, name, type, length) VALUES(?1, ?2, ?3, ?4, ?5)", field));
                field.bind(1, def.id);
                field.bind(2, static_cast<std::int64_t>(i));
                field.bind(3, std::wstring_view(def.fields[i].name));
                field.bind(4, static_cast<std::int64_t>(def.fields[i].type));
                field.bind(5, static_cast<std::int64_t>(def.fields[i].length));
                RETURN_IF_FAILED(field.run());
            }
            RETURN_IF_FAILED(scope.commit());
            // Made after the commit: if this step fails, the call fails but the new table stays in
            // the file and OpenTable can open it.
            return make_table(*this, std::move(def), table);
        });
    }

    STDMETHOD(CreateQueryDef)(IQueryDef** definition) override;

    // ---- ISQLSyntax ----
    STDMETHOD(ParseTableName)(BSTR full_name, BSTR* database, BSTR* owner, BSTR* table) override
    {
        RETURN_HR_IF(E_POINTER, database == nullptr || owner == nullptr || table == nullptr);
        *database = *owner = *table = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring text = text_of(full_name);
            RETURN_HR_IF(E_INVALIDARG, has_nul(text));
            const qualified_name parts = parse_qualified_name(text);
            // The parts are collected in locals and handed out together, so a copy that fails
            // halfway leaves all three outputs null and frees what was made.
            unique_bstr d;
            unique_bstr o;
            unique_bstr t;
            RETURN_IF_FAILED(copy_text(parts.database, d.put()));
            RETURN_IF_FAILED(copy_text(parts.owner, o.put()));
            RETURN_IF_FAILED(copy_text(parts.table, t.put()));
            *database = d.release();
            *owner = o.release();
            *table = t.release();
            return S_OK;
        });
    }
    STDMETHOD(QualifyTableName)(BSTR database, BSTR owner, BSTR table, BSTR* full_name) override
    {
        RETURN_HR_IF(E_POINTER, full_name == nullptr);
        *full_name = nullptr;
        return com_guard([&]() -> HRESULT {
            const qualified_name parts{text_of(database), text_of(owner), text_of(table)};
            // The parts are checked one by one before joining; once joined, a bad part could no
            // longer be told from a separator.
            RETURN_HR_IF(E_INVALIDARG, !is_valid_name_part(parts.table, true) || !is_valid_name_part(parts.owner, false) ||
                                           !is_valid_name_part(parts.database, false));
            return copy_text(join_qualified_name(parts), full_name);
        });
    }
    STDMETHOD(QualifyColumnName)(BSTR table, BSTR column, BSTR* full_name) override
    {
        RETURN_HR_IF(E_POINTER, full_name == nullptr);
        *full_name = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring t = text_of(table);
            const std::wstring c = text_of(column);
            // The column must be a valid single name, but the table is checked just for NULs, so
            // it may itself be qualified: table "a.b" and column "c" give "a.b.c". An empty table
            // gives the column alone.
            RETURN_HR_IF(E_INVALIDARG, c.empty() || has_nul(t) || has_nul(c) || !is_valid_name_part(c, true));
            return copy_text(t.empty() ? c : t + L"." + c, full_name);
        });
    }

    // ---- ISystemTables ----
    STDMETHOD(QualifySystemTableName)(BSTR name, BSTR* qualified) override
    {
        RETURN_HR_IF(E_POINTER, qualified == nullptr);
        *qualified = nullptr;
        const std::wstring text = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, !is_valid_name_part(text, true));
        // The name comes back unchanged: system tables get no database or owner prefix.
        return copy_text(text, qualified);
    }

    // ---- IGeodatabaseRelease, IGeodatabaseSchema ----
    STDMETHOD(get_MajorVersion)(LONG* major) override { return info_number(L"release_major", major); }
    STDMETHOD(get_MinorVersion)(LONG* minor) override { return info_number(L"release_minor", minor); }
    STDMETHOD(get_IsCatalogSchema)(VARIANT_BOOL* catalog) override
    {
        RETURN_HR_IF(E_POINTER, catalog == nullptr);
        *catalog = VARIANT_FALSE;
        std::wstring schema;
        // write_layout stores either "catalog" or "legacy" under this key. A missing row is a
        // failure from info_text and is not taken for "legacy".
        RETURN_IF_FAILED(info_text(L"schema", schema));
        *catalog = schema == L"catalog" ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // ---- IGeodatabaseTransactions ----
    STDMETHOD(StartTransaction)() override
    {
        // User transactions do not nest: a second start fails and leaves the running one
        // untouched.
        RETURN_HR_IF(E_UNEXPECTED, m_db->in_user_transaction());
        // IMMEDIATE takes SQLite's write lock now, so a database that another connection is
        // writing to makes this call fail and not the first write inside the transaction.
        RETURN_IF_FAILED(m_db->exec("BEGIN IMMEDIATE"));
        // Set after BEGIN has succeeded, so a failed start leaves no transaction that would have
        // to be ended.
        m_db->set_user_transaction(true);
        return S_OK;
    }
    STDMETHOD(CommitTransaction)() override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_db->in_user_transaction());
        // SQLite rolls a transaction back by itself on some errors, such as a full disk. The
        // caller must learn that its changes are gone, hence a failure here, while
        // AbortTransaction reports the same state as success.
        if (m_db->transaction_lost()) {
            // SQLite undid it already: nothing of it is committed, and it is over.
            m_db->set_user_transaction(false);
            return E_ABORT;
        }
        const HRESULT hr = m_db->exec("COMMIT");
        // A failed commit that left SQLite's transaction open can still be committed again
        // or aborted; one that ended it has ended the user's too.
        if (SUCCEEDED(hr) || !m_db->transaction_open())
            m_db->set_user_transaction(false);
        return hr;
    }
    STDMETHOD(AbortTransaction)() override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_db->in_user_transaction());
        // The rollback the caller wants has already happened. Another ROLLBACK would fail because
        // no transaction is open, so clearing the mark is enough.
        if (m_db->transaction_lost()) {
            m_db->set_user_transaction(false);
            return S_OK;
        }
        const HRESULT hr = m_db->exec("ROLLBACK");
        // Cleared even when ROLLBACK fails, so an abort ends the user's transaction in every case
        // and a new one can be tried.
        m_db->set_user_transaction(false);
        return hr;
    }
    STDMETHOD(get_InTransaction)(VARIANT_BOOL* open) override
    {
        RETURN_HR_IF(E_POINTER, open == nullptr);
        *open = m_db->in_user_transaction() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    // ---- ICatalog ----
    STDMETHOD(FindItem)(REFGUID type, BSTR name, ICatalogItem** item) override
    {
        RETURN_HR_IF(E_POINTER, item == nullptr);
        *item = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring text = text_of(name);
            RETURN_HR_IF(E_INVALIDARG, has_nul(text));
            std::vector<catalog_record> records;
            // UNIQUE(type, name) allows at most one match, so the first record is the answer. The
            // name column is NOCASE, so "Roads" finds "roads".
            RETURN_IF_FAILED(read_items("type = ?1 AND name = ?2", type, &text, records));
            RETURN_HR_IF(gdb_e_not_found, records.empty());
            return make_catalog_item(std::move(records.front()), item);
        });
    }
    STDMETHOD(FindItems)(REFGUID type, ICatalogItems** items) override;
    STDMETHOD(get_ItemService)(ICatalogItemService** service) override
    {
        RETURN_HR_IF(E_POINTER, service == nullptr);
        *service = static_cast<ICatalogItemService*>(this);
        // The item service is another interface of this same object, so the caller's reference
        // keeps the whole geodatabase open.
        AddRef();
        return S_OK;
    }
    STDMETHOD(DeleteItem)(REFGUID id) override
    {
        return com_guard([&]() -> HRESULT {
            sqlite_statement remove;
            RETURN_IF_FAILED(m_db->prepare("DELETE FROM _catalog_items WHERE id = ?1", remove));
            // The id column compares exactly. This works because stored ids are written by the
            // same guid_text and so have the same form.
            remove.bind(1, std::wstring_view(guid_text(id)));
            RETURN_IF_FAILED(remove.run());
            // SQLite counts a delete that matches no row as a success; the number of changed rows
            // tells the two cases apart.
            return m_db->changes() > 0 ? S_OK : gdb_e_not_found;
        });
    }
    // Writes an item's current values over the row with its id. The type and the place in the
    // order are not touched. The values are read through the interface, so the item need not be
    // one of this layer's own objects.
    STDMETHOD(UpdateItem)(ICatalogItem* item) override
    {
        RETURN_HR_IF(E_POINTER, item == nullptr);
        return com_guard([&]() -> HRESULT {
            GUID id{};
            unique_bstr name;
            unique_bstr second;
            unique_bstr path;
            com_ptr<IDataElement> element;
            RETURN_IF_FAILED(item->get_ID(&id));
            RETURN_IF_FAILED(item->get_Name(name.put()));
            RETURN_IF_FAILED(item->get_SecondName(second.put()));
            RETURN_IF_FAILED(item->get_CatalogPath(path.put()));
            RETURN_IF_FAILED(item->get_DataElement(element.put()));
            const std::wstring name_text = text_of(name.get());
            RETURN_HR_IF(E_INVALIDARG, name_text.empty() || has_nul(name_text) || has_nul(text_of(second.get())) ||
                                           has_nul(text_of(path.get())));
            blob_bytes bytes;
            // Done before the statement is prepared, so an element that cannot be saved leaves the
            // row as it was.
            RETURN_IF_FAILED(object_bytes(element.get(), bytes));
            sqlite_statement update;
            RETURN_IF_FAILED(
                m_db->prepare("UPDATE _catalog_items SET name = ?1, name2 = ?2, path = ?3, element = ?4 WHERE id = ?5", update));
            update.bind(1, std::wstring_view(name_text));
            update.bind(2, text_of(second.get()));
            update.bind(3, text_of(path.get()));
            update.bind_blob(4, bytes);
            update.bind(5, std::wstring_view(guid_text(id)));
            // A name that another item of the same type holds breaks UNIQUE(type, name), and the
            // row keeps its old values.
            RETURN_IF_FAILED(update.run());
            // No changed row means that the item was deleted since it was read, or was never in
            // this geodatabase.
            return m_db->changes() > 0 ? S_OK : gdb_e_not_found;
        });
    }
    STDMETHOD(get_RootFolderPath)(BSTR* path) override { return copy_text(root_folder_path, path); }

    // ---- ICatalogItemService ----
    STDMETHOD(AddDataElement)(IDataElement* element, BSTR name, LONG, const GUID* id, ICatalogItem** item) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr || item == nullptr);
        *item = nullptr;
        return com_guard([&]() -> HRESULT {
            catalog_record record;
            com_ptr<IDataElementImpl> impl;
            // The element's kind is known through this interface alone, so an element without it
            // cannot be filed and is refused as a bad argument.
            RETURN_HR_IF(E_INVALIDARG, FAILED(element->QueryInterface(uuidof<IDataElementImpl>(), impl.put_void())));
            unique_bstr type_name;
            RETURN_IF_FAILED(impl->get_TypeName(type_name.put()));
            const std::wstring kind = text_of(type_name.get());
            // The catalog takes toolboxes and tools; the element's type name picks the item type,
            // and other kinds are refused before anything is written.
            if (kind == L"DEToolbox")
                record.type = gdb_item_type_toolbox;
            else if (kind == L"DETool")
                record.type = gdb_item_type_tool;
            else
                return E_INVALIDARG;
            unique_bstr element_name;
            unique_bstr path;
            RETURN_IF_FAILED(element->get_Name(element_name.put()));
            RETURN_IF_FAILED(element->get_CatalogPath(path.put()));
            // A null name means the element's own name. An empty but non-null name is not replaced
            // and fails the test below.
            record.name = name != nullptr ? text_of(name) : text_of(element_name.get());
            // Both names start out equal; they can differ once an item with a changed second name
            // goes through UpdateItem.
            record.second_name = record.name;
            record.path = text_of(path.get());
            RETURN_HR_IF(E_INVALIDARG, record.name.empty() || has_nul(record.name) || has_nul(record.path));
            RETURN_IF_FAILED(object_bytes(element, record.element));
            if (id != nullptr) {
                // A given id is used as it is; one that is already in the table makes the insert
                // fail on the primary key.
                record.id = *id;
            } else {
                // SQLite's random source supplies the 16 bytes of a new id, and the size is
                // checked before they are copied over the structure.
                sqlite_statement random;
                RETURN_IF_FAILED(m_db->prepare("SELECT randomblob(16)", random));
                RETURN_HR_IF(E_FAIL, random.step() != S_OK);
                const blob_bytes bytes = random.blob(0);
                RETURN_HR_IF(E_FAIL, bytes.size() != sizeof(GUID));
                std::memcpy(&record.id, bytes.data(), sizeof(GUID));
            }
            std::vector<catalog_record> existing;
            // The UNIQUE rule would stop a duplicate as well. Looking first lets the caller get
            // ERROR_ALREADY_EXISTS and not a general constraint failure.
            RETURN_IF_FAILED(read_items("type = ?1 AND name = ?2", record.type, &record.name, existing));
            RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), !existing.empty());
            sqlite_statement insert;
            // seq records the order of adding, by which read_items sorts. In an empty table
            // COALESCE turns the missing maximum into 0, so the first item gets 1; with 1 and 3
            // present the next gets 4.
            RETURN_IF_FAILED(m_db->prepare("INSERT INTO _catalog_items(id, type, name, name2, path, element, seq)"
                                           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, (SELECT COALESCE(MAX(seq), 0) + 1 FROM _catalog_items))",
                                           insert));
            insert.bind(1, std::wstring_view(guid_text(record.id)));
            insert.bind(2, std::wstring_view(guid_text(record.type)));
            insert.bind(3, std::wstring_view(record.name));
            insert.bind(4, std::wstring_view(record.second_name));
            insert.bind(5, std::wstring_view(record.path));
            insert.bind_blob(6, record.element);
            RETURN_IF_FAILED(insert.run());
            return make_catalog_item(std::move(record), item);
        });
    }

    // ---- IUserMetadataStore ----
    STDMETHOD(ReadMetadata)(BSTR name, LONG dataset_type, IPropertySet** metadata) override
    {
        RETURN_HR_IF(E_POINTER, metadata == nullptr);
        *metadata = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring text = text_of(name);
            RETURN_HR_IF(E_INVALIDARG, has_nul(text));
            sqlite_statement select;
            RETURN_IF_FAILED(m_db->prepare("SELECT data FROM _user_metadata WHERE name = ?1 AND dataset_type = ?2", select));
            select.bind(1, std::wstring_view(text));
            select.bind(2, static_cast<std::int64_t>(dataset_type));
            const HRESULT hr = select.step();
            RETURN_IF_FAILED(hr);
            // No row is not an error: the caller gets S_FALSE and a null property set.
            if (hr != S_OK)
                return S_FALSE;
            return object_from_bytes(select.blob(0), IID_IPropertySet, reinterpret_cast<void**>(metadata));
        });
    }
    STDMETHOD(WriteMetadata)(BSTR name, LONG dataset_type, IPropertySet* metadata) override
    {
        RETURN_HR_IF(E_POINTER, metadata == nullptr);
        return com_guard([&]() -> HRESULT {
            const std::wstring text = text_of(name);
            RETURN_HR_IF(E_INVALIDARG, text.empty() || has_nul(text));
            blob_bytes bytes;
            RETURN_IF_FAILED(object_bytes(metadata, bytes));
            sqlite_statement upsert;
            // One statement both inserts and replaces: when the name and dataset type are present,
            // "excluded" stands for the row that could not be inserted, and its data overwrites
            // the old. The conflict columns have to match the table's primary key.
            RETURN_IF_FAILED(m_db->prepare("INSERT INTO _user_metadata(name, dataset_type, data) VALUES(?1, ?2, ?3)"
                                           " ON CONFLICT(name, dataset_type) DO UPDATE SET data = excluded.data",
                                           upsert));
            upsert.bind(1, std::wstring_view(text));
            upsert.bind(2, static_cast<std::int64_t>(dataset_type));
            upsert.bind_blob(3, bytes);
            return upsert.run();
        });
    }
    STDMETHOD(DeleteMetadata)(BSTR name, LONG dataset_type) override
    {
        return com_guard([&]() -> HRESULT {
            sqlite_statement remove;
            RETURN_IF_FAILED(m_db->prepare("DELETE FROM _user_metadata WHERE name = ?1 AND dataset_type = ?2", remove));
            remove.bind(1, text_of(name));
            remove.bind(2, static_cast<std::int64_t>(dataset_type));
            RETURN_IF_FAILED(remove.run());
            // Deleting metadata that is not there gives S_FALSE, a success code, unlike
            // DeleteItem, which fails for a missing item.
            return m_db->changes() > 0 ? S_OK : S_FALSE;
        });
    }
    STDMETHOD(RenameMetadata)(BSTR name, LONG dataset_type, BSTR new_name) override
    {
        return com_guard([&]() -> HRESULT {
            const std::wstring target = text_of(new_name);
            RETURN_HR_IF(E_INVALIDARG, target.empty() || has_nul(target));
            sqlite_statement update;
            // The row moves to the new name and keeps its dataset type and data. Changing just the
            // case, "roads" to "Roads", works, since the row does not conflict with itself.
            RETURN_IF_FAILED(m_db->prepare("UPDATE _user_metadata SET name = ?1 WHERE name = ?2 AND dataset_type = ?3", update));
            update.bind(1, std::wstring_view(target));
            update.bind(2, text_of(name));
            update.bind(3, static_cast<std::int64_t>(dataset_type));
            const HRESULT hr = update.run();
            RETURN_HR_IF(E_INVALIDARG, hr == E_INVALIDARG);  // the new name holds metadata already
            RETURN_IF_FAILED(hr);
            return m_db->changes() > 0 ? S_OK : S_FALSE;
        });
    }

    // Items of `where` (the layer's own condition texts), in the order they were added.
    HRESULT read_items(const char* where, const GUID& type, const std::wstring* name, std::vector<catalog_record>& records)
    {
        sqlite_statement select;
        // The condition becomes part of the statement text, so it must be fixed text from the
        // code; outside values go through the parameters. ?1 is the type, and ?2 must occur in the
        // condition exactly when `name` is not null.
        RETURN_IF_FAILED(m_db->prepare(std::string("SELECT id, type, name, name2, path, element FROM _catalog_items WHERE ") +
                                           where + " ORDER BY seq",
                                       select));
        select.bind(1, std::wstring_view(guid_text(type)));
        if (name != nullptr)
            select.bind(2, std::wstring_view(*name));
        HRESULT hr = S_OK;
        // step gives S_OK for each row, another success code after the last one and a failure on
        // error, which is why the result is looked at again after the loop.
        while ((hr = select.step()) == S_OK) {
            catalog_record record;
            // A row whose ids cannot be read fails the whole read, so that a damaged catalog does
            // not pass for a shorter one.
            RETURN_HR_IF(E_FAIL, !guid_from_text(select.text(0), record.id) || !guid_from_text(select.text(1), record.type));
            record.name = select.text(2);
            record.second_name = select.text(3);
            record.path = select.text(4);
            record.element = select.blob(5);
            records.push_back(std::move(record));
        }
        // Turns the end-of-rows code into S_OK; callers tell "none found" by the empty vector.
        return FAILED(hr) ? hr : S_OK;
    }

protected:
    // Each interface base sits at its own place in the object, so the cast to that base has to
    // come before the pointer becomes void*. A new interface on the class needs a line here to be
    // reachable.
    void* find(REFIID iid) noexcept override
    {
        if (iid == IID_IWorkspace)
            return static_cast<IWorkspace*>(this);
        if (iid == IID_IDataset)
            return static_cast<IDataset*>(this);
        if (iid == uuidof<ITableWorkspace>())
            return static_cast<ITableWorkspace*>(this);
        if (iid == uuidof<ISQLSyntax>())
            return static_cast<ISQLSyntax*>(this);
        if (iid == uuidof<ISystemTables>())
            return static_cast<ISystemTables*>(this);
        if (iid == uuidof<IGeodatabaseRelease>())
            return static_cast<IGeodatabaseRelease*>(this);
        if (iid == uuidof<IGeodatabaseSchema>())
            return static_cast<IGeodatabaseSchema*>(this);
        if (iid == uuidof<IGeodatabaseTransactions>())
            return static_cast<IGeodatabaseTransactions*>(this);
        if (iid == uuidof<ICatalog>())
            return static_cast<ICatalog*>(this);
        if (iid == uuidof<ICatalogItemService>())
            return static_cast<ICatalogItemService*>(this);
        if (iid == uuidof<IUserMetadataStore>())
            return static_cast<IUserMetadataStore*>(this);
        return nullptr;
    }
    // COM compares objects by their IUnknown pointer, so one base has to be chosen and kept;
    // unknown() and Start use the same one.
    void* identity() noexcept override { return static_cast<IWorkspace*>(this); }

private:
    static HRESULT answer_false(VARIANT_BOOL* flag)
    {
        RETURN_HR_IF(E_POINTER, flag == nullptr);
        *flag = VARIANT_FALSE;
        return S_OK;
    }

    HRESULT info_text(const wchar_t* key, std::wstring& value)
    {
        sqlite_statement select;
        RETURN_IF_FAILED(m_db->prepare("SELECT value FROM _gdb_info WHERE key = ?1", select));
        select.bind(1, std::wstring_view(key));
        const HRESULT hr = select.step();
        RETURN_IF_FAILED(hr);
        // The keys asked for are written when the file is made, so a missing one is a failure and
        // not an empty value.
        RETURN_HR_IF(E_FAIL, hr != S_OK);
        value = select.text(0);
        return S_OK;
    }

    HRESULT info_number(const wchar_t* key, LONG* number)
    {
        RETURN_HR_IF(E_POINTER, number == nullptr);
        *number = -1;
        return com_guard([&]() -> HRESULT {
            std::wstring text;
            RETURN_IF_FAILED(info_text(key, text));
            std::size_t used = 0;
            // stol throws for text that is no number or is out of range, and com_guard turns that
            // into a failure code; the output then stays at -1.
            const long value = std::stol(text, &used);
            // stol stops at the first character it cannot use: "10x" reads as 10 with 2 of 3
            // characters used, and is refused here.
            RETURN_HR_IF(E_FAIL, used != text.size());
            *number = static_cast<LONG>(value);
            return S_OK;
        });
    }

    // Every class registered in the category of workspace extensions that takes control.
    void LoadExtensions()
    {
        // The classes are collected first and created afterwards, so no extension code runs while
        // the registry keys are being counted through by index, when an added or removed key would
        // shift the positions.
        std::vector<CLSID> classes;
        unique_hkey clsid_key;
        // Without a readable class list there are no extensions, and the geodatabase opens all the
        // same.
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, KEY_READ, clsid_key.put()) != ERROR_SUCCESS)
            return;
        wchar_t category[40] = {};
        StringFromGUID2(CATID_WorkspaceExtensions, category, 40);
        for (DWORD index = 0;; ++index) {
            wchar_t name[64] = {};
            // Set anew for each key, because the call replaces the buffer size with the length of
            // the name it returned.
            DWORD chars = 64;
            if (RegEnumKeyExW(clsid_key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            // A class belongs to the category when this subkey exists: its identifier, then
            // "Implemented Categories", then the category's identifier. The subkey's contents do
            // not matter.
            const std::wstring sub = std::wstring(name) + L"\\Implemented Categories\\" + category;
            unique_hkey implemented;
            CLSID clsid{};
            if (RegOpenKeyExW(clsid_key.get(), sub.c_str(), 0, KEY_READ, implemented.put()) == ERROR_SUCCESS &&
                SUCCEEDED(CLSIDFromString(name, &clsid)))
                classes.push_back(clsid);
        }
        for (const CLSID& clsid : classes) {
            com_ptr<IWorkspaceExtensionControl> extension;
            // A class that cannot be created or lacks the control interface is passed over, so a
            // broken extension does not keep the geodatabase from opening.
            if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceExtensionControl>(),
                                        extension.put_void())))
                continue;
            // Made for the first extension that could be created, then shared by those that
            // follow; a geodatabase without extensions has no helper.
            if (!m_helper) {
                m_helper_object = new WorkspaceHelper(static_cast<IWorkspace*>(this));
                // A new object has a count of zero; this is the reference that attach then takes
                // over without counting again.
                m_helper_object->AddRef();
                m_helper.attach(m_helper_object);
            }
            // An extension that refuses Init is released at the end of this round and gets no
            // Shutdown later.
            if (SUCCEEDED(extension->Init(m_helper.get())))
                m_extensions.push_back(std::move(extension));
        }
    }

    // Declared first and so destroyed last, after the members that may still use the connection.
    std::unique_ptr<sqlite_connection> m_db;
    // Constant, so the destructor looks under the very key Start registered, even when the file
    // was moved or deleted in between.
    const std::wstring m_key;
    // The aggregated object's own unknown (counted), or null.
    IUnknown* m_inner = nullptr;
    com_ptr<IWorkspaceHelper> m_helper;
    // The same object as m_helper, uncounted, kept by its class because Close is not part of the
    // interface. Null until the first extension is created.
    WorkspaceHelper* m_helper_object = nullptr;
    std::vector<com_ptr<IWorkspaceExtensionControl>> m_extensions;
};

// ---- Query definitions ---------------------------------------------------------------------

class QueryDef final : public gdb_object, public IQueryDef {
public:
    // m_gdb gives access to the class's own methods, and m_hold is the counted reference that
    // keeps the geodatabase open while the definition lives.
    explicit QueryDef(Geodatabase* gdb) : m_gdb(gdb), m_hold(static_cast<IWorkspace*>(gdb)) {}
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_Tables)(BSTR* tables) override { return copy_text(m_tables, tables); }
    STDMETHOD(put_Tables)(BSTR tables) override { return keep(m_tables, tables); }
    STDMETHOD(get_SubFields)(BSTR* fields) override { return copy_text(m_sub_fields, fields); }
    STDMETHOD(put_SubFields)(BSTR fields) override { return keep(m_sub_fields, fields); }
    STDMETHOD(get_WhereClause)(BSTR* clause) override { return copy_text(m_where, clause); }
    STDMETHOD(put_WhereClause)(BSTR clause) override { return keep(m_where, clause); }

    STDMETHOD(Evaluate)(ICursor** cursor) override
    {
        RETURN_HR_IF(E_POINTER, cursor == nullptr);
        *cursor = nullptr;
        return com_guard([&]() -> HRESULT {
            // Exactly one table can be queried: a comma, as in "a, b", would mean a join and is
            // refused. The setters store what they get, so the tables text is checked here.
            RETURN_HR_IF(E_INVALIDARG, m_tables.empty() || has_nul(m_tables) || m_tables.find(L',') != std::wstring::npos);
            table_def def;
            // Looked up on each evaluation, so a definition may be filled before its table exists
            // and sees the table's current fields.
            RETURN_IF_FAILED(m_gdb->find_table(parse_qualified_name(m_tables), def));
            unique_bstr fields(SysAllocStringLen(m_sub_fields.data(), static_cast<UINT>(m_sub_fields.size())));
            unique_bstr where(SysAllocStringLen(m_where.data(), static_cast<UINT>(m_where.size())));
            return run_query(*m_gdb, def, fields.get(), where.get(), cursor);
        });
    }

protected:
    void* find(REFIID iid) noexcept override { return iid == uuidof<IQueryDef>() ? static_cast<IQueryDef*>(this) : nullptr; }
    void* identity() noexcept override { return static_cast<IQueryDef*>(this); }

private:
    static HRESULT keep(std::wstring& slot, BSTR text)
    {
        return com_guard([&] {
            slot = text_of(text);
            return S_OK;
        });
    }

    Geodatabase* m_gdb;
    com_ptr<IWorkspace> m_hold;
    std::wstring m_tables;
    // A definition whose subfields were not set asks for all fields.
    std::wstring m_sub_fields = L"*";
    std::wstring m_where;
};

// Defined down here because making a QueryDef needs the complete class, which in turn needs the
// complete Geodatabase.
STDMETHODIMP Geodatabase::CreateQueryDef(IQueryDef** definition) { return make_object<QueryDef>(definition, this); }

// ---- Catalog item lists -----------------------------------------------------------------------

class CatalogItems final : public gdb_object, public ICatalogItems {
public:
    // A snapshot: the records were read in full when the list was made, so items added, changed or
    // deleted later do not show in it.
    explicit CatalogItems(std::vector<catalog_record> records) : m_records(std::move(records)) {}
    GDB_OBJECT_UNKNOWN()
    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = static_cast<LONG>(m_records.size());
        return S_OK;
    }
    STDMETHOD(get_Item)(LONG index, ICatalogItem** item) override
    {
        RETURN_HR_IF(E_POINTER, item == nullptr);
        *item = nullptr;
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= m_records.size());
        // The record is copied into a new item, so changing one item alters neither the list nor
        // another item from the same index.
        return make_catalog_item(m_records[static_cast<std::size_t>(index)], item);
    }

protected:
    void* find(REFIID iid) noexcept override
    {
        return iid == uuidof<ICatalogItems>() ? static_cast<ICatalogItems*>(this) : nullptr;
    }
    void* identity() noexcept override { return static_cast<ICatalogItems*>(this); }

private:
    const std::vector<catalog_record> m_records;
};

STDMETHODIMP Geodatabase::FindItems(REFGUID type, ICatalogItems** items)
{
    RETURN_HR_IF(E_POINTER, items == nullptr);
    *items = nullptr;
    return com_guard([&]() -> HRESULT {
        std::vector<catalog_record> records;
        // The condition has no ?2, so the name is null. When nothing matches, the caller gets an
        // empty list and S_OK, while FindItem fails in that case.
        RETURN_IF_FAILED(read_items("type = ?1", type, nullptr, records));
        return make_object<CatalogItems>(items, std::move(records));
    });
}

// ---- Making and opening files -------------------------------------------------------------------

HRESULT start_geodatabase(std::unique_ptr<sqlite_connection> db, IWorkspace** workspace)
{
    return com_guard([&]() -> HRESULT {
        com_ptr<Geodatabase> made;
        // The new object starts at a count of zero and attach does not count, so the AddRef below
        // supplies the reference that `made` gives up at the end.
        made.attach(new Geodatabase(std::move(db)));
        made->AddRef();
        made->Start();
        *workspace = static_cast<IWorkspace*>(made.get());
        (*workspace)->AddRef();
        // The caller has its own reference by now; when `made` goes, the count falls from 2 to 1,
        // apart from references others took during Start.
        return S_OK;
    });
}

HRESULT write_layout(sqlite_connection& db, const geodatabase_layout& layout)
{
    // SQLite can undo table creation like other writes, so the layout tables and the info rows are
    // committed together.
    write_scope scope(db);
    RETURN_IF_FAILED(scope.started());
    RETURN_IF_FAILED(db.exec(layout_sql));
    // OpenLocalGeodatabase accepts just these two schema words, so a new one has to be added there
    // too.
    const std::pair<const wchar_t*, std::wstring> info[] = {
        {L"schema", layout.catalog_schema ? L"catalog" : L"legacy"},
        {L"release_major", std::to_wstring(layout.release_major)},
        {L"release_minor", std::to_wstring(layout.release_minor)},
    };
    for (const auto& [key, value] : info) {
        sqlite_statement insert;
        RETURN_IF_FAILED(db.prepare("INSERT INTO _gdb_info(key, value) VALUES(?1, ?2)", insert));
        insert.bind(1, std::wstring_view(key));
        insert.bind(2, std::wstring_view(value));
        RETURN_IF_FAILED(insert.run());
    }
    return scope.commit();
}

}  // namespace

HRESULT geodatabase_core::find_table(const qualified_name& name, table_def& table)
{
    sqlite_statement select;
    RETURN_IF_FAILED(connection().prepare("SELECT id FROM _tables WHERE db = ?1 AND owner = ?2 AND name = ?3", select));
    select.bind(1, std::wstring_view(name.database));
    select.bind(2, std::wstring_view(name.owner));
    select.bind(3, std::wstring_view(name.table));
    const HRESULT hr = select.step();
    RETURN_IF_FAILED(hr);
    // A separate code for "no such table" matters to CreateTable, which goes on for this one and
    // stops for other failures.
    RETURN_HR_IF(gdb_e_table_not_found, hr != S_OK);
    // Starts from an empty definition, so nothing the caller left in it survives.
    table = table_def{};
    table.id = select.integer(0);
    return load_fields(table);
}

// Fills in the name and fields of the table whose id is set. The name comes from the stored row,
// so it has the case used at creation, whatever case the caller looked for.
HRESULT geodatabase_core::load_fields(table_def& table)
{
    sqlite_statement names;
    RETURN_IF_FAILED(connection().prepare("SELECT db, owner, name FROM _tables WHERE id = ?1", names));
    names.bind(1, table.id);
    RETURN_HR_IF(gdb_e_table_not_found, names.step() != S_OK);
    table.name = qualified_name{names.text(0), names.text(1), names.text(2)};
    sqlite_statement fields;
    RETURN_IF_FAILED(connection().prepare("SELECT name, type, length FROM _fields WHERE table_id = ?1 ORDER BY pos", fields));
    fields.bind(1, table.id);
    table.fields.clear();
    std::size_t oid_fields = 0;
    HRESULT hr = S_OK;
    while ((hr = fields.step()) == S_OK) {
        field_def def{fields.text(0), static_cast<LONG>(fields.integer(1)), static_cast<LONG>(fields.integer(2))};
        if (def.type == gdb_field_object_id) {
            // Taken before the push_back, so the size is the index this field is about to get: 0
            // when the object id comes first.
            table.oid_field = table.fields.size();
            ++oid_fields;
        }
        table.fields.push_back(std::move(def));
    }
    // The loop ends on errors too; without this test a failed read would pass for a table with
    // fewer fields.
    RETURN_IF_FAILED(hr);
    // A file whose definitions were damaged from outside.
    RETURN_HR_IF(E_FAIL, oid_fields != 1);
    return S_OK;
}

}  // namespace data_access

HRESULT CreateLocalGeodatabase(const std::wstring& path, const geodatabase_layout& layout, IWorkspace** workspace)
{
    using namespace data_access;
    RETURN_HR_IF(E_POINTER, workspace == nullptr);
    *workspace = nullptr;
    return com_guard([&]() -> HRESULT {
        std::unique_ptr<sqlite_connection> db;
        // Returns at once, before the clean-up below is in play, so when opening fails, whatever
        // is at `path` is not deleted.
        RETURN_IF_FAILED(sqlite_connection::open(path, true, db));
        // From here on failures are carried in hr and not returned, so that they all reach the
        // clean-up that removes the half-made file.
        HRESULT hr = write_layout(*db, layout);
        com_ptr<IWorkspace> made;
        if (SUCCEEDED(hr))
            hr = start_geodatabase(std::move(db), made.put());
        // The toolboxes table belongs to the legacy schema; a catalog geodatabase keeps its
        // toolboxes as catalog items, so the option has no effect there.
        if (SUCCEEDED(hr) && !layout.catalog_schema && layout.toolboxes_table) {
            com_ptr<IFields> fields;
            hr = CoCreateInstance(CLSID_Fields, nullptr, CLSCTX_INPROC_SERVER, uuidof<IFields>(), fields.put_void());
            struct column {
                const wchar_t* name;
                LONG type;
            };
            const column columns[] = {{L"OBJECTID", gdb_field_object_id}, {L"Name", gdb_field_text},
                                      {L"Owner", gdb_field_text},         {L"DatabaseName", gdb_field_text},
                                      {L"Alias", gdb_field_text},         {L"DisplayName", gdb_field_text},
                                      {L"HelpFile", gdb_field_text},      {L"HelpContext", gdb_field_integer}};
            for (const auto& c : columns) {
                // Covers both a failed Fields object and a failed earlier column; `fields` must
                // not be used after the first.
                if (FAILED(hr))
                    break;
                // Leaves out this one column when the layout does not want it; the others keep
                // their order.
                if (!layout.display_name_column && std::wstring_view(c.name) == L"DisplayName")
                    continue;
                com_ptr<IFieldEdit> field;
                hr = CoCreateInstance(CLSID_Field, nullptr, CLSCTX_INPROC_SERVER, uuidof<IFieldEdit>(), field.put_void());
                if (SUCCEEDED(hr)) {
                    unique_bstr name(SysAllocString(c.name));
                    field->put_Name(name.get());
                    field->put_Type(c.type);
                    field->put_Length(0);
                    hr = fields.as<IFieldsEdit>()->AddField(field.as<IField>().get());
                }
            }
            com_ptr<ITable> table;
            if (SUCCEEDED(hr)) {
                unique_bstr name(SysAllocString(L"GDB_Toolboxes"));
                // Goes through the public CreateTable, so this table gets the same description
                // rows as a user's table and OpenTable can open it.
                hr = made.as<ITableWorkspace>()->CreateTable(name.get(), fields.get(), nullptr, nullptr, nullptr, table.put());
            }
        }
        if (FAILED(hr)) {
            // The file has to be closed before it is removed. The connection is in `made` when the
            // geodatabase was started and still in `db` when writing the layout failed, so both
            // are let go.
            made = nullptr;
            db.reset();
            // With an error code remove does not throw, so a missing "-wal" or "-shm" file is no
            // problem and the caller gets the failure that started the clean-up.
            std::error_code error;
            const std::string file = text::to_utf8(path);
            for (const char* suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(file + suffix, error);
            return hr;
        }
        *workspace = made.detach();
        return S_OK;
    });
}

HRESULT OpenLocalGeodatabase(const std::wstring& path, IWorkspace** workspace)
{
    using namespace data_access;
    RETURN_HR_IF(E_POINTER, workspace == nullptr);
    *workspace = nullptr;
    return com_guard([&]() -> HRESULT {
        // A file that is already open in this process gives the same object again, so its callers
        // share one connection and one user transaction.
        const auto found = live_geodatabases().find(file_key(path));
        if (found != live_geodatabases().end()) {
            *workspace = static_cast<IWorkspace*>(found->second);
            (*workspace)->AddRef();
            return S_OK;
        }
        std::unique_ptr<sqlite_connection> db;
        RETURN_IF_FAILED(sqlite_connection::open(path, false, db));
        sqlite_statement probe;
        // SQLite does not read a file when it opens it, so a file that is no database, or a
        // database without the layout, shows itself here. Both become E_FAIL.
        RETURN_HR_IF(E_FAIL, FAILED(db->prepare("SELECT value FROM _gdb_info WHERE key = 'schema'", probe)));
        RETURN_HR_IF(E_FAIL, probe.step() != S_OK);
        const std::wstring schema = probe.text(0);
        // An unknown schema word is refused before the object is made, so no extension is loaded
        // for such a file.
        RETURN_HR_IF(E_FAIL, schema != L"legacy" && schema != L"catalog");
        return start_geodatabase(std::move(db), workspace);
    });
}

LONGLONG LocalGeodatabaseStatementsPrepared(IUnknown* workspace)
{
    com_ptr<IWorkspace> as_workspace;
    // A null pointer, or an object that is no workspace, gives -1, which cannot be mistaken for a
    // count.
    if (workspace == nullptr || FAILED(workspace->QueryInterface(IID_IWorkspace, as_workspace.put_void())) || !as_workspace)
        return -1;
    // A cross-cast from one base of the object to another; it gives null for a workspace of
    // another class, which then also yields -1.
    auto* core = dynamic_cast<data_access::geodatabase_core*>(as_workspace.get());
    return core ? static_cast<LONGLONG>(core->connection().statements_prepared()) : -1;
}
