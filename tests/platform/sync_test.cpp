/*
 * Checks the interlocked functions and critical sections. The interlocked calls are first run on
 * one thread for return values and wrap-around, then on four threads at once to show that no
 * update is lost. The critical section tests look at ownership from a second thread and then use
 * the section to guard a plain counter. Threads are joined before totals are compared, and each
 * section is deleted only when no thread uses it any more.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <limits>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

// LONG is 32 bits wide, as on the real platform (and unlike the C type long here).
constexpr LONG long_max = std::numeric_limits<LONG>::max();
constexpr LONG long_min = std::numeric_limits<LONG>::min();

TEST(Interlocked, ReturnValues)
{
    // Each row has the start value, the call, what it returns and what it leaves behind. Increment
    // and decrement return the new value, the others the old one: adding -8 to 5 returns 5 and
    // leaves -3. Overflow wraps round, so adding 2 to the largest value leaves the smallest plus
    // 1.
    const struct {
        const char* name;
        LONG initial;
        std::function<LONG(LONG volatile*)> operation;
        LONG result;
        LONG after;
    } rows[] = {
        {"increment gives the new value", 5, [](LONG volatile* v) { return InterlockedIncrement(v); }, 6, 6},
        {"increment wraps", long_max, [](LONG volatile* v) { return InterlockedIncrement(v); }, long_min, long_min},
        {"decrement gives the new value", 0, [](LONG volatile* v) { return InterlockedDecrement(v); }, -1, -1},
        {"decrement wraps", long_min, [](LONG volatile* v) { return InterlockedDecrement(v); }, long_max, long_max},
        {"exchange gives the old value", 5, [](LONG volatile* v) { return InterlockedExchange(v, 9); }, 5, 9},
        {"compare-exchange that matches", 5, [](LONG volatile* v) { return InterlockedCompareExchange(v, 9, 5); }, 5, 9},
        {"compare-exchange that does not", 5, [](LONG volatile* v) { return InterlockedCompareExchange(v, 9, 4); }, 5, 5},
        {"exchange-add gives the old value", 5, [](LONG volatile* v) { return InterlockedExchangeAdd(v, -8); }, 5, -3},
        {"exchange-add wraps", long_max, [](LONG volatile* v) { return InterlockedExchangeAdd(v, 2); }, long_max, long_min + 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LONG volatile value = row.initial;
        EXPECT_EQ(row.operation(&value), row.result);
        EXPECT_EQ(value, row.after);
    }
    // Has no result to compare; the call only has to compile and return.
    MemoryBarrier();
}

TEST(Interlocked, ConcurrentUpdatesAreNotLost)
{
    LONG volatile counter = 0;
    LONG volatile total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads with 20000 rounds each give 80000 increments and, in steps of 3, a
            // total of 240000. A lost update would leave either sum too low.
            for (int i = 0; i < 20000; ++i) {
                InterlockedIncrement(&counter);
                InterlockedExchangeAdd(&total, 3);
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 80000);
    EXPECT_EQ(total, 240000);
}

TEST(CriticalSection, OwnerMayEnterAgainAndOthersWaitUntilItLeavesAsOften)
{
    CRITICAL_SECTION section;
    ASSERT_EQ(InitializeCriticalSectionAndSpinCount(&section, 4000), TRUE);
    // Tries the section from a new thread, because the owner's own attempt would succeed.
    // `std::launch::async` matters: a deferred task would run inside `get()` on the calling
    // thread. A successful try is undone at once, so the probe leaves the section as it was.
    const auto other_thread_gets_it = [&] {
        return std::async(std::launch::async, [&] {
                   const BOOL entered = TryEnterCriticalSection(&section);
                   if (entered)
                       LeaveCriticalSection(&section);
                   return entered;
               })
            .get();
    };
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    // The third entry by the same thread. It takes three calls to leave, so the section is still
    // held after two of them, and the other thread gets in only after the last.
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE);
    EXPECT_EQ(other_thread_gets_it(), FALSE);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(other_thread_gets_it(), FALSE);
    LeaveCriticalSection(&section);
    EXPECT_EQ(other_thread_gets_it(), TRUE);
    DeleteCriticalSection(&section);
}

TEST(CriticalSection, SerialisesUpdates)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    // Deliberately neither atomic nor volatile: only the section keeps the four threads from
    // overwriting each other's additions.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
            }
        });
    for (auto& thread : threads)
        thread.join();
    DeleteCriticalSection(&section);
    EXPECT_EQ(counter, 40000);
}

}  // namespace
