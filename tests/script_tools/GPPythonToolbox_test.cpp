// The Python toolbox over real ".pyt" files: the tool list, tools made on open, the
// metadata side files and their times, the file operations and what the toolbox refuses.
#include "script_tools/GPPythonToolbox.h"

#include <optional>

#include "python_toolbox_fixture.h"

namespace python_toolbox_test {

namespace {

// Gives the whole test run one system toolboxes folder. GoogleTest calls SetUp before the first
// test and TearDown after the last, so the variable is set before any toolbox is opened. The
// folder is shared, and a test that puts a file there has to take it away again.
class SystemToolboxesFolder final : public ::testing::Environment {
public:
    // The scratch folder is made here and not in the constructor, because the object itself is
    // created during static initialization. fs::canonical needs an existing path, so it is applied
    // to the scratch folder before "System" is added. The result has no symbolic links, which
    // could make paths to the same folder differ as text.
    void SetUp() override
    {
        m_scratch.emplace();
        m_folder = fs::canonical(m_scratch->path()) / "System";
        fs::create_directory(m_folder);
        SetEnvironmentVariableW(L"VORN_SYSTEM_TOOLBOXES", wide(m_folder).c_str());
    }
    // The variable is cleared first, so it does not name a folder whose owner has already been
    // reset.
    void TearDown() override
    {
        SetEnvironmentVariableW(L"VORN_SYSTEM_TOOLBOXES", nullptr);
        m_scratch.reset();
    }

    fs::path m_folder;

private:
    std::optional<system_test::scratch_folder> m_scratch;
};

// Owned by GoogleTest once added.
SystemToolboxesFolder* const g_system_folder =
    static_cast<SystemToolboxesFolder*>(::testing::AddGlobalTestEnvironment(new SystemToolboxesFolder));

}  // namespace

// Holds the path only once SetUp has run and is empty before that, so call it from inside a test
// and not from a static initializer. It stands outside the unnamed namespace and can therefore be
// linked from other test sources.
const fs::path& system_toolboxes_folder() { return g_system_folder->m_folder; }

namespace {

// Takes the getter as a member pointer, so one helper serves all the string properties of IWerkbin
// that share this signature. The calling convention is part of the pointer type and has to match
// the interface's methods.
std::wstring text_of_call(IWerkbin* toolbox, HRESULT (STDMETHODCALLTYPE IWerkbin::*getter)(BSTR*))
{
    unique_bstr text;
    EXPECT_EQ((toolbox->*getter)(text.put()), S_OK);
    return wide(text.get());
}

std::wstring display_name_of(IUnknown* toolbox)
{
    unique_bstr text;
    EXPECT_EQ(com_ptr<IUnknown>(toolbox).as<IWerkbin2>()->get_DisplayName(text.put()), S_OK);
    return wide(text.get());
}

// A tool whose class cannot be made still opens with S_OK, so success here does not mean that the
// tool is valid. Tests ask for get_IsValid where that matters.
com_ptr<IGPTool> open_tool(IWerkbin* toolbox, const std::wstring& name)
{
    com_ptr<IGPTool> tool;
    EXPECT_EQ(toolbox->OpenTool(bstr(name).get(), tool.put()), S_OK) << text::to_utf8(name);
    return tool;
}

std::wstring tool_text(IGPTool* tool, HRESULT (STDMETHODCALLTYPE IGPTool::*getter)(BSTR*))
{
    unique_bstr text;
    EXPECT_EQ((tool->*getter)(text.put()), S_OK);
    return wide(text.get());
}

// Records the toolbox events.
class Sink final : public runtime_test::fake_object<IWerkbinEvents, IWerkbinEvents2> {
public:
    STDMETHODIMP OnToolboxDeleted() override { return note(L"deleted"); }
    // Both names go into the entry, old one first, so a rename from Tools to Renamed logs "renamed
    // Tools Renamed". A swapped pair of arguments would show up in the comparison.
    STDMETHODIMP OnToolboxRenamed(BSTR o, BSTR n) override { return note(L"renamed " + wide(o) + L" " + wide(n)); }
    STDMETHODIMP OnToolAdded(IGPTool*) override { return note(L"added"); }
    STDMETHODIMP OnToolDeleted(IGPTool*) override { return note(L"tool deleted"); }
    STDMETHODIMP OnToolStored(IGPTool*) override { return note(L"stored"); }
    STDMETHODIMP OnToolChanged(IGPTool*) override { return note(L"changed"); }
    STDMETHODIMP OnDisplayNameChanged(BSTR o, BSTR n) override { return note(L"display " + wide(o) + L" " + wide(n)); }

    // Both event interfaces write to this one list, so it also shows the order of events across
    // the two.
    std::vector<std::wstring> log;

private:
    // Returns S_OK for every event, so the toolbox never sees a failing listener.
    HRESULT note(std::wstring event)
    {
        log.push_back(std::move(event));
        return S_OK;
    }
};

// Connects the sink to the connection point of one event interface. The cookie is valid for that
// point alone, so a sink that listens to two interfaces needs two calls and must keep both
// cookies.
DWORD advise(IUnknown* box, REFIID iid, Sink* sink)
{
    com_ptr<IConnectionPoint> point;
    EXPECT_EQ(com_ptr<IUnknown>(box).as<IConnectionPointContainer>()->FindConnectionPoint(iid, point.put()), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(sink->unknown(), &cookie), S_OK);
    return cookie;
}

// The interface id must be the one given to advise, because the cookie means nothing to another
// connection point.
void unadvise(IUnknown* box, REFIID iid, DWORD cookie)
{
    com_ptr<IConnectionPoint> point;
    com_ptr<IUnknown>(box).as<IConnectionPointContainer>()->FindConnectionPoint(iid, point.put());
    point->Unadvise(cookie);
}

// Adds nothing to the base fixture. TEST_F takes the suite name from the class, so this gives
// these tests a suite of their own.
class GPPythonToolboxTest : public PythonToolboxTest {};

// The folder workspace opens a ".pyt" through the module's start-up: its map serves the
// real class, which the workspace loads before it hands it the workspace.
TEST_F(GPPythonToolboxTest, TheToolListIsDeduplicatedWithoutEmptyItemsInCacheOrder)
{
    place("Tools.pyt");
    com_ptr<IWerkbin> toolbox;
    ASSERT_EQ(open_toolbox(folder(), L"Tools.pyt", toolbox), S_OK) << text::to_utf8(take_error_text());
    ASSERT_TRUE(toolbox.as<IGPPythonToolbox>());
    // Duplicates and empty items in the module's tool list are dropped before the names are handed
    // out. Broken stays in the list although its class cannot be made, so a user can see it and
    // read why.
    EXPECT_EQ(tool_names(toolbox.get()), (std::vector<std::wstring>{L"Broken", L"Buffer", L"Clip"}));
    EXPECT_EQ(display_name_of(toolbox.get()), L"Demo Tools");
    EXPECT_EQ(text_of_call(toolbox.get(), &IWerkbin::get_Alias), L"demo");
    EXPECT_EQ(text_of_call(toolbox.get(), &IWerkbin::get_PathName), wide(folder() / "Tools.pyt"));
    unique_bstr name;
    ASSERT_EQ(toolbox.as<IDataset>()->get_Name(name.put()), S_OK);
    // The toolbox was opened as "Tools.pyt" but is named without the extension. The next test
    // opens the same kind of file as "Tools", so the workspace takes both forms.
    EXPECT_EQ(wide(name.get()), L"Tools");

    com_ptr<IEnumGPToolName> listed;
    ASSERT_EQ(toolbox->get_ToolNames(listed.put()), S_OK);
    com_ptr<IGPToolName> tool_name;
    std::vector<std::wstring> display_names, categories;
    while (listed->Next(tool_name.put()) == S_OK && tool_name) {
        unique_bstr display, category;
        tool_name->get_DisplayName(display.put());
        tool_name->get_Category(category.put());
        display_names.push_back(wide(display.get()));
        categories.push_back(wide(category.get()));
        LONG kind = 0;
        tool_name->get_ToolType(&kind);
        EXPECT_EQ(kind, vorn_tool_kind_python_script);
    }
    // A class that cannot be made is listed under its own name.
    EXPECT_EQ(display_names, (std::vector<std::wstring>{L"Broken", L"Buffer Features", L"Clip Features"}));
    // The entries line up with the display names above: Proximity belongs to Buffer Features,
    // while Broken and Clip Features have no category and give an empty string, not an error.
    EXPECT_EQ(categories, (std::vector<std::wstring>{L"", L"Proximity", L""}));
}

TEST_F(GPPythonToolboxTest, OpenedToolsTakeTheClassAttributesOrCarryTheLoadMessage)
{
    place("Tools.pyt");
    com_ptr<IWerkbin> toolbox;
    ASSERT_EQ(open_toolbox(folder(), L"Tools", toolbox), S_OK) << text::to_utf8(take_error_text());

    // Opening a tool whose class raises is no failure of the toolbox. The caller gets a tool that
    // says it is invalid and carries the Python message.
    com_ptr<IGPTool> broken = open_tool(toolbox.get(), L"Broken");
    ASSERT_TRUE(broken);
    VARIANT_BOOL valid = VARIANT_TRUE;
    ASSERT_EQ(broken->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_FALSE);
    unique_bstr message;
    ASSERT_EQ(broken.as<IGPPythonScriptTool>()->get_LoadMessage(message.put()), S_OK);
    // Looks for the text inside the message, since Python may put other lines, such as a
    // traceback, around it.
    EXPECT_NE(wide(message.get()).find(L"this tool cannot be made"), std::wstring::npos) << text::to_utf8(wide(message.get()));

    com_ptr<IGPTool> buffer = open_tool(toolbox.get(), L"Buffer");
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    EXPECT_EQ(tool_text(buffer.get(), &IGPTool::get_DisplayName), L"Buffer Features");
    EXPECT_EQ(tool_text(buffer.get(), &IGPTool::get_Category), L"Proximity");
    LONG context = 0;
    ASSERT_EQ(buffer->get_HelpContext(&context), S_OK);
    EXPECT_EQ(context, 42);
    unique_bstr path;
    ASSERT_EQ(buffer.as<IGPPythonScriptTool>()->get_ToolboxPath(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), wide(folder() / "Tools.pyt"));
    // The flag is reused, and each expected value is the opposite of what it holds before the
    // call: false, then true, then false for Buffer, and true for Clip. A getter that left it
    // untouched would fail. The help context is checked the same way, going from 0 to 42 and back
    // to 0.
    VARIANT_BOOL flag = VARIANT_FALSE;
    ASSERT_EQ(buffer.as<IGPToolBackgroundImpl>()->get_CanRunInBackground(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(buffer.as<IGPPythonScriptTool>()->get_ShowCommandWindow(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);

    com_ptr<IGPTool> clip = open_tool(toolbox.get(), L"Clip");
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip.as<IGPPythonScriptTool>()->get_ShowCommandWindow(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    ASSERT_EQ(clip->get_HelpContext(&context), S_OK);
    EXPECT_EQ(context, 0);
}

TEST_F(GPPythonToolboxTest, AModuleWithoutLabelKeepsTheDisplayNameItHad)
{
    const fs::path tools = place("Tools.pyt");
    const fs::path plain = place("NoLabel.pyt");
    com_ptr<IGPPythonToolbox> toolbox = load(tools);
    ASSERT_TRUE(toolbox);
    // Loads a second file into the same object. The tool list and the name are replaced, but a
    // module without a label does not clear the display name, so "Demo Tools" from the first file
    // remains.
    ASSERT_EQ(toolbox->Load(bstr(wide(plain)).get(), VARIANT_FALSE), S_OK);
    com_ptr<IWerkbin> box = toolbox.as<IWerkbin>();
    EXPECT_EQ(display_name_of(box.get()), L"Demo Tools");
    EXPECT_EQ(tool_names(box.get()), std::vector<std::wstring>{L"Only"});
    unique_bstr name;
    ASSERT_EQ(toolbox.as<IDataset>()->get_Name(name.put()), S_OK);
    EXPECT_EQ(wide(name.get()), L"NoLabel");
}

TEST_F(GPPythonToolboxTest, ARaisingModuleGivesItsErrorTextAndNothingIsCached)
{
    const fs::path raising = place("Raising.pyt");
    com_ptr<IGPPythonToolbox> toolbox = load(place("Tools.pyt"));
    ASSERT_TRUE(toolbox);
    EXPECT_EQ(toolbox->Load(bstr(wide(raising)).get(), VARIANT_FALSE), E_FAIL);
    EXPECT_NE(take_error_text().find(L"the toolbox module refuses to load"), std::wstring::npos);
    // The failed load also drops the tools of the file loaded before. The object must not go on
    // offering the tools of Tools.pyt after it was told to load another file.
    EXPECT_TRUE(tool_names(toolbox.get()).empty());

    com_ptr<IWorkspace> workspace = open_folder(folder());
    com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
    // The second round shows that the workspace keeps nothing from the first: the module runs
    // again, fails again and sets its error text again. Someone who corrects the file can thus
    // open it without a new workspace.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        com_ptr<IWerkbin> opened;
        EXPECT_EQ(toolboxes->OpenToolbox(bstr(L"Raising.pyt").get(), opened.put()), E_FAIL);
        EXPECT_FALSE(opened);
        EXPECT_NE(take_error_text().find(L"the toolbox module refuses to load"), std::wstring::npos);
    }
}

TEST_F(GPPythonToolboxTest, SideFilesAreRewrittenOnlyWhenThePytIsNewer)
{
    const fs::path pyt = place("Tools.pyt");
    const fs::path side = folder() / "Tools.pyt.xml";
    const fs::path tool_side = folder() / "Tools.Buffer.pyt.xml";
    {
        // The toolbox's own side file is written by the load, and a tool's side file when that
        // tool is opened. The toolbox is released at the end of the block, before the file times
        // are changed.
        com_ptr<IGPPythonToolbox> toolbox = load(pyt);
        ASSERT_TRUE(fs::exists(side)) << "a missing side file is written from the template";
        ASSERT_TRUE(open_tool(toolbox.as<IWerkbin>().get(), L"Buffer"));
        ASSERT_TRUE(fs::exists(tool_side));
    }
    // A rewrite is recognized by a time that differs from this one, so the base has to differ from
    // the time at which the rewrite happens.
    const auto base = past();
    const struct {
        const char* name;
        // The offset is 500 nanoseconds to either side, so times compared in whole seconds would
        // look equal and the last row would fail. The cast below converts it to the ticks of the
        // file clock, and a clock with coarser ticks would turn it into 0.
        std::chrono::nanoseconds pyt_offset;
        bool rewritten;
    } rows[] = {
        {"the pyt is older", std::chrono::nanoseconds(-500), false},
        {"the same time", std::chrono::nanoseconds(0), false},
        {"the pyt is newer by less than a second", std::chrono::nanoseconds(500), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All three times are set again for each row, because a rewrite in one row leaves new
        // times behind for the next.
        fs::last_write_time(side, base);
        fs::last_write_time(tool_side, base);
        fs::last_write_time(pyt, base + std::chrono::duration_cast<fs::file_time_type::duration>(row.pyt_offset));
        com_ptr<IGPPythonToolbox> toolbox = load(pyt);
        ASSERT_TRUE(toolbox);
        EXPECT_EQ(fs::last_write_time(side) != base, row.rewritten);
        // The tool's side file is compared with the .pyt when the tool is opened, so it can be
        // checked only after this call.
        ASSERT_TRUE(open_tool(toolbox.as<IWerkbin>().get(), L"Buffer"));
        EXPECT_EQ(fs::last_write_time(tool_side) != base, row.rewritten);
    }
}

// A tool name from the module that is not one clean file name gets no side file, so that
// nothing is read or written outside the toolbox's folder.
TEST_F(GPPythonToolboxTest, AToolNameThatLeavesTheFolderGetsNoSideFile)
{
    // The toolbox sits one folder down, so a file that escapes from it would land in the test's
    // own folder, where it can be seen.
    const fs::path pyt = place("Escaping.pyt", {}, folder() / "inner");
    // Makes the escape possible on disk. Put together, the side file would be
    // inner/Escaping.x/../../Escape.pyt.xml, which leads to Escape.pyt.xml above inner. Without an
    // Escaping.x folder the path might not resolve, and the write would fail for that reason
    // instead of being refused.
    fs::create_directories(folder() / "inner" / "Escaping.x");
    com_ptr<IGPPythonToolbox> toolbox = load(pyt);
    ASSERT_TRUE(toolbox);
    com_ptr<IWerkbin> box = toolbox.as<IWerkbin>();
    EXPECT_EQ(tool_names(box.get()), (std::vector<std::wstring>{L"Plain", L"x/../../Escape"}));
    com_ptr<IGPTool> escaping = open_tool(box.get(), L"x/../../Escape");
    ASSERT_TRUE(escaping);
    // Storing such a tool succeeds and writes nothing, so the caller gets no error for a name that
    // comes from the module.
    EXPECT_EQ(toolbox.as<IWerkbinImpl>()->StoreTool(escaping.get()), S_OK);
    // Plain is the counterpart: its side file is written, which shows that the odd name is what
    // stops the other one.
    EXPECT_TRUE(open_tool(box.get(), L"Plain"));
    EXPECT_EQ(files_in(folder()), std::set<std::string>{"inner"});
    EXPECT_EQ(files_in(folder() / "inner"),
              (std::set<std::string>{"Escaping.pyt", "Escaping.pyt.xml", "Escaping.Plain.pyt.xml", "Escaping.x"}));
    EXPECT_TRUE(files_in(folder() / "inner" / "Escaping.x").empty());
}

TEST_F(GPPythonToolboxTest, NoSideFileIsWrittenInASystemToolboxesFolder)
{
    const fs::path direct = place("Tools.pyt", "Direct.pyt", system_toolboxes_folder());
    com_ptr<IGPPythonToolbox> toolbox = load(direct);
    ASSERT_TRUE(toolbox);
    com_ptr<IWerkbin> box = toolbox.as<IWerkbin>();
    ASSERT_TRUE(open_tool(box.get(), L"Buffer"));
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(toolbox.as<IMetadataEdit>()->get_CanEditMetadata(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(toolbox.as<IWerkbinImpl>()->get_IsSystemToolbox(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    com_ptr<IPropertySet> metadata = make_framework<IPropertySet>(CLSID_PropertySet);
    // Both calls report success although nothing is written, so S_OK from them does not mean that
    // metadata reached the disk. The folder listing below is what proves it.
    EXPECT_EQ(toolbox.as<IMetadata>()->put_Metadata(metadata.get()), S_OK);
    EXPECT_EQ(toolbox.as<IWerkbinImpl>()->Save(metadata.get()), S_OK);
    EXPECT_EQ(files_in(system_toolboxes_folder()), std::set<std::string>{"Direct.pyt"});
    // The folder outlives this test, and the listing above expects Direct.pyt alone, so the file
    // is taken away again.
    fs::remove(direct);
}

TEST_F(GPPythonToolboxTest, RenameMovesItsOwnSideFilesOnly)
{
    const fs::path pyt = place("Tools.pyt");
    // Tools.Other.pyt is a toolbox of its own whose side files also start with "Tools.". By name
    // alone, Tools.Other.Only.pyt.xml could belong to a tool "Other.Only" of Tools. It has to
    // stay, because the toolbox Tools.Other exists.
    place("NoLabel.pyt", "Tools.Other.pyt");
    write("Tools.Buffer.pyt.xml", "<metadata/>");
    write("Tools.Other.pyt.xml", "<metadata/>");
    write("Tools.Other.Only.pyt.xml", "<metadata/>");
    write("Tools*.Clip.pyt.xml", "<metadata/>");
    com_ptr<IGPPythonToolbox> toolbox = load(pyt);
    ASSERT_TRUE(toolbox);
    // The test holds the first reference to the sink and gives it up with Release, after both
    // connections are closed. The log must be read before that.
    auto* sink = new Sink();
    const DWORD first = advise(toolbox.get(), IID_IWerkbinEvents, sink);
    const DWORD second = advise(toolbox.get(), IID_IWerkbinEvents2, sink);
    ASSERT_EQ(toolbox.as<IDataset>()->Rename(bstr(L"Renamed").get()), S_OK);
    // Both events give the old name as "Tools", the file's name, and not the label "Demo Tools".
    // The rename is reported before the change of the display name.
    EXPECT_EQ(sink->log, (std::vector<std::wstring>{L"renamed Tools Renamed", L"display Tools Renamed"}));
    unadvise(toolbox.get(), IID_IWerkbinEvents, first);
    unadvise(toolbox.get(), IID_IWerkbinEvents2, second);
    sink->Release();
    // Renamed.pyt.xml comes from the side file that the load wrote. There is none for Clip,
    // because no tool was opened and loading alone writes just the toolbox's own.
    EXPECT_EQ(files_in(folder()), (std::set<std::string>{"Renamed.pyt", "Renamed.pyt.xml", "Renamed.Buffer.pyt.xml",
                                                         "Tools.Other.pyt", "Tools.Other.pyt.xml",
                                                         "Tools.Other.Only.pyt.xml", "Tools*.Clip.pyt.xml"}));
    com_ptr<IWerkbin> box = toolbox.as<IWerkbin>();
    // After a rename the new name is shown in place of the module's label, and the tools below are
    // still listed.
    EXPECT_EQ(display_name_of(box.get()), L"Renamed");
    EXPECT_EQ(text_of_call(box.get(), &IWerkbin::get_PathName), wide(folder() / "Renamed.pyt"));
    EXPECT_EQ(tool_names(box.get()), (std::vector<std::wstring>{L"Broken", L"Buffer", L"Clip"}));
}

TEST_F(GPPythonToolboxTest, DeleteRemovesItsOwnSideFilesOnly)
{
    const fs::path pyt = place("Tools.pyt");
    place("NoLabel.pyt", "Tools.Other.pyt");
    write("Tools.Buffer.pyt.xml", "<metadata/>");
    write("Tools.Other.pyt.xml", "<metadata/>");
    write("Tools.Other.Only.pyt.xml", "<metadata/>");
    com_ptr<IGPPythonToolbox> toolbox = load(pyt);
    ASSERT_TRUE(toolbox);
    ASSERT_EQ(toolbox.as<IDataset>()->Delete(), S_OK);
    // The files of Tools.Other survive, as they do in a rename. Tools.pyt, the side file written
    // by the load and Tools.Buffer.pyt.xml are gone.
    EXPECT_EQ(files_in(folder()), (std::set<std::string>{"Tools.Other.pyt", "Tools.Other.pyt.xml", "Tools.Other.Only.pyt.xml"}));
    VARIANT_BOOL deleted = VARIANT_FALSE;
    ASSERT_EQ(toolbox.as<IWerkbin>()->get_IsDeleted(&deleted), S_OK);
    // Compared with VARIANT_FALSE because any other value counts as true. The object can still be
    // asked after its file has been deleted.
    EXPECT_NE(deleted, VARIANT_FALSE);
    EXPECT_EQ(toolbox.as<IDataset>()->Delete(), E_FAIL) << "the file is gone";
}

// Side files are found by their literal names: a toolbox whose name holds pattern
// characters takes only its own.
TEST_F(GPPythonToolboxTest, SideFilesMatchByLiteralNameNotByPattern)
{
    // Read as a pattern, "To?ls" would also match Tools and Toxls, and deleting this toolbox would
    // take their side files along. Both must be left in the folder at the end.
    const fs::path pyt = place("Tools.pyt", "To?ls.pyt");
    write("To?ls.Buffer.pyt.xml", "<metadata/>");
    write("Tools.Buffer.pyt.xml", "<metadata/>");
    write("Toxls.Clip.pyt.xml", "<metadata/>");
    com_ptr<IGPPythonToolbox> toolbox = load(pyt);
    ASSERT_TRUE(toolbox);
    ASSERT_EQ(toolbox.as<IDataset>()->Delete(), S_OK);
    EXPECT_EQ(files_in(folder()), (std::set<std::string>{"Tools.Buffer.pyt.xml", "Toxls.Clip.pyt.xml"}));
}

TEST_F(GPPythonToolboxTest, CopyTakesItsSideFilesAndNeverOverwrites)
{
    const fs::path pyt = place("Tools.pyt");
    place("NoLabel.pyt", "Tools.Other.pyt");
    write("Tools.Buffer.pyt.xml", "<metadata/>");
    write("Tools.Other.Only.pyt.xml", "<metadata/>");
    fs::create_directories(folder() / "target");
    com_ptr<IGPPythonToolbox> toolbox = load(pyt);
    ASSERT_TRUE(toolbox);
    com_ptr<IWorkspace> target = open_folder(folder() / "target");
    com_ptr<IDataset> copy;
    // The new name replaces the old one in the side files too, so Tools.Buffer.pyt.xml arrives as
    // Other.Buffer.pyt.xml. Tools.Other.Only.pyt.xml is not taken, since it belongs to the toolbox
    // next to it.
    ASSERT_EQ(toolbox.as<IDataset>()->Copy(bstr(L"Other").get(), target.get(), copy.put()), S_OK)
        << text::to_utf8(take_error_text());
    ASSERT_TRUE(copy);
    EXPECT_EQ(files_in(folder() / "target"), (std::set<std::string>{"Other.pyt", "Other.pyt.xml", "Other.Buffer.pyt.xml"}));
    EXPECT_EQ(tool_names(copy.get()), (std::vector<std::wstring>{L"Broken", L"Buffer", L"Clip"}));

    const std::string copied = read("target/Other.pyt");
    com_ptr<IDataset> again;
    // The target now holds Other.pyt, so the same copy must fail, give back no object and leave
    // the content as it was read just before.
    EXPECT_EQ(toolbox.as<IDataset>()->Copy(bstr(L"Other").get(), target.get(), again.put()), E_FAIL);
    EXPECT_FALSE(again);
    EXPECT_EQ(read("target/Other.pyt"), copied);
}

TEST_F(GPPythonToolboxTest, NamesThatLeaveTheFolderAreRefusedBeforeAnyFileChanges)
{
    const fs::path pyt = place("Tools.pyt");
    fs::create_directories(folder() / "target" / "inner");
    com_ptr<IGPPythonToolbox> toolbox = load(pyt);
    ASSERT_TRUE(toolbox);
    com_ptr<IWorkspace> target = open_folder(folder() / "target" / "inner");
    // Taken after the load, which writes Tools.pyt.xml. An earlier listing would lack that file
    // and never match.
    const std::set<std::string> before = files_in(folder());
    // Covers an empty name, the two dot names, both kinds of separator, and characters that are
    // special in paths, streams or patterns. Each must be refused by Copy and by Rename alike.
    // "../Escaped" copied into target/inner would end up in target, which is why that folder is
    // listed too.
    for (const wchar_t* name : {L"", L"..", L".", L"../Escaped", L"a/b", L"a\\b", L"..\\Escaped", L"x:y", L"a*b", L"a?b",
                                L"a|b", L"a<b", L"a\"b"}) {
        SCOPED_TRACE(text::to_utf8(name));
        com_ptr<IDataset> copy;
        EXPECT_EQ(toolbox.as<IDataset>()->Copy(bstr(name).get(), target.get(), copy.put()), E_INVALIDARG);
        EXPECT_EQ(toolbox.as<IDataset>()->Rename(bstr(name).get()), E_INVALIDARG);
        EXPECT_EQ(files_in(folder()), before);
        EXPECT_TRUE(files_in(folder() / "target" / "inner").empty());
        EXPECT_EQ(files_in(folder() / "target"), std::set<std::string>{"inner"});
    }
    // The length is given because the constructor would otherwise stop at the NUL and yield the
    // valid name "a".
    const std::wstring with_nul(L"a\0b", 3);
    EXPECT_EQ(toolbox.as<IDataset>()->Rename(bstr(with_nul).get()), E_INVALIDARG);
    EXPECT_EQ(toolbox.as<IDataset>()->Rename(nullptr), E_INVALIDARG);
    EXPECT_EQ(files_in(folder()), before);
}

TEST_F(GPPythonToolboxTest, EditsOfThePythonCodeAreRefused)
{
    com_ptr<IGPPythonToolbox> toolbox = load(place("Tools.pyt"));
    ASSERT_TRUE(toolbox);
    com_ptr<IWerkbin> box = toolbox.as<IWerkbin>();
    com_ptr<IWerkbin3> box3 = toolbox.as<IWerkbin3>();
    com_ptr<IWerkbinImpl> impl = toolbox.as<IWerkbinImpl>();
    com_ptr<IGPTool> tool;
    EXPECT_EQ(box->CreateTool(vorn_tool_kind_python_script, bstr(L"New").get(), nullptr, nullptr, nullptr, nullptr, tool.put()),
              E_FAIL);
    EXPECT_FALSE(tool);
    EXPECT_EQ(box->SetHelp(bstr(L"help.chm").get(), 3), E_FAIL);
    EXPECT_EQ(box3->put_DisplayName(bstr(L"Other").get()), E_FAIL);
    com_ptr<IGPTool> buffer = open_tool(box.get(), L"Buffer");
    EXPECT_EQ(impl->DeleteTool(buffer.get()), E_FAIL);
    VARIANT_BOOL flag = VARIANT_TRUE;
    ASSERT_EQ(box->get_CanEdit(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    ASSERT_EQ(impl->CanEditTool(buffer.get(), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // The alias is the one setter here that is accepted: the loaded object takes the new value,
    // although the toolbox says it cannot be edited.
    EXPECT_EQ(box->put_Alias(bstr(L"kept").get()), S_OK);
    EXPECT_EQ(text_of_call(box.get(), &IWerkbin::get_Alias), L"kept");
    unique_bstr help;
    ASSERT_EQ(box->get_HelpFile(help.put()), S_OK);
    // A toolbox without a help file gives S_OK and a null string. The raw pointer is checked, so
    // an allocated empty string would not pass.
    EXPECT_EQ(help.get(), nullptr);
    // Asked last, after all the refused calls, to show that none of them changed the tool list.
    EXPECT_EQ(tool_names(box.get()), (std::vector<std::wstring>{L"Broken", L"Buffer", L"Clip"}));
}

}  // namespace

}  // namespace python_toolbox_test
