// JSON and XML text of tree nodes. The tree library reads both and writes XML; the JSON
// writer and its string escaping are our own, because the library's wide writer escapes '/'
// and every character above U+00FF, and clamps those outside the BMP to \uFFFF.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime_support/error_type.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

class toolbox_io;

// Deeper nesting than this is refused before parsing: the tree library's readers recurse
// once per level, and hostile text must not run them out of stack.
inline constexpr int max_nesting_depth = 256;

// Replaces exactly backspace, tab, line feed, form feed, carriage return, '"' and '\' by a
// backslash and b, t, n, f, r, '"' or '\'. Every other character stays as it is ('/', the
// other control characters, everything outside ASCII, which reaches the file as UTF-8).
std::wstring escape_json_string(std::wstring_view text);

// Writes JSON text one value at a time, laid out as to_json_text lays out a tree: pretty, one
// member or item per line, four blanks per level and a blank after ':', or compact, without
// white space; every string escaped as escape_json_string escapes it. `Text` is std::string,
// which gets UTF-8, or std::wstring. What is written is not checked: the caller opens and
// closes every object and array and gives a key before each member of an object.
template <class Text>
class json_text_writer {
public:
    json_text_writer(Text& out, bool pretty) : m_out(out), m_pretty(pretty) {}

    // Values: the top one, the next item of the innermost array, or the member after key().
    void begin_object() { open(typename Text::value_type('{')); }
    void begin_array() { open(typename Text::value_type('[')); }
    void string(std::wstring_view text);
    // Closes the innermost object or array.
    void end();
    // The name of the next member of the innermost object.
    void key(std::wstring_view name);

private:
    void open(typename Text::value_type bracket);
    // What goes before the next value or key: nothing at the top or after a key, else a comma
    // after an earlier one and, when pretty, a line break and the indentation.
    void next();

    Text& m_out;
    bool m_pretty;
    bool m_after_key = false;
    // Per open object or array, from the outermost: its closing bracket and whether anything
    // is in it yet.
    std::vector<std::pair<typename Text::value_type, bool>> m_open;
};

extern template class json_text_writer<std::string>;
extern template class json_text_writer<std::wstring>;

// The JSON text of `node`, which is written as an object whatever its children. Below it a
// node without children is a string (its value, empty or not), one whose children all have
// empty keys an array, any other an object (duplicate keys repeated). Every value is a
// string. Compact: no white space at all; pretty: one member or item per line, four blanks
// per level, a blank after ':'. Both end with one line feed. A node with both a value and
// children, or a top node with a value, cannot be written; that and any other failure give
// an empty text.
std::wstring to_json_text(const ptree& node, bool pretty);

// Writes the UTF-8 JSON text that `text` gives to the entry, as tnode::save writes a tree: the
// entry is opened for writing first (its failure is the result), then `text` is called, and
// a failure on the way, an exception from `text` included, leaves the old entry as it was and
// gives the save-file error that tnode::save gives.
utbx::error_type save_json_text(toolbox_io& storage, std::wstring_view entry_path,
                                const std::function<std::string()>& text);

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
