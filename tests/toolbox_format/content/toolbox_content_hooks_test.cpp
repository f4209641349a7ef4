#include "toolbox_format/content/toolbox_content_hooks.h"

#include <gtest/gtest.h>

#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/toolbox_life_fixtures.h"

namespace {

using namespace toolbox_test;

// The life cycle of a folder toolbox through the content layer's own reader and writer.
class ToolboxContentHooksTest : public toolbox_fixture {
protected:
    ToolboxContentHooksTest()
    {
        lib_utbx::toolbox_hooks() = lib_utbx::default_toolbox_services();
        lib_utbx::install_toolbox_content_hooks();
    }
};

TEST_F(ToolboxContentHooksTest, CreateOpenEditRenameAndDelete)
{
    const std::wstring box = path("Box.tbx");
    ASSERT_TRUE(lib_utbx::create_toolbox(box, {{lib_utbx::toolbox_alias, std::wstring(L"box")}}).ok());
    utbx::toolbox_content_view* record = open(box);
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    EXPECT_EQ(record->displayname, L"Box");
    EXPECT_EQ(record->alias, L"box");

    const utbx::tool_properties none;
    ASSERT_TRUE(lib_utbx::add_tool(record, 0, L"Shared:../Shared/Clip.tool", none).ok());
    ASSERT_TRUE(
        lib_utbx::set_toolbox_properties(record, {{lib_utbx::toolbox_displayname, std::wstring(L"Renamed box")}}).ok());
    const utbx::error_type renamed = lib_utbx::rename_toolbox(record, L"Moved.tbx");
    ASSERT_TRUE(renamed.ok()) << text::to_utf8(renamed.message);
    EXPECT_EQ(renamed.message, path("Moved.tbx"));

    lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();
    record = open(path("Moved.tbx"));
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    EXPECT_EQ(record->displayname, L"Renamed box");
    ASSERT_EQ(record->tools.size(), 1u);
    EXPECT_EQ(record->tools[0].name, L"Shared");
    EXPECT_EQ(record->tools[0].folder, path("Shared/Clip.tool"));
    EXPECT_TRUE(record->tools[0].reference);

    EXPECT_TRUE(lib_utbx::delete_toolbox(record).ok());
    EXPECT_FALSE(fs::exists(file("Moved.tbx")));
}

}  // namespace
