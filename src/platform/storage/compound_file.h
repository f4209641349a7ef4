// The in-memory form of a compound file: the tree of storages and streams that the reader
// gives and the writer takes. Plain C++, without the COM objects, so that the reader can be
// driven on its own (tests, fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/guid.h"
#include "platform/win_types.h"

namespace compound_file {

// A name holds at most 31 UTF-16 units (the directory entry has room for 32 with the zero).
inline constexpr std::size_t max_name_units = 31;
// Streams shorter than this live in the mini stream, in 64-byte mini sectors.
inline constexpr std::uint64_t mini_stream_cutoff = 4096;
// The largest stream the written format (version 3, 32-bit stream sizes) can hold.
inline constexpr std::uint64_t max_stream_size = 0xFFFFFFFFu;
// Storages nested deeper than this are refused, so that every walk over the tree
// (destruction, copying, writing) stays within a small, fixed recursion depth.
inline constexpr std::size_t max_storage_depth = 64;

// The key names compare by: the name's UTF-16 units, each upper-cased by the simple
// Unicode mapping. Names with equal keys are the same name.
using name_key = std::u16string;
name_key make_key(std::wstring_view name);
// The format's order of sibling names: a shorter key first, then unit by unit.
bool key_less(const name_key& a, const name_key& b);
// A name that may be given to a new element: 1 to 31 UTF-16 units, none of '/', '\\', ':', '!'.
bool is_valid_name(std::wstring_view name);

struct element {
    std::wstring name;
    name_key key;
    bool is_storage = false;
    CLSID clsid = CLSID_NULL;
    DWORD state_bits = 0;
    FILETIME created{};
    FILETIME modified{};
    // A stream's content; never null for a stream. Shared with the stream objects that have it open.
    std::shared_ptr<std::vector<std::uint8_t>> bytes;
    // A storage's elements, kept in key order with no two equal keys.
    std::vector<element> children;

    // The child with this key, or null.
    element* find(const name_key& child_key);
    const element* find(const name_key& child_key) const;
    // Inserts `child` at its place in key order; the caller has checked that the key is new.
    element& insert(element child);
    // Removes the child with this key; false when there is none.
    bool remove(const name_key& child_key);
    // Removes the child with this key and hands it out; the caller has checked that it exists.
    element take(const name_key& child_key);
};

element make_root();
element make_stream(std::wstring_view name);
// A copy that shares no stream bytes with the original.
element deep_copy(const element& original);

}  // namespace compound_file
