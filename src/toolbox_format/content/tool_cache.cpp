/*
 * Keeps opened tools in shared maps that belong together: contents, documents and resource tables
 * under keys made from the tool's folder, and an index from a handle to its content entry.
 * Evicting or renaming a tool must therefore treat all of them alike, which evict_at and
 * rekey_cached_tool do. An entry that still has holders is not freed but detached under a key no
 * folder can produce, and release_tool frees it with its last holder. Functions that look up by
 * handle take toolbox_cache_mutex(); those that work by folder or entry take no lock themselves.
 */
#include "toolbox_format/content/tool_cache.h"

#include <mutex>

#include "toolbox_format/content/shared_map.h"
#include "toolbox_format/content/tool_metadata.h"
#include "toolbox_format/content/tool_document_cache.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace lib_utbx {
namespace {

// The clean-up is passed on every call because the call that creates the map is the one whose
// clean-up is kept.
tool_content_map& contents() { return *tool_content_cache(clear_tool_contents); }
// Needs no clean-up of its own: clear_tool_contents empties the index together with the entries it
// points to.
tool_handle_map& handles() { return *tool_handle_index(nullptr); }
tool_resources_map& resource_tables() { return *tool_resources_cache(clear_tool_resources); }
tool_document_map& documents() { return *tool_document_cache(clear_tool_documents); }

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The resource key that goes with a content key: the file name "tool.content" becomes
// "tool.content.rc".
std::wstring resources_key_of(std::wstring_view content_key)
{
    std::wstring key(content_key);
    key += L".rc";
    return key;
}

// The key a detached entry lives under: it starts with a NUL, which no path holds, so no
// look-up by folder ever finds it.
std::wstring detached_key(const tool_cache_entry& entry)
{
    std::wstring key(1, L'\0');
    key += L"detached:";
    // The entry's address makes the key unique for as long as the entry lives.
    key += std::to_wstring(reinterpret_cast<std::uintptr_t>(&entry));
    key += L'\\';
    key += tool_content_file;
    return key;
}

// Moves the node of `from` to `to` in `map`, dropping what was under `to`.
template <class Map>
void move_node(Map& map, const std::wstring& from, const std::wstring& to)
{
    if (from == to)
        return;
    // Moving the node instead of the value keeps the entry at its address, so pointers to it, such
    // as those in the handle index, stay valid.
    auto node = map.extract(from);
    if (node.empty())
        return;
    map.erase(to);
    node.key() = to;
    map.insert(std::move(node));
}

// The position of `entry` in slot 1: under the key of its content's path, else found by a walk.
tool_content_map::iterator position_of(const tool_cache_entry* entry)
{
    tool_content_map& map = contents();
    if (entry->content && !entry->detached) {
        const auto it = map.find(tool_cache_key(entry->content->path, tool_content_file));
        // The address is compared because another entry may by now live under the key of that
        // path.
        if (it != map.end() && &it->second == entry)
            return it;
    }
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (&it->second == entry)
            return it;
    }
    return map.end();
}

// Frees the entry at `at` with its document and resource table, or, while it has holders,
// detaches it with them.
void evict_at(tool_content_map::iterator at)
{
    tool_cache_entry& entry = at->second;
    // A copy, since moving or erasing the node below changes or destroys the key it holds.
    const std::wstring key = at->first;
    forget_tool_metadata_key(key);
    if (entry.ref_count > 0 && !entry.detached) {
        const std::wstring parked = detached_key(entry);
        move_node(documents(), key, parked);
        move_node(resource_tables(), resources_key_of(key), resources_key_of(parked));
        // The handle index is left alone, so holders still find the detached entry by its handle,
        // but it no longer refers to a storage.
        entry.storage = nullptr;
        entry.detached = true;
        move_node(contents(), key, parked);
        return;
    }
    // Must come before the content entry is erased: the handle is read from it, and the index
    // would be left with a dangling pointer.
    if (entry.content)
        handles().erase(entry.content->view);
    documents().erase(key);
    resource_tables().erase(resources_key_of(key));
    contents().erase(at);
}

void relocate_cached_tool(std::wstring_view old_folder, std::wstring_view new_folder,
                          utbx::toolbox_content_view& record)
{
    tool_cache_entry* entry = find_cached_tool(old_folder);
    if (entry == nullptr || !entry->content)
        return;
    // The order matters: the entry is looked up by the old folder, and rekey_cached_tool then
    // takes the new key from the path set here.
    entry->content->set_path(new_folder);
    rekey_cached_tool(entry);
    entry->storage = record.storage.get();
}

}  // namespace

tool_content_map* tool_content_cache(void (*cleanup)(tool_content_map*))
{
    return content_detail::shared_map<tool_content_map, tool_content_cache_slot>(cleanup);
}

tool_handle_map* tool_handle_index(void (*cleanup)(tool_handle_map*))
{
    return content_detail::shared_map<tool_handle_map, tool_handle_index_slot>(cleanup);
}

tool_resources_map* tool_resources_cache(void (*cleanup)(tool_resources_map*))
{
    return content_detail::shared_map<tool_resources_map, tool_resources_cache_slot>(cleanup);
}

void clear_tool_contents(tool_content_map* map)
{
    if (map == nullptr)
        return;
    std::scoped_lock lock(toolbox_cache_mutex());
    // The index points into `map`, so it is emptied first.
    handles().clear();
    map->clear();
}

void clear_tool_resources(tool_resources_map* map)
{
    if (map == nullptr)
        return;
    std::scoped_lock lock(toolbox_cache_mutex());
    map->clear();
}

std::wstring tool_cache_key(std::wstring_view folder, std::wstring_view file)
{
    std::wstring key(folder);
    // "a" and "a\" give the same key; an empty folder gives the file name alone.
    if (!key.empty() && !is_separator(key.back()))
        key += L'\\';
    key += file;
    return key;
}

tool_cache_entry* find_tool_cache_entry_locked(const utbx::tool_content_view* handle)
{
    // Called for its effect: the content map, whose clean-up also empties the index, exists before
    // the index is used.
    contents();
    tool_handle_map& index = handles();
    const auto it = index.find(handle);
    return it == index.end() ? nullptr : it->second;
}

tool_cache_entry* find_tool_cache_entry(const utbx::tool_content_view* handle)
{
    std::scoped_lock lock(toolbox_cache_mutex());
    return find_tool_cache_entry_locked(handle);
}

tool_cache_entry* find_cached_tool(std::wstring_view folder)
{
    tool_content_map& map = contents();
    const auto it = map.find(tool_cache_key(folder, tool_content_file));
    return it == map.end() ? nullptr : &it->second;
}

bool evict_cached_tool(std::wstring_view folder)
{
    tool_content_map& map = contents();
    const auto it = map.find(tool_cache_key(folder, tool_content_file));
    if (it != map.end())
        evict_at(it);
    return true;
}

bool rekey_cached_tool(tool_cache_entry* entry)
{
    if (entry == nullptr || entry->detached || !entry->content)
        return false;
    tool_content_map& map = contents();
    auto at = map.end();
    // Found by address, because the content's path may already name the new folder and no longer
    // leads to the old key.
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (&it->second == entry) {
            at = it;
            break;
        }
    }
    if (at == map.end())
        return false;
    const std::wstring old_key = at->first;
    const std::wstring new_key = tool_cache_key(entry->content->path, tool_content_file);
    if (old_key == new_key)
        return true;
    // Documents and resource tables move along with the entry below, whereas what is kept under
    // either key for metadata is forgotten.
    forget_tool_metadata_key(old_key);
    forget_tool_metadata_key(new_key);
    // A stale entry of an earlier folder of that name gives way; it may still have holders.
    if (const auto stale = map.find(new_key); stale != map.end())
        evict_at(stale);
    // The new key has to be free by now: inserting a node under a taken key fails, and the entry
    // would be destroyed with the node.
    auto node = map.extract(old_key);
    node.key() = new_key;
    map.insert(std::move(node));
    move_node(documents(), old_key, new_key);
    move_node(resource_tables(), resources_key_of(old_key), resources_key_of(new_key));
    return true;
}

// Gives the number of holders left, or 0 for an unknown handle. `evict` takes effect only with the
// last holder: at a count of 2 the first call returns 1 and frees nothing, whatever `evict` says.
int release_tool(const utbx::tool_content_view* handle, bool evict)
{
    std::scoped_lock lock(toolbox_cache_mutex());
    tool_cache_entry* entry = find_tool_cache_entry_locked(handle);
    if (entry == nullptr)
        return 0;
    // A count already at 0 stays there instead of wrapping round.
    if (entry->ref_count > 0)
        --entry->ref_count;
    if (entry->ref_count > 0)
        return static_cast<int>(entry->ref_count);
    // Otherwise the entry stays cached without holders, for the next look-up of its folder. A
    // detached one can no longer be found that way and has to go now.
    if (entry->detached || evict) {
        const auto at = position_of(entry);
        if (at != contents().end())
            evict_at(at);
    }
    return 0;
}

void install_tool_cache_hooks()
{
    // Lets the storage layer drop or move cached tools through toolbox_hooks() without calling
    // this cache directly.
    toolbox_services& hooks = toolbox_hooks();
    hooks.evict_cached_tool = [](std::wstring_view folder) { evict_cached_tool(folder); };
    hooks.relocate_cached_tool = [](std::wstring_view old_folder, std::wstring_view new_folder,
                                    utbx::toolbox_content_view& record) {
        relocate_cached_tool(old_folder, new_folder, record);
    };
}

}  // namespace lib_utbx
