/*
 * Reads and writes text, numbers and truth values on the nodes of XML and JSON trees. Typed reads
 * first find the text and then convert it; typed writes format the value through the owning
 * document's stream and then follow the plain text path. Named properties branch on the document's
 * kind, while node values do not. The holds_values check comes before formatting or branching,
 * because both dereference the node's owner.
 */
#include "toolbox_format/storage/document.h"

#include <limits>
#include <locale>

#include <boost/property_tree/stream_translator.hpp>

#include "toolbox_format/storage/tree_children_internal.h"

namespace lib_utbx {
namespace {

// The format stream of a none document writes here and nothing is kept.
class discarding_buffer final : public std::wstreambuf {
protected:
    // Refusing the character makes the inserting stream set its badbit, so later insertions do
    // nothing until clear() is called. The buffer stores nothing, which lets the none documents
    // share one.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char_type*, std::streamsize) override { return 0; }
};

discarding_buffer& shared_discarding_buffer()
{
    static discarding_buffer buffer;
    return buffer;
}

const std::wstring& shared_empty_text()
{
    // Static so that the returned reference stays valid after the call.
    static const std::wstring empty;
    return empty;
}

bool holds_values(const tnode& node)
{
    return !node.is_null() && node.owner() != nullptr && node.owner()->type() != document::none;
}

// Dereferences the owner unchecked: call it only after holds_values has answered true.
bool is_xml(const tnode& node) { return node.owner()->type() == document::xml; }

// The tree library's stream conversion, always in the classic locale: the files are written
// in it, and a host that sets a comma-decimal global locale must still read them back.
template <class T>
bool convert(const std::wstring& text, T& value)
{
    // The caller's value is assigned only on success, so a default placed there survives a
    // failure. For an int32, "12" gives 12, while "12.5" stops at the point and fails; for a
    // double, "3,5" fails in the same way at the comma.
    try {
        using translator = boost::property_tree::stream_translator<wchar_t, std::char_traits<wchar_t>,
                                                                   std::allocator<wchar_t>, T>;
        const auto converted = translator(std::locale::classic()).get_value(text);
        if (!converted)
            return false;
        value = *converted;
        return true;
    } catch (...) {
        return false;
    }
}

template <class T>
std::wstring format(const tnode& node, T value)
{
    // The stream is shared by all writes of the document, so it must be left empty: without str(),
    // writing 1 and then 2 would give "12". clear() drops error flags that would otherwise silence
    // later insertions.
    std::wostringstream& stream = node.owner()->format_stream();
    stream << value;
    std::wstring text = stream.str();
    stream.str(std::wstring());
    stream.clear();
    return text;
}

ptree* attributes_of(const tnode& node)
{
    // The attributes are the children of one child keyed xmlattr_key(). The result points into the
    // tree, so it is valid only while that child exists.
    const auto found = node.node()->find(xmlattr_key());
    return found == node.node()->not_found() ? nullptr : &found->second;
}

bool copy_to_bstr(const std::wstring& text, BSTR* target)
{
    // The length must fit a UINT, and so must its size in bytes: with a two-byte wchar_t the limit
    // is 2147483647 characters.
    if (target == nullptr || text.size() > std::numeric_limits<UINT>::max() / sizeof(wchar_t))
        return false;
    // The copy is made before the old string is freed, so a failed allocation leaves the target as
    // it was. Passing the length keeps embedded null characters.
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy == nullptr)
        return false;
    // The target must hold null or a BSTR it owns, since an uninitialized pointer would be freed
    // here. The buffer of the source text is not a BSTR and is left alone.
    if (*target != nullptr && *target != text.c_str())
        SysFreeString(*target);
    *target = copy;
    return true;
}

template <class T>
bool get_converted(const tnode& node, std::wstring_view name, T& value)
{
    const found_text found = node.find_text(name);
    return found.found && convert(found.text, value);
}

}  // namespace

// ---- document -------------------------------------------------------------------------------

document::document(document_type type)
    : m_type(type), m_root(std::make_unique<tnode_root>(this))
{
    // The null node's document is shared by every thread: its stream is made here, never
    // lazily.
    if (type == none)
        format_stream();
}

std::wostringstream& document::format_stream() const
{
    if (m_format)
        return *m_format;
    // Set up in a local first, so an exception on the way leaves m_format empty and the next call
    // starts again.
    auto stream = std::make_unique<std::wostringstream>();
    if (m_type == none) {
        // The cast reaches the base class's rdbuf, which replaces the buffer; the string stream's
        // own rdbuf hides it. str() still reads the built-in buffer and so stays empty.
        static_cast<std::wios&>(*stream).rdbuf(&shared_discarding_buffer());
    } else {
        stream->imbue(std::locale::classic());
        stream->setf(std::ios::boolalpha);
        // 17 significant digits are enough to read the same double back; 0.1 is written as
        // 0.10000000000000001.
        stream->precision(17);
    }
    m_format = std::move(stream);
    return *m_format;
}

document::~document() = default;

const tnode& document::root() const noexcept { return *m_root; }

// ---- node values ----------------------------------------------------------------------------

bool get_value(const tnode& node, std::wstring& value)
{
    if (!holds_values(node))
        return false;
    value = node.node()->data();
    return true;
}

bool get_value(const tnode& node, double& value) { return holds_values(node) && convert(node.node()->data(), value); }

bool get_value(const tnode& node, std::int32_t& value)
{
    return holds_values(node) && convert(node.node()->data(), value);
}

bool get_value(const tnode& node, bool& value) { return holds_values(node) && convert(node.node()->data(), value); }

void put_value(const tnode& node, std::wstring_view value)
{
    if (holds_values(node))
        node.node()->data().assign(value);
}

void put_value(const tnode& node, const std::wstring& value) { put_value(node, std::wstring_view(value)); }

// Without this overload a wide literal would choose the bool one, because pointer to bool is a
// standard conversion and ranks above the conversion to a string view; the node would then hold
// "true".
void put_value(const tnode& node, const wchar_t* value)
{
    // Building a string view from a null pointer is undefined, so null becomes the empty view.
    put_value(node, value == nullptr ? std::wstring_view() : std::wstring_view(value));
}

void put_value(const tnode& node, double value)
{
    // Checked here although the text overload checks too, because format needs the owner before
    // that call is made.
    if (holds_values(node))
        put_value(node, format(node, value));
}

void put_value(const tnode& node, std::int32_t value)
{
    if (holds_values(node))
        put_value(node, format(node, value));
}

void put_value(const tnode& node, bool value)
{
    if (holds_values(node))
        put_value(node, format(node, value));
}

void set_xml_attribute(const tnode& node, std::wstring_view name, std::wstring_view value)
{
    if (!holds_values(node))
        return;
    // Only tree-library errors are caught below; running out of memory still reaches the caller.
    try {
        const std::wstring key(name);
        ptree* attributes = attributes_of(node);
        // Handled before the attribute child is created, so clearing an attribute on a node
        // without any adds nothing to the tree.
        if (value.empty()) {
            if (attributes != nullptr)
                attributes->erase(key);
            return;
        }
        // The pointer must refer to the pair stored in the tree, not to the temporary passed in,
        // or the attribute added below would be lost.
        if (attributes == nullptr)
            attributes = &node.node()->push_back({xmlattr_key(), ptree()})->second;
        const auto existing = attributes->find(key);
        if (existing != attributes->not_found())
            existing->second.data().assign(value);
        else
            attributes->push_back({key, ptree(std::wstring(value))});
    } catch (const boost::property_tree::ptree_error&) {
    }
}

void set_xml_attribute(const tnode& node, std::wstring_view name, const std::wstring& value)
{
    set_xml_attribute(node, name, std::wstring_view(value));
}

void set_xml_attribute(const tnode& node, std::wstring_view name, const wchar_t* value)
{
    set_xml_attribute(node, name, value == nullptr ? std::wstring_view() : std::wstring_view(value));
}

void set_xml_attribute(const tnode& node, std::wstring_view name, double value)
{
    if (holds_values(node))
        set_xml_attribute(node, name, format(node, value));
}

void set_xml_attribute(const tnode& node, std::wstring_view name, std::int32_t value)
{
    if (holds_values(node))
        set_xml_attribute(node, name, format(node, value));
}

void set_xml_attribute(const tnode& node, std::wstring_view name, bool value)
{
    if (holds_values(node))
        set_xml_attribute(node, name, format(node, value));
}

// ---- named properties -----------------------------------------------------------------------

found_text tnode::find_text(std::wstring_view name) const
{
    // The guard must come before the kind is tested, as is_xml relies on an owner.
    if (!holds_values(*this))
        return {false, shared_empty_text()};
    try {
        if (is_xml(*this)) {
            ptree* attributes = attributes_of(*this);
            if (attributes == nullptr)
                return {false, shared_empty_text()};
            const ptree* found = find_child(*attributes, name);
            if (found == nullptr)
                return {false, shared_empty_text()};
            return {true, found->data()};
        }
        const tnode found = child(name);
        if (found.is_null())
            return {false, shared_empty_text()};
        return {true, found.node()->data()};
    } catch (...) {
        // An exception during the lookup is reported as an absent property.
        return {false, shared_empty_text()};
    }
}

bool tnode::get_text(std::wstring_view name, std::wstring& text) const
{
    // A present but empty value counts as found and gives true with empty text; get_int on the
    // same property gives false, as there are no digits to convert.
    const found_text found = find_text(name);
    if (!found.found)
        return false;
    text = found.text;
    return true;
}

bool tnode::get_bstr(std::wstring_view name, BSTR* text) const
{
    const found_text found = find_text(name);
    return found.found && copy_to_bstr(found.text, text);
}

bool tnode::get_int(std::wstring_view name, std::int32_t& value) const { return get_converted(*this, name, value); }

bool tnode::get_double(std::wstring_view name, double& value) const { return get_converted(*this, name, value); }

bool tnode::get_bool(std::wstring_view name, bool& value) const { return get_converted(*this, name, value); }

const tnode& tnode::put_text(std::wstring_view name, std::wstring_view text) const
{
    if (!holds_values(*this))
        return *this;
    // Empty text differs by kind: in XML it erases the attribute, so a later get_text answers
    // false, while in JSON the child stays with an empty value.
    if (is_xml(*this))
        set_xml_attribute(*this, name, text);
    else
        put_value(child_or_create(name), text);
    return *this;
}

const tnode& tnode::put_text(std::wstring_view name, const std::wstring& text) const
{
    return put_text(name, std::wstring_view(text));
}

const tnode& tnode::put_text(std::wstring_view name, const wchar_t* text) const
{
    // Null acts as empty text, so on an XML node it erases the attribute.
    return put_text(name, text == nullptr ? std::wstring_view() : std::wstring_view(text));
}

const tnode& tnode::put_int(std::wstring_view name, std::int32_t value) const
{
    // The value 7 becomes the text "7" and then takes put_text's path. The check comes first
    // because format uses the owner.
    return holds_values(*this) ? put_text(name, format(*this, value)) : *this;
}

const tnode& tnode::put_double(std::wstring_view name, double value) const
{
    return holds_values(*this) ? put_text(name, format(*this, value)) : *this;
}

const tnode& tnode::put_bool(std::wstring_view name, bool value) const
{
    // Stored as the word "true" or "false", from the stream's boolalpha setting, and get_bool
    // reads both back.
    return holds_values(*this) ? put_text(name, format(*this, value)) : *this;
}

const tnode& tnode::remove_property(std::wstring_view name) const
{
    if (!holds_values(*this))
        return *this;
    if (!is_xml(*this)) {
        remove_child(name);
        return *this;
    }
    try {
        // Erases every attribute of that name; with none present nothing changes.
        if (ptree* attributes = attributes_of(*this))
            attributes->erase(std::wstring(name));
    } catch (...) {
    }
    return *this;
}

// Needs only a node and no owner, since nothing is formatted and the document's kind plays no
// part.
bool tnode::get_value(BSTR* value) const { return !is_null() && copy_to_bstr(m_node->data(), value); }

}  // namespace lib_utbx
