// Opening and creating zip-based toolboxes.
#include "toolbox_format/storage/open_toolbox.h"

#include <filesystem>
#include <mutex>

#include "runtime_support/GPSwitchDir.h"
#include "runtime_support/case_fold.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/systoolboxgen_flag.h"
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
// Up to this many characters a localization names a language folder inside the toolbox;
// longer ones are folder paths.
constexpr std::size_t language_folder_length = 5;

utbx::error_type failure(int code, std::wstring_view text, std::wstring_view detail = {})
{
    return {code, std::wstring(text) + std::wstring(detail)};
}

// What the localization names on the file system: the localized resource file.
std::wstring localized_resource_file(std::wstring_view toolbox_path, std::wstring_view localization)
{
    if (localization.empty())
        return {};
    const std::wstring folder =
        localization.size() <= language_folder_length ? join(toolbox_path, localization) : std::wstring(localization);
    return join(folder, resource_entry);
}

// Edits are allowed when the files they rewrite can be written: the archive file, or in a
// folder "toolbox.content" and, with a localization, its resource file.
bool is_writable(const utbx::toolbox_content_view& record, std::wstring_view localization, bool folder)
{
    if (!folder)
        return !is_read_only(record.path);
    if (is_read_only(join(record.path, content_entry)))
        return false;
    const std::wstring localized = localized_resource_file(record.path, localization);
    return localized.empty() || !is_read_only(localized);
}

// A relative path joined to the current directory of this moment: the record keeps the
// path and makes its tools' folders from it, and reads them later, whatever the current
// directory is then. A path absolute in any form stays as it is, as does every path while
// the current directory cannot be read (a relative one then names nothing).
std::wstring absolute_path(std::wstring_view path)
{
    if (path.empty() || is_rooted(path))
        return std::wstring(path);
    const std::wstring current = CurrentDirectory();
    return current.empty() ? std::wstring(path) : join(current, path);
}

utbx::toolbox_content_view* open(std::wstring_view given, std::wstring_view localization, utbx::error_type& result)
{
    const std::wstring path = absolute_path(given);
    std::error_code status_error;
    const fs::file_status status = fs::status(storage_detail::file_system_path(path), status_error);
    if (status_error) {
        result = failure(status_error.value(), L"toolbox no exists: ", given);
        return nullptr;
    }
    const std::wstring key = toolbox_cache_key(path);
    const std::optional<file_identity> identity = identify_file(path);
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        if (is_deleted_toolbox(path)) {
            result = failure(1, L"toolbox deleted");
            return nullptr;
        }
        if (const auto hit = find_cached_toolbox(key, path, identity); hit != toolbox_cache().end()) {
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
    if (utbx::error_type error = toolbox_hooks().read_toolbox_content(*record, localization); error.failed()) {
        result = std::move(error);
        return nullptr;
    }
    record->writable = is_writable(*record, localization, folder);
    for (auto& tool : record->tools)
        tool.reference = !is_own_tool_folder(record->path, tool.name, tool.folder);

    std::scoped_lock lock(toolbox_cache_mutex());
    if (const auto earlier = find_cached_toolbox(key, path, identity); earlier != toolbox_cache().end()) {
        ++earlier->second->refcount;
        return earlier->second.get();
    }
    record->refcount = 1;
    return toolbox_cache().emplace(key, std::move(record))->second.get();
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
                    return entry.record && EqualsFolded(entry.record->path, path);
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
