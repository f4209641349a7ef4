// Arbitrary bytes as the function class category configuration (a zip archive whose
// "vorn.catid.xml" lists categories and their classes): read into a map whose every key must
// have the braced form of a class identifier text and at least one category.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/text.h"
#include "toolbox_format/content/function_categories.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    static const fs::path file =
        fs::temp_directory_path() / ("function_categories_fuzz_" + std::to_string(::getpid()) + ".ecfg");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const lib_utbx::function_category_map map = lib_utbx::find_function_tool_class(text::from_utf8(file.string()));
    for (const auto& [key, categories] : map) {
        if (key.size() < 2 || key.front() != L'{' || key.back() != L'}' || categories.empty())
            std::abort();
    }
    std::error_code ignored;
    fs::remove(file, ignored);
    return 0;
}
