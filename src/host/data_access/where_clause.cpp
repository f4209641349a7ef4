#include "host/data_access/where_clause.h"

namespace data_access {

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

wchar_t fold(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool is_name_start(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_'; }

bool is_name_char(wchar_t c) { return is_name_start(c) || (c >= L'0' && c <= L'9'); }

class clause_reader {
public:
    explicit clause_reader(std::wstring_view text) : m_text(text) {}

    void skip_blanks()
    {
        while (m_at < m_text.size() && is_blank(m_text[m_at]))
            ++m_at;
    }
    bool at_end() const { return m_at == m_text.size(); }

    std::optional<std::wstring> column()
    {
        if (m_at < m_text.size() && m_text[m_at] == L'"')
            return quoted(L'"');
        if (m_at >= m_text.size() || !is_name_start(m_text[m_at]))
            return std::nullopt;
        const std::size_t start = m_at;
        while (m_at < m_text.size() && is_name_char(m_text[m_at]))
            ++m_at;
        return std::wstring(m_text.substr(start, m_at - start));
    }

    std::optional<std::wstring> literal()
    {
        if (m_at >= m_text.size() || m_text[m_at] != L'\'')
            return std::nullopt;
        return quoted(L'\'');
    }

    bool symbol(wchar_t c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // AND in any case, followed by a blank.
    bool keyword_and()
    {
        if (m_text.size() - m_at < 4 || fold(m_text[m_at]) != L'a' || fold(m_text[m_at + 1]) != L'n' ||
            fold(m_text[m_at + 2]) != L'd' || !is_blank(m_text[m_at + 3]))
            return false;
        m_at += 3;
        return true;
    }

private:
    // From the opening quote to its closing one; a doubled quote stands for one.
    std::optional<std::wstring> quoted(wchar_t quote)
    {
        std::wstring value;
        ++m_at;
        while (m_at < m_text.size()) {
            const wchar_t c = m_text[m_at++];
            if (c != quote) {
                value += c;
                continue;
            }
            if (m_at < m_text.size() && m_text[m_at] == quote) {
                value += quote;
                ++m_at;
                continue;
            }
            return value;
        }
        return std::nullopt;
    }

    std::wstring_view m_text;
    std::size_t m_at = 0;
};

}  // namespace

qualified_name parse_qualified_name(std::wstring_view full_name)
{
    qualified_name name;
    const std::size_t last = full_name.rfind(L'.');
    if (last == std::wstring_view::npos) {
        name.table = full_name;
        return name;
    }
    name.table = full_name.substr(last + 1);
    const std::wstring_view rest = full_name.substr(0, last);
    const std::size_t second = rest.rfind(L'.');
    if (second == std::wstring_view::npos) {
        name.owner = rest;
        return name;
    }
    name.owner = rest.substr(second + 1);
    name.database = rest.substr(0, second);
    return name;
}

std::wstring join_qualified_name(const qualified_name& name)
{
    if (!name.database.empty())
        return name.database + L"." + name.owner + L"." + name.table;
    if (!name.owner.empty())
        return name.owner + L"." + name.table;
    return name.table;
}

bool is_valid_name_part(std::wstring_view part, bool required)
{
    if (required && part.empty())
        return false;
    for (wchar_t c : part)
        if (c == L'.' || c < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool same_name(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    return true;
}

std::optional<std::vector<where_condition>> parse_where_clause(std::wstring_view clause)
{
    std::vector<where_condition> conditions;
    clause_reader in(clause);
    in.skip_blanks();
    if (in.at_end())
        return conditions;
    for (;;) {
        in.skip_blanks();
        auto column = in.column();
        if (!column || column->empty() || column->find(L'\0') != std::wstring::npos)
            return std::nullopt;
        in.skip_blanks();
        if (!in.symbol(L'='))
            return std::nullopt;
        in.skip_blanks();
        auto literal = in.literal();
        if (!literal || literal->find(L'\0') != std::wstring::npos)
            return std::nullopt;
        conditions.push_back({std::move(*column), std::move(*literal)});
        in.skip_blanks();
        if (in.at_end())
            return conditions;
        if (!in.keyword_and())
            return std::nullopt;
    }
}

std::optional<std::vector<std::wstring>> parse_sub_fields(std::wstring_view fields)
{
    std::vector<std::wstring> names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = fields.find(L',', start);
        std::wstring_view part = fields.substr(start, comma == std::wstring_view::npos ? std::wstring_view::npos : comma - start);
        while (!part.empty() && is_blank(part.front()))
            part.remove_prefix(1);
        while (!part.empty() && is_blank(part.back()))
            part.remove_suffix(1);
        if (part == L"*")
            return std::nullopt;
        if (!part.empty())
            names.emplace_back(part);
        if (comma == std::wstring_view::npos)
            return names;
        start = comma + 1;
    }
}

}  // namespace data_access
