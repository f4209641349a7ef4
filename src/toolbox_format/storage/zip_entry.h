// One entry of a zip archive, the rules its name follows, and its MS-DOS time stamp.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace lib_utbx::zip {

inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflate = 8;

// General purpose flag bits that the archive looks at.
inline constexpr std::uint16_t flag_encrypted = 0x0001;
inline constexpr std::uint16_t flag_data_descriptor = 0x0008;
inline constexpr std::uint16_t flag_utf8_names = 0x0800;

// The central directory record of one entry. The defaults are those of an entry this
// library makes; a loaded entry holds what its central header says, and a commit writes
// back every field it does not change as it was read.
struct entry {
    std::uint16_t made_by = 0;   // version made by: the writer's system in the high byte
    std::uint16_t version = 20;  // needed to extract
    std::uint16_t flags = 0;
    std::uint16_t method = method_deflate;
    std::uint16_t time = 0;  // MS-DOS time of the last change
    std::uint16_t date = 0;  // MS-DOS date of the last change
    std::uint32_t crc = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t size = 0;
    std::uint16_t name_length = 0;  // bytes of the stored name as last read
    std::string extra;              // central extra field, written back as read
    std::uint16_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
    std::uint32_t local_offset = 0;
    std::wstring name;  // '/' separates folders; a folder entry ends with '/'
    std::wstring comment;
    // The name and comment as the central header holds them; a commit writes these back
    // unless it gives the entry a new name. Empty for an entry not yet written.
    std::string stored_name;
    std::string stored_comment;
};

// True when `name` may be given to a new entry: not empty; its steps, separated by '/',
// are neither empty (so no leading, trailing or doubled '/') nor "." or ".."; no '\\'
// (a separator elsewhere), no ':' (a drive or stream), no NUL; every character has a
// UTF-8 form (no surrogate, nothing beyond U+10FFFF) and that form fits the 16-bit
// length of a header.
bool is_valid_entry_name(std::wstring_view name);

// True when a name read from an archive may be offered to callers: a valid entry name,
// or a valid one followed by a single '/' (a folder). Entries with other names stay in
// the file but are never listed, so no caller can turn them into a path outside.
bool is_safe_stored_name(std::wstring_view name);

// The UTF-8 form of `name`; none when some character has none (see is_valid_entry_name).
std::optional<std::string> utf16_to_utf8(std::wstring_view name);

// The text of UTF-8 bytes; none when they are not well-formed UTF-8.
std::optional<std::wstring> utf8_to_utf16(std::string_view bytes);

// The text of a stored name or comment. With the UTF-8 flag the bytes must be UTF-8 (none
// when they are not). Without it the format says IBM code page 437; but this format's own
// writers and Info-ZIP on UTF-8 systems store UTF-8 without the flag, so bytes that are
// well-formed UTF-8 are read as such and only the others as code page 437, which decodes
// every byte.
std::optional<std::wstring> stored_text_to_utf16(std::string_view bytes, std::uint16_t flags);

struct dos_stamp {
    std::uint16_t time = 0;  // seconds / 2 + minutes * 32 + hours * 2048
    std::uint16_t date = 0;  // day + month * 32 + (year - 1980) * 512
};

// The stamp of a local broken-down time (tm_year counts from 1900, tm_mon from 0). Times
// before 1980 become 1980-01-01 00:00:00 and times after 2107 become
// 2107-12-31 23:59:58, the ends of what the format holds.
dos_stamp dos_stamp_from(const std::tm& local);

// Stamps `e` with the current local time.
void set_dos_time(entry& e);

}  // namespace lib_utbx::zip
