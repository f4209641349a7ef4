// The byte layouts of the zip container (local header, central header, end record) and
// the reader of a central directory. Used by the archive and its tests; every number is
// little-endian, every record is checked against the file before anything is kept.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/objidl.h"
#include "platform/text.h"
#include "runtime_support/error_type.h"
#include "toolbox_format/storage/zip_entry.h"

namespace lib_utbx::zip::detail {

inline constexpr std::uint32_t local_header_signature = 0x04034B50;
inline constexpr std::uint32_t central_header_signature = 0x02014B50;
inline constexpr std::uint32_t end_record_signature = 0x06054B50;
inline constexpr std::uint32_t zip64_locator_signature = 0x07064B50;
inline constexpr std::uint32_t zip64_end_record_signature = 0x06064B50;

inline constexpr std::size_t local_header_size = 30;
inline constexpr std::size_t central_header_size = 46;
inline constexpr std::size_t end_record_size = 22;
inline constexpr std::size_t zip64_locator_size = 20;
inline constexpr std::size_t zip64_end_record_size = 56;
// The end record plus the longest comment it may carry.
inline constexpr std::size_t end_record_window = end_record_size + 0xFFFF;

inline constexpr std::uint32_t max_entries = 0xFFFF;
// Sizes and offsets of 0xFFFFFFFF mean "look in the ZIP64 record", which we do not read;
// we never write that value either.
inline constexpr std::uint64_t max_offset = 0xFFFFFFFEu;

// Raw deflate cannot expand data by more than this factor (runs of 258-byte matches at
// two bits each), so a larger declared size is a lie.
inline constexpr std::uint64_t max_deflate_ratio = 1032;

// "<generic description of 5>  : text": the form of the storage layer's code-5 results.
utbx::error_type zip_error(std::wstring_view text);

// Runs `body`; an exception becomes a failure, with `failure` returned and the
// exception's text in `error`, so that none crosses the archive's interface.
template <class Result, class Body>
Result guarded(utbx::error_type& error, Result failure, Body&& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        error = zip_error(*e.what() ? ::text::from_utf8(e.what()) : std::wstring(L"Unknown exception"));
    } catch (...) {
        error = zip_error(L"Unknown exception");
    }
    return failure;
}

// Reads fixed-layout little-endian fields; a read past the end sticks as failure.
class byte_cursor {
public:
    explicit byte_cursor(std::string_view bytes) : m_bytes(bytes) {}

    std::uint16_t u16()
    {
        const std::string_view b = take(2);
        return b.size() < 2 ? 0 : static_cast<std::uint16_t>(byte(b, 0) | byte(b, 1) << 8);
    }
    std::uint32_t u32()
    {
        const std::string_view b = take(4);
        return b.size() < 4 ? 0 : byte(b, 0) | byte(b, 1) << 8 | byte(b, 2) << 16 | byte(b, 3) << 24;
    }
    std::string_view bytes(std::size_t count) { return take(count); }
    void skip(std::size_t count) { take(count); }
    bool ok() const { return m_ok; }

private:
    static std::uint32_t byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
    std::string_view take(std::size_t count)
    {
        if (!m_ok || m_bytes.size() - m_position < count) {
            m_ok = false;
            return {};
        }
        const std::string_view result = m_bytes.substr(m_position, count);
        m_position += count;
        return result;
    }

    std::string_view m_bytes;
    std::size_t m_position = 0;
    bool m_ok = true;
};

void put_u16(std::string& out, std::uint16_t value);
void put_u32(std::string& out, std::uint32_t value);
std::uint32_t get_u32(std::string_view bytes, std::size_t at);

// A local header for `e` with the given UTF-8 name and extra field. The caller has
// checked that both fit their 16-bit lengths.
std::string local_header(const entry& e, std::string_view name, std::string_view extra);
// The fixed part of a copied local header (`stored`, as read) with other flags and name
// length; everything else stays as it was.
std::string copied_local_header(std::string_view stored, std::uint16_t flags, std::uint16_t name_length);
// Appends to `out` a central header for `e` with the given stored name, flags and local
// header offset, and its extra field and stored comment.
void append_central_header(std::string& out, const entry& e, std::string_view stored_name, std::uint16_t flags,
                           std::uint32_t local_offset);
// The end record of a single-disk archive, with the archive comment (at most 65535 bytes).
std::string end_record(std::uint16_t count, std::uint32_t directory_size, std::uint32_t directory_offset,
                       std::string_view comment = {});

// Flags for writing an entry under a new `name`: the UTF-8 flag exactly when the name is
// not plain ASCII, so that other tools decode the name as we do; the other bits as given.
std::uint16_t flags_for_writing(std::uint16_t flags, std::wstring_view name);

// Reads stored bytes of one file below a limit (where the entries' data ends) through one
// buffer: bytes within the last read come from the buffer, others from a read of at least
// `window` bytes, so that neighbouring small records need one read between them.
class stored_reader {
public:
    stored_reader(IStream& file, std::uint64_t limit, std::size_t window);

    // The bytes [offset, offset + count) cut at the limit; fewer when the file ends
    // earlier or cannot be read. Valid until the next call.
    std::string_view read(std::uint64_t offset, std::size_t count);
    // The buffer of the last read, whose first byte lies at `start`; the reader starts over.
    std::string take(std::uint64_t& start);
    std::uint64_t limit() const { return m_limit; }
    // Bytes of the file read before, whose first byte lies at `start`: a read that lies
    // within them is answered from them (a view into `bytes`, which must outlive the reader),
    // any other from the file as before.
    void lend(std::string_view bytes, std::uint64_t start);

private:
    IStream& m_file;
    std::uint64_t m_limit;
    std::size_t m_window;
    std::uint64_t m_start = 0;
    std::string m_buffer;
    std::string_view m_lent;
    std::uint64_t m_lent_start = 0;
};

// A local header as read, and where the entry's data starts.
struct local_record {
    std::uint64_t data_offset = 0;  // first byte of the stored data
    std::string header;             // the fixed part, as stored
    std::uint16_t flags = 0;
    std::string name;  // raw bytes
    std::string extra;
};

// Reads the local header at `e.local_offset` and checks that it and the entry's stored
// data (e.compressed_size bytes, from the central record) end at or before the reader's
// limit.
std::optional<local_record> read_local_record(stored_reader& file, const entry& e, utbx::error_type& error);

struct directory {
    std::uint64_t end_record_offset = 0;
    std::uint32_t directory_offset = 0;  // where the entries' data ends
    std::vector<entry> entries;          // central directory order
    std::string comment;                 // the archive comment, as stored
};

// Finds the end record within the last 22 + 65535 bytes, searching backward for one
// whose fields are consistent (so data that happens to hold the signature is skipped)
// and preferring one that ends the file, then reads every central header, each checked
// against the end record's position. An empty file is an empty archive. ZIP64 archives
// (a locator for one disk pointing at a ZIP64 end record; the signature bytes alone are
// data) and entries, entries whose data lies outside the space before the central
// directory, entries that together claim more of that space than there is (overlapping
// records), and names or comments flagged UTF-8 that are not fail with `error` set.
std::optional<directory> read_central_directory(IStream& file, utbx::error_type& error);

// FNV-1a 64 over the UTF-16LE code units of a name (a character beyond the BMP as its
// surrogate pair), the hash of the name index.
struct name_hash {
    using is_transparent = void;
    std::size_t operator()(std::wstring_view name) const noexcept;
};

}  // namespace lib_utbx::zip::detail
