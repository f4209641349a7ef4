// The process-shared toolbox cache and deleted list.
#include "toolbox_format/storage/toolbox_cache.h"

#include "platform/fileapi.h"
#include "platform/unique_any.h"
#include "runtime_support/case_fold.h"
#include "runtime_support/exit_callbacks.h"
#include "runtime_support/fnv1a.h"
#include "runtime_support/shared_globals.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/storage_internal.h"
#include "toolbox_format/storage/toolbox_life_internal.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t toolbox_cache_slot = 0;
constexpr std::uint8_t deleted_toolboxes_slot = 6;

// The object in slot 0: the map and the lock that guards it, the deleted list and every
// record, so that modules sharing the map share the lock.
struct shared_toolbox_cache {
    std::mutex mutex;
    toolbox_cache_map records;
};

// The container of `slot`: another module's, or this module's own, made on the heap and
// never freed (see the header), whose clean-up then becomes an exit callback.
template <class T>
T& attach(std::uint8_t slot, void (*clean_up)(T&) noexcept)
{
    // There is one static for each T, so only the first call for a type uses its slot and
    // clean-up; a type must keep to one slot.
    static T* const used = [&] {
        auto own = std::make_unique<T>();
        bool is_own = false;
        T* found = static_cast<T*>(toolbox_detail::attach_shared_object(
            slot, own.get(), is_own, [](std::uint8_t s) { return shared_global(s); },
            [](std::uint8_t s, void* value) { set_shared_global(s, value); }));
        // Only the publisher registers a clean-up. When another module's object is found, `own` is
        // still held by the unique_ptr and is destroyed on return.
        if (is_own) {
            T* kept = own.release();
            add_exit_callback([kept, clean_up] { clean_up(*kept); });
        }
        return found;
    }();
    return *used;
}

void clean_up_cache(shared_toolbox_cache& cache) noexcept
{
    std::scoped_lock lock(cache.mutex);
    clear_toolbox_cache(cache.records);
}

void clean_up_deleted(deleted_toolbox_list& list) noexcept
{
    // The list carries no lock of its own; the mutex inside the cache's shared object guards it.
    std::scoped_lock lock(toolbox_cache_mutex());
    clear_deleted_toolboxes(list);
}

shared_toolbox_cache& shared_cache() { return attach<shared_toolbox_cache>(toolbox_cache_slot, clean_up_cache); }

}  // namespace

std::size_t toolbox_key_hash::operator()(std::wstring_view key) const noexcept
{
    return static_cast<std::size_t>(fnv1a_utf16(key));
}

toolbox_cache_map& toolbox_cache() { return shared_cache().records; }

std::mutex& toolbox_cache_mutex() { return shared_cache().mutex; }

deleted_toolbox_list& deleted_toolboxes()
{
    return attach<deleted_toolbox_list>(deleted_toolboxes_slot, clean_up_deleted);
}

std::wstring toolbox_cache_key(std::wstring_view path) { return toolbox_detail::cache_key(path); }

std::optional<file_identity> identify_file(std::wstring_view path)
{
    const std::wstring name = path_text(storage_detail::file_system_path(path));
    // Information only: no read permission is needed, and a folder opens as well as a file.
    const HANDLE opened = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so the test comes before
    // the handle gets an owner.
    if (opened == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const unique_any<HANDLE, CloseHandle> file(opened);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file.get(), &information))
        return std::nullopt;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 0x100000002.
    return file_identity{information.dwVolumeSerialNumber,
                         (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

toolbox_cache_map::iterator find_cached_toolbox(std::wstring_view key, std::wstring_view path,
                                                const std::optional<file_identity>& identity)
{
    toolbox_cache_map& cache = toolbox_cache();
    const auto [first, last] = cache.equal_range(key);
    // The exact text is tried over the whole range first: it opens no file, and it wins over a
    // record that merely reaches the same file.
    for (auto it = first; it != last; ++it) {
        if (it->second->path == path)
            return it;
    }
    // Without this test, a record whose own file cannot be opened would match below, because two
    // empty optionals compare equal.
    if (!identity)
        return cache.end();
    for (auto it = first; it != last; ++it) {
        if (identify_file(it->second->path) == identity)
            return it;
    }
    return cache.end();
}

toolbox_cache_map::iterator find_cached_record(const utbx::toolbox_content_view* record)
{
    toolbox_cache_map& cache = toolbox_cache();
    // Only addresses are compared and `record` is never dereferenced, so a pointer to a record
    // that has left the cache simply yields end.
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        if (it->second.get() == record)
            return it;
    }
    return cache.end();
}

bool is_deleted_toolbox(std::wstring_view path)
{
    for (const deleted_toolbox& entry : deleted_toolboxes()) {
        if (entry.record && EqualsFolded(entry.record->path, path))
            return true;
    }
    return false;
}

void stamp_deleted_toolbox(deleted_toolbox& entry)
{
    const fs::path path = storage_detail::file_system_path(entry.record->path);
    std::error_code error;
    // The kind is that of a link itself, not of its target. If the time cannot be read it stays
    // empty, so two such stamps agree on time and the kind alone decides.
    entry.type = fs::symlink_status(path, error).type();
    entry.write_time.reset();
    if (const auto time = fs::last_write_time(path, error); !error)
        entry.write_time = time;
}

void clear_toolbox_cache(toolbox_cache_map& cache) noexcept { cache.clear(); }

void clear_deleted_toolboxes(deleted_toolbox_list& list) noexcept
{
    for (deleted_toolbox& entry : list) {
        if (!entry.record)
            continue;
        // The try sits inside the loop: the function is noexcept, and an entry that throws must
        // not keep the later ones from their turn. Its record is still destroyed, by `now`.
        try {
            deleted_toolbox now;
            // The record moves to a second entry so that the fresh stamp can be set beside the old
            // one, which stays in `entry`.
            now.record = std::move(entry.record);
            stamp_deleted_toolbox(now);
            // A kind of not_found or none never counts as the same, even when both stamps hold it.
            // A folder stamped at one time and found with another was changed or made anew since,
            // and is left alone.
            const bool same = now.type == entry.type && now.write_time == entry.write_time &&
                              now.type != fs::file_type::not_found && now.type != fs::file_type::none;
            // Copied out now, because the path text belongs to the record that is reset next.
            const fs::path path = storage_detail::file_system_path(now.record->path);
            // The storage lets go of the files before they are removed.
            now.record.reset();
            if (same) {
                std::error_code ignored;
                fs::remove_all(path, ignored);
            }
        } catch (...) {
        }
    }
    list.clear();
}

namespace toolbox_detail {

void* attach_shared_object(std::uint8_t slot, void* own, bool& is_own, const std::function<void*(std::uint8_t)>& get,
                           const std::function<void(std::uint8_t, void*)>& set)
{
    // Finding `own` already in the slot also counts as owning it. The caller gives up its
    // ownership of `own` only when `is_own` comes back true.
    if (void* found = get(slot)) {
        is_own = found == own;
        return found;
    }
    set(slot, own);
    is_own = true;
    return own;
}

}  // namespace toolbox_detail

}  // namespace lib_utbx
