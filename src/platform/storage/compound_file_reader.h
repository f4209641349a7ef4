// Reads a whole compound file (versions 3 and 4 of the public binary format) from memory.
#pragma once

#include <cstdint>
#include <span>

#include "platform/storage/compound_file.h"
#include "platform/win_error.h"

namespace compound_file {

// Parses `file` into `root` (the root storage with every storage and stream under it).
// Answers S_OK, or:
// - STG_E_FILEALREADYEXISTS when the bytes are not a compound file at all (no signature),
//   as opening such a file reports;
// - STG_E_INVALIDHEADER for a header this reader does not support or that is cut short;
// - STG_E_DOCFILECORRUPT for damage: a chain that loops, crosses another or leaves the
//   file, a size or count beyond the file, a directory cycle or a malformed entry;
// - STG_E_INSUFFICIENTMEMORY when memory runs out.
// Every count and size is checked against the file's length before anything is allocated,
// so no allocation exceeds a small multiple of the file's size. `root` is unspecified after a failure.
HRESULT read(std::span<const std::uint8_t> file, element& root) noexcept;

}  // namespace compound_file
