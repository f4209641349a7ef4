// The fault-injecting geodatabase: a failure at each call surfaces its result and, with the
// transaction undone, leaves the file as it was; privileges, connection defaults and another
// qualification syntax are answered as set.
#include "host/data_access/fault_geodatabase.h"

#include "host/data_access/data_access_test_support.h"

namespace {

using namespace data_access_test;

// Runs a small transactional edit through the fake and checks what the caller sees and what
// remains in the file. The fixture builds a real geodatabase with one stored row and puts a fake
// over it; add_tool() is the edit that the failure tests repeat with different plans. The
// remaining tests change the settings on the live fake and query its interfaces again.
constexpr HRESULT injected = static_cast<HRESULT>(0x8004DEAD);

class FaultGeodatabaseTest : public ::testing::Test {
protected:
    // Prepares the table through the real geodatabase, before the context exists, so the
    // preparation never shows up in the plan.
    void SetUp() override
    {
        m_path = m_folder.file("fault.sqlite");
        m_real = create_gdb(m_path);
        auto table = create_table(m_real.get(), L"gis.Tools");
        com_ptr<IRow> row;
        ASSERT_EQ(table->CreateRow(row.put()), S_OK);
        row->put_Value(2, *text_value(L"Existing").get());
        ASSERT_EQ(row->Store(), S_OK);
        m_context = std::make_shared<gdb_fault::fault_context>();
        m_fake = gdb_fault::FaultGeodatabase::make(m_real.get(), m_context);
    }

    // Adds a tool row and its metadata in one transaction, undone after any failure.
    HRESULT add_tool()
    {
        auto transactions = m_fake.as<IGeodatabaseTransactions>();
        // Returns at once on failure, since no transaction was opened that would need undoing.
        RETURN_IF_FAILED(transactions->StartTransaction());
        // The lambda gives its steps one common exit: an early return from any of them lands in
        // `hr`, and the abort below still runs.
        const HRESULT hr = [&]() -> HRESULT {
            com_ptr<ITable> table;
            RETURN_IF_FAILED(m_fake.as<ITableWorkspace>()->OpenTable(bstr(L"gis.Tools").get(), table.put()));
            com_ptr<IRow> row;
            RETURN_IF_FAILED(table->CreateRow(row.put()));
            RETURN_IF_FAILED(row->put_Value(1, *short_value(3).get()));
            RETURN_IF_FAILED(row->put_Value(2, *text_value(L"Added").get()));
            RETURN_IF_FAILED(row->Store());
            com_ptr<IPropertySet> metadata;
            RETURN_IF_FAILED(
                CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet, metadata.put_void()));
            RETURN_IF_FAILED(m_fake.as<IUserMetadataStore>()->WriteMetadata(bstr(L"gis.Tools").get(), 17, metadata.get()));
            return transactions->CommitTransaction();
        }();
        // Also covers a failed commit, where the real transaction is still open. AbortTransaction
        // is not a counted step, so the failing call stays last in the plan.
        if (FAILED(hr))
            transactions->AbortTransaction();
        return hr;
    }

    // Declared first and therefore destroyed last, after the pointers to the geodatabase inside it
    // are gone.
    temp_folder m_folder;
    std::wstring m_path;
    com_ptr<IWorkspace> m_real;
    std::shared_ptr<gdb_fault::fault_context> m_context;
    com_ptr<IWorkspace> m_fake;
};

TEST_F(FaultGeodatabaseTest, AFailureAtEachCallSurfacesAndLeavesTheFile)
{
    // The reference state: the table with its "Existing" row, before any attempt through the fake.
    const std::string start = dump(m_path);
    // Every call the work makes, each failed in turn; then the work itself.
    m_context->plan.reset();
    {
        temp_folder other;
        // The counting run needs a successful edit, which would change the file under test, so it
        // works on a second geodatabase.
        m_real = create_gdb(other.file("count.sqlite"));
        create_table(m_real.get(), L"gis.Tools");
        auto counting = gdb_fault::FaultGeodatabase::make(m_real.get(), m_context);
        // add_tool() works on m_fake, so the counting fake takes its place for one run and the
        // original comes back afterwards.
        std::swap(counting, m_fake);
        ASSERT_EQ(add_tool(), S_OK);
        std::swap(counting, m_fake);
        // Drops the reference to the second geodatabase before its folder goes out of scope. From
        // here on the test works through m_fake only.
        m_real = nullptr;
    }
    const std::vector<std::string> calls = m_context->plan.calls;
    // Guards against a loop that checks nothing. add_tool() itself makes eight counted calls:
    // start, open, create row, two puts, store, write metadata and commit.
    ASSERT_GE(calls.size(), 7u);
    for (std::size_t at = 0; at < calls.size(); ++at) {
        SCOPED_TRACE(calls[at]);
        // Empties the list too, so index `at` means the same call as in the counting run. At 0 the
        // start of the transaction fails, at 5 the store.
        m_context->plan.reset(static_cast<int>(at), injected);
        EXPECT_EQ(add_tool(), injected);
        EXPECT_EQ(m_context->plan.calls.back(), calls[at]) << "the failing call is the last one made";
        EXPECT_EQ(dump(m_path), start);
    }
    m_context->plan.reset();
    ASSERT_EQ(add_tool(), S_OK);
    // Shows that the edit does change the file when nothing fails, so the equal dumps above mean
    // something.
    EXPECT_NE(dump(m_path).find("Added"), std::string::npos);
}

TEST_F(FaultGeodatabaseTest, ANamedCallFailsOnce)
{
    m_context->plan.reset();
    // Set after reset(), which would clear it.
    m_context->plan.fail_name = "IRow::Store";
    m_context->plan.failure = injected;
    EXPECT_EQ(add_tool(), injected);
    // No reset in between: the name has already fired once, so the second store goes through.
    EXPECT_EQ(add_tool(), S_OK);
}

TEST_F(FaultGeodatabaseTest, PrivilegesAreAnsweredPerDataset)
{
    auto privileges = m_fake.as<IDatasetPrivileges>();
    EXPECT_EQ(privileges, nullptr) << "only when offered";
    m_context->settings.offer_privileges = true;
    m_context->settings.privileges[L"gis.Hidden"] = {gdb_e_no_privilege, 0};
    m_context->settings.privileges[L"gis.WriteOnly"] = {S_OK, 2};
    // The earlier query returned null, so the interface has to be asked for again after the
    // setting changes.
    privileges = m_fake.as<IDatasetPrivileges>();
    ASSERT_NE(privileges, nullptr);
    struct row {
        const wchar_t* name;
        HRESULT result;
        LONG privileges;
    };
    // "gis.Tools" has no entry and gets the default. The 0 for "gis.Hidden" is the starting value
    // of `granted`, since a refusal writes nothing.
    const row rows[] = {{L"gis.Tools", S_OK, gdb_privilege_read}, {L"gis.Hidden", gdb_e_no_privilege, 0}, {L"gis.WriteOnly", S_OK, 2}};
    for (const auto& r : rows) {
        com_ptr<IDatasetName> name;
        ASSERT_EQ(CoCreateInstance(CLSID_TableName, nullptr, CLSCTX_INPROC_SERVER, IID_IDatasetName, name.put_void()), S_OK);
        name->put_Name(bstr(r.name).get());
        LONG granted = 0;
        EXPECT_EQ(privileges->get_SQLPrivileges(name.get(), nullptr, &granted), r.result);
        EXPECT_EQ(granted, r.privileges);
    }
}

TEST_F(FaultGeodatabaseTest, AnotherSyntaxDefaultsAndWorkspaceType)
{
    EXPECT_EQ(m_fake.as<IConnectionDefaults>(), nullptr);
    m_context->settings.offer_defaults = true;
    m_context->settings.current_user = L"gis";
    // Takes effect on the existing fake, because the separator is read at each translation.
    m_context->settings.separator = L':';
    m_context->settings.system_owner = L"sde";
    m_context->settings.workspace_type = vorn_workspace_remote_database;
    auto defaults = m_fake.as<IConnectionDefaults>();
    ASSERT_NE(defaults, nullptr);
    unique_bstr user;
    defaults->get_CurrentUser(user.put());
    EXPECT_EQ(wide(user.get()), L"gis");

    auto syntax = m_fake.as<ISQLSyntax>();
    unique_bstr full;
    ASSERT_EQ(syntax->QualifyTableName(bstr(L"db").get(), bstr(L"gis").get(), bstr(L"Tools").get(), full.put()), S_OK);
    // The real syntax joins with dots, and the fake turns both of them into colons.
    EXPECT_EQ(wide(full.get()), L"db:gis:Tools");
    unique_bstr d;
    unique_bstr o;
    unique_bstr t;
    ASSERT_EQ(syntax->ParseTableName(bstr(L"gis:Tools").get(), d.put(), o.put(), t.put()), S_OK);
    EXPECT_EQ(wide(o.get()), L"gis");
    EXPECT_EQ(wide(t.get()), L"Tools");

    com_ptr<ITable> table;
    // Opened in lower case on purpose: the name read back below has the real table's own spelling,
    // with the fake's separator.
    ASSERT_EQ(m_fake.as<ITableWorkspace>()->OpenTable(bstr(L"gis:tools").get(), table.put()), S_OK);
    unique_bstr name;
    table.as<IDataset>()->get_Name(name.put());
    EXPECT_EQ(wide(name.get()), L"gis:Tools");
    com_ptr<IWorkspace> workspace;
    table.as<IDataset>()->get_Workspace(workspace.put());
    // The table must lead back to the fake and not to the real geodatabase behind it.
    EXPECT_EQ(workspace.get(), m_fake.get());
    unique_bstr system;
    m_fake.as<ISystemTables>()->QualifySystemTableName(bstr(L"GDB_Toolboxes").get(), system.put());
    EXPECT_EQ(wide(system.get()), L"sde:GDB_Toolboxes");
    LONG type = 0;
    m_fake->get_WorkspaceType(&type);
    EXPECT_EQ(type, vorn_workspace_remote_database);
}

}  // namespace
