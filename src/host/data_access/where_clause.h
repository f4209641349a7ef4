// The text forms the layer reads from callers: qualified table names, sub-field lists and
// where clauses. None of them ever becomes SQL text: names become bound values or checked
// column references, literals bound values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace data_access {

struct qualified_name {
    std::wstring database;
    std::wstring owner;
    std::wstring table;
};

// Splits at the last two '.'; fewer dots leave the leading parts empty.
qualified_name parse_qualified_name(std::wstring_view full_name);
// Joins with '.', empty leading parts left out (an empty owner between two parts stays).
std::wstring join_qualified_name(const qualified_name& name);
// A part may hold no '.', U+0000 or control character; a table part is not empty either.
bool is_valid_name_part(std::wstring_view part, bool required);

// One rule for every name and '=' on text: ASCII letters without regard to case.
bool same_name(std::wstring_view a, std::wstring_view b);

struct where_condition {
    std::wstring column;
    std::wstring literal;
};

// `cond {AND cond}`, cond = column '=' literal; column a plain name ([A-Za-z_][A-Za-z0-9_]*)
// or a double-quoted one (inner quotes doubled); literal single-quoted with inner quotes
// doubled; AND in any case; blanks anywhere between. An empty or blank text is no condition
// at all. Nothing for any other text.
std::optional<std::vector<where_condition>> parse_where_clause(std::wstring_view clause);

// "*" (every field) gives nothing; else the names between commas, blanks dropped, empty
// entries skipped.
std::optional<std::vector<std::wstring>> parse_sub_fields(std::wstring_view fields);

}  // namespace data_access
