// Arbitrary tool content inside a toolbox archive, loaded as a tool. The input is cut at NUL
// bytes into up to four parts: "Clip.tool/tool.content", "Clip.tool/tool.content.rc",
// "Clip.tool/de/tool.content.rc" (which, when present, makes the load ask for "de") and
// "Clip.tool/tool.script.execute.link". Each part present becomes an entry of a new archive
// whose "toolbox.content" lists the tool Clip; the tool's head and body are loaded, its
// parameters made from their records, its header written again, and the tool released.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/text.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_params.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/zip_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* entry_names[] = {L"Clip.tool/tool.content", L"Clip.tool/tool.content.rc",
                                          L"Clip.tool/de/tool.content.rc", L"Clip.tool/tool.script.execute.link"};
constexpr std::string_view toolbox_content = R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Clip"]}}})";

bool write_archive(const fs::path& path, const std::vector<std::string_view>& parts)
{
    const std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');
    fuzz_support::write_file(path, empty.data(), empty.size());
    lib_utbx::zip::archive archive;
    archive.set_retry_wait(nullptr);
    if (!archive.open(text::from_utf8(path.string())))
        return false;
    if (auto out = archive.open_entry_for_write(L"toolbox.content"))
        out->write(toolbox_content.data(), static_cast<std::streamsize>(toolbox_content.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto out = archive.open_entry_for_write(entry_names[i]);
        if (!out)
            return false;
        out->write(parts[i].data(), static_cast<std::streamsize>(parts[i].size()));
    }
    return archive.commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool hooks = (lib_utbx::install_toolbox_content_hooks(), lib_utbx::install_tool_cache_hooks(), true);
    (void)hooks;
    static const fuzz_support::scratch_folder folder("toolcontent");
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (parts.size() < std::size(entry_names)) {
        const std::size_t cut = rest.find('\0');
        parts.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    const fs::path path = folder.path / "Box.ltbx";
    if (!write_archive(path, parts))
        return 0;

    utbx::error_type result;
    const std::wstring box = text::from_utf8(path.string());
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
    if (result.failed())
        return 0;
    utbx::error_type error;
    utbx::tool_content_view* handle = lib_utbx::load_tool(box + L"/Clip", parts.size() > 2 ? L"de" : L"", error);
    if (handle != lib_utbx::empty_tool_handle()) {
        lib_utbx::load_name_content(handle, error);
        (void)lib_utbx::make_params(handle, [](IGPParameter*, const wchar_t*) { return true; });
        if (lib_utbx::tool_cache_entry* entry = lib_utbx::find_tool_cache_entry(handle)) {
            lib_utbx::document written(lib_utbx::document::json);
            lib_utbx::rc_resources texts;
            lib_utbx::rc_context context{&texts, true};
            utbx::error_type header;
            // An empty folder: nothing is written to the storage.
            lib_utbx::write_tool_header(header, L"", *record->storage, *entry->content, context, written.root());
        }
        lib_utbx::release_tool(handle, false);
        lib_utbx::release_tool(handle, true);
    }
    lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();
    return 0;
}
