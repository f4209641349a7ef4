// Loads and releases of tools racing the eviction of idle toolboxes, as the deferred close
// runs it on its own thread. Disabled in the normal run: run it under ThreadSanitizer (the
// tsan preset) with --gtest_also_run_disabled_tests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tool_fixtures.h"
#include "toolbox_format/content/tool_loader.h"

namespace {

using namespace lib_utbx;

TEST(ToolLoaderStressTest, DISABLED_LoadsAgainstTheDeferredClose)
{
    content_test::tool_box_fixture box;
    content_test::tool_files files;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "T" + std::to_string(i) + ".tool/";
        files[name + "tool.content"] = R"({"type": "ModelTool", "displayname": "$rc:title", "params": {"a": {}}})";
        files[name + "tool.content.rc"] = R"({"map": {"title": "Shown"}})";
    }
    box.open(files, true);
    const std::wstring path = box.box_path();
    std::atomic<bool> stop{false};
    std::thread closer([&] {
        while (!stop) {
            evict_idle_toolboxes();
            std::this_thread::yield();
        }
    });
    std::atomic<int> failures{0};
    std::vector<std::thread> users;
    for (int t = 0; t < 6; ++t) {
        users.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                utbx::error_type result;
                utbx::toolbox_content_view* record = open_toolbox(path, L"", result);
                utbx::error_type error;
                utbx::tool_content_view* handle = load_tool(path + L"/T" + std::to_wstring((t + i) % 8), L"", error);
                // A tool name object may keep its handle after its toolbox is released.
                release_toolbox(record, true);
                if (handle == empty_tool_handle() || handle->displayname != L"Shown") {
                    ++failures;
                    continue;
                }
                load_name_content(handle, error);
                if (handle->params.size() != 1)
                    ++failures;
                release_tool(handle, (i % 2) == 0);
                release_tool(handle, (i % 3) == 0);
            }
        });
    }
    for (auto& user : users)
        user.join();
    stop = true;
    closer.join();
    EXPECT_EQ(failures, 0);
    // Every holder gave its count back; what stays cached is held by nobody, and no detached
    // entry outlived its last holder.
    std::scoped_lock lock(toolbox_cache_mutex());
    for (const auto& [key, entry] : *tool_content_cache(clear_tool_contents)) {
        EXPECT_EQ(entry.ref_count, 0u);
        EXPECT_FALSE(entry.detached);
    }
    EXPECT_EQ(tool_handle_index(nullptr)->size(), tool_content_cache(clear_tool_contents)->size());
}

}  // namespace
