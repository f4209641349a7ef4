// The callbacks this module runs when it is unloaded: each owner of a cache it created
// registers the clean-up of that cache here.
#pragma once

#include <functional>

namespace lib_utbx {

// Puts a copy of `callback` at the front of this module's list. Safe from any thread.
// Throws std::bad_alloc only.
void add_exit_callback(std::function<void()> callback);

// Run by the module's entry routine at unload: takes the whole list from the module (a
// callback registered meanwhile starts a new list, which this call does not run), then
// calls the callbacks newest first. An empty callback is skipped, and an exception thrown
// by one is swallowed and the next one still runs.
void run_exit_callbacks() noexcept;

}  // namespace lib_utbx
