// What several fuzz targets share: a scratch folder of the process for the files they write,
// writing the input as such a file, and pulling the library's class-object map into the
// program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/environment.h"
#include "platform/guid.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);

namespace fuzz_support {

// A folder of this process under the temporary folder, removed when the object goes.
struct scratch_folder {
    explicit scratch_folder(std::string_view tag)
        : path(std::filesystem::temp_directory_path() /
               ("vorn-" + std::string(tag) + "-fuzz-" + std::to_string(GetCurrentProcessId())))
    {
        std::filesystem::create_directories(path);
    }
    ~scratch_folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    std::filesystem::path path;
};

// Replaces the file at `path` by the bytes given.
inline void write_file(const std::filesystem::path& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Links the library's class-object map (and so its classes) into the program: the map
// registers itself at load, so that stored identifiers of the library's classes can be
// created.
inline void use_library_classes()
{
    static const void* const entry = reinterpret_cast<const void*>(&DllGetClassObject);
    (void)entry;
}

}  // namespace fuzz_support
