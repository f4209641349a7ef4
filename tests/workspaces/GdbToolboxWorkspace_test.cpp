// The geodatabase toolbox workspace over files made by the data-access layer, and over the
// fault-injecting geodatabase for privileges, owners and failures.
#include "workspaces/GdbToolboxWorkspace.h"

#include <functional>
#include <map>
#include <memory>

#include "workspaces/gdb_toolbox_test_support.h"

namespace {

using namespace gdb_toolbox_test;

// Creates, opens, renames, deletes and edits toolboxes in real geodatabase files, then compares
// what the held object, the workspace and the file say. Failures come from SQL triggers put into
// the file over a second connection, or from FaultGeodatabase, which wraps a real workspace, logs
// its calls and fails the one its plan selects. The plan is shared with the test through the
// context and must be reset after the set-up, because set-up calls pass through the same wrapper.
// A parameterised suite repeats its tests on the legacy and the catalog schema.
class GdbToolboxWorkspaceTest : public GdbToolboxTest {};

TEST_F(GdbToolboxWorkspaceTest, ATwiceOpenedToolboxIsOneObjectWithoutTouchingTheTables)
{
    com_ptr<IWorkspace> real = make_gdb();
    create_toolbox(real.get(), L"Tools");
    auto context = std::make_shared<gdb_fault::fault_context>();
    com_ptr<IWorkspace> fake = gdb_fault::FaultGeodatabase::make(real.get(), context);
    com_ptr<IWerkbin> first = open_toolbox(fake.get(), L"Tools");
    // Empties the log after the first open, so the loop below sees only the calls of the second
    // one.
    context->plan.reset();
    com_ptr<IWerkbin> second = open_toolbox(fake.get(), L"Tools");
    // The first object is still held here, so the second open must hand out that same object and
    // not build another over the same table.
    EXPECT_EQ(first.get(), second.get());
    // Only the name is brought to its qualified form.
    for (const std::string& call : context->plan.calls)
        EXPECT_EQ(call.rfind("ISQLSyntax::", 0), 0u) << call;
}

// One row: what is done to the toolboxes of a new geodatabase (each made object kept under
// a label), then which object each name opens (a label, or "" when the open must fail), and
// what a new process lists in the file afterwards.
struct cache_step {
    enum { create, remove, rename } op;
    std::wstring name;  // create: the name; rename: the new name
    // The key of the object in the test's map. A remove finds its toolbox by the label alone and
    // leaves the name empty; a create with a label already in use would replace the held object.
    std::string label;
};

struct cache_row {
    const char* name;
    std::vector<cache_step> steps;
    std::vector<std::pair<std::wstring, std::string>> opens;
    // Compared in order. A renamed toolbox keeps its place: Tools renamed to Renamed, followed by
    // a new Tools, lists as Renamed, Tools.
    std::vector<std::wstring> listing;
};

TEST_F(GdbToolboxWorkspaceTest, EachNameOpensTheOneToolboxItNames)
{
    using step = cache_step;
    // The failing opens matter as much as the others. With x/Tools and Tools present, y/Tools must
    // not open: a lookup that cut the name at the slash would wrongly reach Tools. The backslash
    // row checks the same with b\\Tools, and also that case is ignored across the whole name.
    const cache_row rows[] = {
        {"a deleted toolbox opens no more", {{step::create, L"Tools", "A"}, {step::remove, L"", "A"}}, {{L"Tools", ""}}, {}},
        {"a deleted toolbox's name makes a new one",
         {{step::create, L"Tools", "A"}, {step::remove, L"", "A"}, {step::create, L"Tools", "B"}},
         {{L"Tools", "B"}},
         {L"Tools"}},
        {"a renamed toolbox opens by its new name only",
         {{step::create, L"Tools", "A"}, {step::rename, L"Renamed", "A"}},
         {{L"Tools", ""}, {L"Renamed", "A"}, {L"RENAMED", "A"}},
         {L"Renamed"}},
        {"a renamed toolbox's old name makes a new one",
         {{step::create, L"Tools", "A"}, {step::rename, L"Renamed", "A"}, {step::create, L"Tools", "B"}},
         {{L"Tools", "B"}, {L"Renamed", "A"}},
         {L"Renamed", L"Tools"}},
        {"a name with a slash is one whole name",
         {{step::create, L"x/Tools", "A"}, {step::create, L"Tools", "B"}},
         {{L"x/Tools", "A"}, {L"Tools", "B"}, {L"y/Tools", ""}},
         {L"x/Tools", L"Tools"}},
        {"a name with a backslash is one whole name",
         {{step::create, L"Tools", "A"}, {step::create, L"a\\Tools", "B"}},
         {{L"Tools", "A"}, {L"a\\Tools", "B"}, {L"A\\TOOLS", "B"}, {L"b\\Tools", ""}},
         {L"Tools", L"a\\Tools"}},
        {"a rename onto a name with a slash",
         {{step::create, L"Tools", "A"}, {step::create, L"x/Other", "B"}, {step::rename, L"x/Tools", "A"}},
         {{L"Tools", ""}, {L"x/Tools", "A"}, {L"x/Other", "B"}},
         {L"x/Tools", L"x/Other"}},
    };
    int file = 0;
    // Seven rows on two schemas make fourteen files. The counter runs on across both loops, so no
    // run sees the tables or cached objects of another.
    for (const bool catalog : {false, true}) {
        for (const cache_row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (catalog ? " (catalog)" : " (legacy)"));
            const std::string name = "cache" + std::to_string(++file) + ".gdb";
            geodatabase_layout layout;
            layout.catalog_schema = catalog;
            com_ptr<IWorkspace> gdb = make_gdb(layout, name);
            // Holds every made object until the row ends. A deleted toolbox is thus still alive
            // while its name is used again, and the workspace must not hand it out for the new
            // one.
            std::map<std::string, com_ptr<IWerkbin>> made;
            for (const cache_step& s : row.steps) {
                if (s.op == step::create) {
                    com_ptr<IWerkbin> toolbox;
                    ASSERT_EQ(toolboxes_of(gdb.get())->CreateToolbox(bstr(s.name).get(), bstr(L"").get(), toolbox.put()), S_OK)
                        << wide(bstr(s.name).get());
                    made[s.label] = toolbox;
                } else if (s.op == step::remove) {
                    ASSERT_EQ(made[s.label].as<IDataset>()->Delete(), S_OK);
                } else {
                    ASSERT_EQ(made[s.label].as<IDataset>()->Rename(bstr(s.name).get()), S_OK);
                }
            }
            for (const auto& [open_name, label] : row.opens) {
                com_ptr<IWerkbin> opened;
                const HRESULT hr = toolboxes_of(gdb.get())->OpenToolbox(bstr(open_name).get(), opened.put());
                // An empty label stands for an open that must fail, and the out pointer must then
                // stay null as well.
                if (label.empty()) {
                    EXPECT_TRUE(FAILED(hr)) << text::to_utf8(open_name);
                    EXPECT_FALSE(opened);
                    continue;
                }
                ASSERT_EQ(hr, S_OK) << text::to_utf8(open_name);
                // Compares the object and not only the name: opening must give back the very
                // toolbox the steps made, even after a rename.
                EXPECT_EQ(opened.get(), made[label].get()) << text::to_utf8(open_name);
                VARIANT_BOOL deleted = VARIANT_TRUE;
                opened->get_IsDeleted(&deleted);
                EXPECT_EQ(deleted, VARIANT_FALSE) << text::to_utf8(open_name);
            }
            // A new process has no cached toolboxes, so its list shows what really reached the
            // file.
            EXPECT_EQ(listed_in_fresh_process(name), row.listing);
        }
    }
}

// One row: an operation on the toolbox Tools (one stored tool T1, alias "al", metadata) of a
// geodatabase file, the failure injected into it (a trigger added through another connection
// to the file, or a call of the fault geodatabase that fails), and the toolbox afterwards;
// the file must read back as it was before the operation.
struct write_fault {
    const char* name;
    // Selects the schema of the new file, and with it where the registration is kept: a row of
    // {r}, or an item in _catalog_items.
    bool catalog;
    // Trigger SQL; "{r}" is the physical table of "GDB_Toolboxes", "{t}" that of Tools.
    std::string injected;
    // The full name of the call to fail, or null for a trigger row, which then runs on the real
    // workspace without the wrapper.
    const char* failing_call;
    // Returns the result that has to be a failure. Checks that belong to a single operation, such
    // as a null out pointer after a create, are made inside it.
    std::function<HRESULT(IWerkbin* toolbox, IToolboxWorkspace* workspace)> operation;
    std::function<void(IWerkbin* toolbox, IToolboxWorkspace* workspace)> after;
};

std::string trigger(const std::string& event, const char* raise = "ABORT")
{
    // In SQLite, RAISE(ABORT) undoes the current statement and leaves the transaction open, while
    // RAISE(ROLLBACK) ends the whole transaction. Passing "INSERT ON {r}" gives a trigger that
    // refuses each new row of the registration table.
    return "CREATE TRIGGER injected BEFORE " + event + " BEGIN SELECT RAISE(" + raise + ", 'injected'); END;";
}

TEST_F(GdbToolboxWorkspaceTest, AFailedWriteOrCommitFailsTheOperationAndLeavesTheFile)
{
    auto create = [](IWerkbin*, IToolboxWorkspace* workspace) {
        com_ptr<IWerkbin> made;
        const HRESULT hr = workspace->CreateToolbox(bstr(L"New").get(), bstr(L"").get(), made.put());
        EXPECT_FALSE(made);
        return hr;
    };
    auto remove = [](IWerkbin* toolbox, IToolboxWorkspace*) { return com_ptr<IWerkbin>(toolbox).as<IDataset>()->Delete(); };
    auto rename = [](IWerkbin* toolbox, IToolboxWorkspace*) {
        return com_ptr<IWerkbin>(toolbox).as<IDataset>()->Rename(bstr(L"Renamed").get());
    };
    auto alias = [](IWerkbin* toolbox, IToolboxWorkspace*) { return toolbox->put_Alias(bstr(L"changed").get()); };
    auto display = [](IWerkbin* toolbox, IToolboxWorkspace*) {
        return com_ptr<IWerkbin>(toolbox).as<IWerkbin2>()->put_DisplayName(bstr(L"Shown").get());
    };
    auto help = [](IWerkbin* toolbox, IToolboxWorkspace*) { return toolbox->SetHelp(bstr(L"help.chm").get(), 9); };
    auto metadata = [](IWerkbin* toolbox, IToolboxWorkspace*) {
        auto set = workspaces_test::create<IPropertySet>(CLSID_PropertySet);
        return com_ptr<IWerkbin>(toolbox).as<IWerkbinImpl>()->Save(set.get());
    };
    // Opening the tool must work, so the failure that is returned can only come from DeleteTool.
    auto delete_tool = [](IWerkbin* toolbox, IToolboxWorkspace*) {
        com_ptr<IGPTool> tool;
        EXPECT_EQ(toolbox->OpenTool(bstr(L"T1").get(), tool.put()), S_OK);
        return com_ptr<IWerkbin>(toolbox).as<IWerkbinImpl>()->DeleteTool(tool.get());
    };
    // A write that takes the host's transaction with it: what follows must fail rather than
    // land outside that transaction, and so must its commit.
    auto in_host_transaction = [](IWerkbin* toolbox, IToolboxWorkspace*) {
        com_ptr<IWorkspace> gdb;
        EXPECT_EQ(com_ptr<IWerkbin>(toolbox).as<IDataset>()->get_Workspace(gdb.put()), S_OK);
        com_ptr<IGeodatabaseTransactions> transactions = gdb.as<IGeodatabaseTransactions>();
        EXPECT_EQ(transactions->StartTransaction(), S_OK);
        // The trigger's ROLLBACK ends the database transaction inside this write. Its result is
        // kept and returned last, after the later writes and the commit have each been seen to
        // fail.
        const HRESULT failed = toolbox->put_Alias(bstr(L"changed").get());
        EXPECT_TRUE(FAILED(toolbox->SetHelp(bstr(L"help.chm").get(), 9)));
        EXPECT_TRUE(FAILED(com_ptr<IWerkbin>(toolbox).as<IWerkbin2>()->put_DisplayName(bstr(L"Shown").get())));
        EXPECT_TRUE(FAILED(transactions->CommitTransaction()));
        // The flag starts as true, so the workspace must say itself that the transaction is over.
        // A failed commit may not leave the host stuck in one.
        VARIANT_BOOL open = VARIANT_TRUE;
        transactions->get_InTransaction(&open);
        EXPECT_EQ(open, VARIANT_FALSE);
        return failed;
    };
    // The toolbox is whole, under its old name, with its old properties.
    auto unchanged = [](IWerkbin* toolbox, IToolboxWorkspace* workspace) {
        VARIANT_BOOL deleted = VARIANT_TRUE;
        toolbox->get_IsDeleted(&deleted);
        EXPECT_EQ(deleted, VARIANT_FALSE);
        unique_bstr text;
        com_ptr<IWerkbin>(toolbox).as<IDataset>()->get_Name(text.put());
        EXPECT_EQ(wide(text.get()), L"Tools");
        toolbox->get_Alias(text.put());
        EXPECT_EQ(wide(text.get()), L"al");
        com_ptr<IWerkbin>(toolbox).as<IWerkbin2>()->get_DisplayName(text.put());
        EXPECT_EQ(wide(text.get()), L"Tools");
        toolbox->get_HelpFile(text.put());
        EXPECT_EQ(wide(text.get()), L"");
        EXPECT_EQ(tool_names(toolbox), std::vector<std::wstring>{L"T1"});
        com_ptr<IWerkbin> again;
        // The failed operation must not have dropped or renamed the cached entry: the old name
        // still opens the very same object.
        EXPECT_EQ(workspace->OpenToolbox(bstr(L"Tools").get(), again.put()), S_OK);
        EXPECT_EQ(again.get(), toolbox);
    };
    const char* commit = "IGeodatabaseTransactions::CommitTransaction";
    // Each operation is stopped at the different places it writes to: the registration, the table
    // list in _tables, the metadata or the commit. Where the registration is the target, legacy
    // rows aim at {r} and catalog rows at _catalog_items.
    const write_fault rows[] = {
        {"a create whose registration row is refused", false, trigger("INSERT ON {r}"), nullptr, create, unchanged},
        {"a create whose registration rolls the transaction back", false, trigger("INSERT ON {r}", "ROLLBACK"), nullptr, create,
         unchanged},
        {"a create whose catalog item is refused", true, trigger("INSERT ON _catalog_items"), nullptr, create, unchanged},
        {"a create whose commit fails", false, "", commit, create, unchanged},
        {"a create whose commit fails (catalog)", true, "", commit, create, unchanged},
        {"a delete whose table drop is refused", false, trigger("DELETE ON _tables"), nullptr, remove, unchanged},
        {"a delete whose registration row stays", false, trigger("DELETE ON {r}"), nullptr, remove, unchanged},
        {"a delete whose catalog item stays", true, trigger("DELETE ON _catalog_items"), nullptr, remove, unchanged},
        {"a delete whose commit fails", false, "", commit, remove, unchanged},
        {"a rename whose registration update is refused", false, trigger("UPDATE ON {r}"), nullptr, rename, unchanged},
        {"a rename whose catalog item update is refused", true, trigger("UPDATE ON _catalog_items"), nullptr, rename,
         unchanged},
        {"a rename whose table rename is refused", false, trigger("UPDATE ON _tables"), nullptr, rename, unchanged},
        {"an alias whose row update is refused", false, trigger("UPDATE ON {r}"), nullptr, alias, unchanged},
        {"an alias whose item update is refused", true, trigger("UPDATE ON _catalog_items"), nullptr, alias, unchanged},
        {"a display name whose row update is refused", false, trigger("UPDATE ON {r}"), nullptr, display, unchanged},
        {"a help file whose row update is refused", false, trigger("UPDATE ON {r}"), nullptr, help, unchanged},
        {"metadata whose write is refused", false, trigger("INSERT ON _user_metadata"), nullptr, metadata, unchanged},
        {"an alias whose write rolls the host's transaction back", false, trigger("UPDATE ON {r}", "ROLLBACK"), nullptr,
         in_host_transaction, unchanged},
        {"a tool whose row delete is refused", false, trigger("DELETE ON {t}"), nullptr, delete_tool, unchanged},
    };
    int file = 0;
    for (const write_fault& row : rows) {
        SCOPED_TRACE(row.name);
        // A file of its own for each row, because an injected trigger stays in the file and would
        // also stop the next row's set-up.
        const std::string name = "faults" + std::to_string(++file) + ".gdb";
        geodatabase_layout layout;
        layout.catalog_schema = row.catalog;
        com_ptr<IWorkspace> real = make_gdb(layout, name);
        // The set-up writes go to the real workspace before any trigger or wrapper exists, so they
        // cannot meet the injected failure.
        add_tool(create_toolbox(real.get(), L"Tools").get(), L"T1");
        write_metadata(real.get(), L"Tools");
        auto context = std::make_shared<gdb_fault::fault_context>();
        com_ptr<IWorkspace> gdb = row.failing_call ? gdb_fault::FaultGeodatabase::make(real.get(), context) : real;
        // Opened before the failure is armed, so that only the operation itself can run into it.
        com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
        ASSERT_TRUE(toolbox);
        const std::wstring path = m_folder.file(name);
        std::string injected = row.injected;
        // Triggers need the physical table name, t_ followed by the id from _tables. The query
        // must find a row: its output ends in a newline, which pop_back removes, so an id of 7
        // turns "{r}" into "t_7". The 3 in replace is the length of the mark.
        for (const auto& [mark, table] : {std::pair{"{r}", "GDB_Toolboxes"}, std::pair{"{t}", "Tools"}}) {
            if (const auto at = injected.find(mark); at != std::string::npos) {
                std::string id = data_access_test::sqlite3(path, std::string("SELECT id FROM _tables WHERE name = '") + table + "';");
                id.pop_back();
                injected.replace(at, 3, "t_" + id);
            }
        }
        if (!injected.empty()) {
            // Empty output shows that the trigger was accepted; an error text here would mean that
            // nothing had been injected.
            ASSERT_EQ(data_access_test::sqlite3(path, injected), "");
        }
        // Taken after the trigger is in place, so the trigger appears in both dumps and only the
        // operation's own changes could make them differ.
        const std::string before = data_access_test::dump(path);
        context->plan.reset();
        if (row.failing_call)
            context->plan.fail_name = row.failing_call;
        // The file is compared right after the failure, before the row's own check opens the
        // toolbox again.
        EXPECT_TRUE(FAILED(row.operation(toolbox.get(), toolboxes_of(gdb.get()).get())));
        EXPECT_EQ(data_access_test::dump(path), before);
        row.after(toolbox.get(), toolboxes_of(gdb.get()).get());
    }
}

TEST_F(GdbToolboxWorkspaceTest, AShortAndAQualifiedFormOfOneNameOpenOneObject)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    create_toolbox(gdb.get(), L"Tools");
    com_ptr<IWerkbin> plain = open_toolbox(gdb.get(), L"Tools");
    // Leading dots are empty qualifiers, so .Tools and ..Tools name the same toolbox as Tools, and
    // case does not matter. The plain object stays held, which makes the pointer comparison
    // meaningful.
    for (const wchar_t* other : {L".Tools", L"..Tools", L"TOOLS"}) {
        com_ptr<IWerkbin> again = open_toolbox(gdb.get(), other);
        EXPECT_EQ(again.get(), plain.get()) << other;
    }
}

TEST_F(GdbToolboxWorkspaceTest, WithoutTheToolboxesTableNothingIsListedAndWritesFailWithTheWarning)
{
    geodatabase_layout layout;
    layout.toolboxes_table = false;
    com_ptr<IWorkspace> gdb = make_gdb(layout);
    EXPECT_TRUE(listed(gdb.get()).empty());
    // Created just before the write whose warning is looked for in the captured text.
    debug_capture capture;
    com_ptr<IToolboxWorkspaceImpl> impl;
    ASSERT_EQ(gdb->QueryInterface(impl.put()), S_OK);
    EXPECT_EQ(impl->put_ToolboxAlias(bstr(L"Tools").get(), bstr(L"x").get()), E_FAIL);
    EXPECT_NE(debug_capture::text().find(L"WARNING: GdbToolboxWorkspace::Init() Couldn't find GDB_Toolboxes table.\n"),
              std::wstring::npos);
    // A create that cannot register leaves no table behind.
    com_ptr<IWerkbin> toolbox;
    // The create must fail and take back its own work: the table check below would find a Tools
    // table that no registration points to.
    EXPECT_EQ(toolboxes_of(gdb.get())->CreateToolbox(bstr(L"Tools").get(), bstr(L"").get(), toolbox.put()), E_FAIL);
    EXPECT_FALSE(table_exists(gdb.get(), L"Tools"));
}

TEST_F(GdbToolboxWorkspaceTest, ANameWithAQuoteIsFoundAgain)
{
    {
        // The inner scope releases the workspace and the toolbox, so the open below has to find
        // the name in the file and not among live objects.
        com_ptr<IWorkspace> gdb = make_gdb();
        create_toolbox(gdb.get(), L"O'Brien", L"ob");
    }
    com_ptr<IWorkspace> gdb = open_gdb();
    // An apostrophe ends a string literal in SQL unless it is doubled, so a lookup that pasted the
    // name in unchanged would break on O'Brien.
    com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"O'Brien");
    ASSERT_TRUE(toolbox);
    unique_bstr alias;
    toolbox->get_Alias(alias.put());
    EXPECT_EQ(wide(alias.get()), L"ob");
    EXPECT_EQ(listed(gdb.get()), std::vector<std::wstring>{L"O'Brien"});
}

TEST_F(GdbToolboxWorkspaceTest, PrivilegesFilterListingsAndOpens)
{
    com_ptr<IWorkspace> real = make_gdb();
    create_toolbox(real.get(), L"Open");
    create_toolbox(real.get(), L"Denied");
    create_toolbox(real.get(), L"WriteOnly");
    auto context = std::make_shared<gdb_fault::fault_context>();
    context->settings.offer_privileges = true;
    // Two ways to be refused: for Denied the privilege query itself fails, for WriteOnly it
    // succeeds with a value of 2 that does not allow an open. Both leave the listing, and both
    // opens give E_ACCESSDENIED.
    context->settings.privileges[L"Denied"] = {gdb_e_no_privilege, 0};
    context->settings.privileges[L"WriteOnly"] = {S_OK, 2};
    com_ptr<IWorkspace> fake = gdb_fault::FaultGeodatabase::make(real.get(), context);
    EXPECT_EQ(listed(fake.get()), std::vector<std::wstring>{L"Open"});
    com_ptr<IWerkbin> toolbox;
    EXPECT_EQ(toolboxes_of(fake.get())->OpenToolbox(bstr(L"Denied").get(), toolbox.put()), E_ACCESSDENIED);
    EXPECT_EQ(toolboxes_of(fake.get())->OpenToolbox(bstr(L"WriteOnly").get(), toolbox.put()), E_ACCESSDENIED);
    EXPECT_EQ(toolboxes_of(fake.get())->OpenToolbox(bstr(L"Open").get(), toolbox.put()), S_OK);
    com_ptr<IEnumWerkbin> all;
    // Refused toolboxes do not make the enumeration fail as a whole; it still returns S_OK.
    EXPECT_EQ(toolboxes_of(fake.get())->get_Toolboxes(all.put()), S_OK);
    // Without the service every registered toolbox is listed.
    EXPECT_EQ(listed(real.get()).size(), 3u);
}

// The parameter is false for the legacy schema and true for the catalog one. Tests make their file
// with layout(), so each runs once on either schema.
class SchemaTest : public GdbToolboxTest, public ::testing::WithParamInterface<bool> {
protected:
    geodatabase_layout layout() const
    {
        geodatabase_layout chosen;
        chosen.catalog_schema = GetParam();
        return chosen;
    }
};

TEST_P(SchemaTest, CreateRenameAndDeleteMoveTheRegistrationAndTheMetadata)
{
    com_ptr<IWorkspace> gdb = make_gdb(layout());
    {
        com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools", L"tl");
        write_metadata(gdb.get(), L"Tools");
        EXPECT_EQ(listed(gdb.get()), std::vector<std::wstring>{L"Tools"});
        // No display name was set, so the display name read below must follow the new name. The
        // registration, the table and the metadata must move along as well.
        ASSERT_EQ(toolbox.as<IDataset>()->Rename(bstr(L"Renamed").get()), S_OK);
        unique_bstr display;
        toolbox.as<IWerkbin2>()->get_DisplayName(display.put());
        EXPECT_EQ(wide(display.get()), L"Renamed");
    }
    EXPECT_EQ(listed(gdb.get()), std::vector<std::wstring>{L"Renamed"});
    EXPECT_FALSE(has_metadata(gdb.get(), L"Tools"));
    EXPECT_TRUE(has_metadata(gdb.get(), L"Renamed"));
    EXPECT_TRUE(table_exists(gdb.get(), L"Renamed"));
    {
        // Opened after the first object is gone, so the alias tl has to come from the stored
        // registration and must have survived the rename.
        com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Renamed");
        unique_bstr alias;
        toolbox->get_Alias(alias.put());
        EXPECT_EQ(wide(alias.get()), L"tl");
        ASSERT_EQ(toolbox.as<IDataset>()->Delete(), S_OK);
        // Deleting a toolbox that is already deleted succeeds and does nothing more.
        EXPECT_EQ(toolbox.as<IDataset>()->Delete(), S_OK);
    }
    EXPECT_TRUE(listed(gdb.get()).empty());
    EXPECT_FALSE(table_exists(gdb.get(), L"Renamed"));
    EXPECT_FALSE(has_metadata(gdb.get(), L"Renamed"));
}

TEST_P(SchemaTest, AFailureAtEachStepOfACreateLeavesNeitherTableNorRegistration)
{
    com_ptr<IWorkspace> real = make_gdb(layout());
    auto context = std::make_shared<gdb_fault::fault_context>();
    com_ptr<IWorkspace> fake = gdb_fault::FaultGeodatabase::make(real.get(), context);
    int failures = 0;
    // Step n makes the call with index n fail, and the loop goes on until no call is left to fail.
    // If a create makes 12 calls, steps 0 to 11 each break one and step 12 runs through untouched.
    for (int step = 0;; ++step) {
        SCOPED_TRACE(step);
        context->plan.reset(step);
        com_ptr<IWerkbin> toolbox;
        const HRESULT created = toolboxes_of(fake.get())->CreateToolbox(bstr(L"Tools").get(), bstr(L"a").get(), toolbox.put());
        // Success alone does not end the loop, since the create may get past some failures. The
        // step must also lie beyond the number of calls logged, which means that nothing was
        // injected.
        if (SUCCEEDED(created) && step >= static_cast<int>(context->plan.calls.size())) {
            // Guards against a loop that ends at once because no failure was ever injected.
            EXPECT_GT(failures, 2);
            EXPECT_EQ(listed(real.get()), std::vector<std::wstring>{L"Tools"});
            break;
        }
        if (SUCCEEDED(created)) {
            // A failure the create may pass over (the schema question) leaves a whole toolbox.
            toolbox.as<IDataset>()->Delete();
            continue;
        }
        ++failures;
        EXPECT_FALSE(toolbox);
        EXPECT_FALSE(table_exists(real.get(), L"Tools"));
        EXPECT_TRUE(listed(real.get()).empty());
        // Bounds the loop in case the create keeps failing however far the step moves on.
        ASSERT_LT(step, 200);
    }
}

TEST_P(SchemaTest, AFailedTableDropKeepsTheRegistration)
{
    com_ptr<IWorkspace> real = make_gdb(layout());
    create_toolbox(real.get(), L"Tools");
    auto context = std::make_shared<gdb_fault::fault_context>();
    com_ptr<IWorkspace> fake = gdb_fault::FaultGeodatabase::make(real.get(), context);
    com_ptr<IWerkbin> toolbox = open_toolbox(fake.get(), L"Tools");
    context->plan.reset();
    // Only the table drop fails. The registration must then stay too, or the file would keep a
    // table that no listing shows.
    context->plan.fail_name = "IDataset::Delete";
    EXPECT_TRUE(FAILED(toolbox.as<IDataset>()->Delete()));
    VARIANT_BOOL deleted = VARIANT_TRUE;
    toolbox->get_IsDeleted(&deleted);
    EXPECT_EQ(deleted, VARIANT_FALSE);
    EXPECT_EQ(listed(real.get()), std::vector<std::wstring>{L"Tools"});
    EXPECT_TRUE(table_exists(real.get(), L"Tools"));
}

TEST_P(SchemaTest, AFailedRegistrationRenameGivesTheTableItsNameBack)
{
    com_ptr<IWorkspace> real = make_gdb(layout());
    create_toolbox(real.get(), L"Tools");
    auto context = std::make_shared<gdb_fault::fault_context>();
    com_ptr<IWorkspace> fake = gdb_fault::FaultGeodatabase::make(real.get(), context);
    com_ptr<IWerkbin> toolbox = open_toolbox(fake.get(), L"Tools");
    context->plan.reset();
    // The registration is written by a different call in each schema, so the failure is placed on
    // the one this schema uses.
    context->plan.fail_name = GetParam() ? "ICatalog::UpdateItem" : "IRow::Store";
    EXPECT_TRUE(FAILED(toolbox.as<IDataset>()->Rename(bstr(L"Other").get())));
    // The rename covers a table and a registration. When the second half fails, the first has to
    // be undone, so that the table, the listing and the object all say Tools again.
    EXPECT_TRUE(table_exists(real.get(), L"Tools"));
    EXPECT_FALSE(table_exists(real.get(), L"Other"));
    EXPECT_EQ(listed(real.get()), std::vector<std::wstring>{L"Tools"});
    unique_bstr name;
    toolbox.as<IDataset>()->get_Name(name.put());
    EXPECT_EQ(wide(name.get()), L"Tools");
}

TEST_P(SchemaTest, AnEmptyHelpFile)
{
    com_ptr<IWorkspace> gdb = make_gdb(layout());
    {
        com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
        ASSERT_EQ(toolbox->SetHelp(bstr(L"help.chm").get(), 5), S_OK);
        // Clears the file but changes the context, so the two values can be followed separately:
        // the context becomes 7 in both schemas, whatever happens to the file.
        ASSERT_EQ(toolbox->SetHelp(bstr(L"").get(), 7), S_OK);
    }
    com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
    unique_bstr file;
    LONG context = 0;
    toolbox->get_HelpFile(file.put());
    toolbox->get_HelpContext(&context);
    // The catalog keeps a help file that an empty one would clear.
    EXPECT_EQ(wide(file.get()), GetParam() ? L"help.chm" : L"");
    EXPECT_EQ(context, 7);
}

// Runs every test of the suite twice and adds Legacy or Catalog to its name in place of an index;
// googletest needs these suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(Schemas, SchemaTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Catalog") : std::string("Legacy"); });

TEST_F(GdbToolboxWorkspaceTest, AListedToolboxWithoutItsTableFailsTheWholeListOfToolboxes)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    create_toolbox(gdb.get(), L"Kept");
    create_toolbox(gdb.get(), L"Dropped");
    // Drops the table as a plain dataset, past the toolbox workspace, so the registration of
    // Dropped stays behind without its table.
    ASSERT_EQ(open_table(gdb.get(), L"Dropped").as<IDataset>()->Delete(), S_OK);
    com_ptr<IEnumWerkbin> toolboxes;
    // One broken entry fails the whole call: the intact Kept is not returned in a partial list,
    // and the out pointer stays null.
    EXPECT_EQ(toolboxes_of(gdb.get())->get_Toolboxes(toolboxes.put()), gdb_e_table_not_found);
    EXPECT_FALSE(toolboxes);
}

TEST_F(GdbToolboxWorkspaceTest, WithoutTheDisplayNameColumnTheNameStandsInAndWritesAreRefused)
{
    geodatabase_layout layout;
    layout.display_name_column = false;
    com_ptr<IWorkspace> gdb = make_gdb(layout);
    create_toolbox(gdb.get(), L"Tools");
    com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
    unique_bstr display;
    toolbox.as<IWerkbin2>()->get_DisplayName(display.put());
    // Reading falls back to the toolbox's name when the column is missing, whereas writing reports
    // the missing field, because there is nowhere to store the value.
    EXPECT_EQ(wide(display.get()), L"Tools");
    com_ptr<IToolboxWorkspaceImpl> impl;
    ASSERT_EQ(gdb->QueryInterface(impl.put()), S_OK);
    EXPECT_EQ(impl->put_ToolboxDisplayName(bstr(L"Tools").get(), bstr(L"Shown").get()), gdb_e_field_not_found);
}

TEST_F(GdbToolboxWorkspaceTest, WritesRefuseANameThatMatchesSeveralOwnersUnlessOneHasNone)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    com_ptr<ITable> registrations = open_table(gdb.get(), L"GDB_Toolboxes");
    // The rows go straight into the registration table, which gives two owners the same toolbox
    // name without making any toolbox tables.
    insert_row(registrations.get(), {{L"Name", L"Tools"}, {L"Owner", L"a"}, {L"Alias", L"first"}});
    insert_row(registrations.get(), {{L"Name", L"Tools"}, {L"Owner", L"b"}, {L"Alias", L"second"}});
    com_ptr<IToolboxWorkspaceImpl> impl;
    ASSERT_EQ(gdb->QueryInterface(impl.put()), S_OK);
    // Tools without an owner matches the rows of both a and b, so the write and the delete are
    // refused rather than applied to whichever comes first.
    EXPECT_EQ(impl->put_ToolboxAlias(bstr(L"Tools").get(), bstr(L"x").get()), E_FAIL);
    EXPECT_EQ(toolboxes_of(gdb.get())->DeleteToolbox(bstr(L"Tools").get()), E_FAIL);
    // A row without an owner settles the question: the bare name now means this row, while b.Tools
    // still picks its owner's row directly.
    insert_row(registrations.get(), {{L"Name", L"Tools"}, {L"Alias", L"own"}});
    EXPECT_EQ(impl->put_ToolboxAlias(bstr(L"Tools").get(), bstr(L"x").get()), S_OK);
    EXPECT_EQ(impl->put_ToolboxAlias(bstr(L"b.Tools").get(), bstr(L"y").get()), S_OK);
    // Reads keep taking the first row.
    EXPECT_EQ(listed(gdb.get()), (std::vector<std::wstring>{L"a.Tools", L"b.Tools", L"Tools"}));
}

}  // namespace
