// A folder of toolboxes the benchmarks of one run share: made once by a Python script and
// removed when the program ends.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/toolbox_content_hooks.h"

namespace bench_support {

struct script_folder {
    script_folder() = default;
    script_folder(const script_folder&) = delete;
    script_folder& operator=(const script_folder&) = delete;
    ~script_folder()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    // The script ran and exited with 0.
    bool ready = false;
};

// Fills `made`: the new folder "<temp>/<name>-<process id>", then the Python `script` run with
// the folder as its one argument. Installs the toolbox content and tool cache hooks the
// benchmarks open toolboxes through. Returns made.ready.
inline bool fill_script_folder(script_folder& made, const std::string& name, const char* script)
{
    made.folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(made.folder);
    const std::filesystem::path file = made.folder / "make.py";
    if (FILE* out = std::fopen(file.string().c_str(), "w")) {
        std::fputs(script, out);
        std::fclose(out);
    }
    const std::string command = "/usr/bin/python3 '" + file.string() + "' '" + made.folder.string() + "'";
    made.ready = std::system(command.c_str()) == 0;
    lib_utbx::install_toolbox_content_hooks();
    lib_utbx::install_tool_cache_hooks();
    return made.ready;
}

}  // namespace bench_support
