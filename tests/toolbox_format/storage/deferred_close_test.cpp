#include "toolbox_format/storage/deferred_close.h"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "runtime_support/exit_callbacks.h"
#include "toolbox_life_fixtures.h"

namespace {

using namespace toolbox_test;
using lib_utbx::deferred_close_instance;

class DeferredCloseTest : public toolbox_fixture {
protected:
    utbx::toolbox_content_view* open_box(const std::string& name)
    {
        const std::wstring box = folder_toolbox(name, R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["T"]}}})");
        utbx::toolbox_content_view* record = open(box);
        EXPECT_TRUE(last.ok()) << text::to_utf8(last.message);
        return record;
    }
    bool step_at(long long ms)
    {
        clock.set(ms);
        return deferred_close_instance::instance().run_due();
    }
};

TEST_F(DeferredCloseTest, ReleaseOfAnUncachedRecordChangesNothing)
{
    utbx::toolbox_content_view stray;
    stray.refcount = 3;
    EXPECT_EQ(lib_utbx::release_toolbox(&stray, true), 0u);
    EXPECT_EQ(stray.refcount, 3u);
    EXPECT_EQ(lib_utbx::release_toolbox(nullptr, true), 0u);
    EXPECT_FALSE(deferred_close_instance::instance().deadline());
}

TEST_F(DeferredCloseTest, CountNeverGoesBelowZero)
{
    utbx::toolbox_content_view* record = open_box("Box.tbx");
    EXPECT_EQ(lib_utbx::release_toolbox(record, false), 0u);
    EXPECT_EQ(lib_utbx::release_toolbox(record, false), 0u);
    EXPECT_EQ(record->refcount, 0u);
    EXPECT_TRUE(is_cached(record));
}

TEST_F(DeferredCloseTest, WithoutDeferredAnIdleRecordStaysCached)
{
    utbx::toolbox_content_view* record = open_box("System.tbx");
    EXPECT_EQ(lib_utbx::release_toolbox(record, false), 0u);
    EXPECT_FALSE(deferred_close_instance::instance().deadline());
    EXPECT_FALSE(step_at(60000));
    EXPECT_TRUE(is_cached(record));
}

TEST_F(DeferredCloseTest, EvictsFiveSecondsAfterTheLastReleaseAndSparesReopened)
{
    utbx::toolbox_content_view* a = open_box("A.tbx");
    utbx::toolbox_content_view* b = open_box("B.tbx");
    utbx::toolbox_content_view* c = open_box("C.tbx");
    clock.set(0);
    EXPECT_EQ(lib_utbx::release_toolbox(a, true), 0u);
    clock.set(1000);
    EXPECT_EQ(lib_utbx::release_toolbox(b, true), 0u);
    clock.set(2000);
    EXPECT_EQ(lib_utbx::release_toolbox(c, true), 0u);
    EXPECT_EQ(deferred_close_instance::instance().deadline(), clock.at(7000));

    EXPECT_FALSE(step_at(4999));
    clock.set(4000);
    EXPECT_EQ(open(a->path), a);
    EXPECT_EQ(a->refcount, 1u);

    EXPECT_FALSE(step_at(6999));
    EXPECT_EQ(cached_count(), 3u);
    EXPECT_TRUE(step_at(7000));
    EXPECT_EQ(cached_count(), 1u);
    EXPECT_TRUE(is_cached(a));
    EXPECT_FALSE(step_at(20000));
    std::sort(content.script.evicted.begin(), content.script.evicted.end());
    EXPECT_EQ(content.script.evicted, (std::vector<std::wstring>{path("B.tbx/T.tool"), path("C.tbx/T.tool")}));
}

TEST_F(DeferredCloseTest, EvictionDropsCachedContentOfIdleRecordsOnly)
{
    utbx::toolbox_content_view* idle = open_box("Idle.tbx");
    utbx::toolbox_content_view* held = open_box("Held.tbx");
    {
        std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
        idle->deleted_tool_folders.push_back(path("Idle.tbx/Gone.tool"));
        held->deleted_tool_folders.push_back(path("Held.tbx/Gone.tool"));
    }
    lib_utbx::release_toolbox(idle, false);
    EXPECT_EQ(lib_utbx::evict_idle_toolboxes(), 1u);
    EXPECT_EQ(content.script.evicted, (std::vector<std::wstring>{path("Idle.tbx/T.tool"), path("Idle.tbx/Gone.tool")}));
    EXPECT_TRUE(is_cached(held));
}

TEST_F(DeferredCloseTest, EvictsAtOnceWhenNoCloseCanBeScheduled)
{
    utbx::toolbox_content_view* record = open_box("Box.tbx");
    deferred_close_instance::instance().shutdown();
    EXPECT_EQ(lib_utbx::release_toolbox(record, true), 0u);
    EXPECT_EQ(cached_count(), 0u);
}

TEST_F(DeferredCloseTest, CancelForgetsThePendingClose)
{
    utbx::toolbox_content_view* record = open_box("Box.tbx");
    lib_utbx::release_toolbox(record, true);
    lib_utbx::cancel_deferred_close(deferred_close_instance::instance());
    EXPECT_FALSE(step_at(10000));
    EXPECT_TRUE(is_cached(record));
}

// The worker thread on a clock the test moves: it evicts once the deadline has passed and it
// is woken, and a shutdown with a close pending joins it without evicting.
TEST_F(DeferredCloseTest, WorkerEvictsAndShutdownJoins)
{
    lib_utbx::deferred_close_event event(clock, true);
    deferred_close_instance::instance().reset(clock, true);
    utbx::toolbox_content_view* record = open_box("Box.tbx");
    lib_utbx::release_toolbox(record, true);
    clock.set(5000);
    deferred_close_instance::instance().wake();
    {
        std::unique_lock lock(content.script.evicted_mutex);
        ASSERT_TRUE(content.script.evicted_signal.wait_for(lock, std::chrono::minutes(1),
                                                           [&] { return !content.script.evicted.empty(); }));
    }
    deferred_close_instance::instance().shutdown();
    EXPECT_EQ(cached_count(), 0u);

    utbx::toolbox_content_view* again = open_box("Again.tbx");
    std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
    again->refcount = 0;
    EXPECT_TRUE(event.schedule());
    event.shutdown();
    EXPECT_FALSE(event.deadline());
    EXPECT_FALSE(event.schedule());
}

// At unload the exit callbacks stop the module's worker before the caches go. Run in a child
// process: the callbacks take the whole module down.
TEST_F(DeferredCloseTest, ExitCallbacksJoinTheWorker)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            deferred_close_instance::instance().reset(clock, true);
            utbx::toolbox_content_view* record = open_box("Box.tbx");
            lib_utbx::release_toolbox(record, true);
            lib_utbx::run_exit_callbacks();
            const bool stopped = !deferred_close_instance::instance().deadline() &&
                                 !deferred_close_instance::instance().schedule();
            std::exit(stopped && content.script.evicted.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Many threads open, hold and release a few toolboxes while the close evicts: a held record
// is never destroyed. Run it under ThreadSanitizer (the tsan preset).
TEST_F(DeferredCloseTest, DISABLED_StressOpenReleaseEvict)
{
    deferred_close_instance::instance().reset(clock, true);
    std::vector<std::wstring> boxes;
    for (int i = 0; i < 20; ++i)
        boxes.push_back(folder_toolbox("S" + std::to_string(i) + ".tbx", R"({"version": "1.0"})"));
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        for (long long ms = 0; !stop; ms += 700) {
            clock.set(ms);
            deferred_close_instance::instance().wake();
            lib_utbx::evict_idle_toolboxes();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> users;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        users.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::wstring& box = boxes[(t * 7 + i) % boxes.size()];
                utbx::error_type result;
                utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
                if (result.failed() || record->path != box)
                    ++failures;
                lib_utbx::release_toolbox(record, (i % 3) != 0);
            }
        });
    }
    for (auto& user : users)
        user.join();
    stop = true;
    ticker.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(lib_utbx::evict_idle_toolboxes(), 0u);
}

}  // namespace
