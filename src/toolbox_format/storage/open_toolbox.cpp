// Opening and creating zip-based toolboxes.
#include "toolbox_format/storage/open_toolbox.h"

#include <filesystem>
#include <mutex>

#include "runtime_support/string_compare.h"
#include "runtime_support/systoolboxgen_flag.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/storage_internal.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/toolbox_life_internal.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;
using namespace toolbox_detail;

constexpr std::wstring_view content_entry = L"toolbox.content";
constexpr std::wstring_view resource_entry = L"toolbox.content.rc";
constexpr std::wstring_view icon_prefix = L"toolbox.icon.";
constexpr std::wstring_view dark_icon_prefix = L"toolbox.icon.dark.";
// Up to this many characters a localization names a language folder inside the toolbox;
// longer ones are folder paths.
constexpr std::size_t language_folder_length = 5;

utbx::error_type failure(int code, std::wstring_view text, std::wstring_view detail = {})
{
    return {code, std::wstring(text) + std::wstring(detail)};
}

bool has_write_permission(std::wstring_view path)
{
    std::error_code error;
    const fs::file_status status = fs::status(storage_detail::file_system_path(path), error);
    if (error)
        return false;
    constexpr fs::perms any_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    return (status.permissions() & any_write) != fs::perms::none;
}

void resolve(const resource_lookup& lookup, std::wstring& text)
{
    if (!lookup)
        return;
    if (const std::wstring* found = lookup(text))
        text = *found;
}

// One item of a "tools" array; false when it names no tool.
bool read_tool_item(std::wstring_view toolbox_path, const std::wstring& item, const std::wstring& toolset,
                    utbx::toolbox_content_view::tool_entry& entry)
{
    if (item.empty())
        return false;
    const std::size_t colon = item.find(L':');
    if (colon == std::wstring::npos || colon == 0) {
        // Stored in the toolbox: the name is also the folder's name, so it must be one step.
        if (!is_one_component(item))
            return false;
        entry = {item, toolset, join(toolbox_path, with_tool_extension(item)), false};
        return true;
    }
    const std::wstring name = item.substr(0, colon);
    const std::wstring reference = item.substr(colon + 1);
    if (is_rooted(reference) || reference.find(L'\0') != std::wstring::npos)
        return false;
    const std::wstring folder = normal_form(join(toolbox_path, reference));
    entry = {name, toolset, folder, !is_own_tool_folder(toolbox_path, name, folder)};
    return true;
}

void read_tools(const tnode& properties, const resource_lookup& lookup, utbx::toolbox_content_view& record)
{
    properties.for_each_child(L"toolsets", [&](const std::wstring& key, const tnode& group) {
        std::wstring toolset;
        if (!key.starts_with(L'<')) {
            toolset = key;
            resolve(lookup, toolset);
        }
        for (const tnode& item : group.items(L"tools/")) {
            try {
                std::wstring text;
                get_value(item, text);
                utbx::toolbox_content_view::tool_entry entry;
                if (read_tool_item(record.path, text, toolset, entry))
                    record.tools.push_back(std::move(entry));
            } catch (const std::exception&) {
                // A bad item costs that item only.
            }
        }
        return false;
    });
}

void find_icons(toolbox_io& storage, utbx::toolbox_content_view& record)
{
    int found = 0;
    try {
        storage.enumerate(
            [&](const std::wstring& entry_path) {
                const std::wstring name = file_name(entry_path);
                if (StartsWithNoCase(name, dark_icon_prefix)) {
                    record.dark_icon = join(record.path, name);
                    ++found;
                } else if (StartsWithNoCase(name, icon_prefix)) {
                    record.icon = join(record.path, name);
                    ++found;
                }
                return found >= 2;
            },
            L"");
    } catch (const fs::filesystem_error&) {
        // The icons are what the walk found until the folder failed.
    }
}

// Steps of the open that read the toolbox; the record's path and storage are set.
utbx::error_type read_toolbox(utbx::toolbox_content_view& record, std::wstring_view localization, bool folder)
{
    toolbox_io& storage = *record.storage;
    document content(document::json);
    if (utbx::error_type error = tnode::load(storage, content_entry, false, false, content.root()); error.failed()) {
        if (storage.exists(content_entry))
            return failure(error.code, L" invalid toolbox content. ", error.message);
        return failure(1, L"toolbox content file no exists");
    }
    const tnode& root = content.root();
    const tnode properties = root.child(L"version").is_null() ? root.child(L"toolbox") : root;
    if (properties.is_null())
        return failure(1, L"invalid toolbox content. ");

    // The localized file as the storage names it, and as the file system does.
    std::wstring localized;
    std::wstring localized_file;
    if (!localization.empty()) {
        localized = join(localization, resource_entry);
        localized_file = localization.size() <= language_folder_length ? join(record.path, localized) : localized;
    }

    resource_lookup lookup;
    if (utbx::error_type error = toolbox_hooks().load_resources(storage, resource_entry, localized, lookup);
        error.failed()) {
        if (storage.exists(resource_entry))
            return failure(error.code, L"invalid toolbox resource. ", error.message);
        lookup = nullptr;
    }

    if (!folder)
        record.writable = has_write_permission(record.path);
    else if (is_read_only(join(record.path, content_entry)))
        record.writable = false;
    else
        record.writable = localized_file.empty() || !is_read_only(localized_file);

    properties.get_text(L"alias", record.alias);
    properties.get_bool(L"browsable", record.browsable);
    properties.get_int(L"helpcontext", record.helpcontext);
    if (properties.get_text(L"displayname", record.displayname))
        resolve(lookup, record.displayname);
    if (properties.get_text(L"description", record.description))
        resolve(lookup, record.description);
    find_icons(storage, record);
    read_tools(properties, lookup, record);
    return {};
}

utbx::toolbox_content_view* open(std::wstring_view path, std::wstring_view localization, utbx::error_type& result)
{
    std::error_code status_error;
    const fs::file_status status = fs::status(storage_detail::file_system_path(path), status_error);
    if (status_error) {
        result = failure(status_error.value(), L"toolbox no exists: ", path);
        return nullptr;
    }
    const std::wstring key = toolbox_cache_key(path);
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        if (is_deleted_toolbox(path)) {
            result = failure(1, L"toolbox deleted");
            return nullptr;
        }
        toolbox_cache_map& cache = toolbox_cache();
        if (const auto hit = cache.find(key); hit != cache.end()) {
            ++hit->second->refcount;
            return hit->second.get();
        }
    }

    const bool folder = fs::is_directory(status);
    auto record = std::make_unique<utbx::toolbox_content_view>();
    record->path = std::wstring(path);
    record->storage = toolbox_hooks().make_storage(path, folder);
    if (!record->storage || !record->storage->initialize(path, false)) {
        result = failure(1, L"toolbox initialize()");
        return nullptr;
    }
    if (utbx::error_type error = read_toolbox(*record, localization, folder); error.failed()) {
        result = std::move(error);
        return nullptr;
    }

    std::scoped_lock lock(toolbox_cache_mutex());
    const auto [place, inserted] = toolbox_cache().try_emplace(key, nullptr);
    if (inserted) {
        record->refcount = 1;
        place->second = std::move(record);
    } else {
        ++place->second->refcount;
    }
    return place->second.get();
}

bool is_valid_alias(std::wstring_view alias)
{
    if (alias.empty())
        return true;
    if (alias == L"3d" && is_systoolboxgen_running())
        return true;
    const auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
    const auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    if (!letter(alias.front()))
        return false;
    for (wchar_t c : alias.substr(1)) {
        if (!letter(c) && !digit(c))
            return false;
    }
    return true;
}

std::wstring name_without_extension(std::wstring_view path)
{
    std::wstring name = file_name(path);
    if (const std::size_t dot = name.find_last_of(L'.'); dot != std::wstring::npos && dot != 0)
        name.resize(dot);
    return name;
}

}  // namespace

utbx::toolbox_content_view& empty_toolbox_record() noexcept
{
    static utbx::toolbox_content_view empty;
    return empty;
}

utbx::toolbox_content_view* open_toolbox(std::wstring_view path, std::wstring_view localization,
                                         utbx::error_type& result) noexcept
{
    result = {};
    try {
        if (utbx::toolbox_content_view* record = open(path, localization, result))
            return record;
    } catch (const std::exception& e) {
        result = {1, exception_text(e)};
    } catch (...) {
        result = {1, std::wstring(unknown_exception_text)};
    }
    return &empty_toolbox_record();
}

utbx::error_type create_toolbox(std::wstring_view path, const toolbox_property_list& properties) noexcept
{
    try {
        utbx::toolbox_content_view record;
        apply_toolbox_properties(record, properties);
        if (!is_valid_alias(record.alias))
            return failure(1, L"invalid toolbox alias: ", record.alias);
        if (record.displayname.empty())
            record.displayname = name_without_extension(path);
        record.path = std::wstring(path);
        record.storage = toolbox_hooks().make_storage(path, !EndsWith(path, L".ltbx"));
        if (!record.storage)
            return failure(1, L"create toolbox : ", path);
        {
            // A toolbox deleted here whose files have gone meanwhile no longer holds its
            // path: the new one must not be removed at unload in its place.
            std::scoped_lock lock(toolbox_cache_mutex());
            std::error_code error;
            if (!fs::exists(fs::symlink_status(storage_detail::file_system_path(path), error))) {
                deleted_toolboxes().remove_if([&](const deleted_toolbox& entry) {
                    return entry.record && EqualsNoCase(entry.record->path, path);
                });
            }
        }
        return toolbox_hooks().create_toolbox_storage(record);
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    } catch (...) {
        return {1, std::wstring(unknown_exception_text)};
    }
}

}  // namespace lib_utbx
