// Arbitrary tool metadata. The input is cut at NUL bytes into up to four parts: a legacy
// tool's metadata document (XML), read into a tool record as an import reads it; then
// "Clip.tool/tool.content", "Clip.tool/tool.content.rc" and "Clip.tool/tool.keywords.rc",
// which become entries of a new archive whose "toolbox.content" lists the tool Clip. The
// tool is loaded with its body and its metadata document exported, which reads its
// summary and parameter descriptions as XML and its keywords file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "toolbox_fuzz_support.h"
#include "platform/text.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_metadata.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/open_toolbox.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* entry_names[] = {L"Clip.tool/tool.content", L"Clip.tool/tool.content.rc",
                                          L"Clip.tool/tool.keywords.rc"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool hooks = (lib_utbx::install_toolbox_content_hooks(), lib_utbx::install_tool_cache_hooks(), true);
    (void)hooks;
    static const fuzz_support::scratch_folder folder("toolmetadata");
    std::vector<std::string_view> parts = fuzz_support::split_parts(data, size, 1 + std::size(entry_names));

    {
        lib_utbx::document legacy(lib_utbx::document::xml);
        if (legacy.root().load_xml(text::from_utf8(parts[0]), true).ok()) {
            auto content = lib_utbx::tool::make_pyt_content();
            lib_utbx::read_legacy_metadata(legacy.root().child(L"metadata"), *content, L"/base");
        }
    }
    parts.erase(parts.begin());
    const fs::path path = folder.path / "Box.ltbx";
    if (!fuzz_support::write_archive(path, {{L"toolbox.content", fuzz_support::clip_toolbox_content}}, entry_names, parts))
        return 0;

    fuzz_support::use_clip_tool(path, L"", [&](utbx::toolbox_content_view&, utbx::tool_content_view* handle) {
        {
            std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
            if (lib_utbx::tool_cache_entry* entry = lib_utbx::find_tool_cache_entry_locked(handle)) {
                const std::wstring xml = lib_utbx::make_tool_metadata(*entry);
                // What is exported reads again as XML.
                lib_utbx::document again(lib_utbx::document::xml);
                (void)again.root().load_xml(xml, false);
            }
        }
    });
    return 0;
}
