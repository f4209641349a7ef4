#include "toolbox_format/content/tool_import.h"

#include <mutex>
#include <utility>

#include "host/framework/toolbox_interfaces.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_create.h"
#include "toolbox_format/content/tool_name.h"
#include "toolbox_format/content/tool_save_internal.h"
#include "toolbox_format/content/toolbox_content.h"
#include "toolbox_format/parameters/rc_resources.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_edits.h"

namespace lib_utbx {
namespace {

using save_detail::text_of_bstr;
using tool_entry = utbx::toolbox_content_view::tool_entry;

template <class Body>
utbx::error_type guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    } catch (...) {
        return {1, std::wstring(unknown_exception_text)};
    }
}

// Enters the tool whose folder was just written, rewrites "toolbox.content" and commits. On
// failure the record is as it was, the new folder is gone, the storage's pending changes are
// dropped, and the old content is written again where the new one reached the storage.
// Toolbox-cache lock held.
utbx::error_type enter_tool(utbx::toolbox_content_view& record, tool_entry tool)
{
    toolbox_io& storage = *record.storage;
    const std::wstring folder = tool.folder;
    record.tools.push_back(std::move(tool));
    utbx::error_type error = save_toolbox_content(record.path, L"", record);
    const bool saved = error.ok();
    if (saved)
        error = storage.commit_changes();
    if (error.ok())
        return {};
    record.tools.pop_back();
    storage.rename(folder, L"");
    storage.discard_changes();
    if (saved)
        save_toolbox_content(record.path, L"", record);
    return error;
}

// Drops what a failed tool writer left: its folder where it made one, and the pending changes.
utbx::error_type abandon(toolbox_io& storage, const std::wstring& folder, utbx::error_type error)
{
    if (!folder.empty())
        storage.rename(folder, L"");
    storage.discard_changes();
    return error;
}

// The copy's "title" resource, when it has a resource file (a copy without one keeps its
// texts as they are). The table is written over the copied one, which a failed write leaves
// whole; that failure is the result, so that a copy never ends with texts other than those
// asked for.
utbx::error_type set_title(toolbox_io& storage, const std::wstring& folder, std::wstring_view title)
{
    const std::wstring entry = join_path(folder, tool_resources_file);
    rc_resources table;
    if (rc_resources::load_file(storage, entry, table).failed())
        return {};
    table.set(L"title", title);
    return table.save(storage, entry);
}

}  // namespace

utbx::error_type copy_tool_into_toolbox(utbx::toolbox_content_view& record, const utbx::tool_content_view* source,
                                        std::wstring_view name, const utbx::tool_properties& properties)
{
    return guarded([&]() -> utbx::error_type {
        std::scoped_lock lock(toolbox_cache_mutex());
        if (!record.writable || !record.storage)
            return readonly_toolbox_error();
        // The whole name is checked before it is joined to anything.
        if (utbx::error_type error = validate_tool_name(name); error.failed())
            return {1, std::move(error.message)};
        if (utbx::error_type error = ensure_tool_absent(record, name); error.failed())
            return error;
        toolbox_io& storage = *record.storage;
        utbx::tool_folder_result written = write_tool_copy(source, storage, join_path(record.path, name));
        if (written.error.failed())
            return abandon(storage, {}, std::move(written.error));
        if (!properties.displayname.empty()) {
            if (utbx::error_type error = set_title(storage, written.folder, properties.displayname); error.failed())
                return abandon(storage, written.folder, std::move(error));
        }
        tool_entry tool;
        tool.name = std::wstring(name);
        if (properties.toolset != nullptr)
            tool.toolset = properties.toolset;
        tool.folder = written.folder;
        return enter_tool(record, std::move(tool));
    });
}

utbx::error_type import_tool_into_toolbox(utbx::toolbox_content_view& record, IGPTool* tool, std::wstring_view name,
                                          const utbx::tool_properties& properties)
{
    return guarded([&]() -> utbx::error_type {
        // The conversion below runs without the lock. The storage and the path are taken under
        // it, and the record is held for the whole import, as by one more toolbox object: a
        // rename or delete of the toolbox meanwhile is refused ("refcount is not 0"), so the
        // storage the import writes through is never swapped or destroyed under it.
        struct import_hold {
            utbx::toolbox_content_view* record = nullptr;
            ~import_hold()
            {
                if (record == nullptr)
                    return;
                std::scoped_lock lock(toolbox_cache_mutex());
                --record->refcount;
            }
        } hold;
        toolbox_io* held_storage = nullptr;
        std::wstring toolbox_path;
        {
            std::scoped_lock lock(toolbox_cache_mutex());
            if (!record.writable || !record.storage)
                return readonly_toolbox_error();
            if (tool == nullptr)
                return {1, L"unexpected error"};
            held_storage = record.storage.get();
            toolbox_path = record.path;
            ++record.refcount;
            hold.record = &record;
        }
        std::wstring new_name(name);
        if (new_name.empty()) {
            BSTR raw = nullptr;
            const HRESULT hr = tool->get_Name(&raw);
            new_name = text_of_bstr(hr, raw);
        }
        if (utbx::error_type error = validate_tool_name(new_name); error.failed())
            return error;
        std::wstring toolset;
        if (properties.toolset != nullptr) {
            toolset = properties.toolset;
        } else {
            BSTR raw = nullptr;
            const HRESULT hr = tool->get_Category(&raw);
            toolset = text_of_bstr(hr, raw);
        }
        {
            std::scoped_lock lock(toolbox_cache_mutex());
            if (utbx::error_type error = ensure_tool_absent(record, new_name); error.failed())
                return error;
        }
        // The conversion asks the tool object for its properties, parameters and model, which
        // may reach back into the toolbox cache: it runs without the lock, as a tool save does.
        toolbox_io& storage = *held_storage;
        utbx::tool_folder_result written = import_legacy_tool(tool, storage, join_path(toolbox_path, new_name), &properties);
        if (written.error.failed())
            return abandon(storage, written.folder, std::move(written.error));
        std::scoped_lock lock(toolbox_cache_mutex());
        tool_entry entry;
        entry.name = std::move(new_name);
        entry.toolset = std::move(toolset);
        entry.folder = written.folder;
        if (utbx::error_type error = enter_tool(record, std::move(entry)); error.failed())
            return error;
        return {0, std::move(written.error.message)};
    });
}

}  // namespace lib_utbx
