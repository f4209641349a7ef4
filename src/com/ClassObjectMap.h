// The class-object map: one entry per class the library serves, with its class factory and
// its registration attributes, and the lookup that DllGetClassObject answers from.
//
// The entries are filled from a table of definitions when the map is made, and the map
// owns one reference to each factory until it is destroyed. On first use the map builds,
// once and under its lock, the list of its singleton entries and, for more than 5 classes,
// an open-addressing index keyed by the first 32 bits of the class identifier. Both are read
// without a lock afterwards.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

#include "host/qorebase/AfCriticalSection.h"
#include "platform/guid.h"
#include "platform/unknwn.h"

namespace vorn {

// Registered ThreadingModel values.
inline constexpr int threading_apartment = 0;
inline constexpr int threading_free = 1;
inline constexpr int threading_both = 2;

inline constexpr int max_entry_categories = 5;

// One class of the map. An entry with a null class identifier ends the map.
struct ClassObjectMapEntry {
    const CLSID* clsid;
    // The name part of the class's ProgIDs; for a category entry, the category's description.
    const wchar_t* name;
    // One reference, the map's.
    IClassFactory* factory;
    // Component categories the class implements besides the programmable-object one; a null
    // ends the list early.
    const CATID* categories[max_entry_categories];
    // 1 when the factory keeps one instance per thread and answers ISingleton.
    int singleton;
    // Registered under the class's ExtendedErrors key when set.
    const CLSID* error_lookup;
    int threading_model;
    // 1 when the entry registers a component category (its first category, described by its
    // name) instead of a class: never indexed and never served.
    int category_entry;
};

// What an entry is made from.
struct ClassObjectMapDefinition {
    const CLSID* clsid;
    const wchar_t* name;
    // Makes the class's factory with reference count 1; may throw std::bad_alloc. Null for a
    // category entry.
    IClassFactory* (*create_factory)();
    std::array<const CATID*, max_entry_categories> categories;
    int singleton;
    int threading_model;
    int category_entry;
};

class ClassObjectMap {
public:
    // Classes up to which the map is searched entry by entry.
    static constexpr std::size_t linear_search_limit = 5;
    static constexpr std::size_t min_index_size = 16;

    // Fills `entries` from `definitions`, one factory per class, and ends them with an empty
    // entry; `entries` needs room for one entry more than `definitions` and must outlive the
    // map. Never throws: when a factory cannot be made, or the room is short, every entry is
    // left empty and the map serves nothing.
    ClassObjectMap(std::span<const ClassObjectMapDefinition> definitions, std::span<ClassObjectMapEntry> entries) noexcept;
    // Releases every factory and empties every entry.
    ~ClassObjectMap();
    ClassObjectMap(const ClassObjectMap&) = delete;
    ClassObjectMap& operator=(const ClassObjectMap&) = delete;

    // Builds the singleton list and the class index once. E_OUTOFMEMORY when they cannot be
    // allocated; the next call tries again.
    HRESULT InitObjectMap() noexcept;

    // The factory of `clsid` queried for `iid`: the factory's answer. CLASS_E_CLASSNOTAVAILABLE
    // for a class the map does not serve, with *object left as it was.
    HRESULT GetClassObjectFromMap(REFCLSID clsid, REFIID iid, LPVOID* object) noexcept;

    // Asks each singleton entry's factory, in map order, to drop the calling thread's
    // instance if nothing else holds it. Builds the map's lists first if needed.
    void ReleaseSingletonThreadInstances() noexcept;

    // The entries, the empty one that ends them included.
    std::span<const ClassObjectMapEntry> Entries() const noexcept { return m_entries; }

    // The number of slots of the class index; 0 while it is not built or not used.
    std::size_t IndexSize() const noexcept { return m_built.load(std::memory_order_acquire) != 0 ? m_index_size : 0; }

private:
    static void ResetClassObjectMapEntry(ClassObjectMapEntry& entry) noexcept;
    const ClassObjectMapEntry* Find(REFCLSID clsid) const noexcept;

    AfCriticalSection m_lock;
    std::span<ClassObjectMapEntry> m_entries;
    std::atomic<LONG> m_built{0};
    std::vector<ClassObjectMapEntry*> m_singletons;
    LONG m_use_index = 1;
    std::unique_ptr<const ClassObjectMapEntry*[]> m_index;
    std::size_t m_index_size = 0;
    std::size_t m_index_count = 0;
};

}  // namespace vorn
