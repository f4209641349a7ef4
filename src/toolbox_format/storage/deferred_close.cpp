// Release and the deferred close of toolbox records.
#include "toolbox_format/storage/deferred_close.h"

#include <system_error>

#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace lib_utbx {
namespace {

// Holds no state of its own, so one instance can serve several events at once.
class steady_clock_impl final : public close_clock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void wait_until(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                    std::optional<time_point> deadline) override
    {
        // An empty deadline must take the untimed wait, because dereferencing an empty optional is
        // undefined. Both waits release the lock while blocked, which is what lets schedule,
        // cancel and shutdown in.
        if (deadline)
            wake.wait_until(lock, *deadline);
        else
            wake.wait(lock);
    }
};

}  // namespace

close_clock& steady_close_clock()
{
    static close_clock* const clock = new steady_clock_impl;
    return *clock;
}

deferred_close_event::deferred_close_event(close_clock& clock, bool worker) : m_clock(&clock), m_use_worker(worker) {}

deferred_close_event::~deferred_close_event() { shutdown(); }

bool deferred_close_event::schedule()
{
    std::scoped_lock lock(m_mutex);
    if (m_stopped)
        return false;
    m_deadline = m_clock->now() + close_delay;
    // The thread stays joinable until shutdown moves it out, so later schedules reuse it. A new
    // worker first locks m_mutex, held here, and therefore finds the deadline already set.
    if (m_use_worker && !m_worker.joinable()) {
        try {
            m_worker = std::thread([this] { run_worker(); });
        } catch (const std::system_error&) {
            // With no worker to act on it, the deadline must not stay pending.
            m_deadline.reset();
            return false;
        }
    }
    // Ends an untimed wait, or one for an older deadline. A release to 0 at 0 ms sets 5000;
    // another at 3000 moves it to 8000, and the worker then waits for that.
    m_wake.notify_all();
    return true;
}

void deferred_close_event::cancel()
{
    std::scoped_lock lock(m_mutex);
    // No wake-up is needed: a worker still timed on the old deadline finds none when it wakes and
    // goes back to waiting without a limit.
    m_deadline.reset();
}

bool deferred_close_event::run_due() noexcept
{
    // The toolbox-cache lock comes first, as in a release that schedules: a release that
    // moved the deadline while this waited for the lock is seen below.
    std::scoped_lock cache(toolbox_cache_mutex());
    {
        std::scoped_lock lock(m_mutex);
        if (!m_deadline || m_clock->now() < *m_deadline)
            return false;
        // Forgotten before the eviction, so a deadline set while the eviction runs is kept.
        // m_mutex is released first so that cancel and shutdown need not wait for the eviction to
        // get it.
        m_deadline.reset();
    }
    try {
        evict_idle_toolboxes_locked();
    } catch (...) {
    }
    return true;
}

std::optional<close_clock::time_point> deferred_close_event::deadline() const
{
    std::scoped_lock lock(m_mutex);
    return m_deadline;
}

void deferred_close_event::wake()
{
    std::scoped_lock lock(m_mutex);
    m_wake.notify_all();
}

void deferred_close_event::shutdown() noexcept
{
    // The join must happen outside m_mutex, which the worker needs to leave its wait. The caller
    // must not hold the toolbox-cache lock either, since the worker may be waiting for it in
    // run_due.
    std::thread worker;
    {
        std::scoped_lock lock(m_mutex);
        m_stopped = true;
        m_deadline.reset();
        worker = std::move(m_worker);
        m_wake.notify_all();
    }
    if (worker.joinable())
        worker.join();
}

void deferred_close_event::reset(close_clock& clock, bool worker)
{
    shutdown();
    std::scoped_lock lock(m_mutex);
    // The old worker has been joined, so nothing in it still reads the previous clock. Only the
    // pointer is kept: the new clock must outlive its use here.
    m_clock = &clock;
    m_use_worker = worker;
    m_stopped = false;
}

void deferred_close_event::run_worker() noexcept
{
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        if (m_deadline && m_clock->now() >= *m_deadline) {
            // run_due takes the toolbox-cache lock and then m_mutex; calling it with m_mutex held
            // would deadlock. The loop tests m_stopped again after relocking.
            lock.unlock();
            run_due();
            lock.lock();
            continue;
        }
        m_clock->wait_until(m_wake, lock, m_deadline);
    }
}

std::uint32_t release_toolbox(utbx::toolbox_content_view* record, bool deferred) noexcept
{
    std::scoped_lock lock(toolbox_cache_mutex());
    // The lookup precedes the first access to the refcount, so a record no longer cached is not
    // dereferenced here.
    if (find_cached_record(record) == toolbox_cache().end())
        return 0;
    if (record->refcount > 0)
        --record->refcount;
    // Copied now because the eviction below may destroy the record.
    const std::uint32_t left = record->refcount;
    if (deferred && left == 0) {
        bool scheduled = false;
        try {
            scheduled = schedule_deferred_close(deferred_close_instance::instance());
        } catch (...) {
            return left;
        }
        if (!scheduled) {
            try {
                evict_idle_toolboxes_locked();
            } catch (...) {
            }
        }
    }
    return left;
}

bool schedule_deferred_close(deferred_close_event& event) { return event.schedule(); }

void cancel_deferred_close(deferred_close_event& event) { event.cancel(); }

std::size_t evict_idle_toolboxes()
{
    std::scoped_lock lock(toolbox_cache_mutex());
    return evict_idle_toolboxes_locked();
}

std::size_t evict_idle_toolboxes_locked()
{
    toolbox_cache_map& cache = toolbox_cache();
    const toolbox_services& hooks = toolbox_hooks();
    for (auto it = cache.begin(); it != cache.end();) {
        utbx::toolbox_content_view& record = *it->second;
        if (record.refcount > 0) {
            ++it;
            continue;
        }
        // The folder names belong to the record, so they are used before it is erased. If a hook
        // throws, this record and those after it stay cached.
        for (const auto& tool : record.tools)
            hooks.evict_cached_tool(tool.folder);
        for (const std::wstring& folder : record.deleted_tool_folders)
            hooks.evict_cached_tool(folder);
        it = cache.erase(it);
    }
    // With refcounts 0, 2 and 0, two records go and the result is 1.
    return cache.size();
}

}  // namespace lib_utbx
