// The file operations behind compound files: reading a file whole, and replacing it so that
// a failed or interrupted replacement leaves the old file as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/storage/compound_file_writer.h"
#include "platform/win_error.h"

namespace storage_io {

// The steps of a replacement that touch the disk, in order.
enum class commit_step { create_temporary, write, sync, rename };

// Called before each step (for `write`, before each write call, with the bytes written so
// far); a nonzero answer is an errno value that makes the step fail as if the system had
// reported it. Process-wide; empty by default. Lets tests fail a commit at a chosen point.
using fault_injector = std::function<int(commit_step step, std::uint64_t written)>;
void set_fault_injector(fault_injector injector);

// Reads the regular file at `path` (UTF-8) whole into `bytes`. With `for_writing` the file
// must be writable and so must its folder, since a commit replaces the file from there.
// Failures: the errno mapping of the storage facility (STG_E_FILENOTFOUND, STG_E_ACCESSDENIED,
// ...); anything but a regular file gives STG_E_ACCESSDENIED.
HRESULT read_file(const std::string& path, bool for_writing, std::vector<std::uint8_t>& bytes);

// Whether a file could be created at `path`: STG_E_FILEALREADYEXISTS when something is there
// and `replace` is false, STG_E_ACCESSDENIED when a folder is there, the errno mapping when
// the folder is missing or not writable. Nothing is created.
HRESULT check_creatable(const std::string& path, bool replace);

// Writes a new file through `produce` into a temporary file in the folder of `path`, makes it
// durable and renames it over `path` (through a symbolic link, its target). The replaced
// file's permission bits carry over; a new file gets the usual ones. On any failure the
// temporary file is removed and the file at `path` is left byte for byte.
HRESULT replace_file(const std::string& path, const std::function<HRESULT(const compound_file::byte_sink&)>& produce);

}  // namespace storage_io
