// The loaded images of the process, as the dynamic loader lists them; shared by the module
// and resource-string functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform_internal {

struct loaded_image {
    // Lowest mapped address of the image (where its file header is mapped): its HMODULE.
    std::uintptr_t base = 0;
    // One past the highest mapped address of its loadable segments.
    std::uintptr_t end = 0;
    // Full path of the image's file, UTF-8; may be a bare name for an image without a file.
    std::string path;
    bool main_program = false;
};

// The main program's file, UTF-8; empty when it cannot be read.
std::string main_program_path();
// Every image the loader has mapped, the main program first. Throws std::bad_alloc only.
std::vector<loaded_image> loaded_images();
// The image one of whose segments holds `address`.
std::optional<loaded_image> image_containing(const void* address);
// The image whose HMODULE is `base`; null means the main program.
std::optional<loaded_image> image_at(const void* base);

}  // namespace platform_internal
