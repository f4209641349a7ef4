// Releasing toolbox records, and the deferred close that evicts idle records a while after
// the last release, so that a toolbox closed and reopened shortly after (catalog browsing,
// tool runs) is not read from disk again.
//
// One worker thread per event waits for a deadline: every release to 0 moves the deadline to
// 5000 ms from then, and when it passes the worker evicts every idle record under the
// toolbox-cache lock. A release never waits for the worker (it holds the toolbox-cache lock,
// and the worker evicts only with that lock, after checking under it that its deadline still
// stands), so no open is stalled and no eviction comes early. Time comes from a close_clock,
// so tests drive it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime_support/exit_callbacks.h"
#include "toolbox_format/storage/toolbox_record.h"

namespace lib_utbx {

class close_clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~close_clock() = default;
    virtual time_point now() = 0;
    // Blocks on `wake`, `lock` held on entry and on return, until `deadline` (none: no
    // limit) has passed on this clock or the waiter is woken; may return early.
    virtual void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                            std::optional<time_point> deadline) = 0;
};

// The steady clock of the process, waits as the condition variable keeps them. Never
// destroyed: a worker waits on it until an exit callback stops the worker.
close_clock& steady_close_clock();

class deferred_close_event {
public:
    static constexpr std::chrono::milliseconds close_delay{5000};

    // With `worker` the event starts its thread on the first schedule; without it nothing
    // happens until run_due is called (tests step the close themselves).
    explicit deferred_close_event(close_clock& clock = steady_close_clock(), bool worker = true);
    // shutdown().
    ~deferred_close_event();
    deferred_close_event(const deferred_close_event&) = delete;
    deferred_close_event& operator=(const deferred_close_event&) = delete;

    // The deadline becomes close_delay from now, replacing a pending one. false after
    // shutdown, or when the worker cannot be started: the caller then evicts at once.
    bool schedule();
    // Forgets a pending deadline.
    void cancel();
    // Evicts the idle records (taking the toolbox-cache lock) when the deadline has passed,
    // and forgets it; true when it did. What the worker runs; errors are swallowed.
    bool run_due() noexcept;
    // The pending deadline, if any.
    std::optional<close_clock::time_point> deadline() const;
    // Wakes the worker to look at the clock again (a test clock that moved).
    void wake();
    // Stops the worker and joins it; a pending deadline is dropped without eviction. Later
    // schedules answer false. Safe to call more than once, not from the worker itself.
    void shutdown() noexcept;
    // Shuts down, then starts over on `clock`, with or without a worker (tests).
    void reset(close_clock& clock, bool worker);

private:
    void run_worker() noexcept;

    close_clock* m_clock;
    bool m_use_worker;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<close_clock::time_point> m_deadline;
    bool m_stopped = false;
    std::thread m_worker;
};

// The deferred close of one module: instance 0 serves release_toolbox. Made on first use, on
// the heap and never freed: the exit callback that stops and joins its worker at unload runs
// after this module's function-local statics are destroyed, and later calls still get it.
template <int Instance>
class signaling_eventT final : public deferred_close_event {
public:
    using deferred_close_event::deferred_close_event;

    static signaling_eventT& instance()
    {
        static signaling_eventT* const event = [] {
            auto made = std::make_unique<signaling_eventT>();
            add_exit_callback([kept = made.get()] { kept->shutdown(); });
            return made.release();
        }();
        return *event;
    }
};

using deferred_close_instance = signaling_eventT<0>;

// Lowers the record's refcount by 1 (not below 0) under the toolbox-cache lock and returns
// what is left; a record that is not cached gives 0 and nothing changes. With `deferred`,
// reaching 0 schedules the close on this module's event, and when that cannot be scheduled
// the idle records are evicted at once (the record too: the caller must not use it after a
// result of 0). Without it the record stays cached at 0 until some later eviction or unload.
std::uint32_t release_toolbox(utbx::toolbox_content_view* record, bool deferred) noexcept;

// Schedules and cancels the close on an event (deferred_close_event::schedule and cancel).
bool schedule_deferred_close(deferred_close_event& event);
void cancel_deferred_close(deferred_close_event& event);

// Evicts every cached record whose refcount is 0: the cached content of each of its tools and
// of each deleted tool folder is dropped first, then the record with its storage. Returns the
// number of records still cached, all of them held. The first takes the toolbox-cache lock;
// the second is for code that holds it already.
std::size_t evict_idle_toolboxes();
std::size_t evict_idle_toolboxes_locked();

}  // namespace lib_utbx
