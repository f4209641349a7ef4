// Zip-based toolboxes (archives and folders) in their folder workspace: one live object per
// toolbox, a cache key that names exactly one toolbox, and a rename that stays in the folder.
// Each sequence of operations runs through the module's start-up and the workspace factory;
// what the folder then lists is read by a fresh process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

constexpr char listed_folder_variable[] = "VORN_TEST_LIST_FOLDER";

// The toolbox names a folder workspace lists, sorted, printed one a line after "toolbox ".
std::vector<std::string> workspace_listing(const fs::path& folder)
{
    std::vector<std::string> names;
    const com_ptr<IToolboxWorkspace> workspace = open_toolbox_workspace(folder);
    if (!workspace)
        return names;
    com_ptr<IEnumWerkbinName> listing;
    EXPECT_EQ(workspace->get_ToolboxNames(listing.put()), S_OK);
    for (;;) {
        com_ptr<IWerkbinName> name;
        if (!listing || listing->Next(name.put()) != S_OK || !name)
            break;
        unique_bstr text;
        EXPECT_EQ(name.as<IDatasetName>()->get_Name(text.put()), S_OK);
        names.push_back(text::to_utf8(wide(text.get())));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Run by the fresh process only: prints the listing of the folder its parent names.
TEST(FreshProcess, DISABLED_ListsTheFolder)
{
    load_library();
    const char* folder = std::getenv(listed_folder_variable);
    ASSERT_NE(folder, nullptr);
    for (const std::string& name : workspace_listing(folder))
        std::printf("toolbox %s\n", name.c_str());
}

// What a new process of this executable lists in `folder`, with nothing cached.
std::vector<std::string> listing_in_fresh_process(const fs::path& folder)
{
    const std::string command = std::string(listed_folder_variable) + "='" + folder.string() + "' " +
                                fs::read_symlink("/proc/self/exe").string() +
                                " --gtest_also_run_disabled_tests --gtest_filter=FreshProcess.DISABLED_ListsTheFolder";
    std::unique_ptr<FILE, int (*)(FILE*)> child(popen(command.c_str(), "r"), pclose);
    std::vector<std::string> names;
    if (!child) {
        ADD_FAILURE() << "cannot start " << command;
        return names;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, child.get()) != nullptr) {
        std::string text(line);
        if (!text.starts_with("toolbox "))
            continue;
        text = text.substr(8);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        names.push_back(text);
    }
    EXPECT_EQ(pclose(child.release()), 0) << command;
    return names;
}

com_ptr<IUnknown> identity(IUnknown* object)
{
    com_ptr<IUnknown> unknown;
    if (object != nullptr)
        object->QueryInterface(IID_IUnknown, unknown.put_void());
    return unknown;
}

// One run of a sequence: a workspace on <fresh>/Here, whose parent <fresh> is "outside".
class scenario {
public:
    explicit scenario(bool archive) : m_archive(archive)
    {
        fs::create_directories(here());
        m_workspace = open_toolbox_workspace(here());
    }

    fs::path here() const { return m_root / "Here"; }
    fs::path outside() const { return m_root; }
    // `stem` with the kind's extension.
    std::wstring name(const std::wstring& stem) const { return stem + (m_archive ? L".ltbx" : L".tbx"); }
    std::string narrow(const std::wstring& stem) const { return text::to_utf8(name(stem)); }

    // A new toolbox `stem` in `folder`: an archive through the workspace when it is this
    // workspace's folder, else through the format code; a folder toolbox through the format
    // code, then opened. The object is kept.
    com_ptr<IWerkbin> make(const std::wstring& stem, const fs::path& folder)
    {
        com_ptr<IWerkbin> box;
        if (m_archive && folder == here()) {
            EXPECT_EQ(m_workspace->CreateToolbox(bstr(name(stem)).get(), nullptr, box.put()), S_OK)
                << text::to_utf8(take_error_text());
        } else {
            const std::wstring path = wpath(folder / name(stem));
            EXPECT_TRUE(lib_utbx::create_toolbox(path, {}).ok());
            if (folder == here())
                box = open(name(stem));
        }
        keep(box);
        return box;
    }

    // The workspace's answer to OpenToolbox(name); the object is kept.
    com_ptr<IWerkbin> open(const std::wstring& text, HRESULT expected = S_OK)
    {
        com_ptr<IWerkbin> box;
        EXPECT_EQ(m_workspace->OpenToolbox(bstr(text).get(), box.put()), expected)
            << text::to_utf8(text) << ": " << text::to_utf8(take_error_text());
        keep(box);
        return box;
    }

    // Whether two opens gave one object.
    static bool same(IWerkbin* a, IWerkbin* b) { return a != nullptr && identity(a) == identity(b); }

    // Everything let go: the workspace and every toolbox object.
    void release()
    {
        m_held.clear();
        m_workspace = nullptr;
    }

private:
    void keep(const com_ptr<IWerkbin>& box)
    {
        if (box)
            m_held.push_back(box);
    }

    bool m_archive;
    fs::path m_root = fresh_folder();
    com_ptr<IToolboxWorkspace> m_workspace;
    std::vector<com_ptr<IWerkbin>> m_held;
};

HRESULT rename(IWerkbin* box, const std::wstring& name) { return com_ptr<IWerkbin>(box).as<IDataset>()->Rename(bstr(name).get()); }

std::wstring path_of(IWerkbin* box)
{
    unique_bstr path;
    EXPECT_EQ(box->get_PathName(path.put()), S_OK);
    return wide(path.get());
}

class WerkbinUInWorkspaceTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        load_library();
        runtime_test::clear_error_state();
    }
};

TEST_P(WerkbinUInWorkspaceTest, EachSequenceLeavesOneObjectPerToolboxAndTheListingItsFiles)
{
    struct row {
        const char* name;
        // Runs the operations and checks which object each later open gives; returns the
        // names (stems) the folder must list afterwards.
        std::function<std::vector<std::wstring>(scenario&)> run;
    };
    const std::vector<row> rows = {
        {"a case-only rename renames, and the new spelling opens the same object",
         [](scenario& s) -> std::vector<std::wstring> {
             com_ptr<IWerkbin> box = s.make(L"Tools", s.here());
             EXPECT_EQ(rename(box.get(), s.name(L"TOOLS")), S_OK) << text::to_utf8(take_error_text());
             EXPECT_EQ(path_of(box.get()), wpath(s.here() / s.name(L"TOOLS")));
             EXPECT_TRUE(scenario::same(s.open(s.name(L"TOOLS")).get(), box.get()));
             s.open(s.name(L"Tools"), E_FAIL);
             return {L"TOOLS"};
         }},
        {"renames with a folder part are refused and move nothing",
         [](scenario& s) -> std::vector<std::wstring> {
             com_ptr<IWerkbin> box = s.make(L"Tools", s.here());
             const fs::path elsewhere = fresh_folder();
             for (const std::wstring& wanted :
                  {L"../" + s.name(L"Climbed"), wpath(elsewhere / s.name(L"Away")), L"a/" + s.name(L"b"),
                   L"a\\" + s.name(L"b"), std::wstring(L".."), std::wstring(L".")}) {
                 SCOPED_TRACE(text::to_utf8(wanted));
                 EXPECT_EQ(rename(box.get(), wanted), E_INVALIDARG);
                 EXPECT_EQ(take_error_text(), L"invalid toolbox name: " + wanted);
             }
             EXPECT_FALSE(fs::exists(s.outside() / s.name(L"Climbed")));
             EXPECT_FALSE(fs::exists(elsewhere / s.name(L"Away")));
             EXPECT_EQ(path_of(box.get()), wpath(s.here() / s.name(L"Tools")));
             EXPECT_TRUE(scenario::same(s.open(s.name(L"Tools")).get(), box.get()));
             return {L"Tools"};
         }},
        {"after a rename the new name opens the renamed object and the old one is free",
         [](scenario& s) -> std::vector<std::wstring> {
             com_ptr<IWerkbin> box = s.make(L"Tools", s.here());
             EXPECT_EQ(rename(box.get(), s.name(L"Renamed")), S_OK) << text::to_utf8(take_error_text());
             EXPECT_TRUE(scenario::same(s.open(s.name(L"Renamed")).get(), box.get()));
             EXPECT_TRUE(scenario::same(s.open(L"Renamed").get(), box.get()));
             s.open(s.name(L"Tools"), E_FAIL);
             // A new toolbox under the old name is another object, and stays the one object
             // of its file.
             com_ptr<IWerkbin> fresh = s.make(L"Tools", s.here());
             EXPECT_FALSE(scenario::same(fresh.get(), box.get()));
             EXPECT_TRUE(scenario::same(s.open(s.name(L"Tools")).get(), fresh.get()));
             EXPECT_TRUE(scenario::same(s.open(s.name(L"Renamed")).get(), box.get()));
             return {L"Renamed", L"Tools"};
         }},
        {"a toolbox opened outside the folder does not take the key of one made here",
         [](scenario& s) -> std::vector<std::wstring> {
             s.make(L"Tools", s.outside());
             com_ptr<IWerkbin> away = s.open(L"../" + s.name(L"Tools"));
             if (!away)
                 return {};
             EXPECT_EQ(path_of(away.get()), wpath(s.outside() / s.name(L"Tools")));
             com_ptr<IWerkbin> mine = s.make(L"Tools", s.here());
             if (!mine)
                 return {};
             EXPECT_FALSE(scenario::same(mine.get(), away.get()));
             EXPECT_TRUE(scenario::same(s.open(s.name(L"Tools")).get(), mine.get()));
             EXPECT_TRUE(scenario::same(s.open(L"Tools").get(), mine.get()));
             EXPECT_TRUE(scenario::same(s.open(L"../" + s.name(L"Tools")).get(), away.get()));
             EXPECT_TRUE(scenario::same(s.open(wpath(s.outside() / s.name(L"Tools"))).get(), away.get()));
             EXPECT_TRUE(scenario::same(s.open(L"../Here/" + s.name(L"Tools")).get(), mine.get()));
             return {L"Tools"};
         }},
        {"a deleted toolbox leaves the cache, so one made again under its name is cached",
         [](scenario& s) -> std::vector<std::wstring> {
             com_ptr<IWerkbin> box = s.make(L"Tools", s.here());
             EXPECT_EQ(box.as<IDataset>()->Delete(), S_OK) << text::to_utf8(take_error_text());
             com_ptr<IWerkbin> again = s.make(L"Tools", s.here());
             if (!again)
                 return {};
             EXPECT_FALSE(scenario::same(again.get(), box.get()));
             EXPECT_TRUE(scenario::same(s.open(s.name(L"Tools")).get(), again.get()));
             return {L"Tools"};
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        scenario s(GetParam());
        const std::vector<std::wstring> stems = r.run(s);
        s.release();
        std::vector<std::string> expected;
        for (const std::wstring& stem : stems)
            expected.push_back(s.narrow(stem));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listing_in_fresh_process(s.here()), expected);
    }
}

// A folder that only the setting names is a system toolbox folder for this toolbox kind as
// for the others: its toolboxes are neither editable nor deletable, open or closed.
TEST_P(WerkbinUInWorkspaceTest, ToolboxesInAConfiguredSystemFolderAreSystemToolboxes)
{
    const std::wstring name = std::wstring(GetParam() ? L"Configured" : L"ConfiguredFolder") + (GetParam() ? L".ltbx" : L".tbx");
    const fs::path path = configured_system_toolboxes() / text::to_utf8(name);
    ASSERT_TRUE(lib_utbx::create_toolbox(wpath(path), {{0, std::wstring(L"configured")}}).ok());
    const com_ptr<IToolboxWorkspace> workspace = open_toolbox_workspace(configured_system_toolboxes());
    ASSERT_TRUE(workspace);
    {
        com_ptr<IWerkbin> box;
        ASSERT_EQ(workspace->OpenToolbox(bstr(name).get(), box.put()), S_OK) << text::to_utf8(take_error_text());
        VARIANT_BOOL flag = VARIANT_FALSE;
        EXPECT_EQ(box.as<IWerkbinImpl>()->get_IsSystemToolbox(&flag), S_OK);
        EXPECT_EQ(flag, VARIANT_TRUE);
        flag = VARIANT_TRUE;
        EXPECT_EQ(box->get_CanEdit(&flag), S_OK);
        EXPECT_EQ(flag, VARIANT_FALSE);
        EXPECT_EQ(box->put_Alias(bstr(L"changed").get()), E_FAIL);
        EXPECT_EQ(box.as<IDataset>()->Rename(bstr(L"Moved" + name).get()), E_FAIL);
        EXPECT_EQ(box.as<IDataset>()->Delete(), E_FAIL);
        // Its name object, which the other toolbox kinds' rule answers, agrees.
        com_ptr<IName> full;
        ASSERT_EQ(box.as<IDataset>()->get_FullName(full.put()), S_OK);
        flag = VARIANT_FALSE;
        EXPECT_EQ(full.as<IWerkbinNameImpl>()->get_IsSystemToolbox(&flag), S_OK);
        EXPECT_EQ(flag, VARIANT_TRUE);
        EXPECT_EQ(workspace->DeleteToolbox(bstr(name).get()), E_FAIL);
        EXPECT_EQ(take_error_text(), L"toolbox is readonly");
    }
    EXPECT_EQ(workspace->DeleteToolbox(bstr(name).get()), E_FAIL);
    EXPECT_EQ(take_error_text(), L"toolbox is readonly");
    EXPECT_TRUE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(ArchiveAndFolder, WerkbinUInWorkspaceTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Archive" : "Folder"; });

}  // namespace
}  // namespace objects_test
