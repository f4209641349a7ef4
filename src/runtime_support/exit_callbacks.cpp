// The exit-callback list of this module.
#include "runtime_support/exit_callbacks.h"

#include <memory>
#include <mutex>

namespace {

struct exit_node {
    std::function<void()> callback;
    std::unique_ptr<exit_node> next;
};

// Constant-initialised, so the list is there whenever the entry routine runs, however the
// module's static constructors and destructors are ordered around it.
constinit std::mutex g_mutex;
constinit exit_node* g_head = nullptr;

}  // namespace

namespace lib_utbx {

void add_exit_callback(std::function<void()> callback)
{
    auto node = std::make_unique<exit_node>();
    node->callback = std::move(callback);
    std::scoped_lock lock(g_mutex);
    node->next.reset(g_head);
    g_head = node.release();
}

void run_exit_callbacks() noexcept
{
    std::unique_ptr<exit_node> list;
    {
        std::scoped_lock lock(g_mutex);
        list.reset(g_head);
        g_head = nullptr;
    }
    for (exit_node* node = list.get(); node != nullptr; node = node->next.get()) {
        if (!node->callback)
            continue;
        try {
            node->callback();
        } catch (...) {
        }
    }
    // Freed one node at a time: a long list must not recurse through the destructors.
    while (list)
        list = std::move(list->next);
}

}  // namespace lib_utbx
