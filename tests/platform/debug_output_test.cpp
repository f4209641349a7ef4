/*
 * Checks where OutputDebugStringW sends its text: to a sink that can be replaced, also while other
 * threads are writing, or to the default sink, whose stderr output depends on an environment
 * variable. The sink is shared by the whole process, so tests that replace it put the previous one
 * back.
 */
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/environment.h"

namespace {

std::mutex g_captured_mutex;
std::vector<std::wstring> g_captured;

void capture(LPCWSTR text)
{
    // A sink runs on whichever thread writes, so the list is guarded. The text is copied and does
    // not depend on the writer's buffer.
    std::scoped_lock lock(g_captured_mutex);
    g_captured.emplace_back(text);
}

std::atomic<int> g_first_count{0};
std::atomic<int> g_second_count{0};
void count_first(LPCWSTR) { ++g_first_count; }
void count_second(LPCWSTR) { ++g_second_count; }

TEST(DebugOutput, SinkReceivesTheTextAndCanBePutBack)
{
    g_captured.clear();
    const debug_output_sink previous = set_debug_output_sink(capture);
    OutputDebugStringW(L"CWD ChangeDir to /data/\u20AC\n");
    // Null must not reach the sink: the comparison below expects exactly one captured entry.
    OutputDebugStringW(nullptr);
    EXPECT_EQ(set_debug_output_sink(previous), &capture);
    OutputDebugStringW(L"not captured");
    EXPECT_EQ(g_captured, std::vector<std::wstring>{L"CWD ChangeDir to /data/\u20AC\n"});
}

TEST(DebugOutput, ReplacingTheSinkWhileThreadsWriteLosesNothing)
{
    constexpr int threads = 4;
    constexpr int per_thread = 2000;
    g_first_count = 0;
    g_second_count = 0;
    const debug_output_sink previous = set_debug_output_sink(count_first);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([] {
            for (int i = 0; i < per_thread; ++i)
                OutputDebugStringW(L"tick\n");
        });
    // Swaps the sinks while the writers run, so calls overlap with replacements.
    for (int i = 0; i < 1000; ++i)
        set_debug_output_sink(i % 2 == 0 ? count_second : count_first);
    for (auto& writer : writers)
        writer.join();
    // Restored only after the writers have finished; a tick sent to the old sink would be missing
    // from the sum.
    set_debug_output_sink(previous);
    // Timing decides which counter gets a tick, but the sum must be 4 * 2000 = 8000.
    EXPECT_EQ(g_first_count + g_second_count, threads * per_thread);
}

// The default sink decides on its first use, so each case runs in a fresh process.
TEST(DebugOutputDeathTest, DefaultSinkWritesUtf8ToStderrOnlyWhenAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetEnvironmentVariableW(L"VORN_DEBUG_OUTPUT", L"1");
            OutputDebugStringW(L"debug caf\u00E9\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^debug caf\xC3\xA9\n$");
    EXPECT_EXIT(
        {
            SetEnvironmentVariableW(L"VORN_DEBUG_OUTPUT", L"yes");
            OutputDebugStringW(L"debug quiet\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
