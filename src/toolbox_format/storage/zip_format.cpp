// Record layouts of the zip container and the checked reader of its central directory.
#include "toolbox_format/storage/zip_format.h"

#include <algorithm>
#include <system_error>

#include "platform/text.h"

namespace lib_utbx::zip::detail {

namespace {

constexpr std::uint16_t zip64_disk_marker = 0xFFFF;
constexpr std::uint32_t zip64_value_marker = 0xFFFFFFFF;

bool read_at(std::istream& file, std::uint64_t offset, char* buffer, std::size_t count)
{
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(buffer, static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(file.gcount()) == count;
}

bool read_next(std::istream& file, char* buffer, std::size_t count)
{
    file.read(buffer, static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(file.gcount()) == count;
}

bool read_at(std::istream& file, std::uint64_t offset, std::string& buffer, std::size_t count)
{
    buffer.resize(count);
    return count == 0 || read_at(file, offset, buffer.data(), count);
}

bool is_ascii(std::wstring_view name)
{
    return std::all_of(name.begin(), name.end(), [](wchar_t c) { return static_cast<std::uint32_t>(c) < 0x80; });
}

struct end_fields {
    std::uint16_t disk = 0;
    std::uint16_t directory_disk = 0;
    std::uint16_t disk_entries = 0;
    std::uint16_t total_entries = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
    std::uint16_t comment_length = 0;
};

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

// Reads the central header at `offset`, where the stream stands, into `e`; `next`
// receives the offset after it. Reads on without seeking, so that the stream's buffer
// serves many headers.
bool read_central_header(std::istream& file, std::uint64_t offset, std::uint64_t limit, entry& e,
                         std::uint64_t& next, utbx::error_type& error)
{
    char fixed[central_header_size];
    if (limit - offset < central_header_size || !read_next(file, fixed, sizeof fixed)) {
        error = zip_error(L"central directory is truncated");
        return false;
    }
    byte_cursor in(std::string_view(fixed, sizeof fixed));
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

    const std::uint64_t variable = std::uint64_t{e.name_length} + extra_length + comment_length;
    if (limit - offset - central_header_size < variable) {
        error = zip_error(L"central directory header runs past the end record");
        return false;
    }
    std::string tail(static_cast<std::size_t>(variable), '\0');
    if (!read_next(file, tail.data(), tail.size())) {
        error = zip_error(L"central directory is truncated");
        return false;
    }
    const std::string_view raw(tail);
    e.stored_name.assign(raw.substr(0, e.name_length));
    e.extra.assign(raw.substr(e.name_length, extra_length));
    e.stored_comment.assign(raw.substr(e.name_length + std::size_t{extra_length}, comment_length));
    const auto name = stored_text_to_utf16(e.stored_name, e.flags);
    const auto comment = stored_text_to_utf16(e.stored_comment, e.flags);
    if (!name || !comment) {
        error = zip_error(L"entry name or comment is not UTF-8");
        return false;
    }
    e.name = *name;
    e.comment = *comment;

    if (e.compressed_size == zip64_value_marker || e.size == zip64_value_marker ||
        e.local_offset == zip64_value_marker || disk_start == zip64_disk_marker) {
        error = zip_error(L"ZIP64 entries are not supported: " + e.name);
        return false;
    }
    if (disk_start != 0) {
        error = zip_error(L"archives on more than one disk are not supported");
        return false;
    }
    next = offset + central_header_size + variable;
    return true;
}

// True when a ZIP64 locator stands before the end record at `at` and points at a ZIP64
// end record: the locator names one disk in all and a record before itself.
bool has_zip64_locator(std::istream& file, std::uint64_t at)
{
    std::string locator;
    if (at < zip64_locator_size || !read_at(file, at - zip64_locator_size, locator, zip64_locator_size))
        return false;
    byte_cursor in(locator);
    if (in.u32() != zip64_locator_signature)
        return false;
    in.skip(4);  // the disk of the ZIP64 end record
    const std::uint64_t low = in.u32();
    const std::uint64_t record = low | std::uint64_t{in.u32()} << 32;
    const std::uint32_t disks = in.u32();
    const std::uint64_t locator_at = at - zip64_locator_size;
    if (disks != 1 || locator_at < zip64_end_record_size || record > locator_at - zip64_end_record_size)
        return false;
    char signature[4];
    return read_at(file, record, signature, sizeof signature) &&
           get_u32(std::string_view(signature, 4), 0) == zip64_end_record_signature;
}

}  // namespace

utbx::error_type zip_error(std::wstring_view text)
{
    std::wstring message = ::text::from_utf8(std::generic_category().message(5));
    message += L"  : ";
    message += text;
    return utbx::error_type{5, std::move(message)};
}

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

std::uint32_t get_u32(std::string_view bytes, std::size_t at)
{
    byte_cursor in(bytes.substr(std::min(at, bytes.size())));
    return in.u32();
}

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

std::string copied_local_header(std::string_view stored, std::uint16_t flags, std::uint16_t name_length)
{
    std::string out(stored.substr(0, 6));
    put_u16(out, flags);
    out += stored.substr(8, 18);
    put_u16(out, name_length);
    out += stored.substr(28, 2);
    return out;
}

std::string central_header(const entry& e)
{
    const std::string& name = e.stored_name;
    const std::string& comment = e.stored_comment;
    std::string out;
    out.reserve(central_header_size + name.size() + e.extra.size() + comment.size());
    put_u32(out, central_header_signature);
    put_u16(out, e.made_by);
    put_u16(out, e.version);
    put_u16(out, e.flags);
    put_u16(out, e.method);
    put_u16(out, e.time);
    put_u16(out, e.date);
    put_u32(out, e.crc);
    put_u32(out, e.compressed_size);
    put_u32(out, e.size);
    put_u16(out, static_cast<std::uint16_t>(name.size()));
    put_u16(out, static_cast<std::uint16_t>(e.extra.size()));
    put_u16(out, static_cast<std::uint16_t>(comment.size()));
    put_u16(out, 0);  // disk number start
    put_u16(out, e.internal_attributes);
    put_u32(out, e.external_attributes);
    put_u32(out, e.local_offset);
    out += name;
    out += e.extra;
    out += comment;
    return out;
}

std::string end_record(std::uint16_t count, std::uint32_t directory_size, std::uint32_t directory_offset,
                       std::string_view comment)
{
    std::string out;
    out.reserve(end_record_size + comment.size());
    put_u32(out, end_record_signature);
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

std::uint16_t flags_for_writing(std::uint16_t flags, std::wstring_view name)
{
    flags = static_cast<std::uint16_t>(flags & ~flag_utf8_names);
    if (!is_ascii(name))
        flags |= flag_utf8_names;
    return flags;
}

std::optional<local_record> read_local_record(std::istream& file, const entry& e, std::uint64_t data_end,
                                              utbx::error_type& error)
{
    char fixed[local_header_size];
    if (data_end < local_header_size || e.local_offset > data_end - local_header_size ||
        !read_at(file, e.local_offset, fixed, sizeof fixed)) {
        error = zip_error(L"local header outside the archive: " + e.name);
        return std::nullopt;
    }
    byte_cursor in(std::string_view(fixed, sizeof fixed));
    if (in.u32() != local_header_signature) {
        error = zip_error(L"local header has a wrong signature: " + e.name);
        return std::nullopt;
    }
    in.skip(2);
    const std::uint16_t flags = in.u16();
    in.skip(18);
    const std::uint16_t name_length = in.u16();
    const std::uint16_t extra_length = in.u16();
    const std::uint64_t data_offset = std::uint64_t{e.local_offset} + local_header_size + name_length + extra_length;
    if (data_offset > data_end || e.compressed_size > data_end - data_offset) {
        error = zip_error(L"entry data outside the archive: " + e.name);
        return std::nullopt;
    }
    local_record record;
    record.data_offset = data_offset;
    record.header.assign(fixed, sizeof fixed);
    record.flags = flags;
    record.name.resize(name_length);
    record.extra.resize(extra_length);
    if (!read_next(file, record.name.data(), name_length) || !read_next(file, record.extra.data(), extra_length)) {
        error = zip_error(L"local header is truncated: " + e.name);
        return std::nullopt;
    }
    return record;
}

std::string read_data_descriptor(std::istream& file, const entry& e, const local_record& local,
                                 std::uint64_t data_end)
{
    if ((local.flags & flag_data_descriptor) == 0)
        return {};
    const std::uint64_t at = local.data_offset + e.compressed_size;
    std::string bytes;
    if (!read_at(file, at, bytes, static_cast<std::size_t>(std::min<std::uint64_t>(16, data_end - at))))
        return {};
    const auto holds = [&](std::size_t from) {
        return bytes.size() >= from + 12 && get_u32(bytes, from) == e.crc &&
               get_u32(bytes, from + 4) == e.compressed_size && get_u32(bytes, from + 8) == e.size;
    };
    if (get_u32(bytes, 0) == data_descriptor_signature && holds(4))
        return bytes;
    if (holds(0))
        return bytes.substr(0, 12);
    return {};
}

std::optional<directory> read_central_directory(std::istream& file, utbx::error_type& error)
{
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end < 0) {
        error = zip_error(L"cannot read the archive's size");
        return std::nullopt;
    }
    const auto file_size = static_cast<std::uint64_t>(end);
    directory result;
    if (file_size == 0)
        return result;  // an empty file is an empty archive
    if (file_size < end_record_size) {
        error = zip_error(L"file too short for a zip archive");
        return std::nullopt;
    }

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
        bool zip64 = false;
    };
    std::wstring reason = L"no end of central directory record";
    std::optional<candidate> chosen;
    std::optional<candidate> loose;
    for (std::size_t pos = static_cast<std::size_t>(window_size - end_record_size) + 1; pos-- > 0;) {
        if (window[pos] != 'P' || get_u32(window, pos) != end_record_signature)
            continue;
        candidate c;
        c.fields = parse_end_record(std::string_view(window).substr(pos, end_record_size));
        c.at = window_start + pos;
        const end_fields& f = c.fields;
        if (c.at + end_record_size + f.comment_length > file_size)
            continue;
        c.zip64 = has_zip64_locator(file, c.at) || f.disk == zip64_disk_marker ||
                  f.directory_disk == zip64_disk_marker || f.directory_offset == zip64_value_marker ||
                  f.directory_size == zip64_value_marker;
        if (!c.zip64) {
            if (f.disk != 0 || f.directory_disk != 0 || f.disk_entries != f.total_entries) {
                reason = L"end record names other disks or disagrees on the entry count";
                continue;
            }
            if (std::uint64_t{f.directory_offset} + f.directory_size > c.at) {
                reason = L"central directory outside the archive";
                continue;
            }
            if (f.total_entries > 0) {
                char signature[4];
                if (!read_at(file, f.directory_offset, signature, sizeof signature) ||
                    get_u32(std::string_view(signature, 4), 0) != central_header_signature) {
                    reason = L"central directory not where the end record says";
                    continue;
                }
            }
        }
        if (c.at + end_record_size + f.comment_length == file_size) {
            chosen = c;
            break;
        }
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
    const std::uint64_t data_end = found->directory_offset;
    std::uint64_t offset = found->directory_offset;
    std::uint64_t claimed = 0;  // bytes the entries' records need, at the least
    result.entries.reserve(found->total_entries);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    for (std::uint32_t i = 0; i < found->total_entries; ++i) {
        entry e;
        if (!read_central_header(file, offset, result.end_record_offset, e, offset, error))
            return std::nullopt;
        const std::uint64_t record = local_header_size + std::uint64_t{e.compressed_size};
        if (e.local_offset > data_end || record > data_end - e.local_offset) {
            error = zip_error(L"entry data outside the archive: " + e.name);
            return std::nullopt;
        }
        claimed += record;
        if (claimed > data_end) {
            error = zip_error(L"entries overlap: " + e.name);
            return std::nullopt;
        }
        result.entries.push_back(std::move(e));
    }
    return result;
}

std::size_t name_hash::operator()(std::wstring_view name) const noexcept
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    const auto mix = [&hash](std::uint32_t unit) {
        hash = (hash ^ (unit & 0xFF)) * 0x100000001B3ull;
        hash = (hash ^ (unit >> 8)) * 0x100000001B3ull;
    };
    for (const wchar_t c : name) {
        const auto code = static_cast<std::uint32_t>(c);
        if (code >= 0x10000 && code <= 0x10FFFF) {
            mix(0xD800 + ((code - 0x10000) >> 10));
            mix(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            mix(code & 0xFFFF);
        }
    }
    return static_cast<std::size_t>(hash);
}

}  // namespace lib_utbx::zip::detail
