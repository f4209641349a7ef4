// The geodatabase toolbox: its tool cache from the table's rows, stored and created tools,
// document versions by release, display names, renames and deletes, toolsets, and the
// current directory around a tool's load and save.
#include "workspaces/GdbToolbox.h"

#include <filesystem>
#include <functional>
#include <memory>

#include "runtime_support/fakes.h"
#include "workspaces/gdb_toolbox_test_support.h"

namespace {

using namespace gdb_toolbox_test;

// Records toolbox events as text. Both event interfaces write to one log, so a test that advises
// the sink for both can also check the order in which their events arrive, which two separate logs
// would not show.
class Sink final : public runtime_test::fake_object<IWerkbinEvents, IWerkbinEvents2> {
public:
    STDMETHODIMP OnToolboxDeleted() override { return note(L"deleted"); }
    STDMETHODIMP OnToolboxRenamed(BSTR o, BSTR n) override { return note(L"renamed " + wide(o) + L" " + wide(n)); }
    STDMETHODIMP OnToolAdded(IGPTool*) override { return note(L"added"); }
    STDMETHODIMP OnToolDeleted(IGPTool*) override { return note(L"tool deleted"); }
    STDMETHODIMP OnToolStored(IGPTool*) override { return note(L"stored"); }
    STDMETHODIMP OnToolChanged(IGPTool*) override { return note(L"changed"); }
    STDMETHODIMP OnDisplayNameChanged(BSTR o, BSTR n) override { return note(L"display " + wide(o) + L" " + wide(n)); }

    // Holds one entry per event in order of arrival, the old name before the new one, as in
    // "renamed Tools Other".
    std::vector<std::wstring> log;

private:
    // Always succeeds, so a listener's result cannot be what makes a toolbox operation under test
    // fail.
    HRESULT note(std::wstring event)
    {
        log.push_back(std::move(event));
        return S_OK;
    }
};

// Connects the sink to the connection point for iid. A failed ASSERT here returns from this helper
// only and the calling test runs on, though it is already marked as failed.
void advise(IWerkbin* toolbox, REFIID iid, Sink* sink)
{
    com_ptr<IConnectionPointContainer> container;
    ASSERT_EQ(toolbox->QueryInterface(container.put()), S_OK);
    com_ptr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(iid, point.put()), S_OK);
    // The cookie is dropped, so no test can unadvise. The sink must therefore stay alive for as
    // long as the toolbox may still fire: tests either declare it before the toolbox or hold a
    // reference to it.
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink->unknown(), &cookie), S_OK);
}

class GdbToolboxKindTest : public GdbToolboxTest {
protected:
    // Reads one field of each row straight from the table, past the toolbox's cache, so tests can
    // compare what is stored with what the toolbox lists. The checks use EXPECT because a fatal
    // ASSERT cannot be used in a function that returns a value.
    static std::vector<std::wstring> column(IUnknown* gdb, const std::wstring& table_name, const std::wstring& field)
    {
        com_ptr<ITable> table = open_table(gdb, table_name);
        com_ptr<ICursor> cursor;
        EXPECT_EQ(table->Search(nullptr, VARIANT_FALSE, cursor.put()), S_OK);
        com_ptr<IFields> fields;
        cursor->get_Fields(fields.put());
        LONG index = -1;
        fields->FindField(bstr(field).get(), &index);
        std::vector<std::wstring> values;
        com_ptr<IRow> row;
        while (cursor->NextRow(row.put()) == S_OK) {
            unique_variant value;
            row->get_Value(index, value.get());
            values.push_back(value.get()->vt == VT_BSTR ? wide(value.get()->bstrVal) : L"<none>");
        }
        return values;
    }
};

// Seven rows go in and two names come out. The rows with an empty name, no name, type 0 and type 8
// are skipped, and the two Dup rows count once.
TEST_F(GdbToolboxKindTest, RowsWithoutNameOrKindAndRepeatedNamesAreNotListed)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    create_toolbox(gdb.get(), L"Tools");
    com_ptr<ITable> table = open_table(gdb.get(), L"Tools");
    insert_row(table.get(), {{L"Name", L""}}, {{L"Type", 3}});
    insert_row(table.get(), {}, {{L"Type", 3}});
    insert_row(table.get(), {{L"Name", L"Zero"}}, {{L"Type", 0}});
    insert_row(table.get(), {{L"Name", L"Eight"}}, {{L"Type", 8}});
    // The two Dup rows differ only in display name, so the check for "first" at the end shows that
    // the earlier row wins and the later one does not overwrite its entry.
    insert_row(table.get(), {{L"Name", L"Dup"}, {L"DisplayName", L"first"}}, {{L"Type", 3}});
    insert_row(table.get(), {{L"Name", L"Dup"}, {L"DisplayName", L"second"}}, {{L"Type", 3}});
    insert_row(table.get(), {{L"Name", L"Good"}}, {{L"Type", 3}});
    com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
    EXPECT_EQ(tool_names(toolbox.get()), (std::vector<std::wstring>{L"Dup", L"Good"}));
    com_ptr<IEnumGPToolName> names;
    toolbox->get_ToolNames(names.put());
    com_ptr<IGPToolName> first;
    ASSERT_EQ(names->Next(first.put()), S_OK);
    unique_bstr shown;
    first->get_DisplayName(shown.put());
    EXPECT_EQ(wide(shown.get()), L"first");
}

TEST_F(GdbToolboxKindTest, ARowOfAKindWithoutConstructorIsListedButDoesNotOpen)
{
    // Registering returns the constructor that was set before. It is kept here because the
    // registration outlives this test's objects and has to be put back at the end.
    const tool_constructor model = RegisterToolKind(vorn_tool_kind_model, nullptr);
    com_ptr<IWorkspace> gdb = make_gdb();
    create_toolbox(gdb.get(), L"Tools");
    // The row carries the kind that has just lost its constructor. Listing needs only the row's
    // values, while opening has to build an object, so the same tool appears in the list and still
    // fails to open.
    insert_row(open_table(gdb.get(), L"Tools").get(), {{L"Name", L"Model"}}, {{L"Type", 2}});
    com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
    EXPECT_EQ(tool_names(toolbox.get()), std::vector<std::wstring>{L"Model"});
    com_ptr<IGPTool> tool;
    EXPECT_EQ(toolbox->OpenTool(bstr(L"Model").get(), tool.put()), E_FAIL);
    EXPECT_FALSE(tool);
    // Only EXPECT checks stand between the two registrations, so a failed check does not skip this
    // restore and leave later tests without the kind.
    RegisterToolKind(vorn_tool_kind_model, model);
}

// A plain tool whose stream save can be made to fail after it has written part of itself.
bool g_fail_save = false;

// The test never builds this class itself; tools come out of the registered constructor. That is
// why the failure is switched by a file-wide flag and not by a member.
class SaveFailingTool final : public core_test::PlainTool {
public:
    using PlainTool::PlainTool;
    STDMETHODIMP Save(IStream* stream, BOOL clear_dirty) override
    {
        if (!g_fail_save)
            return PlainTool::Save(stream, clear_dirty);
        // Four bytes go out before the error, so the stream holds a partial tool. If the store
        // ignored the result and wrote that stream to the row, the comparison of file dumps would
        // show it.
        ULONG written = 0;
        stream->Write("part", 4, &written);
        return STG_E_MEDIUMFULL;
    }
};

// Matches the constructor form that RegisterToolKind takes, so tools of the script kind that the
// toolbox creates or opens become ones whose save can fail.
GPTool* make_save_failing_tool(IGPToolCache* owner) { return new SaveFailingTool(owner, vorn_tool_kind_script); }

// One row: the store of a changed tool, the failure injected into it, and the result; the
// tool's row must read back from the file as it was, and the toolbox keep its old entry.
struct store_fault {
    const char* name;
    std::string injected;       // trigger SQL, "{t}" the physical table of Tools
    const char* failing_call;   // a call of the fault geodatabase that fails, or nullptr
    bool failing_save;          // the tool's own stream save fails
    bool other_toolbox;         // the tool is one of another toolbox
    HRESULT expected;
};

// Each case opens a stored tool, changes it in memory, injects one fault and stores it. Three
// things must then hold: the file is unchanged, no event was fired, and the listed entry still
// shows the old display name.
TEST_F(GdbToolboxKindTest, AStoreThatFailsOrIsRefusedKeepsTheOldRow)
{
    RegisterToolKind(vorn_tool_kind_script, &make_save_failing_tool);
    // The trigger case depends on the store issuing an INSERT even though the tool already has a
    // row. It is also the one fault raised by the database itself, and it comes back as
    // E_INVALIDARG, where the failing calls give E_FAIL.
    const store_fault rows[] = {
        {"the tool's stream cannot be saved", "", nullptr, true, false, STG_E_MEDIUMFULL},
        {"the row's write is refused",
         "CREATE TRIGGER injected BEFORE INSERT ON {t} BEGIN SELECT RAISE(ABORT, 'injected'); END;", nullptr, false, false,
         E_INVALIDARG},
        {"the row's store fails", "", "IRow::Store", false, false, E_FAIL},
        {"the row cannot be read", "", "ITable::GetRow", false, false, E_FAIL},
        {"a tool of another toolbox", "", nullptr, false, true, E_FAIL},
    };
    int file = 0;
    for (const store_fault& row : rows) {
        SCOPED_TRACE(row.name);
        // Outlives the toolbox that calls it.
        Sink sink;
        // Each case gets its own file, store1.gdb, store2.gdb and so on, so a trigger left in one
        // geodatabase cannot affect the next case.
        const std::string name = "store" + std::to_string(++file) + ".gdb";
        com_ptr<IWorkspace> real = make_gdb({}, name);
        add_tool(create_toolbox(real.get(), L"Tools").get(), L"T1");
        com_ptr<IWerkbin> other = create_toolbox(real.get(), L"Other");
        // The stranger has the same name, T1, as the tool in Tools. A store that matched by name
        // alone would accept it and overwrite the wrong row, so the refusal has to come from the
        // tool's owner.
        com_ptr<IGPTool> stranger = add_tool(other.get(), L"T1");
        auto context = std::make_shared<gdb_fault::fault_context>();
        // The wrapper is used only where a call has to fail. The setup above always goes through
        // the real geodatabase, and so does the whole case when no failing call is named.
        com_ptr<IWorkspace> gdb = row.failing_call ? gdb_fault::FaultGeodatabase::make(real.get(), context) : real;
        com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
        com_ptr<IGPTool> tool;
        ASSERT_EQ(toolbox->OpenTool(bstr(L"T1").get(), tool.put()), S_OK);
        com_ptr<IGPTool> stored = row.other_toolbox ? stranger : tool;
        // The new display name exists only in the tool object at this point. It gives the store
        // something to write, and a failed store must not let it reach the row or the listed
        // entry.
        ASSERT_EQ(stored->put_DisplayName(bstr(L"Changed").get()), S_OK);
        const std::wstring path = m_folder.file(name);
        if (!row.injected.empty()) {
            // Rows of the toolbox live in a physical table named after the id in _tables, so the
            // trigger needs that id. The query output ends in a newline, which pop_back removes:
            // an output of "7" and a newline gives the table t_7.
            std::string id = data_access_test::sqlite3(path, "SELECT id FROM _tables WHERE name = 'Tools';");
            id.pop_back();
            std::string injected = row.injected;
            injected.replace(injected.find("{t}"), 3, "t_" + id);
            ASSERT_EQ(data_access_test::sqlite3(path, injected), "");
        }
        // Taken after the trigger is installed, so the trigger is in both dumps and any difference
        // can only come from the store.
        const std::string before = data_access_test::dump(path);
        advise(toolbox.get(), IID_IWerkbinEvents, &sink);
        // The reset has to come before fail_name is set, or it would wipe the fault again. Arming
        // it only now also lets the toolbox and the tool open above without meeting the fault.
        context->plan.reset();
        if (row.failing_call)
            context->plan.fail_name = row.failing_call;
        g_fail_save = row.failing_save;
        EXPECT_EQ(toolbox.as<IWerkbinImpl>()->StoreTool(stored.get()), row.expected);
        // Cleared straight after the store, since the next case saves its own tools through the
        // same class during setup. The store is checked with EXPECT, so a wrong result does not
        // skip this line.
        g_fail_save = false;
        EXPECT_EQ(data_access_test::dump(path), before);
        EXPECT_TRUE(sink.log.empty()) << "no stored event";
        com_ptr<IGPToolName> entry;
        com_ptr<IEnumGPToolName> names;
        ASSERT_EQ(toolbox->get_ToolNames(names.put()), S_OK);
        ASSERT_EQ(names->Next(entry.put()), S_OK);
        unique_bstr shown;
        entry->get_DisplayName(shown.put());
        // The helper add_tool gives a tool the display name "<name> shown", so this is the text
        // from before the change.
        EXPECT_EQ(wide(shown.get()), L"T1 shown");
    }
}

// Pins the boundary from both sides: 65535 characters come back as 65534, while 65534 characters
// come back whole. Only a text that fills the field is cut.
TEST_F(GdbToolboxKindTest, TextsReachingTheirFieldLengthLoseTheirLastCharacter)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
    add_tool(toolbox.get(), L"Exact", L"", std::wstring(65535, L'd'));
    add_tool(toolbox.get(), L"Shorter", L"", std::wstring(65534, L'd'));
    const auto descriptions = column(gdb.get(), L"Tools", L"Description");
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[0].size(), 65534u);
    EXPECT_EQ(descriptions[1].size(), 65534u);
}

TEST_F(GdbToolboxKindTest, TheDocumentVersionFollowsTheRelease)
{
    struct release_case {
        LONG major, minor, version;
        VARIANT_BOOL display_name_editable;
    };
    // Release 3.0 shows that the major number decides first: its minor 0 is below the 2 of release
    // 2.2, yet it gets the same version, 209. Display names become editable with that same step,
    // at 2.2.
    const release_case cases[] = {{1, 5, 0, VARIANT_FALSE}, {2, 1, 1, VARIANT_FALSE}, {2, 2, 209, VARIANT_TRUE}, {3, 0, 209, VARIANT_TRUE}};
    int file = 0;
    for (const auto& row : cases) {
        // The trace reads as major and minor side by side, so release 2.1 shows as 21.
        SCOPED_TRACE(row.major * 10 + row.minor);
        geodatabase_layout layout;
        layout.release_major = row.major;
        layout.release_minor = row.minor;
        com_ptr<IWorkspace> gdb = make_gdb(layout, "r" + std::to_string(file++) + ".gdb");
        com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
        // Starts at -1 because 0 is a valid answer for release 1.5; a call that left the value
        // untouched would otherwise pass that case.
        LONG version = -1;
        ASSERT_EQ(toolbox.as<IDocumentVersion>()->get_DocumentVersion(&version), S_OK);
        EXPECT_EQ(version, row.version);
        VARIANT_BOOL editable = VARIANT_FALSE;
        EXPECT_EQ(toolbox.as<IWerkbin2>()->get_CanEditDisplayName(&editable), S_OK);
        EXPECT_EQ(editable, row.display_name_editable);
        // A tool stores and loads again in the older layout too.
        add_tool(toolbox.get(), L"Tool");
        com_ptr<IGPTool> tool;
        // The toolbox that stored the tool is released first, so the one opened next has to find
        // the tool through the stored row.
        toolbox = nullptr;
        toolbox = open_toolbox(gdb.get(), L"Tools");
        EXPECT_EQ(toolbox->OpenTool(bstr(L"Tool").get(), tool.put()), S_OK);
    }
}

// The fault geodatabase serves as a recorder here, with no fault set: its list of calls shows
// whether setting the name touched the table at all.
TEST_F(GdbToolboxKindTest, TheSameDisplayNameWritesAndFiresNothing)
{
    com_ptr<IWorkspace> real = make_gdb();
    create_toolbox(real.get(), L"Tools");
    auto context = std::make_shared<gdb_fault::fault_context>();
    com_ptr<IWorkspace> fake = gdb_fault::FaultGeodatabase::make(real.get(), context);
    com_ptr<IWerkbin> toolbox = open_toolbox(fake.get(), L"Tools");
    auto* sink = new Sink();
    com_ptr<IUnknown> hold;
    // The attach takes over the reference the new sink starts with, without adding one. It keeps
    // the raw sink pointer valid until the last look at the log.
    hold.attach(sink->unknown());
    advise(toolbox.get(), IID_IWerkbinEvents2, sink);
    // Drops the calls recorded while the toolbox was opened, so that an empty list afterwards
    // speaks for put_DisplayName alone.
    context->plan.reset();
    EXPECT_EQ(toolbox.as<IWerkbin2>()->put_DisplayName(bstr(L"Tools").get()), S_OK);
    EXPECT_TRUE(context->plan.calls.empty());
    EXPECT_TRUE(sink->log.empty());
    EXPECT_EQ(toolbox.as<IWerkbin2>()->put_DisplayName(bstr(L"").get()), E_INVALIDARG);
    EXPECT_EQ(toolbox.as<IWerkbin2>()->put_DisplayName(bstr(L"Shown").get()), S_OK);
    // A single entry also proves that the refused empty name fired nothing. Its old value, Tools,
    // shows that a toolbox without a display name of its own shows its name.
    EXPECT_EQ(sink->log, std::vector<std::wstring>{L"display Tools Shown"});
}

// A display name that equals the name apart from case counts as following it and changes with a
// rename; one that differs is the user's own and stays.
TEST_F(GdbToolboxKindTest, ARenameTakesTheDisplayNameAlongBeforeItsOwnEvent)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    com_ptr<IWerkbin> follows = create_toolbox(gdb.get(), L"Tools");
    add_tool(follows.get(), L"Tool");
    // Set before the sink is advised, so this change does not show up in the log checked below.
    follows.as<IWerkbin2>()->put_DisplayName(bstr(L"TOOLS").get());
    auto* sink = new Sink();
    com_ptr<IUnknown> hold;
    hold.attach(sink->unknown());
    advise(follows.get(), IID_IWerkbinEvents, sink);
    advise(follows.get(), IID_IWerkbinEvents2, sink);
    ASSERT_EQ(follows.as<IDataset>()->Rename(bstr(L"Other").get()), S_OK);
    // The display event reports the old text as it was shown, TOOLS, while the rename event
    // reports the stored name, Tools.
    EXPECT_EQ(sink->log, (std::vector<std::wstring>{L"display TOOLS Other", L"renamed Tools Other"}));
    unique_bstr path;
    follows->get_PathName(path.put());
    EXPECT_TRUE(wide(path.get()).ends_with(L"/Other"));
    com_ptr<IEnumGPToolName> names;
    follows->get_ToolNames(names.put());
    com_ptr<IGPToolName> tool;
    ASSERT_EQ(names->Next(tool.put()), S_OK);
    com_ptr<IName> toolbox_name;
    // The tool was listed before the rename, so its name object must lead to the toolbox under its
    // new name. A reference kept from before would still say Tools.
    ASSERT_EQ(tool->get_ToolboxName(toolbox_name.put()), S_OK);
    unique_bstr text;
    toolbox_name.as<IDatasetName>()->get_Name(text.put());
    EXPECT_EQ(wide(text.get()), L"Other");

    com_ptr<IWerkbin> keeps = create_toolbox(gdb.get(), L"Second");
    keeps.as<IWerkbin2>()->put_DisplayName(bstr(L"Own").get());
    ASSERT_EQ(keeps.as<IDataset>()->Rename(bstr(L"Third").get()), S_OK);
    keeps.as<IWerkbin2>()->get_DisplayName(text.put());
    EXPECT_EQ(wide(text.get()), L"Own");
}

// Opening every tool of a toolbox in a new connection reads each tool's row through one
// prepared statement: the tools after the first prepare nothing more, and each is its own.
TEST_F(GdbToolboxKindTest, OpeningEveryToolPreparesTheRowReadOnce)
{
    std::vector<std::wstring> names;
    for (int i = 0; i < 12; ++i)
        names.push_back(L"Tool" + std::to_wstring(i));
    {
        // The inner scope closes the first connection together with its prepared statements, so
        // the count below starts from a connection that has not yet read a tool.
        com_ptr<IWorkspace> gdb = make_gdb();
        com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
        for (const std::wstring& name : names)
            add_tool(toolbox.get(), name);
    }
    com_ptr<IWorkspace> gdb = open_gdb();
    com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
    ASSERT_TRUE(toolbox);
    // A value of -1 means not measured yet; the first pass through the loop replaces it with the
    // count after one tool.
    LONGLONG after_first = -1;
    for (const std::wstring& name : names) {
        SCOPED_TRACE(text::to_utf8(name));
        com_ptr<IGPTool> tool;
        ASSERT_EQ(toolbox->OpenTool(bstr(name).get(), tool.put()), S_OK);
        unique_bstr text;
        tool->get_DisplayName(text.put());
        // Guards the reuse of the statement: if the key were not bound anew for each tool, later
        // tools would come back with the first one's row.
        EXPECT_EQ(wide(text.get()), name + L" shown");
        if (after_first < 0)
            after_first = LocalGeodatabaseStatementsPrepared(gdb.get());
        // Trivially true for the first tool, which has just set the count. The other eleven must
        // leave it unchanged.
        EXPECT_EQ(LocalGeodatabaseStatementsPrepared(gdb.get()), after_first);
    }
    // Without this check, a counter stuck at zero would satisfy every comparison in the loop.
    EXPECT_GT(after_first, 0);
}

TEST_F(GdbToolboxKindTest, StoredToolsAndToolsetsComeBackInANewConnectionAndUnstoredOnesDoNot)
{
    {
        com_ptr<IWorkspace> gdb = make_gdb();
        com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
        // Only the nested path is given, yet both Set and Set\Sub are expected at the end: the
        // backslash separates levels, and the parent toolset is listed as well, ahead of its
        // child.
        add_tool(toolbox.get(), L"Stored", L"Set\\Sub");
        com_ptr<IGPTool> unstored;
        // Creating a tool succeeds but writes no row until the tool is committed, so Unstored
        // disappears with this connection.
        ASSERT_EQ(toolbox->CreateTool(vorn_tool_kind_script, bstr(L"Unstored").get(), bstr(L"U").get(), bstr(L"").get(),
                                      bstr(L"").get(), nullptr, unstored.put()),
                  S_OK);
    }
    com_ptr<IWorkspace> gdb = open_gdb();
    com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
    EXPECT_EQ(tool_names(toolbox.get()), std::vector<std::wstring>{L"Stored"});
    com_ptr<IGPTool> tool;
    ASSERT_EQ(toolbox->OpenTool(bstr(L"Stored").get(), tool.put()), S_OK);
    unique_bstr text;
    tool->get_DisplayName(text.put());
    EXPECT_EQ(wide(text.get()), L"Stored shown");
    std::vector<std::wstring> toolsets;
    com_ptr<IEnumGPToolset> sets;
    ASSERT_EQ(toolbox.as<IWerkbinImpl>()->get_Toolsets(sets.put()), S_OK);
    com_ptr<IGPToolset> set;
    while (sets->Next(set.put()) == S_OK) {
        set->get_Name(text.put());
        toolsets.push_back(wide(text.get()));
    }
    EXPECT_EQ(toolsets, (std::vector<std::wstring>{L"Set", L"Set\\Sub"}));
}

// A store whose tool goes by a name another tool took meanwhile is refused before its row is
// written: the table keeps one row per name, and a new connection lists each tool once.
TEST_F(GdbToolboxKindTest, AStoreOntoAnotherToolsNameWritesNoRow)
{
    {
        com_ptr<IWorkspace> gdb = make_gdb();
        com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
        com_ptr<IGPTool> one = add_tool(toolbox.get(), L"One");
        com_ptr<IGPTool> two = add_tool(toolbox.get(), L"Two");
        ASSERT_TRUE(one && two);
        ASSERT_EQ(one->put_Name(bstr(L"Same").get()), S_OK);
        // The first tool has not been committed yet, so a name counts as taken as soon as it is
        // set on a tool, not only once it is in the table.
        EXPECT_EQ(two->put_Name(bstr(L"Same").get()), E_INVALIDARG);
        ASSERT_EQ(one->CommitToToolbox(), S_OK);
        // Taken after the first tool's commit, so the rows compared below already contain its new
        // name.
        const std::vector<std::wstring> rows = column(gdb.get(), L"Tools", L"Name");
        // Set past the setter's check, the name still reaches no row.
        GPTool::FromUnknown(two.get())->SetStoredName(L"Same");
        // The refused put_Name above may have left error information behind. Clearing it makes
        // sure the description checked next comes from the commit.
        runtime_test::clear_error_state();
        EXPECT_EQ(two->CommitToToolbox(), E_INVALIDARG);
        EXPECT_EQ(runtime_test::take_error_info().description, L"tool already exists");
        EXPECT_EQ(column(gdb.get(), L"Tools", L"Name"), rows);
        // Brings the object back in line with its row, which still says Two.
        GPTool::FromUnknown(two.get())->SetStoredName(L"Two");
    }
    com_ptr<IWorkspace> gdb = open_gdb();
    com_ptr<IWerkbin> toolbox = open_toolbox(gdb.get(), L"Tools");
    EXPECT_EQ(tool_names(toolbox.get()), (std::vector<std::wstring>{L"Same", L"Two"}));
}

TEST_F(GdbToolboxKindTest, DeletingAToolsetDeletesTheRowsOfItsToolsAndOfItsNestedToolsets)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
    add_tool(toolbox.get(), L"Top", L"A");
    add_tool(toolbox.get(), L"Nested", L"A\\B");
    add_tool(toolbox.get(), L"Other", L"C");
    com_ptr<IWerkbinImpl> impl = toolbox.as<IWerkbinImpl>();
    com_ptr<IEnumGPToolset> sets;
    ASSERT_EQ(impl->get_Toolsets(sets.put()), S_OK);
    com_ptr<IGPToolset> first;
    // The first toolset listed is A, which holds Top directly and Nested through A\B. Deleting it
    // must remove both tools and leave C alone.
    ASSERT_EQ(sets->Next(first.put()), S_OK);
    ASSERT_EQ(impl->DeleteToolset(first.get()), S_OK);
    EXPECT_EQ(column(gdb.get(), L"Tools", L"Name"), std::vector<std::wstring>{L"Other"});
    // The table and the toolbox's own list are checked separately, because a delete could update
    // one and miss the other.
    EXPECT_EQ(tool_names(toolbox.get()), std::vector<std::wstring>{L"Other"});
}

// Storing and opening a tool must leave the process's current directory as it was, even when its
// path is longer than a small fixed buffer would hold.
TEST_F(GdbToolboxKindTest, ALongCurrentDirectoryComesBackWhole)
{
    const std::filesystem::path before = std::filesystem::current_path();
    // The process id keeps test runs that go on at the same time out of each other's directories.
    std::filesystem::path deep = std::filesystem::temp_directory_path() / ("gdb_cwd_" + std::to_string(::getpid()));
    for (int i = 0; i < 12; ++i)
        deep /= std::string(40, static_cast<char>('a' + i));
    std::filesystem::create_directories(deep);
    // Checked before the current directory changes, so a failure that ends the test here leaves
    // the process where it was.
    ASSERT_GT(deep.string().size(), 400u);
    std::filesystem::current_path(deep);
    {
        com_ptr<IWorkspace> gdb = make_gdb();
        com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
        add_tool(toolbox.get(), L"Tool");
        EXPECT_EQ(std::filesystem::current_path(), deep);
        toolbox = nullptr;
        toolbox = open_toolbox(gdb.get(), L"Tools");
        com_ptr<IGPTool> tool;
        EXPECT_EQ(toolbox->OpenTool(bstr(L"Tool").get(), tool.put()), S_OK);
        EXPECT_EQ(std::filesystem::current_path(), deep);
    }
    // The current directory belongs to the whole process, so it is restored before the tree is
    // removed; later tests would otherwise run in a deleted directory.
    std::filesystem::current_path(before);
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so a failed cleanup
    // does not fail the test.
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("gdb_cwd_" + std::to_string(::getpid())), ignored);
}

}  // namespace
