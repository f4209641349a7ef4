// A small XML element tree with its writer and a checked reader, for the framework's XML
// forms. Elements, attributes and text only: the reader skips the declaration, comments
// and processing instructions, and refuses anything else it does not understand.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

struct xml_node {
    std::wstring tag;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    // The element's text (the concatenation of its character data).
    std::wstring text;
    std::vector<std::unique_ptr<xml_node>> children;

    // Null when absent.
    const std::wstring* attribute(std::wstring_view name) const;
    void set_attribute(std::wstring_view name, std::wstring value);
    xml_node& add_child(std::wstring child_tag);
};

// The element as text, with an XML declaration when `declaration` is set, indented by two
// spaces per level; text and attribute values are escaped.
std::wstring write_xml(const xml_node& root, bool declaration = true);

// Parses one root element. Fails (false, with `error` set) on malformed text, on nesting
// deeper than max_xml_depth and on unknown entities.
inline constexpr int max_xml_depth = 200;
bool parse_xml(std::wstring_view text, xml_node& root, std::wstring& error);

}  // namespace framework
