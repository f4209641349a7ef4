// The content layer's hooks for the benchmarks of the toolbox life cycle, with a stand-in for
// tool creation: a tool is its folder and a one-line tool.content.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolbox_format/content/toolbox_content_hooks.h"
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

}  // namespace bench_support
