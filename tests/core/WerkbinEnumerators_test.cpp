// The enumerators of the toolbox base: what each hands out, the end, Reset, tools made one
// by one, and enumerations that go on while the toolbox changes under them.
#include <gtest/gtest.h>

#include <vector>

#include "test_werkbin.h"

namespace {

using core_test::bstr;
using core_test::wide;

// Tries the interfaces in a fixed order and reads the name through the first one the object
// answers. An object that answers none of the three leaves the text unset, so a wrong element
// shows up as a name mismatch rather than a crash.
std::wstring name_of(IUnknown* object)
{
    unique_bstr text;
    if (com_ptr<IDataset> dataset = com_ptr<IUnknown>(object).as<IDataset>())
        dataset->get_Name(text.put());
    else if (com_ptr<IDatasetName> name = com_ptr<IUnknown>(object).as<IDatasetName>())
        name->get_Name(text.put());
    else if (com_ptr<IGPToolset> toolset = com_ptr<IUnknown>(object).as<IGPToolset>())
        toolset->get_Name(text.put());
    return wide(text.get());
}

// Maps an enumerator interface to the element type its Next hands out. The general template is
// only declared, so drain does not compile for an enumerator that has no entry here.
template <class E>
struct element_of;
template <>
struct element_of<IEnumGPTool> { using type = IGPTool; };
template <>
struct element_of<IEnumDataset> { using type = IDataset; };
template <>
struct element_of<IEnumGPToolName> { using type = IGPToolName; };
template <>
struct element_of<IEnumGPToolset> { using type = IGPToolset; };

// The names an enumerator hands out until Next stops answering S_OK, and that answer.
template <class E>
std::vector<std::wstring> drain(E* enumerator, HRESULT* last = nullptr)
{
    using T = typename element_of<E>::type;
    std::vector<std::wstring> names;
    for (;;) {
        // Declared inside the loop so that each element is released before the next one is asked
        // for. The check for live tools in the first test depends on this.
        com_ptr<T> element;
        const HRESULT hr = enumerator->Next(element.put());
        // Success codes other than S_OK, such as S_FALSE, end the loop too. A caller that cares
        // which answer came passes last.
        if (hr != S_OK) {
            EXPECT_FALSE(element);
            if (last != nullptr)
                *last = hr;
            return names;
        }
        names.push_back(name_of(element.get()));
    }
}

class WerkbinEnumeratorsTest : public core_test::WerkbinFixture {
protected:
    // Three tools: Beta hidden, Gamma whose bytes do not load.
    void SetUp() override
    {
        WerkbinFixture::SetUp();
        add_in(L"Alpha", L"Set");
        add_in(L"Beta", L"Hidden");
        add_in(L"Gamma", L"Set\\Sub");
        // The cache entry stays and only its bytes become an empty stream. Gamma therefore still
        // has a name to enumerate but cannot be made into a tool.
        box->Cache().find(L"Gamma")->second.bytes = core_test::memory_stream();
    }
    // The setting is in lower case while the tool is called Beta, so hiding has to ignore letter
    // case. As a member it is in force before SetUp adds the tools.
    core_test::ScopedSetting hidden{L"VORN_HIDDEN_TOOLS", L"beta"};
};

TEST_F(WerkbinEnumeratorsTest, EachEnumeratorHandsOutItsShare)
{
    com_ptr<IEnumGPTool> visible;
    com_ptr<IEnumGPTool> all;
    com_ptr<IEnumGPTool> tools;
    com_ptr<IEnumDataset> subsets;
    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(box->impl()->GetTools(VARIANT_FALSE, visible.put()), S_OK);
    ASSERT_EQ(box->impl()->GetTools(VARIANT_TRUE, all.put()), S_OK);
    ASSERT_EQ(box->werkbin()->get_Tools(tools.put()), S_OK);
    ASSERT_EQ(box->dataset()->get_Subsets(subsets.put()), S_OK);
    ASSERT_EQ(box->werkbin()->get_ToolNames(names.put()), S_OK);

    // All five enumerators are drained while this array is being filled, so by the time the rows
    // are compared every tool handed out has already been released.
    const struct {
        const char* name;
        std::vector<std::wstring> got;
        std::vector<std::wstring> expected;
    } rows[] = {
        {"GetTools, visible", drain(visible.get()), {L"Alpha"}},
        {"GetTools, all", drain(all.get()), {L"Alpha", L"Beta"}},
        {"get_Tools", drain(tools.get()), {L"Alpha"}},
        {"get_Subsets", drain(subsets.get()), {L"Alpha"}},
        {"get_ToolNames", drain(names.get()), {L"Alpha", L"Beta", L"Gamma"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.got, row.expected);
    }
    // Each tool handed out was released at once, so none stays live.
    for (const auto& [key, item] : box->Cache())
        EXPECT_EQ(item.instance, nullptr) << std::string(key.begin(), key.end());
}

// An enumerator that has run out keeps answering E_FAIL, even after a tool is added, until Reset
// starts it again.
TEST_F(WerkbinEnumeratorsTest, EndStaysTheEndUntilResetAndNamesMakeNoTool)
{
    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(box->werkbin()->get_ToolNames(names.put()), S_OK);
    HRESULT last = S_OK;
    EXPECT_EQ(drain(names.get(), &last).size(), 3u);
    EXPECT_EQ(last, E_FAIL);
    EXPECT_EQ(box->made, 0) << "names make no tool";
    add(L"Delta");
    drain(names.get(), &last);
    EXPECT_EQ(last, E_FAIL);
    EXPECT_EQ(names->Reset(), S_OK);
    // The four names are Alpha, Beta, Delta and Gamma.
    EXPECT_EQ(drain(names.get()).size(), 4u) << "Reset sees what was added";
    EXPECT_EQ(names->Next(nullptr), E_POINTER);

    // Tools become live as the enumeration reaches them.
    com_ptr<IEnumGPTool> all;
    ASSERT_EQ(box->impl()->GetTools(VARIANT_TRUE, all.put()), S_OK);
    // Asking for the enumerator loads nothing; the first Next makes one tool and leaves the others
    // in the cache as bytes.
    EXPECT_EQ(box->made, 0);
    com_ptr<IGPTool> first;
    ASSERT_EQ(all->Next(first.put()), S_OK);
    EXPECT_EQ(box->made, 1);
}

TEST_F(WerkbinEnumeratorsTest, ToolsetObjectsAreMadeOnceAndHandedOutAgain)
{
    com_ptr<IEnumGPToolset> first;
    com_ptr<IEnumGPToolset> second;
    ASSERT_EQ(box->impl()->get_Toolsets(first.put()), S_OK);
    ASSERT_EQ(box->impl()->get_Toolsets(second.put()), S_OK);
    // Both lists hold on to their toolsets until the comparison. If the first ones were released
    // early, a newly made object could land at the same address and pass for the old one.
    std::vector<com_ptr<IGPToolset>> a;
    std::vector<com_ptr<IGPToolset>> b;
    // Moving t into the list leaves it empty for the next put.
    for (com_ptr<IGPToolset> t; first->Next(t.put()) == S_OK;)
        a.push_back(std::move(t));
    for (com_ptr<IGPToolset> t; second->Next(t.put()) == S_OK;)
        b.push_back(std::move(t));
    // Three tools give only two toolsets, because Beta is the sole tool in the category Hidden and
    // Beta is hidden.
    ASSERT_EQ(a.size(), 2u) << "Set and Set\\Sub; the hidden tool's category adds nothing";
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(a[i].get(), b[i].get());
}

// With no loadable tool, the first Next passes over all three entries and answers E_FAIL without
// an object. The names need no loading, so all three still come.
TEST_F(WerkbinEnumeratorsTest, EveryToolFailingToLoadEndsAtOnceButNamesStillCome)
{
    for (auto& [key, item] : box->Cache())
        item.bytes = core_test::memory_stream();
    com_ptr<IEnumGPTool> all;
    ASSERT_EQ(box->impl()->GetTools(VARIANT_TRUE, all.put()), S_OK);
    com_ptr<IGPTool> tool;
    EXPECT_EQ(all->Next(tool.put()), E_FAIL);
    EXPECT_FALSE(tool);
    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(box->werkbin()->get_ToolNames(names.put()), S_OK);
    EXPECT_EQ(drain(names.get()).size(), 3u);
}

// The toolbox changes between two steps: the enumeration goes on after the last key it
// handed out, in order, and never reaches into a removed entry or a replaced map.
TEST_F(WerkbinEnumeratorsTest, ChangesMidEnumerationAreSafeAndKeepTheOrder)
{
    add_in(L"Delta", L"Other");
    add_in(L"Epsilon", L"Set");
    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(box->werkbin()->get_ToolNames(names.put()), S_OK);
    com_ptr<IGPToolName> name;
    ASSERT_EQ(names->Next(name.put()), S_OK);
    EXPECT_EQ(name_of(name.get()), L"Alpha");
    // The key order is Alpha, Beta, Delta, Epsilon, Gamma. Alpha has been handed out, so Beta is
    // the entry the enumerator would reach next; with it gone, the walk has to continue at Delta.
    box->RemoveCacheItem(box->Cache().find(L"Beta"));
    EXPECT_EQ(drain(names.get()), (std::vector<std::wstring>{L"Delta", L"Epsilon", L"Gamma"}));

    // A toolset deleted, and so the map rebuilt, while its toolsets are enumerated.
    com_ptr<IEnumGPToolset> toolsets;
    ASSERT_EQ(box->impl()->get_Toolsets(toolsets.put()), S_OK);
    com_ptr<IGPToolset> toolset;
    ASSERT_EQ(toolsets->Next(toolset.put()), S_OK);
    EXPECT_EQ(name_of(toolset.get()), L"Other");
    // Deletes the very toolset the enumerator stands on. The toolsets sort as Other, Set, Set\Sub,
    // so going on after the key Other still finds the remaining two.
    ASSERT_EQ(box->impl()->DeleteToolset(toolset.get()), S_OK);
    EXPECT_EQ(drain(toolsets.get()), (std::vector<std::wstring>{L"Set", L"Set\\Sub"}));

    // The cache and the map cleared mid-way.
    com_ptr<IEnumGPTool> all;
    ASSERT_EQ(box->impl()->GetTools(VARIANT_TRUE, all.put()), S_OK);
    // The enumerator was drained above and would stay at its end, so it needs Reset before it can
    // hand out a toolset again.
    ASSERT_EQ(toolsets->Reset(), S_OK);
    com_ptr<IGPTool> tool;
    ASSERT_EQ(all->Next(tool.put()), S_OK);
    ASSERT_EQ(toolsets->Next(toolset.put()), S_OK);
    // The tool is let go before the clear, so this test holds no tool from the cache while it is
    // emptied.
    tool = nullptr;
    box->ClearCache();
    EXPECT_EQ(all->Next(tool.put()), E_FAIL);
    EXPECT_EQ(toolsets->Next(toolset.put()), E_FAIL);
}

TEST_F(WerkbinEnumeratorsTest, AnEnumeratorKeepsItsToolboxAliveAndADeletedToolboxMakesNone)
{
    box->mark_deleted();
    com_ptr<IEnumGPTool> refused;
    com_ptr<IEnumDataset> refused_subsets;
    EXPECT_EQ(box->impl()->GetTools(VARIANT_TRUE, refused.put()), E_UNEXPECTED);
    EXPECT_EQ(box->dataset()->get_Subsets(refused_subsets.put()), E_UNEXPECTED);
    EXPECT_FALSE(refused);
    // The deleted toolbox is of no further use, so the fixture's pointer gets a fresh one with
    // three tools for the second half.
    box->Release();
    box = new core_test::TestWerkbin();
    add(L"One");
    add(L"Two");
    add(L"Three");

    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(box->werkbin()->get_ToolNames(names.put()), S_OK);
    // Empties the fixture's pointer and gives up its reference in one step. From here the toolbox
    // lives only through the enumerator, which must still deliver all three names.
    std::exchange(box, nullptr)->Release();
    EXPECT_EQ(drain(names.get()).size(), 3u);
}

}  // namespace
