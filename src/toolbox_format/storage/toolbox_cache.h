// The process-shared cache of open toolbox records, the list of toolboxes deleted in this
// process, and the one lock that guards both.
//
// Every module of the process that carries this library shares one cache (slot 0 of the
// process-shared globals table) and one deleted list (slot 6): the first module to need one
// publishes its own and registers its clean-up as one of its exit callbacks; later modules
// use what they find. The lock is part of the cache's shared object, so it too is one for the
// process. What a module publishes is made on the heap and never freed: its exit callback
// runs after the module's function-local statics are destroyed, and modules that found it
// keep using it after its owner has gone (emptied by then).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "toolbox_format/storage/toolbox_record.h"

namespace lib_utbx {

// FNV-1a 64 over the key's UTF-16 code units, low byte first.
struct toolbox_key_hash {
    using is_transparent = void;
    std::size_t operator()(std::wstring_view key) const noexcept;
};

// Key: toolbox_cache_key of the toolbox path; value: the owned record. Paths that differ
// only in letter case share a key but may name different files (as they do here): each file
// has its own record under that key, told apart by find_cached_toolbox.
using toolbox_cache_map = std::unordered_multimap<std::wstring, std::unique_ptr<utbx::toolbox_content_view>,
                                                  toolbox_key_hash, std::equal_to<>>;

// A deleted toolbox whose files could not be removed. What stood at its path when the removal
// failed (kind and last write time) is kept, so that the retry at unload removes only that
// and never a toolbox made at the same path since.
struct deleted_toolbox {
    std::unique_ptr<utbx::toolbox_content_view> record;
    std::filesystem::file_type type = std::filesystem::file_type::none;
    std::optional<std::filesystem::file_time_type> write_time;
};
using deleted_toolbox_list = std::list<deleted_toolbox>;

// The shared map, the deleted list and the lock, found or made on this module's first use.
// Both containers are read and changed only with toolbox_cache_mutex() held; it guards every
// cached record and its refcount as well, and is never taken recursively.
toolbox_cache_map& toolbox_cache();
deleted_toolbox_list& deleted_toolboxes();
std::mutex& toolbox_cache_mutex();

// The key of a toolbox path: ToLowerCopy of it.
std::wstring toolbox_cache_key(std::wstring_view path);

// What names one file whatever path reaches it: the volume serial number and file index of
// the platform's by-handle file information.
struct file_identity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

// The identity of the file or folder at `path` now (links followed); none when nothing can
// be opened there.
std::optional<file_identity> identify_file(std::wstring_view path);

// The cached record of the toolbox at `path`, whose key is `key` and whose identity
// (identify_file of `path`) is `identity`, or end: among the records under the key, the one
// whose path is `path` unit for unit, else one whose file is the same file. With no identity,
// only the same path text matches. Lock held.
toolbox_cache_map::iterator find_cached_toolbox(std::wstring_view key, std::wstring_view path,
                                                const std::optional<file_identity>& identity);

// The cache position whose value is `record` (a walk comparing identities), or end. Lock
// held.
toolbox_cache_map::iterator find_cached_record(const utbx::toolbox_content_view* record);

// Whether the deleted list holds a record whose path equals `path` under EqualsFolded. Lock
// held.
bool is_deleted_toolbox(std::wstring_view path);

// The clean-ups that the exit callbacks run: the cache destroys every record; the deleted
// list removes the path of each record whose path still holds what it held when the delete
// failed (failures ignored), then destroys the records.
void clear_toolbox_cache(toolbox_cache_map& cache) noexcept;
void clear_deleted_toolboxes(deleted_toolbox_list& list) noexcept;

// What the kind and write time of the path are now, for deleted_toolbox.
void stamp_deleted_toolbox(deleted_toolbox& entry);

namespace toolbox_detail {

// What a module does on first use of a shared container: the object that `get` finds in
// `slot`, else `own`, which is then published with `set`. `is_own` tells which.
void* attach_shared_object(std::uint8_t slot, void* own, bool& is_own, const std::function<void*(std::uint8_t)>& get,
                           const std::function<void(std::uint8_t, void*)>& set);

}  // namespace toolbox_detail

}  // namespace lib_utbx
