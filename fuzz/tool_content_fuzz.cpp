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

#include "toolbox_fuzz_support.h"
#include "platform/text.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_params.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/open_toolbox.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* entry_names[] = {L"Clip.tool/tool.content", L"Clip.tool/tool.content.rc",
                                          L"Clip.tool/de/tool.content.rc", L"Clip.tool/tool.script.execute.link"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool hooks = (lib_utbx::install_toolbox_content_hooks(), lib_utbx::install_tool_cache_hooks(), true);
    (void)hooks;
    static const fuzz_support::scratch_folder folder("toolcontent");
    const std::vector<std::string_view> parts = fuzz_support::split_parts(data, size, std::size(entry_names));
    const fs::path path = folder.path / "Box.ltbx";
    if (!fuzz_support::write_archive(path, {{L"toolbox.content", fuzz_support::clip_toolbox_content}}, entry_names, parts))
        return 0;

    fuzz_support::use_clip_tool(path, parts.size() > 2 ? L"de" : L"",
                                [&](utbx::toolbox_content_view& record, utbx::tool_content_view* handle) {
        (void)lib_utbx::make_params(handle, [](IGPParameter*, const wchar_t*) { return true; });
        if (lib_utbx::tool_cache_entry* entry = lib_utbx::find_tool_cache_entry(handle)) {
            lib_utbx::document written(lib_utbx::document::json);
            lib_utbx::rc_resources texts;
            lib_utbx::rc_context context{&texts, true};
            utbx::error_type header;
            // An empty folder: nothing is written to the storage.
            lib_utbx::write_tool_header(header, L"", *record.storage, *entry->content, context, written.root());
        }
    });
    return 0;
}
