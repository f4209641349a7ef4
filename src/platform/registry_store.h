// Where the registry of winreg.h lives, its clock, and its text form.
//
// The store is one process-wide tree behind one mutex. By default it lives in memory only.
// When the environment variable VORN_REGISTRY_FILE names a file at the store's first use
// (and neither registry_store_open nor registry_store_reset ran before), the store lives in
// that file instead:
//  - it is loaded at first use, and every call reloads it when the file changed since
//    (another process saved): its inode, size or modification time differ;
//  - every change is saved at once (or, inside a registry_batch, once at the batch's end),
//    by writing a temporary file beside it and renaming it over the old one, under an
//    exclusive advisory lock (flock) on the file named like it with ".lock" appended. A
//    change is read, made and saved under that lock, so that processes sharing the file
//    lose none of each other's changes;
//  - a file that does not exist is an empty store, created by the first change;
//  - a file that cannot be read as a store makes every call answer ERROR_REGISTRY_CORRUPT
//    until the file is replaced; it is never written over.
// Open handles survive a reload as long as their key still exists in the file (keys are
// matched by path); otherwise they answer ERROR_KEY_DELETED.
//
// The text form (file and registry_dump) is UTF-8, one line per item, deterministic:
//
//     vorn registry 1
//
//     [HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32]
//     time=133485408000000000
//     @=sz:"/opt/lib/module.so"
//     "ThreadingModel"=sz:"Free"
//
// The first line (file only) names the format. Then every key has a section, including the
// three predefined keys, in preorder with subkeys in case-insensitive sorted order; each
// section is its header, its last-write time in 100-ns ticks since 1601, its values sorted
// by name, and an empty line. A key's parent comes before it. In a header, '%', control
// characters and DEL are written as %XX (hex). "@" is the default value; other names are
// quoted. Data forms: sz:"...", expand_sz:"..." (clean UTF-16 with one final terminator),
// multi_sz:"a","b" (nonempty strings, each terminated, then a final terminator; none is
// one terminator), dword:0000002a (4 bytes), qword:000000000000002a (8 bytes), hex:01,ff
// (binary) and hex(N):... (type N in hex) for any other type or for data that does not fit
// its type's clean form. Text is quoted with \\, \", \n, \r, \t and \xHH for the other
// control characters and DEL.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/winreg.h"

// Moves the store to the file at `path` (an empty path: memory only), dropping the current
// contents and closing every open handle, and loads it. Returns ERROR_SUCCESS (also when the
// file does not exist yet), ERROR_REGISTRY_CORRUPT or ERROR_CANTREAD; after a failure the
// store stays bound to the file and every call reports the failure until it is replaced.
DWORD registry_store_open(const std::filesystem::path& path);

// Back to an empty store in memory only, every handle closed; VORN_REGISTRY_FILE is not
// consulted again.
void registry_store_reset();

// Gathers the changes that the thread which made it makes to the store while it lives into
// one save of the store's file, for callers that make many changes at once (a module's
// registration). While the batch lives:
//  - it holds the store, so other threads of the process wait for its end; its own thread
//    uses the registry as always, and batches nest (the outermost one saves);
//  - its first change takes the file's lock and holds it to the end, so other processes
//    wait too, and the file is not read again: the tree in memory holds the changes;
//  - every change answers as it would alone, except that none is saved yet.
// Its end (commit, or the end of its scope) saves the tree once, by temporary file and
// rename as always. When that save fails, or a change inside the batch failed in a way that
// undoes it (no memory), every change of the batch is undone, the file stays as it was
// before the batch, and later changes inside the batch are refused with that failure.
// A store in memory only has nothing to save: the batch only holds the store.
// registry_store_open and registry_store_reset inside a batch drop what it has not saved.
class registry_batch {
public:
    registry_batch();
    // Ends the batch when commit did not; its result is then lost.
    ~registry_batch();
    registry_batch(const registry_batch&) = delete;
    registry_batch& operator=(const registry_batch&) = delete;

    // Ends the batch: ERROR_SUCCESS when its changes are saved (or there are none, or this
    // is an inner batch, or it ended before), else the failure that undid them
    // (ERROR_CANTWRITE, ERROR_NOT_ENOUGH_MEMORY).
    DWORD commit() noexcept;

private:
    bool m_open = true;
};

// Ticks (100 ns since 1601-01-01 UTC) for last-write times. The clock runs under the
// store's lock and must not call the registry. An empty function restores the system clock.
void registry_set_clock(std::function<ULONGLONG()> clock);

// The text form of the key `sub_key` (null or empty: `key` itself) and everything below it,
// without the file's first line. `key` is a predefined key or an open handle. Empty when
// the key does not exist or the store cannot be read.
std::string registry_dump(HKEY key, LPCWSTR sub_key);
