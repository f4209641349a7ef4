// Helpers for the zip container's tests: a folder that deletes itself, file bytes, raw
// deflate, little-endian patches, a hand-made archive builder for damaged fixtures, and
// the independent readers on this machine (Python's zipfile, unzip).
#pragma once

#include <stdlib.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace zip_test {

namespace fs = std::filesystem;

// Owns a new folder for the lifetime of the object. Copying is deleted because two owners would
// both remove the same folder, and the user-declared copy operations also rule out moving.
class scratch_folder {
public:
    scratch_folder()
    {
        // mkdtemp replaces the six X characters in place with a unique suffix, so the pattern must
        // be a writable string, and it holds the real path afterwards.
        std::string pattern = (fs::temp_directory_path() / "vorn-zip-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder");
        m_path = pattern;
    }
    ~scratch_folder()
    {
        // The error_code overloads report failures here instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        // Gives the owner access again before the removal, since a test may have made the folder
        // read-only and its contents could then not be deleted. This touches the top folder, not
        // subfolders.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_path, ignored);
    }
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;

    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

inline std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }

// A file that cannot be opened gives an empty string, the same result as an empty file.
inline std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces existing contents. The stream closes on return, so the bytes can be read back straight
// after the call.
inline void put_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Everything a stream yields, and whether it ended bad.
struct read_result {
    std::string data;
    // Reflects badbit alone; a normal end of input sets eofbit and failbit and leaves this false.
    bool bad = false;
};

inline read_result read_all(std::istream& in)
{
    read_result result;
    char buffer[1000];
    // A short last block makes read fail but still leaves its length in gcount, so the second
    // condition saves the tail. For 2500 bytes the loop appends 1000, 1000 and 500, then the next
    // read gets 0 and ends it.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        result.data.append(buffer, static_cast<std::size_t>(in.gcount()));
    result.bad = in.bad();
    return result;
}

// The standard fixes the output of mt19937 for a given seed, so the same count and seed give the
// same bytes on every run.
inline std::string random_bytes(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

inline std::string raw_deflate(const std::string& data)
{
    z_stream z{};
    // Negative window bits make zlib emit bare deflate data without its own header and checksum,
    // which is the form a zip entry holds.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is asked after the init because it depends on the chosen settings. It gives
    // room for the worst case, so a single deflate call with Z_FINISH can take all the input; the
    // surplus is cut off by total_out.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::uint32_t crc_of(const std::string& data)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Low byte first, so 0x1234 becomes 34 12. at() throws when the position lies outside the string,
// so a wrong offset stops the test instead of growing or overrunning the archive.
inline void patch_u16(std::string& bytes, std::size_t at, std::uint16_t value)
{
    bytes.at(at) = static_cast<char>(value & 0xFF);
    bytes.at(at + 1) = static_cast<char>(value >> 8);
}

inline void patch_u32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.at(at + static_cast<std::size_t>(i)) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t read_u32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // Goes from the highest byte down, so bytes 50 4B 03 04 give 0x04034B50. The unsigned cast
    // keeps bytes of 0x80 and above from being sign-extended over the others.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes.at(at + static_cast<std::size_t>(i)));
    return value;
}

inline std::uint16_t read_u16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                      static_cast<unsigned char>(bytes.at(at + 1)) << 8);
}

// One entry of a hand-made archive; the fields hold what the headers will say.
struct raw_entry {
    std::string name;
    std::string stored;  // the bytes after the local header
    std::uint16_t method = 8;
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
};

// Fills the fields so that they agree with the bytes, leaving method at its default of 8. Tests
// make damage by changing a copy afterwards.
inline raw_entry deflated(std::string name, const std::string& data)
{
    raw_entry e;
    e.name = std::move(name);
    e.stored = raw_deflate(data);
    e.crc = crc_of(data);
    e.compressed_size = static_cast<std::uint32_t>(e.stored.size());
    e.size = static_cast<std::uint32_t>(data.size());
    return e;
}

inline raw_entry stored(std::string name, const std::string& data)
{
    raw_entry e;
    e.name = std::move(name);
    e.stored = data;
    e.method = 0;
    e.crc = crc_of(data);
    e.compressed_size = e.size = static_cast<std::uint32_t>(data.size());
    return e;
}

// A hand-made archive and where its parts start, for patching.
struct raw_archive {
    std::string bytes;
    // Index i here and in central_offsets belongs to entries[i] as passed to build_archive.
    std::vector<std::size_t> local_offsets;
    std::vector<std::size_t> central_offsets;
    std::size_t end_offset = 0;
};

// Keeps the low 16 bits and drops the rest without complaint, so 65537 is written as 1. put32
// relies on this width to write its low half first.
inline void put16(std::string& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Writes the entries, then the central directory, then the end record, as the directory needs the
// offsets noted in the first pass. Method, flags, CRC and sizes are copied unchecked, so false
// values reach the archive as given; name lengths, counts and offsets are computed.
inline raw_archive build_archive(const std::vector<raw_entry>& entries, const std::string& comment = {})
{
    raw_archive a;
    for (const raw_entry& e : entries) {
        a.local_offsets.push_back(a.bytes.size());
        // The fixed part of a local header is 30 bytes, with flags at +6, method at +8, CRC at +14
        // and the two sizes at +18 and +22. With a five-letter name the data starts at +35.
        put32(a.bytes, 0x04034B50);
        put16(a.bytes, 20);
        put16(a.bytes, e.flags);
        put16(a.bytes, e.method);
        put16(a.bytes, 0);
        put16(a.bytes, 0x21);
        put32(a.bytes, e.crc);
        put32(a.bytes, e.compressed_size);
        put32(a.bytes, e.size);
        put16(a.bytes, static_cast<std::uint32_t>(e.name.size()));
        put16(a.bytes, 0);
        a.bytes += e.name;
        a.bytes += e.stored;
    }
    const std::size_t directory = a.bytes.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const raw_entry& e = entries[i];
        a.central_offsets.push_back(a.bytes.size());
        // The fixed part here is 46 bytes and not laid out like the local one: flags are at +8,
        // method at +10, CRC at +16, the sizes at +20 and +24, and the local header's offset at
        // +42.
        put32(a.bytes, 0x02014B50);
        put16(a.bytes, 20);
        put16(a.bytes, 20);
        put16(a.bytes, e.flags);
        put16(a.bytes, e.method);
        put16(a.bytes, 0);
        put16(a.bytes, 0x21);
        put32(a.bytes, e.crc);
        put32(a.bytes, e.compressed_size);
        put32(a.bytes, e.size);
        put16(a.bytes, static_cast<std::uint32_t>(e.name.size()));
        put16(a.bytes, 0);
        put16(a.bytes, 0);
        put16(a.bytes, 0);
        put16(a.bytes, 0);
        put32(a.bytes, 0);
        put32(a.bytes, static_cast<std::uint32_t>(a.local_offsets[i]));
        a.bytes += e.name;
    }
    a.end_offset = a.bytes.size();
    put32(a.bytes, 0x06054B50);
    put16(a.bytes, 0);
    put16(a.bytes, 0);
    put16(a.bytes, static_cast<std::uint32_t>(entries.size()));
    put16(a.bytes, static_cast<std::uint32_t>(entries.size()));
    // The directory's size is at +12 of the end record and its start at +16. Without entries both
    // are 0, and the archive is these 22 bytes plus the comment.
    put32(a.bytes, static_cast<std::uint32_t>(a.end_offset - directory));
    put32(a.bytes, static_cast<std::uint32_t>(directory));
    put16(a.bytes, static_cast<std::uint32_t>(comment.size()));
    a.bytes += comment;
    return a;
}

// Runs a shell command; its exit status and what it printed.
using command_result = system_test::command_run;

inline command_result run(const std::string& command) { return system_test::run_command(command); }

// Single quotes keep spaces and shell characters in the path literal; the path itself must not
// contain a single quote.
inline std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a Python script (given as text, with the arguments after it) under the system's
// Python, whose standard library is the independent reader.
inline command_result python(const fs::path& folder, const std::string& script, const std::string& arguments = {})
{
    // The name is fixed, so a second call with the same folder overwrites the earlier script.
    const fs::path file = folder / "script.py";
    put_file(file, script);
    // The arguments go to the shell as they are, so callers must quote paths among them.
    return run("/usr/bin/python3 " + quoted(file) + " " + arguments);
}

}  // namespace zip_test
