// What the data-access objects share: a small object base, the logical table model and
// the geodatabase object's inner interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "host/data_access/data_access_interfaces.h"
#include "host/data_access/sqlite_db.h"
#include "host/data_access/where_clause.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace data_access {

// Reference count and QueryInterface through `find`; IUnknown is the first interface found.
class gdb_object {
public:
    gdb_object() = default;
    virtual ~gdb_object() = default;
    gdb_object(const gdb_object&) = delete;
    gdb_object& operator=(const gdb_object&) = delete;

    HRESULT query(REFIID iid, void** object) noexcept
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = iid == IID_IUnknown ? identity() : find(iid);
        if (*object == nullptr)
            return E_NOINTERFACE;
        add_ref();
        return S_OK;
    }
    ULONG add_ref() noexcept { return ++m_refs; }
    ULONG release() noexcept
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

protected:
    // The interface of `iid` (never IUnknown), uncounted, or null.
    virtual void* find(REFIID iid) noexcept = 0;
    virtual void* identity() noexcept = 0;

private:
    std::atomic<ULONG> m_refs{0};
};

#define GDB_OBJECT_UNKNOWN()                                                                                  \
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override { return gdb_object::query(iid, object); } \
    STDMETHOD_(ULONG, AddRef)() override { return gdb_object::add_ref(); }                                  \
    STDMETHOD_(ULONG, Release)() override { return gdb_object::release(); }

// Makes a T and queries it for `iid`; nothing is left after a failure.
template <class T, class... Args>
HRESULT make_object_as(REFIID iid, void** object, Args&&... args) noexcept
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    return com_guard([&]() -> HRESULT {
        T* made = new (std::nothrow) T(std::forward<Args>(args)...);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, made);
        made->AddRef();
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    });
}

template <class T, class I, class... Args>
HRESULT make_object(I** object, Args&&... args) noexcept
{
    return make_object_as<T>(uuidof<I>(), reinterpret_cast<void**>(object), std::forward<Args>(args)...);
}

inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

inline HRESULT copy_text(std::wstring_view text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, *out);
    return S_OK;
}

inline bool has_nul(std::wstring_view text) { return text.find(L'\0') != std::wstring_view::npos; }

struct field_def {
    std::wstring name;
    LONG type = 0;
    LONG length = 0;
};

struct table_def {
    std::int64_t id = 0;
    qualified_name name;
    std::vector<field_def> fields;
    // The index of the object identifier field.
    std::size_t oid_field = 0;

    std::string physical() const { return "\"t_" + std::to_string(id) + "\""; }
    // The index of the field named `name` (the layer's one name rule), or -1.
    LONG find(std::wstring_view name) const;
};

// One value of a row, as the table stores it.
using cell = std::variant<std::monostate, std::int64_t, std::wstring, blob_bytes>;

struct row_data {
    std::int64_t oid = 0;
    // One per field of the row's field list.
    std::vector<cell> cells;
};

// A list of fields of a table (all of them, or the ones a query asked for).
struct field_list {
    std::vector<LONG> indexes;  // into table_def::fields
};

// The geodatabase object as the tables see it. Tables and rows hold a counted reference to
// it, so it outlives them.
class geodatabase_core {
public:
    virtual ~geodatabase_core() = default;
    virtual sqlite_connection& connection() noexcept = 0;
    virtual IUnknown* unknown() noexcept = 0;
    // The table of that name; gdb_e_table_not_found when none.
    HRESULT find_table(const qualified_name& name, table_def& table);
    HRESULT load_fields(table_def& table);
};

// A new table object over `table`.
HRESULT make_table(geodatabase_core& gdb, table_def table, ITable** result);
// The rows of `table` that pass the query, read now.
HRESULT run_query(geodatabase_core& gdb, const table_def& table, BSTR sub_fields, BSTR where_clause, ICursor** cursor);
// The edit-form fields handed to CreateTable, checked.
HRESULT read_field_defs(IFields* fields, std::vector<field_def>& defs, std::size_t& oid_field);

// The value of `c` as a field of `type` gives it.
HRESULT to_variant(const cell& c, LONG type, std::int64_t oid, VARIANT* value);
// What a field of `type` stores for `value`; E_INVALIDARG for a value it cannot hold.
HRESULT from_variant(const VARIANT& value, LONG type, cell& c);

// A catalog item over a row of the catalog table.
struct catalog_record {
    GUID id{};
    GUID type{};
    std::wstring name;
    std::wstring second_name;
    std::wstring path;
    blob_bytes element;  // the element as Qorebase writes an object
};
HRESULT make_catalog_item(catalog_record record, ICatalogItem** item);

// The bytes of `object` as an object in a stream (its class, then its own stream), and the
// object again from them (classes of the process only).
HRESULT object_bytes(IUnknown* object, blob_bytes& bytes);
HRESULT object_from_bytes(const blob_bytes& bytes, REFIID iid, void** object);

// The framework's workspace name of the geodatabase file at `path`, opened by the local
// geodatabase factory.
HRESULT make_workspace_name(const std::wstring& path, IName** name);

std::wstring guid_text(const GUID& guid);
bool guid_from_text(const std::wstring& text, GUID& guid);

}  // namespace data_access
