#include "toolbox_format/content/tool_document_cache.h"

#include <atomic>

#include "toolbox_format/content/runtime_seam.h"

namespace lib_utbx {
namespace {

// This module's map, made the first time no module's map is in the slot.
struct own_documents {
    tool_document_map map;
    std::atomic<bool> released{false};
};

own_documents& own_map(tool_document_cleanup cleanup)
{
    static own_documents own;
    static const bool registered = [cleanup] {
        content_detail::add_exit_callback([cleanup] {
            own.released = true;
            content_detail::release_tool_documents(&own.map, cleanup);
        });
        return true;
    }();
    (void)registered;
    return own;
}

}  // namespace

void clear_tool_documents(tool_document_map* map)
{
    if (map != nullptr)
        map->clear();
}

tool_document_map* tool_document_cache(tool_document_cleanup cleanup)
{
    if (void* shared = content_detail::shared_global(tool_document_cache_slot))
        return static_cast<tool_document_map*>(shared);
    own_documents& own = own_map(cleanup);
    if (!own.released)
        content_detail::set_shared_global(tool_document_cache_slot, &own.map);
    return &own.map;
}

namespace content_detail {

void release_tool_documents(tool_document_map* map, tool_document_cleanup cleanup) noexcept
{
    if (shared_global(tool_document_cache_slot) == map)
        set_shared_global(tool_document_cache_slot, nullptr);
    if (cleanup != nullptr) {
        try {
            cleanup(map);
        } catch (...) {
        }
    }
}

}  // namespace content_detail

}  // namespace lib_utbx
