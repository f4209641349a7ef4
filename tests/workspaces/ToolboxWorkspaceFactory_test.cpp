/*
 * Drives the toolbox workspace factory, made by its class identifier, against real folders in a
 * temporary place. The tests go from the question of what counts as a workspace, through opening
 * by path, property set or connection string, to a toolbox that is created, changed and read back.
 * A connection is a property set with the folder under DATABASE, which the two helpers at the top
 * write and read. Some tests compare the count of live objects before and after, so the order in
 * which pointers are released matters there.
 */
#include "workspaces/ToolboxWorkspaceFactory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "folder_test_support.h"
#include "host/framework/framework_classes.h"

namespace {

using namespace workspaces_test;
namespace fs = std::filesystem;

com_ptr<IPropertySet> connection_for(const std::wstring& folder)
{
    auto set = create<IPropertySet>(CLSID_PropertySet);
    unique_variant value;
    // The tag says which member of the union is in use; VT_BSTR makes bstrVal the one that is
    // read, and freed when the variant is cleared.
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocString(folder.c_str());
    EXPECT_EQ(set->SetProperty(bstr(L"DATABASE").get(), *value.get()), S_OK);
    return set;
}

std::wstring database_of(IPropertySet* set)
{
    unique_variant value;
    if (FAILED(set->GetProperty(bstr(L"DATABASE").get(), value.get())) || value.get()->vt != VT_BSTR)
        return L"<none>";
    return wide(value.get()->bstrVal);
}

class ToolboxWorkspaceFactoryTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        factory = create<IWorkspaceFactory2>(CLSID_ToolboxWorkspaceFactory);
        ASSERT_TRUE(factory);
        impl = factory.as<IWorkspaceFactoryImpl>();
    }
    // The reverse of SetUp: both pointers to the factory are released before the base class
    // finishes.
    void TearDown() override
    {
        impl.reset();
        factory.reset();
        CountedTest::TearDown();
    }

    temp_folder folder;
    com_ptr<IWorkspaceFactory2> factory;
    com_ptr<IWorkspaceFactoryImpl> impl;
};

TEST_F(ToolboxWorkspaceFactoryTest, WhatCountsAsAWorkspace)
{
    folder.folder("Data");
    // The extension is compared in exact case here: a folder named Tools.tbx is a toolbox and no
    // workspace, while Upper.TBX passes as an ordinary folder, as does Zip.ltbx.
    folder.folder("Tools.tbx");
    folder.folder("Upper.TBX");
    folder.folder("Zip.ltbx");
    folder.file("plain.txt");
    const struct {
        const char* name;
        VARIANT_BOOL workspace;
    } rows[] = {{"Data", VARIANT_TRUE},     {"Tools.tbx", VARIANT_FALSE},   {"Upper.TBX", VARIANT_TRUE},
                {"Zip.ltbx", VARIANT_TRUE}, {"plain.txt", VARIANT_FALSE}, {"missing", VARIANT_FALSE}};
    const LONG live = vorn::LiveObjectCount();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VARIANT_BOOL answer = VARIANT_TRUE;
        // A file or a missing path is no error for IsWorkspace; the verdict is in the out value.
        // It is preset to VARIANT_TRUE, so a call that writes nothing fails the rows that expect
        // false.
        EXPECT_EQ(factory->IsWorkspace(bstr(folder.at(row.name)).get(), &answer), S_OK);
        EXPECT_EQ(answer, row.workspace);
        com_ptr<IWorkspace> workspace;
        EXPECT_EQ(factory->OpenFromFile(bstr(folder.at(row.name)).get(), nullptr, workspace.put()),
                  row.workspace ? S_OK : E_FAIL);
        // VARIANT_TRUE is -1, so the comparison is needed to get a bool that can be matched with
        // the pointer's.
        EXPECT_EQ(static_cast<bool>(workspace), row.workspace == VARIANT_TRUE);
    }
    EXPECT_EQ(vorn::LiveObjectCount(), live);
}

TEST_F(ToolboxWorkspaceFactoryTest, OpenKeepsOneWorkspacePerFolderWhileItLives)
{
    com_ptr<IWorkspace> first, second, other;
    ASSERT_EQ(factory->Open(connection_for(folder.wide()).get(), nullptr, first.put()), S_OK);
    // The trailing slash does not make it another folder: the factory has to hand out the
    // workspace it opened before.
    ASSERT_EQ(factory->Open(connection_for(folder.wide() + L"/").get(), nullptr, second.put()), S_OK);
    EXPECT_EQ(first.get(), second.get());
    unique_bstr display;
    ASSERT_EQ(first.as<IDataset>()->get_DatasetDisplayName(display.put()), S_OK);
    EXPECT_EQ(wide(display.get()), L"Toolbox Data");
    com_ptr<IWorkspaceFactory> owner;
    ASSERT_EQ(first->get_WorkspaceFactory(owner.put()), S_OK);
    EXPECT_TRUE(owner);
    // Let go before the count is taken, so that the drop measured below comes from the workspace
    // alone.
    owner.reset();

    // Gone from the factory once destroyed: the next open makes a new one.
    const LONG live = vorn::LiveObjectCount();
    // Both pointers name one object, so both have to go before it dies, and the count then falls
    // by one, not two. The factory's own record of the folder must not keep the workspace alive.
    first.reset();
    second.reset();
    EXPECT_EQ(vorn::LiveObjectCount(), live - 1);
    ASSERT_EQ(factory->OpenFromString(bstr(L"DATABASE=" + folder.wide()).get(), nullptr, other.put()), S_OK);
    unique_bstr path;
    ASSERT_EQ(other->get_WorkspacePath(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), folder.wide());
}

TEST_F(ToolboxWorkspaceFactoryTest, FailuresOfOpenAndTheConnectionChecks)
{
    const LONG live = vorn::LiveObjectCount();
    com_ptr<IWorkspace> workspace;
    EXPECT_EQ(factory->Open(connection_for(folder.at("missing")).get(), nullptr, workspace.put()), E_FAIL);
    auto empty = create<IPropertySet>(CLSID_PropertySet);
    EXPECT_TRUE(FAILED(factory->Open(empty.get(), nullptr, workspace.put())));
    EXPECT_EQ(factory->Open(nullptr, nullptr, workspace.put()), E_POINTER);
    // The property set in empty is still alive here, so the equal count also means that property
    // sets are not part of it.
    EXPECT_EQ(vorn::LiveObjectCount(), live);

    unique_bstr message;
    EXPECT_EQ(impl->CheckConnectionProperties(empty.get(), message.put(), nullptr), static_cast<HRESULT>(0x80040502));
    // The check looks at the properties and passes for a folder that this test never makes;
    // whether the folder can be opened is left to Open.
    EXPECT_EQ(impl->CheckConnectionProperties(connection_for(L"/x").get(), message.put(), nullptr), S_OK);
    unique_bstr text;
    // The set that CheckConnectionProperties refuses is no error here: it gives S_OK and an empty
    // text.
    EXPECT_EQ(impl->GetConnectionString(empty.get(), text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"");
    EXPECT_EQ(impl->GetConnectionString(connection_for(L"/data").get(), text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"DATABASE=/data");
}

TEST_F(ToolboxWorkspaceFactoryTest, ConnectionStringsKeepTheLastDatabase)
{
    // Keys ignore case and a later DATABASE replaces an earlier one, so /a followed by database=/c
    // gives /c. Quotes keep a semicolon inside the value and are themselves removed: "/e;f" stays
    // one path.
    const struct {
        const char* name;
        const wchar_t* text;
        const wchar_t* database;
    } rows[] = {
        {"one token", L"DATABASE=/a", L"/a"},
        {"the later wins", L"DATABASE=/a;DATABASE=/b", L"/b"},
        {"lower case counts", L"DATABASE=/a;database=/c", L"/c"},
        {"others dropped", L"SERVER=x;DATABASE=/d;USER=y", L"/d"},
        {"quoted", L"DATABASE=\"/e;f\"", L"/e;f"},
        {"none", L"SERVER=x", L"<none>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IPropertySet> set;
        ASSERT_EQ(impl->ParseConnectionString(bstr(row.text).get(), set.put()), S_OK);
        EXPECT_EQ(database_of(set.get()), row.database);
        // A count of 1 shows that SERVER and USER were dropped and not stored next to DATABASE.
        // Starting at -1 keeps a failed get_Count from passing as 0.
        LONG count = -1;
        set->get_Count(&count);
        EXPECT_EQ(count, std::wstring(row.database) == L"<none>" ? 0 : 1);
    }
}

TEST_F(ToolboxWorkspaceFactoryTest, FileListsNamesAndDescriptions)
{
    auto names = create<IFileNames>(CLSID_FileNames);
    VARIANT_BOOL contains = VARIANT_TRUE;
    // The file list is still empty, so the answer is no, whatever folder is given.
    EXPECT_EQ(factory->ContainsWorkspace(bstr(folder.wide()).get(), names.get(), &contains), S_OK);
    EXPECT_EQ(contains, VARIANT_FALSE);
    names->Add(bstr(L"a.txt").get());
    // An extension in upper case counts in a file list, unlike the .TBX of a folder name in
    // IsWorkspace.
    names->Add(bstr(L"b.PYT").get());
    EXPECT_EQ(factory->ContainsWorkspace(bstr(folder.wide()).get(), names.get(), &contains), S_OK);
    EXPECT_EQ(contains, VARIANT_TRUE);
    EXPECT_EQ(factory->ContainsWorkspace(nullptr, names.get(), &contains), E_POINTER);

    com_ptr<IWorkspaceNameInfo> name;
    ASSERT_EQ(factory->GetWorkspaceName(bstr(folder.wide()).get(), names.get(), name.put()), S_OK);
    unique_bstr browse, path;
    ASSERT_EQ(name->get_BrowseName(browse.put()), S_OK);
    EXPECT_EQ(wide(browse.get()), L"Toolbox Data");
    ASSERT_EQ(name->get_PathName(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), folder.wide());

    com_ptr<IUID> clsid;
    ASSERT_EQ(factory->GetFactoryClassID(clsid.put()), S_OK);
    unique_variant value;
    ASSERT_EQ(clsid->get_Value(value.get()), S_OK);
    EXPECT_EQ(wide(value.get()->bstrVal), L"{E9231B31-2A34-4729-8DE2-12CF39674B1B}");
    unique_bstr description;
    ASSERT_EQ(factory->get_WorkspaceDescription(VARIANT_TRUE, description.put()), S_OK);
    EXPECT_EQ(wide(description.get()), L"Toolbox Workspace");
    LONG type = -1;
    EXPECT_EQ(factory->get_WorkspaceType(&type), S_OK);
    EXPECT_EQ(type, 0);
    VARIANT_BOOL replaced = VARIANT_TRUE;
    // Move is not implemented, yet it still has to clear its out flag, which was preset to true.
    EXPECT_EQ(factory->Move(name.get(), name.get(), &replaced), E_NOTIMPL);
    EXPECT_EQ(replaced, VARIANT_FALSE);
    // The null check comes first: a null name gives E_POINTER and not E_NOTIMPL.
    EXPECT_EQ(factory->Move(nullptr, name.get(), &replaced), E_POINTER);
    EXPECT_TRUE(factory.as<IToolboxWorkspaceFactory>());
}

TEST_F(ToolboxWorkspaceFactoryTest, CreateMakesTheFolderOrConnectsToIt)
{
    folder.folder("Existing");
    folder.folder("Box.tbx");
    // A missing folder is made and an existing one is simply connected to. A name taken by a
    // toolbox folder has an error code of its own, and an empty name fails with E_FAIL.
    const struct {
        const char* name;
        HRESULT result;
    } rows[] = {{"New", S_OK}, {"Existing", S_OK}, {"Box.tbx", static_cast<HRESULT>(0x8004025A)}, {"", E_FAIL}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IWorkspaceNameInfo> name;
        EXPECT_EQ(factory->Create(bstr(folder.wide()).get(), bstr(text::from_utf8(row.name)).get(), nullptr, nullptr, name.put()),
                  row.result);
        EXPECT_EQ(static_cast<bool>(name), row.result == S_OK);
    }
    EXPECT_TRUE(fs::is_directory(folder.path() / "New"));
}

// The road a host takes: the factory by class identifier, a folder, a new toolbox, and its
// properties read back after everything was let go.
TEST_F(ToolboxWorkspaceFactoryTest, AToolboxMadeThroughTheFactoryReadsBackAfterReopening)
{
    {
        // No save is called in this block. Its end releases the workspace and the toolboxes, and
        // by then the values have to be in the file.
        com_ptr<IWorkspace> workspace;
        ASSERT_EQ(factory->OpenFromFile(bstr(folder.wide()).get(), nullptr, workspace.put()), S_OK);
        auto toolboxes = workspace.as<IToolboxWorkspace>();
        ASSERT_TRUE(toolboxes);
        com_ptr<IWerkbin> made, opened;
        ASSERT_EQ(toolboxes->CreateToolbox(bstr(L"Demo.ltbx").get(), bstr(L"demo").get(), made.put()), S_OK);
        // Demo without its extension finds Demo.ltbx, and while that toolbox is alive opening it
        // gives the same object again.
        ASSERT_EQ(toolboxes->OpenToolbox(bstr(L"Demo").get(), opened.put()), S_OK);
        EXPECT_EQ(opened.get(), made.get());
        auto third = made.as<IWerkbin3>();
        ASSERT_TRUE(third);
        ASSERT_EQ(third->put_DisplayName(bstr(L"Demo Tools").get()), S_OK);
        ASSERT_EQ(third->put_Abstract(bstr(L"What it does").get()), S_OK);
        // Only the context number is kept: reading back gives 42 but LumInfoMain.chm as the help
        // file, not the name passed here.
        ASSERT_EQ(made->SetHelp(bstr(L"ignored.chm").get(), 42), S_OK);
    }
    DllCanUnloadNow();
    factory = create<IWorkspaceFactory2>(CLSID_ToolboxWorkspaceFactory);
    com_ptr<IWorkspace> workspace;
    ASSERT_EQ(factory->OpenFromFile(bstr(folder.wide()).get(), nullptr, workspace.put()), S_OK);
    com_ptr<IWerkbin> box;
    ASSERT_EQ(workspace.as<IToolboxWorkspace>()->OpenToolbox(bstr(L"Demo").get(), box.put()), S_OK);
    unique_bstr alias, display, abstract, help;
    LONG context = 0;
    ASSERT_EQ(box->get_Alias(alias.put()), S_OK);
    ASSERT_EQ(box.as<IWerkbin3>()->get_DisplayName(display.put()), S_OK);
    ASSERT_EQ(box.as<IWerkbin3>()->get_Abstract(abstract.put()), S_OK);
    ASSERT_EQ(box->get_HelpContext(&context), S_OK);
    ASSERT_EQ(box->get_HelpFile(help.put()), S_OK);
    EXPECT_EQ(wide(alias.get()), L"demo");
    EXPECT_EQ(wide(display.get()), L"Demo Tools");
    EXPECT_EQ(wide(abstract.get()), L"What it does");
    EXPECT_EQ(context, 42);
    EXPECT_EQ(wide(help.get()), L"LumInfoMain.chm");

    // Python's zip reader finds the stored texts in the archive's content and resource files.
    const std::string check = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); t = ''.join("
                              "z.read(n).decode('utf-8') for n in z.namelist() if n.startswith('toolbox.content')); "
                              "sys.exit(0 if 'Demo Tools' in t and 'What it does' in t else 1)\" '" +
                              (folder.path() / "Demo.ltbx").string() + "'";
    // The script exits with 0 only when both texts are found. The shell reports a missing python3
    // as a non-zero status, so this check needs Python on the machine.
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace
