// Handles to the nodes of a tree document: every content file the toolbox-format code reads
// or writes is held as a tree of keyed nodes with text values (a wide property tree).
//
// An absent node is the one shared null node rather than an error, so that lookups chain
// (the child of a missing child is the null node again) and every operation on it is
// harmless: it gives the null node, false, nothing, or the result {1, "empty node"}.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "platform/oleauto.h"
#include "runtime_support/error_type.h"

namespace lib_utbx {

class document;
class toolbox_io;

// Keys and values are wide texts. Keys may repeat and compare exactly. The children keep
// the order in which they were added, except that insert_child_at places a child right
// after its sibling. A child with an empty key is a JSON array item. In XML documents the
// child "<xmlattr>" holds a node's attributes, "<xmlcomment>" and "<xmltext>" children its
// comments and text pieces.
using ptree = boost::property_tree::wptree;

// A tree path whose steps are separated by '/'. The tree library's default separator, the
// full stop, appears inside keys ("toolbox.content") and has no meaning here.
using path_type = ptree::path_type;
path_type make_path(std::wstring_view text);

// The tree library's special keys, and the path "<xmlattr>".
const std::wstring& xmlattr_key();
const std::wstring& xmlcomment_key();
const std::wstring& xmltext_key();
const path_type& xmlattr_path();

// What find_text reports: `text` refers to the stored value itself (valid until that value
// changes), or to a shared empty text when nothing was found.
struct found_text {
    bool found;
    const std::wstring& text;
};

// A copyable handle: the document whose tree holds the node, and the node (not owned). A
// handle stays valid while its document lives and its node has not been destroyed: erasing
// the node or an ancestor, replacing an ancestor's content (assign, parsing into it) or
// deleting the document invalidates it. A document and every handle into it belong to one
// thread at a time; the null node is shared and never modified.
//
// Paths are '/'-separated texts. At every step the first child with the key is taken: the
// earliest added one (for parsed trees the first in document order; a child inserted next
// to a sibling counts as added last). Handles returned for found or new nodes carry this
// node's owner; handles for absent nodes are copies of the null node.
class tnode {
public:
    using child_visitor = std::function<bool(const std::wstring& key, const tnode& child)>;
    using item_visitor = std::function<bool(const tnode& item)>;
    using walk_visitor = std::function<void(const std::wstring& path, const std::wstring& value)>;

    // The null node.
    tnode();
    tnode(document* owner, ptree* node) noexcept : m_owner(owner), m_node(node) {}
    // The first of `alternatives`, in order, at which child() of `base` finds a node; the
    // null node when none does.
    tnode(const tnode& base, std::initializer_list<std::wstring_view> alternatives);
    tnode(const tnode&) = default;
    tnode& operator=(const tnode&) = default;
    // Releases nothing: the document owns the tree.
    virtual ~tnode() = default;

    // The root of a process-wide document of kind none, made on first use.
    static const tnode& null_node();
    bool is_null() const noexcept;

    document* owner() const noexcept { return m_owner; }
    ptree* node() const noexcept { return m_node; }

    // ---- navigation ----------------------------------------------------------------------

    // The node at `path`; the null node for an empty path, a missing step or any exception.
    tnode child(std::wstring_view path) const;
    // child(path) when that finds a node, else the path made as by add_child and the new
    // node; the null node for an empty path or any exception.
    tnode child_or_create(std::wstring_view path) const;
    // Always appends a new empty node. Every step but the last takes the first child with
    // the key, or appends one; the last key is appended even when a child has it already.
    // An empty path appends an unnamed child (a new array item).
    tnode add_child(std::wstring_view path) const;
    // A new empty child with `key` right after `sibling`, a child of this node. A null
    // sibling appends as add_child(key); a sibling of another parent inserts nothing and
    // gives the null node.
    tnode insert_child_at(std::wstring_view key, const tnode& sibling) const;
    // Erases every child whose key is the last step of `path`, below the node named by the
    // steps before it (this node when there are none). true when one was erased; false for
    // a missing parent or any exception.
    bool remove_child(std::wstring_view path) const;
    // Replaces this node's value and children by a deep copy of `other`'s, made first, so
    // `other` may lie inside this node. The node keeps its key and place. Nothing happens
    // when either handle is null.
    void assign(const tnode& other) const;

    // Calls `visitor` with the key and a handle of every child of the node at `path` (this
    // node for an empty path), in order. {0, empty} at the end, also when the path names no
    // node; {1, "interrupted"} when the visitor answered true; {1, text} when the tree
    // library or the visitor threw a standard exception (other exceptions pass through).
    utbx::error_type for_each_child(std::wstring_view path, const child_visitor& visitor) const;
    // Visits every child whose key is the text after the last '/' of `path`, below the node
    // at the text before it (this node when there is no '/' or nothing before it): "x/"
    // visits the items of the array x, "a/b" every b of the first a, "" this node's own
    // array items. Results as for_each_child.
    utbx::error_type for_each_item(std::wstring_view path, const item_visitor& visitor) const;
    // The nodes for_each_item visits, in order (its result dropped).
    std::vector<tnode> items(std::wstring_view path) const;
    // Reports every node with a non-empty value as (path, value): the children of this node
    // as "/a", "/a/b", the attributes in an "<xmlattr>" child as path "@" name (with any
    // value, empty too), not descending into "<xmlattr>" itself.
    void walk(const walk_visitor& visitor) const;

    // ---- named properties ----------------------------------------------------------------
    // In an XML document a property is an attribute (the child `name` of "<xmlattr>"); in
    // a JSON document it is the value of the child at `name`. Gets answer false (and leave
    // their out-argument as it was) for an absent property, the null node, a document of
    // kind none or a text that does not convert; numbers are read in the classic locale.
    // Puts and removals do nothing there and return this node.

    found_text find_text(std::wstring_view name) const;
    bool get_text(std::wstring_view name, std::wstring& text) const;
    // Frees the string *text held before and stores a new one; false when allocation fails.
    bool get_bstr(std::wstring_view name, BSTR* text) const;
    bool get_int(std::wstring_view name, std::int32_t& value) const;
    bool get_double(std::wstring_view name, double& value) const;
    // "1" or "0", then "true" or "false".
    bool get_bool(std::wstring_view name, bool& value) const;

    // XML: sets the attribute; an empty text erases it. JSON: the child (made when absent)
    // gets the text as value, an empty one too. A null pointer counts as an empty text.
    const tnode& put_text(std::wstring_view name, std::wstring_view text) const;
    const tnode& put_text(std::wstring_view name, const std::wstring& text) const;
    const tnode& put_text(std::wstring_view name, const wchar_t* text) const;
    // Formatted through the document's format stream: classic locale, 17 significant digits,
    // truth values as "true" and "false".
    const tnode& put_int(std::wstring_view name, std::int32_t value) const;
    const tnode& put_double(std::wstring_view name, double value) const;
    const tnode& put_bool(std::wstring_view name, bool value) const;
    // XML: erases every attribute `name`; JSON: remove_child(name).
    const tnode& remove_property(std::wstring_view name) const;

    // This node's own value as a new string in *value (the old one freed); false for the
    // null node or when allocation fails.
    bool get_value(BSTR* value) const;

    // ---- text ----------------------------------------------------------------------------

    // The node's JSON text; with a key, the node written as the value of that one member.
    // Empty for the null node or when the tree cannot be written.
    std::wstring to_json(std::wstring_view key, bool pretty) const;
    // The node's XML text; with a key, the node written as an element of that name with its
    // attributes. Empty for the null node or on any failure.
    std::wstring to_xml(std::wstring_view key) const;
    // Parses XML text into this node (parse_text). {1, "empty node"} for the null node.
    utbx::error_type load_xml(std::wstring_view text, bool trim_whitespace) const;

    // Reads the entry as text (UTF-8 unless a byte-order mark says otherwise) and parses it
    // into `target`, dropping "//" comment lines from JSON. A parse failure keeps its code
    // and gets the message entry_path ":" parser message; a read failure is returned as the
    // text entry functions give it.
    static utbx::error_type load(toolbox_io& storage, std::wstring_view entry_path, bool xml,
                                 bool trim_whitespace, const tnode& target);
    // Writes `node` as pretty JSON in UTF-8 without a byte-order mark, overwriting the entry.
    // {1, "empty node"} for the null node; the storage's result when it cannot open the
    // entry; {5, D(5) " save file: '" entry "' : " reason} when the tree cannot be written
    // or the write fails, the old entry then left as it was.
    static utbx::error_type save(const tnode& node, toolbox_io& storage, std::wstring_view entry_path);

protected:
    void rebind(ptree* node) noexcept { m_node = node; }

private:
    document* m_owner;
    ptree* m_node;
};

// The root handle of a document: holds the root tree node itself, so destroying it destroys
// the whole tree. Only document makes and deletes one.
class tnode_root final : public tnode {
public:
    explicit tnode_root(document* owner);
    tnode_root(const tnode_root&) = delete;
    tnode_root& operator=(const tnode_root&) = delete;

private:
    ptree m_tree;
};

}  // namespace lib_utbx
