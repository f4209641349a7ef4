// Stands in for the runtime support's process-shared globals table and exit-callback list
// (runtime_support/shared_globals.h and exit_callbacks.h), which this branch does not have yet:
// the same four operations under the same names, kept in this module. When the runtime
// support is merged, these become using-declarations of lib_utbx::shared_global,
// set_shared_global, add_exit_callback and run_exit_callbacks, and runtime_seam.cpp goes.
#pragma once

#include <cstdint>
#include <functional>

namespace lib_utbx::content_detail {

// Slot 0 to 15 of the shared table; null until set. Another slot reads null and is not stored.
void* shared_global(std::uint8_t slot);
void set_shared_global(std::uint8_t slot, void* value);

// Puts `callback` at the front of the module's list.
void add_exit_callback(std::function<void()> callback);
// Takes the list and runs it newest first; an empty callback is skipped, an exception is
// swallowed and the next one runs.
void run_exit_callbacks() noexcept;

}  // namespace lib_utbx::content_detail
