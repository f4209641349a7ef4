// Toolbox and tool-entry edits.
#include "toolbox_format/storage/toolbox_edits.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime_support/case_fold.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/storage_internal.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_life_internal.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;
using namespace toolbox_detail;
using tool_entry = utbx::toolbox_content_view::tool_entry;

// The two texts are joined with nothing between them, so a caller that passes a detail ends its
// text with the separator, as in "invalid tool name: ".
utbx::error_type failure(int code, std::wstring_view text, std::wstring_view detail = {})
{
    return {code, std::wstring(text) + std::wstring(detail)};
}

const utbx::error_type& readonly() { return readonly_toolbox_error(); }

// Runs `body` on the cached record under the toolbox-cache lock; exceptions become results.
template <class Body>
utbx::error_type edit(utbx::toolbox_content_view* record, Body body) noexcept
{
    // The function is noexcept, so whatever the body throws must be turned into a result here. The
    // lock is not recursive: a body must not call the public edit functions, which would take it
    // again.
    try {
        std::scoped_lock lock(toolbox_cache_mutex());
        // The lookup compares addresses only, so the caller's pointer is dereferenced only once
        // the cache is known to own that record.
        const auto entry = find_cached_record(record);
        if (record == nullptr || entry == toolbox_cache().end())
            return failure(1, L"unexpected toolbox content");
        return body(*record, entry);
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    } catch (...) {
        return {1, std::wstring(unknown_exception_text)};
    }
}

// Hands the content to the storage but does not commit it. Callers follow with commit_changes, or
// with a discard when a step fails.
utbx::error_type save(utbx::toolbox_content_view& record)
{
    return toolbox_hooks().save_toolbox_content(record.path, L"", record);
}

// After a failed step that came after a successful save, with the record already put back:
// the storage's pending changes go, and the old content is written again, since a folder
// storage wrote the new one at once. (An archive keeps that rewrite pending; it holds what
// the archive holds already.)
void undo(utbx::toolbox_content_view& record)
{
    // The discard comes first, so that the rewrite is not mixed with the failed edit's pending
    // changes. The result of the save is dropped, since the caller returns the error that led
    // here.
    record.storage->discard_changes();
    save(record);
}

tool_entry* find_tool(utbx::toolbox_content_view& record, std::wstring_view name) { return record.find_tool(name); }

fs::path file_path(std::wstring_view path) { return storage_detail::file_system_path(path); }

bool present(std::wstring_view path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(file_path(path), error));
}

// The first name beside `path` of the form path + ".renaming" (a number added as needed)
// at which nothing exists.
std::wstring free_temporary_name(std::wstring_view path)
{
    std::wstring name = std::wstring(path) + L".renaming";
    // For X the names tried are X.renaming, X.renaming1, X.renaming2 and so on.
    for (int n = 1; present(name); ++n)
        name = std::wstring(path) + L".renaming" + std::to_wstring(n);
    return name;
}

void drop_cached_tools(const utbx::toolbox_content_view& record)
{
    const toolbox_services& hooks = toolbox_hooks();
    for (const tool_entry& tool : record.tools)
        hooks.evict_cached_tool(tool.folder);
    // Deleted tools are no longer in the list, but change_tool leaves their content in the tool
    // cache and only notes the folder, so they are evicted from here.
    for (const std::wstring& folder : record.deleted_tool_folders)
        hooks.evict_cached_tool(folder);
}

// Works in three stages: checks and removal of stale records, the move on disk, then the switch of
// the record to the new path. The record itself is not altered until the new storage has been
// initialized, so a failure before that needs only the disk move taken back.
utbx::error_type rename_cached(utbx::toolbox_content_view& record, toolbox_cache_map::iterator entry,
                               std::wstring_view new_path)
{
    const toolbox_services& hooks = toolbox_hooks();
    if (!record.writable)
        return readonly();
    if (record.refcount >= 2)
        return failure(1, L"refcount is not 0");
    const std::wstring old_path = record.path;
    // A bare new name stays in the old folder: C:\a\x.tbx renamed to y.tbx gives C:\a\y.tbx. A
    // name with a folder part is taken as it stands.
    const std::wstring target = has_folder_part(new_path) || parent_folder(old_path).empty()
                                    ? std::wstring(new_path)
                                    : join(parent_folder(old_path), new_path);
    if (target == old_path)
        return {0, L"the same path"};
    // A new spelling of the name in letter case only: where the file system folds case, the
    // target is the toolbox itself, and a rename straight onto it would change nothing.
    bool through_temporary = false;
    if (present(target)) {
        // An occupied target is accepted only when its path differs in letter case alone and it is
        // the same file. The old identity must exist, because two failed lookups would compare
        // equal and pass for one file.
        const std::optional<file_identity> old_identity = identify_file(old_path);
        if (!EqualsFolded(target, old_path) || !old_identity || identify_file(target) != old_identity)
            return failure(1, L"toolbox exists:");
        through_temporary = true;
    }
    toolbox_cache_map& cache = toolbox_cache();
    const std::wstring key = toolbox_cache_key(target);
    // Records under the target's key whose toolbox has gone from disk: idle ones give way. A
    // record of a toolbox that is still there is another file, whose path differs in case.
    for (auto [stale, last] = cache.equal_range(key); stale != last;) {
        // The record being renamed must stay, as `entry` is still needed to rekey it at the end.
        if (stale->second.get() == &record || identify_file(stale->second->path)) {
            ++stale;
            continue;
        }
        if (stale->second->refcount > 0)
            return failure(1, L"toolbox exists:");
        // The tools go first, since their cached content refers to the storage that is destroyed
        // with the record. The erase leaves the other iterators valid, `entry` among them.
        drop_cached_tools(*stale->second);
        stale = cache.erase(stale);
    }

    std::error_code error;
    if (through_temporary) {
        // The toolbox leaves its old name first, so the second rename is a real change of name. If
        // that one fails, the toolbox goes back to its old path under a separate error code, which
        // keeps the first error for the message.
        const std::wstring temporary = free_temporary_name(target);
        hooks.rename_path(file_path(old_path), file_path(temporary), error);
        if (!error) {
            hooks.rename_path(file_path(temporary), file_path(target), error);
            if (error) {
                std::error_code ignored;
                hooks.rename_path(file_path(temporary), file_path(old_path), ignored);
            }
        }
    } else {
        hooks.rename_path(file_path(old_path), file_path(target), error);
    }
    if (error)
        return failure(1, L"toolbox rename failed: ", describe_error(error));
    std::error_code ignored;
    auto storage = hooks.make_storage(target, fs::is_directory(file_path(target), ignored));
    // The record still has its old path and storage here, so moving the toolbox back on disk is
    // all the undoing needed.
    if (!storage || !storage->initialize(target, false)) {
        hooks.rename_path(file_path(target), file_path(old_path), ignored);
        return failure(1, L"toolbox rename failed: ", L"toolbox initialize()");
    }
    // The old storage goes only after the cached tools have been moved onto the new one.
    const std::unique_ptr<toolbox_io> old_storage = std::exchange(record.storage, std::move(storage));
    record.path = target;

    for (tool_entry& tool : record.tools) {
        // Only tools directly inside the toolbox move with it. With C:\a.tbx renamed to C:\b.tbx,
        // C:\a.tbx\t.tool becomes C:\b.tbx\t.tool, while D:\r\t.tool keeps its folder.
        if (!EqualsFolded(parent_folder(tool.folder), old_path))
            continue;
        std::wstring moved = join(target, file_name(tool.folder));
        // The hook needs the old folder to find the cached tool, so it runs before the entry's
        // folder is overwritten.
        hooks.relocate_cached_tool(tool.folder, moved, record);
        tool.folder = std::move(moved);
    }
    // The key of a map element can be changed only through its extracted node. The record keeps
    // its address, so pointers held by callers stay valid.
    auto node = cache.extract(entry);
    node.key() = key;
    cache.insert(std::move(node));
    return {0, target};
}

// Takes the toolbox out of the cache before touching the disk, so from then on no lookup finds it,
// whether or not the removal works.
utbx::error_type delete_cached(utbx::toolbox_content_view& record, toolbox_cache_map::iterator entry)
{
    if (record.refcount >= 2)
        return failure(1, L"Failed. refcount is not 0");
    deleted_toolbox deleted;
    // Ownership moves to the local entry before the erase, which would otherwise destroy the
    // record. The `record` reference stays valid, because only the owner changes.
    deleted.record = std::move(entry->second);
    toolbox_cache().erase(entry);
    record.writable = false;
    // Cached tool content refers to the record's storage, which goes with the record.
    drop_cached_tools(record);
    std::error_code error;
    toolbox_hooks().remove_path(file_path(record.path), error);
    if (!error)
        return {};
    const std::wstring path = record.path;
    // Stamped after the attempt, since a partial removal can itself change the write time. The
    // record then lives on in the deleted list; on success it is destroyed on return.
    stamp_deleted_toolbox(deleted);
    deleted_toolboxes().push_back(std::move(deleted));
    // The code is 0 although a message is given: the toolbox is gone from the cache, and the files
    // left over are dealt with by the list's clean-up.
    return failure(0, L"cannot remove folder: ", path);
}

// Kind 0 adds an entry for a tool that exists elsewhere, given as "name:path"; other kinds create
// the tool in the storage. Both then append the entry, save and commit, and a failure there takes
// the entry out again.
utbx::error_type add_to(utbx::toolbox_content_view& record, std::int32_t kind, std::wstring_view text,
                        const utbx::tool_properties& properties)
{
    tool_entry tool;
    // A null toolset leaves the entry's text empty; assigning a null pointer to a string is
    // undefined.
    if (properties.toolset != nullptr)
        tool.toolset = properties.toolset;
    bool created = false;
    if (kind == 0) {
        // The first colon divides the text: "Clip:sub\Clip.tool" gives the name "Clip" and the
        // reference "sub\Clip.tool". A colon at position 0 would mean an empty name.
        const std::size_t colon = text.find(L':');
        if (text.empty() || colon == std::wstring_view::npos || colon == 0)
            return failure(1, L"invalid tool reference name");
        tool.name = std::wstring(text.substr(0, colon));
        const std::wstring_view reference = text.substr(colon + 1);
        // Kept as the reader will find it again: relative to the toolbox, in normal form.
        if (is_rooted(reference) || reference.find(L'\0') != std::wstring_view::npos)
            return failure(1, L"invalid tool reference name");
        if (utbx::error_type error = ensure_tool_absent(record, tool.name); error.failed())
            return error;
        tool.folder = normal_form(join(record.path, reference));
        // The "name:path" form does not by itself make a reference: a path that leads to the
        // toolbox's own folder for this name is entered as an own tool.
        tool.reference = !is_own_tool_folder(record.path, tool.name, tool.folder);
    } else {
        tool.name = std::wstring(text);
        // Checked whole before the join: the tool writer sees only the last step.
        if (!is_one_component(tool.name))
            return failure(1, L"invalid tool name: ", tool.name);
        // Checked before create_tool, so a duplicate name is refused while the storage is still
        // untouched.
        if (utbx::error_type error = ensure_tool_absent(record, tool.name); error.failed())
            return error;
        if (utbx::error_type error = toolbox_hooks().create_tool(kind, properties, join(record.path, tool.name),
                                                                 *record.storage, tool.folder);
            error.failed())
            return error;
        created = true;
    }

    // The list gets a copy. The local entry outlives the pop_back below, where its folder is
    // needed to remove the created tool.
    record.tools.push_back(tool);
    utbx::error_type error = save(record);
    const bool saved = error.ok();
    if (saved)
        error = record.storage->commit_changes();
    if (error.ok())
        return error;
    // The entry leaves the list before undo runs, because undo saves the record as it then stands.
    record.tools.pop_back();
    // Renaming to an empty name removes the folder, as in the delete branch of change_tool. A
    // reference created nothing, so nothing is removed for it.
    if (created)
        record.storage->rename(tool.folder, L"");
    // Once a save has succeeded the new content may already be on disk, so the old must be written
    // again; otherwise dropping the pending changes is enough.
    if (saved)
        undo(record);
    else
        record.storage->discard_changes();
    return error;
}

// The new name selects the edit: equal to the old under EqualsFolded, it changes only the toolset;
// otherwise a non-empty name renames the tool and an empty one deletes it. In each case the record
// is changed first, then saved and committed, and restored when a step fails.
utbx::error_type change_tool(utbx::toolbox_content_view& record, std::wstring_view name, std::wstring_view new_name,
                             const wchar_t* new_toolset)
{
    tool_entry* tool = find_tool(record, name);
    if (tool == nullptr)
        return failure(1, L"cannot find tool: ", name);
    if (!record.writable)
        return readonly();
    // A change of letter case alone counts as the same name: "clip" to "Clip" with no new toolset
    // ends in "nothing to rename".
    const bool same_name = EqualsFolded(new_name, name);
    if (same_name && (new_toolset == nullptr || tool->toolset == new_toolset))
        return {0, L"nothing to rename"};
    if (tool->reference || parent_folder(tool->folder) != record.path)
        return failure(1, L"cannot rename or delete reference tools");

    const toolbox_services& hooks = toolbox_hooks();
    toolbox_io& storage = *record.storage;
    utbx::error_type error;
    if (same_name) {
        const std::wstring old_toolset = tool->toolset;
        // The toolset cannot be null here, since the same name with a null toolset has returned
        // above.
        tool->toolset = new_toolset;
        error = save(record);
        const bool saved = error.ok();
        if (saved)
            error = storage.commit_changes();
        if (error.failed()) {
            tool->toolset = old_toolset;
            if (saved)
                undo(record);
            else
                storage.discard_changes();
        }
        return error;
    }

    if (!new_name.empty()) {
        if (!is_one_component(new_name))
            return failure(1, L"invalid tool name: ", new_name);
        if (error = ensure_tool_absent(record, new_name); error.failed())
            return error;
        // A full copy: it restores the name, folder and toolset together, and its folder is the
        // source of the storage move.
        const tool_entry old = *tool;
        std::wstring folder = join(record.path, new_name);
        hooks.make_tool_folder_path(folder);
        tool->name = std::wstring(new_name);
        tool->folder = folder;
        if (new_toolset != nullptr)
            tool->toolset = new_toolset;
        // Called after every change to a name or to the list in this function, restoring included.
        // The toolset branch changes neither and does without it.
        record.tools_changed();
        error = save(record);
        const bool saved = error.ok();
        bool moved = false;
        if (saved) {
            error = storage.rename(old.folder, folder);
            moved = error.ok();
        }
        // The commit runs only when both the save and the move have succeeded; otherwise `error`
        // keeps the first failure.
        if (error.ok())
            error = storage.commit_changes();
        if (error.ok()) {
            // The cached tool follows only after the commit, so a failed rename leaves it under
            // its old folder.
            hooks.relocate_cached_tool(old.folder, folder, record);
            return error;
        }
        // A folder storage moved the folder at once; an archive refuses this before its
        // commit, and the discard below drops the pending move instead.
        if (moved)
            storage.rename(folder, old.folder);
        *tool = old;
        record.tools_changed();
        if (saved)
            undo(record);
        else
            storage.discard_changes();
        return error;
    }

    // The list and the folder are copied because the erase shifts the entries, after which `tool`
    // no longer points to the deleted one.
    const std::vector<tool_entry> kept = record.tools;
    const std::wstring folder = tool->folder;
    // The pointer's distance from the start of the list is the index: the third entry gives 2.
    record.tools.erase(record.tools.begin() + (tool - record.tools.data()));
    record.tools_changed();
    error = save(record);
    const bool saved = error.ok();
    if (saved)
        error = storage.rename(folder, L"");
    if (error.ok())
        error = storage.commit_changes();
    if (error.ok()) {
        // Remembered so that drop_cached_tools can still evict this tool's content when the
        // toolbox is renamed over or deleted.
        record.deleted_tool_folders.push_back(folder);
        return error;
    }
    record.tools = kept;
    record.tools_changed();
    if (saved)
        undo(record);
    else
        storage.discard_changes();
    return error;
}

}  // namespace

utbx::error_type set_toolbox_properties(utbx::toolbox_content_view* record, const toolbox_property_list& properties)
{
    return edit(record, [&](utbx::toolbox_content_view& box, toolbox_cache_map::iterator) {
        if (!box.writable)
            return readonly();
        // When no property was applied, the edit succeeds without writing to the storage.
        if (!apply_toolbox_properties(box, properties))
            return utbx::error_type{};
        return commit_toolbox_edit(box);
    });
}

utbx::error_type rename_toolbox(utbx::toolbox_content_view* record, std::wstring_view new_path)
{
    return edit(record, [&](utbx::toolbox_content_view& box, toolbox_cache_map::iterator entry) {
        return rename_cached(box, entry, new_path);
    });
}

utbx::error_type delete_toolbox(utbx::toolbox_content_view* record)
{
    return edit(record, [](utbx::toolbox_content_view& box, toolbox_cache_map::iterator entry) {
        return delete_cached(box, entry);
    });
}

utbx::error_type add_tool(utbx::toolbox_content_view* record, std::int32_t kind, std::wstring_view name,
                          const utbx::tool_properties& properties)
{
    return edit(record, [&](utbx::toolbox_content_view& box, toolbox_cache_map::iterator) {
        return add_to(box, kind, name, properties);
    });
}

utbx::error_type rename_or_delete_tool(utbx::toolbox_content_view* record, std::wstring_view name,
                                       std::wstring_view new_name, const wchar_t* new_toolset)
{
    return edit(record, [&](utbx::toolbox_content_view& box, toolbox_cache_map::iterator) {
        return change_tool(box, name, new_name, new_toolset);
    });
}

const utbx::error_type& readonly_toolbox_error()
{
    // One static object, so the reference returned stays valid after the call.
    static const utbx::error_type error{1, L"readonly toolbox"};
    return error;
}

utbx::error_type finish_storage_edit(toolbox_io& storage, utbx::error_type result)
{
    // A failed save skips the commit, and a failed commit replaces the result. Either failure ends
    // in a discard, so no pending change is left to go out with a later edit's commit.
    if (result.ok())
        result = storage.commit_changes();
    if (result.failed())
        storage.discard_changes();
    return result;
}

utbx::error_type commit_toolbox_edit(utbx::toolbox_content_view& record)
{
    return finish_storage_edit(*record.storage, save(record));
}

utbx::error_type ensure_tool_absent(const utbx::toolbox_content_view& record, std::wstring_view name)
{
    // The code 52 sets a duplicate name apart from the other failures here, which use 1.
    if (record.find_tool(name) != nullptr)
        return {52, L"tool already exists"};
    return {};
}

bool is_read_only(std::wstring_view path)
{
    if (path.empty())
        return false;
    std::error_code error;
    const fs::file_status status = fs::status(file_path(path), error);
    // A path whose status cannot be read counts as read-only, whereas an empty path does not.
    if (error)
        return true;
    constexpr fs::perms any_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // One write bit for owner, group or others is enough to count as writable: 0444 has none and
    // is read-only, 0464 is not.
    return (status.permissions() & any_write) == fs::perms::none;
}

}  // namespace lib_utbx
