// Resource-string tables: the display texts of a toolbox or tool kept apart from the records
// that use them. A record holds the text itself or the reference "$rc:" + key; the table,
// stored as an ".rc" file beside the content file ("toolbox.content.rc", "tool.content.rc"),
// holds the text of every reference.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "runtime_support/error_type.h"
#include "toolbox_format/parameters/utf16_order.h"

namespace lib_utbx {

class toolbox_io;

// The prefix of every reference, compared exactly.
inline constexpr std::wstring_view rc_prefix = L"$rc:";

// "$rc:" followed by `key`.
std::wstring make_rc_key(std::wstring_view key);

// Keys in the table carry the prefix; keys in ".rc" files and keys given to set do not. Keys
// compare exactly and are kept in UTF-16 code-unit order; besides, the table remembers the
// order in which keys were first added. A key may hold any character, '/' too: it is one key
// in the file and never a path below "map". A plain value, used by one thread at a time.
class rc_resources {
public:
    using map_type = std::map<std::wstring, std::wstring, utf16_less>;
    using entry = map_type::value_type;
    using order_type = std::list<map_type::const_iterator>;
    using visitor = std::function<void(std::wstring_view key, const std::wstring& text)>;

    rc_resources() = default;
    // A copy has its own order, pointing into its own entries.
    rc_resources(const rc_resources& other);
    rc_resources& operator=(const rc_resources& other);
    rc_resources(rc_resources&&) noexcept = default;
    rc_resources& operator=(rc_resources&&) noexcept = default;

    // Stores `text` under "$rc:" + key and gives the entry. A new key is appended to the
    // order; an existing one gets the new text and keeps its place in the order. A null
    // text is an empty one.
    const entry& set(std::wstring_view key, const std::wstring& text);
    const entry& set(std::wstring_view key, const wchar_t* text);
    const entry& set(std::wstring_view key, std::wstring_view text);

    // The text stored under `reference` (a full key, prefix included); null when the table
    // is empty, the reference is empty, does not start with "$rc:" or is not a key.
    const std::wstring* find(std::wstring_view reference) const;

    // {true, the stored text} for a reference find knows; {false, reference.c_str()}
    // otherwise, so that an unresolved text is used as it is.
    std::pair<bool, const wchar_t*> resolve(const std::wstring& reference) const;

    // Removes the entry of `reference` and its place in the order; false when the text is
    // shorter than the prefix, does not start with it, or is not a key.
    bool erase(std::wstring_view reference);

    // Calls `visit` with every key (without the prefix) and its text, in key order.
    void for_each(const visitor& visit) const;

    // Copies every entry of `other` whose key is not here, in `other`'s key order, each
    // appended to the order; keys present keep their own text. Gives the number copied.
    std::size_t merge(const rc_resources& other);

    // Reads the ".rc" file at `entry_path` into `table`: every member of "map", in file
    // order, is set (so a later duplicate wins; an object or array member gives an empty
    // text). A read or parse failure is returned as the document layer reports it and
    // leaves `table` as it was; a file without "map" is success.
    static utbx::error_type load_file(toolbox_io& storage, std::wstring_view entry_path, rc_resources& table);

    // Reads the primary file into this table, then lets `second_path` (a localized file)
    // replace the texts of keys already here; its other keys are not added. A failed
    // primary read is the result. No second file is read when `second_path` is empty or the
    // same text as `primary_path`; a second file that cannot be read gives code 0 with its
    // message, the primary texts kept. The table remembers the primary texts it replaced:
    // a save writes the primary text of every key that still holds its localized text, so
    // that a table read in one language and saved never puts that language's texts into the
    // primary file.
    utbx::error_type load(toolbox_io& storage, std::wstring_view primary_path, std::wstring_view second_path);

    // Writes the table as an ".rc" file, overwriting: {"map": {key: text, ...}} in key order,
    // pretty JSON in UTF-8; an empty table writes "map" as an empty string. The document
    // layer's result, or {1, message} for an exception on the way.
    utbx::error_type save(toolbox_io& storage, std::wstring_view entry_path) const;
    // As save, but a file that holds exactly these bytes already is left as it is
    // (document::save_if_changed).
    utbx::error_type save_if_changed(toolbox_io& storage, std::wstring_view entry_path) const;

    // Calls `visit` with the full key, the primary text and the localized text of every key
    // whose primary text the localized file replaced, in key order.
    void for_each_replaced(
        const std::function<void(const std::wstring& key, const std::wstring& primary, const std::wstring& localized)>&
            visit) const;
    // Makes `primary` the text a save writes for `reference` while the table still holds the
    // text it holds now; false for a reference that is not a key.
    bool keep_primary(std::wstring_view reference, std::wstring primary);

    bool empty() const noexcept { return m_entries.empty(); }
    std::size_t size() const noexcept { return m_entries.size(); }
    const map_type& entries() const noexcept { return m_entries; }
    // One position per key, in the order in which the keys were first added.
    const order_type& order() const noexcept { return m_order; }

private:
    // `save` or `save_if_changed` of the document that holds the table.
    template <class Save>
    utbx::error_type save_with(Save save) const;

    struct replaced_text {
        std::wstring primary;
        std::wstring localized;
    };

    map_type m_entries;
    order_type m_order;
    // Full key to the primary text a localized file replaced, and the text it gave.
    std::map<std::wstring, replaced_text, utf16_less> m_replaced;
};

// What a content writer is given for its texts. Every text goes into the table; the record
// gets the reference, or with `inline_text` the text itself.
struct rc_context {
    rc_resources* resources = nullptr;  // not owned
    bool inline_text = false;

    // Sets `text` under `key` in the table and gives what the record stores: the table's
    // text with `inline_text`, else the reference "$rc:" + key. Without a table the text.
    std::wstring place(std::wstring_view key, std::wstring_view text) const;
};

}  // namespace lib_utbx
