/*
 * Keeps a table of 16 atomic pointers and a mutex-guarded list of callbacks, both made on first
 * use. A slot number of 16 or more reads as null and is ignored on writing. Callbacks run newest
 * first, each at most once per registration, and one that throws does not stop the rest.
 */
#include "toolbox_format/content/runtime_seam.h"

#include <array>
#include <atomic>
#include <list>
#include <mutex>

namespace lib_utbx::content_detail {
namespace {

constexpr std::size_t slot_count = 16;

std::array<std::atomic<void*>, slot_count>& table()
{
    static std::array<std::atomic<void*>, slot_count> slots{};
    return slots;
}

struct callback_list {
    std::mutex mutex;
    std::list<std::function<void()>> callbacks;
};

callback_list& exit_callbacks()
{
    static callback_list list;
    return list;
}

}  // namespace

void* shared_global(std::uint8_t slot) { return slot < slot_count ? table()[slot].load() : nullptr; }

void set_shared_global(std::uint8_t slot, void* value)
{
    if (slot < slot_count)
        table()[slot].store(value);
}

void add_exit_callback(std::function<void()> callback)
{
    callback_list& list = exit_callbacks();
    const std::scoped_lock lock(list.mutex);
    list.callbacks.push_front(std::move(callback));
}

void run_exit_callbacks() noexcept
{
    std::list<std::function<void()>> taken;
    {
        callback_list& list = exit_callbacks();
        const std::scoped_lock lock(list.mutex);
        // Taken out under the lock but run without it, so a callback may itself add another; that
        // one waits for the next run.
        taken.swap(list.callbacks);
    }
    for (const auto& callback : taken) {
        if (!callback)
            continue;
        try {
            callback();
        } catch (...) {
        }
    }
}

}  // namespace lib_utbx::content_detail
