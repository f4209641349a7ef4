#include "toolbox_format/content/tool_document_cache.h"

#include <atomic>
#include <memory>

#include "toolbox_format/content/runtime_seam.h"

namespace lib_utbx {
namespace {

// This module's map, made the first time no module's map is in the slot. On the heap and
// never freed: the exit callback that empties it runs after this module's function-local
// statics are destroyed, and a late call still gets it.
struct own_documents {
    tool_document_map map;
    std::atomic<bool> released{false};
};

own_documents& own_map(tool_document_cleanup cleanup)
{
    static own_documents* const own = [cleanup] {
        auto made = std::make_unique<own_documents>();
        content_detail::add_exit_callback([kept = made.get(), cleanup] {
            kept->released = true;
            content_detail::release_tool_documents(&kept->map, cleanup);
        });
        return made.release();
    }();
    return *own;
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
