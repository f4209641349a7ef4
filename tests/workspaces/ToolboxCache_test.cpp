/*
 * Checks the key rules of a toolbox cache with toolboxes that know nothing but a path. A toolbox
 * goes in under the path argument or, when that is null, under the path it reports itself;
 * look-ups then compare the pointer that comes back. The first tests use file-name keys, where
 * folder and case do not count and a name without an extension is tried with suffixes. The last
 * test uses whole-name keys, where the full text has to match apart from case. The fixture owns
 * the toolboxes it makes, so their raw pointers stay valid throughout a test.
 */
#include "workspaces/ToolboxCache.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/unique_any.h"
#include "runtime_support/fakes.h"

namespace {

// A toolbox that only says its path; an empty path makes get_PathName fail.
class PathToolbox final : public runtime_test::fake_object<IWerkbin> {
public:
    explicit PathToolbox(std::wstring path) : m_path(std::move(path)) {}
    STDMETHODIMP get_PathName(BSTR* path) override
    {
        if (m_path.empty())
            return E_FAIL;
        *path = SysAllocString(m_path.c_str());
        return S_OK;
    }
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

// The cache as a workspace embeds it; the test owns it directly.
class Cache final : public ToolboxCache {
public:
    explicit Cache(key_form form = key_form::file_name) : ToolboxCache(form) {}
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are constant because the object is a local or a fixture member: its C++ scope
    // ends its life, and no Release may delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
};

class ToolboxCacheTest : public ::testing::Test {
protected:
    // attach takes over the reference the new object starts with, and m_boxes lets it go with the
    // fixture. The returned pointer is borrowed, so a test must not release it.
    IWerkbin* box(const std::wstring& path)
    {
        m_boxes.push_back(com_ptr<IWerkbin>());
        m_boxes.back().attach(new PathToolbox(path));
        return m_boxes.back().get();
    }
    Cache cache;
    std::vector<com_ptr<IWerkbin>> m_boxes;
};

TEST_F(ToolboxCacheTest, LookUpsByFileNameAndProbedSuffixes)
{
    IWerkbin* demo_tbx = box(L"/other/folder/demo.tbx");
    IWerkbin* demo_pyt = box(L"/other/folder/demo.pyt");
    IWerkbin* only_ltbx = box(L"/x/Only.ltbx");
    // demo.pyt goes in before demo.tbx, so the "Demo" row shows that the order of the suffixes
    // decides, not the order of adding.
    ASSERT_TRUE(cache.AddToolbox(demo_pyt, nullptr));
    ASSERT_TRUE(cache.AddToolbox(demo_tbx, nullptr));
    ASSERT_TRUE(cache.AddToolbox(only_ltbx, L"D:\\Other\\ONLY.ltbx"));

    const struct {
        const char* name;
        const wchar_t* path;
        IWerkbin* expected;
    } rows[] = {
        {"another folder, other case", L"C:\\Data\\DEMO.TBX", demo_tbx},
        {"no extension probes .tbx first", L"Demo", demo_tbx},
        {"no extension finds .ltbx", L"only", only_ltbx},
        {"an extension is looked up as it is", L"demo.x", nullptr},
        {"a trailing separator names no file", L"/data/demo.tbx/", nullptr},
        {"empty", L"", nullptr},
        {"null", nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cache.FindToolbox(row.path), row.expected);
    }
}

TEST_F(ToolboxCacheTest, AddRefusesWhatHasNoKeyAndKeepsTheFirstOfAClash)
{
    IWerkbin* first = box(L"/a/Tools.tbx");
    // Without folder and case both paths give the key tools.tbx, so the second toolbox is refused
    // and the first stays.
    IWerkbin* second = box(L"/b/tools.TBX");
    EXPECT_TRUE(cache.AddToolbox(first, nullptr));
    EXPECT_FALSE(cache.AddToolbox(second, nullptr));
    EXPECT_EQ(cache.FindToolbox(L"tools.tbx"), first);
    EXPECT_FALSE(cache.AddToolbox(nullptr, L"/a/x.tbx"));
    // With a null path argument the toolbox is asked for its path; this one fails, which leaves
    // nothing to make a key from.
    EXPECT_FALSE(cache.AddToolbox(box(L""), nullptr));
    EXPECT_FALSE(cache.AddToolbox(box(L"/a/dir/"), nullptr));
    EXPECT_FALSE(cache.AddToolbox(first, L"/a/"));
}

TEST_F(ToolboxCacheTest, RemoveAnswersOkOnceThenFalse)
{
    IWerkbin* tools = box(L"/a/Tools.tbx");
    // S_FALSE is a success code, so a caller that only tests SUCCEEDED cannot tell "not in the
    // cache" from "removed".
    EXPECT_EQ(cache.RemoveToolbox(tools), S_FALSE);
    ASSERT_TRUE(cache.AddToolbox(tools, nullptr));
    EXPECT_EQ(cache.RemoveToolbox(nullptr), S_FALSE);
    EXPECT_EQ(cache.RemoveToolbox(tools), S_OK);
    EXPECT_EQ(cache.RemoveToolbox(tools), S_FALSE);
    EXPECT_EQ(cache.FindToolbox(L"Tools"), nullptr);
}

TEST_F(ToolboxCacheTest, WholeNameKeysKeepEverySeparatorAndProbeNoSuffix)
{
    Cache named(ToolboxCache::key_form::whole_name);
    // These toolboxes cannot report a path, so each key here has to come from the argument.
    IWerkbin* slashed = box(L"");
    IWerkbin* plain = box(L"");
    IWerkbin* backslashed = box(L"");
    ASSERT_TRUE(named.AddToolbox(slashed, L"x/Tools"));
    ASSERT_TRUE(named.AddToolbox(plain, L"Tools"));
    ASSERT_TRUE(named.AddToolbox(backslashed, L"gis.a\\Tools"));
    ASSERT_TRUE(named.AddToolbox(box(L""), L"Demo.tbx"));
    // Whole names still ignore case: X/TOOLS clashes with x/Tools.
    EXPECT_FALSE(named.AddToolbox(box(L""), L"X/TOOLS"));
    const struct {
        const char* name;
        const wchar_t* path;
        IWerkbin* expected;
    } rows[] = {
        {"a name with a slash", L"X/tools", slashed},
        {"its last part alone", L"tools", plain},
        {"a name with a backslash", L"GIS.A\\TOOLS", backslashed},
        {"another folder part", L"y/Tools", nullptr},
        {"no suffix is probed", L"Demo", nullptr},
        {"empty", L"", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(named.FindToolbox(row.path), row.expected);
    }
    EXPECT_EQ(named.RemoveToolbox(slashed), S_OK);
    EXPECT_EQ(named.FindToolbox(L"x/Tools"), nullptr);
    EXPECT_EQ(named.FindToolbox(L"Tools"), plain);
}

}  // namespace
