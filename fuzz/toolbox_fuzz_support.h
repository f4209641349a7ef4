// What the fuzz targets over toolbox archives share: the input cut at NUL bytes into the
// files of an archive, the archive written from them, and its one tool loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/text.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/zip_archive.h"

namespace fuzz_support {

// The "toolbox.content" of an archive that lists the one tool "Clip" (see use_clip_tool).
inline constexpr std::string_view clip_toolbox_content =
    R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Clip"]}}})";

// The input cut at NUL bytes into at most `count` parts; the last part keeps what follows.
inline std::vector<std::string_view> split_parts(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<std::string_view> parts;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (parts.size() < count) {
        const std::size_t cut = rest.find('\0');
        parts.push_back(rest.substr(0, cut));
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return parts;
}

// Writes a new archive at `path` holding the `fixed` entries and then each part present
// under the name of its position in `names`. False when it cannot be made.
inline bool write_archive(const std::filesystem::path& path,
                          const std::vector<std::pair<const wchar_t*, std::string_view>>& fixed,
                          const wchar_t* const* names, const std::vector<std::string_view>& parts)
{
    const std::string empty = std::string("PK\x05\x06", 4) + std::string(18, '\0');  // the end record alone
    write_file(path, empty.data(), empty.size());
    lib_utbx::zip::archive archive;
    archive.set_retry_wait(nullptr);
    if (!archive.open(text::from_utf8(path.string())))
        return false;
    for (const auto& [name, bytes] : fixed) {
        if (auto out = archive.open_entry_for_write(name))
            out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        auto out = archive.open_entry_for_write(names[i]);
        if (!out)
            return false;
        out->write(parts[i].data(), static_cast<std::streamsize>(parts[i].size()));
    }
    return archive.commit();
}

// Opens the archive at `path`, loads its tool "Clip" in `language` with its name content and
// hands the toolbox record and the tool handle to `use`; then releases both and closes the
// toolboxes left idle. `use` is not called when the archive does not open or the tool does
// not load.
template <class Use>
void use_clip_tool(const std::filesystem::path& path, std::wstring_view language, Use use)
{
    utbx::error_type result;
    const std::wstring box = text::from_utf8(path.string());
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
    if (result.failed())
        return;
    utbx::error_type error;
    utbx::tool_content_view* handle = lib_utbx::load_tool(box + L"/Clip", language, error);
    if (handle != lib_utbx::empty_tool_handle()) {
        lib_utbx::load_name_content(handle, error);
        use(*record, handle);
        lib_utbx::release_tool(handle, false);
        lib_utbx::release_tool(handle, true);
    }
    lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();
}

}  // namespace fuzz_support
