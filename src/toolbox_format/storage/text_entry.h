// Entries of a toolbox storage read as text, and texts and byte streams written as entries.
// Text in memory is wide; entries the library writes are UTF-8 without a byte-order mark, or
// UTF-16 big-endian without one when asked.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "runtime_support/error_type.h"

namespace lib_utbx {

class toolbox_io;

// Reads the entry and appends its decoded text to `text`. A path that starts "file:///"
// (exact case) is taken as the URL's path, in messages too: "file:///D:/x" as "D:/x",
// "file:///tmp/x" as "/tmp/x". The first bytes choose the decoding:
//   EF BB BF        UTF-8, the mark dropped
//   FF FE           UTF-16 little-endian, the mark dropped
//   FE FF           UTF-16 big-endian, the mark dropped
//   FE FE, FF FF    UTF-16 big-endian from the first byte on
//   FE or FF alone, or followed by another byte: {5, D(5) " Faied to read file: " path
//                   " unsupported coding."}
//   anything else   UTF-8, or UTF-16 little-endian with `utf16`
// Invalid sequences decode as U+FFFD and the rest of the entry is still read. An empty entry
// leaves `text` as it was. The storage's result when it cannot open the entry; {5,
// D(5) " Faied to read file: " path ...} when reading fails, `text` then unchanged.
utbx::error_type read_text(toolbox_io& storage, std::wstring_view entry_path, std::wstring& text, bool utf16);
// The same, the entry's bytes read into `bytes` (emptied first, left holding anything).
utbx::error_type read_text(toolbox_io& storage, std::wstring_view entry_path, std::wstring& text, bool utf16,
                           std::string& bytes);

// Writes `text` whole as the entry (open_write with `overwrite`): UTF-8, or UTF-16 big-endian
// with `utf16`, without a byte-order mark; a lone surrogate is written as U+FFFD. The
// storage's result when it cannot open the entry; {5, D(5) " Faied to write text file: "
// path " - " reason} when the write fails, the old entry then left as it was.
utbx::error_type write_text(toolbox_io& storage, std::wstring_view entry_path, std::wstring_view text,
                            bool overwrite, bool utf16);

// Copies every byte that remains in `bytes` into the entry (open_write without overwrite: an
// archive refuses an existing entry, a folder replaces the file). An empty stream makes an
// empty entry. {5, D(5) " Faied to write file: " path " - " reason} when reading `bytes` or
// writing fails, the old entry then left as it was.
utbx::error_type write_binary(toolbox_io& storage, std::wstring_view entry_path, std::istream& bytes);

}  // namespace lib_utbx
