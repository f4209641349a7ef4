// How the content layer's process-shared maps are found and published: the map of a slot of
// the process-shared globals table is the first module's; a module that finds the slot empty
// makes its own on the heap, never freed (its exit callback runs after its function-local
// statics are destroyed, and a late call still gets the map), publishes it, and at unload
// runs the clean-up on it and empties the slot if it still holds that map, so that no module
// finds a destroyed or emptied map of a module that has gone. The slot is read again on every
// call, so a module whose map was found by others hands over cleanly when it unloads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "toolbox_format/content/runtime_seam.h"

namespace lib_utbx::content_detail {

// The exit callback's work for the module that made `map`.
template <class Map>
void release_shared_map(std::uint8_t slot, Map* map, void (*cleanup)(Map*)) noexcept
{
    if (shared_global(slot) == map)
        set_shared_global(slot, nullptr);
    if (cleanup != nullptr) {
        try {
            cleanup(map);
        } catch (...) {
        }
    }
}

// The map in `Slot`, this module's own (made on the first call that finds the slot empty)
// published there while its exit callback has not run. The first call's `cleanup` is the one
// the exit callback runs.
template <class Map, std::uint8_t Slot>
Map* shared_map(void (*cleanup)(Map*))
{
    struct own_map {
        Map map;
        std::atomic<bool> released{false};
    };
    if (void* shared = shared_global(Slot))
        return static_cast<Map*>(shared);
    static own_map* const own = [cleanup] {
        auto made = std::make_unique<own_map>();
        add_exit_callback([kept = made.get(), cleanup] {
            kept->released = true;
            release_shared_map(Slot, &kept->map, cleanup);
        });
        return made.release();
    }();
    if (!own->released)
        set_shared_global(Slot, &own->map);
    return &own->map;
}

}  // namespace lib_utbx::content_detail
