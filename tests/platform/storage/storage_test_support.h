// Helpers shared by the compound-file tests: a folder that removes itself, whole-file
// reads and writes, and stream contents that differ from stream to stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <stdlib.h>

#include "platform/storage/compound_file.h"
#include "platform/storage/compound_file_writer.h"

namespace storage_test {

// Owns a new folder under the system's temporary directory for as long as the object lives.
class temp_folder {
public:
    temp_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorn-storage-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs a buffer it may change; the path
        // is taken from it afterwards.
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    // Not copyable, as two owners would both remove the same folder.
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder()
    {
        std::error_code ignored;
        // Gives the owner full rights again first, so that a folder a test made read-only can
        // still be emptied. Errors go into `ignored` because a destructor must not throw.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    // The names of the files in the folder, sorted.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path m_path;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `size` bytes that depend on `seed`, so that two streams mixed up would show.
inline std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(size);
    // The same size and seed always give the same bytes, so a test can build the expected contents
    // again instead of keeping them. The arithmetic wraps at 32 bits. The top byte is used because
    // the low bits of such a generator repeat after a few steps. Seed 0 starts with x = 1 and
    // gives 60 as its first byte.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return bytes;
}

inline compound_file::element stream_element(const std::wstring& name, std::vector<std::uint8_t> bytes)
{
    compound_file::element e = compound_file::make_stream(name);
    *e.bytes = std::move(bytes);
    return e;
}

// Collects the writer's pieces in the order they arrive. A failure throws, which ends the test,
// instead of handing back half a file.
inline std::vector<std::uint8_t> write_to_memory(const compound_file::element& root)
{
    std::vector<std::uint8_t> out;
    const HRESULT hr = compound_file::write(root, [&out](const std::uint8_t* data, std::size_t size) {
        out.insert(out.end(), data, data + size);
        return S_OK;
    });
    if (FAILED(hr))
        throw std::runtime_error("write failed");
    return out;
}

}  // namespace storage_test
