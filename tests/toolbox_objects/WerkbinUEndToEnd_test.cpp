// The whole road through the zip-based toolbox and tool objects: a toolbox made, a tool
// created in it, edited and committed, everything let go and closed by the deferred close,
// then a fresh open that finds the edits.
#include <gtest/gtest.h>

#include "host/framework/toolbox_workspace_interfaces.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_life_fixtures.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

class WerkbinUEndToEndTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        load_library();
        runtime_test::clear_error_state();
        // No worker: the close happens when the test moves the clock and steps it.
        lib_utbx::deferred_close_instance::instance().reset(m_clock, false);
    }
    void TearDown() override
    {
        lib_utbx::deferred_close_instance::instance().reset(lib_utbx::steady_close_clock(), true);
    }

    bool archive() const { return GetParam(); }
    fs::path box_path() const { return m_folder / (archive() ? "Box.ltbx" : "Box.tbx"); }

    // A new archive through the workspace; a folder toolbox is a folder with its first
    // "toolbox.content", which the workspace then opens.
    com_ptr<IWerkbin> create_toolbox()
    {
        com_ptr<IToolboxWorkspace> toolboxes = open_toolbox_workspace(m_folder);
        com_ptr<IWerkbin> box;
        if (!toolboxes)
            return box;
        if (archive()) {
            EXPECT_EQ(toolboxes->CreateToolbox(bstr(wpath(box_path().filename())).get(), bstr(L"box").get(), box.put()), S_OK)
                << text::to_utf8(take_error_text());
        } else {
            write_file(box_path() / "toolbox.content", R"({"version": "1.0", "alias": "box"})");
            EXPECT_EQ(toolboxes->OpenToolbox(bstr(wpath(box_path().filename())).get(), box.put()), S_OK)
                << text::to_utf8(take_error_text());
        }
        return box;
    }

    // Moves the clock past the close delay and runs the close; true when it evicted.
    bool close_idle_toolboxes()
    {
        m_now += 2 * lib_utbx::deferred_close_event::close_delay.count();
        m_clock.set(m_now);
        return lib_utbx::deferred_close_instance::instance().run_due();
    }

    static std::wstring text_of(IGPTool* tool, HRESULT (STDMETHODCALLTYPE IGPTool::*getter)(BSTR*))
    {
        unique_bstr text;
        EXPECT_EQ((tool->*getter)(text.put()), S_OK);
        return wide(text.get());
    }

    fs::path m_folder = fresh_folder();

private:
    toolbox_test::manual_clock m_clock;
    long long m_now = 0;
};

TEST_P(WerkbinUEndToEndTest, ACreatedAndEditedToolIsFoundAfterTheToolboxClosedAndOpenedAgain)
{
    {
        com_ptr<IWerkbin> box = create_toolbox();
        ASSERT_TRUE(box);
        com_ptr<IGPTool> tool;
        ASSERT_EQ(box->CreateTool(1, bstr(L"Echo").get(), bstr(L"Echo it").get(), bstr(L"Old text").get(),
                                  bstr(L"Text\\Simple").get(), nullptr, tool.put()),
                  S_OK)
            << text::to_utf8(take_error_text());
        ASSERT_TRUE(tool);
        ASSERT_EQ(tool->put_DisplayName(bstr(L"Echo text").get()), S_OK);
        ASSERT_EQ(tool->put_Description(bstr(L"Writes its text back").get()), S_OK);
        ASSERT_EQ(tool->put_HelpContext(7), S_OK);
        ASSERT_EQ(tool->CommitToToolbox(), S_OK) << text::to_utf8(take_error_text());
    }
    // Everything let go: the toolbox waits for its deferred close, which the clock brings.
    EXPECT_TRUE(close_idle_toolboxes());
    {
        std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
        EXPECT_TRUE(lib_utbx::toolbox_cache().empty());
    }

    com_ptr<IToolboxWorkspace> toolboxes = open_toolbox_workspace(m_folder);
    ASSERT_TRUE(toolboxes);
    com_ptr<IWerkbin> box;
    ASSERT_EQ(toolboxes->OpenToolbox(bstr(wpath(box_path().filename())).get(), box.put()), S_OK);
    com_ptr<IGPTool> tool;
    ASSERT_EQ(box->OpenTool(bstr(L"Echo").get(), tool.put()), S_OK) << text::to_utf8(take_error_text());
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_DisplayName), L"Echo text");
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Description), L"Writes its text back");
    EXPECT_EQ(text_of(tool.get(), &IGPTool::get_Category), L"Text\\Simple");
    LONG context = 0;
    ASSERT_EQ(tool->get_HelpContext(&context), S_OK);
    EXPECT_EQ(context, 7);
    tool = nullptr;
    box = nullptr;
    toolboxes = nullptr;
    EXPECT_TRUE(close_idle_toolboxes());
}

INSTANTIATE_TEST_SUITE_P(FolderAndArchive, WerkbinUEndToEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Archive" : "Folder"; });

}  // namespace
}  // namespace objects_test
