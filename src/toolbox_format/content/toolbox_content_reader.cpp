#include <exception>

#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/toolbox_content.h"
#include "toolbox_format/content/toolbox_content_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/tool_folder_path.h"

namespace lib_utbx {
namespace {

using content_detail::ascii_starts_with_no_case;
using content_detail::entry_path_in;
using tool_entry = utbx::toolbox_content_view::tool_entry;

constexpr std::wstring_view no_content_text = L"toolbox content file no exists";
constexpr std::wstring_view unreadable_content_text = L" invalid toolbox content. ";
constexpr std::wstring_view invalid_content_text = L"invalid toolbox content. ";
constexpr std::wstring_view invalid_resource_text = L"invalid toolbox resource. ";
// Up to this many characters a localization is a language code, a folder inside the toolbox.
constexpr std::size_t language_code_length = 5;

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A tool stored in the toolbox gets a folder named after it: the name must be one path
// component, or the folder would lie outside the toolbox.
bool is_one_component(std::wstring_view name)
{
    for (wchar_t c : name) {
        if (is_separator(c) || c == L'\0')
            return false;
    }
    return name != L"." && name != L"..";
}

std::wstring_view file_name_of_entry(std::wstring_view entry_path)
{
    for (std::size_t at = entry_path.size(); at > 0; --at) {
        if (is_separator(entry_path[at - 1]))
            return entry_path.substr(at);
    }
    return entry_path;
}

std::wstring text_or_reference(const tnode& node, std::wstring_view name, const rc_resources& resources)
{
    std::wstring text;
    if (!node.get_text(name, text))
        return text;
    if (const std::wstring* resolved = resources.find(text))
        return *resolved;
    return text;
}

void read_icons(utbx::toolbox_content_view& record)
{
    toolbox_io& storage = *record.storage;
    std::wstring first;
    try {
        storage.enumerate_root([&](const std::wstring& entry_path) {
            const std::wstring_view name = file_name_of_entry(entry_path);
            const bool dark = ascii_starts_with_no_case(name, toolbox_dark_icon_prefix);
            if (!dark && !ascii_starts_with_no_case(name, toolbox_icon_prefix))
                return false;
            // Only the toolbox's own entries count, each once: a storage that cannot list its
            // root alone offers the deeper entries too, among them files of tool folders named
            // like the toolbox's own icons.
            if (name == first || !storage.exists(name))
                return false;
            (dark ? record.dark_icon : record.icon) = join_path(record.path, name);
            if (!first.empty())
                return true;
            first = name;
            return false;
        });
    } catch (const std::exception&) {
        // A folder that cannot be walked further leaves the icons found so far.
    }
}

// Appends the tool an item names; items that name nothing the reader may take are passed over.
void read_tool_item(utbx::toolbox_content_view& record, const std::wstring& toolset, const std::wstring& item)
{
    if (item.empty())
        return;
    const std::size_t colon = item.find(L':');
    if (colon == std::wstring::npos || colon == 0) {
        if (!is_one_component(item))
            return;
        // The folder a new tool of this name gets, so that the record and the edits agree on
        // which folder the tool owns.
        std::wstring folder = join_path(record.path, item);
        make_tool_folder_path(folder);
        record.tools.push_back({item, toolset, std::move(folder)});
        return;
    }
    const std::wstring_view reference = std::wstring_view(item).substr(colon + 1);
    if (is_absolute_path(reference) || has_root_name(reference))
        return;
    record.tools.push_back({item.substr(0, colon), toolset, lexically_normal_path(join_path(record.path, reference))});
}

}  // namespace

utbx::error_type read_toolbox_content(utbx::toolbox_content_view& record, std::wstring_view localization)
{
    if (!record.storage)
        return {1, L"toolbox storage not initialized"};
    toolbox_io& storage = *record.storage;
    try {
        const document content(document::json);
        const std::wstring content_path = entry_path_in(record.path, storage, toolbox_content_name);
        utbx::error_type loaded = tnode::load(storage, content_path, false, false, content.root());
        if (loaded.failed()) {
            if (!storage.exists(content_path))
                return {1, std::wstring(no_content_text)};
            return {loaded.code, std::wstring(unreadable_content_text) + loaded.message};
        }
        const tnode properties = content.root().child(L"version").is_null() ? content.root().child(L"toolbox")
                                                                            : content.root();
        if (properties.is_null())
            return {1, std::wstring(invalid_content_text)};

        std::wstring localized_path;
        if (!localization.empty()) {
            localized_path = localization.size() <= language_code_length
                                 ? join_path(join_path(record.path, localization), toolbox_resources_name)
                                 : join_path(localization, toolbox_resources_name);
        }
        rc_resources resources;
        const std::wstring resource_path = entry_path_in(record.path, storage, toolbox_resources_name);
        const utbx::error_type read = resources.load(storage, resource_path, localized_path);
        if (read.failed() && storage.exists(resource_path))
            return {read.code, std::wstring(invalid_resource_text) + read.message};
        record.replaced_texts.clear();
        resources.for_each_replaced([&record](const std::wstring& key, const std::wstring& primary,
                                              const std::wstring& localized) {
            record.replaced_texts.push_back({key, primary, localized});
        });

        properties.get_text(L"alias", record.alias);
        properties.get_bool(L"browsable", record.browsable);
        properties.get_int(L"helpcontext", record.helpcontext);
        if (!properties.child(L"displayname").is_null())
            record.displayname = text_or_reference(properties, L"displayname", resources);
        if (!properties.child(L"description").is_null())
            record.description = text_or_reference(properties, L"description", resources);
        read_icons(record);

        const tnode toolsets = properties.child(L"toolsets");
        if (!toolsets.is_null()) {
            for (const auto& [key, group] : *toolsets.node()) {
                std::wstring toolset;
                if (!key.starts_with(L'<')) {
                    const std::wstring* resolved = resources.find(key);
                    toolset = resolved != nullptr ? *resolved : key;
                }
                const auto tools = group.get_child_optional(make_path(L"tools"));
                if (!tools)
                    continue;
                for (const auto& item : *tools)
                    read_tool_item(record, toolset, item.second.data());
            }
        }
        return {};
    } catch (const std::exception& e) {
        return {1, exception_text(e)};
    }
}

}  // namespace lib_utbx
