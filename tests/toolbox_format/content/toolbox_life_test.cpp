// The toolbox life cycle over real content and real storages: an archive and a folder
// toolbox are created, opened, cached, renamed and deleted with the content layer's hooks.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_edits.h"

namespace {

namespace fs = std::filesystem;

class ToolboxLifeTest : public ::testing::TestWithParam<const char*> {
protected:
    ToolboxLifeTest() { lib_utbx::install_toolbox_content_hooks(); }
    std::wstring wpath(const std::string& name) const { return text::from_utf8((m_folder.path() / name).string()); }

    system_test::scratch_folder m_folder;
};

TEST_P(ToolboxLifeTest, CreateOpenRenameReopenAndDelete)
{
    const std::string extension = GetParam();
    const std::wstring first = wpath("Box" + extension);
    const std::wstring second = wpath("Renamed" + extension);

    ASSERT_TRUE(lib_utbx::create_toolbox(first, {{lib_utbx::toolbox_alias, std::wstring(L"box")}}).ok());
    utbx::error_type result;
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(first, L"", result);
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
    EXPECT_EQ(record->alias, L"box");
    EXPECT_EQ(record->refcount, 1u);
    EXPECT_EQ(lib_utbx::open_toolbox(first, L"", result), record) << "a second open shares the cached record";
    EXPECT_EQ(record->refcount, 2u);
    EXPECT_EQ(lib_utbx::rename_toolbox(record, second).message, L"refcount is not 0") << "another holder keeps it";
    lib_utbx::release_toolbox(record, false);

    const utbx::error_type renamed = lib_utbx::rename_toolbox(record, second);
    ASSERT_TRUE(renamed.ok()) << text::to_utf8(renamed.message);
    EXPECT_FALSE(fs::exists(text::to_utf8(first)));
    lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();

    utbx::toolbox_content_view* reopened = lib_utbx::open_toolbox(second, L"", result);
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
    EXPECT_EQ(reopened->alias, L"box");
    EXPECT_TRUE(lib_utbx::delete_toolbox(reopened).ok());
    EXPECT_FALSE(fs::exists(text::to_utf8(second)));
}

INSTANTIATE_TEST_SUITE_P(Storages, ToolboxLifeTest, ::testing::Values(".ltbx", ".tbx"));

}  // namespace
