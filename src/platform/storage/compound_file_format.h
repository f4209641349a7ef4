// Constants of the compound-file binary format shared by the reader and the writer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace compound_file::format {

// Gives the byte-level layout of a compound file: its fixed sizes, the reserved sector numbers,
// the entry types and the offsets of fields. Header offsets count from the start of the file, and
// directory offsets from the start of a 128-byte entry. The reader combines them with its
// little-endian loads.
inline constexpr std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
inline constexpr std::size_t header_size = 512;
// The sector numbers that fit in the header itself: starting at 0x4C, 109 entries of 4 bytes end
// exactly at byte 512.
inline constexpr std::size_t header_difat_entries = 109;
inline constexpr std::size_t directory_entry_size = 128;
inline constexpr std::size_t mini_sector_size = 64;
inline constexpr std::uint16_t byte_order_mark = 0xFFFE;
inline constexpr std::uint16_t minor_version = 0x003E;

// Special sector numbers.
inline constexpr std::uint32_t max_regular_sector = 0xFFFFFFFA;
inline constexpr std::uint32_t difat_sector = 0xFFFFFFFC;
inline constexpr std::uint32_t fat_sector = 0xFFFFFFFD;
inline constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
inline constexpr std::uint32_t free_sector = 0xFFFFFFFF;
// The same value as free_sector, but used in the left, right and child links of directory entries,
// where it means no entry.
inline constexpr std::uint32_t no_stream = 0xFFFFFFFF;

// Directory entry types and colours.
inline constexpr std::uint8_t type_unused = 0;
inline constexpr std::uint8_t type_storage = 1;
inline constexpr std::uint8_t type_stream = 2;
inline constexpr std::uint8_t type_root = 5;
inline constexpr std::uint8_t colour_red = 0;
inline constexpr std::uint8_t colour_black = 1;

// Header field offsets.
inline constexpr std::size_t at_minor_version = 0x18;
inline constexpr std::size_t at_major_version = 0x1A;
inline constexpr std::size_t at_byte_order = 0x1C;
// Sizes are stored as powers of two: a shift of 9 means 512 bytes.
inline constexpr std::size_t at_sector_shift = 0x1E;
inline constexpr std::size_t at_mini_sector_shift = 0x20;
inline constexpr std::size_t at_directory_sectors = 0x28;
inline constexpr std::size_t at_fat_sectors = 0x2C;
inline constexpr std::size_t at_first_directory = 0x30;
inline constexpr std::size_t at_mini_cutoff = 0x38;
inline constexpr std::size_t at_first_mini_fat = 0x3C;
inline constexpr std::size_t at_mini_fat_sectors = 0x40;
inline constexpr std::size_t at_first_difat = 0x44;
inline constexpr std::size_t at_difat_sectors = 0x48;
inline constexpr std::size_t at_difat = 0x4C;

// Directory entry field offsets.
inline constexpr std::size_t at_name_length = 64;
inline constexpr std::size_t at_type = 66;
inline constexpr std::size_t at_colour = 67;
inline constexpr std::size_t at_left = 68;
inline constexpr std::size_t at_right = 72;
inline constexpr std::size_t at_child = 76;
inline constexpr std::size_t at_clsid = 80;
inline constexpr std::size_t at_state_bits = 96;
inline constexpr std::size_t at_created = 100;
inline constexpr std::size_t at_modified = 108;
inline constexpr std::size_t at_start = 116;
// Eight bytes wide, ending the entry at 128; the reader uses the lower four for version 3.
inline constexpr std::size_t at_size = 120;

}  // namespace compound_file::format
