// What the COM classes use of the toolbox-format code's content layer: the tool-name rule
// and the process-shared cache entries of loaded tools. Declarations only: the content
// layer defines them.
#pragma once

#include <string_view>

#include "runtime_support/error_type.h"

namespace utbx {
// The handle of one loaded tool content. Callers read through it the tool kind (a 32-bit
// integer), the display name and the description, and pass it on unchanged; its address is
// the tool's identity in the caches.
struct tool_content_view;
}  // namespace utbx

namespace lib_utbx {

// The process-shared record of one loaded tool; among its fields the use count, an unsigned
// 32-bit count that a caller giving back its use of the tool lowers by 1 when it is above 0.
struct tool_cache_entry;

// Code 0 and no message for a valid tool name. An empty name: code 1, "tool name is empty".
// Otherwise each unit, lower-cased, must be a letter 'a' to 'z' or '_' (or, from the second
// unit on, a digit): at the first that is not, the code is its 1-based position and the
// message "invalid tool name '" + name + "', character '" + the lower-cased unit +
// "'. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*". The code is non-zero exactly for rejected
// names.
utbx::error_type validate_tool_name(std::wstring_view name);

// The cache entry of the loaded tool whose handle this is, or null when it is not loaded.
// Takes the toolbox-cache lock for the look-up (the deferred close evicts on its own
// thread); a caller that holds the lock uses find_tool_cache_entry_locked (tool_cache.h).
tool_cache_entry* find_tool_cache_entry(const utbx::tool_content_view* handle);

}  // namespace lib_utbx
