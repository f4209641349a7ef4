// Writes of the geodatabase layer when a statement fails. The failure is injected from
// outside, as another program could: a trigger that the test adds through its own connection
// to the file (the sqlite3 program), raising ABORT, or ROLLBACK, which takes the whole
// transaction with it. Each row names the operation, the injected failure, the result, and the
// state after, read back from the file by that other connection.
#include "host/data_access/data_access_test_support.h"

#include <functional>

namespace {

using namespace data_access_test;

// What one row works on: a geodatabase file with the table Tools (one row "A", object
// identifier 1) and a property set for metadata.
struct fault_scene {
    std::wstring path;
    com_ptr<IWorkspace> gdb;
    com_ptr<ITable> tools;

    com_ptr<IGeodatabaseTransactions> transactions() const { return gdb.as<IGeodatabaseTransactions>(); }
    HRESULT store_name(LONG oid, const std::wstring& name) const
    {
        com_ptr<IRow> row;
        if (oid == 0)
            RETURN_IF_FAILED(tools->CreateRow(row.put()));
        else
            RETURN_IF_FAILED(tools->GetRow(oid, row.put()));
        RETURN_IF_FAILED(row->put_Value(2, *text_value(name).get()));
        return row->Store();
    }
    HRESULT delete_row(LONG oid) const
    {
        com_ptr<IRow> row;
        RETURN_IF_FAILED(tools->GetRow(oid, row.put()));
        return row->Delete();
    }
    HRESULT create_table(const std::wstring& name) const
    {
        com_ptr<ITableWorkspace> tables = gdb.as<ITableWorkspace>();
        com_ptr<ITable> table;
        return tables->CreateTable(bstr(name).get(), make_fields(tool_table_fields()).get(), nullptr, nullptr, nullptr,
                                   table.put());
    }
    std::string table_names() const { return sqlite3(path, "SELECT name FROM _tables ORDER BY id;"); }
};

struct fault_row {
    const char* name;
    // SQL for the test's own connection; "{t}" stands for the physical table of Tools.
    std::string injected;
    // Steps that may run before the file is taken as "before" (a reserved object identifier).
    std::function<void(fault_scene&)> prepare;
    std::function<HRESULT(fault_scene&)> operation;
    // The file afterwards: as it was before the operation, or checked by `after`.
    std::function<void(fault_scene&)> after;
};

std::string abort_on(const std::string& event, const std::string& when = "")
{
    return "CREATE TRIGGER injected BEFORE " + event + (when.empty() ? "" : " WHEN " + when) +
           " BEGIN SELECT RAISE(ABORT, 'injected'); END;";
}

std::string rollback_on(const std::string& event, const std::string& when = "")
{
    return "CREATE TRIGGER injected BEFORE " + event + (when.empty() ? "" : " WHEN " + when) +
           " BEGIN SELECT RAISE(ROLLBACK, 'injected'); END;";
}

class WriteFaultTest : public ::testing::Test {
protected:
    temp_folder m_folder;
};

TEST_F(WriteFaultTest, AFailedStatementFailsItsWriteAndLeavesTheFile)
{
    com_ptr<IRow> reserved;
    const fault_row rows[] = {
        {"a new table whose last field cannot be recorded", abort_on("INSERT ON _fields", "NEW.pos = 6"), nullptr,
         [](fault_scene& s) { return s.create_table(L"More"); }, nullptr},
        {"a dropped table whose registration cannot be removed", abort_on("DELETE ON _tables"), nullptr,
         [](fault_scene& s) { return s.tools.as<IDataset>()->Delete(); },
         [](fault_scene& s) {
             VARIANT_BOOL can = VARIANT_FALSE;
             s.tools.as<IDataset>()->CanDelete(&can);
             EXPECT_EQ(can, VARIANT_TRUE) << "the table object stays whole";
         }},
        {"a dropped table, the transaction rolled back", rollback_on("DELETE ON _tables"), nullptr,
         [](fault_scene& s) { return s.tools.as<IDataset>()->Delete(); }, nullptr},
        {"a changed row whose update is refused", abort_on("UPDATE ON {t}"), nullptr,
         [](fault_scene& s) { return s.store_name(1, L"Z"); }, nullptr},
        {"a new row whose insert is refused", abort_on("INSERT ON {t}"),
         [&](fault_scene& s) { ASSERT_EQ(s.tools->CreateRow(reserved.put()), S_OK); },
         [&](fault_scene&) {
             reserved->put_Value(2, *text_value(L"B").get());
             return reserved->Store();
         },
         nullptr},
        {"a row whose delete is refused", abort_on("DELETE ON {t}"), nullptr, [](fault_scene& s) { return s.delete_row(1); },
         nullptr},
        {"a renamed table whose new name cannot be recorded", abort_on("UPDATE ON _tables"), nullptr,
         [](fault_scene& s) { return s.tools.as<IDataset>()->Rename(bstr(L"Other").get()); },
         [](fault_scene& s) {
             unique_bstr name;
             s.tools.as<IDataset>()->get_Name(name.put());
             EXPECT_EQ(wide(name.get()), L"Tools");
         }},
        {"metadata whose write is refused", abort_on("INSERT ON _user_metadata"), nullptr,
         [](fault_scene& s) {
             com_ptr<IPropertySet> metadata;
             EXPECT_EQ(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet, metadata.put_void()),
                       S_OK);
             return s.gdb.as<IUserMetadataStore>()->WriteMetadata(bstr(L"Tools").get(), 17, metadata.get());
         },
         nullptr},
        {"a failed write inside a transaction undoes its own part only",
         abort_on("INSERT ON _fields", "NEW.pos = 6 AND NEW.table_id = (SELECT id FROM _tables WHERE name = 'More')"), nullptr,
         [](fault_scene& s) {
             EXPECT_EQ(s.transactions()->StartTransaction(), S_OK);
             EXPECT_EQ(s.create_table(L"Kept"), S_OK);
             const HRESULT failed = s.create_table(L"More");
             EXPECT_EQ(s.transactions()->CommitTransaction(), S_OK);
             return failed;
         },
         [](fault_scene& s) { EXPECT_EQ(s.table_names(), "GDB_Toolboxes\nTools\nKept\n"); }},
        {"a write that rolls its transaction back fails the rest and the commit",
         rollback_on("INSERT ON {t}", "NEW.Name = 'B'"), nullptr,
         [](fault_scene& s) {
             EXPECT_EQ(s.transactions()->StartTransaction(), S_OK);
             EXPECT_EQ(s.store_name(1, L"Z"), S_OK);
             const HRESULT failed = s.store_name(0, L"B");
             // The transaction is gone: a later write must not land on its own.
             EXPECT_TRUE(FAILED(s.delete_row(1)));
             EXPECT_TRUE(FAILED(s.create_table(L"More")));
             EXPECT_TRUE(FAILED(s.transactions()->CommitTransaction()));
             VARIANT_BOOL open = VARIANT_TRUE;
             EXPECT_EQ(s.transactions()->get_InTransaction(&open), S_OK);
             EXPECT_EQ(open, VARIANT_FALSE);
             return failed;
         },
         nullptr},
    };
    int file = 0;
    for (const fault_row& row : rows) {
        SCOPED_TRACE(row.name);
        fault_scene scene;
        scene.path = m_folder.file("faults" + std::to_string(++file) + ".sqlite");
        scene.gdb = create_gdb(scene.path);
        scene.tools = create_table(scene.gdb.get(), L"Tools");
        ASSERT_EQ(scene.store_name(0, L"A"), S_OK);
        std::string injected = row.injected;
        std::string physical = "t_" + sqlite3(scene.path, "SELECT id FROM _tables WHERE name = 'Tools';");
        physical.pop_back();
        if (const auto at = injected.find("{t}"); at != std::string::npos)
            injected.replace(at, 3, physical);
        ASSERT_EQ(sqlite3(scene.path, injected), "");
        if (row.prepare)
            row.prepare(scene);
        const std::string before = dump(scene.path);
        EXPECT_TRUE(FAILED(row.operation(scene)));
        if (row.after)
            row.after(scene);
        else
            EXPECT_EQ(dump(scene.path), before);
        // The geodatabase takes the next transaction, and a write without the trigger lands.
        EXPECT_EQ(scene.transactions()->StartTransaction(), S_OK);
        EXPECT_EQ(scene.transactions()->AbortTransaction(), S_OK);
        ASSERT_EQ(sqlite3(scene.path, "DROP TRIGGER injected;"), "");
        EXPECT_EQ(scene.store_name(1, L"After"), S_OK);
        reserved = nullptr;
    }
}

}  // namespace
