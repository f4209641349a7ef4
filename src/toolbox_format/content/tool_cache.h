// The process-shared caches of loaded tools: a tool of a zip-based or folder toolbox is loaded
// once per process and shared by every module that asks for it. Three maps, published in
// slots of the process-shared globals table, hold the cache entries (slot 1, by the tool
// folder joined with "tool.content"), the entries again by handle (slot 2) and the tools'
// resource tables (slot 4, by the folder joined with "tool.content.rc"); the parsed
// "tool.content" documents (slot 3, tool_document_cache.h) are kept in step with them.
//
// Locking: every map is read and changed only with the toolbox-cache lock
// (toolbox_cache_mutex) held, including the look-ups by handle, since the deferred close
// evicts on its own thread. Functions named _locked, and those documented "lock held",
// expect the caller to hold it; the others take it themselves.
//
// Holders: an entry whose ref_count is above 0 is never freed by an eviction. It is detached
// instead: taken off its keys (a later load of the tool makes a new entry), its storage
// cleared, its document and resource table kept with it; the handle still finds it, and the
// release that brings its count to 0 frees it. The exit callbacks free what is left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime_support/fnv1a.h"
#include "toolbox_format/content/tool_content.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx {

struct tool_cache_entry {
    std::uint32_t loaded = 0;     // 1 once load_name_content has read the body; never reset
    std::uint32_t ref_count = 1;  // holders of the handle; never below 0
    std::wstring language;        // the language load_tool was given
    std::unique_ptr<tool::tool_content> content;
    rc_resources* resources = nullptr;  // in slot 4, or the loader's shared empty table; not owned
    ::lib_utbx::document* document = nullptr;  // in slot 3; not owned
    toolbox_io* storage = nullptr;      // the toolbox record's; null once detached; not owned
    std::unordered_map<std::wstring, tnode> param_defs;  // record node of each parameter by name
    bool detached = false;  // evicted while held: off its keys, freed when its count reaches 0
};

struct tool_handle_hash {
    std::size_t operator()(const utbx::tool_content_view* handle) const noexcept
    {
        return static_cast<std::size_t>(fnv1a_address(handle));
    }
};

using tool_content_map = std::unordered_map<std::wstring, tool_cache_entry, toolbox_key_hash, std::equal_to<>>;
using tool_handle_map = std::unordered_map<const utbx::tool_content_view*, tool_cache_entry*, tool_handle_hash>;
using tool_resources_map = std::unordered_map<std::wstring, rc_resources, toolbox_key_hash, std::equal_to<>>;

inline constexpr std::uint8_t tool_content_cache_slot = 1;
inline constexpr std::uint8_t tool_handle_index_slot = 2;
inline constexpr std::uint8_t tool_resources_cache_slot = 4;

inline constexpr std::wstring_view tool_content_file = L"tool.content";
inline constexpr std::wstring_view tool_resources_file = L"tool.content.rc";

// The maps of slots 1, 2 and 4, found or made as shared_map.h says; the clean-up is run on
// this module's own map at unload. Callers pass clear_tool_contents and clear_tool_resources,
// and none for slot 2 (clear_tool_contents empties it with the entries it points to).
tool_content_map* tool_content_cache(void (*cleanup)(tool_content_map*));
tool_handle_map* tool_handle_index(void (*cleanup)(tool_handle_map*));
tool_resources_map* tool_resources_cache(void (*cleanup)(tool_resources_map*));

// The clean-ups: take the lock, then empty the map (the first also the handle index).
void clear_tool_contents(tool_content_map* map);
void clear_tool_resources(tool_resources_map* map);

// The key of a file of the tool folder: the folder, '\' unless it ends in '\' or '/', and
// the file name. Keys compare exactly, so "a\" gives the key of "a" and "a/" another one.
std::wstring tool_cache_key(std::wstring_view folder, std::wstring_view file);

// The entry whose handle this is, or null. The first takes the lock.
tool_cache_entry* find_tool_cache_entry_locked(const utbx::tool_content_view* handle);

// The entry cached for the tool folder, or null. Lock held.
tool_cache_entry* find_cached_tool(std::wstring_view folder);

// Drops the cached tool of the folder from the four maps: freed when nobody holds it,
// detached otherwise. Always true. Lock held.
bool evict_cached_tool(std::wstring_view folder);

// Moves the entry (whose content already has its new path) to the keys of that path in
// slots 1, 3 and 4; an entry already under the new keys is evicted first. False when the
// entry is not cached under a key. Lock held.
bool rekey_cached_tool(tool_cache_entry* entry);

// Takes the lock; lowers the count of the entry (when above 0). At 0 a detached entry is
// freed, and an attached one evicted when `evict` is set. The count left; 0 for an unknown
// handle.
int release_tool(const utbx::tool_content_view* handle, bool evict);

// Sets evict_cached_tool and relocate_cached_tool of toolbox_hooks() to this layer's: a
// toolbox's eviction drops its tools' caches, a rename moves them to the new folders and onto
// the record's storage. The module's attach calls it beside install_toolbox_content_hooks.
void install_tool_cache_hooks();

}  // namespace lib_utbx
