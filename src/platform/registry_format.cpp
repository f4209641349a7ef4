// The registry's names and its deterministic text form.
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/guid.h"
#include "platform/registry_internal.h"
#include "platform/text.h"

namespace registry_detail {
namespace {

constexpr std::string_view file_first_line = "vorn registry 1";
constexpr std::string_view time_prefix = "time=";
constexpr std::wstring_view root_names[root_count] = {
    L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE"};
constexpr char hex_digits[] = "0123456789abcdef";

wchar_t fold_char(wchar_t c)
{
    const auto u = static_cast<std::uint32_t>(c);
    if (u < 0x80)
        return (u >= 'a' && u <= 'z') ? static_cast<wchar_t>(u - 0x20) : c;
    if (u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return static_cast<wchar_t>(u - 0x20);
    if (u == 0xFF)
        return static_cast<wchar_t>(0x178);
    // Latin Extended-A pairs: upper case even below U+0138 and from U+014A, odd between.
    if ((u >= 0x100 && u <= 0x137 && u != 0x131) || (u >= 0x14A && u <= 0x177))
        return static_cast<wchar_t>(u & ~1u);
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E))
        return (u & 1u) ? c : static_cast<wchar_t>(u - 1);
    if (u == 0x3C2)  // final sigma
        return static_cast<wchar_t>(0x3A3);
    if (u >= 0x3B1 && u <= 0x3C9)
        return static_cast<wchar_t>(u - 0x20);
    if (u >= 0x430 && u <= 0x44F)
        return static_cast<wchar_t>(u - 0x20);
    if (u >= 0x450 && u <= 0x45F)
        return static_cast<wchar_t>(u - 0x50);
    return c;
}

bool is_control(char32_t c) { return c < 0x20 || c == 0x7F; }

void append_hex_byte(std::string& out, unsigned byte)
{
    out.push_back(hex_digits[(byte >> 4) & 0xF]);
    out.push_back(hex_digits[byte & 0xF]);
}

void append_header_path(std::string& out, std::wstring_view path)
{
    out.push_back('[');
    for (const wchar_t c : path) {
        const auto u = static_cast<char32_t>(c);
        if (is_control(u) || u == U'%') {
            out.push_back('%');
            static constexpr char upper[] = "0123456789ABCDEF";
            out.push_back(upper[(u >> 4) & 0xF]);
            out.push_back(upper[u & 0xF]);
        } else {
            out += text::to_utf8(std::wstring_view(&c, 1));
        }
    }
    out += "]\n";
}

void append_quoted(std::string& out, std::wstring_view s)
{
    out.push_back('"');
    for (const wchar_t c : s) {
        switch (c) {
        case L'\\': out += "\\\\"; break;
        case L'"': out += "\\\""; break;
        case L'\n': out += "\\n"; break;
        case L'\r': out += "\\r"; break;
        case L'\t': out += "\\t"; break;
        default:
            if (is_control(static_cast<char32_t>(c))) {
                out += "\\x";
                append_hex_byte(out, static_cast<unsigned>(c));
            } else {
                out += text::to_utf8(std::wstring_view(&c, 1));
            }
        }
    }
    out.push_back('"');
}

// The UTF-16 units of stored text, when they are clean: an even byte count and no lone
// surrogate, so that the text form gives back the same bytes.
bool clean_units(const std::string& data, std::wstring& wide)
{
    if (data.size() % 2 != 0)
        return false;
    wide = text::from_utf16le(data);
    return text::to_utf16le(wide) == data;
}

// One terminator at the end and none before it.
bool clean_string(const std::string& data, std::wstring& body)
{
    std::wstring wide;
    if (!clean_units(data, wide) || wide.empty() || wide.back() != L'\0')
        return false;
    wide.pop_back();
    if (wide.find(L'\0') != std::wstring::npos)
        return false;
    body = std::move(wide);
    return true;
}

// Nonempty strings, each with its terminator, then one final terminator.
bool clean_multi_string(const std::string& data, std::vector<std::wstring>& items)
{
    std::wstring wide;
    if (!clean_units(data, wide) || wide.empty() || wide.back() != L'\0')
        return false;
    wide.pop_back();
    items.clear();
    std::size_t start = 0;
    while (start < wide.size()) {
        const auto end = wide.find(L'\0', start);
        if (end == std::wstring::npos || end == start)
            return false;
        items.emplace_back(wide.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::uint64_t little_endian(const std::string& data)
{
    std::uint64_t v = 0;
    for (std::size_t i = data.size(); i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(data[i]);
    return v;
}

void append_fixed_hex(std::string& out, std::uint64_t v, int digits)
{
    for (int i = digits - 1; i >= 0; --i)
        out.push_back(hex_digits[(v >> (4 * i)) & 0xF]);
}

void append_data(std::string& out, const value_entry& v)
{
    std::wstring body;
    std::vector<std::wstring> items;
    if ((v.type == REG_SZ || v.type == REG_EXPAND_SZ) && clean_string(v.data, body)) {
        out += v.type == REG_SZ ? "sz:" : "expand_sz:";
        append_quoted(out, body);
        return;
    }
    if (v.type == REG_MULTI_SZ && clean_multi_string(v.data, items)) {
        out += "multi_sz:";
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i != 0)
                out.push_back(',');
            append_quoted(out, items[i]);
        }
        return;
    }
    if (v.type == REG_DWORD && v.data.size() == 4) {
        out += "dword:";
        append_fixed_hex(out, little_endian(v.data), 8);
        return;
    }
    if (v.type == REG_QWORD && v.data.size() == 8) {
        out += "qword:";
        append_fixed_hex(out, little_endian(v.data), 16);
        return;
    }
    if (v.type == REG_BINARY) {
        out += "hex:";
    } else {
        out += "hex(";
        char buffer[8];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v.type, 16).ptr;
        out.append(buffer, end);
        out += "):";
    }
    for (std::size_t i = 0; i < v.data.size(); ++i) {
        if (i != 0)
            out.push_back(',');
        append_hex_byte(out, static_cast<unsigned char>(v.data[i]));
    }
}

// ---- reading ----

int hex_value(char c) { return platform_detail::hex_digit(c); }

// A cursor over one line whose failure sticks.
class line_reader {
public:
    explicit line_reader(std::string_view line) : m_rest(line) {}

    bool ok() const { return m_ok; }
    bool at_end() const { return m_rest.empty(); }
    const std::string& reason() const { return m_reason; }

    bool fail(std::string reason)
    {
        if (m_ok) {
            m_ok = false;
            m_reason = std::move(reason);
        }
        return false;
    }

    bool take(std::string_view literal)
    {
        if (!m_ok || m_rest.substr(0, literal.size()) != literal)
            return false;
        m_rest.remove_prefix(literal.size());
        return true;
    }

    bool expect(std::string_view literal)
    {
        return take(literal) || fail("expected \"" + std::string(literal) + "\"");
    }

    bool expect_end() { return !m_ok || at_end() || fail("unexpected text at the end of the line"); }

    // A quoted text with the escapes of the writer.
    bool quoted(std::wstring& out)
    {
        out.clear();
        if (!expect("\""))
            return false;
        std::string utf8;
        while (true) {
            if (m_rest.empty())
                return fail("unterminated quoted text");
            const char c = m_rest.front();
            m_rest.remove_prefix(1);
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return fail("unescaped control character in quoted text");
            if (c != '\\') {
                utf8.push_back(c);
                continue;
            }
            if (m_rest.empty())
                return fail("unterminated escape");
            const char e = m_rest.front();
            m_rest.remove_prefix(1);
            switch (e) {
            case '\\': utf8.push_back('\\'); break;
            case '"': utf8.push_back('"'); break;
            case 'n': utf8.push_back('\n'); break;
            case 'r': utf8.push_back('\r'); break;
            case 't': utf8.push_back('\t'); break;
            case 'x': {
                const int hi = m_rest.size() >= 2 ? hex_value(m_rest[0]) : -1;
                const int lo = m_rest.size() >= 2 ? hex_value(m_rest[1]) : -1;
                if (hi < 0 || lo < 0 || !is_control(static_cast<char32_t>(hi * 16 + lo)))
                    return fail("bad \\x escape");
                utf8.push_back(static_cast<char>(hi * 16 + lo));
                m_rest.remove_prefix(2);
                break;
            }
            default:
                return fail("unknown escape");
            }
        }
        out = text::from_utf8(utf8);
        return true;
    }

    bool hex_number(std::size_t digits, std::uint64_t& value)
    {
        value = 0;
        if (!m_ok || m_rest.size() < digits)
            return fail("short hex number");
        for (std::size_t i = 0; i < digits; ++i) {
            const int d = hex_value(m_rest[i]);
            if (d < 0)
                return fail("bad hex digit");
            value = value * 16 + static_cast<unsigned>(d);
        }
        m_rest.remove_prefix(digits);
        return true;
    }

    // Comma-separated pairs of hex digits to the end of the line.
    bool hex_bytes(std::string& out)
    {
        out.clear();
        while (m_ok && !m_rest.empty()) {
            if (!out.empty() && !expect(","))
                return false;
            std::uint64_t byte = 0;
            if (!hex_number(2, byte))
                return false;
            out.push_back(static_cast<char>(byte));
        }
        return m_ok;
    }

    // A hex number of 1 to 8 digits followed by `terminator`.
    bool type_number(DWORD& type, char terminator)
    {
        const auto end = m_rest.find(terminator);
        if (!m_ok || end == std::string_view::npos || end == 0 || end > 8)
            return fail("bad value type");
        std::uint64_t v = 0;
        if (!hex_number(end, v))
            return false;
        m_rest.remove_prefix(1);
        type = static_cast<DWORD>(v);
        return true;
    }

    bool decimal(std::uint64_t& value)
    {
        const auto* first = m_rest.data();
        const auto* last = first + m_rest.size();
        const auto [end, ec] = std::from_chars(first, last, value);
        if (!m_ok || ec != std::errc() || end != last)
            return fail("bad last-write time");
        m_rest = {};
        return true;
    }

private:
    std::string_view m_rest;
    bool m_ok = true;
    std::string m_reason;
};

std::string little_endian_bytes(std::uint64_t v, std::size_t count)
{
    std::string out(count, '\0');
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string stored_text(std::wstring_view body) { return text::to_utf16le(body) + std::string(2, '\0'); }

bool read_value_data(line_reader& in, value_entry& v)
{
    std::wstring s;
    if (in.take("sz:")) {
        v.type = REG_SZ;
        if (!in.quoted(s))
            return false;
        v.data = stored_text(s);
        return in.expect_end();
    }
    if (in.take("expand_sz:")) {
        v.type = REG_EXPAND_SZ;
        if (!in.quoted(s))
            return false;
        v.data = stored_text(s);
        return in.expect_end();
    }
    if (in.take("multi_sz:")) {
        v.type = REG_MULTI_SZ;
        v.data.clear();
        bool first = true;
        while (in.ok() && !in.at_end()) {
            if (!first && !in.expect(","))
                return false;
            first = false;
            if (!in.quoted(s))
                return false;
            if (s.empty())
                return in.fail("empty string in multi_sz");
            v.data += stored_text(s);
        }
        v.data.append(2, '\0');
        return in.ok();
    }
    std::uint64_t number = 0;
    if (in.take("dword:")) {
        v.type = REG_DWORD;
        if (!in.hex_number(8, number))
            return false;
        v.data = little_endian_bytes(number, 4);
        return in.expect_end();
    }
    if (in.take("qword:")) {
        v.type = REG_QWORD;
        if (!in.hex_number(16, number))
            return false;
        v.data = little_endian_bytes(number, 8);
        return in.expect_end();
    }
    if (in.take("hex:")) {
        v.type = REG_BINARY;
        return in.hex_bytes(v.data);
    }
    if (in.take("hex(")) {
        if (!in.type_number(v.type, ')') || !in.expect(":"))
            return false;
        return in.hex_bytes(v.data);
    }
    return in.fail("unknown data form");
}

// A key name component of a header, %XX escapes decoded.
bool read_key_name(std::string_view raw, std::wstring& name, std::string& reason)
{
    std::string utf8;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            utf8.push_back(raw[i]);
            continue;
        }
        if (raw.size() - i < 3 || hex_value(raw[i + 1]) < 0 || hex_value(raw[i + 2]) < 0) {
            reason = "bad % escape in key name";
            return false;
        }
        utf8.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
        i += 2;
    }
    name = text::from_utf8(utf8);
    if (text::to_utf8(name) != utf8 || name.empty() || name.size() > max_key_name_chars
        || name.find(L'\0') != std::wstring::npos || name.find(L'\\') != std::wstring::npos) {
        reason = "bad key name";
        return false;
    }
    return true;
}

class tree_reader {
public:
    explicit tree_reader(key_tree& tree) : m_tree(tree) {}

    bool line(std::string_view text, std::string& reason)
    {
        if (text.empty())
            return true;
        if (text.front() == '[')
            return section(text, reason);
        if (m_current == nullptr) {
            reason = "item outside a key section";
            return false;
        }
        line_reader in(text);
        if (in.take(time_prefix)) {
            std::uint64_t t = 0;
            if (m_has_time) {
                reason = "second last-write time";
                return false;
            }
            if (!in.decimal(t)) {
                reason = in.reason();
                return false;
            }
            m_current->last_write = t;
            m_has_time = true;
            return true;
        }
        value_entry v;
        if (!in.take("@")) {
            if (!text.starts_with('"')) {
                reason = "unrecognised line";
                return false;
            }
            if (in.quoted(v.name) && v.name.empty())
                in.fail("the default value is written @");
            else if (in.ok() && v.name.find(L'\0') != std::wstring::npos)
                in.fail("NUL in value name");
        }
        if (!in.expect("=") || !read_value_data(in, v)) {
            reason = in.reason();
            return false;
        }
        if (!m_current->values.emplace(fold_case(v.name), std::move(v)).second) {
            reason = "value given twice";
            return false;
        }
        return true;
    }

private:
    bool section(std::string_view text, std::string& reason)
    {
        if (text.size() < 2 || text.back() != ']') {
            reason = "unterminated key header";
            return false;
        }
        text = text.substr(1, text.size() - 2);
        const auto first_end = text.find('\\');
        const auto root_text = text.substr(0, first_end);
        int root = -1;
        for (int i = 0; i < root_count; ++i)
            if (text::to_utf8(root_names[i]) == root_text)
                root = i;
        if (root < 0) {
            reason = "unknown root key";
            return false;
        }
        key_node* node = m_tree.roots[root].get();
        m_has_time = false;
        if (first_end == std::string_view::npos) {
            if (m_root_seen[root]) {
                reason = "key given twice";
                return false;
            }
            m_root_seen[root] = true;
            m_current = node;
            return true;
        }
        std::string_view rest = text.substr(first_end + 1);
        std::size_t depth = 0;
        while (true) {
            const auto end = rest.find('\\');
            const bool last = end == std::string_view::npos;
            std::wstring name;
            if (!read_key_name(rest.substr(0, end), name, reason))
                return false;
            if (++depth > max_key_depth) {
                reason = "keys nested too deeply";
                return false;
            }
            const auto folded = fold_case(name);
            const auto found = node->subkeys.find(folded);
            if (last) {
                if (found != node->subkeys.end()) {
                    reason = "key given twice";
                    return false;
                }
                auto child = std::make_shared<key_node>();
                child->name = std::move(name);
                m_current = child.get();
                node->subkeys.emplace(folded, std::move(child));
                return true;
            }
            if (found == node->subkeys.end()) {
                reason = "key before its parent";
                return false;
            }
            node = found->second.get();
            rest.remove_prefix(end + 1);
        }
    }

    key_tree& m_tree;
    key_node* m_current = nullptr;
    bool m_has_time = false;
    bool m_root_seen[root_count] = {};
};

}  // namespace

std::wstring_view root_name(int root) { return root_names[root]; }

int root_index(HKEY key)
{
    for (int i = 0; i < root_count; ++i)
        if (key == VORN_PREDEFINED_HKEY(0x80000000u + static_cast<unsigned>(i)))
            return i;
    return -1;
}

key_tree make_empty_tree()
{
    key_tree tree;
    for (int i = 0; i < root_count; ++i) {
        tree.roots[i] = std::make_shared<key_node>();
        tree.roots[i]->name = root_names[i];
    }
    return tree;
}

std::wstring fold_case(std::wstring_view name)
{
    std::wstring out(name);
    for (auto& c : out)
        c = fold_char(c);
    return out;
}

std::wstring normalise_name(std::wstring_view name) { return text::from_utf16(text::to_utf16(name)); }

DWORD split_path(LPCWSTR path, std::vector<std::wstring>& names)
{
    names.clear();
    if (path == nullptr || *path == L'\0')
        return ERROR_SUCCESS;
    std::wstring_view rest(path);
    if (rest.front() == L'\\')
        return ERROR_BAD_PATHNAME;
    if (rest.back() == L'\\')
        rest.remove_suffix(1);
    while (true) {
        const auto end = rest.find(L'\\');
        const auto name = rest.substr(0, end);
        if (name.empty())
            return ERROR_BAD_PATHNAME;
        if (name.size() > max_key_name_chars)
            return ERROR_INVALID_PARAMETER;
        names.push_back(normalise_name(name));
        if (end == std::wstring_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(end + 1);
    }
}

bool is_string_type(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

void write_key_text(std::string& out, std::wstring_view path, const key_node& node)
{
    append_header_path(out, path);
    out += time_prefix;
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, node.last_write).ptr;
    out.append(buffer, end);
    out.push_back('\n');
    for (const auto& [folded, v] : node.values) {
        if (v.name.empty())
            out.push_back('@');
        else
            append_quoted(out, v.name);
        out.push_back('=');
        append_data(out, v);
        out.push_back('\n');
    }
    out.push_back('\n');
    std::wstring child_path(path);
    for (const auto& [folded, child] : node.subkeys) {
        child_path.resize(path.size());
        child_path += L'\\';
        child_path += child->name;
        write_key_text(out, child_path, *child);
    }
}

std::string write_tree_text(const key_tree& tree)
{
    std::string out(file_first_line);
    out += "\n\n";
    for (int i = 0; i < root_count; ++i)
        write_key_text(out, root_names[i], *tree.roots[i]);
    return out;
}

read_result read_tree_text(std::string_view text, key_tree& tree)
{
    if (text::to_utf8(text::from_utf8(text)) != text)
        return {false, 0, "not UTF-8"};
    key_tree fresh = make_empty_tree();
    tree_reader reader(fresh);
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (number == 1) {
            if (line != file_first_line)
                return {false, 1, "not a registry file of a known version"};
            continue;
        }
        std::string reason;
        if (!reader.line(line, reason))
            return {false, number, reason};
    }
    // An empty file (made by a tool that creates it beforehand) is an empty store.
    tree = std::move(fresh);
    return {};
}

}  // namespace registry_detail
