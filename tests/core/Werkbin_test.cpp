// The legacy toolbox file: what it writes (read back by olefile, another process and a fresh
// object), the stored versions it reads, read-only files, names on create and rename, the
// saves each edit makes (and the ones it must not make), failed saves that leave the file
// byte for byte, damaged and clashing stored tools, and the current directory around tool
// loads and stores.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/Werkbin.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/localizer_interfaces.h"
#include "host/model/model_builder.h"
#include "host/model/model_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "platform/storage/objstorage.h"
#include "platform/storage/storage_file_io.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "runtime_support/GPSwitchDir.h"
#include "function_fakes.h"
#include "host/framework/GPSampleFunctionFactory.h"
#include "test_werkbin.h"

namespace {

namespace fs = std::filesystem;
using core_test::bstr;
using core_test::wide;

// In transacted mode nothing written through the storage lands in the file until its root is
// committed, so write_version must end with Commit. STGM_CREATE also lets one test write the same
// file name again in each round of a loop.
constexpr DWORD create_mode = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
// Streams inside a compound file have to be opened for exclusive sharing; the compound-file API
// refuses other sharing modes for them.
constexpr DWORD stream_mode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

// Reads in binary mode, so that comparing two results compares the files byte for byte. A file
// that cannot be opened reads as an empty string, which differs from the content of a saved
// toolbox.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes two lower-case digits per byte, high half first: 0xa7 gives index 10 and then index 7,
// which is "a7".
std::string hex(const std::vector<BYTE>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (BYTE c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Runs the command through the shell and returns what it printed, with standard error merged in.
// Callers compare the whole text exactly, so an error message or a bad exit turns up as a
// difference in the test's output.
std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return "cannot run";
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) != 0)
        output.append(buffer, n);
    // pclose waits for the command, so the file under test is no longer in use by it when this
    // returns. The marker below is added both for a non-zero exit code and for a death by signal,
    // where WIFEXITED is false; without it a command that printed the right text and then failed
    // would pass.
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        output += "[failed]";
    return output;
}

// Counts the files the compound-file layer writes, and can make a chosen step fail.
class CommitCounter {
public:
    // The injector captures this object's address. That is why the class cannot be copied and why
    // the destructor puts an empty injector back: a save made after the counter's scope would
    // otherwise call into a dead object.
    CommitCounter()
    {
        storage_io::set_fault_injector([this](storage_io::commit_step step, std::uint64_t) {
            // Each save is counted once, by its first step, and before the fault is decided. A
            // save that is made to fail at create_temporary therefore still counts as one.
            if (step == storage_io::commit_step::create_temporary)
                ++commits;
            // An empty fail_at compares unequal to every step, so a counter without a chosen step
            // only counts. The value is read at each call, which lets a test set it after the
            // counter is built.
            return step == fail_at ? EIO : 0;
        });
    }
    ~CommitCounter() { storage_io::set_fault_injector({}); }
    CommitCounter(const CommitCounter&) = delete;
    CommitCounter& operator=(const CommitCounter&) = delete;

    int commits = 0;
    std::optional<storage_io::commit_step> fail_at;
};

// Records the toolbox events.
class Sink final : public runtime_test::fake_object<IWerkbinEvents, IWerkbinEvents2> {
public:
    // Methods of both event interfaces end in the same log. With one Sink advised on both
    // connection points, a test can check the order of events across the two interfaces, such as
    // "renamed" before "display".
    STDMETHODIMP OnToolboxDeleted() override { return note(L"deleted"); }
    STDMETHODIMP OnToolboxRenamed(BSTR o, BSTR n) override { return note(L"renamed " + wide(o) + L" " + wide(n)); }
    STDMETHODIMP OnToolAdded(IGPTool*) override { return note(L"added"); }
    STDMETHODIMP OnToolDeleted(IGPTool*) override { return note(L"tool deleted"); }
    STDMETHODIMP OnToolStored(IGPTool*) override { return note(L"stored"); }
    STDMETHODIMP OnToolChanged(IGPTool*) override { return note(L"changed"); }
    STDMETHODIMP OnDisplayNameChanged(BSTR o, BSTR n) override { return note(L"display " + wide(o) + L" " + wide(n)); }

    std::vector<std::wstring> log;

private:
    // Answers S_OK for every event, so the sink itself never gives the toolbox a reason to fail.
    HRESULT note(std::wstring event)
    {
        log.push_back(std::move(event));
        return S_OK;
    }
};

// A tool name that persists but cannot tell its kind.
class KindlessName final : public runtime_test::fake_object<IGPToolName, IDatasetName, IPersistStream> {
public:
    STDMETHODIMP get_DisplayName(BSTR* n) override { return (*n = bstr(L"").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_DisplayName(BSTR) override { return S_OK; }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR) override { return S_OK; }
    STDMETHODIMP get_Category(BSTR* c) override { return (*c = bstr(L"").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_Category(BSTR) override { return S_OK; }
    // This distinct code is what the test looks for: when a save answers E_ACCESSDENIED, it was
    // stopped by this getter and not by one of the E_NOTIMPL members.
    STDMETHODIMP get_ToolType(LONG*) override { return E_ACCESSDENIED; }
    STDMETHODIMP put_ToolType(LONG) override { return S_OK; }
    STDMETHODIMP get_ToolboxName(IName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_ToolboxName(IName*) override { return S_OK; }
    STDMETHODIMP get_UID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_UID(IUID*) override { return S_OK; }
    // The toolbox files the entry under this name, and the test later finds it again in the cache
    // by the same text to remove it.
    STDMETHODIMP get_Name(BSTR* n) override { return (*n = bstr(L"Kindless").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_Name(BSTR) override { return S_OK; }
    STDMETHODIMP get_Type(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_WorkspaceName(IWorkspaceName*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SubsetNames(IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_GPToolName;
        // Gives the class ID of the ordinary tool name, and Save below succeeds without writing
        // anything, so persistence gives the toolbox no error and the kind is left as the thing
        // that fails.
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream*, BOOL) override { return S_OK; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

// A folder workspace: its path, its toolbox cache, and its opening of toolboxes.
class Folder final : public runtime_test::fake_object<IWorkspace, IToolboxWorkspace, IWerkbinCache> {
public:
    explicit Folder(std::wstring path) : path(std::move(path)) {}
    STDMETHODIMP get_WorkspacePath(BSTR* p) override { return (*p = bstr(path).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_WorkspaceType(LONG* t) override { *t = 0; return S_OK; }
    STDMETHODIMP get_WorkspaceFactory(IWorkspaceFactory**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetNames(LONG, IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectionProperties(IPropertySet**) override { return E_NOTIMPL; }
    VORN_TEST_WORKSPACE_STUBS()
    STDMETHODIMP get_ToolboxNames(IEnumWerkbinName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Toolboxes(IEnumWerkbin**) override { return E_NOTIMPL; }
    // Loads "<path>/<name>.tbx" into a new toolbox. On success the caller takes over the reference
    // that new made; on failure the out pointer is null and that reference is released here, so a
    // refused file leaves no object behind.
    STDMETHODIMP OpenToolbox(BSTR name, IWerkbin** toolbox) override
    {
        opened.push_back(wide(name));
        auto* made = new Werkbin();
        // The tests pass at(""), which ends in a slash, as well as plain paths. For the path "/t/"
        // nothing is added and for "/t" a slash is, so both give "/t/Tools.tbx" for the name
        // "Tools".
        const std::wstring separator = !path.empty() && path.back() == L'/' ? L"" : L"/";
        const HRESULT hr = made->Load(path + separator + wide(name) + L".tbx");
        *toolbox = SUCCEEDED(hr) ? static_cast<IWerkbin3*>(made) : nullptr;
        if (FAILED(hr))
            made->Release();
        return hr;
    }
    STDMETHODIMP CreateToolbox(BSTR, BSTR, IWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteToolbox(BSTR) override { return E_NOTIMPL; }
    // Only counts. The delete test uses the count to show that a toolbox leaves its workspace
    // once, at the deletion, and not a second time when the object goes away.
    STDMETHODIMP RemoveToolbox(IWerkbin*) override
    {
        ++removed;
        return S_OK;
    }

    std::wstring path;
    std::vector<std::wstring> opened;
    int removed = 0;
};

// Turns any path into a new Folder and hands its first reference to the caller, so the workspace
// lives as long as its callers hold it and the test need not track it.
class FolderFactory final : public runtime_test::fake_object<IWorkspaceFactory, IToolboxWorkspaceFactory> {
public:
    STDMETHODIMP OpenFromFile(BSTR path, HWND, IWorkspace** workspace) override
    {
        *workspace = new Folder(wide(path));
        return S_OK;
    }
    VORN_TEST_FACTORY_STUBS()
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }
};

// A tool_constructor is a plain function pointer that receives just the owner, so there is no
// argument to carry the kind. Making the kind a template argument gives each kind a function of
// its own to register.
template <LONG kind>
GPTool* make_test_tool(IGPToolCache* owner)
{
    return new core_test::TestTool(owner, kind);
}

// Names of the tools whose stream cannot be written, as on a disk or a stream that fails.
std::set<std::wstring> g_unstorable;

// A tool whose Save fails while its name is in g_unstorable.
class UnstorableTool final : public core_test::PlainTool {
public:
    using PlainTool::PlainTool;
    // The name is checked at the moment of the save, not at creation. A test can thus store a tool
    // normally first, then add its name to the set and have the next store of that same tool fail.
    STDMETHODIMP Save(IStream* stream, BOOL clear_dirty) override
    {
        if (g_unstorable.contains(StoredName()))
            return STG_E_WRITEFAULT;
        return PlainTool::Save(stream, clear_dirty);
    }
};

// Registered in place of the test tool for the script kind, so that tools made through the
// toolbox's own CreateTool are of this type.
GPTool* make_unstorable_tool(IGPToolCache* owner) { return new UnstorableTool(owner, vorn_tool_kind_script); }

// One tool of a hand-made file: its stored name, kind and bytes; `raw` replaces the whole
// "Tool%d" stream when set.
struct stored_tool {
    std::wstring name;
    LONG kind = vorn_tool_kind_script;
    // An empty vector is not the same as no value: with std::nullopt write_version builds the
    // normal bytes, while a set but empty vector makes a "Tool%d" stream of length zero.
    std::optional<std::vector<BYTE>> raw = std::nullopt;
};

// Runs each test in a scratch folder of its own with test tools registered for the kinds in the
// table. The registry of kinds outlives a test, so SetUp keeps what was registered before and
// TearDown puts it back.
class WerkbinTest : public core_test::CountedTest {
protected:
    // Every kind code makes the test tool, except the Python script tool, which only its own
    // toolbox makes.
    static constexpr std::pair<LONG, tool_constructor> kinds[] = {
        {vorn_tool_kind_function, &make_test_tool<vorn_tool_kind_function>},
        {vorn_tool_kind_model, &make_test_tool<vorn_tool_kind_model>},
        {vorn_tool_kind_script, &make_test_tool<vorn_tool_kind_script>},
        {vorn_tool_kind_custom, &make_test_tool<vorn_tool_kind_custom>},
        {vorn_tool_kind_server, &make_test_tool<vorn_tool_kind_server>},
        {vorn_tool_kind_task, &make_test_tool<vorn_tool_kind_task>},
    };

    void SetUp() override
    {
        CountedTest::SetUp();
        // RegisterToolKind returns the constructor it replaces. It is kept at the same index as
        // its kind, which is how TearDown pairs them again.
        for (std::size_t i = 0; i < std::size(kinds); ++i)
            m_previous[i] = RegisterToolKind(kinds[i].first, kinds[i].second);
    }
    void TearDown() override
    {
        // Restores all kinds in the table, including one that a test re-registered itself and did
        // not put back because an ASSERT ended it early.
        for (std::size_t i = 0; i < std::size(kinds); ++i)
            RegisterToolKind(kinds[i].first, m_previous[i]);
        CountedTest::TearDown();
    }

    // The wide path of a name in the scratch folder, as the toolbox methods take it. at("")
    // appends an empty component, which in std::filesystem gives the folder with a trailing slash.
    std::wstring at(const std::string& name) const { return text::from_utf8((folder.path() / name).string()); }
    fs::path file(const std::string& name) const { return folder.path() / name; }

    // A new toolbox object, the caller's one reference.
    static com_ptr<IWerkbin> make(Werkbin** raw = nullptr)
    {
        // The new object starts with one reference, and attach takes it over without adding
        // another, so the returned pointer is the sole owner. The optional raw pointer is borrowed
        // and is valid only while the result, or another reference, is held.
        auto* box = new Werkbin();
        if (raw != nullptr)
            *raw = box;
        com_ptr<IWerkbin> result;
        result.attach(static_cast<IWerkbin3*>(box));
        return result;
    }
    // Gets from the interface back to the class behind it, for members such as Cache, NextToolID
    // and InsertCacheItem that the tests reach through the class. No reference is handed over, so
    // the caller must keep the interface pointer.
    static Werkbin* raw(IWerkbin* box) { return static_cast<Werkbin*>(WerkbinBase::FromUnknown(box)); }
    static com_ptr<IGPFileSystemToolbox> file_system(IWerkbin* box) { return com_ptr<IWerkbin>(box).as<IGPFileSystemToolbox>(); }

    // Uses EXPECT and not ASSERT: the gtest ASSERT macros return without a value and so cannot
    // stand in a function that returns one. The same holds for load and add_tool.
    com_ptr<IWerkbin> create(const std::string& name)
    {
        com_ptr<IWerkbin> box = make();
        EXPECT_EQ(file_system(box.get())->CreateNew(bstr(at(name)).get()), S_OK);
        return box;
    }
    // Loads into a fresh object, so that what a test then sees comes from the file and not from an
    // earlier object's memory. The object is returned even when the load was expected to fail.
    com_ptr<IWerkbin> load(const std::string& name, HRESULT expected = S_OK, IWorkspace* workspace = nullptr)
    {
        Werkbin* box = nullptr;
        com_ptr<IWerkbin> result = make(&box);
        // Set before Load because loading depends on the workspace: the localized texts of a
        // system toolbox, for one, are taken only when it is known by then.
        if (workspace != nullptr)
            box->putref_Workspace(workspace);
        EXPECT_EQ(box->Load(at(name)), expected);
        return result;
    }
    // Uses one text as both name and display name. With store left true the tool is also written
    // to the file, so a caller may drop the result and still find the tool there; with store false
    // the tool exists only in the toolbox object.
    com_ptr<IGPTool> add_tool(IWerkbin* box, LONG kind, const wchar_t* name, const wchar_t* category = L"", bool store = true)
    {
        com_ptr<IGPTool> tool;
        EXPECT_EQ(box->CreateTool(kind, bstr(name).get(), bstr(name).get(), bstr(L"about").get(), bstr(category).get(), nullptr,
                                  tool.put()),
                  S_OK);
        // The check of the pointer lets a failed creation be reported as a test failure instead of
        // ending the process in a call through null.
        if (store && tool) {
            EXPECT_EQ(tool->CommitToToolbox(), S_OK);
        }
        return tool;
    }
    // Gives the cache's keys in the cache's own order. Tests compare the list as a whole, so they
    // check the order as well as the names: tools written as b, a are expected back as a, b.
    static std::vector<std::wstring> tool_names(IWerkbin* box)
    {
        std::vector<std::wstring> names;
        for (const auto& [key, item] : raw(box)->Cache())
            names.push_back(key);
        return names;
    }
    // Calls one of the BSTR getters by member pointer, so the tests can name the getter alone. The
    // helper has the name of the text namespace, yet text::from_utf8 still works within the class,
    // since a name before "::" is looked up only among namespaces and types.
    static std::wstring text(HRESULT (IWerkbin::*getter)(BSTR*), IWerkbin* box)
    {
        unique_bstr value;
        (box->*getter)(value.put());
        return wide(value.get());
    }
    static std::wstring display_name(IWerkbin* box)
    {
        unique_bstr value;
        com_ptr<IWerkbin2>(com_ptr<IWerkbin>(box).as<IWerkbin2>())->get_DisplayName(value.put());
        return wide(value.get());
    }
    // Connects the sink to the event interface named by iid and returns the cookie. The connection
    // holds a reference to the sink, so it has to be ended with the same iid and cookie before the
    // test's own Release can free the sink.
    static DWORD advise(IWerkbin* box, REFIID iid, Sink* sink)
    {
        com_ptr<IConnectionPointContainer> container = com_ptr<IWerkbin>(box).as<IConnectionPointContainer>();
        com_ptr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(iid, point.put()), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sink->unknown(), &cookie), S_OK);
        return cookie;
    }
    static void unadvise(IWerkbin* box, REFIID iid, DWORD cookie)
    {
        com_ptr<IConnectionPoint> point;
        com_ptr<IWerkbin>(box).as<IConnectionPointContainer>()->FindConnectionPoint(iid, point.put());
        point->Unadvise(cookie);
    }

    // Writes a toolbox file as a given version of the format stores it.
    void write_version(const std::string& name, SHORT version, const std::vector<stored_tool>& tools)
    {
        // Builds the file with the storage API directly and without a Werkbin, because a toolbox
        // writes only the current format. Returning void lets this function use ASSERT, which ends
        // just this function and not the calling test.
        com_ptr<IStorage> storage;
        ASSERT_EQ(StgCreateDocfile(at(name).c_str(), create_mode, 0, storage.put()), S_OK);
        com_ptr<IStream> head;
        ASSERT_EQ(storage->CreateStream(L"Version", stream_mode, 0, 0, head.put()), S_OK);
        // The head is written in full whatever the version: number, next tool ID 7, help file,
        // help context 12, display name "Shown". A reader of an older version must not take up the
        // fields its version lacks, and the values are chosen so that a wrongly used one would
        // show.
        AfStreamWrite(head.get(), version);
        AfStreamWrite(head.get(), LONG{7});
        WriteString(head.get(), String(L"help.chm"));
        AfStreamWrite(head.get(), LONG{12});
        WriteString(head.get(), String(L"Shown"));

        com_ptr<IStream> contents;
        ASSERT_EQ(storage->CreateStream(L"Contents", stream_mode, 0, 0, contents.put()), S_OK);
        WriteString(contents.get(), String(L"al"));
        // The contents have a metadata block between the alias and the tool count only from
        // version 4 on. Writing it for an earlier version would shift all that follows.
        if (version >= 4) {
            ASSERT_EQ(GeoprocessingUtil::SaveMetadata(contents.get(), TRUE, nullptr), S_OK);
        }
        AfStreamWrite(contents.get(), static_cast<LONG>(tools.size()));
        for (std::size_t i = 0; i < tools.size(); ++i) {
            const stored_tool& tool = tools[i];
            // From version 3 on an entry is a saved name object that carries the kind. Earlier
            // entries are bare strings, so for those the kind can be found only in the first bytes
            // of the tool's own stream.
            if (version >= 3) {
                com_ptr<IGPToolName> tool_name;
                ASSERT_EQ(AfCreateInstance(CLSID_GPToolName, nullptr, 23, uuidof<IGPToolName>(), tool_name.put_void()), S_OK);
                tool_name.as<IDatasetName>()->put_Name(bstr(tool.name).get());
                tool_name->put_ToolType(tool.kind);
                ASSERT_EQ(SaveObject(tool_name.get(), contents.get(), TRUE), S_OK);
            } else {
                WriteString(contents.get(), String(tool.name));
            }
            com_ptr<IStream> body;
            // The stream number is the tool's position in the list above, counted from 0. This
            // position is the only link between an entry and its bytes.
            const std::wstring stream_name = L"Tool" + std::to_wstring(i);
            ASSERT_EQ(storage->CreateStream(stream_name.c_str(), stream_mode, 0, 0, body.put()), S_OK);
            std::vector<BYTE> bytes;
            if (tool.raw) {
                bytes = *tool.raw;
            } else {
                // A normal tool stream is the kind in four bytes followed by the tool's own data.
                // The damaged-file test replaces just this part, through raw.
                bytes.resize(4);
                std::memcpy(bytes.data(), &tool.kind, 4);
                const std::vector<BYTE> own = core_test::bytes_of(core_test::tool_bytes(tool.name, tool.name).get());
                bytes.insert(bytes.end(), own.begin(), own.end());
            }
            body->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        }
        // Without this the transacted storage would drop everything above when it is released, and
        // the file would hold no streams.
        ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    }

    // Has to be declared before the settings: members are initialized in the order of declaration,
    // and metadata_folder calls at(""), which reads this folder's path.
    system_test::scratch_folder folder;
    core_test::ScopedSetting metadata_folder{L"VORN_METADATA_DIR", at("").c_str()};
    core_test::ScopedSetting hidden{L"VORN_HIDDEN_TOOLS", L""};

private:
    tool_constructor m_previous[std::size(kinds)] = {};
};

// ---- the file as others read it ------------------------------------------------------------------

TEST_F(WerkbinTest, OlefileAndAFreshObjectReadWhatIsWritten)
{
    {
        // The scope ends before the separate process is started, so that process and the fresh
        // object below meet a file whose writer is gone. The olefile check runs inside it because
        // it needs the writer's cache to compare with.
        com_ptr<IWerkbin> box = create("Tools.tbx");
        ASSERT_EQ(box->put_Alias(bstr(L"tl").get()), S_OK);
        ASSERT_EQ(box->SetHelp(bstr(L"tools.chm").get(), 42), S_OK);
        ASSERT_EQ(box.as<IWerkbin2>()->put_DisplayName(bstr(L"My Tools").get()), S_OK);
        for (const auto& [kind, make_kind] : kinds)
            add_tool(box.get(), kind, (L"Kind" + std::to_wstring(kind)).c_str(), L"Set\\Sub");

        // The listing the script has to print. Six tools take the IDs 1 to 6, hence "next 7", and
        // the streams Tool0 to Tool5.
        std::ostringstream expected;
        expected << "streams Contents,Tool0,Tool1,Tool2,Tool3,Tool4,Tool5,Version\n"
                 << "version 6 next 7 help tools.chm 42 display My Tools\n"
                 << "alias tl\n";
        int index = 0;
        // Walks the cache in its key order, because that is the order in which the streams are
        // numbered. Kind and bytes come from the writer's memory, so the comparison shows that
        // each stream holds exactly the cached bytes.
        for (const auto& [key, item] : raw(box.get())->Cache()) {
            LONG kind = 0;
            item.name->get_ToolType(&kind);
            expected << "Tool" << index++ << " kind " << kind << " bytes " << hex(core_test::bytes_of(item.bytes.get())) << "\n";
        }
        EXPECT_EQ(run("/usr/bin/python3 '" VORN_SOURCE_DIR "/tests/core/tbx_check.py' '" + file("Tools.tbx").string() + "'"),
                  expected.str());
    }

    // Another process, which knows only the file.
    std::ostringstream described;
    described << "alias tl\ndisplay My Tools\nhelp tools.chm 42\n";
    // These lines follow the order of the kinds table, so the table must stay in the order in
    // which the probe lists the tools.
    for (const auto& [kind, make_kind] : kinds)
        described << "tool Kind" << kind << " kind " << kind << " display Kind" << kind << " category Set\\Sub\n";
    EXPECT_EQ(run(std::string("'") + VORN_WERKBIN_PROBE + "' '" + file("Tools.tbx").string() + "'"), described.str());

    com_ptr<IWerkbin> again = load("Tools.tbx");
    EXPECT_EQ(text(&IWerkbin::get_Alias, again.get()), L"tl");
    EXPECT_EQ(text(&IWerkbin::get_HelpFile, again.get()), L"tools.chm");
    EXPECT_EQ(display_name(again.get()), L"My Tools");
    EXPECT_EQ(raw(again.get())->NextToolID(), 7);
    ASSERT_EQ(tool_names(again.get()).size(), std::size(kinds));
    // Opening each tool makes it from its stored bytes, so the kind and category checked here are
    // the tool's own and not just those of its entry in the listing.
    for (const auto& [kind, make_kind] : kinds) {
        SCOPED_TRACE(kind);
        com_ptr<IGPTool> tool;
        ASSERT_EQ(again->OpenTool(bstr(L"Kind" + std::to_wstring(kind)).get(), tool.put()), S_OK);
        LONG stored_kind = 0;
        tool->get_ToolType(&stored_kind);
        EXPECT_EQ(stored_kind, kind);
        unique_bstr category;
        tool->get_Category(category.put());
        EXPECT_EQ(wide(category.get()), L"Set\\Sub");
    }
    unique_bstr path;
    again->get_PathName(path.put());
    EXPECT_EQ(wide(path.get()), at("Tools.tbx"));
}

// ---- stored versions ------------------------------------------------------------------------------

TEST_F(WerkbinTest, EachStoredVersionIsReadWithItsDefaults)
{
    // The fields appear step by step. Version 1 has no usable next ID, and its two tools get 1 and
    // 2, which makes the next one 3; from version 2 the stored 7 counts. The help file is read
    // from version 5 and the display name from version 6; before that the display name is the
    // file's base name, "old".
    const struct {
        SHORT version;
        LONG next_id;
        const wchar_t* help;
        const wchar_t* display;
    } rows[] = {
        {1, 3, L"", L"old"}, {2, 7, L"", L"old"}, {3, 7, L"", L"old"},
        {4, 7, L"", L"old"}, {5, 7, L"help.chm", L"old"}, {6, 7, L"help.chm", L"Shown"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.version);
        // Written out of name order: the first version numbers its tools in name order.
        write_version("old.tbx", row.version, {{L"b", vorn_tool_kind_task}, {L"a", vorn_tool_kind_script}});
        com_ptr<IWerkbin> box = load("old.tbx");
        EXPECT_EQ(raw(box.get())->NextToolID(), row.next_id);
        EXPECT_EQ(text(&IWerkbin::get_HelpFile, box.get()), row.help);
        EXPECT_EQ(display_name(box.get()), row.display);
        EXPECT_EQ(text(&IWerkbin::get_Alias, box.get()), L"al");
        ASSERT_EQ(tool_names(box.get()), (std::vector<std::wstring>{L"a", L"b"}));
        LONG kinds_read[2] = {};
        LONG ids[2] = {};
        int i = 0;
        // For versions 1 and 2 write_version stores no kind with the name, so the kinds checked
        // here can have come only from the tools' own streams.
        for (const auto& [key, item] : raw(box.get())->Cache()) {
            item.name->get_ToolType(&kinds_read[i]);
            item.name.as<IGPToolID>()->get_ToolID(&ids[i]);
            ++i;
        }
        EXPECT_EQ(kinds_read[0], vorn_tool_kind_script);
        EXPECT_EQ(kinds_read[1], vorn_tool_kind_task);
        // Checked for the first version alone, because write_version sets no ID on the name
        // objects it stores. Although b is written first, a gets 1 and b gets 2.
        if (row.version == 1) {
            EXPECT_EQ(ids[0], 1);
            EXPECT_EQ(ids[1], 2);
        }
    }
    // 7 lies just above the newest version that loads, 6, and 0 and -1 lie below the oldest, 1.
    // The negative value also shows that the number is read as a signed one.
    for (const SHORT version : {SHORT{7}, SHORT{0}, SHORT{-1}}) {
        SCOPED_TRACE(version);
        write_version("new.tbx", version, {{L"a"}});
        load("new.tbx", E_FAIL);
    }
}

TEST_F(WerkbinTest, DamagedFilesAreRefused)
{
    // The first row has two bytes where the kind needs four, and the second has none. Each file is
    // otherwise a valid version 6 file, so the tool stream alone is the reason for the refusal.
    const struct {
        const char* name;
        std::vector<stored_tool> tools;
    } rows[] = {
        {"a tool stream shorter than its kind", {{L"a", 3, std::vector<BYTE>{3, 0}}}},
        {"an empty tool stream", {{L"a", 3, std::vector<BYTE>{}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_version("bad.tbx", 6, row.tools);
        load("bad.tbx", E_FAIL);
    }
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before the load below opens it.
    std::ofstream(file("text.tbx")) << "not a compound file";
    load("text.tbx", E_FAIL);
    load("missing.tbx", E_FAIL);
}

TEST_F(WerkbinTest, NamesThatFoldAlikeBothSurvive)
{
    write_version("fold.tbx", 6, {{L"\u00e91"}, {L"\u00fc1"}});
    com_ptr<IWerkbin> box = load("fold.tbx");
    ASSERT_EQ(tool_names(box.get()), (std::vector<std::wstring>{L"A1", L"A11"}));
    com_ptr<IGPTool> second;
    // Opens the second tool by its changed name, and the tool itself must answer with that name
    // too. If only the cache key had changed, the store below would bring back the name of the
    // first tool.
    ASSERT_EQ(box->OpenTool(bstr(L"A11").get(), second.put()), S_OK);
    unique_bstr name;
    second->get_Name(name.put());
    EXPECT_EQ(wide(name.get()), L"A11");
    ASSERT_EQ(second->CommitToToolbox(), S_OK);
    second = nullptr;
    box = nullptr;
    // The loaded names were unique already after the store, so a second load must not number them
    // again.
    EXPECT_EQ(tool_names(load("fold.tbx").get()), (std::vector<std::wstring>{L"A1", L"A11"}));
}

TEST_F(WerkbinTest, AnEntryWithoutBytesOpensAsNoTool)
{
    com_ptr<IWerkbin> box = create("Tools.tbx");
    com_ptr<IGPToolName> name;
    ASSERT_EQ(AfCreateInstance(CLSID_GPToolName, nullptr, 23, uuidof<IGPToolName>(), name.put_void()), S_OK);
    name.as<IDatasetName>()->put_Name(bstr(L"Bare").get());
    name->put_ToolType(vorn_tool_kind_script);
    // Puts in an entry with a name and nothing else: no live tool and no stored bytes to make one
    // from.
    ASSERT_EQ(raw(box.get())->InsertCacheItem(name.get(), nullptr, nullptr, nullptr), S_OK);
    com_ptr<IGPTool> tool;
    // The entry is found, but there is nothing to build the tool from. The call fails and leaves
    // the out pointer null, where a success with a null tool would mislead callers.
    EXPECT_EQ(box->OpenTool(bstr(L"Bare").get(), tool.put()), E_FAIL);
    EXPECT_FALSE(tool);
}

TEST_F(WerkbinTest, AToolOfAKindNotBuiltIsKeptWithItsBytes)
{
    {
        com_ptr<IWerkbin> box = create("Tools.tbx");
        add_tool(box.get(), vorn_tool_kind_model, L"Model");
        add_tool(box.get(), vorn_tool_kind_script, L"Script");
    }
    // Registering null makes the toolbox unable to build model tools, as in a program that lacks
    // that kind. The returned constructor is put back at the end of the test.
    const tool_constructor previous = RegisterToolKind(vorn_tool_kind_model, nullptr);
    {
        com_ptr<IWerkbin> box = load("Tools.tbx");
        // "Model" sorts before "Script", so the first cache item is the tool that cannot be made.
        // The check after the reload relies on the same order.
        const std::vector<BYTE> stored = core_test::bytes_of(raw(box.get())->Cache().begin()->second.bytes.get());
        com_ptr<IGPTool> tool;
        EXPECT_EQ(box->OpenTool(bstr(L"Model").get(), tool.put()), E_FAIL);
        com_ptr<IEnumGPTool> tools;
        ASSERT_EQ(box->get_Tools(tools.put()), S_OK);
        ASSERT_EQ(tools->Next(tool.put()), S_OK);
        unique_bstr name;
        tool->get_Name(name.put());
        EXPECT_EQ(wide(name.get()), L"Script") << "the enumeration passes over the tool it cannot make";
        tool = nullptr;
        tools = nullptr;
        // Saving the alias rewrites the file from the cache, including the tool that no live
        // object stands for. Its bytes have to be carried over as they are; otherwise any edit
        // would lose tools of a kind this program cannot make.
        ASSERT_EQ(box->put_Alias(bstr(L"saved").get()), S_OK);
        com_ptr<IWerkbin> again = load("Tools.tbx");
        ASSERT_EQ(tool_names(again.get()), (std::vector<std::wstring>{L"Model", L"Script"}));
        EXPECT_EQ(core_test::bytes_of(raw(again.get())->Cache().begin()->second.bytes.get()), stored);
    }
    RegisterToolKind(vorn_tool_kind_model, previous);
}

// ---- read-only files --------------------------------------------------------------------------------

TEST_F(WerkbinTest, AFileThatCannotBeOpenedForWritingCountsAsReadOnly)
{
    com_ptr<IWerkbin> box = create("Tools.tbx");
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(box->get_CanEdit(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // Nothing tells the toolbox about the removal. The next get_CanEdit answers differently all
    // the same, so the state is taken from the file at the time of the call and not remembered
    // from creation.
    fs::remove(file("Tools.tbx"));
    EXPECT_EQ(box->get_CanEdit(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_TRUE(raw(box.get())->IsReadOnly());
    com_ptr<IGPTool> tool;
    // The arguments are null because the read-only check is what must refuse. No file is there to
    // save a new tool into.
    EXPECT_EQ(box->CreateTool(vorn_tool_kind_script, nullptr, nullptr, nullptr, nullptr, nullptr, tool.put()), E_FAIL);
    EXPECT_EQ(box.as<IDataset>()->Delete(), E_FAIL);
}

TEST_F(WerkbinTest, AFileWithoutWritePermissionLoadsReadOnlyAndRefusesEdits)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    // The returned object is released at the end of this statement; only the file is wanted, to be
    // made read-only and loaded anew.
    create("Tools.tbx");
    ::chmod(file("Tools.tbx").c_str(), 0444);
    com_ptr<IWerkbin> box = load("Tools.tbx");
    EXPECT_TRUE(raw(box.get())->IsReadOnly());
    // Starts with the opposite of the expected answer, so a getter that succeeded without setting
    // the flag would be noticed.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(box->get_CanEdit(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(box.as<IDataset>()->CanRename(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(box.as<IWerkbinImpl>()->CanEditTool(nullptr, &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    com_ptr<IGPTool> tool;
    EXPECT_EQ(box->CreateTool(vorn_tool_kind_script, nullptr, nullptr, nullptr, nullptr, nullptr, tool.put()), E_FAIL);
    EXPECT_EQ(box.as<IDataset>()->Rename(bstr(L"Other").get()), E_FAIL);
    EXPECT_EQ(box.as<IDataset>()->Delete(), E_FAIL);
    EXPECT_TRUE(fs::exists(file("Tools.tbx")));
}

// ---- names --------------------------------------------------------------------------------------------

TEST_F(WerkbinTest, CreateAndRenameGiveToolboxFileNames)
{
    // The given extension is replaced and not kept or added to: "x.txt" creates x.tbx, and neither
    // x.txt nor x.txt.tbx.
    com_ptr<IWerkbin> box = create("x.txt");
    EXPECT_TRUE(fs::exists(file("x.tbx")));
    EXPECT_FALSE(fs::exists(file("x.txt")));
    EXPECT_EQ(file_system(make().get())->CreateNew(bstr(at("x.tbx")).get()), E_FAIL) << "a file is there";
    EXPECT_EQ(file_system(make().get())->CreateNew(nullptr), E_INVALIDARG);

    // All three must end as y.tbx. The last shows that a doubled extension is reduced to a single
    // one, where removing just one would leave y.tbx.tbx.
    for (const wchar_t* given : {L"y", L"y.txt", L"y.tbx.tbx"}) {
        SCOPED_TRACE(text::to_utf8(given));
        ASSERT_EQ(box.as<IDataset>()->Rename(bstr(given).get()), S_OK);
        EXPECT_TRUE(fs::exists(file("y.tbx")));
        EXPECT_EQ(text(&IWerkbin::get_PathName, box.get()), at("y.tbx"));
        // Goes back to x.tbx so that every round starts from the same name and y.tbx is free again
        // for the next one.
        ASSERT_EQ(box.as<IDataset>()->Rename(bstr(L"x").get()), S_OK);
    }

    // Now a second toolbox holds the target name. Both contents are kept from before the refused
    // rename, so a change to either file would be seen.
    create("y.tbx");
    const std::string x_before = read_file(file("x.tbx"));
    const std::string y_before = read_file(file("y.tbx"));
    EXPECT_EQ(box.as<IDataset>()->Rename(bstr(L"y").get()), E_FAIL) << "an existing toolbox is never replaced";
    EXPECT_EQ(read_file(file("x.tbx")), x_before);
    EXPECT_EQ(read_file(file("y.tbx")), y_before);
    EXPECT_EQ(text(&IWerkbin::get_PathName, box.get()), at("x.tbx"));
    // An empty name is refused as an argument, with a code other than the E_FAIL for a name that
    // is taken.
    EXPECT_EQ(box.as<IDataset>()->Rename(bstr(L"").get()), E_INVALIDARG);
}

TEST_F(WerkbinTest, RenameCarriesTheDisplayNameOnlyWhenItWasTheName)
{
    com_ptr<IWerkbin> box = create("Tools.tbx");
    // Held on purpose: a rename first stores the tools that are live, which is where the "stored"
    // events in the expected log come from.
    com_ptr<IGPTool> live = add_tool(box.get(), vorn_tool_kind_script, L"Clip");
    auto* sink = new Sink();
    const DWORD first = advise(box.get(), IID_IWerkbinEvents, sink);
    const DWORD second = advise(box.get(), IID_IWerkbinEvents2, sink);
    {
        CommitCounter counter;
        // The display name was never set apart from the name, so it is still "Tools" and follows
        // the rename to "Renamed".
        ASSERT_EQ(box.as<IDataset>()->Rename(bstr(L"Renamed").get()), S_OK);
        EXPECT_EQ(counter.commits, 1) << "the live tools are stored with one save";
    }
    EXPECT_EQ(display_name(box.get()), L"Renamed");
    // From here on the display name differs from the name. The next rename must leave it alone and
    // must fire no "display" event, which is why the expected log ends with "renamed Renamed
    // Again".
    ASSERT_EQ(box.as<IWerkbin2>()->put_DisplayName(bstr(L"Shown").get()), S_OK);
    ASSERT_EQ(box.as<IDataset>()->Rename(bstr(L"Again").get()), S_OK);
    EXPECT_EQ(display_name(box.get()), L"Shown");
    EXPECT_EQ(sink->log, (std::vector<std::wstring>{L"stored", L"renamed Tools Renamed", L"display Tools Renamed",
                                                    L"display Renamed Shown", L"stored", L"renamed Renamed Again"}));
    // Each cookie belongs to the connection point it came from. Both connections are ended before
    // the sink's own reference is released.
    unadvise(box.get(), IID_IWerkbinEvents, first);
    unadvise(box.get(), IID_IWerkbinEvents2, second);
    sink->Release();
    live = nullptr;
    EXPECT_EQ(tool_names(load("Again.tbx").get()), (std::vector<std::wstring>{L"Clip"}));
}

// ---- what each edit writes -------------------------------------------------------------------------

TEST_F(WerkbinTest, UnchangedSettersAndSaveWithoutMetadataWriteNothing)
{
    com_ptr<IWerkbin> box = create("Tools.tbx");
    ASSERT_EQ(box->put_Alias(bstr(L"tl").get()), S_OK);
    ASSERT_EQ(box->SetHelp(bstr(L"h.chm").get(), 3), S_OK);
    ASSERT_EQ(box.as<IWerkbin2>()->put_DisplayName(bstr(L"Shown").get()), S_OK);
    // Made after the first round of setters, so that their saves are not counted and the zero
    // below speaks of the repeated calls alone.
    CommitCounter counter;
    EXPECT_EQ(box->put_Alias(bstr(L"tl").get()), S_OK);
    EXPECT_EQ(box->SetHelp(bstr(L"h.chm").get(), 3), S_OK);
    EXPECT_EQ(box.as<IWerkbin2>()->put_DisplayName(bstr(L"Shown").get()), S_OK);
    // S_FALSE says that no metadata was given and nothing was saved. It is still a success code,
    // so a caller that tests only for failure goes on as usual.
    EXPECT_EQ(box.as<IWerkbinImpl>()->Save(nullptr), S_FALSE);
    EXPECT_EQ(counter.commits, 0);
    // Unlike the alias, which null may clear below, the display name may not be empty.
    EXPECT_EQ(box.as<IWerkbin2>()->put_DisplayName(bstr(L"").get()), E_INVALIDARG);

    // The three edits that follow are real changes, each with a save of its own: the alias from
    // "tl" to none, the help context from 3 to 4 under the same file name, and the metadata. That
    // gives the count of 3.
    EXPECT_EQ(box->put_Alias(nullptr), S_OK);
    EXPECT_EQ(box->SetHelp(bstr(L"h.chm").get(), 4), S_OK);
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(AfCreateInstance(CLSID_PropertySet, nullptr, 23, uuidof<IPropertySet>(), metadata.put_void()), S_OK);
    EXPECT_EQ(box.as<IWerkbinImpl>()->Save(metadata.get()), S_OK);
    EXPECT_EQ(counter.commits, 3);
}

TEST_F(WerkbinTest, ANewToolReachesTheFileWhenStored)
{
    com_ptr<IWerkbin> box = create("Tools.tbx");
    CommitCounter counter;
    auto* sink = new Sink();
    const DWORD cookie = advise(box.get(), IID_IWerkbinEvents, sink);
    // With store false the tool is created and announced, but the file is not touched until
    // CommitToToolbox.
    com_ptr<IGPTool> tool = add_tool(box.get(), vorn_tool_kind_script, L"Clip", L"", false);
    EXPECT_EQ(counter.commits, 0);
    com_ptr<IGPTool> failed;
    // The fixture registers no constructor for this kind, so the creation fails after its ID was
    // taken: Clip has 1, this one used 2, and the next is 3. The log checked below has no second
    // "added", so the failure fires no event.
    EXPECT_EQ(box->CreateTool(vorn_tool_kind_python_script, nullptr, nullptr, nullptr, nullptr, nullptr, failed.put()), E_FAIL);
    EXPECT_EQ(raw(box.get())->NextToolID(), 3) << "a failed creation uses up its ID";
    ASSERT_EQ(tool->CommitToToolbox(), S_OK);
    EXPECT_EQ(counter.commits, 1);
    EXPECT_EQ(sink->log, (std::vector<std::wstring>{L"added", L"stored"}));

    // Created, never stored: written with its name and kind only, and no tool after a reload.
    com_ptr<IGPTool> bare = add_tool(box.get(), vorn_tool_kind_script, L"Bare", L"", false);
    // Any save writes all entries, so the alias change also brings the entry of the tool that was
    // never stored into the file. Its name is listed after a reload, but without bytes it cannot
    // be opened.
    ASSERT_EQ(box->put_Alias(bstr(L"changed").get()), S_OK);
    unadvise(box.get(), IID_IWerkbinEvents, cookie);
    sink->Release();
    com_ptr<IWerkbin> again = load("Tools.tbx");
    EXPECT_EQ(tool_names(again.get()), (std::vector<std::wstring>{L"Bare", L"Clip"}));
    com_ptr<IGPTool> reopened;
    EXPECT_EQ(again->OpenTool(bstr(L"Bare").get(), reopened.put()), E_FAIL);
    EXPECT_EQ(again->OpenTool(bstr(L"Clip").get(), reopened.put()), S_OK);
}

TEST_F(WerkbinTest, DeletingAToolAndEditingToolsetsSaveOnce)
{
    com_ptr<IWerkbin> box = create("Tools.tbx");
    // Two toolsets with one below each, A with A\B and D with D\E, and C on its own. Thus the
    // rename and the deletion below both have to reach a nested toolset.
    add_tool(box.get(), vorn_tool_kind_script, L"One", L"A");
    add_tool(box.get(), vorn_tool_kind_script, L"Two", L"A\\B");
    add_tool(box.get(), vorn_tool_kind_script, L"Three", L"C");
    add_tool(box.get(), vorn_tool_kind_script, L"Four", L"D");
    add_tool(box.get(), vorn_tool_kind_script, L"Five", L"D\\E");
    com_ptr<IWerkbinImpl> impl = box.as<IWerkbinImpl>();
    com_ptr<IEnumGPToolset> toolsets;
    ASSERT_EQ(impl->get_Toolsets(toolsets.put()), S_OK);
    com_ptr<IGPToolset> a;
    ASSERT_EQ(toolsets->Next(a.put()), S_OK);
    {
        CommitCounter counter;
        // Moves One from A to X and Two from A\B to X\B. One commit for both shows that the tools
        // are changed first and the file is written once at the end.
        EXPECT_EQ(impl->RenameToolset(a.get(), bstr(L"X").get()), S_OK);
        EXPECT_EQ(counter.commits, 1);
    }
    com_ptr<IGPToolset> d;
    // Adding a toolset that exists is not an error: S_FALSE comes with the existing toolset, and
    // this is how the test gets hold of D.
    ASSERT_EQ(impl->AddToolset(bstr(L"D").get(), d.put()), S_FALSE) << "there already";
    {
        CommitCounter counter;
        // Takes the toolset with everything below it, Four in D and Five in D\E, again with one
        // save.
        EXPECT_EQ(impl->DeleteToolset(d.get()), S_OK);
        EXPECT_EQ(counter.commits, 1);
    }
    d = nullptr;
    com_ptr<IGPTool> three;
    ASSERT_EQ(box->OpenTool(bstr(L"Three").get(), three.put()), S_OK);
    {
        CommitCounter counter;
        EXPECT_EQ(impl->DeleteTool(three.get()), S_OK);
        EXPECT_EQ(counter.commits, 1);
    }
    three = nullptr;
    a = nullptr;
    toolsets = nullptr;
    // A fresh load shows what truly reached the file: the deleted tools are gone, and the nested
    // toolset kept its last part under the new first part.
    com_ptr<IWerkbin> again = load("Tools.tbx");
    ASSERT_EQ(tool_names(again.get()), (std::vector<std::wstring>{L"One", L"Two"}));
    com_ptr<IGPTool> two;
    ASSERT_EQ(again->OpenTool(bstr(L"Two").get(), two.put()), S_OK);
    unique_bstr category;
    two->get_Category(category.put());
    EXPECT_EQ(wide(category.get()), L"X\\B");
}

// A toolset rename with a tool that cannot be stored answers S_FALSE and writes the file
// with that tool where its stored bytes are: in the old toolset, in the listing and in the
// tool alike; the others move.
TEST_F(WerkbinTest, RenamingAToolsetWithAToolThatCannotBeStored)
{
    // Has to come before the tools are created, since the constructor is chosen at that point. The
    // set of unstorable names is still empty then, so both tools are first stored in the normal
    // way.
    const tool_constructor previous = RegisterToolKind(vorn_tool_kind_script, &make_unstorable_tool);
    {
        com_ptr<IWerkbin> box = create("Tools.tbx");
        add_tool(box.get(), vorn_tool_kind_script, L"One", L"A");
        add_tool(box.get(), vorn_tool_kind_script, L"Two", L"A\\B");
        com_ptr<IWerkbinImpl> impl = box.as<IWerkbinImpl>();
        com_ptr<IEnumGPToolset> toolsets;
        ASSERT_EQ(impl->get_Toolsets(toolsets.put()), S_OK);
        com_ptr<IGPToolset> a;
        ASSERT_EQ(toolsets->Next(a.put()), S_OK);
        // From now on the store of One fails while that of Two works, which makes the rename
        // succeed in part.
        g_unstorable = {L"One"};
        {
            CommitCounter counter;
            EXPECT_EQ(impl->RenameToolset(a.get(), bstr(L"X").get()), S_FALSE);
            EXPECT_EQ(counter.commits, 1) << "what moved is written";
        }
        // Emptied so that the refusals below come from the names themselves. An empty name cannot
        // be a toolset's, and "A" is still in use because One stayed there. Both are turned down
        // before anything is written.
        g_unstorable.clear();
        for (const wchar_t* refused : {L"", L"A"}) {
            CommitCounter counter;
            EXPECT_EQ(impl->RenameToolset(a.get(), bstr(refused).get()), E_INVALIDARG) << text::to_utf8(refused);
            EXPECT_EQ(counter.commits, 0);
        }
    }
    com_ptr<IWerkbin> again = load("Tools.tbx");
    std::vector<std::wstring> listed;
    std::vector<std::wstring> stored;
    // Compares two records of the same fact: the category in the listing entry and the one inside
    // the tool's stored bytes. If the entry of One had moved without its bytes, the listing would
    // say X and the opened tool A.
    for (const auto& [key, item] : raw(again.get())->Cache()) {
        unique_bstr category;
        item.name->get_Category(category.put());
        listed.push_back(key + L":" + wide(category.get()));
        com_ptr<IGPTool> tool;
        ASSERT_EQ(again->OpenTool(bstr(key).get(), tool.put()), S_OK);
        // Frees the first category before the holder is handed out again as an out parameter.
        category.reset();
        tool->get_Category(category.put());
        stored.push_back(key + L":" + wide(category.get()));
    }
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"One:A", L"Two:X\\B"}));
    EXPECT_EQ(stored, listed);
    RegisterToolKind(vorn_tool_kind_script, previous);
}

// ---- failed saves ---------------------------------------------------------------------------------------

TEST_F(WerkbinTest, FailedSavesLeaveTheFileByteForByte)
{
    // The class pointer is needed beside the owning interface pointer, because the document
    // version and the cache are reached through the class here.
    Werkbin* box = nullptr;
    com_ptr<IWerkbin> owner = make(&box);
    ASSERT_EQ(box->CreateNew(bstr(at("Tools.tbx")).get()), S_OK);
    add_tool(owner.get(), vorn_tool_kind_script, L"Clip");
    const std::string before = read_file(file("Tools.tbx"));

    // A document version the format cannot be written for.
    box->put_DocumentVersion(206);
    EXPECT_EQ(owner->put_Alias(bstr(L"a").get()), E_UNEXPECTED);
    // Put back before the next case, so that each failure below has a single cause.
    box->put_DocumentVersion(werkbin_document_version);
    EXPECT_EQ(read_file(file("Tools.tbx")), before);
    EXPECT_EQ(text(&IWerkbin::get_Alias, owner.get()), L"a") << "the setter keeps the new value";

    // A name that cannot say its tool's kind.
    auto* kindless = new KindlessName();
    // The cache takes a reference of its own, so the one made by new can be dropped right after.
    // Removing the item further down then ends the object.
    ASSERT_EQ(box->InsertCacheItem(kindless, nullptr, nullptr, nullptr), S_OK);
    kindless->Release();
    // Uses a new alias each time, since the setter kept "a" from the failed save and setting the
    // same value again would not try to save at all. The getter's own error code comes through to
    // the caller.
    EXPECT_EQ(owner->put_Alias(bstr(L"b").get()), E_ACCESSDENIED);
    EXPECT_EQ(read_file(file("Tools.tbx")), before);
    box->RemoveCacheItem(box->Cache().find(L"Kindless"));

    // The disk failing at each step of the replacement.
    for (const auto step : {storage_io::commit_step::create_temporary, storage_io::commit_step::write,
                            storage_io::commit_step::sync, storage_io::commit_step::rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        CommitCounter counter;
        counter.fail_at = step;
        // The context number changes with each step for the same reason: were the value equal to
        // the one held, no save would be tried and no fault met.
        EXPECT_TRUE(FAILED(owner->SetHelp(bstr(L"h").get(), static_cast<LONG>(step) + 1)));
        EXPECT_EQ(read_file(file("Tools.tbx")), before);
    }
    // Tools.tbx is the one expected entry, so a temporary file left behind by any of the four
    // failed saves would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary file left";

    // A folder that cannot be written.
    if (geteuid() != 0) {
        ::chmod(folder.path().c_str(), 0555);
        // A save puts a new file next to the old one, so it is the folder's permissions that stop
        // it, although the toolbox file itself may be written. The mode is restored at once, so
        // that later steps can use the folder again.
        EXPECT_TRUE(FAILED(owner->put_Alias(bstr(L"c").get())));
        ::chmod(folder.path().c_str(), 0755);
        EXPECT_EQ(read_file(file("Tools.tbx")), before);
    }
    EXPECT_EQ(tool_names(load("Tools.tbx").get()), (std::vector<std::wstring>{L"Clip"}));
}

// A rename whose save fails reports the failure and is taken back: the file keeps its name
// and its bytes, the toolbox its names, and no event is fired.
TEST_F(WerkbinTest, ARenameWhoseSaveFailsIsTakenBack)
{
    com_ptr<IWerkbin> box = create("Tools.tbx");
    com_ptr<IGPTool> live = add_tool(box.get(), vorn_tool_kind_script, L"Clip", L"Kit");
    // The edit is made on the live tool and is not stored yet. It must survive the failed renames
    // in memory and reach the file with the rename that works.
    ASSERT_EQ(live->put_DisplayName(bstr(L"Clip it").get()), S_OK);
    const std::string before = read_file(file("Tools.tbx"));
    auto* sink = new Sink();
    const DWORD first = advise(box.get(), IID_IWerkbinEvents, sink);
    const DWORD second = advise(box.get(), IID_IWerkbinEvents2, sink);
    const struct {
        const char* name;
        storage_io::commit_step fail_at;
    } rows[] = {
        {"no temporary file", storage_io::commit_step::create_temporary},
        {"a failed write", storage_io::commit_step::write},
        {"a failed sync", storage_io::commit_step::sync},
        {"the new file not moved into place", storage_io::commit_step::rename},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sink->log.clear();
        {
            // The counter's scope ends before the checks, which takes the fault away again. The
            // successful rename at the end depends on that.
            CommitCounter counter;
            counter.fail_at = row.fail_at;
            EXPECT_TRUE(FAILED(box.as<IDataset>()->Rename(bstr(L"Moved").get())));
        }
        EXPECT_EQ(read_file(file("Tools.tbx")), before);
        EXPECT_FALSE(fs::exists(file("Moved.tbx")));
        // The path, the display name and the name are checked one by one, because a rename changes
        // all three and each has to be taken back.
        EXPECT_EQ(text(&IWerkbin::get_PathName, box.get()), at("Tools.tbx"));
        EXPECT_EQ(display_name(box.get()), L"Tools");
        unique_bstr name;
        ASSERT_EQ(box.as<IDataset>()->get_Name(name.put()), S_OK);
        EXPECT_EQ(wide(name.get()), L"Tools");
        // Storing the live tool comes before the save and does happen, so its event is expected in
        // each round. The events of the rename itself may be fired only once the file is in place.
        EXPECT_EQ(sink->log, (std::vector<std::wstring>{L"stored"})) << "the live tool was stored; nothing renamed";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary file left";

    // The next rename writes the tool's edit under the new name.
    sink->log.clear();
    ASSERT_EQ(box.as<IDataset>()->Rename(bstr(L"Moved").get()), S_OK);
    EXPECT_EQ(sink->log, (std::vector<std::wstring>{L"stored", L"renamed Tools Moved", L"display Tools Moved"}));
    unadvise(box.get(), IID_IWerkbinEvents, first);
    unadvise(box.get(), IID_IWerkbinEvents2, second);
    sink->Release();
    live = nullptr;
    // After the successful rename the old file must be gone as well: a rename moves the toolbox
    // and leaves no second copy under the former name.
    EXPECT_FALSE(fs::exists(file("Tools.tbx")));
    com_ptr<IWerkbin> again = load("Moved.tbx");
    com_ptr<IGPTool> clip;
    ASSERT_EQ(again->OpenTool(bstr(L"Clip").get(), clip.put()), S_OK);
    unique_bstr shown;
    clip->get_DisplayName(shown.put());
    EXPECT_EQ(wide(shown.get()), L"Clip it");
}

// A tool's metadata edit commits the tool: a commit the disk refuses is the edit's answer,
// and the file stays as it was.
TEST_F(WerkbinTest, AToolMetadataEditWhoseStoreFailsIsReportedAndLeavesTheFile)
{
    com_ptr<IWerkbin> box = create("Tools.tbx");
    com_ptr<IGPTool> tool = add_tool(box.get(), vorn_tool_kind_script, L"Clip");
    const std::string before = read_file(file("Tools.tbx"));
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet, metadata.put_void()),
              S_OK);

    // The rows share one tool and run in this order: the two failures come first, while the file
    // can still be compared with its first state, and the row with a working disk comes last and
    // changes it.
    const struct {
        const char* name;
        std::optional<storage_io::commit_step> fail_at;
        bool succeeds;
    } rows[] = {
        {"write fails", storage_io::commit_step::write, false},
        {"rename fails", storage_io::commit_step::rename, false},
        {"disk works", std::nullopt, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CommitCounter counter;
        counter.fail_at = row.fail_at;
        // The same metadata object is set in every round and each time causes a save, so a retry
        // after a failure is not skipped as an unchanged value.
        const HRESULT hr = tool.as<IMetadata>()->put_Metadata(metadata.get());
        EXPECT_EQ(SUCCEEDED(hr), row.succeeds) << std::hex << hr;
        EXPECT_EQ(counter.commits, 1) << "the edit stores the tool";
        if (!row.succeeds) {
            EXPECT_EQ(read_file(file("Tools.tbx")), before);
        }
        com_ptr<IPropertySet> held;
        EXPECT_EQ(tool.as<IMetadata>()->get_Metadata(held.put()), S_OK);
        // Compares the pointers and not the contents: even after a failed store the tool holds the
        // very object it was given.
        EXPECT_EQ(held.get(), metadata.get()) << "kept in memory for a later store";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1) << "no temporary file left";
    EXPECT_EQ(tool_names(load("Tools.tbx").get()), (std::vector<std::wstring>{L"Clip"}));
}

// Two live tools of two kinds and one new name. Whichever way the second tool reaches the
// name (its setter, a store or a save after its name was set past the setter's check), it is
// refused and nothing is written: the file keeps each tool's stream under its own name object,
// so every tool loads again with its kind.
TEST_F(WerkbinTest, TwoLiveToolsNeverShareOneName)
{
    struct context {
        IWerkbin* box;
        IGPTool* one;  // a script tool "One"
        IGPTool* two;  // a model tool "Two"
        // A reference, so that an operation that makes a legitimate save on its way can replace
        // the snapshot. The check that a refused step writes nothing then compares with the state
        // right before that step.
        std::string& before;
        const fs::path& file;
    };
    // The operation makes its preparations with checks of its own and returns the result of its
    // last step, which the loop compares with expected. The other fields say what the error info,
    // a later save and a fresh load must show.
    struct row {
        const char* name;
        std::function<HRESULT(context&)> operation;  // ends with the step under test
        HRESULT expected;
        const wchar_t* error_text;  // null: no error info
        bool save_after;            // a save follows, and succeeds
        // What a fresh load of the file finds, name and kind.
        std::vector<std::pair<std::wstring, LONG>> reloaded;
    } rows[] = {
        {"second rename onto a name pending for another tool",
         [](context& c) {
             // The new name of the script tool is only pending here, since nothing was stored. The
             // second setter must look at the names of live tools too, because the file still
             // lists "One".
             EXPECT_EQ(c.one->put_Name(bstr(L"Same").get()), S_OK);
             return c.two->put_Name(bstr(L"Same").get());
         },
         E_INVALIDARG, nullptr, true, {{L"Same", vorn_tool_kind_script}, {L"Two", vorn_tool_kind_model}}},
        {"store of a name another tool stored meanwhile",
         [](context& c) {
             EXPECT_EQ(c.one->put_Name(bstr(L"Same").get()), S_OK);
             EXPECT_EQ(c.one->CommitToToolbox(), S_OK);
             // Sets the name without going through put_Name and its check, so the store is the
             // step that has to notice the clash. The snapshot is taken after the first tool's
             // store, which did write.
             GPTool::FromUnknown(c.two)->SetStoredName(L"Same");
             c.before = read_file(c.file);
             return c.two->CommitToToolbox();
         },
         E_INVALIDARG, L"tool already exists", false, {{L"Same", vorn_tool_kind_script}, {L"Two", vorn_tool_kind_model}}},
        {"save while two live tools go by one name",
         [](context& c) {
             EXPECT_EQ(c.one->put_Name(bstr(L"Same").get()), S_OK);
             GPTool::FromUnknown(c.two)->SetStoredName(L"Same");
             // Changes only the alias, but a save stores the live tools as well and so meets two
             // of them under one name. It is refused as a whole: the file keeps One and Two, and
             // the pending name of the first is not written either.
             return c.box->put_Alias(bstr(L"saved").get());
         },
         E_INVALIDARG, L"tool already exists", false, {{L"One", vorn_tool_kind_script}, {L"Two", vorn_tool_kind_model}}},
        {"new tool named as another tool's pending name",
         [](context& c) {
             EXPECT_EQ(c.one->put_Name(bstr(L"Same").get()), S_OK);
             com_ptr<IGPTool> made;
             // The name is taken by a rename that is not stored yet, so the new tool is created as
             // "Same1" instead of being refused. The first tool can then be stored as "Same", and
             // all three are found after the reload.
             EXPECT_EQ(c.box->CreateTool(vorn_tool_kind_model, bstr(L"Same").get(), bstr(L"Made").get(), nullptr, nullptr,
                                         nullptr, made.put()),
                       S_OK);
             EXPECT_EQ(made ? made->CommitToToolbox() : E_FAIL, S_OK);
             c.before = read_file(c.file);
             return c.one->CommitToToolbox();
         },
         S_OK, nullptr, false,
         {{L"Same", vorn_tool_kind_script}, {L"Same1", vorn_tool_kind_model}, {L"Two", vorn_tool_kind_model}}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // CreateNew refuses a path where a file exists, so the file of the previous row has to go
        // first.
        fs::remove(file("Tools.tbx"));
        {
            com_ptr<IWerkbin> box = create("Tools.tbx");
            com_ptr<IGPTool> one = add_tool(box.get(), vorn_tool_kind_script, L"One");
            com_ptr<IGPTool> two = add_tool(box.get(), vorn_tool_kind_model, L"Two");
            ASSERT_TRUE(one && two);
            std::string before = read_file(file("Tools.tbx"));
            // The braces matter: in this form of initialization the temporary path bound to the
            // reference member lives as long as c does.
            context c{box.get(), one.get(), two.get(), before, file("Tools.tbx")};
            // Error info stays with the thread until it is taken, so text left by an earlier call
            // would otherwise be read as coming from this operation.
            runtime_test::clear_error_state();
            EXPECT_EQ(r.operation(c), r.expected);
            const auto error = runtime_test::take_error_info();
            // Works both ways: a row with a text needs error info, and a row without one must have
            // left none.
            EXPECT_EQ(error.present, r.error_text != nullptr);
            if (r.error_text != nullptr) {
                EXPECT_EQ(error.description, r.error_text);
            }
            if (FAILED(r.expected)) {
                EXPECT_EQ(read_file(file("Tools.tbx")), before) << "a refused step writes nothing";
            }
            if (r.save_after) {
                // Shows that the refusal left the toolbox usable. The save also writes the pending
                // rename of the first tool, which is why that row expects "Same" and no longer
                // "One".
                EXPECT_EQ(box->put_Alias(bstr(L"next").get()), S_OK);
            }
        }
        com_ptr<IWerkbin> again = load("Tools.tbx");
        std::vector<std::pair<std::wstring, LONG>> found;
        // The kind is compared in the listing entry and in the opened tool. If two tools had
        // shared one stream, one of them would open as the other's kind.
        for (const auto& [key, item] : raw(again.get())->Cache()) {
            LONG kind = 0;
            ASSERT_TRUE(item.name);
            item.name->get_ToolType(&kind);
            found.emplace_back(key, kind);
            com_ptr<IGPTool> opened;
            ASSERT_EQ(again->OpenTool(bstr(key).get(), opened.put()), S_OK) << text::to_utf8(key);
            LONG opened_kind = 0;
            ASSERT_EQ(opened->get_ToolType(&opened_kind), S_OK);
            EXPECT_EQ(opened_kind, kind) << text::to_utf8(key);
        }
        EXPECT_EQ(found, r.reloaded);
    }
}

// The same with the tool kinds that the library's start-up registers, a function tool and a
// custom tool, which store different streams: a toolbox file saved after the refused rename
// loads each tool again with its kind.
class WerkbinModuleTest : public core_test::CountedTest {
protected:
    // Registers no test tools, unlike the fixture above, so these tests run with the tools the
    // library itself makes and with the streams those write.
    void SetUp() override
    {
        CountedTest::SetUp();
        // Brings the module in: its attach registers the tool kinds.
        com_ptr<IClassFactory> factory;
        // The factory is not used and is released on return; the call is made for the registration
        // it triggers.
        ASSERT_EQ(DllGetClassObject(CLSID_WerkbinName, IID_IClassFactory, factory.put_void()), S_OK);
    }

    std::wstring path() const { return text::from_utf8((folder.path() / "Legacy.tbx").string()); }

    system_test::scratch_folder folder;
    core_test::ScopedSetting metadata_folder{L"VORN_METADATA_DIR", text::from_utf8(folder.path().string()).c_str()};
    core_test::ScopedSetting hidden{L"VORN_HIDDEN_TOOLS", L""};
};

TEST_F(WerkbinModuleTest, TwoToolKindsRenamedOntoOneNameStayLoadableAfterASave)
{
    // Loads the file into a new object on each call, so the result shows the file's state at that
    // moment while the first toolbox is still alive.
    const auto reloaded = [this] {
        auto* loaded = new Werkbin();
        com_ptr<IWerkbin> again;
        again.attach(static_cast<IWerkbin3*>(loaded));
        EXPECT_EQ(loaded->Load(path()), S_OK);
        // Each stored tool by name, with the kind it loads as.
        std::vector<std::pair<std::wstring, LONG>> found;
        for (const auto& [key, item] : loaded->Cache()) {
            com_ptr<IGPTool> tool;
            LONG kind = 0;
            // A tool that cannot be opened, or cannot tell its kind, is listed with -1 instead of
            // ending the lambda, so the comparison shows which tool was lost. The second call is
            // made only when the first gave a tool.
            if (again->OpenTool(bstr(key).get(), tool.put()) != S_OK || FAILED(tool->get_ToolType(&kind)))
                kind = -1;
            found.emplace_back(key, kind);
        }
        return found;
    };
    auto* made = new Werkbin();
    com_ptr<IWerkbin> box;
    box.attach(static_cast<IWerkbin3*>(made));
    ASSERT_EQ(made->CreateNew(bstr(path()).get()), S_OK);
    com_ptr<IGPTool> custom, function;
    ASSERT_EQ(box->CreateTool(vorn_tool_kind_custom, bstr(L"One").get(), bstr(L"One").get(), nullptr, nullptr, nullptr,
                              custom.put()),
              S_OK);
    ASSERT_EQ(custom->CommitToToolbox(), S_OK);
    // The custom tool is renamed onto the name that a new function tool then takes from its
    // function; the function tool's store is the second to reach that name.
    ASSERT_EQ(custom->put_Name(bstr(L"EchoText").get()), S_OK);
    // Created under a name that is free, so the creation itself has no clash. The clash comes only
    // from the function set below.
    ASSERT_EQ(box->CreateTool(vorn_tool_kind_function, bstr(L"Fn").get(), bstr(L"Fn").get(), nullptr, nullptr, nullptr,
                              function.put()),
              S_OK);
    com_ptr<IGPFunctionFactory> functions = core_test::make_framework<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
    ASSERT_TRUE(functions);
    com_ptr<IGPFunction> echo;
    ASSERT_EQ(functions->GetFunction(bstr(L"EchoText").get(), echo.put()), S_OK);
    ASSERT_EQ(function.as<IGPFunctionTool>()->put_Function(echo.get()), S_OK);

    // Taken after the rename and the new function tool, neither of which has been stored, so the
    // file still holds just the custom tool as "One".
    const std::string before = read_file(folder.path() / "Legacy.tbx");
    runtime_test::clear_error_state();
    EXPECT_EQ(function->CommitToToolbox(), E_INVALIDARG);
    EXPECT_EQ(runtime_test::take_error_info().description, L"tool already exists");
    // Compared inside EXPECT_TRUE, so a mismatch prints the message and not the two binary
    // contents.
    EXPECT_TRUE(read_file(folder.path() / "Legacy.tbx") == before) << "the refused store writes nothing";
    EXPECT_EQ(reloaded(), (std::vector<std::pair<std::wstring, LONG>>{{L"One", vorn_tool_kind_custom}}));

    // Once the custom tool goes by another name, both are stored, each loading as its kind.
    ASSERT_EQ(custom->put_Name(bstr(L"Other").get()), S_OK);
    // The order shows that a pending name is enough: the custom tool has only been given the name
    // "Other" and is not stored yet, but "EchoText" is already free for the function tool.
    ASSERT_EQ(function->CommitToToolbox(), S_OK);
    ASSERT_EQ(custom->CommitToToolbox(), S_OK);
    EXPECT_EQ(reloaded(), (std::vector<std::pair<std::wstring, LONG>>{{L"EchoText", vorn_tool_kind_function},
                                                                      {L"Other", vorn_tool_kind_custom}}));
}

TEST_F(WerkbinModuleTest, AModelToolIsStoredAndReopensWithItsModelAndParameters)
{
    auto* made = new Werkbin();
    com_ptr<IWerkbin> box;
    box.attach(static_cast<IWerkbin3*>(made));
    ASSERT_EQ(made->CreateNew(bstr(path()).get()), S_OK);
    com_ptr<IGPTool> tool;
    ASSERT_EQ(box->CreateTool(vorn_tool_kind_model, bstr(L"Model").get(), bstr(L"Model").get(), bstr(L"about").get(), nullptr,
                              nullptr, tool.put()),
              S_OK);
    const auto model_tool = tool.as<IGPModelTool>();
    ASSERT_TRUE(model_tool);
    com_ptr<IUnknown> model;
    ASSERT_EQ(model_tool->get_Model(model.put()), S_OK);
    com_ptr<IGPDataType> type = core_test::make_framework<IGPDataType>(CLSID_GPString);
    // Puts a string variable with the ID 1 and the name "In" into the model. The parameter is
    // added below by that name, and after the reload the element is looked up by that ID.
    model_component::add_variable(com_ptr<IUnknown>(model).as<IMdModel>().get(), 1, L"In", type.get(), nullptr);
    ASSERT_EQ(model_tool->AddParameter(bstr(L"In").get()), S_OK);
    // Set to the value that differs from the one the flag variable starts with further down, so
    // the final check needs a real answer from the reopened tool.
    ASSERT_EQ(tool.as<IGPToolBackgroundImpl>()->put_CanRunInBackground(VARIANT_TRUE), S_OK);
    ASSERT_EQ(tool->CommitToToolbox(), S_OK);

    // A second object is loaded while the first is still held, so the tool opened from it is built
    // from the stored file and not taken from the first toolbox's cache.
    auto* loaded = new Werkbin();
    com_ptr<IWerkbin> again;
    again.attach(static_cast<IWerkbin3*>(loaded));
    ASSERT_EQ(loaded->Load(path()), S_OK);
    com_ptr<IGPTool> reopened;
    ASSERT_EQ(again->OpenTool(bstr(L"Model").get(), reopened.put()), S_OK);
    LONG kind = 0;
    ASSERT_EQ(reopened->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_model);
    unique_bstr description;
    reopened->get_Description(description.put());
    // A null BSTR stands for an empty string, but std::wstring must not be built from a null
    // pointer, hence the substitute.
    EXPECT_EQ(std::wstring(description.get() ? description.get() : L""), L"about");
    com_ptr<IArray> parameters;
    ASSERT_EQ(reopened->get_ParameterInfo(parameters.put()), S_OK);
    LONG count = 0;
    // One parameter is expected, the one added for "In". The ID lookup further down shows that the
    // model behind it came back as well and not merely the parameter list.
    parameters->get_Count(&count);
    EXPECT_EQ(count, 1);
    const auto reopened_model_tool = reopened.as<IGPModelTool>();
    ASSERT_TRUE(reopened_model_tool);
    com_ptr<IUnknown> reopened_model;
    ASSERT_EQ(reopened_model_tool->get_Model(reopened_model.put()), S_OK);
    com_ptr<IMdElement> element;
    EXPECT_EQ(com_ptr<IUnknown>(reopened_model).as<IMdModel>()->FindElement(1, element.put()), S_OK);
    VARIANT_BOOL background = VARIANT_FALSE;
    EXPECT_EQ(reopened.as<IGPToolBackgroundImpl>()->get_CanRunInBackground(&background), S_OK);
    EXPECT_EQ(background, VARIANT_TRUE);
}

// ---- delete and copy ------------------------------------------------------------------------------------

TEST_F(WerkbinTest, DeleteRemovesTheFileAndLeavesTheWorkspace)
{
    // The test keeps the first reference to the workspace, so the counter can still be read after
    // the toolbox is gone.
    auto* workspace = new Folder(at(""));
    com_ptr<IWerkbin> box = create("Tools.tbx");
    box.as<IWerkbinImpl>()->putref_Workspace(workspace);
    auto* sink = new Sink();
    const DWORD cookie = advise(box.get(), IID_IWerkbinEvents, sink);
    ASSERT_EQ(box.as<IDataset>()->Delete(), S_OK);
    EXPECT_FALSE(fs::exists(file("Tools.tbx")));
    EXPECT_EQ(workspace->removed, 1);
    EXPECT_EQ(sink->log, (std::vector<std::wstring>{L"deleted"}));
    // Deleting again succeeds with nothing left to do, and CanDelete agrees. Renaming has no file
    // to work on any more and fails with E_UNEXPECTED.
    EXPECT_EQ(box.as<IDataset>()->Delete(), S_OK);
    VARIANT_BOOL can = VARIANT_FALSE;
    EXPECT_EQ(box.as<IDataset>()->CanDelete(&can), S_OK);
    EXPECT_EQ(can, VARIANT_TRUE);
    EXPECT_EQ(box.as<IDataset>()->Rename(bstr(L"x").get()), E_UNEXPECTED);
    unadvise(box.get(), IID_IWerkbinEvents, cookie);
    sink->Release();
    // Releases the last reference to the toolbox before the count is read again, so that a second
    // removal made by its destruction would show.
    box = nullptr;
    EXPECT_EQ(workspace->removed, 1) << "a deleted toolbox has left its workspace already";
    workspace->Release();
}

TEST_F(WerkbinTest, CopyOntoItsOwnFolderAndNameCopiesTheFile)
{
    auto* factory = new FolderFactory();
    // While this object lives, creating the toolbox workspace factory yields the test's factory.
    // Each request adds a reference for its caller, and the test's own is released at the end.
    runtime_test::registered_class factory_class(CLSID_ToolboxWorkspaceFactory, [factory] {
        factory->AddRef();
        return factory->unknown();
    });
    com_ptr<IWerkbin> box = create("Tools.tbx");
    add_tool(box.get(), vorn_tool_kind_script, L"Clip");
    com_ptr<IWerkbin> copy;
    // The target is the folder and the file name of the toolbox itself. The taken name gets " (2)"
    // before the extension, so the source is not overwritten by its own copy.
    ASSERT_EQ(raw(box.get())->CopyToFolder(at(""), L"Tools.tbx", copy.put()), S_OK);
    ASSERT_TRUE(copy);
    EXPECT_EQ(read_file(file("Tools (2).tbx")), read_file(file("Tools.tbx")));
    EXPECT_EQ(text(&IWerkbin::get_PathName, copy.get()), at("Tools (2).tbx"));
    EXPECT_EQ(tool_names(copy.get()), (std::vector<std::wstring>{L"Clip"}));
    // Without a file name there is nothing to copy to, and the call fails instead of making up a
    // name.
    EXPECT_EQ(raw(box.get())->CopyToFolder(at(""), L"", copy.put()), E_FAIL);
    copy = nullptr;
    factory->Release();
}

// ---- the current directory -------------------------------------------------------------------------------

TEST_F(WerkbinTest, TheCurrentDirectoryComesBackAfterToolLoadsAndStores)
{
    // A working folder whose path is longer than the old fixed buffers held.
    fs::path deep = folder.path();
    // Each pass adds 41 characters, a slash and forty letters, so the components stay short while
    // the whole grows. From a folder path of 20 characters it goes on past 266 and stops at 307.
    while (deep.string().size() <= 300)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    // The toolbox sits in a folder that is not the working folder, so a switch to the toolbox's
    // folder that was not undone would show in the checks below.
    fs::create_directory(file("box"));
    {
        com_ptr<IWerkbin> box = create("box/Tools.tbx");
        add_tool(box.get(), vorn_tool_kind_script, L"Clip");
    }
    const std::wstring start = CurrentDirectory();
    {
        // Declared first in the block and so destroyed last: the toolbox and the tool are released
        // while the deep folder is still current, and only then does the directory go back to
        // start.
        GPSwitchDir into{String(text::from_utf8(deep.string()))};
        com_ptr<IWerkbin> box = load("box/Tools.tbx");
        com_ptr<IGPTool> tool;
        ASSERT_EQ(box->OpenTool(bstr(L"Clip").get(), tool.put()), S_OK);
        // Checked after the load and again after the store, because each of them could change the
        // directory on its own.
        EXPECT_EQ(CurrentDirectory(), text::from_utf8(deep.string()));
        ASSERT_EQ(tool->CommitToToolbox(), S_OK);
        EXPECT_EQ(CurrentDirectory(), text::from_utf8(deep.string()));
    }
    EXPECT_EQ(CurrentDirectory(), start);
}

// ---- a system toolbox -------------------------------------------------------------------------------------

TEST_F(WerkbinTest, ASystemToolboxReadsItsSideFileOnlyUnderACleanAlias)
{
    // Lies outside the scratch folder, so what the test creates here is not cleaned up with that
    // folder and is removed by hand in each round.
    const fs::path system = core_test::system_toolbox_root() / "System";
    const fs::path metadata = folder.path() / "meta";
    fs::create_directory(metadata);
    core_test::ScopedSetting metadata_setting{L"VORN_METADATA_DIR", text::from_utf8(metadata.string()).c_str()};
    const std::string side = "<metadata><dataIdInfo><idAbs>Side</idAbs></dataIdInfo></metadata>";
    // The side file is named after the alias, so the alias "clean" leads to clean_toolbox.xml in
    // the metadata folder.
    std::ofstream(metadata / "clean_toolbox.xml") << side;
    // Placed one level up, exactly where the alias "../x" would lead from the metadata folder.
    // Since the file exists there with the same text, not finding the text means that the alias
    // was not followed, and not that the file was absent.
    std::ofstream(folder.path() / "x_toolbox.xml") << side;
    auto* workspace = new Folder(text::from_utf8(system.string()));

    for (const auto& [alias, read] : {std::pair{L"clean", true}, std::pair{L"../x", false}}) {
        SCOPED_TRACE(text::to_utf8(alias));
        {
            com_ptr<IWerkbin> box = make();
            ASSERT_EQ(file_system(box.get())->CreateNew(bstr(text::from_utf8((system / "Sys.tbx").string())).get()), S_OK);
            ASSERT_EQ(box->put_Alias(bstr(alias).get()), S_OK);
        }
        Werkbin* box = nullptr;
        com_ptr<IWerkbin> owner = make(&box);
        // Both this workspace and the location are needed for a system toolbox, so it is set
        // before the load that looks for the side file.
        box->putref_Workspace(workspace);
        ASSERT_EQ(box->Load(text::from_utf8((system / "Sys.tbx").string())), S_OK);
        com_ptr<IPropertySet> loaded;
        owner.as<IMetadata>()->get_Metadata(loaded.put());
        unique_variant value;
        // The tests are chained so that the value is looked at only when metadata was loaded, the
        // property exists and it is a string. Any miss counts as not read.
        const bool found = loaded && loaded->GetProperty(bstr(L"dataIdInfo/idAbs").get(), value.get()) == S_OK &&
                           value.get()->vt == VT_BSTR && wide(value.get()->bstrVal) == L"Side";
        EXPECT_EQ(found, read);
        owner = nullptr;
        // Done after the toolbox is released, and needed before the next round, because CreateNew
        // refuses a path that is in use.
        fs::remove(system / "Sys.tbx");
    }
    workspace->Release();
}

TEST_F(WerkbinTest, ASystemToolboxTakesItsLocalizedTexts)
{
    const fs::path system = core_test::system_toolbox_root() / "System";
    const fs::path help = folder.path() / "help";
    fs::create_directories(help / "Toolboxes");
    core_test::ScopedSetting help_setting{L"VORN_HELP_DIRS", text::from_utf8(help.string()).c_str()};
    {
        // Builds the text file with the library's own serializer: an array with one localizer,
        // whose "Name" says which tool it is for and whose "DisplayName" gives the text to show.
        com_ptr<IArray> localizers;
        ASSERT_EQ(AfCreateInstance(CLSID_Array, nullptr, 23, uuidof<IArray>(), localizers.put_void()), S_OK);
        com_ptr<IFrameworkObject> localizer;
        ASSERT_EQ(AfCreateInstance(CLSID_GPToolLocalizer, nullptr, 23, uuidof<IFrameworkObject>(), localizer.put_void()), S_OK);
        localizer->Bag()->set_text(L"Name", L"Clip");
        localizer->Bag()->set_text(L"DisplayName", L"Ausschneiden");
        localizers->Add(localizer.as<IUnknown>().get());
        com_ptr<IXMLSerializer> serializer;
        ASSERT_EQ(AfCreateInstance(CLSID_XMLSerializer, nullptr, 23, uuidof<IXMLSerializer>(), serializer.put_void()), S_OK);
        unique_bstr xml;
        ASSERT_EQ(serializer->WriteObjectToString(localizers.get(), nullptr, nullptr, xml.put()), S_OK);
        std::string written = text::to_utf8(wide(xml.get()));
        // "<Object" is seven characters long, so the attribute goes in right behind the name of
        // the first such element. It carries the display name of the toolbox, while the array
        // items carry those of the tools.
        written.insert(written.find("<Object") + 7, " displayname=\"Werkzeuge\"");
        // Has the base name of the toolbox, Loc.xml for Loc.tbx, under Toolboxes in the help
        // folder that the setting names.
        std::ofstream(help / "Toolboxes" / "Loc.xml") << written;
    }
    const std::wstring path = text::from_utf8((system / "Loc.tbx").string());
    {
        com_ptr<IWerkbin> box = make();
        ASSERT_EQ(file_system(box.get())->CreateNew(bstr(path).get()), S_OK);
        // Stored with "Clip" as its display name as well, so a different text after the load can
        // have come only from the localizer.
        add_tool(box.get(), vorn_tool_kind_script, L"Clip");
    }
    auto* workspace = new Folder(text::from_utf8(system.string()));
    {
        Werkbin* box = nullptr;
        com_ptr<IWerkbin> owner = make(&box);
        box->putref_Workspace(workspace);
        ASSERT_EQ(box->Load(path), S_OK);
        // The display name comes from the inserted attribute, and the tool's from the localizer
        // that matches "Clip". The names by which toolbox and tool are found stay the same.
        EXPECT_EQ(display_name(owner.get()), L"Werkzeuge");
        com_ptr<IGPTool> tool;
        ASSERT_EQ(owner->OpenTool(bstr(L"Clip").get(), tool.put()), S_OK);
        unique_bstr shown;
        tool->get_DisplayName(shown.put());
        EXPECT_EQ(wide(shown.get()), L"Ausschneiden");
    }
    {
        // Loads the same file from the same place with the same help setting, and only the
        // workspace is missing. The display name falls back to the file's base name.
        Werkbin* box = nullptr;
        com_ptr<IWerkbin> owner = make(&box);
        ASSERT_EQ(box->Load(path), S_OK);
        EXPECT_EQ(display_name(owner.get()), L"Loc") << "without its workspace a toolbox is not a system toolbox";
    }
    workspace->Release();
    fs::remove(system / "Loc.tbx");
}

}  // namespace
