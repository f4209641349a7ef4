/*
 * Ties the cache of parsed documents to the shared-map helpers: fetching the map and releasing it
 * both name tool_document_cache_slot, so the two ends work on the same slot.
 */
#include "toolbox_format/content/tool_document_cache.h"

#include "toolbox_format/content/shared_map.h"

namespace lib_utbx {

void clear_tool_documents(tool_document_map* map)
{
    if (map != nullptr)
        map->clear();
}

tool_document_map* tool_document_cache(tool_document_cleanup cleanup)
{
    return content_detail::shared_map<tool_document_map, tool_document_cache_slot>(cleanup);
}

namespace content_detail {

void release_tool_documents(tool_document_map* map, tool_document_cleanup cleanup) noexcept
{
    release_shared_map(tool_document_cache_slot, map, cleanup);
}

}  // namespace content_detail

}  // namespace lib_utbx
