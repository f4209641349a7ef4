// The default hooks of the toolbox life cycle.
#include "toolbox_format/storage/toolbox_services.h"

#include <map>

#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/toolbox_life_internal.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view writer_missing_text = L"toolbox content writer not installed";
constexpr std::wstring_view reference_prefix = L"$rc:";

using resource_table = std::map<std::wstring, std::wstring, std::less<>>;

// The members of the file's "map" object as "$rc:" key -> text; with `only_known` just the
// keys the table holds already get the file's text.
utbx::error_type read_resource_file(toolbox_io& storage, std::wstring_view entry_path, resource_table& table,
                                    bool only_known)
{
    document file(document::json);
    utbx::error_type error = tnode::load(storage, entry_path, false, false, file.root());
    if (error.failed())
        return error;
    return file.root().for_each_child(L"map", [&](const std::wstring& key, const tnode& child) {
        std::wstring text;
        get_value(child, text);
        std::wstring reference = std::wstring(reference_prefix) + key;
        if (!only_known)
            table[std::move(reference)] = std::move(text);
        else if (auto found = table.find(reference); found != table.end())
            found->second = std::move(text);
        return false;
    });
}

utbx::error_type load_resource_table(toolbox_io& storage, std::wstring_view primary, std::wstring_view localized,
                                     resource_lookup& lookup)
{
    auto table = std::make_shared<resource_table>();
    utbx::error_type error = read_resource_file(storage, primary, *table, false);
    if (error.failed())
        return error;
    // A localized file that cannot be read leaves the primary texts in place.
    if (!localized.empty() && localized != primary)
        read_resource_file(storage, localized, *table, true);
    lookup = [table](std::wstring_view reference) -> const std::wstring* {
        if (!reference.starts_with(reference_prefix))
            return nullptr;
        const auto found = table->find(reference);
        return found == table->end() ? nullptr : &found->second;
    };
    return {};
}

}  // namespace

toolbox_services default_toolbox_services()
{
    toolbox_services services;
    services.make_storage = [](std::wstring_view, bool folder) -> std::unique_ptr<toolbox_io> {
        if (folder)
            return std::make_unique<fs_io>();
        return nullptr;
    };
    services.load_resources = load_resource_table;
    services.create_toolbox_storage = [](utbx::toolbox_content_view&) {
        return utbx::error_type{1, std::wstring(writer_missing_text)};
    };
    services.save_toolbox_content = [](std::wstring_view, std::wstring_view, utbx::toolbox_content_view&) {
        return utbx::error_type{1, std::wstring(writer_missing_text)};
    };
    services.make_tool_folder_path = [](std::wstring& path) {
        const std::wstring parent = toolbox_detail::parent_folder(path);
        const std::wstring name = toolbox_detail::with_tool_extension(toolbox_detail::file_name(path));
        path = parent.empty() ? name : toolbox_detail::join(parent, name);
        return false;
    };
    services.create_tool = [](std::int32_t, const utbx::tool_properties&, std::wstring_view, toolbox_io&,
                              std::wstring&) { return utbx::error_type{1, std::wstring(writer_missing_text)}; };
    services.evict_cached_tool = [](std::wstring_view) {};
    services.relocate_cached_tool = [](std::wstring_view, std::wstring_view) {};
    services.rename_path = [](const std::filesystem::path& from, const std::filesystem::path& to,
                              std::error_code& error) { std::filesystem::rename(from, to, error); };
    services.remove_path = [](const std::filesystem::path& path, std::error_code& error) {
        std::filesystem::remove_all(path, error);
    };
    return services;
}

toolbox_services& toolbox_hooks()
{
    static toolbox_services services = default_toolbox_services();
    return services;
}

}  // namespace lib_utbx
