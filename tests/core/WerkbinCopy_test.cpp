// Copying a toolbox: unique names in folders and in other workspaces, the visible tools
// copied into the toolsets of their categories, the document version carried over, and a
// failed tool copy that takes the incomplete copy with it.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "com/class_ids.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "test_werkbin.h"

namespace {

using core_test::bstr;
using core_test::TestWerkbin;
using core_test::wide;

// Hands out one new name object per call, and at the end a null pointer with S_FALSE. The names
// are made with new, so the caller owns the reference it receives. The template serves both
// dataset and toolbox names, since CacheName converts to either interface.
template <class E, class I>
class NameListOf final : public runtime_test::fake_object<E> {
public:
    explicit NameListOf(std::vector<std::wstring> names) : m_names(std::move(names)) {}
    STDMETHODIMP Next(I** name) override
    {
        *name = nullptr;
        if (m_next >= m_names.size())
            return S_FALSE;
        *name = static_cast<I*>(new core_test::CacheName(m_names[m_next++]));
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<std::wstring> m_names;
    std::size_t m_next = 0;
};
using NameList = NameListOf<IEnumDatasetName, IDatasetName>;
using ToolboxNameList = NameListOf<IEnumWerkbinName, IWerkbinName>;

// A workspace of toolboxes: a folder (its factory is the library's) or a geodatabase.
class ToolboxWorkspace final : public runtime_test::fake_object<IWorkspace, IToolboxWorkspace> {
public:
    ToolboxWorkspace(std::wstring path, IWorkspaceFactory* factory) : m_path(std::move(path)), m_factory(factory) {}

    STDMETHODIMP get_WorkspacePath(BSTR* p) override { return (*p = bstr(m_path).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_WorkspaceType(LONG* t) override { *t = 0; return S_OK; }
    STDMETHODIMP get_WorkspaceFactory(IWorkspaceFactory** f) override { return m_factory.copy_to(f); }
    STDMETHODIMP get_DatasetNames(LONG, IEnumDatasetName** names) override
    {
        *names = nullptr;
        // Stands for a workspace that cannot list its datasets, which is a different case from an
        // empty list.
        if (lists_no_datasets)
            return E_NOTIMPL;
        *names = new NameList(datasets);
        return S_OK;
    }
    STDMETHODIMP get_ConnectionProperties(IPropertySet**) override { return E_NOTIMPL; }
    VORN_TEST_WORKSPACE_STUBS()
    STDMETHODIMP get_ToolboxNames(IEnumWerkbinName** names) override
    {
        *names = new ToolboxNameList(toolbox_names);
        return S_OK;
    }
    STDMETHODIMP get_Toolboxes(IEnumWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenToolbox(BSTR, IWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateToolbox(BSTR name, BSTR alias, IWerkbin** toolbox) override
    {
        *toolbox = nullptr;
        asked.push_back(wide(name));
        auto* made = new TestWerkbin();
        made->set_identity(wide(name), m_path + L"/" + wide(name), wide(alias));
        made->create_result = tool_create_result;
        // A second reference, beside the one given to the caller. It keeps the copy readable
        // through last() after the caller has let go, even when the copy failed and was deleted.
        // The next creation replaces it, so last() reaches only the newest toolbox.
        created = com_ptr<IWerkbin>(made->werkbin());
        *toolbox = made->werkbin();
        return S_OK;
    }
    STDMETHODIMP DeleteToolbox(BSTR) override { return E_NOTIMPL; }

    TestWerkbin* last() { return static_cast<TestWerkbin*>(WerkbinBase::FromUnknown(created.get())); }

    std::vector<std::wstring> datasets;
    std::vector<std::wstring> toolbox_names;
    std::vector<std::wstring> asked;
    HRESULT tool_create_result = S_OK;
    bool lists_no_datasets = false;
    com_ptr<IWerkbin> created;

private:
    std::wstring m_path;
    com_ptr<IWorkspaceFactory> m_factory;
};

// A workspace factory; `folders` marks it as the library's, which opens folders.
class Factory final : public runtime_test::fake_object<IWorkspaceFactory, IToolboxWorkspaceFactory> {
public:
    STDMETHODIMP OpenFromFile(BSTR path, HWND, IWorkspace** workspace) override
    {
        opened.push_back(wide(path));
        return target ? target->QueryInterface(uuidof<IWorkspace>(), reinterpret_cast<void**>(workspace)) : E_FAIL;
    }
    VORN_TEST_FACTORY_STUBS()
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }

    std::vector<std::wstring> opened;
    // The workspace already holds a counted reference to its factory; counting this one too would
    // close a ring in which neither is ever freed.
    ToolboxWorkspace* target = nullptr;  // uncounted
};

// Lacks IToolboxWorkspaceFactory, which sets it apart from Factory: a workspace made with it is
// treated as something other than a folder of toolboxes.
class OtherFactory final : public runtime_test::fake_object<IWorkspaceFactory> {
public:
    STDMETHODIMP OpenFromFile(BSTR, HWND, IWorkspace**) override { return E_NOTIMPL; }
    VORN_TEST_FACTORY_STUBS()
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }
};

class WerkbinCopyTest : public core_test::WerkbinFixture {
protected:
    void SetUp() override
    {
        WerkbinFixture::SetUp();
        box->set_identity(L"Tools", L"/elsewhere/Tools.tbx", L"tl");
        box->set_display_names(L"My tools", L"Localized");
        box->SetHelp(bstr(L"help.chm").get(), 12);
        // Three cases for the copy: a nested category, a tool that the hidden setting below names,
        // and a tool without a category.
        add_in(L"Alpha", L"A\\B");
        add_in(L"Beta", L"Secret");
        add_in(L"Gamma", L"");
        m_factory = new Factory();
        folder_workspace = new ToolboxWorkspace(text::from_utf8(m_folder.path().string()), m_factory);
        m_factory->target = folder_workspace;
    }
    void TearDown() override
    {
        folder_workspace->created = nullptr;
        folder_workspace->Release();
        m_factory->Release();
        WerkbinFixture::TearDown();
    }
    // The temporary stream closes the file at the end of the statement. The content is no toolbox,
    // so only the file's name can matter.
    void touch(const char* file) { std::ofstream(m_folder.path() / file) << "x"; }

    HRESULT copy_into(IWorkspace* target, const wchar_t* name = L"")
    {
        com_ptr<IDataset> copy;
        const HRESULT hr = box->dataset()->Copy(bstr(name).get(), target, copy.put());
        // Holds every copy to one rule: a pointer comes back exactly when the call succeeds. The
        // copy is released on return, so tests look at it through the workspace's last().
        EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(copy));
        return hr;
    }

    core_test::ScopedSetting hidden{L"VORN_HIDDEN_TOOLS", L"Beta"};
    ToolboxWorkspace* folder_workspace = nullptr;
    system_test::scratch_folder m_folder;

private:
    Factory* m_factory = nullptr;
    // While this member lives, asking for the class gives the fixture's own factory. The lambda
    // reads m_factory when it is called, so it may be registered before SetUp fills the pointer.
    // It adds a reference because the receiver will release one.
    runtime_test::registered_class m_factory_class{CLSID_ToolboxWorkspaceFactory, [this] {
                                                       m_factory->AddRef();
                                                       return m_factory->unknown();
                                                   }};
    core_test::FreshNames m_names;
};

TEST_F(WerkbinCopyTest, FolderNamesAreMadeUniqueAmongLegacyAndPythonToolboxesOnly)
{
    const struct {
        const char* name;
        std::vector<const char*> files;
        std::wstring expected;
    } rows[] = {
        {"empty folder", {}, L"Tools"},
        {"a legacy and a numbered Python toolbox", {"Tools.tbx", "Tools (2).pyt"}, L"Tools (3)"},
        {"another letter case", {"TOOLS.TBX"}, L"Tools (2)"},
        {"an archive alone", {"Tools.ltbx"}, L"Tools"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* file : row.files)
            touch(file);
        // An empty name starts from the source's own, Tools. In the second row Tools.tbx takes it
        // and "Tools (2).pyt" takes the 2, so 3 is asked for. An .ltbx file takes no name.
        ASSERT_EQ(copy_into(folder_workspace), S_OK);
        EXPECT_EQ(folder_workspace->asked.back(), row.expected);
        // Empties the folder again, or the files of one row would take names in the next.
        for (const char* file : row.files)
            std::filesystem::remove(m_folder.path() / file);
    }
}

TEST_F(WerkbinCopyTest, VisibleToolsLandInTheToolsetsOfTheirCategoriesWithTheProperties)
{
    ASSERT_EQ(copy_into(folder_workspace, L"Copy"), S_OK);
    EXPECT_EQ(folder_workspace->asked, (std::vector<std::wstring>{L"Copy"}));
    TestWerkbin* copy = folder_workspace->last();
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Cache().size(), 2u) << "the hidden tool stays behind";
    unique_bstr category;
    com_ptr<IGPTool> alpha;
    ASSERT_EQ(copy->werkbin()->OpenTool(bstr(L"Alpha").get(), alpha.put()), S_OK);
    alpha->get_Category(category.put());
    EXPECT_EQ(wide(category.get()), L"A\\B");
    com_ptr<IGPTool> gamma;
    ASSERT_EQ(copy->werkbin()->OpenTool(bstr(L"Gamma").get(), gamma.put()), S_OK);
    gamma->get_Category(category.put());
    EXPECT_EQ(wide(category.get()), L"");
    ASSERT_NE(copy->Toolsets(), nullptr);
    EXPECT_TRUE(copy->Toolsets()->contains(L"A\\B"));

    unique_bstr text;
    copy->werkbin()->get_Alias(text.put());
    EXPECT_EQ(wide(text.get()), L"tl");
    EXPECT_EQ(copy->help_file(), L"help.chm");
    EXPECT_EQ(copy->help_context(), 12);
    com_ptr<IWerkbin3>(com_ptr<IWerkbin>(copy->werkbin()).as<IWerkbin3>())->get_DisplayName(text.put());
    EXPECT_EQ(wide(text.get()), L"My tools") << "the stored display name, not the override";
}

TEST_F(WerkbinCopyTest, AnOlderDocumentVersionIsCarriedWhileCopyingThenTheCopyIsCurrent)
{
    ASSERT_EQ(box->put_DocumentVersion(200), S_OK);
    ASSERT_EQ(copy_into(folder_workspace), S_OK);
    TestWerkbin* copy = folder_workspace->last();
    // One entry for each of the two visible tools. Both read 200, so the old version is in place
    // before the first tool is made and is raised to 209 only after the last.
    EXPECT_EQ(copy->versions_at_create, (std::vector<LONG>{200, 200}));
    LONG version = 0;
    copy->get_DocumentVersion(&version);
    EXPECT_EQ(version, 209);
}

TEST_F(WerkbinCopyTest, AFailingToolCopyDeletesTheCopyAndLeavesTheSource)
{
    folder_workspace->tool_create_result = E_ACCESSDENIED;
    EXPECT_EQ(copy_into(folder_workspace), E_ACCESSDENIED);
    // The tool's own error code came back above, and the half-made copy was deleted once. The
    // source keeps its 3 entries, the hidden tool among them.
    EXPECT_EQ(folder_workspace->last()->deletes, 1);
    EXPECT_EQ(box->Cache().size(), 3u);
}

TEST_F(WerkbinCopyTest, OtherWorkspacesGetACheckedNameUniqueAmongDatasetsAndToolboxes)
{
    auto* other = new OtherFactory();
    auto* database = new ToolboxWorkspace(L"/data/db.gdb", other);
    other->Release();
    database->datasets = {L"Tools", L"Roads"};
    database->toolbox_names = {L"tools2"};
    // Tools is a dataset, and Tools2 is blocked by the toolbox tools2 in another letter case, so
    // Tools3 is asked for. Numbers follow without the blank and brackets used in folders.
    EXPECT_EQ(copy_into(database), S_OK);
    EXPECT_EQ(copy_into(database, L"My box"), S_OK);
    // Frees Roads, so the next copy gets it without a number.
    database->datasets.clear();
    EXPECT_EQ(copy_into(database, L"Roads"), S_OK);
    // A blank becomes an underscore, and a name that starts with a digit gets a T in front:
    // T9_lives.
    EXPECT_EQ(copy_into(database, L"9 lives"), S_OK);
    // A workspace that lists no dataset names is asked for the checked name as it is.
    database->lists_no_datasets = true;
    // tools2 is still among the toolbox names, yet no number is added: without the dataset list
    // the search for a free name is left out.
    EXPECT_EQ(copy_into(database, L"tools2"), S_OK);
    EXPECT_EQ(database->asked, (std::vector<std::wstring>{L"Tools3", L"My_box", L"Roads", L"T9_lives", L"tools2"}));
    EXPECT_EQ(database->last()->versions_at_create.size(), 2u) << "the visible tools";
    database->created = nullptr;
    database->Release();

    com_ptr<IDataset> copy;
    EXPECT_EQ(box->dataset()->Copy(bstr(L"").get(), nullptr, copy.put()), E_POINTER);
    EXPECT_EQ(box->dataset()->Copy(bstr(L"").get(), folder_workspace, nullptr), E_POINTER);
}

}  // namespace
