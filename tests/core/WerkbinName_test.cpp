/*
 * Checks a toolbox name object, which joins a file name and a workspace name into a path and opens
 * the toolbox through that workspace. Old and damaged streams are laid out by hand with stored,
 * while current ones are saved by one object and loaded into another. Path and system folder tests
 * work on real files, and the site package test also on an environment variable that must stay set
 * from Save to Load. Opening and privileges run against small fakes in which a factory hands out a
 * workspace that records what it was asked.
 */
#include "core/WerkbinName.h"

#include <filesystem>
#include <fstream>

#include "com/class_ids.h"
#include "core/WerkbinBase.h"
#include "core/core_test_support.h"
#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"
#include "platform/environment.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

// Declared here so that the last test can ask the module for a class object directly, without
// going through CoCreateInstance.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);

namespace {

namespace fs = std::filesystem;
using core_test::bstr;
using core_test::bytes_of;
using core_test::CountedTest;
using core_test::memory_stream;
using core_test::rewind;
using core_test::stream_of;
using core_test::wide;

std::wstring wpath(const fs::path& path) { return text::from_utf8(path.string()); }

// Callers often pass the result on as a temporary, which lives only to the end of that statement.
// The object it is given to must therefore take its own reference.
com_ptr<IWorkspaceName> workspace_name(const std::wstring& path, IPropertySet* connection = nullptr,
                                       IWorkspaceFactory* factory = nullptr)
{
    com_ptr<IWorkspaceName> name = CreateWorkspaceName();
    EXPECT_TRUE(name);
    EXPECT_EQ(name->Initialize(bstr(path).get(), connection, factory), S_OK);
    return name;
}

std::wstring path_of(IWorkspaceName* name)
{
    unique_bstr path;
    EXPECT_EQ(name->get_PathName(path.put()), S_OK);
    return wide(path.get());
}

std::wstring name_of(WerkbinName& name)
{
    unique_bstr text;
    EXPECT_EQ(name.get_Name(text.put()), S_OK);
    return wide(text.get());
}

std::wstring workspace_path_of(WerkbinName& name)
{
    com_ptr<IWorkspaceName> workspace;
    EXPECT_EQ(name.get_WorkspaceName(workspace.put()), S_OK);
    return workspace ? path_of(workspace.get()) : L"<none>";
}

std::wstring path_name_of(WerkbinName& name)
{
    unique_bstr text;
    EXPECT_EQ(name.get_PathName(text.put()), S_OK);
    return wide(text.get());
}

// The stream of a stored name as the given version lays it out.
com_ptr<IStream> stored(SHORT version, const std::wstring& name, LONG location, const std::wstring& path, IUnknown* object)
{
    com_ptr<IStream> stream = memory_stream();
    EXPECT_EQ(AfStreamWrite(stream.get(), version), S_OK);
    EXPECT_EQ(WriteString(stream.get(), String(name)), S_OK);
    if (version >= 2) {
        EXPECT_EQ(AfStreamWrite(stream.get(), location), S_OK);
    }
    if (version <= 2) {
        EXPECT_EQ(WriteString(stream.get(), String(path)), S_OK);
    }
    EXPECT_EQ(SaveObject(object, stream.get(), FALSE), S_OK);
    // Writing leaves the position at the end, and Load reads from where the stream stands.
    rewind(stream.get());
    return stream;
}

// A folder of the test's own (canonical), with files made in it.
class TempFolder {
public:
    const fs::path& root() const { return m_root; }
    void touch(const fs::path& relative) const
    {
        // Makes the folders in between first, since opening a file does not create them.
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative) << "x";
    }

private:
    system_test::scratch_folder m_folder;
    // Depends on m_folder being declared above it. The canonical form resolves symbolic links, so
    // that paths can be compared as text.
    fs::path m_root = fs::canonical(m_folder.path());
};

class WerkbinNameTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        // The new object starts with one reference, which adopt takes over without adding another.
        name = adopt(new WerkbinName());
    }
    void TearDown() override
    {
        // Released before the base class tears down, in the reverse order of SetUp.
        name.reset();
        CountedTest::TearDown();
    }
    com_ptr<WerkbinName> name;
};

// ---- stream ---------------------------------------------------------------------------------

TEST_F(WerkbinNameTest, WritesVersionThreeAndReadsItBack)
{
    ASSERT_EQ(name->put_Name(bstr(L"Tools.tbx").get()), S_OK);
    ASSERT_EQ(name->putref_WorkspaceName(workspace_name(L"/data/boxes").get()), S_OK);
    EXPECT_EQ(name->IsDirty(), S_OK);
    com_ptr<IStream> stream = memory_stream();
    // TRUE asks Save to clear the dirty mark, which the next check relies on.
    ASSERT_EQ(name->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(name->IsDirty(), S_FALSE);

    rewind(stream.get());
    SHORT version = 0;
    ASSERT_EQ(AfStreamRead(stream.get(), &version), S_OK);
    EXPECT_EQ(version, 3);
    // Reading the version moved the position, so the stream goes back to its start before the full
    // load.
    rewind(stream.get());

    com_ptr<WerkbinName> back = adopt<WerkbinName>(new WerkbinName());
    ASSERT_EQ(back->Load(stream.get()), S_OK);
    EXPECT_EQ(name_of(*back), L"Tools.tbx");
    EXPECT_EQ(workspace_path_of(*back), L"/data/boxes");
    EXPECT_EQ(path_name_of(*back), L"/data/boxes/Tools.tbx");
    // Loading fills the object but does not count as a change.
    EXPECT_EQ(back->IsDirty(), S_FALSE);
}

TEST_F(WerkbinNameTest, OlderVersionsRebuildTheWorkspaceNameFromTheStoredPath)
{
    const std::wstring system = wpath(core_test::system_toolbox_root() / "System");
    // Version 1 has no location and falls back on the stored path, as does location 0. For
    // locations 2 and 3 the stored path /stored/folder is ignored and the current System folder is
    // used.
    struct Case {
        SHORT version;
        LONG location;
        std::wstring expected;
    } const cases[] = {
        {1, 0, L"/stored/folder"},
        {2, 0, L"/stored/folder"},
        {2, 2, system},
        {2, 3, system},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " location " << c.location);
        com_ptr<WerkbinName> loaded = adopt<WerkbinName>(new WerkbinName());
        ASSERT_EQ(loaded->Load(stored(c.version, L"Tools.tbx", c.location, L"/stored/folder", nullptr).get()), S_OK);
        EXPECT_EQ(workspace_path_of(*loaded), c.expected);
        com_ptr<IWorkspaceName> made;
        ASSERT_EQ(loaded->get_WorkspaceName(made.put()), S_OK);
        com_ptr<IPropertySet> connection;
        // The rebuilt workspace name has to carry connection properties as well, whose DATABASE
        // entry repeats the folder.
        ASSERT_EQ(made->get_ConnectionProperties(connection.put()), S_OK);
        ASSERT_TRUE(connection);
        unique_variant database;
        ASSERT_EQ(connection->GetProperty(bstr(L"DATABASE").get(), database.get()), S_OK);
        ASSERT_EQ(database.get()->vt, VT_BSTR);
        EXPECT_EQ(wide(database.get()->bstrVal), c.expected);
    }
}

TEST_F(WerkbinNameTest, NewerVersionAndShortStreamsFailAndLeaveTheObject)
{
    ASSERT_EQ(name->put_Name(bstr(L"Kept").get()), S_OK);
    // A version above 3 is refused before anything is taken over, so the name set earlier is still
    // there.
    EXPECT_EQ(name->Load(stored(4, L"Other", 0, L"", nullptr).get()), E_FAIL);
    EXPECT_EQ(name_of(*name), L"Kept");

    com_ptr<WerkbinName> source = adopt<WerkbinName>(new WerkbinName());
    source->put_Name(bstr(L"Other.tbx").get());
    source->putref_WorkspaceName(workspace_name(L"/x").get());
    com_ptr<IStream> full = memory_stream();
    ASSERT_EQ(source->Save(full.get(), FALSE), S_OK);
    const std::vector<BYTE> bytes = bytes_of(full.get());
    // Tries every shorter length from zero to one byte less than the whole; the complete stream is
    // left out because it would load.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_TRUE(FAILED(name->Load(stream_of(part).get())));
        // Many of the cuts fall behind the stored name, which has then been read without error.
        // The object may therefore change only after the whole stream has been read.
        EXPECT_EQ(name_of(*name), L"Kept");
        com_ptr<IWorkspaceName> none;
        name->get_WorkspaceName(none.put());
        EXPECT_FALSE(none);
    }
}

// A stored chain of names deeper than objects may nest is refused without a crash, at every
// level, and the name keeps what it had.
TEST_F(WerkbinNameTest, DeepChainOfStoredNamesFailsAndLeavesTheObject)
{
    ASSERT_EQ(name->put_Name(bstr(L"Kept").get()), S_OK);
    for (const std::vector<CLSID>& classes : {std::vector{CLSID_WerkbinName}, std::vector{CLSID_WerkbinName, CLSID_GPToolName}}) {
        SCOPED_TRACE(classes.size());
        // The chain is 20000 levels deep, once with a single class and once with two. The load has
        // to stop with this error code before the real stack runs out.
        EXPECT_EQ(name->Load(core_test::nested_names(20000, classes).get()), HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW));
        EXPECT_EQ(name_of(*name), L"Kept");
        com_ptr<IWorkspaceName> none;
        name->get_WorkspaceName(none.put());
        EXPECT_FALSE(none);
    }
}

// A stored system toolbox whose folder is gone is looked for in the current system folders;
// only a plain file name is looked for there.
TEST_F(WerkbinNameTest, MovedSystemToolboxIsFoundAgainByAPlainFileNameOnly)
{
    const fs::path& root = core_test::system_toolbox_root();
    std::ofstream(root / "System" / "Tools.tbx") << "x";
    // A second file one level above System. A stored name such as ../Tools, simply joined to the
    // folder, would find this one, so an empty folder in the result proves that the search was
    // refused.
    std::ofstream(root / "Tools.tbx") << "x";

    struct Case {
        std::wstring stored_name;
        std::wstring name;
        std::wstring folder;
    } const cases[] = {
        {L"Tools", L"Tools.tbx", wpath(root / "System")},
        {L"Tools.tbx", L"Tools.tbx", wpath(root / "System")},
        {L"Missing", L"Missing.tbx", L""},
        {L"../Tools", L"../Tools.tbx", L""},
        {L"sub/../../Tools.tbx", L"sub/../../Tools.tbx", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << text::to_utf8(c.stored_name));
        com_ptr<WerkbinName> loaded = adopt<WerkbinName>(new WerkbinName());
        // This folder is not created by the test, which makes the stored location invalid and
        // starts the search.
        const auto gone = workspace_name(wpath(root / "Gone"));
        ASSERT_EQ(loaded->Load(stored(3, c.stored_name, 2, L"", gone.get()).get()), S_OK);
        EXPECT_EQ(name_of(*loaded), c.name);
        EXPECT_EQ(workspace_path_of(*loaded), c.folder);
    }

    // Kind 0 keeps the stored workspace name as it is.
    com_ptr<WerkbinName> plain = adopt<WerkbinName>(new WerkbinName());
    // The stored folder is just as missing as before, but with location 0 there is no search and
    // no ending is added.
    ASSERT_EQ(plain->Load(stored(3, L"Tools", 0, L"", workspace_name(wpath(root / "Gone")).get()).get()), S_OK);
    EXPECT_EQ(name_of(*plain), L"Tools");
    EXPECT_EQ(workspace_path_of(*plain), wpath(root / "Gone"));
    // These files lie below the common system toolbox root and not in a folder of this test, so
    // they are removed by hand.
    fs::remove(root / "System" / "Tools.tbx");
    fs::remove(root / "Tools.tbx");
}

// A site-package toolbox is stored in its relative form; the object keeps its full path.
TEST_F(WerkbinNameTest, SaveStoresTheSitePackageFormAndKeepsTheFullPath)
{
    const TempFolder site;
    const fs::path packages = site.root() / "site-packages";
    fs::create_directories(packages / "pkg" / "toolboxes");
    // Has to be set before Save, which shortens the path against it, and stay set until Load has
    // turned the short form back.
    SetEnvironmentVariableW(L"VORN_SITE_PACKAGES", wpath(packages).c_str());
    const std::wstring full = wpath(packages / "pkg" / "toolboxes");

    name->put_Name(bstr(L"Tools.tbx").get());
    name->putref_WorkspaceName(workspace_name(full).get());
    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(name->Save(stream.get(), TRUE), S_OK);
    // Only the written copy is shortened; the workspace name inside the object must be unchanged
    // after Save.
    EXPECT_EQ(workspace_path_of(*name), full);

    rewind(stream.get());
    SHORT version = 0;
    // Starts at a value the stream does not contain, so that the 0 checked below must have been
    // read.
    LONG location = -1;
    unique_bstr text;
    // The fields have to be read in the order they were written: version, name, location,
    // workspace name.
    ASSERT_EQ(AfStreamRead(stream.get(), &version), S_OK);
    ASSERT_EQ(ReadString(stream.get(), text.put()), S_OK);
    ASSERT_EQ(AfStreamRead(stream.get(), &location), S_OK);
    EXPECT_EQ(location, 0);
    com_ptr<IWorkspaceName> written;
    ASSERT_EQ(LoadObject(written.put_void(), IID_IWorkspaceName, stream.get(), nullptr), S_OK);
    // The stored form begins with the name of the packages folder itself and uses backslashes,
    // whatever separator the platform has.
    EXPECT_EQ(path_of(written.get()), L"site-packages\\pkg\\toolboxes");

    rewind(stream.get());
    com_ptr<WerkbinName> back = adopt<WerkbinName>(new WerkbinName());
    ASSERT_EQ(back->Load(stream.get()), S_OK);
    EXPECT_EQ(workspace_path_of(*back), full);
    // Cleared only after the load, so that later tests run without a packages folder.
    SetEnvironmentVariableW(L"VORN_SITE_PACKAGES", nullptr);
}

// ---- XML ------------------------------------------------------------------------------------

TEST_F(WerkbinNameTest, XmlRoundTripAndNameRequired)
{
    com_ptr<IXMLSerializer> serializer;
    ASSERT_EQ(AfCreateInstance(CLSID_XMLSerializer, nullptr, 23, uuidof<IXMLSerializer>(), serializer.put_void()), S_OK);
    name->put_Name(bstr(L"Tools.tbx").get());
    name->putref_WorkspaceName(workspace_name(L"/data/boxes").get());
    unique_bstr xml;
    // The cast picks the interface through which the object is passed to the serializer.
    ASSERT_EQ(serializer->WriteObjectToString(static_cast<IName*>(name.get()), nullptr, nullptr, xml.put()), S_OK);
    const std::wstring text = wide(xml.get());
    EXPECT_NE(text.find(L"WerkbinName"), std::wstring::npos) << text::to_utf8(text);

    com_ptr<IUnknown> read;
    ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, read.put()), S_OK);
    com_ptr<IWerkbinName> as_name = read.as<IWerkbinName>();
    ASSERT_TRUE(as_name);
    unique_bstr path;
    ASSERT_EQ(as_name->get_PathName(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), L"/data/boxes/Tools.tbx");

    // Without a workspace name only the name is written and read.
    com_ptr<WerkbinName> bare = adopt<WerkbinName>(new WerkbinName());
    bare->put_Name(bstr(L"Alone").get());
    unique_bstr bare_xml;
    ASSERT_EQ(serializer->WriteObjectToString(static_cast<IName*>(bare.get()), nullptr, nullptr, bare_xml.put()), S_OK);
    EXPECT_EQ(wide(bare_xml.get()).find(L"WorkspaceName"), std::wstring::npos);

    // The same element with the name renamed away is refused.
    std::wstring without_name = wide(bare_xml.get());
    // The quotes belong to the search: without them the first hit could be the end of WerkbinName.
    // The quoted word has six characters, which is the length replaced below.
    const std::size_t at = without_name.find(L"\"Name\"");
    ASSERT_NE(at, std::wstring::npos);
    without_name.replace(at, 6, L"\"Other\"");
    com_ptr<IUnknown> refused;
    // The name is required when reading, while a missing workspace name is accepted.
    EXPECT_TRUE(FAILED(serializer->ReadObjectFromString(bstr(without_name).get(), nullptr, nullptr, refused.put())));
}

// ---- path ---------------------------------------------------------------------------------

TEST_F(WerkbinNameTest, PathProbesPythonThenLayeredThenDefaultsToTbx)
{
    const TempFolder folder;
    struct Case {
        std::vector<std::string> files;
        std::wstring name;
        std::wstring expected;
    } const cases[] = {
        {{"Tools.ltbx", "Tools.tbx"}, L"Tools", L"Tools.ltbx"},
        {{"Tools.pyt", "Tools.ltbx", "Tools.tbx"}, L"Tools", L"Tools.pyt"},
        {{}, L"Tools", L"Tools.tbx"},
        {{"Tools.pyt"}, L"Tools.tbx", L"Tools.tbx"},
        {{"Tools.gdb.pyt"}, L"Tools.gdb", L"Tools.gdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text::to_utf8(c.expected));
        // Empties the folder first, since a file left from the previous case could win the probe.
        for (const auto& entry : fs::directory_iterator(folder.root()))
            fs::remove(entry.path());
        for (const auto& file : c.files)
            folder.touch(file);
        com_ptr<WerkbinName> probe = adopt<WerkbinName>(new WerkbinName());
        probe->put_Name(bstr(c.name).get());
        probe->putref_WorkspaceName(workspace_name(wpath(folder.root())).get());
        EXPECT_EQ(path_name_of(*probe), wpath(folder.root() / text::to_utf8(c.expected)));
    }

    // A database workspace gets no extension; without a workspace the path is the name; a
    // stored Windows folder keeps its separator.
    com_ptr<IPropertySet> connection;
    // An empty property set is enough here: the folder cases above pass no connection at all.
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, nullptr, 23, IID_IPropertySet, connection.put_void()), S_OK);
    name->put_Name(bstr(L"Tools").get());
    EXPECT_EQ(path_name_of(*name), L"Tools");
    name->putref_WorkspaceName(workspace_name(L"server:db", connection.get()).get());
    EXPECT_EQ(path_name_of(*name), L"server:db/Tools");
    name->putref_WorkspaceName(workspace_name(L"C:\\Data", connection.get()).get());
    EXPECT_EQ(path_name_of(*name), L"C:\\Data\\Tools");
}

// ---- interfaces ---------------------------------------------------------------------------

TEST_F(WerkbinNameTest, SettersMarkDirtyOnlyOnChangeAndDisplayNameFallsBack)
{
    // Null on a name that was never set changes nothing, so the object stays clean.
    EXPECT_EQ(name->put_Name(nullptr), S_OK);
    EXPECT_EQ(name->IsDirty(), S_FALSE);
    EXPECT_EQ(name->put_Name(bstr(L"A").get()), S_OK);
    EXPECT_EQ(name->IsDirty(), S_OK);
    com_ptr<IStream> stream = memory_stream();
    // Saved only to clear the dirty mark, so that the next mark can come from the workspace alone.
    // The content of the stream is not read.
    name->Save(stream.get(), TRUE);
    auto workspace = workspace_name(L"/w");
    name->putref_WorkspaceName(workspace.get());
    EXPECT_EQ(name->IsDirty(), S_OK);
    name->Save(stream.get(), TRUE);
    // The same workspace object a second time is no change.
    name->putref_WorkspaceName(workspace.get());
    EXPECT_EQ(name->IsDirty(), S_FALSE);

    unique_bstr display;
    EXPECT_EQ(name->get_DisplayName(display.put()), S_OK);
    EXPECT_EQ(wide(display.get()), L"A");
    name->put_DisplayName(bstr(L"Shown").get());
    // The display name is not counted as a change, unlike the name and the workspace.
    EXPECT_EQ(name->IsDirty(), S_FALSE);
    EXPECT_EQ(name->get_DisplayName(display.put()), S_OK);
    EXPECT_EQ(wide(display.get()), L"Shown");
    // A null target is accepted by this getter but refused by get_IsValid with E_POINTER.
    EXPECT_EQ(name->get_DisplayName(nullptr), S_OK);
    EXPECT_EQ(name->get_IsValid(nullptr), E_POINTER);
    LONG type = 0;
    EXPECT_EQ(name->get_Type(&type), S_OK);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(name->put_Category(nullptr), S_FALSE);
}

// A workspace that opens toolboxes by name, reached through a factory in the class table.
constexpr CLSID CLSID_TestToolboxFactory = guid_from_literal("6C1D0A2E-3B47-4F58-9E61-7A8B9C0D1E2F");

// Stands in for an opened toolbox. It only has to answer the interface; its methods are not needed
// and say so.
class TestToolbox final : public runtime_test::fake_object<IWerkbin> {
public:
    STDMETHODIMP get_PathName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Alias(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolNames(IEnumGPToolName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Tools(IEnumGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenTool(BSTR, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP put_Alias(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
};

// Notes what it is asked, so that a test can check which name was opened and which privilege calls
// arrived, in which order and for whom.
class TestWorkspace final : public runtime_test::fake_object<IWorkspace, IToolboxWorkspace, IDatasetPrivileges> {
public:
    STDMETHODIMP get_WorkspacePath(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceFactory(IWorkspaceFactory**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetNames(LONG, IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectionProperties(IPropertySet**) override { return E_NOTIMPL; }
    VORN_TEST_WORKSPACE_STUBS()
    STDMETHODIMP get_ToolboxNames(IEnumWerkbinName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Toolboxes(IEnumWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenToolbox(BSTR name, IWerkbin** toolbox) override
    {
        // Hands over a new toolbox together with its first reference, which the caller has to
        // release.
        opened = wide(name);
        *toolbox = new TestToolbox();
        return S_OK;
    }
    STDMETHODIMP CreateToolbox(BSTR, BSTR, IWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteToolbox(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP Grant(IDatasetName* dataset, BSTR user, LONG, VARIANT_BOOL) override { return note(dataset, user, 1); }
    STDMETHODIMP Revoke(IDatasetName* dataset, BSTR user, LONG) override { return note(dataset, user, 2); }
    STDMETHODIMP get_SQLPrivileges(IDatasetName* dataset, BSTR user, LONG* privileges) override
    {
        *privileges = 5;
        return note(dataset, user, 3);
    }
    // The marks are 1 for Grant, 2 for Revoke and 3 for reading. The text joins dataset name and
    // user, as in Tools/u, to show that the caller passed a dataset name along.
    HRESULT note(IDatasetName* dataset, BSTR user, int which)
    {
        calls.push_back(which);
        unique_bstr text;
        dataset->get_Name(text.put());
        callers.push_back(wide(text.get()) + L"/" + wide(user));
        return S_OK;
    }
    std::wstring opened;
    std::vector<int> calls;
    std::vector<std::wstring> callers;
};

class TestFactory final : public runtime_test::fake_object<IWorkspaceFactory> {
public:
    explicit TestFactory(TestWorkspace* workspace, LONG type) : m_workspace(workspace), m_type(type) {}
    STDMETHODIMP OpenFromFile(BSTR, HWND, IWorkspace** workspace) override
    {
        // The pointer handed out needs a reference of its own, since the caller will release it.
        // The file name passed in is ignored: each call gives the same workspace.
        m_workspace->AddRef();
        *workspace = m_workspace;
        return S_OK;
    }
    VORN_TEST_FACTORY_STUBS()
    STDMETHODIMP get_WorkspaceType(LONG* type) override
    {
        *type = m_type;
        return S_OK;
    }

private:
    // Held without a reference, so the test has to keep the workspace alive for as long as the
    // factory is used.
    TestWorkspace* m_workspace;
    // Decides whether the workspace counts as a folder or a database, and with that whether the
    // name offers privileges.
    LONG m_type;
};

TEST_F(WerkbinNameTest, OpenAsksTheWorkspaceForTheToolboxByName)
{
    com_ptr<IUnknown> none;
    // Without a name and a workspace there is nothing to open, and the call fails cleanly with
    // E_FAIL.
    EXPECT_EQ(name->Open(none.put()), E_FAIL);

    com_ptr<TestWorkspace> workspace = adopt<TestWorkspace>(new TestWorkspace());
    {
        // The registration and the local factory pointer both end with this block, before Open is
        // called. Open therefore has to work with the factory that the workspace name kept.
        runtime_test::registered_class factory_class(CLSID_TestToolboxFactory,
                                                     [&]() -> IUnknown* { return new TestFactory(workspace.get(), 0); });
        com_ptr<IWorkspaceFactory> factory;
        ASSERT_EQ(AfCreateInstance(CLSID_TestToolboxFactory, nullptr, 23, uuidof<IWorkspaceFactory>(), factory.put_void()),
                  S_OK);
        name->put_Name(bstr(L"Tools.tbx").get());
        name->putref_WorkspaceName(workspace_name(L"/boxes", nullptr, factory.get()).get());
    }
    com_ptr<IUnknown> toolbox;
    ASSERT_EQ(name->Open(toolbox.put()), S_OK);
    EXPECT_TRUE(toolbox.as<IWerkbin>());
    EXPECT_EQ(workspace->opened, L"Tools.tbx");

    // A folder offers no SQL privileges.
    EXPECT_FALSE(com_ptr<IUnknown>(static_cast<IName*>(name.get())).as<ISQLPrivilege>());
}

TEST_F(WerkbinNameTest, DatabaseToolboxForwardsPrivilegesWithItsName)
{
    com_ptr<TestWorkspace> workspace = adopt<TestWorkspace>(new TestWorkspace());
    // Made directly and passed to the workspace name, so this test needs no class registration.
    com_ptr<IWorkspaceFactory> factory = adopt<IWorkspaceFactory>(new TestFactory(workspace.get(), vorn_workspace_remote_database));
    name->put_Name(bstr(L"Tools").get());
    name->putref_WorkspaceName(workspace_name(L"server:db", nullptr, factory.get()).get());
    com_ptr<ISQLPrivilege> privileges = com_ptr<IUnknown>(static_cast<IName*>(name.get())).as<ISQLPrivilege>();
    // The query has to succeed before the calls below can use the pointer.
    ASSERT_TRUE(privileges);
    LONG held = 0;
    EXPECT_EQ(privileges->get_SQLPrivileges(bstr(L"u").get(), &held), S_OK);
    EXPECT_EQ(held, 5);
    EXPECT_EQ(privileges->Grant(bstr(L"u").get(), 1, VARIANT_TRUE), S_OK);
    EXPECT_EQ(privileges->Revoke(bstr(L"u").get(), 1), S_OK);
    // The marks appear in the order of the calls above: read, grant, revoke.
    EXPECT_EQ(workspace->calls, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(workspace->callers.front(), L"Tools/u");
}

TEST_F(WerkbinNameTest, ClassObjectMapServesTheRealClass)
{
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void()), S_OK);
    com_ptr<IWerkbinNameImpl> made;
    // Creating through the class factory shows that the class id leads to the full class, which
    // has to answer both its own interface and the one for streams.
    ASSERT_EQ(factory->CreateInstance(nullptr, uuidof<IWerkbinNameImpl>(), made.put_void()), S_OK);
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(made->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    com_ptr<IPersistStream> persist = made.as<IPersistStream>();
    ASSERT_TRUE(persist);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    // The object must report the same id it was created by, since a stored object is found again
    // through that id.
    EXPECT_EQ(clsid, CLSID_WerkbinName);
}

}  // namespace
