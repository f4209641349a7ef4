// The process-shared cache of parsed tool content files: every "tool.content" read stays in
// memory as a parsed document, keyed by its entry path (the tool folder joined with
// "tool.content"), so that loading, reloading and moving a tool does not parse it again.
//
// Every module of the process that carries the toolbox-format code uses the same map: the first
// that needs it makes its own and publishes it in slot 3 of the process-shared globals table;
// the others find it there. It is changed only under the toolbox-cache lock, as the other
// tool caches are (tool_cache.h).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/toolbox_cache.h"

namespace lib_utbx {

// Documents stay at their address while cached: entries are moved to another key as nodes.
using tool_document_map = std::unordered_map<std::wstring, document, toolbox_key_hash, std::equal_to<>>;
using tool_document_cleanup = void (*)(tool_document_map* map);

inline constexpr std::uint8_t tool_document_cache_slot = 3;

// The clean-up every caller passes: removes every entry.
void clear_tool_documents(tool_document_map* map);

// The map in slot 3. When the slot is empty, this module's own map (made on first need) is
// published there; at unload this module's exit callback runs `cleanup` (when given) on its own
// map and empties the slot if it still holds that map, so that no module finds a destroyed map.
// The slot is read again on every call, so a module whose map was found by others hands over
// cleanly when it unloads. After this module's exit callback has run, its own map is given but
// no longer published.
tool_document_map* tool_document_cache(tool_document_cleanup cleanup);

namespace content_detail {

// The exit callback's work for the module that made `map`.
void release_tool_documents(tool_document_map* map, tool_document_cleanup cleanup) noexcept;

}  // namespace content_detail

}  // namespace lib_utbx
