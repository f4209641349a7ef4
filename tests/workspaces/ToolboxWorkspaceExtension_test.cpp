// The toolbox workspace extension over geodatabase files made by the data-access layer: its
// table names, system tables, data elements, datasets and names, export tables, the catalog
// registration, and the library's text enumerator.
#include "workspaces/ToolboxWorkspaceExtension.h"

#include "runtime_support/fakes.h"
#include "workspaces/EnumBSTR.h"
#include "workspaces/gdb_toolbox_test_support.h"

namespace {

using namespace gdb_toolbox_test;

// Gives the extension its workspace. It holds one reference for its own lifetime, and each
// get_Workspace call hands out a further one that the caller has to release.
class Source final : public runtime_test::fake_object<IWorkspaceHelper> {
public:
    explicit Source(IWorkspace* workspace) : m_workspace(workspace) {}
    STDMETHODIMP get_Workspace(IWorkspace** workspace) override
    {
        *workspace = com_ptr<IWorkspace>(m_workspace).detach();
        return S_OK;
    }

private:
    com_ptr<IWorkspace> m_workspace;
};

// A progress object whose item service fails from the `fail_from`-th element on.
class Progress final : public runtime_test::fake_object<ICatalogProgress, ICatalogItemService> {
public:
    STDMETHODIMP put_Title(BSTR title) override { return note(L"title " + wide(title)); }
    STDMETHODIMP PostMessage(BSTR message) override { return note(L"message " + wide(message)); }
    // The code comes back unchanged, so a caller that returns the result of its report passes the
    // original failure on.
    STDMETHODIMP ReportError(HRESULT code, BSTR text) override
    {
        note(L"error " + wide(text));
        return code;
    }
    STDMETHODIMP ReportErrorFormat(HRESULT code, BSTR format, BSTR argument) override
    {
        note(L"error " + wide(format) + L" | " + wide(argument));
        return code;
    }
    // One object plays both roles: the service handed out is this same object with one more
    // reference, which the caller releases.
    STDMETHODIMP get_ItemService(ICatalogItemService** service) override
    {
        AddRef();
        *service = static_cast<ICatalogItemService*>(this);
        return S_OK;
    }
    // Makes a real toolbox element and copies the dataset's name into it; AddDataElement reads
    // that name back for the log.
    STDMETHODIMP CreateDataElement(IDataset* dataset, IDataElement** element) override
    {
        unique_bstr name;
        dataset->get_Name(name.put());
        *element = workspaces_test::create<IDataElement>(CLSID_DEToolbox).detach();
        return (*element)->put_Name(name.get());
    }
    // The element is counted before the comparison. With fail_from at 2 the first element is
    // logged, and the second gets E_ACCESSDENIED and leaves no "added" entry.
    STDMETHODIMP AddDataElement(IDataElement* element, BSTR, LONG, const GUID*, ICatalogItem** item) override
    {
        *item = nullptr;
        unique_bstr name;
        element->get_Name(name.put());
        if (++added >= fail_from)
            return E_ACCESSDENIED;
        return note(L"added " + wide(name.get()));
    }

    std::vector<std::wstring> log;
    int added = 0;
    // Position, counted from 1, of the first element to be refused. The default lies far above
    // what these tests add, so nothing fails unless a test lowers it.
    int fail_from = 1000;

private:
    HRESULT note(std::wstring text)
    {
        log.push_back(std::move(text));
        return S_OK;
    }
};

// Reads from the enumerator's present position up to the first answer other than S_OK. It does not
// call Reset, so texts already taken are missing from the result; a null enumerator gives an empty
// list.
std::vector<std::wstring> texts_of(IEnumBSTR* texts)
{
    std::vector<std::wstring> result;
    unique_bstr text;
    while (texts && texts->Next(text.put()) == S_OK)
        result.push_back(wide(text.get()));
    return result;
}

class ToolboxWorkspaceExtensionTest : public GdbToolboxTest {
protected:
    // Makes an extension and binds it to the workspace through Init. The local reference to the
    // source is released straight afterwards, so from then on the source lives only as long as the
    // extension holds it.
    com_ptr<IWorkspaceExtension3> extension_for(IWorkspace* gdb)
    {
        auto extension = workspaces_test::create<IWorkspaceExtension3>(CLSID_ToolboxWorkspaceExtension);
        auto* source = new Source(gdb);
        EXPECT_EQ(extension.as<IWorkspaceExtensionControl>()->Init(source), S_OK);
        source->Release();
        return extension;
    }
};

TEST_F(ToolboxWorkspaceExtensionTest, LegacyNamesAreFormedFromTheirParts)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    com_ptr<ITable> registrations = open_table(gdb.get(), L"GDB_Toolboxes");
    // The parts are joined with dots as database, owner and name, and absent parts leave no dot
    // behind: Tools, gis.Tools, db.gis.Tools.
    insert_row(registrations.get(), {{L"Name", L"Tools"}});
    insert_row(registrations.get(), {{L"Name", L"Tools"}, {L"Owner", L"gis"}});
    insert_row(registrations.get(), {{L"Name", L"Tools"}, {L"Owner", L"gis"}, {L"DatabaseName", L"db"}});
    // Leading spaces are cut from each part, and a part made of spaces counts as absent, so this
    // row gives own.Lead.
    insert_row(registrations.get(), {{L"Name", L"  Lead"}, {L"Owner", L" own"}, {L"DatabaseName", L"  "}});
    // A name of nothing but spaces drops the whole row, owner or not; five rows therefore give
    // four names.
    insert_row(registrations.get(), {{L"Name", L"   "}, {L"Owner", L"gis"}});
    auto extension = extension_for(gdb.get());
    com_ptr<IEnumBSTR> names;
    ASSERT_EQ(extension->get_ToolboxTableNames(10, names.put()), S_OK);
    EXPECT_EQ(texts_of(names.get()), (std::vector<std::wstring>{L"Tools", L"gis.Tools", L"db.gis.Tools", L"own.Lead"}));
    // names still held the enumerator of the call before. S_FALSE passes a SUCCEEDED test but
    // leaves the pointer null, so callers have to check one or the other before they read.
    EXPECT_EQ(extension->get_ToolboxTableNames(5, names.put()), S_FALSE);
    EXPECT_FALSE(names);
    ASSERT_EQ(extension->get_SystemTableNames(names.put()), S_OK);
    EXPECT_EQ(texts_of(names.get()), std::vector<std::wstring>{L"GDB_Toolboxes"});
    // Of the three types tried only 17 is owned. The others are a normal answer too: S_OK with
    // VARIANT_FALSE.
    for (LONG type : {1L, 17L, 18L}) {
        VARIANT_BOOL owns = VARIANT_FALSE;
        EXPECT_EQ(extension->OwnsDatasetType(type, &owns), S_OK);
        EXPECT_EQ(owns, type == 17 ? VARIANT_TRUE : VARIANT_FALSE) << type;
    }
}

TEST_F(ToolboxWorkspaceExtensionTest, WithoutTheToolboxesTableTheNamesFailWithTheWarning)
{
    geodatabase_layout layout;
    layout.toolboxes_table = false;
    com_ptr<IWorkspace> gdb = make_gdb(layout);
    auto extension = extension_for(gdb.get());
    debug_capture capture;
    com_ptr<IEnumBSTR> names;
    // extension_for has already seen Init answer S_OK without the table, so the lack of it becomes
    // an error only when the names are asked for.
    EXPECT_EQ(extension->get_ToolboxTableNames(10, names.put()), E_FAIL);
    EXPECT_EQ(debug_capture::text(), L"WARNING: ToolboxWorkspaceExtension::Init() Couldn't find GDB_Toolboxes table.\n");
}

TEST_F(ToolboxWorkspaceExtensionTest, TheCatalogSchemaHasNoSystemTablesAndListsItsItems)
{
    geodatabase_layout layout;
    layout.catalog_schema = true;
    com_ptr<IWorkspace> gdb = make_gdb(layout);
    create_toolbox(gdb.get(), L"Tools");
    auto extension = extension_for(gdb.get());
    com_ptr<IEnumBSTR> names;
    ASSERT_EQ(extension->get_SystemTableNames(names.put()), S_OK);
    unique_bstr text;
    // Having no system tables is told by an empty enumerator, not by a null pointer or an error
    // code.
    EXPECT_EQ(names->Next(text.put()), S_FALSE);
    ASSERT_EQ(extension->get_ToolboxTableNames(10, names.put()), S_OK);
    EXPECT_EQ(texts_of(names.get()), std::vector<std::wstring>{L"Tools"});
}

TEST_F(ToolboxWorkspaceExtensionTest, ExportTablesTakeTheirKindInExactCase)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
    auto extension = extension_for(gdb.get());
    com_ptr<IWorkspaceExtensionExportHelper> exports = extension.as<IWorkspaceExtensionExportHelper>();
    com_ptr<IEnumBSTR> names, kinds;
    // One toolbox gives one entry in each of the two lists: the table name and its kind.
    // OpenExportTable takes both back, the kind letter for letter.
    ASSERT_EQ(exports->get_ExportTables(toolbox.get(), names.put(), kinds.put()), S_OK);
    EXPECT_EQ(texts_of(names.get()), std::vector<std::wstring>{L"Tools"});
    EXPECT_EQ(texts_of(kinds.get()), std::vector<std::wstring>{L"ToolboxTable"});
    com_ptr<ITable> table;
    // Only the case of the first letter differs from ToolboxTable, and that is enough for a
    // refusal. The next call has the right kind but the wrong dataset type.
    EXPECT_EQ(exports->OpenExportTable(bstr(L"Tools").get(), 17, bstr(L"toolboxTable").get(), table.put()), E_INVALIDARG);
    EXPECT_EQ(exports->OpenExportTable(bstr(L"Tools").get(), 18, bstr(L"ToolboxTable").get(), table.put()), E_INVALIDARG);
    EXPECT_EQ(exports->OpenExportTable(bstr(L"Tools").get(), 17, bstr(L"ToolboxTable").get(), table.put()), S_OK);
    EXPECT_TRUE(table);
}

TEST_F(ToolboxWorkspaceExtensionTest, AToolItemIsFoundByItsDisplayNameWithoutRegardToCase)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools");
    add_tool(toolbox.get(), L"Buffer");
    auto extension = extension_for(gdb.get());
    com_ptr<IWorkspaceDataElementsExtension2> elements = extension.as<IWorkspaceDataElementsExtension2>();
    VARIANT unused;
    // VARIANT is a plain struct, so without VariantInit its type tag would be indeterminate when
    // it is passed by value below.
    VariantInit(&unused);
    com_ptr<IName> name;
    // The last part of the path is the tool's display name in another case. The name object found
    // carries the tool's own name, Buffer.
    ASSERT_EQ(elements->OpenItemName(bstr(L"Buffer").get(), bstr(L"\\Tools\\BUFFER SHOWN").get(), gdb_item_type_tool, unused,
                                     unused, unused, unused, name.put()),
              S_OK);
    unique_bstr text;
    name.as<IDatasetName>()->get_Name(text.put());
    EXPECT_EQ(wide(text.get()), L"Buffer");
    // An unknown tool is not an error: the answer is S_FALSE, and name, filled by the call before,
    // ends up null.
    EXPECT_EQ(elements->OpenItemName(bstr(L"x").get(), bstr(L"\\Tools\\Missing").get(), gdb_item_type_tool, unused, unused,
                                     unused, unused, name.put()),
              S_FALSE);
    EXPECT_FALSE(name);
    // For a toolbox the name argument is enough, and the path may be empty.
    EXPECT_EQ(elements->OpenItemName(bstr(L"Tools").get(), bstr(L"").get(), gdb_item_type_toolbox, unused, unused, unused, unused,
                                     name.put()),
              S_OK);
    // The class identifier of the tool element is not accepted in place of an item type.
    EXPECT_EQ(elements->OpenItemName(bstr(L"Tools").get(), bstr(L"").get(), CLSID_DETool, unused, unused, unused, unused,
                                     name.put()),
              E_INVALIDARG);
}

TEST_F(ToolboxWorkspaceExtensionTest, TheTextEnumeratorEndsAndStartsAgain)
{
    com_ptr<IEnumBSTR> texts;
    ASSERT_EQ(EnumBSTR::Create({L"a", L"b"}, texts.put()), S_OK);
    EXPECT_EQ(texts_of(texts.get()), (std::vector<std::wstring>{L"a", L"b"}));
    unique_bstr text;
    // The end is a lasting state: a second Next answers S_FALSE again and leaves no text, and only
    // Reset goes back to the first element.
    EXPECT_EQ(texts->Next(text.put()), S_FALSE);
    EXPECT_EQ(texts->Next(text.put()), S_FALSE);
    EXPECT_FALSE(text);
    // The enumerator is at its end here and still answers E_POINTER, so the null check comes
    // before the check for the end.
    EXPECT_EQ(texts->Next(nullptr), E_POINTER);
    EXPECT_EQ(texts->Reset(), S_OK);
    EXPECT_EQ(texts->Next(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"a");
}

TEST_F(ToolboxWorkspaceExtensionTest, AddingToolboxesToTheCatalogStopsAtTheFirstFailure)
{
    com_ptr<IWorkspace> gdb = make_gdb();
    // The name holds a format sequence and has to reach the log unchanged, so it must not be used
    // as a format string itself.
    create_toolbox(gdb.get(), L"A%sB");
    create_toolbox(gdb.get(), L"Second");
    create_toolbox(gdb.get(), L"Third");
    auto extension = extension_for(gdb.get());
    // The test keeps its own reference until the last line because it reads the log after the
    // calls have returned.
    auto* progress = new Progress();
    progress->fail_from = 2;
    EXPECT_EQ(extension.as<IWorkspaceExtensionImpl>()->AddToolboxesToCatalog(progress), E_ACCESSDENIED);
    // The name of the refused toolbox travels as the argument, apart from the format text. Third
    // is not mentioned, since the loop ends with the second toolbox.
    EXPECT_EQ(progress->log, (std::vector<std::wstring>{L"title Toolboxes", L"message Adding tooboxes.", L"added A%sB",
                                                         L"error Could not add toolbox to catalog (%s). | Second"}));
    progress->log.clear();
    progress->fail_from = 1000;
    progress->added = 0;
    // The same extension runs again after a failed run. With nothing refused it gets through all
    // three toolboxes and ends with the closing message.
    EXPECT_EQ(extension.as<IWorkspaceExtensionImpl>()->AddToolboxesToCatalog(progress), S_OK);
    EXPECT_EQ(progress->log.back(), L"message Added toolboxes.");
    progress->Release();
}

// The whole road: a toolbox made in a geodatabase file, its tools stored, found again in a
// new connection with its tools and toolsets, listed by the extension as a dataset of type
// 17, renamed and deleted.
TEST_F(ToolboxWorkspaceExtensionTest, AToolboxLivesThroughANewConnectionAndTheExtensionSeesIt)
{
    {
        // The inner block drops the workspace and the toolbox before the new connection is opened,
        // so what follows is not answered by these objects.
        com_ptr<IWorkspace> gdb = make_gdb();
        com_ptr<IWerkbin> toolbox = create_toolbox(gdb.get(), L"Tools", L"tl");
        add_tool(toolbox.get(), L"Clip", L"Extract");
        add_tool(toolbox.get(), L"Buffer", L"Proximity\\Near");
    }
    com_ptr<IWorkspace> gdb = open_gdb();
    auto extension = extension_for(gdb.get());
    com_ptr<IEnumDatasetName> names;
    ASSERT_EQ(extension.as<IWorkspaceExtensionExportHelper>()->get_ExportDatasetNames(17, names.put()), S_OK);
    com_ptr<IDatasetName> name;
    ASSERT_EQ(names->Next(name.put()), S_OK);
    LONG type = 0;
    EXPECT_EQ(name->get_Type(&type), S_OK);
    EXPECT_EQ(type, 17);
    com_ptr<IEnumDatasetName> tables, toolboxes;
    ASSERT_EQ(extension->get_ToolboxDatasetNames(tables.put(), toolboxes.put()), S_OK);
    EXPECT_EQ(names_of(toolboxes.get()), std::vector<std::wstring>{L"Tools"});

    {
        com_ptr<IUnknown> opened;
        ASSERT_EQ(name.as<IName>()->Open(opened.put()), S_OK);
        com_ptr<IWerkbin> toolbox = opened.as<IWerkbin>();
        ASSERT_TRUE(toolbox);
        // The tools are expected in name order, although Clip was added first.
        EXPECT_EQ(tool_names(toolbox.get()), (std::vector<std::wstring>{L"Buffer", L"Clip"}));
        com_ptr<IGPTool> tool;
        EXPECT_EQ(toolbox->OpenTool(bstr(L"Clip").get(), tool.put()), S_OK);
        com_ptr<IEnumGPToolset> sets;
        ASSERT_EQ(toolbox.as<IWerkbinImpl>()->get_Toolsets(sets.put()), S_OK);
        std::vector<std::wstring> paths;
        com_ptr<IGPToolset> set;
        unique_bstr text;
        while (sets->Next(set.put()) == S_OK) {
            set->get_Name(text.put());
            paths.push_back(wide(text.get()));
        }
        // Proximity\Near also brings in its parent Proximity, so two tools in two toolsets give
        // three paths, each written in full from the top.
        EXPECT_EQ(paths, (std::vector<std::wstring>{L"Extract", L"Proximity", L"Proximity\\Near"}));
        ASSERT_EQ(toolbox.as<IDataset>()->Rename(bstr(L"Renamed").get()), S_OK);
    }
    com_ptr<IEnumBSTR> table_names;
    // The extension was made before the renaming and still has to report the new name, so it
    // cannot answer from a list read earlier.
    ASSERT_EQ(extension->get_ToolboxTableNames(10, table_names.put()), S_OK);
    EXPECT_EQ(texts_of(table_names.get()), std::vector<std::wstring>{L"Renamed"});
    ASSERT_EQ(extension.as<IWorkspaceDataElementsExtension>()->DeleteDataset(bstr(L"Renamed").get(), 17), S_OK);
    // Deleting has two halves, and both are checked: the toolbox leaves the listing, and its table
    // leaves the geodatabase.
    EXPECT_TRUE(listed(gdb.get()).empty());
    EXPECT_FALSE(table_exists(gdb.get(), L"Renamed"));
}

}  // namespace
