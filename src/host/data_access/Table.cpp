// Tables, their fields, rows and cursors, and the value conversions between the declared
// field types and VARIANTs.
#include <algorithm>
#include <limits>
#include <memory>

#include "host/data_access/data_access_internal.h"
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "platform/com_activation.h"

namespace data_access {

namespace {

// Identifiers are 64-bit in the database but leave through LONG in get_OID and as VT_I4 in
// to_variant. CreateRow refuses anything above this limit of 2147483647, so that those casts do
// not change a new row's identifier.
constexpr std::int64_t max_oid = std::numeric_limits<LONG>::max();

// ---- Fields -----------------------------------------------------------------------------------

class Field final : public gdb_object, public IField {
public:
    // The object keeps its own constant copy of the definition, so it stays valid and unchanged
    // after the table or cursor it came from is gone.
    explicit Field(field_def def) : m_def(std::move(def)) {}
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_Name)(BSTR* name) override { return copy_text(m_def.name, name); }
    // There is no separate alias in the definition; the field's name serves for both.
    STDMETHOD(get_AliasName)(BSTR* alias) override { return copy_text(m_def.name, alias); }
    STDMETHOD(get_Type)(LONG* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = m_def.type;
        return S_OK;
    }
    STDMETHOD(get_Length)(LONG* length) override
    {
        RETURN_HR_IF(E_POINTER, length == nullptr);
        *length = m_def.length;
        return S_OK;
    }

protected:
    void* find(REFIID iid) noexcept override { return iid == uuidof<IField>() ? static_cast<IField*>(this) : nullptr; }
    void* identity() noexcept override { return static_cast<IField*>(this); }

private:
    const field_def m_def;
};

// A list of definitions in the order its maker chose. For a cursor over some of the fields, index
// 0 is the first selected field, not the first field of the table, and that is the same numbering
// IRow::get_Value takes.
class Fields final : public gdb_object, public IFields {
public:
    explicit Fields(std::vector<field_def> defs) : m_defs(std::move(defs)) {}
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_FieldCount)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = static_cast<LONG>(m_defs.size());
        return S_OK;
    }
    STDMETHOD(get_Field)(LONG index, IField** field) override
    {
        RETURN_HR_IF(E_POINTER, field == nullptr);
        *field = nullptr;
        // The sign is tested before the cast to an unsigned type, so a negative index is refused
        // as such and the comparison with size() sees real positions.
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= m_defs.size());
        // Each call makes a new Field object, so two calls with one index give different pointers
        // with equal content.
        return make_object<Field>(field, m_defs[static_cast<std::size_t>(index)]);
    }
    // A missing name is not an error: the result is S_OK with an index of -1. Callers have to test
    // the index before they use it.
    STDMETHOD(FindField)(BSTR name, LONG* index) override
    {
        RETURN_HR_IF(E_POINTER, index == nullptr);
        *index = -1;
        const std::wstring wanted = text_of(name);
        for (std::size_t i = 0; i < m_defs.size(); ++i)
            if (same_name(m_defs[i].name, wanted)) {
                *index = static_cast<LONG>(i);
                break;
            }
        return S_OK;
    }

protected:
    void* find(REFIID iid) noexcept override { return iid == uuidof<IFields>() ? static_cast<IFields*>(this) : nullptr; }
    void* identity() noexcept override { return static_cast<IFields*>(this); }

private:
    const std::vector<field_def> m_defs;
};

// Turns positions in the table into definitions, in the order of the list. The indexes are not
// checked here; they must come from `every_field` or from `table_def::find` with -1 already
// removed.
std::vector<field_def> defs_of(const table_def& table, const field_list& list)
{
    std::vector<field_def> defs;
    for (LONG index : list.indexes)
        defs.push_back(table.fields[static_cast<std::size_t>(index)]);
    return defs;
}

// The list 0, 1, 2 and so on, with the object identifier field included. With it a row's index
// equals the table's field index.
field_list every_field(const table_def& table)
{
    field_list list;
    for (std::size_t i = 0; i < table.fields.size(); ++i)
        list.indexes.push_back(static_cast<LONG>(i));
    return list;
}

// ---- Rows -------------------------------------------------------------------------------------

// What rows and cursors of one table share: the table's definition and the geodatabase.
struct table_state {
    // A plain pointer that is good just as long as `gdb_hold` below keeps the geodatabase alive,
    // so the two must be set together from the same geodatabase.
    geodatabase_core* gdb;
    com_ptr<IUnknown> gdb_hold;
    table_def def;
};

// One record in memory. `m_fields.indexes` and `m_data.cells` run in parallel: cell i belongs to
// table field `indexes[i]`. With the list {0, 3}, a caller's index 1 means cell 1 and table field
// 3. Changes stay in the cells until Store writes them.
class Row final : public gdb_object, public IRow {
public:
    Row(std::shared_ptr<table_state> table, field_list fields, row_data data)
        : m_table(std::move(table)), m_fields(std::move(fields)), m_data(std::move(data))
    {
    }
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_Value)(LONG index, VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        // The old content is overwritten without being released, as for any out parameter, so the
        // caller must not pass a VARIANT that still owns something.
        VariantInit(value);
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= m_fields.indexes.size());
        // The identifier is passed beside the cell because the cell of an object identifier field
        // is left empty; to_variant takes the value from `oid` for that type.
        return to_variant(m_data.cells[static_cast<std::size_t>(index)], field(index).type, m_data.oid, value);
    }

    STDMETHOD(put_Value)(LONG index, VARIANT value) override
    {
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= m_fields.indexes.size());
        // The identifier is the key Store and Delete use to find the record, so it cannot be set
        // like other values.
        RETURN_HR_IF(E_INVALIDARG, field(index).type == gdb_field_object_id);
        return com_guard([&]() -> HRESULT {
            // Conversion goes to a separate cell first. If it fails, the row keeps the value it
            // had.
            cell c;
            RETURN_IF_FAILED(from_variant(value, field(index).type, c));
            m_data.cells[static_cast<std::size_t>(index)] = std::move(c);
            return S_OK;
        });
    }

    STDMETHOD(get_Fields)(IFields** fields) override { return make_object<Fields>(fields, defs_of(m_table->def, m_fields)); }

    STDMETHOD(get_OID)(LONG* oid) override
    {
        RETURN_HR_IF(E_POINTER, oid == nullptr);
        *oid = static_cast<LONG>(m_data.oid);
        return S_OK;
    }

    // Inserts the record, or updates it when the identifier is already there, in one statement.
    // For fields OBJECTID, Name and Size the columns are those three, the values "?1, ?2, ?3", and
    // the update part sets Name and Size from `excluded`. A row read with some of the fields names
    // just those columns, so an update leaves the others as they are.
    STDMETHOD(Store)() override
    {
        return com_guard([&]() -> HRESULT {
            const table_def& def = m_table->def;
            std::string columns = quote_identifier(def.fields[def.oid_field].name);
            std::string values = "?1";
            std::string updates;
            int parameter = 2;
            for (std::size_t i = 0; i < m_fields.indexes.size(); ++i) {
                const field_def& f = def.fields[static_cast<std::size_t>(m_fields.indexes[i])];
                // The key is already in as ?1. Skipping it here must match the skip in the binding
                // loop below, or each later value would go to the wrong parameter.
                if (f.type == gdb_field_object_id)
                    continue;
                // The length counts wchar_t units and 0 means no limit. With a length of 5, five
                // units pass and six give gdb_e_value_too_long. The check sits here, not in
                // put_Value, so an overlong text can be set but not stored; nothing has been
                // written at this point.
                if (f.type == gdb_field_text && f.length > 0 && std::holds_alternative<std::wstring>(m_data.cells[i]) &&
                    std::get<std::wstring>(m_data.cells[i]).size() > static_cast<std::size_t>(f.length))
                    return gdb_e_value_too_long;
                const std::string column = quote_identifier(f.name);
                columns += ", " + column;
                values += ", ?" + std::to_string(parameter++);
                updates += (updates.empty() ? "" : ", ") + column + " = excluded." + column;
            }
            std::string sql = "INSERT INTO " + def.physical() + " (" + columns + ") VALUES (" + values + ")";
            sql += " ON CONFLICT(" + quote_identifier(def.fields[def.oid_field].name) + ") DO ";
            // A row that carries no field besides the identifier has nothing to update, and
            // "UPDATE SET" with an empty list is not valid SQL. DO NOTHING leaves such an existing
            // record alone.
            sql += updates.empty() ? std::string("NOTHING") : "UPDATE SET " + updates;
            // One statement: it happens whole or not at all without a savepoint of its own.
            sqlite_connection& db = m_table->gdb->connection();
            cached_statement insert(db);
            RETURN_IF_FAILED(insert.prepare(sql));
            insert->bind(1, m_data.oid);
            // The count starts again at 2 to walk the same parameter numbers as the loop that
            // wrote the text.
            parameter = 2;
            for (std::size_t i = 0; i < m_fields.indexes.size(); ++i) {
                const field_def& f = def.fields[static_cast<std::size_t>(m_fields.indexes[i])];
                if (f.type == gdb_field_object_id)
                    continue;
                const cell& c = m_data.cells[i];
                // The cell's own content picks the binding, not the field type. An empty cell
                // holds none of the three and is bound as NULL.
                if (std::holds_alternative<std::int64_t>(c))
                    insert->bind(parameter, std::get<std::int64_t>(c));
                else if (std::holds_alternative<std::wstring>(c))
                    insert->bind(parameter, std::wstring_view(std::get<std::wstring>(c)));
                else if (std::holds_alternative<blob_bytes>(c))
                    insert->bind_blob(parameter, std::get<blob_bytes>(c));
                else
                    insert->bind_null(parameter);
                ++parameter;
            }
            return insert->run();
        });
    }

    STDMETHOD(Delete)() override
    {
        return com_guard([&]() -> HRESULT {
            const table_def& def = m_table->def;
            sqlite_connection& db = m_table->gdb->connection();
            sqlite_statement remove;
            RETURN_IF_FAILED(db.prepare(
                "DELETE FROM " + def.physical() + " WHERE " + quote_identifier(def.fields[def.oid_field].name) + " = ?1", remove));
            remove.bind(1, m_data.oid);
            RETURN_IF_FAILED(remove.run());
            // A DELETE that matches nothing succeeds in SQLite, so the count of changed rows tells
            // a real deletion from a row that was not stored yet or is already gone. The object
            // keeps its values, and a later Store would insert the record again.
            return db.changes() > 0 ? S_OK : gdb_e_not_found;
        });
    }

protected:
    void* find(REFIID iid) noexcept override { return iid == uuidof<IRow>() ? static_cast<IRow*>(this) : nullptr; }
    void* identity() noexcept override { return static_cast<IRow*>(this); }

private:
    // Leads from the caller's index through the list to the table's definition. It does no range
    // check; get_Value and put_Value make theirs first.
    const field_def& field(LONG index) const
    {
        return m_table->def.fields[static_cast<std::size_t>(m_fields.indexes[static_cast<std::size_t>(index)])];
    }

    // Shared ownership lets a row outlive the Table or Cursor that made it and still reach the
    // geodatabase.
    std::shared_ptr<table_state> m_table;
    field_list m_fields;
    row_data m_data;
};

// ---- Cursors ----------------------------------------------------------------------------------

class Cursor final : public gdb_object, public ICursor {
public:
    // The rows arrive already read, so the cursor holds no open statement. Changes made in the
    // database after the search do not appear in it.
    Cursor(std::shared_ptr<table_state> table, field_list fields, std::vector<row_data> rows)
        : m_table(std::move(table)), m_fields(std::move(fields)), m_rows(std::move(rows))
    {
    }
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_Fields)(IFields** fields) override { return make_object<Fields>(fields, defs_of(m_table->def, m_fields)); }

    STDMETHOD(NextRow)(IRow** row) override
    {
        RETURN_HR_IF(E_POINTER, row == nullptr);
        *row = nullptr;
        if (m_next >= m_rows.size())
            return S_FALSE;
        // The row gets a copy of the data, so edits to it do not reach the cursor. The position
        // moves on after success alone; a failed call can be repeated without losing a row. Past
        // the end each call gives S_FALSE and a null row.
        RETURN_IF_FAILED(make_object<Row>(row, m_table, m_fields, m_rows[m_next]));
        ++m_next;
        return S_OK;
    }

protected:
    void* find(REFIID iid) noexcept override { return iid == uuidof<ICursor>() ? static_cast<ICursor*>(this) : nullptr; }
    void* identity() noexcept override { return static_cast<ICursor*>(this); }

private:
    std::shared_ptr<table_state> m_table;
    field_list m_fields;
    std::vector<row_data> m_rows;
    std::size_t m_next = 0;
};

// The identifier comes first whether or not the list has it, and read_row counts on that. If the
// list holds it too, the column is selected twice: fields 0 and 1 with the identifier at 0 give
// OBJECTID, OBJECTID, Name.
std::string select_columns(const table_def& def, const field_list& list)
{
    std::string columns = quote_identifier(def.fields[def.oid_field].name);
    for (LONG index : list.indexes)
        columns += ", " + quote_identifier(def.fields[static_cast<std::size_t>(index)].name);
    return columns;
}

// Column 0 is the object identifier, then one column per field of `list`.
row_data read_row(const sqlite_statement& statement, const table_def& def, const field_list& list)
{
    // Adds exactly one cell per listed field, an empty one where there is no usable value, so
    // cells and list stay parallel. The kind of cell follows the declared type, which to_variant
    // depends on when it takes the value out.
    row_data row;
    row.oid = statement.integer(0);
    for (std::size_t i = 0; i < list.indexes.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        const LONG type = def.fields[static_cast<std::size_t>(list.indexes[i])].type;
        // The identifier's cell is left empty on purpose, since its value is already in `row.oid`.
        if (statement.is_null(column) || type == gdb_field_object_id)
            row.cells.emplace_back();
        else if ((type == gdb_field_small_integer || type == gdb_field_integer) && statement.is_integer(column))
            row.cells.emplace_back(std::in_place_type<std::int64_t>, statement.integer(column));
        else if (type == gdb_field_small_integer || type == gdb_field_integer)
            row.cells.emplace_back();
        else if (type == gdb_field_blob)
            row.cells.emplace_back(std::in_place_type<blob_bytes>, statement.blob(column));
        else
            row.cells.emplace_back(std::in_place_type<std::wstring>, statement.text(column));
    }
    return row;
}

HRESULT run_rows(std::shared_ptr<table_state> state, field_list list, const std::vector<where_condition>& conditions,
                 ICursor** cursor)
{
    const table_def& def = state->def;
    std::string sql = "SELECT " + select_columns(def, list) + " FROM " + def.physical();
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        // The column is looked up in the definition and the name from there goes into the SQL,
        // quoted; the literal is bound as a parameter. No text of the clause becomes part of the
        // statement. An unknown column is an error here, whereas an unknown name among the sub
        // fields is dropped.
        const LONG index = def.find(conditions[i].column);
        RETURN_HR_IF(gdb_e_field_not_found, index < 0);
        sql += i == 0 ? " WHERE " : " AND ";
        // Two conditions on Name and Kind give WHERE "Name" = ?1 COLLATE NOCASE AND "Kind" = ?2
        // COLLATE NOCASE. SQLite's NOCASE folds the ASCII letters alone, so "ROAD" matches "road"
        // but accented letters must agree in case.
        sql += quote_identifier(def.fields[static_cast<std::size_t>(index)].name) + " = ?" + std::to_string(i + 1) +
               " COLLATE NOCASE";
    }
    // Without an order SQLite promises none; this makes cursors run by ascending identifier.
    sql += " ORDER BY " + quote_identifier(def.fields[def.oid_field].name);
    cached_statement select(state->gdb->connection());
    RETURN_IF_FAILED(select.prepare(sql));
    for (std::size_t i = 0; i < conditions.size(); ++i)
        select->bind(static_cast<int>(i) + 1, std::wstring_view(conditions[i].literal));
    std::vector<row_data> rows;
    HRESULT hr = S_OK;
    // S_OK means one more row. The loop ends on the last row or on an error, and the test after it
    // separates the two, so a read that breaks off gives no cursor instead of a short one.
    while ((hr = select->step()) == S_OK)
        rows.push_back(read_row(*select, def, list));
    RETURN_IF_FAILED(hr);
    // `def` refers into `state`, so the state is handed over last, when the definition is no
    // longer needed here.
    return make_object<Cursor>(cursor, std::move(state), std::move(list), std::move(rows));
}

HRESULT query_of(geodatabase_core& gdb, const table_def& def, BSTR sub_fields, BSTR where_clause, ICursor** cursor)
{
    RETURN_HR_IF(E_POINTER, cursor == nullptr);
    *cursor = nullptr;
    return com_guard([&]() -> HRESULT {
        const auto conditions = parse_where_clause(text_of(where_clause));
        RETURN_HR_IF(E_INVALIDARG, !conditions);
        const std::wstring fields_text = text_of(sub_fields);
        RETURN_HR_IF(E_INVALIDARG, has_nul(fields_text));
        const auto names = parse_sub_fields(fields_text);
        field_list list;
        // No usable list of names, or an empty one, selects every field.
        if (!names || names->empty()) {
            list = every_field(def);
        } else {
            // Fields keep the order of the request, and a repeated name counts once: "Name, Kind,
            // Name" gives two fields. If names are given but the table has none of them, the list
            // stays empty and the rows carry their identifier alone.
            for (const auto& name : *names) {
                const LONG index = def.find(name);
                // A name the table does not have is left out, never passed on.
                if (index >= 0 && std::find(list.indexes.begin(), list.indexes.end(), index) == list.indexes.end())
                    list.indexes.push_back(index);
            }
        }
        // The query gets a state with its own copy of the definition, so renaming the table later
        // does not alter what an existing cursor and its rows refer to. The reference taken here
        // keeps the geodatabase alive for them.
        auto state = std::make_shared<table_state>(table_state{&gdb, com_ptr<IUnknown>(gdb.unknown()), def});
        return run_rows(std::move(state), std::move(list), *conditions, cursor);
    });
}

// ---- Query filters and definitions ------------------------------------------------------------

class QueryFilter final : public gdb_object, public IQueryFilter {
public:
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_SubFields)(BSTR* fields) override { return copy_text(m_sub_fields, fields); }
    STDMETHOD(put_SubFields)(BSTR fields) override
    {
        return com_guard([&] {
            m_sub_fields = text_of(fields);
            return S_OK;
        });
    }
    STDMETHOD(get_WhereClause)(BSTR* clause) override { return copy_text(m_where, clause); }
    // The text is stored unparsed. A clause that cannot be understood is therefore reported by
    // Search, through query_of, and not when it is set.
    STDMETHOD(put_WhereClause)(BSTR clause) override
    {
        return com_guard([&] {
            m_where = text_of(clause);
            return S_OK;
        });
    }

protected:
    void* find(REFIID iid) noexcept override
    {
        return iid == uuidof<IQueryFilter>() ? static_cast<IQueryFilter*>(this) : nullptr;
    }
    void* identity() noexcept override { return static_cast<IQueryFilter*>(this); }

private:
    std::wstring m_sub_fields = L"*";
    std::wstring m_where;
};

// ---- Tables -------------------------------------------------------------------------------

class Table final : public gdb_object, public ITable, public IDataset {
public:
    explicit Table(std::shared_ptr<table_state> state) : m_state(std::move(state)) {}
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_Fields)(IFields** fields) override { return make_object<Fields>(fields, m_state->def.fields); }

    STDMETHOD(CreateRow)(IRow** row) override
    {
        RETURN_HR_IF(E_POINTER, row == nullptr);
        *row = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        return com_guard([&]() -> HRESULT {
            sqlite_connection& db = m_state->gdb->connection();
            cached_statement next(db);
            // Takes an identifier and moves the counter in one statement, so two callers cannot
            // read the same number. With next_oid at 7 the counter becomes 8 and the row gets 7.
            // The record itself is not written until Store, so a row that is dropped leaves a gap.
            RETURN_IF_FAILED(next.prepare("UPDATE _tables SET next_oid = next_oid + 1 WHERE id = ?1 RETURNING next_oid - 1"));
            next->bind(1, m_state->def.id);
            RETURN_HR_IF(E_FAIL, next->step() != S_OK);
            // The value has to be read while the returned row is current; a SQLite column is no
            // longer valid once the statement moves on.
            const std::int64_t oid = next->integer(0);
            RETURN_IF_FAILED(next->run());
            RETURN_HR_IF(HRESULT_FROM_WIN32(ERROR_DISK_FULL), oid < 1 || oid > max_oid);
            row_data data;
            data.oid = oid;
            // One empty cell per field, matching `every_field` below. Fields that are not set read
            // as VT_NULL and are stored as NULL.
            data.cells.resize(m_state->def.fields.size());
            return make_object<Row>(row, m_state, every_field(m_state->def), std::move(data));
        });
    }

    STDMETHOD(GetRow)(LONG oid, IRow** row) override
    {
        RETURN_HR_IF(E_POINTER, row == nullptr);
        *row = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        return com_guard([&]() -> HRESULT {
            const table_def& def = m_state->def;
            field_list list = every_field(def);
            // One prepared form per table, reused by every look-up (a toolbox opens its
            // tools one row at a time); reset when this look-up ends.
            cached_statement select(m_state->gdb->connection());
            RETURN_IF_FAILED(select.prepare("SELECT " + select_columns(def, list) + " FROM " + def.physical() + " WHERE " +
                                            quote_identifier(def.fields[def.oid_field].name) + " = ?1"));
            select->bind(1, static_cast<std::int64_t>(oid));
            const HRESULT hr = select->step();
            // Three outcomes are told apart: a failure is passed on, S_OK is a row, and another
            // success code means that no record has this identifier.
            RETURN_IF_FAILED(hr);
            RETURN_HR_IF(gdb_e_not_found, hr != S_OK);
            row_data data = read_row(*select, def, list);
            return make_object<Row>(row, m_state, std::move(list), std::move(data));
        });
    }

    STDMETHOD(Search)(IQueryFilter* filter, VARIANT_BOOL, ICursor** cursor) override
    {
        RETURN_HR_IF(E_POINTER, cursor == nullptr);
        *cursor = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        unique_bstr fields;
        unique_bstr where;
        // Without a filter both strings stay null and go to query_of like that. With one, they are
        // fetched through the interface, so a filter of another class works as well.
        if (filter != nullptr) {
            RETURN_IF_FAILED(filter->get_SubFields(fields.put()));
            RETURN_IF_FAILED(filter->get_WhereClause(where.put()));
        }
        return query_of(*m_state->gdb, m_state->def, fields.get(), where.get(), cursor);
    }

    // ---- IDataset ----
    STDMETHOD(get_Name)(BSTR* name) override { return copy_text(join_qualified_name(m_state->def.name), name); }
    STDMETHOD(get_FullName)(IName** name) override;
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) override { return copy_text(m_state->def.name.table, name); }
    STDMETHOD(put_DatasetDisplayName)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_DatasetType)(LONG* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = 10;
        return S_OK;
    }
    STDMETHOD(get_DatasetCategory)(BSTR* category) override { return copy_text(L"Table", category); }
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) override
    {
        RETURN_HR_IF(E_POINTER, subsets == nullptr);
        *subsets = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        return m_state->gdb->unknown()->QueryInterface(IID_IWorkspace, reinterpret_cast<void**>(workspace));
    }
    STDMETHOD(get_PropertySet)(IPropertySet** properties) override
    {
        RETURN_HR_IF(E_POINTER, properties == nullptr);
        *properties = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(CanCopy)(VARIANT_BOOL* can_copy) override
    {
        RETURN_HR_IF(E_POINTER, can_copy == nullptr);
        *can_copy = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(Copy)(BSTR, IWorkspace*, IDataset** copy) override
    {
        RETURN_HR_IF(E_POINTER, copy == nullptr);
        *copy = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(CanDelete)(VARIANT_BOOL* can_delete) override
    {
        RETURN_HR_IF(E_POINTER, can_delete == nullptr);
        *can_delete = m_deleted ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    STDMETHOD(Delete)() override
    {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        return com_guard([&]() -> HRESULT {
            sqlite_connection& db = m_state->gdb->connection();
            // Dropping the table and clearing its entries in `_fields` and `_tables` belong to one
            // scope. Leaving before the commit must not count as a deletion, since a definition
            // without its table, or the reverse, would break later look-ups.
            write_scope scope(db);
            RETURN_IF_FAILED(scope.started());
            RETURN_IF_FAILED(db.exec(("DROP TABLE " + m_state->def.physical()).c_str()));
            for (const char* sql : {"DELETE FROM _fields WHERE table_id = ?1", "DELETE FROM _tables WHERE id = ?1"}) {
                sqlite_statement remove;
                RETURN_IF_FAILED(db.prepare(sql, remove));
                remove.bind(1, m_state->def.id);
                RETURN_IF_FAILED(remove.run());
            }
            RETURN_IF_FAILED(scope.commit());
            // Set after the commit, so a deletion that fails leaves this object usable. From here
            // on CreateRow, GetRow, Search, Rename and a second Delete answer E_UNEXPECTED.
            m_deleted = true;
            return S_OK;
        });
    }
    STDMETHOD(CanRename)(VARIANT_BOOL* can_rename) override
    {
        RETURN_HR_IF(E_POINTER, can_rename == nullptr);
        *can_rename = m_deleted ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    STDMETHOD(Rename)(BSTR name) override
    {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        return com_guard([&]() -> HRESULT {
            const std::wstring table = text_of(name);
            RETURN_HR_IF(E_INVALIDARG, !is_valid_name_part(table, true));
            qualified_name renamed = m_state->def.name;
            renamed.table = table;
            table_def existing;
            const HRESULT found = m_state->gdb->find_table(renamed, existing);
            // A hit on this very table is no conflict, so a table may be given the name it already
            // has. The comparison is by id, which a rename does not change.
            if (SUCCEEDED(found) && existing.id != m_state->def.id)
                return gdb_e_table_exists;
            sqlite_statement update;
            // A rename changes the name entry in `_tables` and nothing else; the stored table is
            // not altered and no rows are moved.
            RETURN_IF_FAILED(m_state->gdb->connection().prepare("UPDATE _tables SET name = ?1 WHERE id = ?2", update));
            update.bind(1, std::wstring_view(table));
            update.bind(2, m_state->def.id);
            RETURN_IF_FAILED(update.run());
            // The name in memory follows once the database has accepted it, so a failed update
            // leaves both with the old name.
            m_state->def.name.table = table;
            return S_OK;
        });
    }

protected:
    void* find(REFIID iid) noexcept override
    {
        if (iid == uuidof<ITable>())
            return static_cast<ITable*>(this);
        if (iid == IID_IDataset)
            return static_cast<IDataset*>(this);
        return nullptr;
    }
    void* identity() noexcept override { return static_cast<ITable*>(this); }

private:
    // Shared with the rows and cursors the table hands out; a rename is seen by the table
    // alone, its rows keep the definition they were read with.
    std::shared_ptr<table_state> m_state;
    bool m_deleted = false;
};

// The way back from a live table to a name that can be kept: a new TableName gets the qualified
// name and the name of the geodatabase it is in. TableName::Open goes the opposite way, so what is
// stored here must be what OpenTable understands.
STDMETHODIMP Table::get_FullName(IName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    return com_guard([&]() -> HRESULT {
        com_ptr<IDatasetName> dataset;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_TableName, nullptr, CLSCTX_INPROC_SERVER, IID_IDatasetName, dataset.put_void()));
        unique_bstr text(SysAllocString(join_qualified_name(m_state->def.name).c_str()));
        RETURN_IF_FAILED(dataset->put_Name(text.get()));
        com_ptr<IDataset> gdb;
        RETURN_IF_FAILED(m_state->gdb->unknown()->QueryInterface(IID_IDataset, gdb.put_void()));
        com_ptr<IName> workspace_name;
        RETURN_IF_FAILED(gdb->get_FullName(workspace_name.put()));
        // The geodatabase gives its name as an IName, but the table name stores an IWorkspaceName.
        // A name that lacks that interface cannot be attached, and the call ends in E_FAIL.
        com_ptr<IWorkspaceName> as_workspace = workspace_name.as<IWorkspaceName>();
        RETURN_HR_IF(E_FAIL, !as_workspace);
        RETURN_IF_FAILED(dataset->putref_WorkspaceName(as_workspace.get()));
        return dataset->QueryInterface(IID_IName, reinterpret_cast<void**>(name));
    });
}

const framework::class_registrar filter_registrar(CLSID_QueryFilter, [](REFIID iid, void** object) {
    return make_object_as<QueryFilter>(iid, object);
});

}  // namespace

// Gives the position of the first field whose name matches under same_name, or -1. The result must
// be tested before it is cast to an unsigned index.
LONG table_def::find(std::wstring_view wanted) const
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (same_name(fields[i].name, wanted))
            return static_cast<LONG>(i);
    return -1;
}

// Takes the definition by value and moves it into a new state, so the caller's variable may go
// away. The state also takes a reference on the geodatabase, which keeps it alive while the table
// or its rows exist.
HRESULT make_table(geodatabase_core& gdb, table_def table, ITable** result)
{
    auto state = std::make_shared<table_state>(table_state{&gdb, com_ptr<IUnknown>(gdb.unknown()), std::move(table)});
    return make_object<Table>(result, std::move(state));
}

HRESULT run_query(geodatabase_core& gdb, const table_def& table, BSTR sub_fields, BSTR where_clause, ICursor** cursor)
{
    return query_of(gdb, table, sub_fields, where_clause, cursor);
}

// Copies foreign field objects into plain definitions and checks them on the way. `oid_field` is
// meaningful after success alone; after a failure `defs` may hold the fields read so far and
// should not be used.
HRESULT read_field_defs(IFields* fields, std::vector<field_def>& defs, std::size_t& oid_field)
{
    defs.clear();
    RETURN_HR_IF(E_INVALIDARG, fields == nullptr);
    LONG count = 0;
    RETURN_IF_FAILED(fields->get_FieldCount(&count));
    std::size_t oid_fields = 0;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IField> field;
        RETURN_IF_FAILED(fields->get_Field(i, field.put()));
        RETURN_HR_IF(E_INVALIDARG, !field);
        unique_bstr name;
        field_def def;
        RETURN_IF_FAILED(field->get_Name(name.put()));
        RETURN_IF_FAILED(field->get_Type(&def.type));
        RETURN_IF_FAILED(field->get_Length(&def.length));
        def.name = text_of(name.get());
        RETURN_HR_IF(E_INVALIDARG, def.name.empty() || has_nul(def.name) || def.length < 0);
        // These five types are the ones the conversions and read_row are written for; another type
        // stops the reading here.
        RETURN_HR_IF(E_INVALIDARG, def.type != gdb_field_small_integer && def.type != gdb_field_integer &&
                                       def.type != gdb_field_text && def.type != gdb_field_object_id &&
                                       def.type != gdb_field_blob);
        // Names are compared with same_name, the same rule as table_def::find. Two fields that
        // match under it could not be told apart there, as the first would hide the second.
        for (const auto& other : defs)
            RETURN_HR_IF(E_INVALIDARG, same_name(other.name, def.name));
        if (def.type == gdb_field_object_id) {
            // The size before push_back is the index this field is about to get: as the third
            // field it gives 2.
            oid_field = defs.size();
            ++oid_fields;
        }
        defs.push_back(std::move(def));
    }
    // Exactly one identifier field is required, because the SQL for rows builds its key from that
    // single index.
    RETURN_HR_IF(E_INVALIDARG, oid_fields != 1);
    return S_OK;
}

HRESULT to_variant(const cell& c, LONG type, std::int64_t oid, VARIANT* value)
{
    VariantInit(value);
    // This must come before the test for an empty cell. read_row leaves the identifier's cell
    // empty, so in the other order each identifier would read as null.
    if (type == gdb_field_object_id) {
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(oid);
        return S_OK;
    }
    if (std::holds_alternative<std::monostate>(c)) {
        value->vt = VT_NULL;
        return S_OK;
    }
    switch (type) {
    case gdb_field_small_integer: {
        const std::int64_t n = std::get<std::int64_t>(c);
        // SQLite integers have 64 bits, so a stored number can exceed the declared type. It reads
        // as null and is not wrapped: 40000 in a small integer field gives VT_NULL, where a bare
        // cast would give -25536.
        if (n < std::numeric_limits<SHORT>::min() || n > std::numeric_limits<SHORT>::max()) {
            value->vt = VT_NULL;
            return S_OK;
        }
        value->vt = VT_I2;
        value->iVal = static_cast<SHORT>(n);
        return S_OK;
    }
    case gdb_field_integer: {
        const std::int64_t n = std::get<std::int64_t>(c);
        if (n < std::numeric_limits<LONG>::min() || n > std::numeric_limits<LONG>::max()) {
            value->vt = VT_NULL;
            return S_OK;
        }
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(n);
        return S_OK;
    }
    case gdb_field_blob: {
        const blob_bytes& bytes = std::get<blob_bytes>(c);
        com_ptr<IStream> stream;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_MemoryBlobStream, nullptr, CLSCTX_INPROC_SERVER, IID_IStream, stream.put_void()));
        ULONG written = 0;
        RETURN_IF_FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
        LARGE_INTEGER zero{};
        // Writing leaves the position at the end; without going back to the start the receiver's
        // first Read would find nothing.
        RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
        value->vt = VT_UNKNOWN;
        return stream->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&value->punkVal));
    }
    default: {
        const std::wstring& text = std::get<std::wstring>(c);
        value->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        // The type is set after the allocation is known to have worked. On failure the VARIANT
        // stays VT_EMPTY and the caller has nothing to free.
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, value->bstrVal);
        value->vt = VT_BSTR;
        return S_OK;
    }
    }
}

// The reverse of to_variant, and strict: a value of the wrong kind is refused and not converted,
// so the text "12" does not go into an integer field. VT_EMPTY and VT_NULL both become an empty
// cell, whatever the field type. The cell is assigned just before success, so on an error it is
// untouched.
HRESULT from_variant(const VARIANT& value, LONG type, cell& c)
{
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
        c = std::monostate{};
        return S_OK;
    }
    switch (type) {
    case gdb_field_small_integer:
    case gdb_field_integer: {
        std::int64_t n = 0;
        if (value.vt == VT_I2)
            n = value.iVal;
        else if (value.vt == VT_I4)
            n = value.lVal;
        else
            return E_INVALIDARG;
        // VT_I4 is accepted for a small integer as long as the number fits: 32767 passes, 32768 is
        // refused. An integer field needs no such test, since both accepted kinds fit a LONG.
        if (type == gdb_field_small_integer && (n < std::numeric_limits<SHORT>::min() || n > std::numeric_limits<SHORT>::max()))
            return E_INVALIDARG;
        c = n;
        return S_OK;
    }
    case gdb_field_text: {
        RETURN_HR_IF(E_INVALIDARG, value.vt != VT_BSTR);
        std::wstring text = text_of(value.bstrVal);
        // Refused, never cut short: SQLite and the UTF-8 form would end the text there.
        RETURN_HR_IF(E_INVALIDARG, has_nul(text));
        c = std::move(text);
        return S_OK;
    }
    case gdb_field_blob: {
        RETURN_HR_IF(E_INVALIDARG, value.vt != VT_UNKNOWN && value.vt != VT_DISPATCH);
        if (value.punkVal == nullptr) {
            c = std::monostate{};
            return S_OK;
        }
        com_ptr<IMemoryBlobStream> blob;
        // A memory blob stream gives its bytes directly, so its position is neither used nor
        // moved. The bytes are copied into the cell, which then does not depend on the stream.
        if (SUCCEEDED(value.punkVal->QueryInterface(blob.put()))) {
            const BYTE* block = nullptr;
            ULONG size = 0;
            RETURN_IF_FAILED(blob->ExportMemory(&block, &size));
            c = blob_bytes(block, block + size);
            return S_OK;
        }
        com_ptr<IStream> stream;
        RETURN_HR_IF(E_INVALIDARG, FAILED(value.punkVal->QueryInterface(stream.put())));
        // Another stream: its whole content, its position put back afterwards.
        LARGE_INTEGER zero{};
        ULARGE_INTEGER position{};
        // Moving by zero from the current place is how a stream is asked for its position.
        RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &position));
        RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
        blob_bytes bytes;
        BYTE buffer[4096];
        for (;;) {
            ULONG read = 0;
            const HRESULT hr = stream->Read(buffer, sizeof buffer, &read);
            RETURN_IF_FAILED(hr);
            bytes.insert(bytes.end(), buffer, buffer + read);
            // The end is a read of zero bytes, since a stream may return fewer than asked before
            // it is finished. A stream of 10000 bytes that fills each request gives 4096, 4096,
            // 1808 and then 0.
            if (read == 0)
                break;
        }
        LARGE_INTEGER back{};
        back.QuadPart = static_cast<LONGLONG>(position.QuadPart);
        // The result is not checked: by now the content is complete, and a stream that cannot go
        // back does not spoil the value.
        stream->Seek(back, STREAM_SEEK_SET, nullptr);
        c = std::move(bytes);
        return S_OK;
    }
    default:
        // An object identifier type ends here as well; put_Value has already turned it away before
        // calling.
        return E_INVALIDARG;
    }
}

}  // namespace data_access
