// The storage layer's own reader of "toolbox.content", until the content layer installs its
// reader.
#include <map>
#include <memory>

#include "runtime_support/string_compare.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/toolbox_life_internal.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;
using namespace toolbox_detail;

// Entry names relative to the toolbox. The resource name is also appended to a language folder to
// find the localized file.
constexpr std::wstring_view content_entry = L"toolbox.content";
constexpr std::wstring_view resource_entry = L"toolbox.content.rc";
constexpr std::wstring_view icon_prefix = L"toolbox.icon.";
constexpr std::wstring_view dark_icon_prefix = L"toolbox.icon.dark.";
constexpr std::wstring_view reference_prefix = L"$rc:";
// Up to this many characters a localization names a language folder inside the toolbox;
// longer ones are folder paths.
constexpr std::size_t language_folder_length = 5;

// "$rc:" key -> text.
using resource_table = std::map<std::wstring, std::wstring, std::less<>>;

// Puts the fixed text and the lower layer's message into one error; without a detail the text
// stands alone.
utbx::error_type failure(int code, std::wstring_view text, std::wstring_view detail = {})
{
    return {code, std::wstring(text) + std::wstring(detail)};
}

// The members of the file's "map" object; with `only_known` just the keys the table holds
// already get the file's text.
utbx::error_type read_resource_file(toolbox_io& storage, std::wstring_view entry_path, resource_table& table,
                                    bool only_known)
{
    document file(document::json);
    utbx::error_type error = tnode::load(storage, entry_path, false, false, file.root());
    if (error.failed())
        return error;
    // The result of this walk is the function's result. The callback answers false so that the
    // walk goes on to the next member.
    return file.root().for_each_child(L"map", [&](const std::wstring& key, const tnode& child) {
        // Stays empty when the member gives no text, and the empty text is stored like any other.
        std::wstring text;
        get_value(child, text);
        // Keys in the file have no prefix, keys in the table do, so that resolve can look up a
        // record's text as it stands.
        std::wstring reference = std::wstring(reference_prefix) + key;
        // If the table holds only "$rc:title", a localized file with "title" and "extra" replaces
        // the first text and drops the second. In the other mode both are stored, and a repeated
        // key takes the later text.
        if (!only_known)
            table[std::move(reference)] = std::move(text);
        else if (auto found = table.find(reference); found != table.end())
            found->second = std::move(text);
        return false;
    });
}

// The whole text must be a key of the table. An unknown reference stays as it is, "$rc:" included,
// and a text that was put in is not resolved again.
void resolve(const resource_table& table, std::wstring& text)
{
    if (!text.starts_with(reference_prefix))
        return;
    if (const auto found = table.find(text); found != table.end())
        text = found->second;
}

// One item of a "tools" array; false when it names no tool.
bool read_tool_item(std::wstring_view toolbox_path, const std::wstring& item, const std::wstring& toolset,
                    utbx::toolbox_content_view::tool_entry& entry)
{
    if (item.empty())
        return false;
    // The first colon divides the name from the path, so "a:b:c" gives the name "a" and the
    // reference "b:c". An item that starts with a colon has no name before it and is treated as a
    // plain name.
    const std::size_t colon = item.find(L':');
    if (colon == std::wstring::npos || colon == 0) {
        // Stored in the toolbox: the name is also the folder's name, so it must be one step.
        if (!is_one_component(item))
            return false;
        entry = {item, toolset, join(toolbox_path, with_tool_extension(item))};
        return true;
    }
    const std::wstring name = item.substr(0, colon);
    const std::wstring reference = item.substr(colon + 1);
    // The path is taken relative to the toolbox, so a rooted one is refused. A null character is
    // refused too, since it would end the path early wherever it is passed on as a C string.
    if (is_rooted(reference) || reference.find(L'\0') != std::wstring::npos)
        return false;
    entry = {name, toolset, normal_form(join(toolbox_path, reference))};
    return true;
}

void read_tools(const tnode& properties, const resource_table& table, utbx::toolbox_content_view& record)
{
    properties.for_each_child(L"toolsets", [&](const std::wstring& key, const tnode& group) {
        std::wstring toolset;
        // A key that starts with '<' is not a toolset's name: its tools are recorded with an empty
        // toolset. Other keys may themselves be "$rc:" references.
        if (!key.starts_with(L'<')) {
            toolset = key;
            resolve(table, toolset);
        }
        for (const tnode& item : group.items(L"tools/")) {
            try {
                std::wstring text;
                get_value(item, text);
                utbx::toolbox_content_view::tool_entry entry;
                if (read_tool_item(record.path, text, toolset, entry))
                    record.tools.push_back(std::move(entry));
            } catch (const std::exception&) {
                // A bad item costs that item only.
            }
        }
        return false;
    });
}

void find_icons(toolbox_io& storage, utbx::toolbox_content_view& record)
{
    int found = 0;
    try {
        storage.enumerate(
            [&](const std::wstring& entry_path) {
                const std::wstring name = file_name(entry_path);
                // The dark prefix has to be tested first, because a name such as
                // "toolbox.icon.dark.png" starts with both prefixes and would otherwise be
                // recorded as the ordinary icon.
                if (StartsWithNoCase(name, dark_icon_prefix)) {
                    record.dark_icon = join(record.path, name);
                    ++found;
                } else if (StartsWithNoCase(name, icon_prefix)) {
                    record.icon = join(record.path, name);
                    ++found;
                }
                return found >= 2;
            },
            L"");
    } catch (const fs::filesystem_error&) {
        // The icons are what the walk found until the folder failed.
    }
}

}  // namespace

// The caller must have set record.storage and record.path; the rest is filled here. Each failure
// returns before the first property is stored, so a failed read leaves the record's texts, icons
// and tools as they were.
utbx::error_type read_toolbox_content_builtin(utbx::toolbox_content_view& record, std::wstring_view localization)
{
    toolbox_io& storage = *record.storage;
    document content(document::json);
    if (utbx::error_type error = tnode::load(storage, content_entry, false, false, content.root()); error.failed()) {
        // Tells a broken file from a missing one: a file that exists gives the loader's code and
        // message, a missing one code 1 with a fixed text.
        if (storage.exists(content_entry))
            return failure(error.code, L" invalid toolbox content. ", error.message);
        return failure(1, L"toolbox content file no exists");
    }
    const tnode& root = content.root();
    // Two layouts are accepted: a root with "version" holds the properties itself, while a root
    // without it must hold them under "toolbox".
    const tnode properties = root.child(L"version").is_null() ? root.child(L"toolbox") : root;
    if (properties.is_null())
        return failure(1, L"invalid toolbox content. ");

    std::wstring localized;
    if (!localization.empty()) {
        // "de-DE" has five characters and so means a folder inside the toolbox; a text of six or
        // more is used as the folder path itself.
        localized = localization.size() <= language_folder_length
                        ? join(join(record.path, localization), resource_entry)
                        : join(localization, resource_entry);
    }
    resource_table table;
    // A missing resource file is no error: the table stays empty and references keep their "$rc:"
    // form. The localized file is then not read, as it could only replace texts already in the
    // table.
    if (utbx::error_type error = read_resource_file(storage, resource_entry, table, false); error.failed()) {
        if (storage.exists(resource_entry))
            return failure(error.code, L"invalid toolbox resource. ", error.message);
    } else if (!localized.empty()) {
        // A localized file that cannot be read leaves the toolbox's own texts.
        read_resource_file(storage, localized, table, true);
    }

    properties.get_text(L"alias", record.alias);
    properties.get_bool(L"browsable", record.browsable);
    properties.get_int(L"helpcontext", record.helpcontext);
    // Resolved only when the record really has the text. The alias above is taken literally, even
    // if it looks like a reference.
    if (properties.get_text(L"displayname", record.displayname))
        resolve(table, record.displayname);
    if (properties.get_text(L"description", record.description))
        resolve(table, record.description);
    find_icons(storage, record);
    // Needs the finished table, since the names of toolsets are resolved through it.
    read_tools(properties, table, record);
    return {};
}

}  // namespace lib_utbx
