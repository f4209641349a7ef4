// What the benchmarks of the toolbox life cycle share: the content layer's hooks with a
// stand-in for tool creation (a tool is its folder and a one-line tool.content), and a new
// empty toolbox for a round.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "toolbox_format/content/toolbox_content_hooks.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace bench_support {

// Installs them once per process.
inline void install_stand_in_tool_hooks()
{
    static const bool installed = [] {
        lib_utbx::install_toolbox_content_hooks();
        // Tool creation belongs to the content layer's tool writer; a folder and its
        // tool.content stand for it here.
        lib_utbx::toolbox_hooks().create_tool = [](std::int32_t, const utbx::tool_properties&,
                                                   std::wstring_view tool_path, lib_utbx::toolbox_io& storage,
                                                   std::wstring& folder) {
            folder = std::wstring(tool_path) + L".tool";
            if (utbx::error_type error = storage.make_directory(folder, false); error.failed())
                return error;
            return lib_utbx::write_text(storage, folder + L"/tool.content", L"{\"type\": \"ScriptTool\"}", true, false);
        };
        return true;
    }();
    (void)installed;
}

// A new empty toolbox at `box`, opened; null when that failed (the benchmark is then skipped
// with the reason).
inline utbx::toolbox_content_view* new_toolbox(benchmark::State& state, const std::wstring& box)
{
    lib_utbx::create_toolbox(box, {});
    utbx::error_type result;
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
    if (result.failed()) {
        state.SkipWithError(text::to_utf8(result.message).c_str());
        return nullptr;
    }
    return record;
}

// Releases the toolbox, evicts it and removes its files.
inline void drop_toolbox(utbx::toolbox_content_view* record, const std::wstring& box)
{
    lib_utbx::release_toolbox(record, false);
    lib_utbx::evict_idle_toolboxes();
    std::filesystem::remove_all(text::to_utf8(box));
}

}  // namespace bench_support
