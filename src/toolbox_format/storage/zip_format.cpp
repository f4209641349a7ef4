// Record layouts of the zip container and the checked reader of its central directory.
#include "toolbox_format/storage/zip_format.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/text.h"

namespace lib_utbx::zip::detail {

namespace {

// Locates the end record of a zip archive, reads and checks the central directory it points at,
// reads local headers, and builds the bytes of headers and end records for writing. Opening scans
// the tail of the file for an acceptable end record, then walks the central headers through a
// buffered reader whose window serves many small requests from one file read. The entries obtained
// that way later lead to their local records through the same kind of reader. Failures come back
// as false or an empty optional together with an error, and a partly read directory is dropped.
constexpr std::uint16_t zip64_disk_marker = 0xFFFF;
// A field with all bits set says that the real value sits in a ZIP64 structure, so it must not be
// used as a size or offset.
constexpr std::uint32_t zip64_value_marker = 0xFFFFFFFF;
constexpr std::size_t directory_window = 64 * 1024;

// Reads exactly `count` bytes at `offset`; false when the file has fewer or fails.
bool read_at(IStream& file, std::uint64_t offset, char* buffer, std::size_t count)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    // An offset above the signed maximum would turn negative in the cast, so it is refused before
    // the seek.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max()) ||
        FAILED(file.Seek(at, STREAM_SEEK_SET, nullptr)))
        return false;
    for (std::size_t done = 0; done < count;) {
        // Read takes a 32-bit count, so a larger request is split into pieces.
        const auto want = static_cast<ULONG>(std::min<std::size_t>(count - done, std::numeric_limits<ULONG>::max()));
        ULONG got = 0;
        // A successful read of zero bytes means the end of the stream; without this test the loop
        // would not end.
        if (FAILED(file.Read(buffer + done, want, &got)) || got == 0)
            return false;
        done += got;
    }
    return true;
}

// Sizes the buffer to `count` first, so after a failure it still has that size but its content
// means nothing. A count of zero succeeds without touching the file.
bool read_at(IStream& file, std::uint64_t offset, std::string& buffer, std::size_t count)
{
    buffer.resize(count);
    return count == 0 || read_at(file, offset, buffer.data(), count);
}

bool is_ascii(std::wstring_view name)
{
    return std::all_of(name.begin(), name.end(), [](wchar_t c) { return static_cast<std::uint32_t>(c) < 0x80; });
}

// The end record's numbers as they stand in the file. Nothing in them is checked until
// read_central_directory weighs the record as a candidate.
struct end_fields {
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t disk_entries = 0;
    std::uint16_t total_entries = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
    std::uint16_t comment_length = 0;
};

// Expects the whole fixed part of the record. The caller has already compared the signature, so
// those four bytes are skipped; the reads must follow the order of the fields in the file.
end_fields parse_end_record(std::string_view bytes)
{
    byte_cursor in(bytes);
    in.skip(4);
    end_fields f;
    f.disk = in.u16();
    f.directory_disk = in.u16();
    f.disk_entries = in.u16();
    f.total_entries = in.u16();
    f.directory_size = in.u32();
    f.directory_offset = in.u32();
    f.comment_length = in.u16();
    return f;
}

// Reads the central header at `offset` into `e`, the reader's limit being the end record;
// `next` receives the offset after it.
bool read_central_header(stored_reader& file, std::uint64_t offset, entry& e, std::uint64_t& next,
                         utbx::error_type& error)
{
    const std::uint64_t limit = file.limit();
    const std::string_view fixed = file.read(offset, central_header_size);
    // `offset` does not exceed the limit: the first one is checked against the end record and each
    // later one comes from a header that fitted. The subtraction therefore cannot wrap.
    if (limit - offset < central_header_size || fixed.size() < central_header_size) {
        error = zip_error(L"central directory is truncated");
        return false;
    }
    byte_cursor in(fixed);
    if (in.u32() != central_header_signature) {
        error = zip_error(L"central directory header has a wrong signature");
        return false;
    }
    e.made_by = in.u16();
    e.version = in.u16();
    e.flags = in.u16();
    e.method = in.u16();
    e.time = in.u16();
    e.date = in.u16();
    e.crc = in.u32();
    e.compressed_size = in.u32();
    e.size = in.u32();
    e.name_length = in.u16();
    const std::uint16_t extra_length = in.u16();
    const std::uint16_t comment_length = in.u16();
    const std::uint16_t disk_start = in.u16();
    e.internal_attributes = in.u16();
    e.external_attributes = in.u32();
    e.local_offset = in.u32();

    // Summed as std::size_t: three 16-bit lengths can reach 196605, which would not fit a 16-bit
    // field.
    const std::size_t variable = std::size_t{e.name_length} + extra_length + comment_length;
    if (limit - offset - central_header_size < variable) {
        error = zip_error(L"central directory header runs past the end record");
        return false;
    }
    // This read may refill the reader's buffer and end the life of `fixed`, so the fixed fields
    // had to be copied out before it.
    const std::string_view raw = file.read(offset + central_header_size, variable);
    if (raw.size() < variable) {
        error = zip_error(L"central directory is truncated");
        return false;
    }
    e.stored_name.assign(raw.substr(0, e.name_length));
    e.extra.assign(raw.substr(e.name_length, extra_length));
    e.stored_comment.assign(raw.substr(e.name_length + std::size_t{extra_length}, comment_length));
    // The one flag word governs both texts. Without the UTF-8 flag neither decoding can fail,
    // since code page 437 takes the bytes that are not UTF-8.
    std::optional<std::wstring> name = stored_text_to_utf16(e.stored_name, e.flags);
    std::optional<std::wstring> comment = stored_text_to_utf16(e.stored_comment, e.flags);
    if (!name || !comment) {
        error = zip_error(L"entry name or comment is not UTF-8");
        return false;
    }
    e.name = std::move(*name);
    e.comment = std::move(*comment);

    // Tested after the name is decoded so that the message can name the entry. One marker among
    // the four fields is enough to refuse it.
    if (e.compressed_size == zip64_value_marker || e.size == zip64_value_marker ||
        e.local_offset == zip64_value_marker || disk_start == zip64_disk_marker) {
        error = zip_error(L"ZIP64 entries are not supported: " + e.name);
        return false;
    }
    if (disk_start != 0) {
        error = zip_error(L"archives on more than one disk are not supported");
        return false;
    }
    // The caller passes its own running offset as `next`. `offset` is a copy, so the assignment
    // cannot disturb the sum, and a failed header leaves the caller's value unchanged.
    next = offset + central_header_size + variable;
    return true;
}

// True when a ZIP64 locator stands before the end record at `at` and points at a ZIP64
// end record: the locator names one disk in all and a record before itself.
bool has_zip64_locator(IStream& file, std::uint64_t at)
{
    std::string locator;
    // The size test comes first because the subtraction would wrap for a record near the start of
    // the file.
    if (at < zip64_locator_size || !read_at(file, at - zip64_locator_size, locator, zip64_locator_size))
        return false;
    byte_cursor in(locator);
    if (in.u32() != zip64_locator_signature)
        return false;
    in.skip(4);  // the disk of the ZIP64 end record
    // The low half is read in a statement of its own: within one expression the two cursor reads
    // could run in either order and swap the halves.
    const std::uint64_t low = in.u32();
    const std::uint64_t record = low | std::uint64_t{in.u32()} << 32;
    const std::uint32_t disks = in.u32();
    const std::uint64_t locator_at = at - zip64_locator_size;
    // The record must end at or before the locator. Checking that the locator lies far enough into
    // the file first keeps the right-hand subtraction from wrapping.
    if (disks != 1 || locator_at < zip64_end_record_size || record > locator_at - zip64_end_record_size)
        return false;
    char signature[4];
    // The locator's own signature could be chance bytes of stored data, so the place it points at
    // must carry the matching signature too.
    return read_at(file, record, signature, sizeof signature) &&
           get_u32(std::string_view(signature, 4), 0) == zip64_end_record_signature;
}

}  // namespace

// Every error built here carries code 5, and its text starts with the system's message for that
// code, followed by the specific reason.
utbx::error_type zip_error(std::wstring_view text)
{
    std::wstring message = ::text::from_utf8(std::generic_category().message(5));
    message += L"  : ";
    message += text;
    return utbx::error_type{5, std::move(message)};
}

// Appends the low byte first: 0x0102 is written as 02 01. put_u32 keeps the same order, whatever
// the byte order of the machine.
void put_u16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// `at` is clamped to the size because substr throws beyond it. A position past the end thus hands
// the cursor an empty view.
std::uint32_t get_u32(std::string_view bytes, std::size_t at)
{
    byte_cursor in(bytes.substr(std::min(at, bytes.size())));
    return in.u32();
}

// Name and extra field come as arguments and not from `e`, whose extra field is the central one
// and may differ from the local one. Both lengths are cut to 16 bits here, so the caller must keep
// each within 65535 bytes. The flags are written as `e` holds them.
std::string local_header(const entry& e, std::string_view name, std::string_view extra)
{
    std::string out;
    out.reserve(local_header_size + name.size() + extra.size());
    put_u32(out, local_header_signature);
    put_u16(out, e.version);
    put_u16(out, e.flags);
    put_u16(out, e.method);
    put_u16(out, e.time);
    put_u16(out, e.date);
    put_u32(out, e.crc);
    put_u32(out, e.compressed_size);
    put_u32(out, e.size);
    put_u16(out, static_cast<std::uint16_t>(name.size()));
    put_u16(out, static_cast<std::uint16_t>(extra.size()));
    out += name;
    out += extra;
    return out;
}

// Rebuilds the fixed part of a local header with new flags and a new name length, keeping the
// other bytes: 6 + 2 + 18 + 2 + 2 = 30. `stored` must hold that whole fixed part. The extra length
// is kept, so the caller must follow the result with the new name and then the old extra field.
std::string copied_local_header(std::string_view stored, std::uint16_t flags, std::uint16_t name_length)
{
    std::string out(stored.substr(0, 6));
    put_u16(out, flags);
    out += stored.substr(8, 18);
    put_u16(out, name_length);
    out += stored.substr(28, 2);
    return out;
}

// Name, flags and offset are arguments so that an entry can be written under a new name or at a
// new place without changing `e`. The other values, the extra field and the comment are taken from
// `e` as they stand.
void append_central_header(std::string& out, const entry& e, std::string_view stored_name, std::uint16_t flags,
                           std::uint32_t local_offset)
{
    // One header per entry of every commit: the whole header is placed with one resize and
    // fixed-width stores, not byte by byte.
    const std::size_t start = out.size();
    out.resize(start + central_header_size + stored_name.size() + e.extra.size() + e.stored_comment.size());
    // Taken after the resize, which may move the string's storage. From here `at` advances with
    // each store, and the stores must add up to exactly the size reserved above.
    char* at = out.data() + start;
    const auto put16 = [&at](std::uint32_t value) {
        at[0] = static_cast<char>(value & 0xFF);
        at[1] = static_cast<char>((value >> 8) & 0xFF);
        at += 2;
    };
    const auto put32 = [&at](std::uint32_t value) {
        at[0] = static_cast<char>(value & 0xFF);
        at[1] = static_cast<char>((value >> 8) & 0xFF);
        at[2] = static_cast<char>((value >> 16) & 0xFF);
        at[3] = static_cast<char>((value >> 24) & 0xFF);
        at += 4;
    };
    const auto put_bytes = [&at](std::string_view bytes) {
        // An empty view may hold a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty())
            std::memcpy(at, bytes.data(), bytes.size());
        at += bytes.size();
    };
    // The order of these stores mirrors the reads in read_central_header; a change to one side
    // needs the same change on the other.
    put32(central_header_signature);
    put16(e.made_by);
    put16(e.version);
    put16(flags);
    put16(e.method);
    put16(e.time);
    put16(e.date);
    put32(e.crc);
    put32(e.compressed_size);
    put32(e.size);
    // The store keeps just the low 16 bits, so a length above 65535 would no longer match the
    // bytes that follow.
    put16(static_cast<std::uint32_t>(stored_name.size()));
    put16(static_cast<std::uint32_t>(e.extra.size()));
    put16(static_cast<std::uint32_t>(e.stored_comment.size()));
    put16(0);  // disk number start
    put16(e.internal_attributes);
    put32(e.external_attributes);
    put32(local_offset);
    put_bytes(stored_name);
    put_bytes(e.extra);
    put_bytes(e.stored_comment);
}

std::string end_record(std::uint16_t count, std::uint32_t directory_size, std::uint32_t directory_offset,
                       std::string_view comment)
{
    std::string out;
    out.reserve(end_record_size + comment.size());
    put_u32(out, end_record_signature);
    // Both disk numbers are zero and the count is written twice, for this disk and in all:
    // read_central_directory refuses a record in which they disagree.
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, count);
    put_u16(out, count);
    put_u32(out, directory_size);
    put_u32(out, directory_offset);
    put_u16(out, static_cast<std::uint16_t>(comment.size()));
    out += comment;
    return out;
}

// Clears the UTF-8 bit before deciding anew, so an entry renamed from non-ASCII to ASCII loses it:
// 0x0808 becomes 0x0008. The other bits pass through. ASCII bytes read the same with or without
// the flag.
std::uint16_t flags_for_writing(std::uint16_t flags, std::wstring_view name)
{
    flags = static_cast<std::uint16_t>(flags & ~flag_utf8_names);
    if (!is_ascii(name))
        flags |= flag_utf8_names;
    return flags;
}

stored_reader::stored_reader(IStream& file, std::uint64_t limit, std::size_t window)
    : m_file(file), m_limit(limit), m_window(window)
{
}

// Returns a view and not a copy; a later read that refills the buffer invalidates it, so callers
// copy what they keep. The result is shorter than `count` at the limit or when the file gives
// less, which makes the size the caller's test for failure.
std::string_view stored_reader::read(std::uint64_t offset, std::size_t count)
{
    if (offset >= m_limit)
        return {};
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, m_limit - offset));
    // The comparisons run in this order so that no unsigned subtraction wraps. With 100 lent bytes
    // from 1000, a request for 10 bytes at 1090 is served here, while one for 11 goes on to the
    // buffer.
    if (offset >= m_lent_start && offset - m_lent_start <= m_lent.size() && m_lent.size() - (offset - m_lent_start) >= count)
        return m_lent.substr(static_cast<std::size_t>(offset - m_lent_start), count);
    if (offset < m_start || offset - m_start > m_buffer.size() || m_buffer.size() - (offset - m_start) < count) {
        // Reads at least a window ahead, so later requests just after this one need no file
        // access, but stops at the limit.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, m_window), m_limit - offset));
        // The window begins at the requested offset, which suits a forward walk; a request before
        // it replaces the whole buffer.
        m_start = offset;
        m_buffer.resize(want);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        std::size_t done = 0;
        if (SUCCEEDED(m_file.Seek(at, STREAM_SEEK_SET, nullptr))) {
            while (done < want) {
                const auto piece =
                    static_cast<ULONG>(std::min<std::size_t>(want - done, std::numeric_limits<ULONG>::max()));
                ULONG got = 0;
                if (FAILED(m_file.Read(m_buffer.data() + done, piece, &got)) || got == 0)
                    break;
                done += got;
            }
        }
        // Keeps what did arrive. A short buffer then gives a short view, and a later request
        // beyond it tries the file again.
        m_buffer.resize(done);
    }
    const auto from = static_cast<std::size_t>(offset - m_start);
    return std::string_view(m_buffer).substr(from, count);
}

// Lent bytes are looked at before the buffer and the file. They must equal the file's content from
// `start`, since nothing compares them, and must stay alive while the reader may use them. A
// second call replaces the first loan.
void stored_reader::lend(std::string_view bytes, std::uint64_t start)
{
    m_lent = bytes;
    m_lent_start = start;
}

// Hands over the buffered bytes and, through `start`, their place in the file. The reader is left
// with an empty buffer, so its next request for bytes not lent goes to the file. Views returned
// earlier must no longer be used.
std::string stored_reader::take(std::uint64_t& start)
{
    start = m_start;
    m_start = 0;
    return std::exchange(m_buffer, std::string());
}

// Finds where the entry's data begins, which the central directory does not tell. The compressed
// size is taken from `e`, while the lengths of name and extra field come from the local header,
// since they may differ from the central ones.
std::optional<local_record> read_local_record(stored_reader& file, const entry& e, utbx::error_type& error)
{
    const std::uint64_t data_end = file.limit();
    // The first comparison protects the subtraction in the second when the file is shorter than
    // one header.
    if (data_end < local_header_size || e.local_offset > data_end - local_header_size) {
        error = zip_error(L"local header outside the archive: " + e.name);
        return std::nullopt;
    }
    // The name and extra field usually have the lengths of the central record's: read them
    // with the fixed part.
    const std::size_t guess = local_header_size + std::size_t{e.name_length} + e.extra.size();
    // Near the limit the guess may reach too far and the view comes back shorter; just the fixed
    // part is required at this point.
    const std::string_view fixed = file.read(e.local_offset, guess).substr(0, local_header_size);
    if (fixed.size() < local_header_size) {
        error = zip_error(L"local header outside the archive: " + e.name);
        return std::nullopt;
    }
    byte_cursor in(fixed);
    if (in.u32() != local_header_signature) {
        error = zip_error(L"local header has a wrong signature: " + e.name);
        return std::nullopt;
    }
    in.skip(2);
    const std::uint16_t flags = in.u16();
    // Passes over method, time, date, checksum and both sizes: 2 + 2 + 2 + 4 + 4 + 4 bytes.
    in.skip(18);
    const std::uint16_t name_length = in.u16();
    const std::uint16_t extra_length = in.u16();
    const std::uint64_t data_offset = std::uint64_t{e.local_offset} + local_header_size + name_length + extra_length;
    // Once the data is known to start within the limit, the remaining space can be compared
    // without adding the size, so nothing wraps.
    if (data_offset > data_end || e.compressed_size > data_end - data_offset) {
        error = zip_error(L"entry data outside the archive: " + e.name);
        return std::nullopt;
    }
    local_record record;
    record.data_offset = data_offset;
    // Copied before the next read, which may refill the buffer that `fixed` looks into.
    record.header.assign(fixed);
    record.flags = flags;
    const std::size_t variable = std::size_t{name_length} + extra_length;
    // When the guess was right this is served from the bytes already held; a longer local extra
    // field may cost a second file read.
    const std::string_view tail = file.read(e.local_offset + local_header_size, variable);
    if (tail.size() < variable) {
        error = zip_error(L"local header is truncated: " + e.name);
        return std::nullopt;
    }
    record.name.assign(tail.substr(0, name_length));
    record.extra.assign(tail.substr(name_length));
    return record;
}

std::optional<directory> read_central_directory(IStream& file, utbx::error_type& error)
{
    ULARGE_INTEGER end{};
    if (FAILED(file.Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end))) {
        error = zip_error(L"cannot read the archive's size");
        return std::nullopt;
    }
    const std::uint64_t file_size = end.QuadPart;
    directory result;
    if (file_size == 0)
        return result;  // an empty file is an empty archive
    if (file_size < end_record_size) {
        error = zip_error(L"file too short for a zip archive");
        return std::nullopt;
    }

    // The search is confined to the last `end_record_window` bytes; a record further from the end
    // is not found.
    const std::uint64_t window_size = std::min<std::uint64_t>(file_size, end_record_window);
    const std::uint64_t window_start = file_size - window_size;
    std::string window;
    if (!read_at(file, window_start, window, static_cast<std::size_t>(window_size))) {
        error = zip_error(L"cannot read the end of the archive");
        return std::nullopt;
    }

    // Backward, so that stored data holding the signature bytes ahead of the real record
    // does not shadow it. A record that ends exactly at the end of the file wins over one
    // followed by stray bytes, so that a signature inside a comment does not shadow it
    // either.
    struct candidate {
        std::uint64_t at = 0;
        end_fields fields;
        // Noted here and not refused at once, so the ZIP64 error appears just when this candidate
        // is the one chosen.
        bool zip64 = false;
    };
    // Overwritten by each rejected candidate that gives a reason. As the scan runs backward, the
    // error reports the one nearest the start of the window.
    std::wstring reason = L"no end of central directory record";
    std::optional<candidate> chosen;
    std::optional<candidate> loose;
    // The index is unsigned, so it is tested and then lowered: the body first sees the last
    // position where a whole record fits and finally sees 0.
    for (std::size_t pos = static_cast<std::size_t>(window_size - end_record_size) + 1; pos-- > 0;) {
        if (window[pos] != 'P' || get_u32(window, pos) != end_record_signature)
            continue;
        candidate c;
        c.fields = parse_end_record(std::string_view(window).substr(pos, end_record_size));
        c.at = window_start + pos;
        const end_fields& f = c.fields;
        // A comment that would run past the end of the file marks a chance match, which is passed
        // over without changing the reason.
        if (c.at + end_record_size + f.comment_length > file_size)
            continue;
        c.zip64 = has_zip64_locator(file, c.at) || f.disk == zip64_disk_marker ||
                  f.directory_disk == zip64_disk_marker || f.directory_offset == zip64_value_marker ||
                  f.directory_size == zip64_value_marker;
        // A ZIP64 candidate skips these checks because its fields may hold markers in place of
        // real offsets and counts.
        if (!c.zip64) {
            if (f.disk != 0 || f.directory_disk != 0 || f.disk_entries != f.total_entries) {
                reason = L"end record names other disks or disagrees on the entry count";
                continue;
            }
            // Added in 64 bits, as two 32-bit values could wrap and pass. A gap between the
            // directory and the end record is accepted.
            if (std::uint64_t{f.directory_offset} + f.directory_size > c.at) {
                reason = L"central directory outside the archive";
                continue;
            }
            // An empty directory has no header whose signature could be compared.
            if (f.total_entries > 0) {
                char signature[4];
                if (!read_at(file, f.directory_offset, signature, sizeof signature) ||
                    get_u32(std::string_view(signature, 4), 0) != central_header_signature) {
                    reason = L"central directory not where the end record says";
                    continue;
                }
            }
        }
        // A record at 968 with a 10-byte comment ends at 968 + 22 + 10 = 1000, so it is chosen at
        // once in a file of 1000 bytes. In a longer file it is just kept as a fallback.
        if (c.at + end_record_size + f.comment_length == file_size) {
            chosen = c;
            break;
        }
        // The first one kept is the one nearest the end of the file; later finds do not replace
        // it.
        if (!loose)
            loose = c;
    }
    if (!chosen)
        chosen = loose;
    if (!chosen) {
        error = zip_error(reason);
        return std::nullopt;
    }
    if (chosen->zip64) {
        error = zip_error(L"ZIP64 archives are not supported");
        return std::nullopt;
    }
    result.end_record_offset = chosen->at;
    const end_fields* found = &chosen->fields;
    result.comment = window.substr(static_cast<std::size_t>(chosen->at - window_start) + end_record_size,
                                   found->comment_length);

    result.directory_offset = found->directory_offset;
    // Entry records must lie wholly before the directory, so its start is the bound for both
    // checks in the loop.
    const std::uint64_t data_end = found->directory_offset;
    std::uint64_t claimed = 0;  // bytes the entries' records need, at the least
    // Read in large pieces: a directory holds thousands of small headers.
    stored_reader directory_bytes(file, result.end_record_offset, directory_window);
    // The count is a 16-bit field, so even a false one reserves room for 65535 entries at most.
    result.entries.reserve(found->total_entries);
    std::uint64_t offset = found->directory_offset;
    for (std::uint32_t i = 0; i < found->total_entries; ++i) {
        entry e;
        if (!read_central_header(directory_bytes, offset, e, offset, error))
            return std::nullopt;
        // A lower bound: the lengths of the local name and extra field are not known until the
        // local header is read.
        const std::uint64_t record = local_header_size + std::uint64_t{e.compressed_size};
        if (e.local_offset > data_end || record > data_end - e.local_offset) {
            error = zip_error(L"entry data outside the archive: " + e.name);
            return std::nullopt;
        }
        // If the least sizes together exceed the space before the directory, some records must
        // share bytes. Two entries of 600 compressed bytes need 2 * 630 = 1260, too much for 1000.
        // Each record alone was checked against `data_end`, so the sum cannot wrap before this
        // test stops it.
        claimed += record;
        if (claimed > data_end) {
            error = zip_error(L"entries overlap: " + e.name);
            return std::nullopt;
        }
        result.entries.push_back(std::move(e));
    }
    return result;
}

// Hashes a name as UTF-16 units, low byte first, so the same text gives the same 64-bit value
// whether wchar_t has 16 or 32 bits. The arithmetic wraps modulo 2^64 by design of unsigned types.
std::size_t name_hash::operator()(std::wstring_view name) const noexcept
{
    constexpr std::uint64_t prime = 0x100000001B3ull;
    // A unit below 0x100 mixes in its low byte and then a zero byte, which only multiplies.
    constexpr std::uint64_t prime_squared = prime * prime;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    // Expects a unit below 0x10000; the calls below split or mask the character to ensure that.
    const auto mix = [&hash](std::uint32_t unit) {
        hash = (hash ^ (unit & 0xFF)) * prime;
        hash = (hash ^ (unit >> 8)) * prime;
    };
    for (const wchar_t c : name) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code < 0x100) {
            // Same result as mix: the high byte is zero, and an exclusive or with zero changes
            // nothing, so the two multiplications merge into one.
            hash = (hash ^ code) * prime_squared;
        } else if (code >= 0x10000 && code <= 0x10FFFF) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00. Where wchar_t has 16
            // bits these two arrive as separate characters and take the last branch, with the same
            // result.
            mix(0xD800 + ((code - 0x10000) >> 10));
            mix(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            mix(code & 0xFFFF);
        }
    }
    // Where std::size_t has 32 bits, the low half of the hash is kept.
    return static_cast<std::size_t>(hash);
}

}  // namespace lib_utbx::zip::detail
