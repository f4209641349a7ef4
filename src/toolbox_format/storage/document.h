// Tree documents: one tree of the kind XML or JSON, and the one stream through which every
// number and truth value written into it is formatted, so that numbers look the same in
// every file whatever the process's locale.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/storage/tnode.h"

namespace lib_utbx {

class toolbox_io;

// Owns its root (empty at first) and its format stream. Not copyable; handles into its tree
// must not outlive it. Used by one thread at a time: all puts share the format stream.
class document {
public:
    // The kind decides where named properties live: xml as attributes, json as child
    // values. none is the null node's document only: it holds nothing and formats into a
    // buffer that discards everything.
    enum document_type : std::int32_t { xml = 0, json = 1, none = 2 };

    explicit document(document_type type);
    ~document();
    document(const document&) = delete;
    document& operator=(const document&) = delete;

    document_type type() const noexcept { return m_type; }
    // The start handle; its owner is this document.
    const tnode& root() const noexcept;
    // Classic locale, boolalpha, precision 17; emptied after every use. Callers that format
    // a value themselves empty it again (str(L""), clear()). Made at the first use: most
    // documents are read and never format a value.
    std::wostringstream& format_stream() const;

    // Writes the root as pretty JSON (tnode::save). A root with neither value nor children
    // writes nothing, leaves an existing entry as it was, and gives {0, empty}.
    utbx::error_type save(toolbox_io& storage, std::wstring_view entry_path) const;
    // As save, but an entry that holds exactly the bytes to be written already
    // (toolbox_io::holds) is left as it is and gives {0, empty}.
    utbx::error_type save_if_changed(toolbox_io& storage, std::wstring_view entry_path) const;

private:
    document_type m_type;
    std::unique_ptr<tnode_root> m_root;
    mutable std::unique_ptr<std::wostringstream> m_format;
};

// ---- values of tree nodes -------------------------------------------------------------------
// What the named properties are built on; content writers call them directly. All of them do
// nothing (or answer false) for the null node or a node of a document of kind none.

// The node's value, copied or converted in the classic locale: leading blanks skipped,
// trailing white space allowed, anything else left over fails; integers are 32-bit; truth
// values are "1" or "0", then "true" or "false". false when it does not convert.
bool get_value(const tnode& node, std::wstring& value);
bool get_value(const tnode& node, double& value);
bool get_value(const tnode& node, std::int32_t& value);
bool get_value(const tnode& node, bool& value);

// Sets the node's value; numbers and truth values through the document's format stream. A
// null zero-terminated text clears the value.
void put_value(const tnode& node, std::wstring_view value);
void put_value(const tnode& node, const std::wstring& value);
void put_value(const tnode& node, const wchar_t* value);
void put_value(const tnode& node, double value);
void put_value(const tnode& node, std::int32_t value);
void put_value(const tnode& node, bool value);

// Sets the attribute `name` of the node: an absent one is appended (with "<xmlattr>" made as
// the node's last child when it has none), a present one takes the text in its first
// occurrence; an empty text (or a null one) erases every attribute of that name, leaving
// "<xmlattr>" in place. Tree-library exceptions are swallowed.
void set_xml_attribute(const tnode& node, std::wstring_view name, std::wstring_view value);
void set_xml_attribute(const tnode& node, std::wstring_view name, const std::wstring& value);
void set_xml_attribute(const tnode& node, std::wstring_view name, const wchar_t* value);
void set_xml_attribute(const tnode& node, std::wstring_view name, double value);
void set_xml_attribute(const tnode& node, std::wstring_view name, std::int32_t value);
void set_xml_attribute(const tnode& node, std::wstring_view name, bool value);

}  // namespace lib_utbx
