// Archives the toolbox benchmarks time against, written by Python's zipfile.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/text.h"
#include "toolbox_format/storage/open_toolbox.h"

namespace bench_support {

// The archive "tools<count>.ltbx" in `folder`, written once by the Python script
// `make_script` (given the archive path and `count`); its record is held open once so that
// the benchmarks never start the deferred close. Empty when the script or the open fails.
inline std::wstring held_archive(const std::filesystem::path& folder, const char* make_script, int count)
{
    static std::map<std::filesystem::path, std::wstring> made;
    const std::filesystem::path path = folder / ("tools" + std::to_string(count) + ".ltbx");
    if (const auto found = made.find(path); found != made.end())
        return found->second;
    const std::filesystem::path script = folder / "make.py";
    std::ofstream(script) << make_script;
    const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + path.string() + "' " + std::to_string(count);
    if (std::system(command.c_str()) != 0)
        return {};
    const std::wstring wide = text::from_utf8(path.string());
    utbx::error_type result;
    lib_utbx::open_toolbox(wide, L"", result);
    if (!result.ok())
        return {};
    return made[path] = wide;
}

}  // namespace bench_support
