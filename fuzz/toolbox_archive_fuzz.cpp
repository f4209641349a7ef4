// Arbitrary content files inside a toolbox archive, opened as a toolbox with the content
// layer's reader. The input is cut at NUL bytes into up to four parts: "toolbox.content",
// "toolbox.content.rc", the "tool.content" of the tool "Clip" ("Clip.tool/tool.content"),
// and "de/toolbox.content.rc" (which, when present, makes the open ask for "de"). Each
// part present becomes an entry of a new archive beside an icon; the open reads the content
// and resources, and the "tool.content" of every tool the toolbox lists inside it is then
// read and parsed as a document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "toolbox_fuzz_support.h"
#include "platform/text.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* entry_names[] = {L"toolbox.content", L"toolbox.content.rc", L"Clip.tool/tool.content",
                                          L"de/toolbox.content.rc"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool hooks = (lib_utbx::install_toolbox_content_hooks(), true);
    (void)hooks;
    static const fuzz_support::scratch_folder folder("toolbox");
    const std::vector<std::string_view> parts = fuzz_support::split_parts(data, size, std::size(entry_names));
    const fs::path path = folder.path / "Box.ltbx";
    if (!fuzz_support::write_archive(path, {{L"toolbox.icon.png", "png"}}, entry_names, parts))
        return 0;

    utbx::error_type result;
    const std::wstring wide_path = text::from_utf8(path.string());
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(wide_path, parts.size() > 3 ? L"de" : L"", result);
    if (result.ok() && record->storage) {
        for (const auto& tool : record->tools) {
            if (tool.reference)
                continue;
            std::wstring text;
            if (lib_utbx::read_text(*record->storage, tool.folder + L"/tool.content", text, false).failed())
                continue;
            lib_utbx::document doc(lib_utbx::document::json);
            (void)lib_utbx::parse_text(text, false, false, false, doc.root());
        }
    }
    if (result.ok())
        lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();
    return 0;
}
