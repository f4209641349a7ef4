// The container that holds a tree node's children, for the readers and look-ups of this
// folder that need more of it than the tree library's own members give: constructing a child
// in its place, finding a child by a key that is not a std::wstring.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {
namespace {

// The tree library reaches its child container only from its own members. The explicit
// instantiation below names the library's private helper type, which the language allows
// there without access checks; each file that includes this gets its own copy, so the
// instantiation is never defined twice.
struct tree_children_tag {
    friend auto tree_children_access(tree_children_tag);
};
template <class Access>
struct expose_tree_children {
    friend auto tree_children_access(tree_children_tag) { return static_cast<Access*>(nullptr); }
};
template struct expose_tree_children<ptree::subs>;
using tree_children = std::remove_pointer_t<decltype(tree_children_access(tree_children_tag{}))>;

// Orders a stored key against a looked-up text exactly as the tree's own key order does
// (std::less of wide strings, unit by unit through the same character traits).
struct key_text_order {
    bool operator()(const std::wstring& key, std::wstring_view text) const noexcept { return std::wstring_view(key) < text; }
    bool operator()(std::wstring_view text, const std::wstring& key) const noexcept { return text < std::wstring_view(key); }
};

// The first child of `parent` with `key`, as ptree::find gives it (the earliest added of
// that key), without making a key string; null when there is none.
inline ptree* find_child(ptree& parent, std::wstring_view key)
{
    auto& by_name = tree_children::assoc(&parent);
    const auto found = by_name.find(key, key_text_order{});
    return found == by_name.end() ? nullptr : const_cast<ptree*>(&found->second);
}

}  // namespace
}  // namespace lib_utbx
