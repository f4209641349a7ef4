/*
 * Finds, adds, moves over and erases nodes of a document's property tree through light handles
 * that pair the owning document with a node address. The editing methods are const because they
 * change the tree and not the handle. Lookups and edits turn exceptions into the null node, false
 * or no change, while the visiting methods report standard ones as results. Paths are split by
 * hand at '/', and new handles pass on the owner of the handle they came from.
 */
#include "toolbox_format/storage/tnode.h"

#include <boost/property_tree/xml_parser.hpp>

#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/tree_children_internal.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view empty_node_text = L"empty node";
constexpr std::wstring_view interrupted_text = L"interrupted";

// The node below `start` named by `path`, or null; an empty path means `start` itself.
ptree* node_or_self(const tnode& start, std::wstring_view path)
{
    // child() answers an empty path with the null node, so the meaning "this node" has to be
    // handled before it.
    if (path.empty())
        return start.node();
    const tnode found = start.child(path);
    return found.is_null() ? nullptr : found.node();
}

// Depth first, a node's own value before its children. For an element b below a, with the text "x"
// and the attribute id "7", the visitor gets ("/a/b", "x") and then ("/a/b@id", "7").
void walk_node(const ptree& node, const std::wstring& path, const tnode::walk_visitor& visitor)
{
    if (!node.data().empty())
        visitor(path, node.data());
    for (const auto& [key, child] : node) {
        if (key == xmlattr_key()) {
            for (const auto& [name, attribute] : child)
                visitor(path + L"@" + name, attribute.data());
        } else {
            walk_node(child, path + L"/" + key, visitor);
        }
    }
}

}  // namespace

path_type make_path(std::wstring_view text) { return path_type(std::wstring(text), L'/'); }

const std::wstring& xmlattr_key()
{
    static const std::wstring key = boost::property_tree::xml_parser::xmlattr<std::wstring>();
    return key;
}

const std::wstring& xmlcomment_key()
{
    static const std::wstring key = boost::property_tree::xml_parser::xmlcomment<std::wstring>();
    return key;
}

const std::wstring& xmltext_key()
{
    static const std::wstring key = boost::property_tree::xml_parser::xmltext<std::wstring>();
    return key;
}

const path_type& xmlattr_path()
{
    static const path_type path = make_path(xmlattr_key());
    return path;
}

tnode::tnode() : tnode(null_node()) {}

tnode::tnode(const tnode& base, std::initializer_list<std::wstring_view> alternatives) : tnode(null_node())
{
    for (std::wstring_view path : alternatives) {
        const tnode found = base.child(path);
        if (!found.is_null()) {
            *this = found;
            return;
        }
    }
}

const tnode& tnode::null_node()
{
    // Built once, on first use, and kept for the rest of the process; is_null() relies on its root
    // keeping one address.
    static const document none_document(document::none);
    return none_document.root();
}

// Compares addresses, not content: an existing node without value or children is not null.
bool tnode::is_null() const noexcept { return m_node == nullptr || m_node == null_node().m_node; }

tnode tnode::child(std::wstring_view path) const
{
    if (is_null() || path.empty())
        return null_node();
    try {
        // Step by step as the tree's own path walk goes ('/' between steps, a trailing one
        // ignored, an empty step a key of its own), each step looked up as the text it is, so
        // that no path object and no key string is made.
        ptree* node = m_node;
        std::size_t start = 0;
        // "x/" ends after x because `start` then equals the size, whereas "/" looks up one empty
        // key and so gives the first unnamed child.
        while (start < path.size()) {
            const std::size_t slash = path.find(L'/', start);
            const std::size_t end = slash == std::wstring_view::npos ? path.size() : slash;
            node = find_child(*node, path.substr(start, end - start));
            if (node == nullptr)
                return null_node();
            start = slash == std::wstring_view::npos ? path.size() : slash + 1;
        }
        return tnode(m_owner, node);
    } catch (...) {
        return null_node();
    }
}

tnode tnode::child_or_create(std::wstring_view path) const
{
    if (is_null() || path.empty())
        return null_node();
    const tnode found = child(path);
    return found.is_null() ? add_child(path) : found;
}

tnode tnode::add_child(std::wstring_view path) const
{
    if (is_null())
        return null_node();
    try {
        ptree* parent = m_node;
        std::wstring_view rest = path;
        // Handles all steps but the last. For "a/b/c" it descends through a and b, appending what
        // is absent, and leaves "c" in `rest`. For "a/" it leaves an empty `rest`, so an unnamed
        // child is appended below a, where child("a/") would give a itself. Steps made before an
        // exception stay in the tree.
        for (auto slash = rest.find(L'/'); slash != std::wstring_view::npos; slash = rest.find(L'/')) {
            const std::wstring key(rest.substr(0, slash));
            const auto existing = parent->find(key);
            parent = existing == parent->not_found() ? &parent->push_back({key, ptree()})->second : &existing->second;
            rest.remove_prefix(slash + 1);
        }
        return tnode(m_owner, &parent->push_back({std::wstring(rest), ptree()})->second);
    } catch (...) {
        return null_node();
    }
}

tnode tnode::insert_child_at(std::wstring_view key, const tnode& sibling) const
{
    if (is_null())
        return null_node();
    if (sibling.is_null())
        return add_child(key);
    try {
        // The handle holds an address but insert needs an iterator, so the children are searched
        // in order for the sibling's address. Inserting before the iterator that follows it puts
        // the new child right behind it, also when the sibling is last.
        for (auto it = m_node->begin(); it != m_node->end(); ++it) {
            if (&it->second == sibling.m_node)
                return tnode(m_owner, &m_node->insert(std::next(it), {std::wstring(key), ptree()})->second);
        }
    } catch (...) {
    }
    return null_node();
}

bool tnode::remove_child(std::wstring_view path) const
{
    if (is_null())
        return false;
    try {
        const auto slash = path.rfind(L'/');
        const std::wstring_view parent_path = slash == std::wstring_view::npos ? std::wstring_view() : path.substr(0, slash);
        const std::wstring key(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
        // Both "b" and "/b" leave an empty parent path, which stands for this node; "a/b" erases
        // below the first a.
        ptree* parent = node_or_self(*this, parent_path);
        return parent != nullptr && parent->erase(key) > 0;
    } catch (...) {
        return false;
    }
}

void tnode::assign(const tnode& other) const
{
    if (is_null() || other.is_null())
        return;
    try {
        ptree copy(*other.m_node);
        // The swap puts the old content into `copy`, which destroys it at the end of the block, so
        // handles to former descendants are invalid from then on. An exception while copying
        // leaves the node untouched.
        m_node->swap(copy);
    } catch (...) {
    }
}

utbx::error_type tnode::for_each_child(std::wstring_view path, const child_visitor& visitor) const
{
    if (is_null())
        return {1, std::wstring(empty_node_text)};
    try {
        ptree* start = node_or_self(*this, path);
        if (start == nullptr)
            return {};
        // The loop steps on from the current child after the visitor returns, so a visitor must
        // not erase the child it is given. Children it appends to this node are visited too.
        for (auto& [key, child] : *start) {
            if (visitor(key, tnode(m_owner, &child)))
                return {1, std::wstring(interrupted_text)};
        }
        return {};
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    }
}

utbx::error_type tnode::for_each_item(std::wstring_view path, const item_visitor& visitor) const
{
    if (is_null())
        return {1, std::wstring(empty_node_text)};
    try {
        const auto slash = path.rfind(L'/');
        ptree* parent = slash == std::wstring_view::npos ? m_node : node_or_self(*this, path.substr(0, slash));
        if (parent == nullptr)
            return {};
        const std::wstring_view key = slash == std::wstring_view::npos ? path : path.substr(slash + 1);
        // Scans the children in their order instead of looking the key up, so repeated keys come
        // in document order even with others between them.
        for (auto& [child_key, child] : *parent) {
            if (child_key == key && visitor(tnode(m_owner, &child)))
                return {1, std::wstring(interrupted_text)};
        }
        return {};
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    }
}

// The handles are collected first, so a caller can erase or add nodes while going through the
// result, which a visitor of for_each_item cannot do freely.
std::vector<tnode> tnode::items(std::wstring_view path) const
{
    std::vector<tnode> result;
    // A failure only ends the visits; what was visited before it is kept.
    (void)for_each_item(path, [&result](const tnode& item) {
        result.push_back(item);
        return false;
    });
    return result;
}

void tnode::walk(const walk_visitor& visitor) const
{
    if (is_null())
        return;
    // The empty start path reports this node's own value under "" and its own attributes as
    // "@name".
    walk_node(*m_node, std::wstring(), visitor);
}

// The base class is constructed before m_tree, so the handle starts with no node and is pointed at
// the tree in the body, once the tree exists.
tnode_root::tnode_root(document* owner) : tnode(owner, nullptr) { rebind(&m_tree); }

}  // namespace lib_utbx
