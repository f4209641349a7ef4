/*
 * Turns a table of class definitions into filled entries and finds the factory for a class
 * identifier. The constructor makes the factories; InitObjectMap later derives the singleton list
 * and, for larger maps, a hash index. Both hold pointers into the entries, so the entries must not
 * move afterwards. Lookup and the singleton sweep check m_built first and run InitObjectMap while
 * it is 0; Find relies on that having succeeded.
 */
#include "com/ClassObjectMap.h"

#include <new>

#include "com/ISingleton.h"
#include "platform/sync.h"

namespace vorn {

namespace {

// Doubles from the minimum until at least half the slots stay free, so a probe for an unknown
// class meets an empty slot. 6 classes need 12 and get 16; 9 need 18 and get 32. The result stays
// a power of two, which HomeSlot's mask requires.
std::size_t IndexSizeFor(std::size_t classes)
{
    std::size_t size = ClassObjectMap::min_index_size;
    while (size < 2 * classes)
        size *= 2;
    return size;
}

// Keeps the low bits of Data1: with 16 slots, 0x12345678 & 15 gives slot 8.
std::size_t HomeSlot(REFCLSID clsid, std::size_t size) { return clsid.Data1 & (size - 1); }

}  // namespace

ClassObjectMap::ClassObjectMap(std::span<const ClassObjectMapDefinition> definitions, std::span<ClassObjectMapEntry> entries) noexcept
    : m_entries(entries)
{
    for (ClassObjectMapEntry& entry : m_entries)
        entry = ClassObjectMapEntry{};
    // One entry more than the definitions is needed for the terminator: 5 definitions take 6
    // entries. With less room, only one empty entry is kept, or none if there was no room at all.
    if (m_entries.size() < definitions.size() + 1) {
        m_entries = m_entries.first(m_entries.empty() ? 0 : 1);
        return;
    }
    m_entries = m_entries.first(definitions.size() + 1);
    try {
        for (std::size_t i = 0; i < definitions.size(); ++i) {
            const ClassObjectMapDefinition& definition = definitions[i];
            ClassObjectMapEntry& entry = m_entries[i];
            // Stored in the entry at once, so that if a later factory throws, the reset loop below
            // finds and releases this one.
            entry.factory = definition.create_factory != nullptr ? definition.create_factory() : nullptr;
            entry.clsid = definition.clsid;
            entry.name = definition.name;
            for (int c = 0; c < max_entry_categories; ++c)
                entry.categories[c] = definition.categories[c];
            entry.singleton = definition.singleton;
            entry.error_lookup = nullptr;
            entry.threading_model = definition.threading_model;
            entry.category_entry = definition.category_entry;
        }
    } catch (...) {
        // The map is filled by a static initialiser: an exception leaving it would end the
        // host process. An empty map serves nothing instead.
        for (ClassObjectMapEntry& entry : m_entries)
            ResetClassObjectMapEntry(entry);
    }
}

ClassObjectMap::~ClassObjectMap()
{
    for (ClassObjectMapEntry& entry : m_entries)
        ResetClassObjectMapEntry(entry);
}

void ClassObjectMap::ResetClassObjectMapEntry(ClassObjectMapEntry& entry) noexcept
{
    if (entry.factory != nullptr)
        entry.factory->Release();
    entry = ClassObjectMapEntry{};
}

HRESULT ClassObjectMap::InitObjectMap() noexcept
{
    AfAutoLock lock(m_lock);
    // Checked again under the lock, since another thread may have finished the build while this
    // one waited. The lock already orders the access, so a relaxed load is enough.
    if (m_built.load(std::memory_order_relaxed) != 0)
        return S_OK;

    std::size_t classes = 0;
    std::size_t singletons = 0;
    while (classes < m_entries.size() && m_entries[classes].clsid != nullptr) {
        if (m_entries[classes].singleton != 0)
            ++singletons;
        ++classes;
    }
    std::unique_ptr<const ClassObjectMapEntry*[]> index;
    std::size_t index_size = 0;
    try {
        m_singletons.clear();
        // Everything that can throw happens here, before the index members change. The reserved
        // room also means push_back below never has to allocate.
        m_singletons.reserve(singletons);
        if (classes > linear_search_limit) {
            index_size = IndexSizeFor(classes);
            index.reset(new const ClassObjectMapEntry*[index_size]());
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_use_index = index ? 1 : 0;
    m_index = std::move(index);
    m_index_size = index_size;
    m_index_count = 0;

    for (std::size_t i = 0; i < classes; ++i) {
        ClassObjectMapEntry& entry = m_entries[i];
        if (entry.singleton != 0)
            m_singletons.push_back(&entry);
        if (m_use_index == 0 || entry.category_entry != 0)
            continue;
        // Linear probing: the first empty slot from home to the end, then from the start.
        const std::size_t home = HomeSlot(*entry.clsid, m_index_size);
        // Colliding classes take the next free slot, wrapping at the end: with 16 slots and home
        // 15, the second class lands in slot 0.
        for (std::size_t step = 0; step < m_index_size; ++step) {
            const std::size_t slot = (home + step) % m_index_size;
            if (m_index[slot] == nullptr) {
                m_index[slot] = &entry;
                ++m_index_count;
                break;
            }
        }
    }

    MemoryBarrier();
    // Published last: a thread that reads 1 with acquire also sees the finished lists and may use
    // them without the lock.
    m_built.store(1, std::memory_order_release);
    return S_OK;
}

// When two entries carry the same identifier, the earlier one wins in both searches, because the
// index is filled in map order.
const ClassObjectMapEntry* ClassObjectMap::Find(REFCLSID clsid) const noexcept
{
    if (m_use_index == 0) {
        for (const ClassObjectMapEntry& entry : m_entries) {
            if (entry.clsid == nullptr)
                break;
            if (entry.category_entry == 0 && *entry.clsid == clsid)
                return &entry;
        }
        return nullptr;
    }
    const std::size_t home = HomeSlot(clsid, m_index_size);
    for (std::size_t step = 0; step < m_index_size; ++step) {
        const ClassObjectMapEntry* entry = m_index[(home + step) % m_index_size];
        // An empty slot ends the search: insertion would have used it, and nothing is ever taken
        // out of the index.
        if (entry == nullptr)
            return nullptr;
        if (*entry->clsid == clsid)
            return entry;
    }
    return nullptr;
}

HRESULT ClassObjectMap::GetClassObjectFromMap(REFCLSID clsid, REFIID iid, LPVOID* object) noexcept
{
    if (m_built.load(std::memory_order_acquire) == 0) {
        const HRESULT built = InitObjectMap();
        if (FAILED(built))
            return built;
    }
    const ClassObjectMapEntry* entry = Find(clsid);
    if (entry == nullptr || entry->factory == nullptr)
        return CLASS_E_CLASSNOTAVAILABLE;
    return entry->factory->QueryInterface(iid, object);
}

void ClassObjectMap::ReleaseSingletonThreadInstances() noexcept
{
    if (m_built.load(std::memory_order_acquire) == 0 && FAILED(InitObjectMap()))
        return;
    for (ClassObjectMapEntry* entry : m_singletons) {
        ISingleton* singleton = nullptr;
        if (entry->factory != nullptr && SUCCEEDED(entry->factory->QueryInterface(IID_ISingleton, reinterpret_cast<void**>(&singleton))) && singleton != nullptr) {
            singleton->ReleaseThreadInstance();
            singleton->Release();
        }
    }
}

}  // namespace vorn
