#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "platform/text.h"
#include "runtime_support/case_fold.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/toolbox_content.h"
#include "toolbox_format/content/toolbox_content_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"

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
        fs::directory_iterator it(*folder, error);
        for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
            if (is_folder_or_file(*it)) {
                const std::string& path = it->path().native();
                m_folders_or_files.insert(path.substr(path.rfind('/') + 1));
            }
        }
        if (error)
            return;
        // A folder may be listed and yet not searched; one look inside shows which.
        if (!m_folders_or_files.empty()) {
            const fs::file_status inside = fs::status(*folder / *m_folders_or_files.begin(), error);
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
        // ignores case.
        return m_folders_or_files.count(text::to_utf8(name)) > 0 ? entry::folder_or_file : entry::ask;
    }

private:
    enum class state { unknown, nothing_inside, listed };

    // A folder or file and no link, by the type its listing gave; an entry listed without a
    // type is examined on its own.
    static bool is_folder_or_file(const fs::directory_entry& found)
    {
        std::error_code error;
        if (found.is_symlink(error) || error)
            return false;
        if (found.is_directory(error))
            return true;
        return !error && found.is_regular_file(error);
    }

    state m_state = state::unknown;
    std::unordered_set<std::string> m_folders_or_files;
};

// Computes the tool items of one toolbox, keeping the toolbox's canonical form for all of them.
class item_writer {
public:
    explicit item_writer(std::wstring_view toolbox_path) : m_toolbox(toolbox_path) {}

    std::wstring item(const tool_entry& tool)
    {
        const std::wstring folder_name = path_file_name(tool.folder);
        const place where = place_of(tool.folder, folder_name);
        if (where == place::inside) {
            if (name_without_extension(folder_name) == tool.name)
                return tool.name;
            return tool.name + L":" + folder_name;
        }
        if (!is_absolute_path(tool.folder))
            return tool.name + L":" + tool.folder;
        std::wstring relative = where == place::in_toolbox_path ? folder_name : relative_folder(tool.folder);
        if (relative.empty()) {
            m_warnings += L"\n    WARNING : tool '" + tool.name + L"' : no folder relative to the toolbox for '" +
                          tool.folder + L"', kept as it is";
            return tool.name + L":" + tool.folder;
        }
        return tool.name + L":" + relative;
    }

    const std::wstring& warnings() const noexcept { return m_warnings; }

private:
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
    place place_of(const std::wstring& folder, const std::wstring& folder_name)
    {
        if (folder_name.empty() || has_root_name(m_toolbox) || has_root_name(folder))
            return place::elsewhere;
        const std::wstring inside = join_path(m_toolbox, folder_name);
        const std::wstring given = is_absolute_path(folder) ? folder : join_path(m_toolbox, folder);
        if (given == inside && !m_toolbox.empty() && folder_name != L"." && folder_name != L".." &&
            folder_name.find(L'\0') == std::wstring::npos) {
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
        const auto a = file_system_path(inside);
        const auto b = file_system_path(given);
        if (!a || !b)
            return place::elsewhere;
        std::error_code error;
        const bool same = fs::equivalent(*a, *b, error);
        return !error && same ? place::inside : place::elsewhere;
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
    root.put_text(L"version", version_text);
    if (!record.alias.empty())
        root.put_text(L"alias", record.alias);
    if (!record.browsable)
        root.put_bool(L"browsable", false);
    if (!record.displayname.empty())
        root.put_text(L"displayname", context.place(L"title", record.displayname));
    if (!record.description.empty())
        put_value(root.add_child(L"description"), context.place(L"descr", record.description));
    if (record.helpcontext > 0)
        root.put_int(L"helpcontext", record.helpcontext);

    const tnode toolsets = root.add_child(L"toolsets");
    if (record.tools.empty()) {
        put_value(append_member(toolsets, root_group_name).add_child(L"tools").add_child(L""), L"");
        return {};
    }

    std::map<std::wstring_view, const tool_entry*, iless_order> by_name;
    for (const tool_entry& tool : record.tools)
        by_name.try_emplace(tool.name, &tool);
    std::map<std::wstring_view, tool_group, iless_order> groups;
    int next_number = 1;
    for (const auto& [name, tool] : by_name) {
        auto found = groups.find(tool->toolset);
        if (found == groups.end()) {
            tool_group group;
            group.toolset = tool->toolset;
            group.number = tool->toolset.empty() ? 0 : next_number++;
            found = groups.emplace(tool->toolset, std::move(group)).first;
        }
        found->second.tools.push_back(tool);
    }

    item_writer items(record.path);
    for (const auto& [path, group] : groups) {
        const std::wstring member =
            group.number == 0
                ? std::wstring(root_group_name)
                : context.place(L"toolset" + std::to_wstring(group.number) + L".name", group.toolset);
        const tnode tools = append_member(toolsets, member).add_child(L"tools");
        for (const tool_entry* tool : group.tools)
            put_value(tools.add_child(L""), items.item(*tool));
    }
    return items.warnings();
}

utbx::error_type save_toolbox_content(std::wstring_view toolbox_path, std::wstring_view resource_folder,
                                      const utbx::toolbox_content_view& record)
{
    if (!record.storage)
        return {1, std::wstring(no_storage_text)};
    toolbox_io& storage = *record.storage;
    try {
        const document content(document::json);
        rc_resources resources;
        const std::wstring warnings = write_toolbox_content(record, content.root(), rc_context{&resources, false});

        const std::wstring resource_path = resource_folder.empty()
                                               ? entry_path_in(toolbox_path, storage, toolbox_resources_name)
                                               : join_path(resource_folder, toolbox_resources_name);
        if (resource_folder.empty()) {
            const std::wstring content_path = entry_path_in(toolbox_path, storage, toolbox_content_name);
            utbx::error_type written = content.save(storage, content_path);
            if (written.failed())
                return written;
            store_icon(storage, toolbox_path, record.icon, toolbox_icon_prefix);
            store_icon(storage, toolbox_path, record.dark_icon, toolbox_dark_icon_prefix);
        }
        utbx::error_type result = resources.save(storage, resource_path);
        if (result.ok())
            result.message = warnings;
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
