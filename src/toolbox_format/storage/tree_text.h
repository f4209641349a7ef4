// JSON and XML text of tree nodes. The tree library reads both and writes XML; the JSON
// writer and its string escaping are our own, because the library's wide writer escapes '/'
// and every character above U+00FF, and clamps those outside the BMP to \uFFFF.
#pragma once

#include <string>
#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

// Deeper nesting than this is refused before parsing: the tree library's readers recurse
// once per level, and hostile text must not run them out of stack.
inline constexpr int max_nesting_depth = 256;

// Replaces exactly backspace, tab, line feed, form feed, carriage return, '"' and '\' by a
// backslash and b, t, n, f, r, '"' or '\'. Every other character stays as it is ('/', the
// other control characters, everything outside ASCII, which reaches the file as UTF-8).
std::wstring escape_json_string(std::wstring_view text);

// The JSON text of `node`, which is written as an object whatever its children. Below it a
// node without children is a string (its value, empty or not), one whose children all have
// empty keys an array, any other an object (duplicate keys repeated). Every value is a
// string. Compact: no white space at all; pretty: one member or item per line, four blanks
// per level, a blank after ':'. Both end with one line feed. A node with both a value and
// children, or a top node with a value, cannot be written; that and any other failure give
// an empty text.
std::wstring to_json_text(const ptree& node, bool pretty);

// The XML text of `node`'s value and children, the node itself not being an element (so its
// own attributes are not written): no declaration, no line breaks, no indentation; texts and
// attribute values escaped by the tree library. Empty on any failure.
std::wstring to_xml_text(const ptree& node);

// Parses `text` into `target`, replacing its value and children (the node keeps its key and
// place; handles into its old children become invalid). XML: comments dropped, white space
// trimmed and collapsed when `trim_whitespace` is set. JSON with `raw`: read as it is;
// without: every line (split at line feeds) whose first character after leading blanks
// (U+0020 only) starts "//" is dropped and the rest are joined without line breaks, so the
// parser always reports line 1. A leading U+FEFF is skipped.
// {1, "empty node"} for a null target; {5, D(5) "  : " parser message} on failure, the
// target then unchanged.
utbx::error_type parse_text(std::wstring_view text, bool xml, bool trim_whitespace, bool raw, const tnode& target);

}  // namespace lib_utbx
