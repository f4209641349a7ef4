#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <cstdint>
#include <vector>

#include "platform/fileapi.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "runtime_support/case_fold.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/toolbox_content.h"
#include "toolbox_format/content/toolbox_content_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/tree_text.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;
using content_detail::ascii_starts_with_no_case;
using content_detail::entry_path_in;
using content_detail::file_system_path;
using content_detail::name_without_extension;
using content_detail::same_path_text;
using tool_entry = utbx::toolbox_content_view::tool_entry;

constexpr std::wstring_view version_text = L"1.0";
constexpr std::wstring_view root_group_name = L"<root>";
constexpr std::wstring_view create_toolbox_text = L"create toolbox : ";
constexpr std::wstring_view no_storage_text = L"toolbox storage not initialized";

// The tools of one toolset, in name order.
struct tool_group {
    std::wstring toolset;  // as the first of its tools (by name) spells it
    int number = 0;
    std::vector<const tool_entry*> tools;
};

// The names of one folder listing, kept back to back in one text and found through an
// open-addressed table of their places: a toolbox folder lists every tool, and is listed at
// every save, so that neither a name nor its place in the table is an allocation of its own.
class name_set {
public:
    void add(std::wstring_view name)
    {
        m_entries.push_back({m_names.size(), name.size(), hash(name)});
        m_names += name;
    }

    // Makes the names added so far findable; called once, after the last add.
    void index()
    {
        std::size_t size = 8;
        while (size < 2 * m_entries.size())
            size *= 2;
        m_slots.assign(size, 0);
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            std::size_t slot = m_entries[i].hash & (size - 1);
            while (m_slots[slot] != 0)
                slot = (slot + 1) & (size - 1);
            m_slots[slot] = i + 1;
        }
    }

    bool contains(std::wstring_view name) const
    {
        if (m_slots.empty())
            return false;
        const std::size_t h = hash(name);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = h & mask; m_slots[slot] != 0; slot = (slot + 1) & mask) {
            const entry& found = m_entries[m_slots[slot] - 1];
            if (found.hash == h && text_of(found) == name)
                return true;
        }
        return false;
    }

    bool empty() const noexcept { return m_entries.empty(); }
    std::wstring_view front() const { return text_of(m_entries.front()); }

private:
    struct entry {
        std::size_t offset;
        std::size_t length;
        std::size_t hash;
    };

    // FNV-1a over the units: names are short, and a table of a few thousand needs no more.
    static std::size_t hash(std::wstring_view name) noexcept
    {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (const wchar_t unit : name) {
            h ^= static_cast<std::uint32_t>(unit);
            h *= 0x100000001b3ULL;
        }
        return static_cast<std::size_t>(h);
    }

    std::wstring_view text_of(const entry& e) const { return std::wstring_view(m_names).substr(e.offset, e.length); }

    std::wstring m_names;
    std::vector<entry> m_entries;
    std::vector<std::size_t> m_slots;  // place in m_entries + 1; 0 for a free slot
};

// What one listing of a toolbox folder tells about the names right inside it, so that a tool
// whose folder is spelled as the toolbox path joined with a name needs no look of its own at
// the file system.
class toolbox_listing {
public:
    enum class entry {
        folder_or_file,  // there and no link: the path is its own identity
        absent,          // nothing can be there: the toolbox path is no folder that can be examined
        ask,             // a link, a pipe or device, a name not listed, or what the listing could not tell
    };

    explicit toolbox_listing(std::wstring_view toolbox)
    {
        const auto folder = file_system_path(toolbox);
        if (!folder)
            return;
        std::error_code error;
        const fs::file_status status = fs::status(*folder, error);
        // What keeps the toolbox path from being examined as a folder keeps every path in it
        // from being examined.
        if (error || !fs::is_directory(status)) {
            m_state = state::nothing_inside;
            return;
        }
        if (!list(join_path(toolbox, L"*")))
            return;
        // A folder may be listed and yet not searched; one look inside shows which.
        if (!m_folders_or_files.empty()) {
            const fs::file_status inside = fs::status(*folder / text::to_utf8(m_folders_or_files.front()), error);
            if (error || !fs::exists(inside))
                return;
        }
        m_state = state::listed;
    }

    // What lies at `name` (one path component) in the toolbox folder.
    entry at(std::wstring_view name) const
    {
        if (m_state != state::listed)
            return m_state == state::nothing_inside ? entry::absent : entry::ask;
        // A name not listed may still be found under another spelling, on a file system that
        // ignores case; a listed name that was not UTF-8 is not told apart from one with
        // U+FFFD in its place, so no name holding U+FFFD is listed (and each is asked about).
        return m_folders_or_files.contains(name) ? entry::folder_or_file : entry::ask;
    }

private:
    enum class state { unknown, nothing_inside, listed };

    // Takes in the folders and files (no links) of the listing of `pattern`; false when the
    // folder cannot be listed to its end.
    bool list(const std::wstring& pattern)
    {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        const DWORD neither = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        do {
            const std::wstring_view name(found.cFileName);
            if ((found.dwFileAttributes & neither) == 0 && !content_detail::is_dot_or_dot_dot(name) &&
                name.find(text::replacement_character) == std::wstring_view::npos)
                m_folders_or_files.add(name);
        } while (FindNextFileW(search, &found));
        const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
        FindClose(search);
        m_folders_or_files.index();
        return complete;
    }

    state m_state = state::unknown;
    name_set m_folders_or_files;
};

// Computes the tool items of one toolbox, keeping the toolbox's canonical form for all of them.
class item_writer {
public:
    explicit item_writer(std::wstring_view toolbox_path)
        : m_toolbox(toolbox_path), m_toolbox_has_root_name(has_root_name(toolbox_path)),
          m_joined_prefix(join_path(toolbox_path, L"x"))
    {
        // What join_path puts before any name that has no root of its own.
        m_joined_prefix.pop_back();
    }

    // Appends the tool's item to `out`.
    void append_item(const tool_entry& tool, std::wstring& out)
    {
        out += tool.name;
        const folder_facts facts = facts_of(tool.folder);
        const std::wstring_view folder_name = facts.file_name;
        const place where = place_of(tool.folder, facts);
        if (where == place::inside) {
            if (name_without_extension(folder_name) != tool.name)
                (out += L':') += folder_name;
            return;
        }
        if (!facts.absolute) {
            (out += L':') += tool.folder;
            return;
        }
        if (where == place::in_toolbox_path) {
            (out += L':') += folder_name;
            return;
        }
        const std::wstring relative = relative_folder(tool.folder);
        if (relative.empty()) {
            m_warnings += L"\n    WARNING : tool '" + tool.name + L"' : no folder relative to the toolbox for '" +
                          tool.folder + L"', kept as it is";
            (out += L':') += tool.folder;
            return;
        }
        (out += L':') += relative;
    }

    const std::wstring& warnings() const noexcept { return m_warnings; }

private:
    // What the item of a tool needs to know of its folder's path.
    struct folder_facts {
        std::wstring_view file_name;  // path_file_name_view
        bool has_root_name;
        bool absolute;
    };

    // Most folders are absolute paths with a root directory and no root name ("/a/b.tool",
    // not "//server/a" or a "\\?\" form): their facts come from one look at the path.
    static folder_facts facts_of(std::wstring_view folder)
    {
        const auto separator = [](wchar_t c) { return c == L'/' || c == L'\\'; };
        if (folder.size() >= 2 && separator(folder[0]) && !separator(folder[1]) && folder[1] != L'?') {
            if (separator(folder.back()))
                return {{}, false, true};
            std::size_t start = folder.size();
            while (!separator(folder[start - 1]))
                --start;
            return {folder.substr(start), false, true};
        }
        return {path_file_name_view(folder), has_root_name(folder), is_absolute_path(folder)};
    }

    enum class place {
        inside,           // the entry of that name right inside the toolbox
        in_toolbox_path,  // spelled as the toolbox path and its name, below a toolbox path that
                          // is no folder: its relative form is that name
        elsewhere,
    };

    // Whether the folder is the entry of that name right inside the toolbox, by file-system
    // identity; no for anything that is not on this system's disk (archive entries, Windows
    // forms) or cannot be examined. A folder spelled as the toolbox path joined with its name
    // is answered from the one listing of the toolbox folder wherever that can tell, so that
    // a save does not examine each of its tools.
    place place_of(const std::wstring& folder, const folder_facts& facts)
    {
        const std::wstring_view folder_name = facts.file_name;
        if (folder_name.empty() || m_toolbox_has_root_name || facts.has_root_name)
            return place::elsewhere;
        // Spelled as the toolbox path joined with its name. A relative folder is joined to the
        // toolbox path as well, which leaves the same text only for that name alone.
        const bool absolute = facts.absolute;
        const bool spelled_inside = absolute ? is_joined_to_toolbox(folder, folder_name) : folder == folder_name;
        if (spelled_inside && !m_toolbox.empty() && !content_detail::is_dot_or_dot_dot(folder_name) &&
            folder_name.find(L'\0') == std::wstring_view::npos) {
            if (!m_listing)
                m_listing.emplace(m_toolbox);
            switch (m_listing->at(folder_name)) {
            case toolbox_listing::entry::folder_or_file:
                return place::inside;
            case toolbox_listing::entry::absent:
                return place::in_toolbox_path;
            case toolbox_listing::entry::ask:
                break;
            }
        }
        const auto a = file_system_path(join_path(m_toolbox, folder_name));
        const auto b = file_system_path(absolute ? folder : join_path(m_toolbox, folder));
        if (!a || !b)
            return place::elsewhere;
        std::error_code error;
        const bool same = fs::equivalent(*a, *b, error);
        return !error && same ? place::inside : place::elsewhere;
    }

    // is_joined_path(folder, toolbox path, name), without taking the toolbox path apart again
    // for every tool: joined to a name without a root name (a file name has no separator),
    // the toolbox path always gives the same prefix.
    bool is_joined_to_toolbox(std::wstring_view folder, std::wstring_view name) const
    {
        if (has_root_name(name))
            return is_joined_path(folder, m_toolbox, name);
        return folder.size() == m_joined_prefix.size() + name.size() && folder.starts_with(m_joined_prefix) &&
               folder.ends_with(name);
    }

    std::wstring relative_folder(const std::wstring& folder)
    {
        if (!m_canonical_done) {
            m_canonical_toolbox = weakly_canonical_path(m_toolbox, m_canonical_error);
            m_canonical_done = true;
        }
        std::error_code error;
        const std::wstring canonical_folder = weakly_canonical_path(folder, error);
        std::wstring relative;
        if (!error && !m_canonical_error)
            relative = make_relative_path(canonical_folder, m_canonical_toolbox);
        // A failing file system still leaves the lexical forms to relate.
        if (relative.empty())
            relative = make_relative_path(lexically_normal_path(folder), lexically_normal_path(m_toolbox));
        return relative;
    }

    std::wstring m_toolbox;
    bool m_toolbox_has_root_name;
    std::wstring m_joined_prefix;
    std::optional<toolbox_listing> m_listing;
    bool m_canonical_done = false;
    std::wstring m_canonical_toolbox;
    std::error_code m_canonical_error;
    std::wstring m_warnings;
};

// Appends a member under its exact key: a tree path would split a key holding '/'.
tnode append_member(const tnode& parent, std::wstring_view key)
{
    return tnode(parent.owner(), &parent.node()->push_back({std::wstring(key), ptree()})->second);
}

// Copies the icon into the toolbox unless it is in place there already. Failures are passed
// over: an icon never fails a save.
void store_icon(toolbox_io& storage, std::wstring_view toolbox_path, const std::wstring& icon, std::wstring_view prefix)
{
    if (icon.empty())
        return;
    try {
        const std::wstring file_name = path_file_name(icon);
        if (file_name.empty())
            return;
        const std::wstring target_name =
            ascii_starts_with_no_case(file_name, prefix) ? file_name : std::wstring(prefix) + file_name;
        if (same_path_text(join_path(toolbox_path, target_name), icon))
            return;

        utbx::error_type error;
        std::unique_ptr<std::istream> in;
        if (storage.exists(icon)) {
            in = storage.open_read(icon, error);
        } else if (const auto source = file_system_path(icon)) {
            auto file = std::make_unique<std::ifstream>(*source, std::ios::binary);
            if (file->is_open())
                in = std::move(file);
        }
        if (!in)
            return;
        const std::wstring target = entry_path_in(toolbox_path, storage, target_name);
        std::unique_ptr<std::ostream> out = storage.open_write(target, error, true);
        if (!out)
            return;
        *out << in->rdbuf();
        if (in->bad() || out->fail())
            out->setstate(std::ios::badbit);
        else
            finish_entry(*out);
    } catch (const std::exception&) {
    }
}

// Appends the order key of `name`: keys compare byte by byte (a proper prefix first) as iless
// compares the names, each unit folded and ranked as iless takes it and written in three
// bytes, high first. Sorting many names by their keys folds each unit once, not at every
// comparison.
void append_iless_key(std::wstring_view name, std::string& keys)
{
    const std::size_t had = keys.size();
    keys.resize(had + 3 * name.size());
    char* out = keys.data() + had;
    for (const wchar_t unit : name) {
        const std::uint32_t rank = utf16_rank(FoldCase(unit));
        *out++ = static_cast<char>(rank >> 16);
        *out++ = static_cast<char>(rank >> 8);
        *out++ = static_cast<char>(rank);
    }
}

// The tools by name, in iless order; of names equal under iless the first in record order.
std::vector<const tool_entry*> tools_by_name(const std::vector<tool_entry>& tools)
{
    std::vector<const tool_entry*> by_name;
    by_name.reserve(tools.size());
    // Tools are mostly kept in name order already (as read, then added at the end); names in
    // strictly rising order are all different under iless and stay as they are.
    bool rising = true;
    for (std::size_t i = 1; i < tools.size() && rising; ++i)
        rising = iless(tools[i - 1].name, tools[i].name);
    if (rising) {
        for (const tool_entry& tool : tools)
            by_name.push_back(&tool);
        return by_name;
    }
    // Otherwise through the names' order keys, which a stable sort keeps in record order
    // where they are equal.
    std::string keys;
    std::size_t key_size = 0;
    for (const tool_entry& tool : tools)
        key_size += 3 * tool.name.size();
    keys.reserve(key_size);
    std::vector<std::size_t> key_ends;
    key_ends.reserve(tools.size());
    for (const tool_entry& tool : tools) {
        append_iless_key(tool.name, keys);
        key_ends.push_back(keys.size());
    }
    struct named {
        std::string_view key;
        const tool_entry* tool;
    };
    std::vector<named> keyed;
    keyed.reserve(tools.size());
    for (std::size_t i = 0, start = 0; i < tools.size(); start = key_ends[i++])
        keyed.push_back({std::string_view(keys).substr(start, key_ends[i] - start), &tools[i]});
    std::stable_sort(keyed.begin(), keyed.end(), [](const named& a, const named& b) { return a.key < b.key; });
    keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const named& a, const named& b) { return a.key == b.key; }),
                keyed.end());
    for (const named& entry : keyed)
        by_name.push_back(entry.tool);
    return by_name;
}

// What "toolbox.content" holds, in the order written: the properties before "toolsets", then
// each toolset group's member name and tool items. Made once, both for the tree that
// write_toolbox_content fills and for the text that save_toolbox_content writes.
struct content_layout {
    struct group {
        std::wstring member;
        // Where each item lies in item_text.
        std::vector<std::pair<std::size_t, std::size_t>> items;
    };
    std::vector<std::pair<std::wstring_view, std::wstring>> properties;
    // None for a toolbox without tools, written as "<root>" with the one item "".
    std::vector<group> groups;
    // Every item, one after the other.
    std::wstring item_text;
    std::wstring warnings;

    std::wstring_view item(const std::pair<std::size_t, std::size_t>& place) const
    {
        return std::wstring_view(item_text).substr(place.first, place.second);
    }
};

// Places the texts in the context's table in the order the members are written.
content_layout lay_out(const utbx::toolbox_content_view& record, const rc_context& context)
{
    content_layout layout;
    auto& properties = layout.properties;
    properties.emplace_back(L"version", version_text);
    if (!record.alias.empty())
        properties.emplace_back(L"alias", record.alias);
    if (!record.browsable)
        properties.emplace_back(L"browsable", L"false");
    if (!record.displayname.empty())
        properties.emplace_back(L"displayname", context.place(L"title", record.displayname));
    if (!record.description.empty())
        properties.emplace_back(L"description", context.place(L"descr", record.description));
    if (record.helpcontext > 0)
        properties.emplace_back(L"helpcontext", std::to_wstring(record.helpcontext));
    if (record.tools.empty())
        return layout;

    const std::vector<const tool_entry*> by_name = tools_by_name(record.tools);

    std::map<std::wstring_view, tool_group, iless_order> groups;
    int next_number = 1;
    std::size_t item_size = 0;
    for (const tool_entry* tool : by_name) {
        auto found = groups.find(tool->toolset);
        if (found == groups.end()) {
            tool_group group;
            group.toolset = tool->toolset;
            group.number = tool->toolset.empty() ? 0 : next_number++;
            found = groups.emplace(tool->toolset, std::move(group)).first;
        }
        found->second.tools.push_back(tool);
        item_size += tool->name.size() + 1 + tool->folder.size();
    }

    item_writer items(record.path);
    layout.item_text.reserve(item_size);
    layout.groups.reserve(groups.size());
    for (const auto& [path, group] : groups) {
        content_layout::group& written = layout.groups.emplace_back();
        written.member = group.number == 0
                             ? std::wstring(root_group_name)
                             : context.place(L"toolset" + std::to_wstring(group.number) + L".name", group.toolset);
        written.items.reserve(group.tools.size());
        for (const tool_entry* tool : group.tools) {
            const std::size_t start = layout.item_text.size();
            items.append_item(*tool, layout.item_text);
            written.items.emplace_back(start, layout.item_text.size() - start);
        }
    }
    layout.warnings = items.warnings();
    return layout;
}

// The text of "toolbox.content" in UTF-8, as the tree write_toolbox_content fills is written.
std::string content_text(const content_layout& layout)
{
    std::string out;
    out.reserve(layout.item_text.size() + 20 * layout.item_text.size() / 8 + 256);
    json_text_writer<std::string> json(out, true);
    const auto begin_group = [&json](std::wstring_view member) {
        json.key(member);
        json.begin_object();
        json.key(L"tools");
        json.begin_array();
    };
    const auto end_group = [&json] {
        json.end();
        json.end();
    };
    json.begin_object();
    for (const auto& [key, value] : layout.properties) {
        json.key(key);
        json.string(value);
    }
    json.key(L"toolsets");
    json.begin_object();
    if (layout.groups.empty()) {
        begin_group(root_group_name);
        json.string(L"");
        end_group();
    }
    for (const auto& group : layout.groups) {
        begin_group(group.member);
        for (const auto& place : group.items)
            json.string(layout.item(place));
        end_group();
    }
    json.end();
    json.end();
    out += '\n';
    return out;
}

// Removes a toolbox that create_toolbox_storage made and could not finish. Nothing was at the
// path before, so whatever is there now is the half-made toolbox.
void remove_half_made(toolbox_io& storage, std::wstring_view path)
{
    storage.discard_changes();
    if (const auto made = file_system_path(path)) {
        std::error_code ignored;
        fs::remove_all(*made, ignored);
    }
}

}  // namespace

bool iless(std::wstring_view a, std::wstring_view b) noexcept
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Names sorted side by side share long stretches; equal units need no folding.
        if (a[i] == b[i])
            continue;
        const std::uint32_t x = utf16_rank(FoldCase(a[i]));
        const std::uint32_t y = utf16_rank(FoldCase(b[i]));
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

std::wstring write_toolbox_content(const utbx::toolbox_content_view& record, const tnode& root,
                                   const rc_context& context)
{
    content_layout layout = lay_out(record, context);
    for (auto& [key, value] : layout.properties)
        put_value(append_member(root, key), value);
    const tnode toolsets = append_member(root, L"toolsets");
    if (layout.groups.empty()) {
        put_value(append_member(toolsets, root_group_name).add_child(L"tools").add_child(L""), L"");
        return {};
    }
    for (const auto& group : layout.groups) {
        ptree& tools = *append_member(toolsets, group.member).add_child(L"tools").node();
        for (const auto& place : group.items)
            tools.push_back({std::wstring(), ptree(std::wstring(layout.item(place)))});
    }
    return std::move(layout.warnings);
}

namespace {

// A record read with a localization holds that language's texts; the primary resource file
// gets the primary text back for every text the record still holds as the localization gave
// it: under the same key, else the one replaced text that was localized so (a toolset's key
// follows its place in the list, which may have changed).
void keep_primary_texts(const utbx::toolbox_content_view& record, rc_resources& resources)
{
    if (record.replaced_texts.empty())
        return;
    std::vector<std::pair<std::wstring, std::wstring>> kept;
    for (const auto& [key, text] : resources.entries()) {
        const utbx::toolbox_content_view::replaced_text* chosen = nullptr;
        bool ambiguous = false;
        for (const auto& replaced : record.replaced_texts) {
            if (replaced.localized != text)
                continue;
            if (replaced.key == key) {
                chosen = &replaced;
                ambiguous = false;
                break;
            }
            ambiguous = chosen != nullptr && chosen->primary != replaced.primary;
            chosen = chosen == nullptr ? &replaced : chosen;
        }
        if (chosen != nullptr && !ambiguous)
            kept.emplace_back(key, chosen->primary);
    }
    for (auto& [key, primary] : kept)
        resources.keep_primary(key, std::move(primary));
}

}  // namespace

utbx::error_type save_toolbox_content(std::wstring_view toolbox_path, std::wstring_view resource_folder,
                                      const utbx::toolbox_content_view& record)
{
    if (!record.storage)
        return {1, std::wstring(no_storage_text)};
    toolbox_io& storage = *record.storage;
    try {
        rc_resources resources;
        const content_layout layout = lay_out(record, rc_context{&resources, false});
        if (resource_folder.empty())
            keep_primary_texts(record, resources);

        const std::wstring resource_path = resource_folder.empty()
                                               ? entry_path_in(toolbox_path, storage, toolbox_resources_name)
                                               : join_path(resource_folder, toolbox_resources_name);
        if (resource_folder.empty()) {
            const std::wstring content_path = entry_path_in(toolbox_path, storage, toolbox_content_name);
            utbx::error_type written = save_json_text(storage, content_path, [&layout] { return content_text(layout); });
            if (written.failed())
                return written;
            store_icon(storage, toolbox_path, record.icon, toolbox_icon_prefix);
            store_icon(storage, toolbox_path, record.dark_icon, toolbox_dark_icon_prefix);
        }
        // Most saves change the tool list and not the texts; beside the content file just
        // written, a resource file that stays the same is left as it is.
        utbx::error_type result = resource_folder.empty() ? resources.save_if_changed(storage, resource_path)
                                                          : resources.save(storage, resource_path);
        if (result.ok())
            result.message = layout.warnings;
        return result;
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    }
}

utbx::error_type create_toolbox_storage(utbx::toolbox_content_view& record)
{
    const std::wstring refusal = std::wstring(create_toolbox_text) + record.path;
    const auto target = file_system_path(record.path);
    if (!record.storage || !target)
        return {1, refusal};
    std::error_code error;
    const fs::file_status status = fs::symlink_status(*target, error);
    // Only an answer that something is there stops the creation; a failed examination does not.
    if (fs::exists(status))
        return {1, refusal};
    if (!record.storage->initialize(record.path, true))
        return {1, refusal};

    utbx::error_type result = save_toolbox_content(record.path, L"", record);
    if (result.ok())
        result = record.storage->commit_changes();
    if (result.failed())
        remove_half_made(*record.storage, record.path);
    return result;
}

}  // namespace lib_utbx
