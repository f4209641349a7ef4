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

#include "fuzz_support.h"
#include "platform/text.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/tree_text.h"
#include "toolbox_format/storage/zip_archive.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* entry_names[] = {L"toolbox.content", L"toolbox.content.rc", L"Clip.tool/tool.content",
                                          L"de/toolbox.content.rc"};

// Writes a new archive at `path` holding the parts present. False when it cannot be made.
bool write_archive(const fs::path& path, const std::vector<std::string_view>& parts)
{
    const std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');  // the end record alone
    fuzz_support::write_file(path, empty.data(), empty.size());
    lib_utbx::zip::archive archive;
    archive.set_retry_wait(nullptr);
    if (!archive.open(text::from_utf8(path.string())))
        return false;
    if (auto icon = archive.open_entry_for_write(L"toolbox.icon.png"))
        *icon << "png";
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
    static const bool hooks = (lib_utbx::install_toolbox_content_hooks(), true);
    (void)hooks;
    static const fuzz_support::scratch_folder folder("toolbox");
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
