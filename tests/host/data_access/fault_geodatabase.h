// A geodatabase for tests that wraps a real one and can fail any call: every call of its
// services, tables, rows, cursors and query definitions is counted in a plan, and the call
// the plan names answers the plan's failure without reaching the real geodatabase. It can
// also offer what a local file has not: privileges per dataset (bit 1 read, or a failure such
// as gdb_e_no_privilege), connection defaults, a qualification syntax with another separator,
// an owner for the system tables, and another workspace type.
//
// Like the real one, it aggregates the toolbox library's workspace class when the process has
// it, so the toolbox workspace sees the fake as its geodatabase.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/data_access/data_access_interfaces.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace gdb_fault {

// Stands between a test and a real geodatabase so that a chosen call fails on demand. One
// fault_context, shared by pointer, carries the plan and the settings to the geodatabase and to
// the tables, rows, cursors and query definitions it hands out, so their calls land in a single
// ordered list. A typical method checks and clears its out pointer, records a step, forwards to
// the real object and wraps what comes back. Names are translated between the test's separator and
// the real dot on the way. A test makes the fake, arms the plan, runs the work, and resets the
// plan before the next run.
struct fault_plan {
    // Every call made through the fake, in order.
    std::vector<std::string> calls;
    // The index of the call that fails, or -1.
    int fail_at = -1;
    // Or the first call of this name.
    std::string fail_name;
    // Should be a failing HRESULT: the steps return early on failure codes only, so a success code
    // here would let the real call go ahead.
    HRESULT failure = E_FAIL;

    // Records a call and decides its outcome. With fail_at = 2 the first two calls get S_OK and
    // the third gets `failure`; later calls succeed again because the index has moved past 2.
    HRESULT step(const char* name)
    {
        // Taken before the push, so the first call has index 0 and a position in `calls` can be
        // used directly as fail_at.
        const int index = static_cast<int>(calls.size());
        // Recorded before the decision, so a failing call is in the list too, as its last entry at
        // that moment.
        calls.push_back(name);
        // The name is compared whole, interface part included, as in "IRow::Store". An empty
        // fail_name switches this way of choosing off.
        if (index == fail_at || (!fail_name.empty() && fail_name == name && !m_named_fired)) {
            // When the index and the name pick the same call, the flag stays clear, so the next
            // call of that name fails as well.
            if (index != fail_at)
                m_named_fired = true;
            return failure;
        }
        return S_OK;
    }
    // Starts a new run: the list is emptied, so indexes count from 0 again, and both ways of
    // failing are set anew. Called without arguments it disarms the plan. Because it also clears
    // fail_name and restores `failure`, set those two after it, not before.
    void reset(int at = -1, HRESULT hr = E_FAIL)
    {
        calls.clear();
        fail_at = at;
        fail_name.clear();
        failure = hr;
        m_named_fired = false;
    }

private:
    // Makes fail_name a one-time failure; it stays set until reset(), so a second run without a
    // reset passes the named call.
    bool m_named_fired = false;
};

// What get_SQLPrivileges answers for one dataset. Left at its defaults it succeeds and grants
// read.
struct privilege_answer {
    HRESULT result = S_OK;
    LONG privileges = gdb_privilege_read;
};

// Read at the time of each call or interface query, not copied when the fake is made, so a test
// can change a setting on a fake already in use.
struct fault_settings {
    // IDatasetPrivileges, by the dataset name as asked; others get `default_privileges`.
    bool offer_privileges = false;
    privilege_answer default_privileges;
    // The match is exact, including case, against the name the dataset name object gives; no
    // separator translation is applied to the key.
    std::map<std::wstring, privilege_answer> privileges;
    // IConnectionDefaults on the SQL syntax service.
    bool offer_defaults = false;
    // Left empty, this and the user are answered as empty strings with S_OK, not as failures.
    std::wstring current_database;
    std::wstring current_user;
    // The separator of qualified names ('.' is the real layer's own).
    wchar_t separator = L'.';
    // Owner part put before a system table's name, when not empty.
    std::wstring system_owner;
    // The workspace type reported, when not negative.
    LONG workspace_type = -1;
    // IGeodatabaseRelease is answered only when this is true.
    bool offer_release = true;
};

// A counted object of the fake: one count, QueryInterface through find().
class fault_object {
public:
    // Virtual because release() deletes through the fault_object part, and the derived members
    // holding the real objects must be released then.
    virtual ~fault_object() = default;
    // Shared body of QueryInterface. IUnknown is answered by identity(), anything else by find();
    // the count goes up only when an interface is actually handed out, and the out pointer is null
    // on E_NOINTERFACE.
    HRESULT query(REFIID iid, void** object)
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = iid == IID_IUnknown ? identity() : find(iid);
        if (*object == nullptr)
            return E_NOINTERFACE;
        // Counts directly instead of through the returned pointer, which is an untyped void* here.
        ++m_refs;
        return S_OK;
    }
    ULONG add_ref() { return ++m_refs; }
    ULONG release()
    {
        // Kept in a local because the member no longer exists once the object has deleted itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Returns the interface pointer without counting it, or null when the interface is not
    // offered. The pointer must be cast to the exact interface before it becomes void*, since each
    // base of a derived class has its own address.
    virtual void* find(REFIID iid) = 0;
    // COM compares objects by their IUnknown pointer, so this must return the same base on every
    // call.
    virtual void* identity() = 0;

private:
    // Starts at 0, so a new object needs an AddRef before anything may query and release it;
    // wrap() and make() both do that.
    std::atomic<ULONG> m_refs{0};
};

// Routes the three IUnknown methods of the interface bases to the one count in fault_object.
// FaultGeodatabase writes them out instead, because its QueryInterface must also ask the toolbox
// object.
#define FAULT_UNKNOWN()                                                                                      \
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override { return fault_object::query(iid, object); } \
    STDMETHOD_(ULONG, AddRef)() override { return fault_object::add_ref(); }                                \
    STDMETHOD_(ULONG, Release)() override { return fault_object::release(); }

// Records the call and leaves the enclosing method with the plan's failure if this is the one to
// fail. It needs a member called m_context, and belongs before the real call and after the out
// pointer is cleared, so a failed call changes nothing and returns no stale pointer.
#define FAULT_STEP(name) RETURN_IF_FAILED(m_context->plan.step(name))

// Held by shared_ptr in the fake objects and in the test, so a row or cursor that outlives the
// geodatabase wrapper still has a plan to report to.
struct fault_context {
    fault_plan plan;
    fault_settings settings;

    // For names going in: with ':' as separator, "gis:Tools" becomes "gis.Tools". to_fake() is the
    // way back for names coming out.
    std::wstring to_real(std::wstring_view name) const { return translate(name, settings.separator, L'.'); }
    std::wstring to_fake(std::wstring_view name) const { return translate(name, L'.', settings.separator); }

    // Changes at most the last two separators. From '.' to ':', "db.gis.Tools" gives
    // "db:gis:Tools" and "gis.Tools" gives "gis:Tools", while "a.b.c.d" gives "a.b:c:d" because
    // the leading part may itself contain the separator. A name without one comes back unchanged.
    static std::wstring translate(std::wstring_view name, wchar_t from, wchar_t to)
    {
        // With the default '.' both directions are the same, and names pass through untouched.
        if (from == to)
            return std::wstring(name);
        // Split at the last two separators, as each syntax does, and join with the other.
        const std::size_t last = name.rfind(from);
        // A bare table name has nothing to translate.
        if (last == std::wstring_view::npos)
            return std::wstring(name);
        const std::wstring_view rest = name.substr(0, last);
        const std::size_t second = rest.rfind(from);
        // One separator only: owner and table, no database part.
        if (second == std::wstring_view::npos)
            return std::wstring(rest) + to + std::wstring(name.substr(last + 1));
        return std::wstring(rest.substr(0, second)) + to + std::wstring(rest.substr(second + 1)) + to +
               std::wstring(name.substr(last + 1));
    }
};

// Allocates by length, so embedded nulls survive and an empty text becomes an empty BSTR, not a
// null one.
inline unique_bstr make_text(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// A null BSTR counts as an empty string; otherwise the length comes from the BSTR itself, not from
// a terminator.
inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// Creates a T and returns it through `out` as interface I, owned by the caller. The count goes 0,
// 1 with AddRef, 2 with a successful query, then back to 1 on Release. If the query fails, the
// same Release takes it to 0 and deletes the object, so nothing leaks.
template <class T, class I, class... Args>
HRESULT wrap(I** out, Args&&... args)
{
    T* made = new T(std::forward<Args>(args)...);
    made->AddRef();
    const HRESULT hr = made->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(out));
    made->Release();
    return hr;
}

// Records each call on a row and passes it on. Values go through unchanged, and get_Fields hands
// out the real field collection, so calls on that collection are not in the plan.
class FaultRow final : public fault_object, public IRow {
public:
    FaultRow(std::shared_ptr<fault_context> context, com_ptr<IRow> real) : m_context(std::move(context)), m_real(std::move(real)) {}
    FAULT_UNKNOWN()
    STDMETHOD(get_Value)(LONG index, VARIANT* value) override
    {
        FAULT_STEP("IRow::get_Value");
        return m_real->get_Value(index, value);
    }
    STDMETHOD(put_Value)(LONG index, VARIANT value) override
    {
        FAULT_STEP("IRow::put_Value");
        return m_real->put_Value(index, value);
    }
    STDMETHOD(get_Fields)(IFields** fields) override
    {
        FAULT_STEP("IRow::get_Fields");
        return m_real->get_Fields(fields);
    }
    STDMETHOD(get_OID)(LONG* oid) override
    {
        FAULT_STEP("IRow::get_OID");
        return m_real->get_OID(oid);
    }
    STDMETHOD(Store)() override
    {
        // An injected failure here means the real row was never stored, though values put before
        // it did reach the real row object.
        FAULT_STEP("IRow::Store");
        return m_real->Store();
    }
    STDMETHOD(Delete)() override
    {
        FAULT_STEP("IRow::Delete");
        return m_real->Delete();
    }

protected:
    void* find(REFIID iid) override { return iid == uuidof<IRow>() ? static_cast<IRow*>(this) : nullptr; }
    void* identity() override { return static_cast<IRow*>(this); }

private:
    std::shared_ptr<fault_context> m_context;
    com_ptr<IRow> m_real;
};

// Wraps a real cursor so that the rows it yields are wrapped too; without that, reads and stores
// on found rows would escape the plan.
class FaultCursor final : public fault_object, public ICursor {
public:
    FaultCursor(std::shared_ptr<fault_context> context, com_ptr<ICursor> real)
        : m_context(std::move(context)), m_real(std::move(real))
    {
    }
    FAULT_UNKNOWN()
    STDMETHOD(get_Fields)(IFields** fields) override
    {
        FAULT_STEP("ICursor::get_Fields");
        return m_real->get_Fields(fields);
    }
    STDMETHOD(NextRow)(IRow** row) override
    {
        // A null out pointer is refused before the step, so such a call is not counted and does
        // not shift the indexes of later ones.
        RETURN_HR_IF(E_POINTER, row == nullptr);
        *row = nullptr;
        FAULT_STEP("ICursor::NextRow");
        com_ptr<IRow> real;
        const HRESULT hr = m_real->NextRow(real.put());
        // Anything but S_OK, such as the success code that marks the end of a cursor, goes back as
        // it is with a null row. There is no real row to wrap in that case.
        if (hr != S_OK || !real)
            return hr;
        RETURN_IF_FAILED(wrap<FaultRow>(row, m_context, std::move(real)));
        return S_OK;
    }

protected:
    void* find(REFIID iid) override { return iid == uuidof<ICursor>() ? static_cast<ICursor*>(this) : nullptr; }
    void* identity() override { return static_cast<ICursor*>(this); }

private:
    std::shared_ptr<fault_context> m_context;
    com_ptr<ICursor> m_real;
};

// Presents a real table as both ITable and IDataset, and hands out wrapped rows and cursors. Each
// open makes a new wrapper, so two opens of one table give different COM identities here.
class FaultTable final : public fault_object, public ITable, public IDataset {
public:
    // `fake` is the geodatabase wrapper the table was opened from, kept so that get_Workspace
    // leads back to it.
    FaultTable(std::shared_ptr<fault_context> context, com_ptr<ITable> real, IWorkspace* fake)
        : m_context(std::move(context)), m_real(std::move(real)), m_fake(fake)
    {
    }
    FAULT_UNKNOWN()

    STDMETHOD(get_Fields)(IFields** fields) override
    {
        FAULT_STEP("ITable::get_Fields");
        return m_real->get_Fields(fields);
    }
    STDMETHOD(CreateRow)(IRow** row) override
    {
        // The pattern repeats in the methods that return an object: check, clear, step, real call,
        // wrap. Clearing before the step leaves the caller with null after an injected failure.
        RETURN_HR_IF(E_POINTER, row == nullptr);
        *row = nullptr;
        FAULT_STEP("ITable::CreateRow");
        com_ptr<IRow> real;
        RETURN_IF_FAILED(m_real->CreateRow(real.put()));
        return wrap<FaultRow>(row, m_context, std::move(real));
    }
    STDMETHOD(GetRow)(LONG oid, IRow** row) override
    {
        RETURN_HR_IF(E_POINTER, row == nullptr);
        *row = nullptr;
        FAULT_STEP("ITable::GetRow");
        com_ptr<IRow> real;
        RETURN_IF_FAILED(m_real->GetRow(oid, real.put()));
        return wrap<FaultRow>(row, m_context, std::move(real));
    }
    STDMETHOD(Search)(IQueryFilter* filter, VARIANT_BOOL recycling, ICursor** cursor) override
    {
        RETURN_HR_IF(E_POINTER, cursor == nullptr);
        *cursor = nullptr;
        FAULT_STEP("ITable::Search");
        com_ptr<ICursor> real;
        // The filter goes to the real table as given; only the resulting cursor is wrapped.
        RETURN_IF_FAILED(m_real->Search(filter, recycling, real.put()));
        return wrap<FaultCursor>(cursor, m_context, std::move(real));
    }

    STDMETHOD(get_Name)(BSTR* name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        FAULT_STEP("IDataset::get_Name");
        unique_bstr real;
        // The real table answers with dots. The name is turned into the fake's syntax afterwards,
        // so "gis.Tools" is reported as "gis:Tools" when the separator is ':'.
        RETURN_IF_FAILED(dataset()->get_Name(real.put()));
        *name = make_text(m_context->to_fake(text_of(real.get()))).release();
        return S_OK;
    }
    // The name object handed back is the real one, so calls made on it are not recorded.
    STDMETHOD(get_FullName)(IName** name) override
    {
        FAULT_STEP("IDataset::get_FullName");
        return dataset()->get_FullName(name);
    }
    // Forwarded without a step: it does not appear in the plan and cannot be made to fail. The
    // same holds for the other one-line forwards in these classes.
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) override { return dataset()->get_DatasetDisplayName(name); }
    STDMETHOD(put_DatasetDisplayName)(BSTR name) override { return dataset()->put_DatasetDisplayName(name); }
    STDMETHOD(get_DatasetType)(LONG* type) override { return dataset()->get_DatasetType(type); }
    STDMETHOD(get_DatasetCategory)(BSTR* category) override { return dataset()->get_DatasetCategory(category); }
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) override { return dataset()->get_Subsets(subsets); }
    // Answers the wrapper and not the real workspace. Otherwise code that goes from a table to its
    // workspace would leave the fake, and its further calls would be neither counted nor failed.
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        FAULT_STEP("IDataset::get_Workspace");
        *workspace = m_fake.get();
        // The caller receives its own reference, as COM requires for an out parameter.
        m_fake->AddRef();
        return S_OK;
    }
    STDMETHOD(get_PropertySet)(IPropertySet** properties) override { return dataset()->get_PropertySet(properties); }
    STDMETHOD(CanCopy)(VARIANT_BOOL* flag) override { return dataset()->CanCopy(flag); }
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) override { return dataset()->Copy(name, target, copy); }
    STDMETHOD(CanDelete)(VARIANT_BOOL* flag) override
    {
        FAULT_STEP("IDataset::CanDelete");
        return dataset()->CanDelete(flag);
    }
    STDMETHOD(Delete)() override
    {
        // The step comes first, so an injected failure leaves the real table in place.
        FAULT_STEP("IDataset::Delete");
        return dataset()->Delete();
    }
    STDMETHOD(CanRename)(VARIANT_BOOL* flag) override
    {
        FAULT_STEP("IDataset::CanRename");
        return dataset()->CanRename(flag);
    }
    STDMETHOD(Rename)(BSTR name) override
    {
        FAULT_STEP("IDataset::Rename");
        return dataset()->Rename(name);
    }

protected:
    void* find(REFIID iid) override
    {
        if (iid == uuidof<ITable>())
            return static_cast<ITable*>(this);
        if (iid == IID_IDataset)
            return static_cast<IDataset*>(this);
        return nullptr;
    }
    // ITable serves as the identity; either interface base would do, as long as it is always the
    // same one.
    void* identity() override { return static_cast<ITable*>(this); }

private:
    // Asks the real table for IDataset on first use and keeps the answer for later calls.
    IDataset* dataset()
    {
        if (!m_dataset)
            m_real->QueryInterface(m_dataset.put());
        return m_dataset.get();
    }

    std::shared_ptr<fault_context> m_context;
    com_ptr<ITable> m_real;
    com_ptr<IDataset> m_dataset;
    com_ptr<IWorkspace> m_fake;
};

// Wraps a real query definition so that setting it up can fail and its cursor is wrapped. It keeps
// the table text as the caller wrote it, beside the translated one given to the real object.
class FaultQueryDef final : public fault_object, public IQueryDef {
public:
    FaultQueryDef(std::shared_ptr<fault_context> context, com_ptr<IQueryDef> real)
        : m_context(std::move(context)), m_real(std::move(real))
    {
    }
    FAULT_UNKNOWN()
    STDMETHOD(get_Tables)(BSTR* tables) override { return copy(m_tables, tables); }
    STDMETHOD(put_Tables)(BSTR tables) override
    {
        FAULT_STEP("IQueryDef::put_Tables");
        // With ':' as separator, a put of "gis:Tools" keeps that text here and sends "gis.Tools"
        // on.
        m_tables = text_of(tables);
        return m_real->put_Tables(make_text(m_context->to_real(m_tables)).get());
    }
    STDMETHOD(get_SubFields)(BSTR* fields) override { return m_real->get_SubFields(fields); }
    STDMETHOD(put_SubFields)(BSTR fields) override
    {
        FAULT_STEP("IQueryDef::put_SubFields");
        return m_real->put_SubFields(fields);
    }
    STDMETHOD(get_WhereClause)(BSTR* clause) override { return m_real->get_WhereClause(clause); }
    STDMETHOD(put_WhereClause)(BSTR clause) override
    {
        FAULT_STEP("IQueryDef::put_WhereClause");
        return m_real->put_WhereClause(clause);
    }
    STDMETHOD(Evaluate)(ICursor** cursor) override
    {
        RETURN_HR_IF(E_POINTER, cursor == nullptr);
        *cursor = nullptr;
        FAULT_STEP("IQueryDef::Evaluate");
        com_ptr<ICursor> real;
        RETURN_IF_FAILED(m_real->Evaluate(real.put()));
        return wrap<FaultCursor>(cursor, m_context, std::move(real));
    }

protected:
    void* find(REFIID iid) override { return iid == uuidof<IQueryDef>() ? static_cast<IQueryDef*>(this) : nullptr; }
    void* identity() override { return static_cast<IQueryDef*>(this); }

private:
    static HRESULT copy(const std::wstring& text, BSTR* out)
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = make_text(text).release();
        return S_OK;
    }

    std::shared_ptr<fault_context> m_context;
    com_ptr<IQueryDef> m_real;
    std::wstring m_tables;
};

// Implements the workspace and its services on one object, so moving between them by
// QueryInterface stays inside the fake. Most methods record a step and forward; connection
// defaults, system table names and privileges are answered from the settings without asking the
// real geodatabase.
class FaultGeodatabase final : public fault_object,
                               public IWorkspace,
                               public IDataset,
                               public ITableWorkspace,
                               public ISQLSyntax,
                               public IConnectionDefaults,
                               public ISystemTables,
                               public IGeodatabaseRelease,
                               public IGeodatabaseSchema,
                               public IGeodatabaseTransactions,
                               public ICatalog,
                               public ICatalogItemService,
                               public IUserMetadataStore,
                               public IDatasetPrivileges {
public:
    // A new fake over `real` (a geodatabase object); the caller holds the one reference.
    static com_ptr<IWorkspace> make(IWorkspace* real, std::shared_ptr<fault_context> context)
    {
        auto* made = new FaultGeodatabase(real, std::move(context));
        com_ptr<IWorkspace> held;
        // attach() takes over a reference without adding one, and the AddRef that follows supplies
        // it, so the count is 1 from here.
        held.attach(static_cast<IWorkspace*>(made));
        made->AddRef();
        IUnknown* outer = static_cast<IWorkspace*>(made);
        // The count must already be above zero here: an aggregated object may add and release a
        // reference on its outer object while it is created, and from zero that pair would delete
        // the fake. COM requires IID_IUnknown when aggregating. If creation fails, the fake simply
        // goes on without toolbox interfaces.
        if (FAILED(CoCreateInstance(gdb_toolbox_workspace_class, outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                    reinterpret_cast<void**>(&made->m_inner))))
            made->m_inner = nullptr;
        return held;
    }
    ~FaultGeodatabase() override
    {
        // Gives back the one reference CoCreateInstance returned for the inner object.
        if (m_inner != nullptr)
            m_inner->Release();
    }

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        // Only these three interfaces come from the aggregated object; any other request is
        // answered by the fake itself. Without an inner object they fall through to find(), which
        // does not list them, and the answer is E_NOINTERFACE.
        if (m_inner != nullptr && (iid == IID_IToolboxWorkspace || iid == uuidof<IToolboxWorkspaceImpl>() ||
                                   iid == uuidof<IWerkbinCache>()))
            return m_inner->QueryInterface(iid, object);
        return fault_object::query(iid, object);
    }
    STDMETHOD_(ULONG, AddRef)() override { return fault_object::add_ref(); }
    STDMETHOD_(ULONG, Release)() override { return fault_object::release(); }

    // ---- IWorkspace ----
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) override { return m_real->get_ConnectionProperties(properties); }
    STDMETHOD(get_WorkspaceFactory)(IWorkspaceFactory** factory) override { return m_real->get_WorkspaceFactory(factory); }
    STDMETHOD(get_Datasets)(LONG type, IEnumDataset** datasets) override { return m_real->get_Datasets(type, datasets); }
    STDMETHOD(get_DatasetNames)(LONG type, IEnumDatasetName** names) override { return m_real->get_DatasetNames(type, names); }
    STDMETHOD(get_WorkspacePath)(BSTR* path) override
    {
        // The recorded name differs from the method name. A plan that wants this call by name has
        // to use the recorded string.
        FAULT_STEP("IWorkspace::get_PathName");
        return m_real->get_WorkspacePath(path);
    }
    STDMETHOD(get_WorkspaceType)(LONG* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        // Recorded as get_Type, which is the name to put in fail_name.
        FAULT_STEP("IWorkspace::get_Type");
        // Zero counts as a set type; only a negative value passes the question to the real
        // workspace.
        if (m_context->settings.workspace_type >= 0) {
            *type = m_context->settings.workspace_type;
            return S_OK;
        }
        return m_real->get_WorkspaceType(type);
    }
    STDMETHOD(get_IsDirectory)(VARIANT_BOOL* directory) override { return m_real->get_IsDirectory(directory); }
    STDMETHOD(Exists)(VARIANT_BOOL* exists) override { return m_real->Exists(exists); }
    STDMETHOD(ExecuteStatement)(BSTR statement, VARIANT* result) override { return m_real->ExecuteStatement(statement, result); }

    // ---- IDataset ----
    STDMETHOD(get_Name)(BSTR* name) override { return real<IDataset>()->get_Name(name); }
    STDMETHOD(get_FullName)(IName** name) override
    {
        FAULT_STEP("IDataset::get_FullName");
        return real<IDataset>()->get_FullName(name);
    }
    STDMETHOD(get_DatasetDisplayName)(BSTR* name) override { return real<IDataset>()->get_DatasetDisplayName(name); }
    STDMETHOD(put_DatasetDisplayName)(BSTR name) override { return real<IDataset>()->put_DatasetDisplayName(name); }
    STDMETHOD(get_DatasetType)(LONG* type) override { return real<IDataset>()->get_DatasetType(type); }
    STDMETHOD(get_DatasetCategory)(BSTR* category) override { return real<IDataset>()->get_DatasetCategory(category); }
    STDMETHOD(get_Subsets)(IEnumDataset** subsets) override { return real<IDataset>()->get_Subsets(subsets); }
    // The geodatabase is its own workspace, so it returns itself with a reference added. This
    // version records no step, unlike the one on a table.
    STDMETHOD(get_Workspace)(IWorkspace** workspace) override
    {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = static_cast<IWorkspace*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD(get_PropertySet)(IPropertySet** properties) override { return real<IDataset>()->get_PropertySet(properties); }
    STDMETHOD(CanCopy)(VARIANT_BOOL* flag) override { return real<IDataset>()->CanCopy(flag); }
    STDMETHOD(Copy)(BSTR name, IWorkspace* target, IDataset** copy) override { return real<IDataset>()->Copy(name, target, copy); }
    STDMETHOD(CanDelete)(VARIANT_BOOL* flag) override { return real<IDataset>()->CanDelete(flag); }
    STDMETHOD(Delete)() override { return real<IDataset>()->Delete(); }
    STDMETHOD(CanRename)(VARIANT_BOOL* flag) override { return real<IDataset>()->CanRename(flag); }
    STDMETHOD(Rename)(BSTR name) override { return real<IDataset>()->Rename(name); }

    // ---- ITableWorkspace ----
    STDMETHOD(OpenTable)(BSTR name, ITable** table) override
    {
        RETURN_HR_IF(E_POINTER, table == nullptr);
        *table = nullptr;
        FAULT_STEP("ITableWorkspace::OpenTable");
        com_ptr<ITable> real_table;
        // Only the name needs translating: "gis:Tools" is opened as "gis.Tools". A null name
        // arrives at the real geodatabase as an empty string.
        RETURN_IF_FAILED(real<ITableWorkspace>()->OpenTable(make_text(m_context->to_real(text_of(name))).get(), real_table.put()));
        // Passes the fake as the table's workspace, which is what the table later answers from
        // get_Workspace.
        return wrap<FaultTable>(table, m_context, std::move(real_table), static_cast<IWorkspace*>(this));
    }
    STDMETHOD(CreateTable)(BSTR name, IFields* fields, IUID* clsid, IUID* extension, BSTR keyword, ITable** table) override
    {
        RETURN_HR_IF(E_POINTER, table == nullptr);
        *table = nullptr;
        FAULT_STEP("ITableWorkspace::CreateTable");
        com_ptr<ITable> real_table;
        // If the real creation fails, its result goes back and no wrapper is made.
        RETURN_IF_FAILED(real<ITableWorkspace>()->CreateTable(make_text(m_context->to_real(text_of(name))).get(), fields, clsid,
                                                              extension, keyword, real_table.put()));
        return wrap<FaultTable>(table, m_context, std::move(real_table), static_cast<IWorkspace*>(this));
    }
    STDMETHOD(CreateQueryDef)(IQueryDef** definition) override
    {
        RETURN_HR_IF(E_POINTER, definition == nullptr);
        *definition = nullptr;
        FAULT_STEP("ITableWorkspace::CreateQueryDef");
        com_ptr<IQueryDef> real_definition;
        RETURN_IF_FAILED(real<ITableWorkspace>()->CreateQueryDef(real_definition.put()));
        return wrap<FaultQueryDef>(definition, m_context, std::move(real_definition));
    }

    // ---- ISQLSyntax, in the fake's own syntax ----
    STDMETHOD(ParseTableName)(BSTR full_name, BSTR* database, BSTR* owner, BSTR* table) override
    {
        FAULT_STEP("ISQLSyntax::ParseTableName");
        // Only the input is translated. The parts come out already separated, so "gis:Tools"
        // yields the owner "gis" and the table "Tools".
        return real<ISQLSyntax>()->ParseTableName(make_text(m_context->to_real(text_of(full_name))).get(), database, owner, table);
    }
    STDMETHOD(QualifyTableName)(BSTR database, BSTR owner, BSTR table, BSTR* full_name) override
    {
        RETURN_HR_IF(E_POINTER, full_name == nullptr);
        *full_name = nullptr;
        FAULT_STEP("ISQLSyntax::QualifyTableName");
        unique_bstr real_name;
        // The real syntax joins the parts first and the result is translated afterwards, the
        // reverse of ParseTableName.
        RETURN_IF_FAILED(real<ISQLSyntax>()->QualifyTableName(database, owner, table, real_name.put()));
        *full_name = make_text(m_context->to_fake(text_of(real_name.get()))).release();
        return S_OK;
    }
    STDMETHOD(QualifyColumnName)(BSTR table, BSTR column, BSTR* full_name) override
    {
        FAULT_STEP("ISQLSyntax::QualifyColumnName");
        return real<ISQLSyntax>()->QualifyColumnName(table, column, full_name);
    }

    // ---- IConnectionDefaults ----
    STDMETHOD(get_CurrentDatabase)(BSTR* database) override
    {
        RETURN_HR_IF(E_POINTER, database == nullptr);
        // Answered from the settings. The interface can be queried only while offer_defaults is
        // true.
        FAULT_STEP("IConnectionDefaults::get_CurrentDatabase");
        *database = make_text(m_context->settings.current_database).release();
        return S_OK;
    }
    STDMETHOD(get_CurrentUser)(BSTR* user) override
    {
        RETURN_HR_IF(E_POINTER, user == nullptr);
        FAULT_STEP("IConnectionDefaults::get_CurrentUser");
        *user = make_text(m_context->settings.current_user).release();
        return S_OK;
    }

    // ---- ISystemTables ----
    STDMETHOD(QualifySystemTableName)(BSTR name, BSTR* qualified) override
    {
        RETURN_HR_IF(E_POINTER, qualified == nullptr);
        *qualified = nullptr;
        FAULT_STEP("ISystemTables::QualifySystemTableName");
        // With owner "sde" and separator ':', "GDB_Toolboxes" becomes "sde:GDB_Toolboxes"; without
        // an owner the name comes back as it was.
        const std::wstring& owner = m_context->settings.system_owner;
        *qualified = make_text(owner.empty() ? text_of(name) : owner + m_context->settings.separator + text_of(name)).release();
        return S_OK;
    }

    // ---- IGeodatabaseRelease, IGeodatabaseSchema ----
    STDMETHOD(get_MajorVersion)(LONG* major) override
    {
        // While offer_release is false, find() hides the interface, so a caller sees a workspace
        // without release information instead of a failing call.
        FAULT_STEP("IGeodatabaseRelease::get_MajorVersion");
        return real<IGeodatabaseRelease>()->get_MajorVersion(major);
    }
    STDMETHOD(get_MinorVersion)(LONG* minor) override
    {
        FAULT_STEP("IGeodatabaseRelease::get_MinorVersion");
        return real<IGeodatabaseRelease>()->get_MinorVersion(minor);
    }
    STDMETHOD(get_IsCatalogSchema)(VARIANT_BOOL* catalog) override
    {
        FAULT_STEP("IGeodatabaseSchema::get_IsCatalogSchema");
        return real<IGeodatabaseSchema>()->get_IsCatalogSchema(catalog);
    }

    // ---- IGeodatabaseTransactions ----
    STDMETHOD(StartTransaction)() override
    {
        // An injected failure means no real transaction was opened, so there is nothing to abort.
        FAULT_STEP("IGeodatabaseTransactions::StartTransaction");
        return real<IGeodatabaseTransactions>()->StartTransaction();
    }
    STDMETHOD(CommitTransaction)() override
    {
        // An injected failure stops before the real commit. The real transaction is then still
        // open, and the caller has to abort it to undo the work.
        FAULT_STEP("IGeodatabaseTransactions::CommitTransaction");
        return real<IGeodatabaseTransactions>()->CommitTransaction();
    }
    // Never fails: it is what a caller does after a failure.
    STDMETHOD(AbortTransaction)() override { return real<IGeodatabaseTransactions>()->AbortTransaction(); }
    // Not counted, so asking for the state does not move the index of the calls that follow.
    STDMETHOD(get_InTransaction)(VARIANT_BOOL* open) override { return real<IGeodatabaseTransactions>()->get_InTransaction(open); }

    // ---- ICatalog, ICatalogItemService ----
    STDMETHOD(FindItem)(REFGUID type, BSTR name, ICatalogItem** item) override
    {
        // The item returned is the real one, which is why UpdateItem can pass an item straight
        // back to the real catalog.
        FAULT_STEP("ICatalog::FindItem");
        return real<ICatalog>()->FindItem(type, name, item);
    }
    STDMETHOD(FindItems)(REFGUID type, ICatalogItems** items) override
    {
        FAULT_STEP("ICatalog::FindItems");
        return real<ICatalog>()->FindItems(type, items);
    }
    STDMETHOD(get_ItemService)(ICatalogItemService** service) override
    {
        RETURN_HR_IF(E_POINTER, service == nullptr);
        *service = nullptr;
        // Returns this object as the item service, so that AddDataElement is recorded and can fail
        // as well.
        FAULT_STEP("ICatalog::get_ItemService");
        *service = static_cast<ICatalogItemService*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD(DeleteItem)(REFGUID id) override
    {
        FAULT_STEP("ICatalog::DeleteItem");
        return real<ICatalog>()->DeleteItem(id);
    }
    STDMETHOD(UpdateItem)(ICatalogItem* item) override
    {
        FAULT_STEP("ICatalog::UpdateItem");
        return real<ICatalog>()->UpdateItem(item);
    }
    STDMETHOD(get_RootFolderPath)(BSTR* path) override
    {
        FAULT_STEP("ICatalog::get_RootFolderPath");
        return real<ICatalog>()->get_RootFolderPath(path);
    }
    STDMETHOD(AddDataElement)(IDataElement* element, BSTR name, LONG folder, const GUID* id, ICatalogItem** item) override
    {
        FAULT_STEP("ICatalogItemService::AddDataElement");
        return real<ICatalogItemService>()->AddDataElement(element, name, folder, id, item);
    }

    // ---- IUserMetadataStore ----
    STDMETHOD(ReadMetadata)(BSTR name, LONG type, IPropertySet** metadata) override
    {
        FAULT_STEP("IUserMetadataStore::ReadMetadata");
        return real<IUserMetadataStore>()->ReadMetadata(name, type, metadata);
    }
    STDMETHOD(WriteMetadata)(BSTR name, LONG type, IPropertySet* metadata) override
    {
        // Runs on the same real geodatabase as the table calls, so metadata written inside a
        // transaction can be undone together with rows.
        FAULT_STEP("IUserMetadataStore::WriteMetadata");
        return real<IUserMetadataStore>()->WriteMetadata(name, type, metadata);
    }
    STDMETHOD(DeleteMetadata)(BSTR name, LONG type) override
    {
        FAULT_STEP("IUserMetadataStore::DeleteMetadata");
        return real<IUserMetadataStore>()->DeleteMetadata(name, type);
    }
    STDMETHOD(RenameMetadata)(BSTR name, LONG type, BSTR new_name) override
    {
        FAULT_STEP("IUserMetadataStore::RenameMetadata");
        return real<IUserMetadataStore>()->RenameMetadata(name, type, new_name);
    }

    // ---- IDatasetPrivileges ----
    STDMETHOD(Grant)(IDatasetName*, BSTR, LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHOD(Revoke)(IDatasetName*, BSTR, LONG) override { return E_NOTIMPL; }
    // Answers from the settings alone. The second argument is ignored, so one dataset has the same
    // answer for whatever is passed there.
    STDMETHOD(get_SQLPrivileges)(IDatasetName* dataset, BSTR, LONG* privileges) override
    {
        RETURN_HR_IF(E_POINTER, dataset == nullptr || privileges == nullptr);
        FAULT_STEP("IDatasetPrivileges::get_SQLPrivileges");
        unique_bstr name;
        // A dataset name object that cannot give its name ends the call with its own error, before
        // any lookup.
        RETURN_IF_FAILED(dataset->get_Name(name.put()));
        const auto& settings = m_context->settings;
        const auto found = settings.privileges.find(text_of(name.get()));
        // A dataset without an entry gets default_privileges, which grants read unless the test
        // changed it.
        const privilege_answer& answer = found == settings.privileges.end() ? settings.default_privileges : found->second;
        // On a refusal the out value is left as the caller had it. An entry {S_OK, 2}, by
        // contrast, succeeds and writes 2, which lacks the read bit.
        if (FAILED(answer.result) || answer.result == gdb_e_no_privilege)
            return answer.result;
        *privileges = answer.privileges;
        return answer.result;
    }

protected:
    // Maps each interface to its own base of this object. Three depend on the settings, looked up
    // on each query: switching one off hides it from new queries, while a pointer obtained earlier
    // keeps working.
    void* find(REFIID iid) override
    {
        const fault_settings& settings = m_context->settings;
        if (iid == IID_IWorkspace)
            return static_cast<IWorkspace*>(this);
        if (iid == IID_IDataset)
            return static_cast<IDataset*>(this);
        if (iid == uuidof<ITableWorkspace>())
            return static_cast<ITableWorkspace*>(this);
        if (iid == uuidof<ISQLSyntax>())
            return static_cast<ISQLSyntax*>(this);
        if (iid == uuidof<IConnectionDefaults>())
            return settings.offer_defaults ? static_cast<IConnectionDefaults*>(this) : nullptr;
        if (iid == uuidof<ISystemTables>())
            return static_cast<ISystemTables*>(this);
        if (iid == uuidof<IGeodatabaseRelease>())
            return settings.offer_release ? static_cast<IGeodatabaseRelease*>(this) : nullptr;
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
        if (iid == uuidof<IDatasetPrivileges>())
            return settings.offer_privileges ? static_cast<IDatasetPrivileges*>(this) : nullptr;
        return nullptr;
    }
    // IWorkspace is the identity, and also the pointer make() returns.
    void* identity() override { return static_cast<IWorkspace*>(this); }

private:
    // Private, so an object can only come from make(), which sets up the count and the toolbox
    // object.
    FaultGeodatabase(IWorkspace* real, std::shared_ptr<fault_context> context) : m_real(real), m_context(std::move(context)) {}

    template <class I>
    I* real()
    {
        com_ptr<I> found = m_real.as<I>();
        return found.get();  // the real geodatabase holds it while m_real lives
    }

    com_ptr<IWorkspace> m_real;
    std::shared_ptr<fault_context> m_context;
    // A plain pointer that owns one reference, released in the destructor. Null means no toolbox
    // class could be created.
    IUnknown* m_inner = nullptr;
};

#undef FAULT_STEP
#undef FAULT_UNKNOWN

}  // namespace gdb_fault
