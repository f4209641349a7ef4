/*
 * Exercises the toolbox base class through box, the test toolbox that the shared fixture supplies.
 * The fixture's add puts named entries into the cache and open turns an entry into a live tool;
 * the tests then inspect the cache itself as well as the results. Keys ignore the case of ASCII
 * letters, and an entry's instance pointer is set only while its tool is live, so several tests
 * rename or drop a tool and read the entry again. The event tests connect sinks that write to one
 * shared log, whose order shows who was called when.
 */
#include "core/WerkbinBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <utility>

#include "com/class_ids.h"
#include "core/tool_factory.h"
#include "core_test_support.h"
#include "test_werkbin.h"
#include "platform/text.h"

namespace {

using core_test::bstr;
using core_test::TestTool;
using core_test::wide;

using core_test::CacheName;
using core_test::TestWerkbin;
using WerkbinBaseTest = core_test::WerkbinFixture;

TEST_F(WerkbinBaseTest, AnswersItsInterfacesWithOneTableForTheLaterGenerations)
{
    com_ptr<IWerkbin2> second;
    com_ptr<IWerkbin3> third;
    ASSERT_EQ(box->werkbin()->QueryInterface(second.put()), S_OK);
    ASSERT_EQ(box->werkbin()->QueryInterface(third.put()), S_OK);
    // The casts convert the pointers without a query, so equality means both interfaces sit at one
    // address in the object. Separate tables would still answer S_OK above but fail here.
    EXPECT_EQ(static_cast<IUnknown*>(second.get()), static_cast<IUnknown*>(third.get()));
    EXPECT_EQ(WerkbinBase::FromUnknown(box->werkbin()), box);
    for (const IID& iid : {uuidof<IDataset>(), uuidof<IWerkbinImpl>(), uuidof<IGPToolCache>(), uuidof<IMetadata>(),
                           uuidof<IMetadataEdit>(), uuidof<IDocumentVersion>(), uuidof<IConnectionPointContainer>()}) {
        com_ptr<IUnknown> answered;
        EXPECT_EQ(box->werkbin()->QueryInterface(iid, answered.put_void()), S_OK);
    }
    LONG version = 0;
    com_ptr<IDocumentVersion> document = box->werkbin() ? com_ptr<IWerkbin>(box->werkbin()).as<IDocumentVersion>() : nullptr;
    EXPECT_EQ(document->get_DocumentVersion(&version), S_OK);
    EXPECT_EQ(version, 209);
    com_ptr<IConnectionPointContainer> container = com_ptr<IWerkbin>(box->werkbin()).as<IConnectionPointContainer>();
    for (const IID* iid : {&IID_IWerkbinEvents, &IID_IWerkbinEvents2, &IID_IWerkbinImplEvents}) {
        com_ptr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(*iid, point.put()), S_OK);
    }
}

TEST_F(WerkbinBaseTest, DisplayNameOverrideWinsWhenNotEmpty)
{
    com_ptr<IWerkbin3> third = com_ptr<IWerkbin>(box->werkbin()).as<IWerkbin3>();
    unique_bstr text;
    box->set_display_names(L"Stored", L"Localized");
    ASSERT_EQ(third->get_DisplayName(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Localized");
    box->set_display_names(L"Stored", L"");
    ASSERT_EQ(third->get_DisplayName(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Stored");
}

TEST_F(WerkbinBaseTest, EmptyNamesBecomeWarpedNamesAndAKeyClashKeepsTheFirst)
{
    CacheName* first = add(L"");
    CacheName* second = add(L"");
    EXPECT_EQ(first->name, L"warpedName1");
    EXPECT_EQ(second->name, L"warpedName2");

    add(L"Clip", L"first");
    // CLIP matches the key Clip, so the add answers S_FALSE and the count stays at 3: two warped
    // names and Clip. S_FALSE is a success code, so a caller that tests only SUCCEEDED does not
    // notice the refusal.
    add(L"CLIP", L"second", S_FALSE);
    ASSERT_EQ(box->Cache().size(), 3u);
    unique_bstr display;
    box->Cache().find(L"clip")->second.name->get_DisplayName(display.put());
    EXPECT_EQ(wide(display.get()), L"first");
    EXPECT_TRUE(open(L"cLiP"));
}

TEST_F(WerkbinBaseTest, NamesOutsideAsciiAreFoundOnlyWithTheSameUnits)
{
    add(L"\u00C9tude");
    // Case is folded for ASCII letters only: É and é are different units and do not match, while
    // TUDE and tude do, so the next lookup succeeds.
    open(L"\u00E9tude", E_FAIL);
    EXPECT_TRUE(open(L"\u00C9TUDE"));
}

TEST_F(WerkbinBaseTest, OpenReleaseAndReopenFromBytes)
{
    add(L"Clip", L"Clip it");
    com_ptr<IGPTool> tool = open(L"Clip");
    ASSERT_TRUE(tool);
    com_ptr<IGPTool> again = open(L"clip");
    EXPECT_EQ(tool.get(), again.get());
    // The second open was answered from the live instance, so only one tool was built.
    EXPECT_EQ(box->made, 1);
    unique_bstr display;
    tool->get_DisplayName(display.put());
    EXPECT_EQ(wide(display.get()), L"Clip it");

    // The tool keeps its toolbox alive and clears its entry when it goes.
    EXPECT_NE(box->Cache().begin()->second.instance, nullptr);
    // Both references must go before the entry clears, as tool and again point to the same object.
    // The entry's own pointer is not counted; if it were, the tool would stay alive and the check
    // below would fail.
    tool = nullptr;
    again = nullptr;
    EXPECT_EQ(box->Cache().begin()->second.instance, nullptr);
    com_ptr<IGPTool> reopened = open(L"Clip");
    EXPECT_EQ(box->made, 2);
    EXPECT_EQ(box->ReleaseToolInstance(reopened.get()), S_OK);
    EXPECT_EQ(box->ReleaseToolInstance(reopened.get()), S_FALSE);
    EXPECT_EQ(box->ReleaseToolInstance(nullptr), E_POINTER);
}

TEST_F(WerkbinBaseTest, OpenToolRefusals)
{
    add(L"Clip");
    com_ptr<IGPTool> tool;
    EXPECT_EQ(box->OpenTool(bstr(L"Clip").get(), nullptr), E_POINTER);
    EXPECT_EQ(box->OpenTool(nullptr, tool.put()), E_INVALIDARG);
    EXPECT_EQ(box->OpenTool(bstr(L"").get(), tool.put()), E_INVALIDARG);
    EXPECT_EQ(box->OpenTool(bstr(L"Missing").get(), tool.put()), E_FAIL);
    // Bytes that do not load make no tool, and the failed tool is gone again.
    box->Cache().begin()->second.bytes = core_test::memory_stream();
    EXPECT_EQ(box->OpenTool(bstr(L"Clip").get(), tool.put()), E_FAIL);
    // A pointer left here would be handed out by the next open of Clip, after its object was
    // destroyed.
    EXPECT_EQ(box->Cache().begin()->second.instance, nullptr);
}

using core_test::FreshNames;

TEST_F(WerkbinBaseTest, RenamedToolIsFoundByInstanceAndReKeyed)
{
    FreshNames names;
    add(L"Clip");
    add(L"Other");
    com_ptr<IGPTool> tool = open(L"Clip");
    ASSERT_EQ(tool->put_Name(bstr(L"Cut").get()), S_OK);
    // put_Name changes the tool but not the cache, so the entry is still under Clip. A search by
    // the tool's current name would miss it.
    EXPECT_EQ(box->FindCacheItemByInstance(tool.get())->first, L"Clip");
    // Moves the entry from its old key to the current name. Instance pointer and bytes have to
    // move along, or the live tool could not be found and a released one not reopened.
    ASSERT_EQ(box->RefreshCacheItem(tool.get()), S_OK);
    EXPECT_EQ(names.made, 1);
    ASSERT_EQ(box->Cache().count(L"Cut"), 1u);
    EXPECT_EQ(box->Cache().count(L"Clip"), 0u);
    EXPECT_EQ(box->Cache().find(L"Cut")->second.instance, GPTool::FromUnknown(tool.get()));
    EXPECT_TRUE(box->Cache().find(L"Cut")->second.bytes);
    // Released under its new key, the tool still clears its entry.
    tool = nullptr;
    EXPECT_EQ(box->Cache().find(L"Cut")->second.instance, nullptr);

    TestTool stranger;
    stranger.SetStored(L"Nowhere", L"", 1);
    EXPECT_EQ(box->RefreshCacheItem(stranger.tool()), E_FAIL);
    EXPECT_EQ(box->RefreshCacheItem(nullptr), E_POINTER);
}

TEST_F(WerkbinBaseTest, AToolRenamedOntoAnotherEntrysKeyIsRefusedAndNothingMoves)
{
    add(L"Clip");
    add(L"Other");
    com_ptr<IGPTool> tool = open(L"Clip");
    com_ptr<IGPTool> other = open(L"Other");
    // Raw pointers kept for comparison only: finding the same name objects under both keys
    // afterwards shows that neither entry was replaced.
    const IGPToolName* clip_name = box->Cache().find(L"Clip")->second.name.get();
    const IGPToolName* other_name = box->Cache().find(L"Other")->second.name.get();
    // Past the setter's check, which refuses the name of a stored or a live tool.
    EXPECT_EQ(tool->put_Name(bstr(L"OTHER").get()), E_INVALIDARG);
    GPTool::FromUnknown(tool.get())->SetStoredName(L"OTHER");
    EXPECT_EQ(box->FindCacheItemByInstance(tool.get())->first, L"Clip") << "found by its instance";
    // An error text left by the put_Name refused above could otherwise pass for the one
    // CheckNameFree has to set.
    runtime_test::clear_error_state();
    EXPECT_EQ(box->CheckNameFree(tool.get()), E_INVALIDARG);
    EXPECT_EQ(runtime_test::take_error_info().description, L"tool already exists");
    // OTHER and Other are one key, so moving Clip there would overwrite the entry of a tool that
    // is still open. The clash has to be found before the old entry is taken out.
    EXPECT_EQ(box->RefreshCacheItem(tool.get()), E_INVALIDARG);
    ASSERT_EQ(box->Cache().size(), 2u);
    EXPECT_EQ(box->Cache().find(L"Clip")->second.name.get(), clip_name);
    EXPECT_EQ(box->Cache().find(L"Other")->second.name.get(), other_name);
    EXPECT_EQ(box->Cache().find(L"Other")->second.instance, GPTool::FromUnknown(other.get()));
    // A live tool's new name, not yet stored, is taken too.
    ASSERT_EQ(other->put_Name(bstr(L"Fresh").get()), S_OK);
    GPTool::FromUnknown(tool.get())->SetStoredName(L"Clip");
    EXPECT_EQ(tool->put_Name(bstr(L"fresh").get()), E_INVALIDARG);
    // The cache keys are still Clip and Other, since no refresh followed the rename. Fresh is
    // passed over because a live tool bears it, and the first number tried is 1.
    EXPECT_EQ(box->MakeDefaultToolName(L"Fresh", 3), L"Fresh1");
}

TEST_F(WerkbinBaseTest, DefaultNames)
{
    EXPECT_EQ(box->MakeDefaultToolName({}, vorn_tool_kind_script), L"Script");
    add(L"Model", L"Tool");
    add(L"model1", L"Tool 1");
    add(L"clip", L"tool 2");
    unique_bstr name;
    unique_bstr display;
    ASSERT_EQ(box->GetDefaultToolName(vorn_tool_kind_model, name.put(), display.put()), S_OK);
    // Model is taken, and Model1 is taken by model1 because tool names ignore case, so 2 is the
    // first free number. The display name is compared with display names alone, where nothing is
    // called Model, so it needs no number.
    EXPECT_EQ(wide(name.get()), L"Model2");
    EXPECT_EQ(wide(display.get()), L"Model");
    // Display names are compared with case: Tool and Tool 1 are taken, but the stored "tool 2"
    // does not block "Tool 2". The number follows a blank here, unlike in tool names.
    EXPECT_EQ(box->MakeDefaultDisplayName({}, vorn_tool_kind_custom), L"Tool 2");
    EXPECT_EQ(box->MakeDefaultToolName(L"Clip", vorn_tool_kind_script), L"Clip1");
    EXPECT_EQ(box->MakeDefaultToolName({}, vorn_tool_kind_server), L"ServerTool");
    EXPECT_EQ(box->MakeDefaultToolName({}, vorn_tool_kind_task), L"Tool");
    EXPECT_EQ(box->GetDefaultToolName(1, nullptr, display.put()), E_POINTER);

    const WerkbinBase::name_set taken{L"tools", L"Tools (2)", L"Tools2"};
    // Numbering starts at 2 here, not at 1 as for tool names. Tools is taken by tools and "Tools
    // (2)" is taken, so 3 follows. The format decides which entries are in the way: with %s%d it
    // is Tools2 that blocks the 2.
    EXPECT_EQ(WerkbinBase::MakeUniqueName(taken, L"Tools", L"%s (%d)"), L"Tools (3)");
    EXPECT_EQ(WerkbinBase::MakeUniqueName(taken, L"Tools", L"%s%d"), L"Tools3");
    EXPECT_EQ(WerkbinBase::MakeUniqueName(taken, L"Box", L"%s%d"), L"Box");
}

// "My task" as a tool name would be refused by the tool's own name check.
TEST_F(WerkbinBaseTest, TaskStartTextIsMadeAValidToolNameAlsoWhenGiven)
{
    add(L"mytask", L"Mytask");
    // The text is made valid first and compared afterwards: "My task" becomes Mytask, which mytask
    // already takes, so it gets 1. Compared first, "My task" would look free and the clash would
    // be missed.
    EXPECT_EQ(box->MakeDefaultToolName(L"My task", vorn_tool_kind_task), L"Mytask1");
    EXPECT_EQ(box->MakeDefaultDisplayName(L"My task", vorn_tool_kind_task), L"Mytask 1");
    EXPECT_EQ(box->MakeDefaultDisplayName(L"My task", vorn_tool_kind_script), L"My task") << "other kinds keep it";
    GPTool* made = nullptr;
    ASSERT_EQ(box->CreateNewTool(vorn_tool_kind_task, 1, L"My task", L"", L"", L"", nullptr, &made), S_OK);
    EXPECT_EQ(made->StoredName(), L"Mytask1");
    // Left empty, the display name follows the finished tool name, hence no blank before the 1 as
    // in the default display name above.
    EXPECT_EQ(made->StoredDisplayName(), L"Mytask1");
    // CreateNewTool hands out a counted reference through a raw pointer, so the test has to give
    // it back. The cast picks one of the several interfaces GPTool carries.
    static_cast<IGPTool*>(made)->Release();
}

TEST_F(WerkbinBaseTest, CreateNewToolGivesUniqueNamesAndTheCallerOwnsIt)
{
    add(L"clip", L"Clip");
    GPTool* made = nullptr;
    ASSERT_EQ(box->CreateNewTool(vorn_tool_kind_script, 12, L"Clip", L"", L"About", L"Set", nullptr, &made), S_OK);
    IGPTool* tool = made;
    EXPECT_EQ(made->StoredName(), L"Clip1");
    EXPECT_EQ(made->StoredDisplayName(), L"Clip1");
    EXPECT_EQ(made->StoredCategory(), L"Set");
    LONG id = 0;
    static_cast<IGPToolID*>(made)->get_ToolID(&id);
    EXPECT_EQ(id, 12);
    // Making a tool does not cache it: the one entry is the clip added above.
    EXPECT_EQ(box->Cache().size(), 1u);
    tool->Release();

    // A Python script tool could be made (the fixture registers the kind), yet is refused.
    EXPECT_EQ(box->CreateNewTool(vorn_tool_kind_python_script, 1, L"A", L"", L"", L"", nullptr, &made), E_FAIL);
    // made still held the address of the tool released above, so this shows that a failing call
    // writes null over an old pointer.
    EXPECT_EQ(made, nullptr);
    // A kind without a constructor makes no tool.
    EXPECT_EQ(box->CreateNewTool(8, 1, L"A", L"", L"", L"", nullptr, &made), E_FAIL);
    EXPECT_EQ(made, nullptr);
    // A name the tool refuses destroys it.
    EXPECT_EQ(box->CreateNewTool(vorn_tool_kind_script, 1, L"1bad", L"", L"", L"", nullptr, &made), E_INVALIDARG);
    EXPECT_EQ(made, nullptr);
}

TEST_F(WerkbinBaseTest, WithoutWorkspaceNotSystemAndDeletedFlagAnswersUnexpected)
{
    VARIANT_BOOL system = VARIANT_TRUE;
    EXPECT_EQ(box->impl()->get_IsSystemToolbox(&system), S_OK);
    EXPECT_EQ(system, VARIANT_FALSE);
    EXPECT_FALSE(IsSystemToolboxPath(L""));

    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(box->CanCopy(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(box->werkbin()->get_IsDeleted(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    add(L"Clip");
    box->mark_deleted();
    EXPECT_EQ(box->werkbin()->get_IsDeleted(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE) << "any set flag answers as VARIANT_TRUE";
    open(L"Clip", E_UNEXPECTED);
}

// ---- events -------------------------------------------------------------------------------

class EventSink final : public runtime_test::fake_object<IWerkbinEvents> {
public:
    explicit EventSink(std::vector<std::wstring>& log, std::wstring label) : m_log(log), m_label(std::move(label)) {}
    STDMETHODIMP OnToolboxDeleted() override { return S_OK; }
    STDMETHODIMP OnToolboxRenamed(BSTR, BSTR) override { return S_OK; }
    STDMETHODIMP OnToolAdded(IGPTool*) override { return S_OK; }
    STDMETHODIMP OnToolDeleted(IGPTool*) override { return note(L"deleted"); }
    STDMETHODIMP OnToolStored(IGPTool*) override { return note(L"stored"); }
    STDMETHODIMP OnToolChanged(IGPTool*) override { return note(L"changed"); }

    std::function<void()> during;

private:
    // Logs before it acts, so an action that throws or disconnects the sink still leaves its
    // entry. The E_FAIL lets the tests show that a sink's answer does not become the result of the
    // toolbox call.
    HRESULT note(const wchar_t* event)
    {
        m_log.push_back(m_label + L":" + event);
        // Taken out first: an action runs once and may drop the sink's connection.
        if (std::function<void()> action = std::exchange(during, nullptr))
            action();
        return E_FAIL;
    }
    std::vector<std::wstring>& m_log;
    std::wstring m_label;
};

class WerkbinEventsTest : public WerkbinBaseTest {
protected:
    // Hands the sink over: the connection holds its own reference and the creating one is dropped
    // here. The caller's raw pointer is good only as long as the sink stays connected.
    DWORD advise(EventSink* sink)
    {
        DWORD cookie = 0;
        EXPECT_EQ(point()->Advise(sink->unknown(), &cookie), S_OK);
        sink->Release();
        return cookie;
    }
    com_ptr<IConnectionPoint> point()
    {
        com_ptr<IConnectionPoint> result;
        com_ptr<IWerkbin>(box->werkbin()).as<IConnectionPointContainer>()->FindConnectionPoint(IID_IWerkbinEvents, result.put());
        return result;
    }
    std::vector<std::wstring> log;
};

TEST_F(WerkbinEventsTest, NoSinkChangesNoResult)
{
    add(L"Clip");
    com_ptr<IGPTool> tool = open(L"Clip");
    EXPECT_EQ(box->impl()->StoreTool(tool.get()), S_OK);
    EXPECT_EQ(box->impl()->NotifyToolChanged(tool.get()), S_OK);
    EXPECT_EQ(box->impl()->DeleteTool(tool.get()), S_OK);
    EXPECT_EQ(box->impl()->StoreTool(nullptr), E_POINTER);
}

TEST_F(WerkbinEventsTest, ThrowingSinkIsPassedOverAndTheNextStillHears)
{
    auto* thrower = new EventSink(log, L"a");
    thrower->during = [] { throw std::runtime_error("sink failure"); };
    advise(thrower);
    advise(new EventSink(log, L"b"));
    add(L"Clip");
    com_ptr<IGPTool> tool = open(L"Clip");
    // The exception from a and the E_FAIL from b both stop at the toolbox. An exception let
    // through would skip b and make a finished store look failed.
    EXPECT_EQ(box->impl()->StoreTool(tool.get()), S_OK);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"a:stored", L"b:stored"}));
}

TEST_F(WerkbinEventsTest, SinkThatUnadvisesDuringTheEventLetsTheRestRun)
{
    auto* leaving = new EventSink(log, L"a");
    const DWORD cookie = advise(leaving);
    advise(new EventSink(log, L"b"));
    // Set after advise because the action needs the cookie. The sink leaves while the toolbox is
    // still calling its sinks, so that walk must not lose b when a drops out.
    leaving->during = [this, cookie] {
        EXPECT_EQ(point()->Unadvise(cookie), S_OK);
    };
    add(L"Clip");
    com_ptr<IGPTool> tool = open(L"Clip");
    box->impl()->NotifyToolChanged(tool.get());
    box->impl()->NotifyToolChanged(tool.get());
    EXPECT_EQ(log, (std::vector<std::wstring>{L"a:changed", L"b:changed", L"b:changed"}));
}

TEST_F(WerkbinEventsTest, DeleteToolFiresOnlyForACachedToolAndMarksItDeleted)
{
    advise(new EventSink(log, L"a"));
    add(L"Clip");
    com_ptr<IGPTool> tool = open(L"Clip");
    TestTool stranger;
    EXPECT_EQ(box->impl()->DeleteTool(stranger.tool()), E_FAIL);
    // Another object under the cached tool's name is not that tool.
    TestTool namesake;
    namesake.SetStored(L"Clip", L"", 1);
    EXPECT_EQ(box->impl()->DeleteTool(namesake.tool()), E_FAIL);
    EXPECT_FALSE(namesake.IsDeletedFlagSet());
    EXPECT_EQ(box->Cache().size(), 1u);
    EXPECT_TRUE(log.empty());
    // Renamed since it was cached: still found through its instance.
    ASSERT_EQ(tool->put_Name(bstr(L"Cut").get()), S_OK);
    EXPECT_EQ(box->impl()->DeleteTool(tool.get()), S_OK);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"a:deleted"}));
    EXPECT_TRUE(box->Cache().empty());
    VARIANT_BOOL deleted = VARIANT_FALSE;
    // The test's own reference outlives the cache entry, so a holder of the tool can still learn
    // from its flag that it was deleted.
    tool->get_IsDeleted(&deleted);
    EXPECT_NE(deleted, VARIANT_FALSE);
}

}  // namespace

namespace {

// A workspace that only says its path.
class PathWorkspace final : public runtime_test::fake_object<IWorkspace> {
public:
    explicit PathWorkspace(std::wstring path) : m_path(std::move(path)) {}
    STDMETHODIMP get_WorkspacePath(BSTR* p) override { return (*p = bstr(m_path).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceFactory(IWorkspaceFactory**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetNames(LONG, IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectionProperties(IPropertySet**) override { return E_NOTIMPL; }
    VORN_TEST_WORKSPACE_STUBS()

private:
    std::wstring m_path;
};

TEST_F(WerkbinBaseTest, SystemFolderTestIsCaseInsensitiveAndFollowsLinks)
{
    const std::filesystem::path& root = core_test::system_toolbox_root();
    const std::wstring system = text::from_utf8((root / "System").string());

    EXPECT_TRUE(IsSystemToolboxPath(system));
    // Another letter case of a folder in the set (no such folder on disk is needed).
    EXPECT_TRUE(IsSystemToolboxPath(text::from_utf8((root / "SYSTEM").string())));
    // Link counts although its own name is not in the set, because the path is resolved before it
    // is compared.
    EXPECT_TRUE(IsSystemToolboxPath(text::from_utf8((root / "Link").string())));
    EXPECT_FALSE(IsSystemToolboxPath(text::from_utf8((root / "Other").string())));

    // The folder that holds the toolbox decides, not the toolbox's own path.
    VARIANT_BOOL answer = VARIANT_FALSE;
    // Created with one reference, which the test drops once the toolbox has taken its own. Setting
    // null later lets the workspace go, and the answer falls back to false.
    auto* workspace = new PathWorkspace(system);
    box->impl()->putref_Workspace(workspace);
    workspace->Release();
    EXPECT_EQ(box->impl()->get_IsSystemToolbox(&answer), S_OK);
    EXPECT_EQ(answer, VARIANT_TRUE);
    box->impl()->putref_Workspace(nullptr);
    EXPECT_EQ(box->impl()->get_IsSystemToolbox(&answer), S_OK);
    EXPECT_EQ(answer, VARIANT_FALSE);
}

}  // namespace
