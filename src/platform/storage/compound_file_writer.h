// Writes a compound file in version 3 of the public binary format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/storage/compound_file.h"
#include "platform/win_error.h"

namespace compound_file {

// Receives the file's bytes in order; a failure stops the writer, which returns it.
using byte_sink = std::function<HRESULT(const std::uint8_t* data, std::size_t size)>;

// Writes `root` as a complete file: 512-byte sectors, streams below 4096 bytes in the mini
// stream, every storage's elements in a red-black tree by the format's name order. Streams
// have zero timestamps; storages keep theirs, their class and state bits. Answers S_OK, the
// sink's failure, STG_E_MEDIUMFULL when the content does not fit the format, or
// STG_E_INSUFFICIENTMEMORY.
HRESULT write(const element& root, const byte_sink& sink) noexcept;

}  // namespace compound_file
