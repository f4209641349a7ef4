// The process-shared globals: one table of 16 pointer-sized slots through which every module
// of the process that carries the toolbox-format code shares one set of caches.
//
// The first module that writes a slot publishes its table in the environment variable
// "UTBX_SHARE_GLOBALS_<process id>" (the table's address in signed decimal); modules that
// come later find it there. An address read from the environment is used only when a
// module of this very process published that table: the variable is inherited by programs
// the process starts or execs into, and its text could be anything, so the table also
// stands in the process's class table, where only this process image can have put it. An
// address that does not check out is treated as no table at all.
//
// Slots (fixed; no caller passes another): 0 the cache of open toolbox records, 1 the cache
// of loaded tool content records, 2 the index from a tool's content handle to its cache
// entry, 3 the cache of parsed tool content documents, 4 the cache of tool resource tables,
// 6 the list of paths of deleted toolboxes; 5 and 7 to 15 are not used. Each owner reads
// its slot on first use in a module, uses the object found there or else creates its own,
// stores it with set_shared_global and registers its clean-up with add_exit_callback.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/win_types.h"

namespace lib_utbx {

inline constexpr std::size_t shared_global_slot_count = 16;

// The shared table. Its slots are atomic, so modules on different threads may read and
// write them; the objects in them carry their own locks.
struct shared_globals_table {
    std::atomic<void*> slots[shared_global_slot_count] = {};
};

// "UTBX_SHARE_GLOBALS_" and the current process id in decimal, made once.
const std::string& shared_globals_env_name();

// One module's view of the shared table: its own table, which it publishes when it is the
// first to write, and the tables it found for writing and for reading (kept apart: a module
// that only reads looks again until some module has published). The library has one, behind
// set_shared_global and shared_global; a test may make more, to stand for other modules.
class shared_globals_state {
public:
    shared_globals_state() noexcept;
    // Withdraw.
    ~shared_globals_state();
    shared_globals_state(const shared_globals_state&) = delete;
    shared_globals_state& operator=(const shared_globals_state&) = delete;

    // Stores `value` in the slot of the shared table, publishing this state's own table
    // first when no table checks out. A slot outside 0 to 15 is ignored.
    void set(std::uint8_t slot, void* value);
    // The slot's value in the shared table; null while no table is published, and for a
    // slot outside 0 to 15.
    void* get(std::uint8_t slot);

    // Whether this state's own table is the one it published.
    bool published() const noexcept;
    // Takes this state's own table out of the process's class table (run when the module
    // unloads: the entry there points into its code). Modules that found the table keep
    // using it; the environment variable is left, and fails the check from then on.
    void withdraw() noexcept;

private:
    shared_globals_table* find_published_table() const;
    void publish();

    struct table_object;

    shared_globals_table m_own;
    mutable std::mutex m_mutex;
    std::atomic<shared_globals_table*> m_write{nullptr};
    std::atomic<shared_globals_table*> m_read{nullptr};
    table_object* m_object = nullptr;
    DWORD m_cookie = 0;
};

// This module's state: set_shared_global publishes the module's table on the first write
// when no module has, and then withdraws it at unload through an exit callback.
void set_shared_global(std::uint8_t slot, void* value);
void* shared_global(std::uint8_t slot);

}  // namespace lib_utbx
