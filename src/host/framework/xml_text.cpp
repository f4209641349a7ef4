// XML element tree: writer and reader.
#include "host/framework/xml_text.h"

#include <algorithm>
#include <cwctype>

namespace framework {

namespace {

// Appends `text` to `out` so that the reader below gives back the same characters. A quote needs
// escaping only inside an attribute, since write_node delimits values with double quotes. A tab,
// for instance, stays as it is in element text but becomes &#9; in an attribute, and a carriage
// return becomes &#13; in both.
void escape_into(std::wstring& out, std::wstring_view text, bool attribute)
{
    for (const wchar_t c : text) {
        switch (c) {
        case L'<': out += L"&lt;"; break;
        case L'>': out += L"&gt;"; break;
        case L'&': out += L"&amp;"; break;
        case L'"':
            if (attribute)
                out += L"&quot;";
            else
                out += c;
            break;
        default:
            // Control characters (and white space in attributes, which readers normalise)
            // are written as references, so that they read back as they were.
            if ((c < 0x20 && (attribute || (c != L'\n' && c != L'\t'))) || c == L'\r') {
                out += L"&#";
                // The code is written in decimal; reference() takes decimal and hexadecimal alike.
                out += std::to_wstring(static_cast<unsigned>(c));
                out += L';';
            } else {
                out += c;
            }
        }
    }
}

// Writes one element and, by recursion, its subtree, each element ending its own line. At depth 1
// a node "a" with text "x" gives two spaces, then <a>x</a> and a line break. Tag and attribute
// names go out unescaped, so they must already be names that the reader accepts.
void write_node(std::wstring& out, const xml_node& node, int depth)
{
    out.append(static_cast<std::size_t>(depth) * 2, L' ');
    out += L'<';
    out += node.tag;
    for (const auto& [name, value] : node.attributes) {
        out += L' ';
        out += name;
        out += L"=\"";
        escape_into(out, value, true);
        out += L'"';
    }
    // An element with neither text nor children takes the short form; it reads back with both
    // empty, as the long form would.
    if (node.children.empty() && node.text.empty()) {
        out += L"/>\n";
        return;
    }
    out += L'>';
    // The text follows the start tag directly, with no line break or indent, because the reader
    // keeps white space in a childless element as part of its text.
    escape_into(out, node.text, false);
    if (!node.children.empty()) {
        out += L'\n';
        for (const auto& child : node.children)
            write_node(out, *child, depth + 1);
        // This indent and the line breaks around children are layout, which the reader drops for
        // an element that has children.
        out.append(static_cast<std::size_t>(depth) * 2, L' ');
    }
    out += L"</";
    out += node.tag;
    out += L">\n";
}

// Wider than the XML name rules: each character above 0x7F counts, and a digit, hyphen or dot may
// also come first.
bool is_name_char(wchar_t c)
{
    return std::iswalnum(static_cast<wint_t>(c)) || c == L'_' || c == L'-' || c == L'.' || c == L':' || c > 0x7F;
}

// Recursive descent over one view of the text, with m_pos as the only cursor. Methods that return
// bool advance the cursor on success; on failure the parse is over, since each caller passes the
// false straight up. The view is not a copy, so the text must outlive the parser.
class parser {
public:
    explicit parser(std::wstring_view text) : m_text(text) {}

    bool document(xml_node& root)
    {
        skip_misc();
        if (!element(root, 0))
            return false;
        skip_misc();
        // Only white space, comments and processing instructions may follow the root; a second
        // root element fails here.
        if (m_pos != m_text.size())
            return fail(L"text after the root element");
        return true;
    }

    std::wstring error;

private:
    bool fail(const wchar_t* what)
    {
        // The first failure wins, so the message keeps the innermost cause and its offset. The
        // offset counts wide characters from the start of the text, not bytes.
        if (error.empty())
            error = std::wstring(what) + L" at offset " + std::to_wstring(m_pos);
        return false;
    }

    // `s` starts with '<' or another character tested first: most positions fail there.
    template <std::size_t size>
    bool at(const wchar_t (&s)[size]) const
    {
        // The array size includes the terminating zero, which is not part of the match: "<!--" has
        // size 5 and length 4.
        constexpr std::size_t length = size - 1;
        return m_pos < m_text.size() && m_text[m_pos] == s[0] && m_text.size() - m_pos >= length &&
               std::wstring_view(m_text.data() + m_pos, length) == std::wstring_view(s, length);
    }

    void skip_space()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == L' ' || m_text[m_pos] == L'\t' || m_text[m_pos] == L'\n' || m_text[m_pos] == L'\r'))
            ++m_pos;
    }

    bool skip_past(std::wstring_view end)
    {
        // Searches from the cursor, which still stands on the opening mark, and moves only when
        // the end mark is found.
        const auto found = m_text.find(end, m_pos);
        if (found == std::wstring_view::npos)
            return false;
        m_pos = found + end.size();
        return true;
    }

    // White space, the declaration, comments and processing instructions.
    void skip_misc()
    {
        // Loops because comments, instructions and white space may follow each other in any order.
        // An unterminated one leaves the cursor on its '<', so the caller reports the error:
        // document() finds no name there, or text after the root.
        for (;;) {
            skip_space();
            if (at(L"<?")) {
                if (!skip_past(L"?>"))
                    return;
            } else if (at(L"<!--")) {
                if (!skip_past(L"-->"))
                    return;
            } else {
                return;
            }
        }
    }

    bool name(std::wstring& out)
    {
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && is_name_char(m_text[m_pos]))
            ++m_pos;
        if (m_pos == start)
            return fail(L"expected a name");
        out.assign(m_text.substr(start, m_pos - start));
        return true;
    }

    // Decodes one reference into `out`, with the cursor on its '&'. The cursor moves past the ';'
    // before the entity is examined, so an unknown entity is reported at the offset after it.
    bool reference(std::wstring& out)
    {
        const auto end = m_text.find(L';', m_pos);
        // The limit keeps a stray '&' from pairing with a semicolon far away. The longest form
        // needed, &#x10FFFF;, has its ';' 9 characters after the '&'.
        if (end == std::wstring_view::npos || end - m_pos > 12)
            return fail(L"unterminated entity");
        const std::wstring_view entity = m_text.substr(m_pos + 1, end - m_pos - 1);
        m_pos = end + 1;
        if (entity == L"lt") out += L'<';
        else if (entity == L"gt") out += L'>';
        else if (entity == L"amp") out += L'&';
        else if (entity == L"quot") out += L'"';
        else if (entity == L"apos") out += L'\'';
        else if (entity.size() > 1 && entity[0] == L'#') {
            unsigned long value = 0;
            const bool hex = entity[1] == L'x';
            // Skips "#x" or "#". For "#x41" the digits are "41", which give 4 * 16 + 1 = 65, the
            // letter A.
            const std::wstring_view digits = entity.substr(hex ? 2 : 1);
            if (digits.empty())
                return fail(L"bad character reference");
            for (const wchar_t c : digits) {
                int d = -1;
                if (c >= L'0' && c <= L'9') d = c - L'0';
                else if (hex && c >= L'a' && c <= L'f') d = c - L'a' + 10;
                else if (hex && c >= L'A' && c <= L'F') d = c - L'A' + 10;
                if (d < 0)
                    return fail(L"bad character reference");
                value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
                // Tested after each digit, so `value` cannot overflow: it is at most 0x10FFFF
                // before the next multiplication.
                if (value > 0x10FFFF)
                    return fail(L"bad character reference");
            }
            // &#0; is how the writer keeps a zero that a text holds (stored strings may):
            // it reads back as that zero.
            if (value >= 0xD800 && value <= 0xDFFF)
                return fail(L"bad character reference");
            out += static_cast<wchar_t>(value);
        } else {
            return fail(L"unknown entity");
        }
        return true;
    }

    // Appends to `out`, so the caller passes an empty string. Either quote may open the value and
    // the same one must close it; the other may stand inside unescaped. Line breaks and tabs are
    // kept as written, not turned into spaces.
    bool attribute_value(std::wstring& out)
    {
        if (m_pos >= m_text.size() || (m_text[m_pos] != L'"' && m_text[m_pos] != L'\''))
            return fail(L"expected a quoted value");
        const wchar_t quote = m_text[m_pos++];
        while (m_pos < m_text.size() && m_text[m_pos] != quote) {
            if (m_text[m_pos] == L'<')
                return fail(L"'<' in an attribute value");
            if (m_text[m_pos] == L'&') {
                if (!reference(out))
                    return false;
            } else {
                out += m_text[m_pos++];
            }
        }
        if (m_pos >= m_text.size())
            return fail(L"unterminated attribute value");
        ++m_pos;
        return true;
    }

    // Reads one element into `node`, which must be empty: first the tag and attributes, then the
    // content up to the matching end tag. On failure the node may be partly filled; parse_xml
    // therefore parses into a local tree.
    bool element(xml_node& node, int depth)
    {
        // The root has depth 0, so depth 200 is still accepted. The limit bounds the recursion,
        // and with it the stack that a hostile or broken text can use.
        if (depth > max_xml_depth)
            return fail(L"elements nested too deeply");
        if (!at(L"<"))
            return fail(L"expected an element");
        ++m_pos;
        if (!name(node.tag))
            return false;
        for (;;) {
            skip_space();
            // Tested before a name is tried, since neither '/' nor '>' can begin one. This form
            // returns at once with text and children empty.
            if (at(L"/>")) {
                m_pos += 2;
                return true;
            }
            if (at(L">")) {
                ++m_pos;
                break;
            }
            std::wstring attribute_name;
            std::wstring value;
            if (!name(attribute_name))
                return false;
            skip_space();
            if (!at(L"="))
                return fail(L"expected '='");
            ++m_pos;
            skip_space();
            if (!attribute_value(value))
                return false;
            // Checked before the move below, while attribute_name still holds the name.
            if (node.attribute(attribute_name) != nullptr)
                return fail(L"repeated attribute");
            node.attributes.emplace_back(std::move(attribute_name), std::move(value));
        }
        // Content: text only between the tags counts when the element has no children;
        // white space around child elements is layout.
        std::wstring text;
        // The order of the tests matters: "</", comments and CDATA are recognised before the
        // general "<!" refusal, and a plain "<" comes last, as the start of a child.
        for (;;) {
            if (m_pos >= m_text.size())
                return fail(L"unterminated element");
            if (at(L"</")) {
                m_pos += 2;
                std::wstring end_tag;
                if (!name(end_tag))
                    return false;
                skip_space();
                if (end_tag != node.tag || !at(L">"))
                    return fail(L"mismatched end tag");
                ++m_pos;
                break;
            }
            if (at(L"<!--")) {
                if (!skip_past(L"-->"))
                    return fail(L"unterminated comment");
                // The text gathered so far goes on after a comment: "a", a comment and "b" give
                // "ab".
                continue;
            }
            if (at(L"<![CDATA[")) {
                // Nine characters is the length of the opening mark. The section's content is
                // taken literally, so an '&' inside it is not a reference.
                m_pos += 9;
                const auto end = m_text.find(L"]]>", m_pos);
                if (end == std::wstring_view::npos)
                    return fail(L"unterminated CDATA section");
                text.append(m_text.substr(m_pos, end - m_pos));
                m_pos = end + 3;
                continue;
            }
            if (at(L"<?") || at(L"<!"))
                return fail(L"unexpected markup");
            if (at(L"<")) {
                // The child joins the tree only once it has been read completely.
                auto child = std::make_unique<xml_node>();
                if (!element(*child, depth + 1))
                    return false;
                node.children.push_back(std::move(child));
                continue;
            }
            if (m_text[m_pos] == L'&') {
                if (!reference(text))
                    return false;
            } else {
                // A run of plain characters, up to the next markup or reference.
                const std::size_t end = std::min(m_text.find_first_of(L"<&", m_pos), m_text.size());
                text.append(m_text.substr(m_pos, end - m_pos));
                m_pos = end;
            }
        }
        // Whether the gathered text counts is known only now, when all children have been seen.
        if (node.children.empty()) {
            node.text = std::move(text);
        } else {
            // Text beside child elements must be blank. References are already decoded here, so
            // &#32; counts as a space too.
            bool blank = true;
            for (const wchar_t c : text)
                blank = blank && (c == L' ' || c == L'\t' || c == L'\n' || c == L'\r');
            if (!blank)
                return fail(L"mixed content");
        }
        return true;
    }

    std::wstring_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

// The pointer refers into `attributes`: adding or removing an attribute may invalidate it. The
// comparison is exact, case included.
const std::wstring* xml_node::attribute(std::wstring_view name) const
{
    for (const auto& [key, value] : attributes)
        if (key == name)
            return &value;
    return nullptr;
}

// Replaces the value in place, so an existing attribute keeps its position and no name is added
// twice; a new one goes to the end. The writer follows this order.
void xml_node::set_attribute(std::wstring_view name, std::wstring value)
{
    for (auto& [key, old] : attributes) {
        if (key == name) {
            old = std::move(value);
            return;
        }
    }
    attributes.emplace_back(std::wstring(name), std::move(value));
}

// The reference stays good while more children are added, because the vector holds pointers and
// the nodes themselves do not move.
xml_node& xml_node::add_child(std::wstring child_tag)
{
    auto child = std::make_unique<xml_node>();
    child->tag = std::move(child_tag);
    children.push_back(std::move(child));
    return *children.back();
}

std::wstring write_xml(const xml_node& root, bool declaration)
{
    std::wstring out;
    if (declaration)
        out = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    write_node(out, root, 0);
    return out;
}

// Parses into a local tree and moves it to `root` only on success, so a failed parse leaves the
// caller's tree as it was. `error` is written only on failure; an older message stays after a
// success.
bool parse_xml(std::wstring_view text, xml_node& root, std::wstring& error)
{
    parser p(text);
    xml_node result;
    if (!p.document(result)) {
        error = p.error;
        return false;
    }
    root = std::move(result);
    return true;
}

}  // namespace framework
