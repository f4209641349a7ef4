// Saving a text file as UTF-8, and splitting comma-separated lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime_support/error_type.h"

namespace lib_utbx {

// Writes `text` to the file at `path` as UTF-8 without a byte-order mark, replacing what the
// file held; with `read_only` the file's write permissions are then removed. `unused` has no
// effect (callers pass 0). The path may use either separator.
//
// The text goes to a new file beside the target, created exclusively, which then replaces
// the target: a failed save leaves the old file as it was. A target that is read-only is
// not replaced. Code 0 on success; otherwise make_save_error (5, path, reason), the reason
// being the system's text for what failed (opening, writing, replacing, a read-only
// target) or the standard library's exception text (the permission change names
// "permissions").
utbx::error_type save_text_file(const std::wstring& path, std::wstring_view text, int unused, bool read_only);

// The pieces of `text` between commas, as a line reader with ',' for the line end reads
// them: two commas in a row give an empty piece, a comma at the end gives no empty last
// piece, an empty text no piece; blanks stay. Empty when anything throws.
std::vector<std::wstring> split_commas(const std::wstring& text) noexcept;

}  // namespace lib_utbx
