// A small JSON value tree with its writer and a checked reader, for the framework's JSON
// forms. Object members keep their order. Numbers, booleans and null are kept as the text
// they were written as.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

struct json_value {
    enum class kind : unsigned char { null, boolean, number, string, array, object };

    kind type = kind::null;
    // The string's characters, or the literal text of a number or boolean.
    std::wstring text;
    std::vector<json_value> items;
    std::vector<std::pair<std::wstring, json_value>> members;

    // Declared here and defaulted below the class: an implicit default constructor would
    // make clang instantiate std::pair<std::wstring, json_value> while json_value is still
    // incomplete, which libstdc++ refuses.
    json_value();

    static json_value string(std::wstring s)
    {
        json_value v;
        v.type = kind::string;
        v.text = std::move(s);
        return v;
    }
    // The first member named `name`, or null.
    const json_value* member(std::wstring_view name) const;
};

inline json_value::json_value() = default;

// Compact text. Strings are escaped with \uXXXX for control characters, and characters
// outside the BMP become surrogate pairs.
std::wstring write_json(const json_value& value);

// Parses one value (white space around it allowed). Fails (false, with `error` set) on
// malformed text and on nesting deeper than max_json_depth. Surrogate-pair escapes
// combine into one character; a lone surrogate becomes U+FFFD.
inline constexpr int max_json_depth = 200;
bool parse_json(std::wstring_view text, json_value& value, std::wstring& error);

}  // namespace framework
