// The toolbox life cycle over real content and real storages: an archive and a folder
// toolbox are created, opened, cached, renamed and deleted with the content layer's hooks,
// and the module's exit callbacks clean up after them at unload.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "runtime_support/exit_callbacks.h"
#include "toolbox_format/content/tool_document_cache.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace {

namespace fs = std::filesystem;

// Stands for the module's runtime entry: made before any cache is first used, so destroyed
// after every function-local static, and its destructor then runs the exit callbacks, as the
// module's detach does. A test arms it with what to check afterwards; the answer becomes the
// exit code of the process.
class module_unload {
public:
    module_unload() = default;
    ~module_unload()
    {
        if (!m_check)
            return;
        lib_utbx::run_exit_callbacks();
        std::_Exit(m_check() ? 0 : 3);
    }
    module_unload(const module_unload&) = delete;
    module_unload& operator=(const module_unload&) = delete;

    void arm(std::function<bool()> check) { m_check = std::move(check); }

private:
    std::function<bool()> m_check;
};

module_unload g_unload;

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

// At unload every exit callback finds what it cleans up: the toolbox cache and the deleted
// list, the parsed documents and the deferred close, all first used after the module's
// statics were made. The cache is emptied and a deleted toolbox's files are removed.
TEST(ToolboxUnloadTest, ExitCallbacksRunAfterTheStaticsAreGone)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            lib_utbx::install_toolbox_content_hooks();
            // Never destroyed, as the process ends in the middle: the check removes it.
            const system_test::scratch_folder scratch;
            const fs::path folder = scratch.path();
            const std::wstring kept = text::from_utf8((folder / "Kept.ltbx").string());
            const std::wstring gone = text::from_utf8((folder / "Gone.tbx").string());
            if (lib_utbx::create_toolbox(kept, {}).failed() || lib_utbx::create_toolbox(gone, {}).failed())
                std::_Exit(4);
            utbx::error_type result;
            // Idle and still cached: the deferred close's worker waits for its deadline.
            lib_utbx::release_toolbox(lib_utbx::open_toolbox(kept, L"", result), true);
            // Removed at unload only, as when another program holds one of its files now.
            lib_utbx::toolbox_hooks().remove_path = [](const fs::path&, std::error_code& error) {
                error = std::make_error_code(std::errc::device_or_resource_busy);
            };
            if (lib_utbx::delete_toolbox(lib_utbx::open_toolbox(gone, L"", result)).failed() || !fs::exists(folder / "Gone.tbx"))
                std::_Exit(5);
            lib_utbx::tool_document_map* documents = lib_utbx::tool_document_cache(lib_utbx::clear_tool_documents);
            documents->try_emplace(kept + L"/Clip.tool/tool.content", lib_utbx::document::json);

            g_unload.arm([=] {
                std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
                const bool emptied = lib_utbx::toolbox_cache().empty() && lib_utbx::deleted_toolboxes().empty() &&
                                     documents->empty() && !lib_utbx::deferred_close_instance::instance().schedule();
                const bool files = fs::exists(folder / "Kept.ltbx") && !fs::exists(folder / "Gone.tbx");
                std::error_code ignored;
                fs::remove_all(folder, ignored);
                return emptied && files;
            });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
