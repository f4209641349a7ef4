// The default hooks of the toolbox life cycle.
#include "toolbox_format/storage/toolbox_services.h"

#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/tool_folder_path.h"
#include "toolbox_format/storage/toolbox_life_internal.h"
#include "toolbox_format/storage/zip_io.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view reader_missing_text = L"toolbox content reader not installed";
constexpr std::wstring_view writer_missing_text = L"toolbox content writer not installed";

}  // namespace

toolbox_services default_toolbox_services()
{
    toolbox_services services;
    services.make_storage = [](std::wstring_view, bool folder) -> std::unique_ptr<toolbox_io> {
        if (folder)
            return std::make_unique<fs_io>();
        return std::make_unique<zip_io>();
    };
    services.read_toolbox_content = [](utbx::toolbox_content_view&, std::wstring_view) {
        return utbx::error_type{1, std::wstring(reader_missing_text)};
    };
    services.create_toolbox_storage = [](utbx::toolbox_content_view&) {
        return utbx::error_type{1, std::wstring(writer_missing_text)};
    };
    services.save_toolbox_content = [](std::wstring_view, std::wstring_view, utbx::toolbox_content_view&) {
        return utbx::error_type{1, std::wstring(writer_missing_text)};
    };
    services.make_tool_folder_path = [](std::wstring& path) { return make_tool_folder_path(path); };
    services.create_tool = [](std::int32_t, const utbx::tool_properties&, std::wstring_view, toolbox_io&,
                              std::wstring&) { return utbx::error_type{1, std::wstring(writer_missing_text)}; };
    services.evict_cached_tool = [](std::wstring_view) {};
    services.relocate_cached_tool = [](std::wstring_view, std::wstring_view, utbx::toolbox_content_view&) {};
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
