#include "toolbox_format/storage/tree_text.h"

#include <array>
#include <cwchar>
#include <memory>
#include <sstream>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "platform/text.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_format/storage/tree_children_internal.h"
#include "toolbox_format/storage/tree_text_internal.h"

namespace lib_utbx {
namespace {

namespace json_parser = boost::property_tree::json_parser;
namespace xml_parser = boost::property_tree::xml_parser;

constexpr std::wstring_view empty_node_text = L"empty node";
// The tree library's own texts, so that messages read as they always have.
constexpr const char* not_representable_text = "ptree contains data that cannot be represented in JSON format";
constexpr const char* write_error_text = "write error";
constexpr const char* too_deep_text = "nesting too deep";
constexpr std::size_t json_indent = 4;

bool representable(const ptree& node, bool top)
{
    if (!node.data().empty() && (top || !node.empty()))
        return false;
    for (const auto& entry : node) {
        if (!representable(entry.second, false))
            return false;
    }
    return true;
}

bool all_keys_empty(const ptree& node)
{
    for (const auto& entry : node) {
        if (!entry.first.empty())
            return false;
    }
    return true;
}

// Appends `text` escaped as escape_json_string does: runs that need no escape as they are
// (as UTF-8 into a byte string), the others as their escape.
void append_escaped(std::wstring& out, std::wstring_view run) { out += run; }
void append_escaped(std::string& out, std::wstring_view run) { text::append_utf8(out, run); }

// The escape of `c`, a character below U+0020, '"' or a backslash.
template <class Text>
void append_escape(Text& out, wchar_t c)
{
    const auto put = [&out](std::string_view ascii) { out.append(ascii.begin(), ascii.end()); };
    switch (c) {
    case L'\b': put("\\b"); break;
    case L'\t': put("\\t"); break;
    case L'\n': put("\\n"); break;
    case L'\f': put("\\f"); break;
    case L'\r': put("\\r"); break;
    case L'"': put("\\\""); break;
    case L'\\': put("\\\\"); break;
    default: {
        // Any other control character must be escaped too, or the text is not JSON and
        // the document cannot be read back.
        static constexpr char hex[] = "0123456789abcdef";
        const char escape[] = {'\\', 'u', '0', '0', hex[(c >> 4) & 0xF], hex[c & 0xF]};
        put(std::string_view(escape, sizeof escape));
        break;
    }
    }
}

template <class Text>
void append_escaped_runs(Text& out, std::wstring_view text)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c >= 0x20 && c != L'"' && c != L'\\')
            continue;
        append_escaped(out, text.substr(start, i - start));
        start = i + 1;
        append_escape(out, c);
    }
    append_escaped(out, text.substr(start));
}

void append_escaped_text(std::wstring& out, std::wstring_view text) { append_escaped_runs(out, text); }

// A line feed and `indent` blanks, in one append while the indent is that of a usual depth.
template <class Text>
void append_line_break(Text& out, std::size_t indent)
{
    using unit = typename Text::value_type;
    static constexpr std::size_t most = 64;
    static constexpr auto line = [] {
        std::array<unit, most + 1> units{};
        units[0] = unit('\n');
        for (std::size_t i = 1; i <= most; ++i)
            units[i] = unit(' ');
        return units;
    }();
    if (indent <= most) {
        out.append(line.data(), indent + 1);
        return;
    }
    out += unit('\n');
    out.append(indent, unit(' '));
}

// `text` escaped between quotes.
void append_quoted(std::wstring& out, std::wstring_view text)
{
    out += L'"';
    append_escaped_text(out, text);
    out += L'"';
}

// Into UTF-8, a text of plain ASCII (most are) goes in with its quotes in one step.
void append_quoted(std::string& out, std::wstring_view text)
{
    const std::size_t had = out.size();
    out.resize(had + text.size() + 2);
    char* const quoted = out.data() + had;
    quoted[0] = '"';
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (c < 0x20 || c >= 0x80 || c == L'"' || c == L'\\')
            break;
        quoted[i + 1] = static_cast<char>(c);
    }
    if (i == text.size()) {
        quoted[i + 1] = '"';
        return;
    }
    out.resize(had + 1 + i);
    append_escaped_runs(out, text.substr(i));
    out += '"';
}

template <class Text>
void write_tree(json_text_writer<Text>& writer, const ptree& node, bool top)
{
    if (node.empty() && !top) {
        writer.string(node.data());
        return;
    }
    const bool array = !top && all_keys_empty(node);
    if (array)
        writer.begin_array();
    else
        writer.begin_object();
    for (const auto& [key, child] : node) {
        if (!array)
            writer.key(key);
        write_tree(writer, child, false);
    }
    writer.end();
}

// Throws the tree library's refusal for a tree that JSON cannot hold.
template <class Text>
Text write_json_text(const ptree& node, bool pretty)
{
    if (!representable(node, true))
        throw json_parser::json_parser_error(not_representable_text, std::string(), 0);
    Text out;
    json_text_writer<Text> writer(out, pretty);
    write_tree(writer, node, true);
    out += typename Text::value_type('\n');
    return out;
}

// The writer json_text_writer replaced, kept as the reference the tests compare it with:
// the whole text built wide, each string escaped into a copy of its own.
std::wstring escaped_copy(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'\b': out += L"\\b"; break;
        case L'\t': out += L"\\t"; break;
        case L'\n': out += L"\\n"; break;
        case L'\f': out += L"\\f"; break;
        case L'\r': out += L"\\r"; break;
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        default:
            if (c < 0x20) {
                static constexpr wchar_t hex[] = L"0123456789abcdef";
                out += L"\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

void append_json_by_copies(std::wstring& out, const ptree& node, std::size_t indent, bool pretty, bool top)
{
    const auto append_string = [&out](std::wstring_view text) {
        out += L'"';
        out += escaped_copy(text);
        out += L'"';
    };
    if (node.empty() && !top) {
        append_string(node.data());
        return;
    }
    const bool array = !top && all_keys_empty(node);
    out += array ? L'[' : L'{';
    if (pretty)
        out += L'\n';
    std::size_t remaining = node.size();
    for (const auto& [key, child] : node) {
        if (pretty)
            out.append(indent + json_indent, L' ');
        if (!array) {
            append_string(key);
            out += L':';
            if (pretty)
                out += L' ';
        }
        append_json_by_copies(out, child, indent + json_indent, pretty, false);
        if (--remaining > 0)
            out += L',';
        if (pretty)
            out += L'\n';
    }
    if (pretty)
        out.append(indent, L' ');
    out += array ? L']' : L'}';
}

// Readies JSON text for the parser, in place and in one pass: drops every line (split at line
// feeds) whose first character after leading blanks (U+0020 only) starts "//", and joins the
// others without their line feeds (a line of blanks alone stays); refuses, as check_json_depth
// does, text that nests deeper than the limit; and drops the white space outside strings that
// follows '{', '[', ',', ':' or a closing quote. The parser skips white space at every such
// place before it looks at the next character, so what it reads, its tree and its messages
// (whose line is always 1 once the lines are joined) stay as they were; only its steps over the
// blanks of a pretty layout, one call per blank, go. White space at the start, or after a
// number or a word, stays, since there it may part two tokens or come before a byte-order mark.
// The string state follows the joined text until the parser would have stopped: up to the first
// error it sees a quote only where a string starts or ends, as this pass does.
void prepare_json_text(std::wstring& text)
{
    wchar_t* const units = text.data();
    const std::size_t size = text.size();
    std::size_t kept = 0;
    std::size_t i = 0;
    int depth = 0;
    bool in_string = false;
    // A backslash was kept inside a string: the next character kept is escaped.
    bool escaped = false;
    // The last character kept outside a string lets the parser skip white space next.
    bool skippable = false;
    // At the start of a line: passes over comment lines, and over the leading blanks that the
    // parser would skip.
    const auto start_line = [&] {
        for (;;) {
            std::size_t first = i;
            while (first < size && units[first] == L' ')
                ++first;
            if (first + 1 < size && units[first] == L'/' && units[first + 1] == L'/') {
                const wchar_t* const line_end = std::wmemchr(units + first, L'\n', size - first);
                i = line_end == nullptr ? size : static_cast<std::size_t>(line_end - units) + 1;
                continue;
            }
            if (!in_string && skippable)
                i = first;
            return;
        }
    };
    start_line();
    while (i < size) {
        const wchar_t c = units[i];
        if (c == L'\n') {
            ++i;
            start_line();
            continue;
        }
        if (escaped) {
            units[kept++] = c;
            ++i;
            escaped = false;
            continue;
        }
        if (in_string) {
            while (i < size && units[i] != L'"' && units[i] != L'\\' && units[i] != L'\n')
                units[kept++] = units[i++];
            if (i == size || units[i] == L'\n')
                continue;
            const wchar_t end = units[i++];
            units[kept++] = end;
            if (end == L'"') {
                in_string = false;
                skippable = true;
            } else {
                escaped = true;
            }
            continue;
        }
        if (c == L' ' || c == L'\t' || c == L'\r') {
            if (skippable) {
                while (++i < size && (units[i] == L' ' || units[i] == L'\t' || units[i] == L'\r')) {
                }
            } else {
                units[kept++] = c;
                ++i;
            }
            continue;
        }
        ++i;
        units[kept++] = c;
        if (c == L'"') {
            in_string = true;
            continue;
        }
        skippable = c == L'{' || c == L'[' || c == L',' || c == L':';
        if (c == L'[' || c == L'{') {
            if (++depth > max_nesting_depth)
                throw json_parser::json_parser_error(too_deep_text, std::string(), 0);
        } else if ((c == L']' || c == L'}') && depth > 0) {
            --depth;
        }
    }
    text.resize(kept);
}

// The stream reader's comment-line removal: a copy of the text without them.
std::wstring without_comment_lines(std::wstring_view text)
{
    std::wstring joined;
    joined.reserve(text.size());
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find(L'\n', start), text.size());
        const std::wstring_view line = text.substr(start, end - start);
        const std::size_t first = line.find_first_not_of(L' ');
        if (first == std::wstring_view::npos || !line.substr(first).starts_with(L"//"))
            joined += line;
        if (end == text.size())
            return joined;
        start = end + 1;
    }
}

// false when the JSON text cannot nest deeper than the limit: it has no more opening
// brackets in all, strings included. Much quicker than check_json_depth, which follows the
// strings.
bool may_nest_too_deep(std::wstring_view text)
{
    std::size_t openings = 0;
    for (const wchar_t c : text)
        openings += static_cast<std::size_t>(c == L'[' || c == L'{');
    return openings > static_cast<std::size_t>(max_nesting_depth);
}

// An upper bound of the nesting depth of JSON text: brackets outside strings.
void check_json_depth(std::wstring_view text)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        if (in_string) {
            if (c == L'\\')
                ++i;
            else if (c == L'"')
                in_string = false;
        } else if (c == L'"') {
            in_string = true;
        } else if (c == L'[' || c == L'{') {
            if (++depth > max_nesting_depth)
                throw json_parser::json_parser_error(too_deep_text, std::string(), 0);
        } else if ((c == L']' || c == L'}') && depth > 0) {
            --depth;
        }
    }
}

// An upper bound of the element depth of XML text: start tags that are not empty-element
// tags, less end tags; comments, CDATA sections, declarations and instructions skipped.
void check_xml_depth(std::wstring_view text)
{
    const auto skip_past = [&text](std::size_t from, std::wstring_view end) {
        const std::size_t found = text.find(end, from);
        return found == std::wstring_view::npos ? text.size() : found + end.size();
    };
    int depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != L'<') {
            ++i;
            continue;
        }
        const std::wstring_view rest = text.substr(i);
        if (rest.starts_with(L"<!--")) {
            i = skip_past(i + 4, L"-->");
        } else if (rest.starts_with(L"<![CDATA[")) {
            i = skip_past(i + 9, L"]]>");
        } else if (rest.starts_with(L"<?")) {
            i = skip_past(i + 2, L"?>");
        } else if (rest.starts_with(L"<!")) {
            i = skip_past(i + 2, L">");
        } else if (rest.starts_with(L"</")) {
            if (depth > 0)
                --depth;
            i = skip_past(i + 2, L">");
        } else {
            wchar_t quote = 0;
            std::size_t j = i + 1;
            for (; j < text.size(); ++j) {
                if (quote != 0) {
                    if (text[j] == quote)
                        quote = 0;
                } else if (text[j] == L'"' || text[j] == L'\'') {
                    quote = text[j];
                } else if (text[j] == L'>') {
                    break;
                }
            }
            const bool empty_element = j < text.size() && text[j - 1] == L'/';
            if (!empty_element && ++depth > max_nesting_depth)
                throw xml_parser::xml_parser_error(too_deep_text, std::string(), 0);
            i = j + 1;
        }
    }
}

// The tree library's push_back copies the pair it is given: a child appended through it costs
// a temporary key and a temporary empty tree (whose child container is allocated too) on top
// of the child itself, so the reader constructs each child in its place; the tree it builds
// is the one push_back builds.
// Appends a child with `key` and neither value nor children at the end of `parent`'s
// children (after any of the same key in the key order too, as push_back does).
ptree& append_child(ptree& parent, const std::wstring& key)
{
    const auto placed = tree_children::ch(&parent).emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                                                std::forward_as_tuple());
    // The container hands out its values as constant since it orders them by key; the key
    // stays constant in the pair, so the tree may change, as the library's own iterators let it.
    return const_cast<ptree&>(placed.first->second);
}

// Callbacks of the tree library's JSON parser that build the tree exactly as its standard
// callbacks do: objects become children with their keys, arrays children with empty keys,
// scalars the value text as written ("true", "false" and "null" as words), an empty object
// or array a node with neither. They differ only in how a child is appended: in its place,
// where the standard callbacks build and convert two temporary pairs for every child; those
// allocations were most of the parser's time.
class tree_builder {
public:
    using char_type = wchar_t;

    void on_null() { new_value() = L"null"; }
    void on_boolean(bool value) { new_value() = value ? L"true" : L"false"; }
    template <class Range>
    void on_number(Range units)
    {
        new_value().assign(units.begin(), units.end());
    }
    void on_begin_number() { new_value(); }
    void on_digit(wchar_t c) { current_value() += c; }
    void on_end_number() {}
    void on_begin_string() { new_value(); }
    template <class Range>
    void on_code_units(Range units)
    {
        current_value().append(units.begin(), units.end());
    }
    void on_code_unit(wchar_t c) { current_value() += c; }
    void on_end_string() {}
    void on_begin_array()
    {
        new_tree();
        m_stack.back().what = state::array;
    }
    void on_end_array() { end_tree(); }
    void on_begin_object()
    {
        new_tree();
        m_stack.back().what = state::object;
    }
    void on_end_object() { end_tree(); }

    ptree& output() { return m_root; }

private:
    // What the innermost open value is: an array, an object waiting for its next key, an
    // object whose key is being read or was read, or a scalar or tree just made (a leaf).
    enum class state { array, object, key, leaf };
    struct layer {
        state what;
        ptree* tree;
    };

    ptree& new_tree()
    {
        if (m_stack.empty()) {
            m_stack.push_back({state::leaf, &m_root});
            return m_root;
        }
        layer& top = m_stack.back();
        switch (top.what) {
        case state::array: {
            ptree& child = append_child(*top.tree, std::wstring());
            m_stack.push_back({state::leaf, &child});
            return child;
        }
        case state::leaf:
            m_stack.pop_back();
            return new_tree();
        default: {
            ptree& child = append_child(*top.tree, m_key);
            top.what = state::object;
            m_stack.push_back({state::leaf, &child});
            return child;
        }
        }
    }

    std::wstring& new_value()
    {
        if (m_stack.empty())
            return new_tree().data();
        layer& top = m_stack.back();
        switch (top.what) {
        case state::leaf:
            m_stack.pop_back();
            return new_value();
        case state::object:
            top.what = state::key;
            m_key.clear();
            return m_key;
        default:
            return new_tree().data();
        }
    }

    std::wstring& current_value()
    {
        layer& top = m_stack.back();
        return top.what == state::key ? m_key : top.tree->data();
    }

    void end_tree()
    {
        if (m_stack.back().what == state::leaf)
            m_stack.pop_back();
        m_stack.pop_back();
    }

    ptree m_root;
    std::wstring m_key;
    std::vector<layer> m_stack;
};

// The library's JSON parser straight over the characters: it takes any forward range and
// hands on whole runs of a string at once, while its messages and their line numbers stay
// those of its stream reader.
void read_json_text(std::wstring_view text, ptree& out)
{
    tree_builder builder;
    json_parser::detail::encoding<wchar_t> encoding;
    json_parser::detail::read_json_internal(text.data(), text.data() + text.size(), encoding, builder,
                                            std::string());
    out.swap(builder.output());
}

// The library's wide XML reader turns a numeric character reference into the UTF-8 bytes of
// the character, one unit per byte ("&#233;" would read as two characters). The references
// are decoded here instead, outside comments, CDATA sections and processing instructions,
// where they mean nothing. A reference to a markup character becomes its named entity, one to
// U+0000 or a surrogate becomes U+FFFD, and a malformed one (no digits, no ';', beyond
// U+10FFFF) is left to the reader, which refuses it.
std::wstring decode_character_references(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    const auto copy_through = [&](std::size_t& at, std::wstring_view end) {
        const std::size_t found = text.find(end, at);
        const std::size_t stop = found == std::wstring_view::npos ? text.size() : found + end.size();
        out.append(text.substr(at, stop - at));
        at = stop;
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::wstring_view rest = text.substr(at);
        if (rest.starts_with(L"<!--")) {
            copy_through(at, L"-->");
            continue;
        }
        if (rest.starts_with(L"<![CDATA[")) {
            copy_through(at, L"]]>");
            continue;
        }
        if (rest.starts_with(L"<?")) {
            copy_through(at, L"?>");
            continue;
        }
        if (!rest.starts_with(L"&#")) {
            out += text[at++];
            continue;
        }
        const bool hex = rest.size() > 2 && (rest[2] == L'x' || rest[2] == L'X');
        std::size_t i = hex ? 3 : 2;
        std::uint32_t value = 0;
        bool valid = true;
        for (; i < rest.size() && rest[i] != L';' && valid; ++i) {
            const wchar_t c = rest[i];
            std::uint32_t digit = 0;
            if (c >= L'0' && c <= L'9')
                digit = static_cast<std::uint32_t>(c - L'0');
            else if (hex && c >= L'a' && c <= L'f')
                digit = static_cast<std::uint32_t>(c - L'a' + 10);
            else if (hex && c >= L'A' && c <= L'F')
                digit = static_cast<std::uint32_t>(c - L'A' + 10);
            else
                valid = false;
            value = value * (hex ? 16 : 10) + digit;
            valid = valid && value <= 0x10FFFF;
        }
        const std::size_t digits = i - (hex ? 3 : 2);
        valid = valid && digits > 0 && i < rest.size() && rest[i] == L';';
        if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
            value = 0xFFFD;
        if (!valid) {
            out += text[at++];
            continue;
        }
        switch (value) {
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'&': out += L"&amp;"; break;
        case L'"': out += L"&quot;"; break;
        case L'\'': out += L"&apos;"; break;
        default: out += static_cast<wchar_t>(value);
        }
        at += i + 1;
    }
    return out;
}

// The library's XML reader, which takes the whole text from its stream before parsing.
void read_xml_text(std::wstring_view text, bool trim_whitespace, ptree& out)
{
    check_xml_depth(text);
    std::wistringstream in{decode_character_references(text)};
    xml_parser::read_xml(in, out, xml_parser::no_comments | (trim_whitespace ? xml_parser::trim_whitespace : 0));
}

// Parses XML, or JSON as it stands (no comment lines removed), into `target`, not null.
utbx::error_type parse_in(std::wstring_view text, bool xml, bool trim_whitespace, const tnode& target)
{
    try {
        ptree parsed;
        if (xml) {
            read_xml_text(text, trim_whitespace, parsed);
        } else {
            if (may_nest_too_deep(text))
                check_json_depth(text);
            read_json_text(text, parsed);
        }
        target.node()->swap(parsed);
        return {};
    } catch (const std::exception& e) {
        return make_error(io_error_code, exception_text(e));
    }
}

// Reads the entry as text and hands it to `parse`, which may change it; a parse failure
// keeps its code and gets the message entry_path ":" parser message.
template <class Parse>
utbx::error_type load_entry(toolbox_io& storage, std::wstring_view entry_path, const tnode& target, Parse parse)
{
    if (target.is_null())
        return {1, std::wstring(empty_node_text)};
    scoped_text_buffers buffers(storage);
    std::wstring& text = buffers.text();
    utbx::error_type result = read_text(storage, entry_path, text, false, buffers.bytes());
    if (result.failed())
        return result;
    result = parse(text);
    if (result.failed())
        result.message = std::wstring(entry_path) + L":" + result.message;
    return result;
}

}  // namespace

namespace tree_text_detail {

utbx::error_type parse_owned_text(std::wstring& text, bool xml, bool trim_whitespace, bool raw, const tnode& target)
{
    if (target.is_null())
        return {1, std::wstring(empty_node_text)};
    if (xml || raw)
        return parse_in(text, xml, trim_whitespace, target);
    try {
        prepare_json_text(text);
        ptree parsed;
        read_json_text(text, parsed);
        target.node()->swap(parsed);
        return {};
    } catch (const std::exception& e) {
        return make_error(io_error_code, exception_text(e));
    }
}

utbx::error_type parse_text_through_stream(std::wstring_view text, bool xml, bool trim_whitespace, bool raw,
                                           const tnode& target)
{
    if (target.is_null())
        return {1, std::wstring(empty_node_text)};
    try {
        ptree parsed;
        if (xml) {
            read_xml_text(text, trim_whitespace, parsed);
        } else {
            std::wistringstream in(raw ? std::wstring(text) : without_comment_lines(text));
            check_json_depth(in.view());
            json_parser::read_json(in, parsed);
        }
        target.node()->swap(parsed);
        return {};
    } catch (const std::exception& e) {
        return make_error(io_error_code, exception_text(e));
    }
}

utbx::error_type load_through_stream(toolbox_io& storage, std::wstring_view entry_path, bool xml, bool trim_whitespace,
                                     const tnode& target)
{
    return load_entry(storage, entry_path, target, [&](const std::wstring& text) {
        return parse_text_through_stream(text, xml, trim_whitespace, false, target);
    });
}

std::wstring to_json_text_by_copies(const ptree& node, bool pretty)
{
    if (!representable(node, true))
        return {};
    std::wstring out;
    append_json_by_copies(out, node, 0, pretty, true);
    out += L'\n';
    return out;
}

}  // namespace tree_text_detail

template <class Text>
void json_text_writer<Text>::string(std::wstring_view text)
{
    next();
    append_quoted(m_out, text);
}

template <class Text>
void json_text_writer<Text>::key(std::wstring_view name)
{
    string(name);
    m_out += typename Text::value_type(':');
    if (m_pretty)
        m_out += typename Text::value_type(' ');
    m_after_key = true;
}

template <class Text>
void json_text_writer<Text>::open(typename Text::value_type bracket)
{
    next();
    m_out += bracket;
    m_open.emplace_back(typename Text::value_type(bracket == '{' ? '}' : ']'), false);
}

template <class Text>
void json_text_writer<Text>::end()
{
    const auto [bracket, filled] = m_open.back();
    m_open.pop_back();
    if (m_pretty)
        append_line_break(m_out, m_open.size() * json_indent);
    m_out += bracket;
}

template <class Text>
void json_text_writer<Text>::next()
{
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_open.empty())
        return;
    if (m_open.back().second)
        m_out += typename Text::value_type(',');
    m_open.back().second = true;
    if (m_pretty)
        append_line_break(m_out, m_open.size() * json_indent);
}

template class json_text_writer<std::string>;
template class json_text_writer<std::wstring>;

std::wstring escape_json_string(std::wstring_view text)
{
    std::wstring out;
    out.reserve(text.size());
    append_escaped_text(out, text);
    return out;
}

std::wstring to_json_text(const ptree& node, bool pretty)
{
    try {
        return write_json_text<std::wstring>(node, pretty);
    } catch (...) {
        return {};
    }
}

std::wstring to_xml_text(const ptree& node)
{
    try {
        std::wostringstream out;
        xml_parser::write_xml_element(out, std::wstring(), node, -1, xml_parser::xml_writer_settings<std::wstring>());
        return out ? out.str() : std::wstring();
    } catch (...) {
        return {};
    }
}

utbx::error_type parse_text(std::wstring_view text, bool xml, bool trim_whitespace, bool raw, const tnode& target)
{
    if (target.is_null())
        return {1, std::wstring(empty_node_text)};
    if (!xml && !raw) {
        std::wstring joined;
        try {
            joined.assign(text);
        } catch (const std::exception& e) {
            return make_error(io_error_code, exception_text(e));
        }
        return tree_text_detail::parse_owned_text(joined, false, false, false, target);
    }
    return parse_in(text, xml, trim_whitespace, target);
}

// ---- members of tnode and document ---------------------------------------------------------

std::wstring tnode::to_json(std::wstring_view key, bool pretty) const
{
    if (is_null())
        return {};
    if (key.empty())
        return to_json_text(*m_node, pretty);
    try {
        ptree wrapper;
        wrapper.push_back({std::wstring(key), *m_node});
        return to_json_text(wrapper, pretty);
    } catch (...) {
        return {};
    }
}

std::wstring tnode::to_xml(std::wstring_view key) const
{
    if (is_null())
        return {};
    if (key.empty())
        return to_xml_text(*m_node);
    try {
        ptree wrapper;
        wrapper.push_back({std::wstring(key), *m_node});
        return to_xml_text(wrapper);
    } catch (...) {
        return {};
    }
}

utbx::error_type tnode::load_xml(std::wstring_view text, bool trim_whitespace) const
{
    if (is_null())
        return {1, std::wstring(empty_node_text)};
    return parse_text(text, true, trim_whitespace, false, *this);
}

utbx::error_type tnode::load(toolbox_io& storage, std::wstring_view entry_path, bool xml, bool trim_whitespace,
                             const tnode& target)
{
    return load_entry(storage, entry_path, target, [&](std::wstring& text) {
        return tree_text_detail::parse_owned_text(text, xml, trim_whitespace, false, target);
    });
}

utbx::error_type save_json_text(toolbox_io& storage, std::wstring_view entry_path,
                                const std::function<std::string()>& text)
{
    try {
        utbx::error_type error;
        const std::unique_ptr<std::ostream> out = storage.open_write(entry_path, error, true);
        if (!out)
            return error;
        // A refusal throws here, before any byte is written, and the stream then leaves the
        // old entry as it was.
        const std::string bytes = text();
        out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out->flush();
        if (!*out || !finish_entry(*out))
            throw json_parser::json_parser_error(write_error_text, std::string(), 0);
        return {};
    } catch (const std::exception& e) {
        return make_save_file_error(io_error_code, entry_path, exception_text(e));
    }
}

utbx::error_type tnode::save(const tnode& node, toolbox_io& storage, std::wstring_view entry_path)
{
    if (node.is_null())
        return {1, std::wstring(empty_node_text)};
    return save_json_text(storage, entry_path, [&node] { return write_json_text<std::string>(*node.node(), true); });
}

utbx::error_type document::save(toolbox_io& storage, std::wstring_view entry_path) const
{
    const ptree& tree = *m_root->node();
    if (tree.data().empty() && tree.empty())
        return {};
    return tnode::save(*m_root, storage, entry_path);
}

utbx::error_type document::save_if_changed(toolbox_io& storage, std::wstring_view entry_path) const
{
    const ptree& tree = *m_root->node();
    if (tree.data().empty() && tree.empty())
        return {};
    std::string bytes;
    try {
        bytes = write_json_text<std::string>(tree, true);
    } catch (const std::exception&) {
        // The plain save meets the same failure and reports it as it always has.
        return save(storage, entry_path);
    }
    if (storage.holds(entry_path, bytes))
        return {};
    return save_json_text(storage, entry_path, [&bytes] { return std::move(bytes); });
}

}  // namespace lib_utbx
