// The toolsets of the toolbox base: the map from the visible tools' categories, adding,
// deleting and renaming with their events, and the toolset objects' hold on their toolbox.
#include "core/GPToolset.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "test_werkbin.h"

namespace {

using core_test::bstr;
using core_test::wide;

class ToolsetSink final : public runtime_test::fake_object<IWerkbinImplEvents> {
public:
    explicit ToolsetSink(std::vector<std::wstring>& log) : m_log(log) {}
    STDMETHODIMP OnToolsetAdded(IGPToolset* t) override { return note(L"added", t); }
    STDMETHODIMP OnToolsetDeleted(IGPToolset* t) override { return note(L"deleted", t); }
    STDMETHODIMP OnToolsetRenamed(IGPToolset* t) override { return note(L"renamed", t); }

private:
    HRESULT note(const wchar_t* event, IGPToolset* toolset)
    {
        unique_bstr name;
        toolset->get_Name(name.put());
        m_log.push_back(std::wstring(event) + L":" + wide(name.get()));
        return S_OK;
    }
    std::vector<std::wstring>& m_log;
};

class WerkbinToolsetsTest : public core_test::WerkbinFixture {
protected:
    void SetUp() override
    {
        WerkbinFixture::SetUp();
        com_ptr<IConnectionPoint> point;
        com_ptr<IWerkbin>(box->werkbin()).as<IConnectionPointContainer>()->FindConnectionPoint(IID_IWerkbinImplEvents, point.put());
        auto* sink = new ToolsetSink(log);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sink->unknown(), &cookie), S_OK);
        sink->Release();
    }

    // The map's paths, in map order.
    std::vector<std::wstring> paths()
    {
        std::vector<std::wstring> result;
        if (const auto* map = box->Toolsets())
            for (const auto& [path, toolset] : *map)
                result.push_back(path);
        return result;
    }
    // Every toolset the enumeration hands out, in order.
    std::vector<com_ptr<IGPToolset>> enumerate()
    {
        com_ptr<IEnumGPToolset> toolsets;
        EXPECT_EQ(box->impl()->get_Toolsets(toolsets.put()), S_OK);
        std::vector<com_ptr<IGPToolset>> result;
        com_ptr<IGPToolset> toolset;
        while (toolsets->Next(toolset.put()) == S_OK)
            result.push_back(std::move(toolset));
        return result;
    }
    com_ptr<IGPToolset> add_toolset(const wchar_t* path, HRESULT expected)
    {
        com_ptr<IGPToolset> toolset;
        EXPECT_EQ(box->impl()->AddToolset(bstr(path).get(), toolset.put()), expected);
        return toolset;
    }
    std::wstring category(const wchar_t* tool)
    {
        return box->Cache().find(tool)->second.name ? static_cast<core_test::CacheName*>(box->Cache().find(tool)->second.name.get())->category
                                                    : L"";
    }

    std::vector<std::wstring> log;
};

TEST_F(WerkbinToolsetsTest, CategoriesOfVisibleToolsMakeTheMapInFirstSpelling)
{
    core_test::ScopedSetting hidden(L"VORN_HIDDEN_TOOLS", L"other:secret");
    add_in(L"Clip", L"A\\B");
    add_in(L"Cut", L"a\\c");
    add_in(L"Plain", L"");
    add_in(L"Secret", L"Hidden\\Deep");
    EXPECT_EQ(box->Toolsets(), nullptr) << "built on first need";
    EXPECT_EQ(enumerate().size(), 3u);
    EXPECT_EQ(paths(), (std::vector<std::wstring>{L"A", L"A\\B", L"a\\c"}));

    WerkbinBase::name_set collected;
    WerkbinBase::CollectToolsetPaths(L"X\\Y\\", collected);
    WerkbinBase::CollectToolsetPaths(L"\\Z", collected);
    EXPECT_EQ(std::vector<std::wstring>(collected.begin(), collected.end()),
              (std::vector<std::wstring>{L"\\Z", L"X", L"X\\Y", L"X\\Y\\"}));
}

TEST_F(WerkbinToolsetsTest, AddingAnExistingPathInOtherCaseGivesTheSameObjectAndNoEvent)
{
    add_in(L"Clip", L"A\\B");
    const auto listed = enumerate();
    com_ptr<IGPToolset> again = add_toolset(L"a\\B", S_FALSE);
    EXPECT_EQ(again.get(), listed[1].get());
    EXPECT_TRUE(log.empty());

    com_ptr<IGPToolset> fresh = add_toolset(L"New", S_OK);
    EXPECT_EQ(log, (std::vector<std::wstring>{L"added:New"}));
    com_ptr<IWerkbin> toolbox;
    ASSERT_EQ(fresh->get_Toolbox(toolbox.put()), S_OK);
    EXPECT_EQ(toolbox.get(), box->werkbin());
    add_toolset(L"", E_FAIL);
    EXPECT_EQ(box->impl()->AddToolset(bstr(L"X").get(), nullptr), E_POINTER);

    // An empty toolset goes at the next rebuild of the map.
    com_ptr<IGPTool> tool = open(L"Clip");
    EXPECT_EQ(box->impl()->StoreTool(tool.get()), S_OK);
    EXPECT_EQ(paths(), (std::vector<std::wstring>{L"A", L"A\\B"}));
    toolbox = nullptr;
    EXPECT_EQ(fresh->get_Toolbox(toolbox.put()), S_OK);
    EXPECT_FALSE(toolbox) << "detached";
}

TEST_F(WerkbinToolsetsTest, DeletingDropsTheToolsAtAndBelowThePathOnly)
{
    add_in(L"One", L"A");
    add_in(L"Two", L"a\\B");
    add_in(L"Three", L"AB");
    const auto listed = enumerate();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(box->impl()->DeleteToolset(listed[0].get()), S_OK);
    EXPECT_EQ(box->Cache().size(), 1u);
    EXPECT_TRUE(box->Cache().contains(L"Three"));
    EXPECT_EQ(paths(), (std::vector<std::wstring>{L"AB"}));
    EXPECT_EQ(log, (std::vector<std::wstring>{L"deleted:A"}));
    EXPECT_EQ(box->impl()->DeleteToolset(listed[0].get()), S_FALSE) << "no longer a key";
    EXPECT_EQ(box->impl()->DeleteToolset(nullptr), E_FAIL);
}

TEST_F(WerkbinToolsetsTest, RenamingMovesAndStoresTheToolsBelowAndKeepsTheObject)
{
    core_test::FreshNames names;
    add_in(L"One", L"A");
    add_in(L"Two", L"A\\B");
    add_in(L"Three", L"AB");
    const auto listed = enumerate();
    com_ptr<IGPToolset> a = listed[0];
    EXPECT_EQ(box->impl()->RenameToolset(a.get(), bstr(L"X").get()), S_OK);
    EXPECT_EQ(box->stored, 2);
    EXPECT_EQ(category(L"One"), L"X");
    EXPECT_EQ(category(L"Two"), L"X\\B");
    EXPECT_EQ(category(L"Three"), L"AB");
    EXPECT_EQ(paths(), (std::vector<std::wstring>{L"AB", L"X", L"X\\B"}));
    EXPECT_EQ(log, (std::vector<std::wstring>{L"renamed:X"}));
    EXPECT_EQ(enumerate()[1].get(), a.get()) << "the same object under its new path";

    // Reopened from the stored bytes, the tool carries its new category.
    com_ptr<IGPTool> two = open(L"Two");
    unique_bstr stored;
    two->get_Category(stored.put());
    EXPECT_EQ(wide(stored.get()), L"X\\B");

    // Another object under a known path is not the map's.
    auto* stranger = new core_test::FakeToolset(nullptr, L"AB");
    enumerate();
    EXPECT_EQ(box->impl()->RenameToolset(stranger, bstr(L"Y").get()), E_FAIL);
    stranger->Release();
}

TEST_F(WerkbinToolsetsTest, RenamingToAnEmptyOrATakenPathChangesNothing)
{
    core_test::FreshNames names;
    add_in(L"One", L"A");
    add_in(L"Two", L"A\\B");
    add_in(L"Three", L"C");
    add_in(L"Four", L"D\\E");
    const auto listed = enumerate();
    const std::vector<std::wstring> before = paths();
    const struct {
        const char* name;
        const wchar_t* target;
        const wchar_t* text;
    } rows[] = {
        {"empty", L"", L"toolset path is empty"},
        {"another toolset's", L"C", L"toolset exists: C"},
        {"another toolset's in other case", L"c", L"toolset exists: c"},
        {"its own nested toolset's", L"A\\B", L"toolset exists: A\\B"},
        {"a toolset that only holds toolsets", L"D", L"toolset exists: D"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        runtime_test::clear_error_state();
        EXPECT_EQ(box->impl()->RenameToolset(listed[0].get(), bstr(row.target).get()), E_INVALIDARG);
        EXPECT_EQ(runtime_test::take_error_info().description, row.text);
        EXPECT_EQ(box->stored, 0);
        EXPECT_EQ(category(L"One"), L"A");
        EXPECT_EQ(category(L"Two"), L"A\\B");
        EXPECT_EQ(paths(), before);
        EXPECT_TRUE(log.empty());
        unique_bstr name;
        listed[0]->get_Name(name.put());
        EXPECT_EQ(wide(name.get()), L"A");
    }
    EXPECT_EQ(box->impl()->RenameToolset(listed[0].get(), nullptr), E_INVALIDARG);

    // Its own path in another spelling is a rename.
    EXPECT_EQ(box->impl()->RenameToolset(listed[0].get(), bstr(L"a").get()), S_OK);
    EXPECT_EQ(category(L"One"), L"a");
    EXPECT_EQ(category(L"Two"), L"a\\B");
    EXPECT_EQ(log, (std::vector<std::wstring>{L"renamed:a"}));
}

// A failed store, wherever it comes among the moved tools, makes the result S_FALSE; that
// tool stays in the old toolset, in its listing and in its stored bytes alike.
TEST_F(WerkbinToolsetsTest, AToolWhoseStoreFailsStaysWhereItWas)
{
    core_test::FreshNames names;
    const struct {
        const char* name;
        std::set<std::wstring> failing;
        HRESULT result;
        std::vector<std::wstring> categories;  // of One, Three, Two
        std::vector<std::wstring> paths;
    } rows[] = {
        {"none fails", {}, S_OK, {L"X", L"X\\C", L"X\\B"}, {L"X", L"X\\B", L"X\\C"}},
        {"the first fails", {L"One"}, S_FALSE, {L"A", L"X\\C", L"X\\B"}, {L"A", L"X", L"X\\B", L"X\\C"}},
        {"a middle one fails", {L"Three"}, S_FALSE, {L"X", L"A\\C", L"X\\B"}, {L"A", L"A\\C", L"X", L"X\\B"}},
        {"the last fails", {L"Two"}, S_FALSE, {L"X", L"X\\C", L"A\\B"}, {L"A", L"A\\B", L"X", L"X\\C"}},
        {"every one fails", {L"One", L"Three", L"Two"}, S_FALSE, {L"A", L"A\\C", L"A\\B"}, {L"A", L"A\\B", L"A\\C", L"X"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        box->Release();
        box = new core_test::TestWerkbin();
        add_in(L"One", L"A");
        add_in(L"Two", L"A\\B");
        add_in(L"Three", L"A\\C");
        com_ptr<IGPToolset> a = enumerate()[0];
        box->failing_stores = row.failing;
        EXPECT_EQ(box->impl()->RenameToolset(a.get(), bstr(L"X").get()), row.result);
        EXPECT_EQ(box->stored, 3);
        box->failing_stores.clear();
        EXPECT_EQ((std::vector<std::wstring>{category(L"One"), category(L"Three"), category(L"Two")}), row.categories);
        EXPECT_EQ(paths(), row.paths);
        // Reopened from their stored bytes, the tools say the same.
        std::vector<std::wstring> stored;
        for (const wchar_t* tool : {L"One", L"Three", L"Two"}) {
            com_ptr<IGPTool> reopened = open(tool);
            unique_bstr text;
            reopened->get_Category(text.put());
            stored.push_back(wide(text.get()));
        }
        EXPECT_EQ(stored, row.categories);
        a = nullptr;
    }
}

TEST_F(WerkbinToolsetsTest, RefusedEditsAndAnUnbuiltMap)
{
    add_in(L"One", L"A");
    auto* outside = new core_test::FakeToolset(nullptr, L"A");
    constexpr HRESULT map_absent = static_cast<HRESULT>(0x8000000AL);
    EXPECT_EQ(box->impl()->DeleteToolset(outside), map_absent);
    EXPECT_EQ(box->impl()->RenameToolset(outside, bstr(L"X").get()), map_absent);

    box->can_edit = VARIANT_FALSE;
    add_toolset(L"A", E_FAIL);
    EXPECT_EQ(box->impl()->DeleteToolset(outside), E_FAIL);
    EXPECT_EQ(box->impl()->RenameToolset(outside, bstr(L"X").get()), E_FAIL);
    EXPECT_EQ(box->Cache().size(), 1u);
    outside->Release();
    EXPECT_TRUE(log.empty());
}

// The toolbox lives while a client holds one of its toolsets, and not longer.
TEST_F(WerkbinToolsetsTest, AHeldToolsetKeepsItsToolboxAliveUntilTheMapGoes)
{
    add_in(L"One", L"A");
    com_ptr<IGPToolset> held = enumerate()[0];
    const LONG live = vorn::LiveObjectCount();
    box->Release();
    core_test::TestWerkbin* kept = std::exchange(box, nullptr);
    EXPECT_EQ(vorn::LiveObjectCount(), live) << "the toolset keeps the toolbox";
    com_ptr<IWerkbin> toolbox;
    ASSERT_EQ(held->get_Toolbox(toolbox.put()), S_OK);
    ASSERT_TRUE(toolbox);

    // Cleared by a holder of the toolbox: the toolset no longer counts on it, so the
    // toolbox goes at that holder's last release.
    com_ptr<IDAGChild> child = held.as<IDAGChild>();
    com_ptr<IUnknown> parent;
    ASSERT_EQ(child->get_Parent(parent.put()), S_OK);
    EXPECT_EQ(parent.get(), toolbox.as<IUnknown>().get());
    parent = nullptr;
    kept->ClearCache();
    ASSERT_EQ(child->get_Parent(parent.put()), S_OK);
    EXPECT_FALSE(parent);
    child = nullptr;
    com_ptr<IWerkbin> none;
    EXPECT_EQ(held->get_Toolbox(none.put()), S_OK);
    EXPECT_FALSE(none);
    toolbox = nullptr;
    EXPECT_LT(vorn::LiveObjectCount(), live) << "the toolbox is gone";
    unique_bstr name;
    EXPECT_EQ(held->get_Name(name.put()), S_OK);
    EXPECT_EQ(wide(name.get()), L"A");
}

}  // namespace
