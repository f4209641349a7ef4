// JSON value tree: writer and reader.
#include "host/framework/json_text.h"

#include "platform/format.h"

namespace framework {

namespace {

// Appends `s` between quotes, escaping only what the reader would refuse or misread. The slash
// goes out bare, although the reader also accepts it escaped.
void write_string(std::wstring& out, std::wstring_view s)
{
    out += L'"';
    for (const wchar_t c : s) {
        const auto u = static_cast<std::uint32_t>(c);
        switch (c) {
        case L'"': out += L"\\\""; break;
        case L'\\': out += L"\\\\"; break;
        case L'\n': out += L"\\n"; break;
        case L'\r': out += L"\\r"; break;
        case L'\t': out += L"\\t"; break;
        case L'\b': out += L"\\b"; break;
        case L'\f': out += L"\\f"; break;
        default:
            if (u < 0x20 || (u >= 0xD800 && u <= 0xDFFF)) {
                out += text::format(L"\\u%04X", u < 0x20 ? u : 0xFFFDu);
            } else if (u > 0xFFFF) {
                // One wchar_t above 0xFFFF is split into two escapes. For U+1F600, v is 0xF600;
                // its upper bits give 0xD800 + 0x3D = 0xD83D and its low ten bits give 0xDC00 +
                // 0x200 = 0xDE00.
                const std::uint32_t v = u - 0x10000;
                out += text::format(L"\\u%04X\\u%04X", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            } else {
                out += c;
            }
        }
    }
    out += L'"';
}

// Recurses through arrays and objects with no depth limit of its own, unlike the reader.
void write_value(std::wstring& out, const json_value& v)
{
    switch (v.type) {
    case json_value::kind::null: out += L"null"; break;
    case json_value::kind::boolean:
    // The text goes out unchecked and unescaped, so code that builds a number or boolean by hand
    // must store valid JSON in `text`; an empty one would leave a hole in the output.
    case json_value::kind::number: out += v.text; break;
    case json_value::kind::string: write_string(out, v.text); break;
    case json_value::kind::array:
        out += L'[';
        for (std::size_t i = 0; i < v.items.size(); ++i) {
            if (i > 0)
                out += L',';
            write_value(out, v.items[i]);
        }
        out += L']';
        break;
    case json_value::kind::object:
        out += L'{';
        for (std::size_t i = 0; i < v.members.size(); ++i) {
            if (i > 0)
                out += L',';
            write_string(out, v.members[i].first);
            out += L':';
            write_value(out, v.members[i].second);
        }
        out += L'}';
        break;
    }
}

// Recursive descent reader over one text. Its methods share the position `m_pos`, and each parsing
// step returns false after recording an error, so callers just pass the false upwards.
class parser {
public:
    explicit parser(std::wstring_view text) : m_text(text) {}

    bool document(json_value& v)
    {
        skip_space();
        if (!value(v, 0))
            return false;
        skip_space();
        // After the value only white space may remain, so `1 2` fails here although its first
        // value was read.
        return m_pos == m_text.size() || fail(L"text after the value");
    }

    std::wstring error;

private:
    // Returns false so that a caller can report and leave in one statement. An earlier message is
    // kept, and the offset is the current position, which may already be past the offending
    // character.
    bool fail(const wchar_t* what)
    {
        if (error.empty())
            error = std::wstring(what) + L" at offset " + std::to_wstring(m_pos);
        return false;
    }

    void skip_space()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == L' ' || m_text[m_pos] == L'\t' || m_text[m_pos] == L'\n' || m_text[m_pos] == L'\r'))
            ++m_pos;
    }

    // Compares only as many characters as `word` has; `truex` passes here and the caller then
    // trips over the `x`. Near the end of the text substr yields a shorter piece, which compares
    // unequal.
    bool literal(std::wstring_view word, json_value& v, json_value::kind k)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return fail(L"unexpected character");
        m_pos += word.size();
        v.type = k;
        v.text = k == json_value::kind::null ? std::wstring() : std::wstring(word);
        return true;
    }

    bool hex4(std::uint32_t& unit)
    {
        // `m_pos` never exceeds the size, so the unsigned subtraction cannot wrap.
        if (m_text.size() - m_pos < 4)
            return fail(L"short \\u escape");
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const wchar_t c = m_text[m_pos++];
            int d = -1;
            if (c >= L'0' && c <= L'9') d = c - L'0';
            else if (c >= L'a' && c <= L'f') d = c - L'a' + 10;
            else if (c >= L'A' && c <= L'F') d = c - L'A' + 10;
            if (d < 0)
                return fail(L"bad \\u escape");
            unit = unit * 16 + static_cast<std::uint32_t>(d);
        }
        return true;
    }

    // Called with `m_pos` on the opening quote. Decoded characters are appended to `out`, which
    // must therefore start empty; on success the position is just past the closing quote.
    bool string(std::wstring& out)
    {
        ++m_pos;  // the opening quote
        for (;;) {
            if (m_pos >= m_text.size())
                return fail(L"unterminated string");
            const wchar_t c = m_text[m_pos++];
            if (c == L'"')
                return true;
            if (static_cast<std::uint32_t>(c) < 0x20)
                return fail(L"control character in a string");
            if (c != L'\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return fail(L"unterminated string");
            const wchar_t e = m_text[m_pos++];
            switch (e) {
            case L'"': out += L'"'; break;
            case L'\\': out += L'\\'; break;
            case L'/': out += L'/'; break;
            case L'b': out += L'\b'; break;
            case L'f': out += L'\f'; break;
            case L'n': out += L'\n'; break;
            case L'r': out += L'\r'; break;
            case L't': out += L'\t'; break;
            case L'u': {
                std::uint32_t unit = 0;
                if (!hex4(unit))
                    return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && m_text.substr(m_pos, 2) == L"\\u") {
                    const std::size_t back = m_pos;
                    m_pos += 2;
                    std::uint32_t low = 0;
                    if (!hex4(low))
                        return false;
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                    m_pos = back;
                }
                out += (unit >= 0xD800 && unit <= 0xDFFF) ? wchar_t{0xFFFD} : static_cast<wchar_t>(unit);
                break;
            }
            default:
                return fail(L"bad escape");
            }
        }
    }

    // Checks the form and keeps the digits as text without converting them, so `1.50` stays `1.50`
    // and large numbers lose no precision. The caller has already seen a character at `m_pos`,
    // which is why the sign test needs no bounds check.
    bool number(json_value& v)
    {
        const std::size_t start = m_pos;
        auto digits = [&] {
            const std::size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= L'0' && m_text[m_pos] <= L'9')
                ++m_pos;
            return m_pos > from;
        };
        if (m_text[m_pos] == L'-')
            ++m_pos;
        if (!digits())
            return fail(L"bad number");
        if (m_pos < m_text.size() && m_text[m_pos] == L'.') {
            ++m_pos;
            if (!digits())
                return fail(L"bad number");
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == L'e' || m_text[m_pos] == L'E')) {
            ++m_pos;
            if (m_pos < m_text.size() && (m_text[m_pos] == L'+' || m_text[m_pos] == L'-'))
                ++m_pos;
            if (!digits())
                return fail(L"bad number");
        }
        v.type = json_value::kind::number;
        v.text.assign(m_text.substr(start, m_pos - start));
        return true;
    }

    // The first character decides the kind. `v` must be newly constructed, because text, items and
    // members are appended to it.
    bool value(json_value& v, int depth)
    {
        // Limits the recursion and so the stack use. The outermost value has depth 0, so a value
        // inside 200 containers is accepted and one inside 201 is refused.
        if (depth > max_json_depth)
            return fail(L"values nested too deeply");
        if (m_pos >= m_text.size())
            return fail(L"expected a value");
        const wchar_t c = m_text[m_pos];
        if (c == L'"') {
            v.type = json_value::kind::string;
            return string(v.text);
        }
        if (c == L'{') {
            ++m_pos;
            v.type = json_value::kind::object;
            skip_space();
            // Emptiness is tested only before the loop. After a comma a name is required, so
            // `{"a":1,}` fails.
            if (m_pos < m_text.size() && m_text[m_pos] == L'}') {
                ++m_pos;
                return true;
            }
            for (;;) {
                skip_space();
                if (m_pos >= m_text.size() || m_text[m_pos] != L'"')
                    return fail(L"expected a member name");
                std::wstring key;
                if (!string(key))
                    return false;
                skip_space();
                if (m_pos >= m_text.size() || m_text[m_pos] != L':')
                    return fail(L"expected ':'");
                ++m_pos;
                skip_space();
                json_value member;
                if (!value(member, depth + 1))
                    return false;
                // Repeated names are all kept, in order.
                v.members.emplace_back(std::move(key), std::move(member));
                skip_space();
                if (m_pos < m_text.size() && m_text[m_pos] == L',') {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == L'}') {
                    ++m_pos;
                    return true;
                }
                return fail(L"expected ',' or '}'");
            }
        }
        if (c == L'[') {
            ++m_pos;
            v.type = json_value::kind::array;
            skip_space();
            // As with objects, `[]` is accepted but `[1,]` fails, since the loop expects a value
            // after each comma.
            if (m_pos < m_text.size() && m_text[m_pos] == L']') {
                ++m_pos;
                return true;
            }
            for (;;) {
                skip_space();
                json_value item;
                if (!value(item, depth + 1))
                    return false;
                v.items.push_back(std::move(item));
                skip_space();
                if (m_pos < m_text.size() && m_text[m_pos] == L',') {
                    ++m_pos;
                    continue;
                }
                if (m_pos < m_text.size() && m_text[m_pos] == L']') {
                    ++m_pos;
                    return true;
                }
                return fail(L"expected ',' or ']'");
            }
        }
        if (c == L't')
            return literal(L"true", v, json_value::kind::boolean);
        if (c == L'f')
            return literal(L"false", v, json_value::kind::boolean);
        if (c == L'n')
            return literal(L"null", v, json_value::kind::null);
        if (c == L'-' || (c >= L'0' && c <= L'9'))
            return number(v);
        return fail(L"unexpected character");
    }

    // A view, not a copy: the characters must outlive the parser.
    std::wstring_view m_text;
    std::size_t m_pos = 0;
};

}  // namespace

// A linear search, so with repeated names the earliest wins. The pointer refers into `members` and
// is invalid once that vector reallocates or is destroyed.
const json_value* json_value::member(std::wstring_view name) const
{
    for (const auto& [key, value] : members)
        if (key == name)
            return &value;
    return nullptr;
}

std::wstring write_json(const json_value& value)
{
    std::wstring out;
    write_value(out, value);
    return out;
}

bool parse_json(std::wstring_view text, json_value& value, std::wstring& error)
{
    parser p(text);
    // Parsing fills a local tree, so on failure the caller's `value` stays as it was. On success
    // `error` is not touched, so the return value is what tells the outcome.
    json_value result;
    if (!p.document(result)) {
        error = p.error;
        return false;
    }
    value = std::move(result);
    return true;
}

}  // namespace framework
