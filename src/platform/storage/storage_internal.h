// State shared by a root storage and the streams and enumerators it hands out.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/storage/compound_file.h"
#include "platform/storage/objstorage.h"

namespace storage_detail {

inline constexpr DWORD access_mask = 0x3;
inline constexpr DWORD share_mask = 0x70;

inline bool can_read(DWORD mode) { return (mode & access_mask) != STGM_WRITE; }
inline bool can_write(DWORD mode) { return (mode & access_mask) != STGM_READ; }

// One open root storage. The storage object, its streams and its enumerators all lock
// `mutex` for every operation; streams keep the state alive after the storage is released,
// but then answer STG_E_REVERTED.
struct storage_state {
    std::mutex mutex;
    std::string path;          // UTF-8, for the file system
    std::wstring given_path;   // as the caller gave it, for Stat
    DWORD mode = 0;
    bool writable = false;
    bool transacted = false;
    bool released = false;
    // Raised by Revert: streams opened under an older generation are reverted.
    std::uint64_t generation = 0;
    bool dirty = false;
    // False for a created storage until its first Commit writes the file.
    bool on_disk = false;
    compound_file::element root;
    // What the file holds, for Revert; kept only for a writable transacted storage.
    compound_file::element committed;

    // Writes `root` to the file. The caller holds `mutex`.
    HRESULT commit();
    bool is_current(std::uint64_t stream_generation) const { return !released && stream_generation == generation; }
};

// Stops exceptions at a storage method: running out of memory is STG_E_INSUFFICIENTMEMORY,
// as the storage functions report it.
template <class F>
HRESULT storage_guard(F&& body) noexcept
{
    try {
        return std::forward<F>(body)();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    } catch (...) {
        return STG_E_UNKNOWN;
    }
}

// A copy of `name` in task memory for a STATSTG; false when memory runs out.
bool copy_name(const std::wstring& name, LPOLESTR* out);

// Whether an element's stream is open: every stream object shares the element's bytes.
inline bool is_open(const compound_file::element& e) { return e.bytes && e.bytes.use_count() > 1; }

}  // namespace storage_detail
