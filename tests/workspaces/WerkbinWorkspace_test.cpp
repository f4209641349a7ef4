/*
 * Exercises a workspace laid over one folder of toolbox files: classifying and listing paths,
 * opening, creating and deleting toolboxes, and handing out their names. The fixture gives a test
 * its own temporary folder and a workspace connected to it, and the tests compare what the
 * workspace answers with what is on disk. Failures are often checked by result code and by the
 * text in the thread's error info; reading that text consumes it, so it has to be taken right
 * after the call it belongs to. Pointer equality stands for the cache, which is why several tests
 * deliberately keep or drop a reference before the next call.
 */
#include "workspaces/WerkbinWorkspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/Werkbin.h"
#include "core/core_interfaces_pending.h"
#include "script_tools/GPPythonToolbox.h"
#include "folder_test_support.h"
#include "host/framework/framework_classes.h"
#include "runtime_support/error_info.h"
#include "runtime_support/fakes.h"
#include "toolbox_format/storage/open_toolbox.h"

namespace {

using namespace workspaces_test;
namespace fs = std::filesystem;

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string comes
// back.
std::wstring file_name(const std::wstring& path) { return path.substr(path.find_last_of(L'/') + 1); }

com_ptr<IPropertySet> connection_for(const std::wstring& folder)
{
    auto set = create<IPropertySet>(CLSID_PropertySet);
    unique_variant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocString(folder.c_str());
    EXPECT_EQ(set->SetProperty(bstr(L"DATABASE").get(), *value.get()), S_OK);
    return set;
}

// A Python toolbox as the Python toolbox class answers it: it takes the path it is loaded
// from as its own.
class PythonBox final : public runtime_test::fake_object<IGPPythonToolbox, IWerkbin> {
public:
    // Only Load and get_PathName do any work. The other members answer E_NOTIMPL, so a workspace
    // call that came to depend on one of them would meet a failure here.
    STDMETHODIMP Open(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Load(BSTR path, VARIANT_BOOL) override
    {
        m_path = wide(path);
        return S_OK;
    }
    // The caller receives a fresh BSTR to free; a null allocation is reported as E_OUTOFMEMORY.
    STDMETHODIMP get_PathName(BSTR* path) override { return (*path = SysAllocString(m_path.c_str())) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_Alias(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolNames(IEnumGPToolName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Tools(IEnumGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenTool(BSTR, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP put_Alias(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_NOTIMPL; }

private:
    std::wstring m_path;
};

class WerkbinWorkspaceTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        // Brings the library in: its classes and the toolbox-format hooks.
        create<IUnknown>(CLSID_WerkbinName);
        workspace = open(folder.wide());
    }
    void TearDown() override
    {
        // Dropped by hand before the base class's TearDown, because the member's own destructor
        // would run only after it.
        workspace.reset();
        CountedTest::TearDown();
    }

    // Connection properties go in before Connect, which itself gets no arguments of use. The
    // checks are EXPECT and not ASSERT because an ASSERT needs a function that returns void.
    static com_ptr<WerkbinWorkspace> open(const std::wstring& path)
    {
        com_ptr<WerkbinWorkspace> made;
        made.attach(new WerkbinWorkspace());
        EXPECT_EQ(made->put_ConnectionProperties(connection_for(path).get()), S_OK);
        EXPECT_EQ(made->Connect(nullptr), S_OK);
        return made;
    }
    HRESULT open_box(const std::wstring& name, com_ptr<IWerkbin>& box)
    {
        return workspace->OpenToolbox(bstr(name).get(), box.put());
    }
    HRESULT create_box(const std::wstring& name, com_ptr<IWerkbin>& box)
    {
        return workspace->CreateToolbox(bstr(name).get(), bstr(L"").get(), box.put());
    }
    // Takes a snapshot of the top level only, by name: files inside subfolders and changed
    // contents do not show in it. The set makes two snapshots comparable whatever order the
    // directory is read in.
    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.insert(entry.path().filename().string());
        return names;
    }

    // Declared before the workspace so that it is destroyed after it, and the files stay in place
    // until the last reference held by the fixture is gone.
    temp_folder folder;
    com_ptr<WerkbinWorkspace> workspace;
};

// The kind depends on what is on disk as well as on the extension: a file x.tbx gives 1 and a
// folder y.tbx gives 4, while .ltbx gives 3 for both and in either letter case. A path that does
// not exist gives 0, like an unknown extension.
TEST_F(WerkbinWorkspaceTest, PathsAreClassifiedByKind)
{
    folder.file("x.tbx");
    folder.folder("y.tbx");
    folder.folder("c.LTBX");
    folder.file("d.ltbx");
    folder.file("e.pyt");
    folder.file("f.txt");
    const struct {
        const char* name;
        int kind;
    } rows[] = {{"x.tbx", 1}, {"y.tbx", 4}, {"c.LTBX", 3}, {"d.ltbx", 3}, {"e.pyt", 2}, {"f.txt", 0}, {"missing.tbx", 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WerkbinWorkspace::ClassifyToolboxPath(folder.at(row.name)), row.kind);
    }
}

TEST_F(WerkbinWorkspaceTest, ListingKeepsToolboxEntriesOnly)
{
    // Extensions match in any letter case, but only as the last one, so a.tbx.bak stays out. A
    // bare .tbx stays out too, as nothing stands before the extension.
    for (const char* name : {"A.TBX", "b.Pyt", "a.tbx.bak", "readme.txt", ".tbx"})
        folder.file(name);
    folder.folder("c.ltbx");
    std::vector<std::wstring> paths;
    ASSERT_TRUE(WerkbinWorkspace::ListToolboxFiles(folder.wide(), paths));
    std::set<std::wstring> names;
    for (const auto& path : paths)
        names.insert(file_name(path));
    EXPECT_EQ(names, (std::set<std::wstring>{L"A.TBX", L"b.Pyt", L"c.ltbx"}));

    com_ptr<IEnumDataset> datasets;
    // For this type the call succeeds and still hands back no enumerator, so a caller has to test
    // the pointer and not just the result.
    EXPECT_EQ(workspace->get_Datasets(5, datasets.put()), S_OK);
    EXPECT_FALSE(datasets);
}

TEST_F(WerkbinWorkspaceTest, OpeningTwiceGivesOneObjectOfTheRightKind)
{
    // Made directly on disk and not through the workspace, so the later open of "Data" has to load
    // it instead of finding an object already there.
    ASSERT_TRUE(lib_utbx::create_toolbox(folder.at("Data.tbx"), {}).ok());
    com_ptr<IWerkbin> zip, legacy;
    ASSERT_EQ(create_box(L"Demo.ltbx", zip), S_OK);
    ASSERT_EQ(create_box(L"Legacy", legacy), S_OK);
    const std::wstring full = folder.at("Demo.ltbx");
    // The bare name, the file name and the full path must all lead to the one object that creation
    // returned and that zip still holds.
    for (const wchar_t* name : {L"Demo", L"Demo.ltbx", full.c_str()}) {
        com_ptr<IWerkbin> again;
        ASSERT_EQ(open_box(name, again), S_OK) << wide(bstr(name).get());
        EXPECT_EQ(again.get(), zip.get());
    }
    // Letter case makes another file here, and there is none.
    com_ptr<IWerkbin> other;
    EXPECT_EQ(open_box(L"demo.ltbx", other), E_FAIL);
    com_ptr<IWerkbin> folder_box, legacy_again;
    ASSERT_EQ(open_box(L"Data", folder_box), S_OK) << take_error_text();
    // The interfaces tell the implementations apart: the toolbox made by create_toolbox answers
    // IWerkbinUPrivate, while the one created as "Legacy" answers IGPFileSystemToolbox and not the
    // other.
    EXPECT_TRUE(folder_box.as<IWerkbinUPrivate>());
    ASSERT_EQ(open_box(L"Legacy.tbx", legacy_again), S_OK);
    EXPECT_EQ(legacy_again.get(), legacy.get());
    EXPECT_TRUE(legacy.as<IGPFileSystemToolbox>());
    EXPECT_FALSE(legacy.as<IWerkbinUPrivate>());
}

TEST_F(WerkbinWorkspaceTest, APythonToolboxComesBeforeAnUnopenedLegacyOne)
{
    // Replaces the real Python toolbox class with the fake. The registration is a local of the
    // whole test, so it covers both workspaces used below.
    runtime_test::registered_class python(CLSID_GPPythonToolbox, [] { return (new PythonBox())->unknown(); });
    com_ptr<IWerkbin> legacy;
    ASSERT_EQ(create_box(L"Tools.tbx", legacy), S_OK);
    // Leaves Tools.tbx on disk with no reference to its object held by the test.
    legacy.reset();
    folder.file("Tools.pyt");
    {
        // A second workspace on the same folder has opened nothing yet, so the bare name has two
        // candidate files and the .pyt wins.
        com_ptr<WerkbinWorkspace> fresh = open(folder.wide());
        com_ptr<IWerkbin> box;
        ASSERT_EQ(fresh->OpenToolbox(bstr(L"Tools").get(), box.put()), S_OK);
        EXPECT_TRUE(box.as<IGPPythonToolbox>());
    }
    com_ptr<IWerkbin> opened, again;
    // Here the .tbx is opened by its full file name and kept. The bare name then gives that open
    // object, although Tools.pyt is still in the folder: an open toolbox goes before the order of
    // extensions.
    ASSERT_EQ(open_box(L"Tools.tbx", opened), S_OK);
    ASSERT_EQ(open_box(L"Tools", again), S_OK);
    EXPECT_EQ(again.get(), opened.get());
}

TEST_F(WerkbinWorkspaceTest, AFailedOpenLeavesNoEntryAndNamesThePath)
{
    folder.file("Bad.ltbx", "not an archive");
    com_ptr<IWerkbin> box;
    EXPECT_EQ(open_box(L"Bad", box), E_FAIL);
    EXPECT_FALSE(box);
    const std::wstring text = take_error_text();
    // Calling rfind with position 0 tries the start only, so this is a prefix test. The text is
    // the full path, a blank line and then a detail whose wording is left open.
    EXPECT_EQ(text.rfind(folder.at("Bad.ltbx") + L"\n\n", 0), 0u) << text;
    EXPECT_EQ(workspace->FindToolbox(L"Bad.ltbx"), nullptr);

    // A legacy toolbox is in the cache while it loads; a failed load takes it out again.
    folder.file("Broken.tbx", "not a compound file");
    EXPECT_TRUE(FAILED(open_box(L"Broken", box)));
    EXPECT_FALSE(box);
    EXPECT_EQ(take_error_text().rfind(folder.at("Broken.tbx"), 0), 0u);
    EXPECT_EQ(workspace->FindToolbox(L"Broken.tbx"), nullptr);

    // Error info already on the thread is joined to the new text: the first open gives the path, a
    // blank line and "earlier". Reading that text consumes it, so the second open, with nothing
    // left over, gives the path alone. No file matches "Nothing", so the path carries no
    // extension.
    lib_utbx::set_error_info(L"earlier", E_FAIL);
    EXPECT_EQ(open_box(L"Nothing", box), E_FAIL);
    EXPECT_EQ(take_error_text(), folder.at("Nothing") + L"\n\nearlier");
    EXPECT_EQ(open_box(L"Nothing", box), E_FAIL);
    EXPECT_EQ(take_error_text(), folder.at("Nothing"));
}

// The two names differ in letter case only, so they meet in the cache lookup although they are
// different files on disk. The second is opened as an object of its own, and the cache entry goes
// on naming the first.
TEST_F(WerkbinWorkspaceTest, AHitOfAnotherFileIsOpenedUncached)
{
    com_ptr<IWerkbin> lower, upper;
    ASSERT_EQ(create_box(L"box.ltbx", lower), S_OK);
    // Written straight to disk, so the workspace knows only box.ltbx when BOX.ltbx is asked for.
    ASSERT_TRUE(lib_utbx::create_toolbox(folder.at("BOX.ltbx"), {}).ok());
    ASSERT_EQ(open_box(L"BOX.ltbx", upper), S_OK);
    EXPECT_NE(upper.get(), lower.get());
    unique_bstr path;
    ASSERT_EQ(upper->get_PathName(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), folder.at("BOX.ltbx"));
    // Had the second toolbox been cached, it would have taken the place of the first here.
    EXPECT_EQ(workspace->FindToolbox(L"box.ltbx"), lower.get());
}

TEST_F(WerkbinWorkspaceTest, CreateCasesAndTheirTexts)
{
    folder.file("Taken.pyt");
    folder.file("Legacy.tbx");
    // The rows share one folder, so names made by earlier rows stay there for later ones.
    // Taken.pyt is refused because that very file exists, whereas Legacy.pyt is first turned into
    // Legacy.tbx and then fails on the file of that name. In the last row the wide character
    // U+00E9 becomes the two UTF-8 bytes C3 A9 on disk.
    const struct {
        const char* name;
        const wchar_t* request;
        HRESULT result;
        const wchar_t* text;
        const char* made;
    } rows[] = {
        {"no extension makes a .tbx", L"New", S_OK, L"", "New.tbx"},
        {".pyt makes a .tbx", L"Script.pyt", S_OK, L"", "Script.tbx"},
        {"an archive", L"Zip.ltbx", S_OK, L"", "Zip.ltbx"},
        {"taken", L"Taken.pyt", E_INVALIDARG, L"toolbox exists", nullptr},
        {".pyt beside its .tbx", L"Legacy.pyt", E_FAIL, L"", nullptr},
        {"other format", L"New.txt", E_INVALIDARG, L"unexpected toolbox format", nullptr},
        // Only an ASCII letter before ':' is a drive: any other is a name in the folder.
        {"a digit before ':'", L"1:Box.tbx", S_OK, L"", "1:Box.tbx"},
        {"a colon before ':'", L"::Box.ltbx", S_OK, L"", "::Box.ltbx"},
        {"a letter outside ASCII before ':'", L"\u00e9:Box.tbx", S_OK, L"", "\xC3\xA9:Box.tbx"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Text left on the thread by one row could otherwise turn up in the text of the next.
        runtime_test::clear_error_state();
        com_ptr<IWerkbin> box;
        EXPECT_EQ(create_box(row.request, box), row.result);
        EXPECT_EQ(take_error_text(), row.text);
        // An object is handed out exactly in the rows that name a file made.
        EXPECT_EQ(static_cast<bool>(box), row.made != nullptr);
        if (row.made != nullptr) {
            EXPECT_TRUE(fs::exists(folder.path() / row.made));
        }
    }
    EXPECT_FALSE(fs::exists(folder.path() / "Legacy.pyt"));
}

// A name the file system refuses fails with a text in each format, and leaves nothing.
TEST_F(WerkbinWorkspaceTest, NamesTooLongForTheFileSystemFailWithTheirPath)
{
    const auto before = entries();
    const std::wstring longer(300, L'a');
    // The two lengths meet different limits on Linux: 300 is over the usual 255 bytes for one file
    // name, and 5000 is over the 4096 bytes for a whole path.
    const std::wstring longest(5000, L'b');
    // The file column is the name after the extension rule, which runs before the file system is
    // asked: no extension and .pyt both end in .tbx, and the error text shows that final name.
    const struct {
        const char* name;
        std::wstring request;
        std::wstring file;
    } rows[] = {
        {"300 characters, .tbx", longer + L".tbx", longer + L".tbx"},
        {"300 characters, no extension", longer, longer + L".tbx"},
        {"300 characters, .pyt", longer + L".pyt", longer + L".tbx"},
        {"5000 characters, .tbx", longest + L".tbx", longest + L".tbx"},
        {"300 characters, .ltbx", longer + L".ltbx", longer + L".ltbx"},
        {"5000 characters, .ltbx", longest + L".ltbx", longest + L".ltbx"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        runtime_test::clear_error_state();
        com_ptr<IWerkbin> box;
        EXPECT_EQ(create_box(row.request, box), E_FAIL);
        EXPECT_EQ(take_error_text(), L"create toolbox : " + folder.wide() + L"/" + row.file);
        EXPECT_FALSE(box);
        // Compared in each row, so a partly made file is pinned to the request that left it.
        EXPECT_EQ(entries(), before);
    }
}

TEST_F(WerkbinWorkspaceTest, NamesThatAreNoPlainFileNameChangeNothing)
{
    folder.folder("inner");
    // A real toolbox one level down, so that a path which got through would find something to
    // delete.
    folder.file("inner/x.tbx");
    fs::create_directories(folder.path() / ".." / "outside_of_workspace");
    const auto before = entries();
    // Creating and deleting take a plain file name only. Even the full path of a toolbox is
    // refused, although OpenToolbox accepts one, and a backslash counts as a separator just as a
    // slash does.
    for (const std::wstring& name : {std::wstring(L"../x"), std::wstring(L"a/b"), folder.at("inner/x.tbx"), std::wstring(L"."),
                                     std::wstring(L".."), std::wstring(L"inner\\x.tbx"), std::wstring(L"")}) {
        SCOPED_TRACE(text::to_utf8(name));
        com_ptr<IWerkbin> box;
        EXPECT_EQ(create_box(name, box), E_INVALIDARG);
        EXPECT_EQ(workspace->DeleteToolbox(bstr(name).get()), E_INVALIDARG);
    }
    EXPECT_EQ(entries(), before);
    // The snapshot does not look into subfolders, so the nested file needs a check of its own.
    EXPECT_TRUE(fs::exists(folder.path() / "inner/x.tbx"));
    fs::remove(folder.path() / ".." / "outside_of_workspace");
}

TEST_F(WerkbinWorkspaceTest, DeleteCasesAndTheirTexts)
{
    com_ptr<IWerkbin> open_one, closed;
    ASSERT_EQ(create_box(L"Open.ltbx", open_one), S_OK);
    ASSERT_EQ(create_box(L"Closed.ltbx", closed), S_OK);
    // From here one toolbox is still held by a client and the other is not; both must be
    // deletable.
    closed.reset();
    EXPECT_EQ(workspace->DeleteToolbox(bstr(L"Missing").get()), E_INVALIDARG);
    EXPECT_EQ(take_error_text(), L"toolbox not exists");
    EXPECT_EQ(workspace->DeleteToolbox(bstr(L"Open").get()), S_OK);
    EXPECT_FALSE(fs::exists(folder.path() / "Open.ltbx"));
    com_ptr<IWerkbin> deleted;
    // The test still holds the object behind open_one, so a cache entry left in place would be
    // found by this call.
    EXPECT_EQ(open_box(L"Open", deleted), E_FAIL) << "the deleted object is not handed out again";
    EXPECT_EQ(workspace->DeleteToolbox(bstr(L"Closed.ltbx").get()), S_OK);
    EXPECT_FALSE(fs::exists(folder.path() / "Closed.ltbx"));

    // A link is removed, never what it points at.
    temp_folder elsewhere;
    ASSERT_TRUE(lib_utbx::create_toolbox(elsewhere.at("Target.ltbx"), {}).ok());
    fs::create_symlink(elsewhere.path() / "Target.ltbx", folder.path() / "Link.ltbx");
    EXPECT_EQ(workspace->DeleteToolbox(bstr(L"Link").get()), S_OK);
    EXPECT_FALSE(fs::is_symlink(folder.path() / "Link.ltbx"));
    EXPECT_TRUE(fs::exists(elsewhere.path() / "Target.ltbx"));
}

TEST_F(WerkbinWorkspaceTest, ReadOnlyToolboxesAndUnremovableFiles)
{
    com_ptr<IWerkbin> box;
    ASSERT_EQ(create_box(L"Fixed.ltbx", box), S_OK);
    box.reset();
    fs::permissions(folder.path() / "Fixed.ltbx", fs::perms::owner_read);
    // A user such as root can write in spite of the mode bits, and then the refusals below would
    // not happen.
    if (access((folder.path() / "Fixed.ltbx").c_str(), W_OK) == 0)
        GTEST_SKIP() << "permissions are not enforced for this user";
    // Lack of write permission stops the deletion but not the opening.
    ASSERT_EQ(open_box(L"Fixed", box), S_OK);
    EXPECT_EQ(workspace->DeleteToolbox(bstr(L"Fixed").get()), E_FAIL);
    EXPECT_EQ(take_error_text(), L"toolbox is readonly");
    box.reset();

    folder.folder("Box.tbx/inner");
    // Without write permission on the folder its entry "inner" cannot be removed, while reading
    // and entering still work. The deletion therefore starts and fails on the files themselves.
    fs::permissions(folder.path() / "Box.tbx", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(workspace->DeleteToolbox(bstr(L"Box.tbx").get()), E_FAIL);
    const std::wstring text = take_error_text();
    EXPECT_NE(text.find(L" , delete toolbox files"), std::wstring::npos) << text;
    // The folder's destructor restores permissions on the top level only, so this one must be
    // writable again for the clean-up to remove what it holds.
    fs::permissions(folder.path() / "Box.tbx", fs::perms::owner_all);
}

TEST_F(WerkbinWorkspaceTest, ConnectionFoldersCompareExactlyAfterNormalising)
{
    // A trailing slash and "/./" are normalised away before comparing. The third row replaces the
    // last character by X, giving a path of equal length that differs in one place, and no looser
    // match is allowed.
    const struct {
        const char* name;
        std::wstring folder;
        VARIANT_BOOL same;
    } rows[] = {
        {"trailing separator", folder.wide() + L"/", VARIANT_TRUE},
        {"dot steps", folder.wide() + L"/./", VARIANT_TRUE},
        {"letter case", folder.wide().substr(0, folder.wide().size() - 1) + L"X", VARIANT_FALSE},
        {"another folder", L"/", VARIANT_FALSE},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VARIANT_BOOL same = VARIANT_FALSE;
        EXPECT_EQ(workspace->IsSameWorkspace(connection_for(row.folder).get(), &same), S_OK);
        EXPECT_EQ(same, row.same);
    }
    // The cast is needed because the literal has its top bit set and does not fit a signed 32-bit
    // HRESULT without conversion.
    EXPECT_EQ(workspace->Create(), static_cast<HRESULT>(0x8004025A));
}

TEST_F(WerkbinWorkspaceTest, NamesOfTheFolderToolboxes)
{
    com_ptr<IWerkbin> a, b;
    ASSERT_EQ(create_box(L"A.ltbx", a), S_OK);
    ASSERT_EQ(create_box(L"B", b), S_OK);
    com_ptr<IEnumDatasetName> names;
    ASSERT_EQ(workspace->get_DatasetNames(vorn_dataset_type_toolbox, names.put()), S_OK);
    std::set<std::wstring> found;
    // The name is declared inside the loop, so every round starts with an empty pointer. Any
    // result other than S_OK ends the walk.
    for (;;) {
        com_ptr<IDatasetName> name;
        if (names->Next(name.put()) != S_OK)
            break;
        unique_bstr text;
        ASSERT_EQ(name->get_Name(text.put()), S_OK);
        found.insert(wide(text.get()));
        // Both enumerators give objects that answer both interfaces: the first walk reads file
        // names through IDatasetName, the second reads full paths through IWerkbinName.
        EXPECT_TRUE(name.as<IWerkbinName>());
    }
    EXPECT_EQ(found, (std::set<std::wstring>{L"A.ltbx", L"B.tbx"}));

    com_ptr<IEnumWerkbinName> toolbox_names;
    ASSERT_EQ(workspace->get_ToolboxNames(toolbox_names.put()), S_OK);
    std::set<std::wstring> paths;
    for (;;) {
        com_ptr<IWerkbinName> name;
        if (toolbox_names->Next(name.put()) != S_OK)
            break;
        EXPECT_TRUE(name.as<IDatasetName>());
        unique_bstr text;
        ASSERT_EQ(name->get_PathName(text.put()), S_OK);
        paths.insert(wide(text.get()));
    }
    EXPECT_EQ(paths, (std::set<std::wstring>{folder.at("A.ltbx"), folder.at("B.tbx")}));
}

}  // namespace

namespace {

using namespace workspaces_test;

TEST_F(WerkbinWorkspaceTest, ToolboxesOpenOnDemandAndBadOnesArePassedOver)
{
    com_ptr<IWerkbin> good;
    ASSERT_EQ(create_box(L"Good.ltbx", good), S_OK);
    folder.file("Bad.ltbx", "not an archive");
    com_ptr<IEnumWerkbin> toolboxes;
    ASSERT_EQ(workspace->get_Toolboxes(toolboxes.put()), S_OK);
    // Plain pointers are enough, as they are only compared and good keeps its object alive
    // throughout.
    std::vector<IWerkbin*> seen;
    // The second pass shows that Reset starts again and that the file which fails to open is
    // skipped once more. Two passes over one good toolbox give the same pointer twice.
    for (int pass = 0; pass < 2; ++pass) {
        toolboxes->Reset();
        com_ptr<IWerkbin> box;
        while (toolboxes->Next(box.put()) == S_OK)
            seen.push_back(box.get());
        EXPECT_FALSE(box);
    }
    EXPECT_EQ(seen, (std::vector<IWerkbin*>{good.get(), good.get()}));
    // Trying Bad.ltbx may leave an error on the thread, which must not reach later checks.
    runtime_test::clear_error_state();

    com_ptr<IEnumDataset> datasets;
    ASSERT_EQ(workspace->get_Datasets(vorn_dataset_type_toolbox, datasets.put()), S_OK);
    com_ptr<IDataset> dataset;
    // The dataset enumerator skips the bad file as well: its first item is already the good
    // toolbox.
    ASSERT_EQ(datasets->Next(dataset.put()), S_OK);
    EXPECT_EQ(dataset.as<IWerkbin>().get(), good.get());
    runtime_test::clear_error_state();
}

TEST_F(WerkbinWorkspaceTest, ChildNamesAndCatalogItems)
{
    com_ptr<IWerkbin> box;
    ASSERT_EQ(create_box(L"Child.ltbx", box), S_OK);
    com_ptr<IDatasetName> name;
    // The name is given without extension and resolved to the file, so the answer reads
    // Child.ltbx.
    ASSERT_EQ(workspace->GetChildName(bstr(L"").get(), bstr(L"Child").get(), 17, name.put()), S_OK);
    unique_bstr text;
    ASSERT_EQ(name->get_Name(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Child.ltbx");
    name.reset();
    // A missing child is S_FALSE, which passes SUCCEEDED, so callers have to compare with S_OK or
    // look at the pointer.
    EXPECT_EQ(workspace->GetChildName(bstr(L"").get(), bstr(L"Absent").get(), 17, name.put()), S_FALSE);
    EXPECT_FALSE(name);
    com_ptr<IUnknown> item;
    ASSERT_EQ(workspace->GetChildObjectName(bstr(L"").get(), bstr(L"Child").get(), item.put()), S_OK);
    com_ptr<IName> held;
    // The catalog item is not the name itself but holds one, reached through INameItem.
    ASSERT_EQ(item.as<INameItem>()->get_Name(held.put()), S_OK);
    EXPECT_TRUE(held);

    com_ptr<IDataElement> element;
    ASSERT_EQ(workspace->GetWorkspaceDataElement(nullptr, nullptr, element.put()), S_OK);
    unique_bstr path;
    ASSERT_EQ(element->get_CatalogPath(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), folder.wide());
    com_ptr<IName> full;
    ASSERT_EQ(workspace->get_FullName(full.put()), S_OK);
    unique_bstr name_string;
    ASSERT_EQ(full->get_NameString(name_string.put()), S_OK);
    EXPECT_EQ(wide(name_string.get()), L"TOOLBOX: Workspace = " + folder.wide());
}

}  // namespace

namespace {

using namespace workspaces_test;

TEST_F(WerkbinWorkspaceTest, AnOpenToolboxThatCannotBeWrittenIsNotDeleted)
{
    com_ptr<IWerkbin> box;
    ASSERT_EQ(create_box(L"Locked.ltbx", box), S_OK);
    unique_variant value;
    ASSERT_EQ(box.as<IPropertySet>()->GetProperty(bstr(L"content").get(), value.get()), S_OK);
    // The property gives the address of the toolbox's own record and not a copy, so a change made
    // here is seen by the workspace. The pointer is borrowed and good only while box lives.
    auto* record = static_cast<utbx::toolbox_content_view*>(value.get()->byref);
    // The file on disk stays writable, so the refusal has to come from the open object's record
    // and not from the file's permissions.
    record->writable = false;
    EXPECT_EQ(workspace->DeleteToolbox(bstr(L"Locked").get()), E_FAIL);
    EXPECT_EQ(take_error_text(), L"toolbox is readonly");
    EXPECT_TRUE(fs::exists(folder.path() / "Locked.ltbx"));
    record->writable = true;
}

}  // namespace
