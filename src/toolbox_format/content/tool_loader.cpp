/*
 * Turns a tool path into a cached tool record and later completes that record on demand. load_tool
 * finds the open toolbox, gets the parsed document, has read_head build the content object for the
 * tool's kind, adds texts and image paths, and only then enters the result into the tool cache and
 * the handle index. load_name_content comes second: it finds the entry by its handle and reads the
 * rest from the document the entry still points to. Documents, resource tables and tools sit in
 * separate shared caches under one mutex, which these two functions take themselves and the
 * helpers expect to be held.
 */
#include "toolbox_format/content/tool_loader.h"

#include <mutex>
#include <optional>

#include "runtime_support/case_fold.h"
#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_document_cache.h"
#include "toolbox_format/content/toolbox_content_internal.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view tool_folder_suffix = L".tool";
// Up to this many characters a language is a code naming a subfolder of the tool folder.
constexpr std::size_t language_code_length = 5;

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

rc_resources* shared_empty_table()
{
    // Tools without usable resources share this one table through a non-const pointer, so nothing
    // may be added to it: a key stored for one tool would show up in the others.
    static rc_resources* const table = new rc_resources();
    return table;
}

tool_document_map& documents() { return *tool_document_cache(clear_tool_documents); }

// The property node of "tool.content": the root's child "tool" when it has one.
tnode property_node(const document& parsed)
{
    const tnode tool = parsed.root().child(L"tool");
    return tool.is_null() ? parsed.root() : tool;
}

// Both results are views into the buffer behind `tool_path`, which must outlive them. For
// "C:/a/box.tbx/Clip.tool/" the last slash is dropped first, then the split gives the toolbox
// "C:/a/box.tbx" and the name "Clip". Without any separator the toolbox is empty and the whole
// text is the name.
void split_tool_path(std::wstring_view tool_path, std::wstring_view& toolbox, std::wstring_view& name)
{
    // Stopping at one character keeps a path that is just "/" from becoming empty.
    while (tool_path.size() > 1 && is_separator(tool_path.back()))
        tool_path.remove_suffix(1);
    const std::size_t at = tool_path.find_last_of(L"/\\");
    toolbox = at == std::wstring_view::npos ? std::wstring_view{} : tool_path.substr(0, at);
    while (toolbox.size() > 1 && is_separator(toolbox.back()))
        toolbox.remove_suffix(1);
    name = at == std::wstring_view::npos ? tool_path : tool_path.substr(at + 1);
    // The name must be longer than the suffix, so one that is exactly ".tool" stays as it is
    // instead of turning into an empty name.
    if (name.size() > tool_folder_suffix.size() && name.ends_with(tool_folder_suffix))
        name.remove_suffix(tool_folder_suffix.size());
}

// A language code becomes a folder name: only letters, digits, '_' and '-' are taken.
bool is_language_code(std::wstring_view language)
{
    // Refusing '.' and both separators keeps a short language such as ".." from leading out of the
    // tool folder. An empty text would pass this loop, so localized_folder handles it beforehand.
    for (wchar_t c : language) {
        const bool plain = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
                           c == L'_' || c == L'-';
        if (!plain)
            return false;
    }
    return true;
}

// An empty result means that there is no localized folder, and load_tool then skips the second
// image pass. "de-DE" has 5 characters and names a subfolder of the tool folder; "D:/loc" has 6
// and is taken as a root, under which the toolbox file name and the tool folder name are appended.
std::wstring localized_folder(std::wstring_view folder, std::wstring_view language)
{
    if (language.empty())
        return {};
    if (language.size() <= language_code_length)
        return is_language_code(language) ? join_path(folder, language) : std::wstring();
    const std::wstring box_name = path_file_name(parent_path(folder));
    const std::wstring tool_name = path_file_name(folder);
    if (box_name.empty() || tool_name.empty())
        return {};
    return join_path(join_path(language, box_name), tool_name);
}

// `entry` is written only at the very end, so a failure leaves it without content. The members
// specific to a kind are read first, because the switch creates the object that the common members
// go into.
utbx::error_type read_head(tool_cache_entry& entry, const tnode& node, toolbox_io& storage, std::wstring_view folder)
{
    std::wstring type_text;
    if (!node.get_text(L"type", type_text))
        return {1, L"missing tool type"};
    std::int32_t kind = 0;
    if (!parse_tool_type(type_text, kind))
        kind = 0;
    utbx::tool_content_result made;
    switch (kind) {
    case function_tool_kind:
        read_function_keys(made, node);
        break;
    case model_tool_kind: {
        auto model = tool::make_model_content();
        model->type = model_tool_kind;
        // The result is ignored, so a model without this member still loads, whereas a missing
        // "python_class" below ends the load.
        node.get_text(L"pw", model->pw);
        made.content = std::move(model);
        break;
    }
    case script_tool_kind:
        read_script_files(made, storage, node, folder);
        break;
    case server_tool_kind:
        read_server_tool(made, node);
        break;
    case pyt_tool_kind: {
        auto pyt = tool::make_pyt_content();
        pyt->type = pyt_tool_kind;
        if (!node.get_text(L"python_class", pyt->python_class))
            return {1, L"missing 'python_class'"};
        made.content = std::move(pyt);
        break;
    }
    default:
        return {1, type_text + L" - Unknown tool type"};
    }
    // This has to come before the dereference below: a reader that reports an error need not have
    // set made.content.
    if (made.error.failed())
        return made.error;
    tool::tool_content& content = *made.content;
    node.for_each_item(L"categories/", [&content](const tnode& item) {
        std::wstring text;
        GUID category{};
        // A text that CLSIDFromString does not accept is skipped and does not fail the tool.
        if (get_value(item, text) && SUCCEEDED(CLSIDFromString(text.c_str(), &category)))
            content.categories.insert(category);
        return false;
    });
    node.for_each_item(L"attributes/", [&content](const tnode& item) {
        std::wstring text;
        if (get_value(item, text))
            content.attributes.insert(std::move(text));
        return false;
    });
    content.path = std::wstring(folder);
    entry.content = std::move(made.content);
    return {};
}

}  // namespace

utbx::tool_content_view* empty_tool_handle() noexcept
{
    static tool::server_content* const empty = new tool::server_content();
    return empty->view;
}

document* tool_content_document(std::wstring_view path, toolbox_io& storage, utbx::error_type& error)
{
    // The document is created inside the cache and loaded in place, so each failure path below has
    // to erase it again; otherwise the next call would take the half-made document for a hit. The
    // returned pointer refers to the cached document and is good only while that stays in the
    // cache.
    tool_document_map& cache = documents();
    // One look-up (one hash of the long key) for a document met before and for a new one.
    const auto [it, added] = cache.try_emplace(std::wstring(path), document::json);
    if (!added)
        return &it->second;
    if (it->second.root().is_null()) {
        cache.erase(it);
        error = {1, L"internal"};
        return nullptr;
    }
    utbx::error_type loaded = tnode::load(storage, path, false, false, it->second.root());
    if (loaded.failed()) {
        // Not kept: a mended file is read again by the next load.
        cache.erase(it);
        error = {loaded.code, L" tool content file is invalid. " + loaded.message};
        return nullptr;
    }
    return &it->second;
}

rc_resources* load_tool_resources(toolbox_io& storage, std::wstring_view folder, std::wstring_view localized,
                                  utbx::error_type& error)
{
    const std::wstring primary = tool_cache_key(folder, tool_resources_file);
    // The file is checked before the cache, so a table cached earlier is not handed out once its
    // file has gone.
    if (!storage.exists(primary)) {
        error = {0, L"tool rc file is missing"};
        return shared_empty_table();
    }
    tool_resources_map& cache = *tool_resources_cache(clear_tool_resources);
    // The key is the primary path alone: a hit returns the table as it was first loaded, whatever
    // `localized` says now, and leaves `error` untouched.
    if (const auto it = cache.find(primary); it != cache.end())
        return &it->second;
    const std::wstring second = localized.empty() ? std::wstring() : tool_cache_key(localized, tool_resources_file);
    // Loading into a local table keeps a failed or empty one out of the cache; only a table with
    // texts is moved in at the end.
    rc_resources table;
    error = table.load(storage, primary, second);
    if (error.failed())
        return shared_empty_table();
    if (table.empty()) {
        error = {0, L"tool rc file is empty"};
        return shared_empty_table();
    }
    return &cache.insert_or_assign(primary, std::move(table)).first->second;
}

void collect_tool_images(toolbox_io& storage, std::wstring_view folder, tool::tool_content& content)
{
    struct image_kind {
        std::wstring_view prefix;
        std::wstring& field;
        bool found = false;
    };
    // The order matters: "tool.icon.dark.png" also starts with "tool.icon.", so the dark prefix
    // has to be tested before the plain one.
    image_kind kinds[] = {{L"tool.illustration.", content.illustration},
                          {L"tool.icon.dark.", content.dark_icon},
                          {L"tool.icon.", content.icon}};
    std::wstring_view trimmed = folder;
    while (trimmed.size() > 1 && is_separator(trimmed.back()))
        trimmed.remove_suffix(1);
    const std::wstring folder_name = path_file_name(trimmed);
    storage.enumerate(
        [&](const std::wstring& entry) {
            // For ".../Clip.tool/fr/tool.icon.png" the name is "tool.icon.png", but the parent
            // folder is "fr" and not "Clip.tool", so the entry is passed over. When the walk is
            // started for the localized folder "fr", the same entry fits.
            const std::size_t at = entry.find_last_of(L"/\\");
            const std::wstring_view name = at == std::wstring::npos ? std::wstring_view(entry)
                                                                     : std::wstring_view(entry).substr(at + 1);
            // Only the folder's own entries: a language subfolder's images are its own.
            if (!EqualsFolded(path_file_name(parent_path(entry)), folder_name))
                return false;
            for (image_kind& kind : kinds) {
                if (!content_detail::ascii_starts_with_no_case(name, kind.prefix))
                    continue;
                kind.field = entry;
                kind.found = true;
                break;
            }
            return kinds[0].found && kinds[1].found && kinds[2].found;
        },
        folder);
}

utbx::tool_content_view* load_tool(std::wstring_view tool_path, std::wstring_view language, utbx::error_type& error)
{
    std::wstring_view toolbox_path;
    std::wstring_view tool_name;
    split_tool_path(tool_path, toolbox_path, tool_name);

    std::scoped_lock lock(toolbox_cache_mutex());
    const std::wstring box_key = toolbox_cache_key(toolbox_path);
    // The first look-up goes without the file's identity; identify_file is called only when that
    // one misses.
    auto box = find_cached_toolbox(box_key, toolbox_path, std::nullopt);
    if (box == toolbox_cache().end())
        box = find_cached_toolbox(box_key, toolbox_path, identify_file(toolbox_path));
    if (box == toolbox_cache().end()) {
        error = {1, L"cannot find toolbox content, incorrect toolbox path: " + std::wstring(toolbox_path)};
        return empty_tool_handle();
    }
    utbx::toolbox_content_view& record = *box->second;
    const utbx::toolbox_content_view::tool_entry* tool = record.find_tool(tool_name);
    if (tool == nullptr) {
        error = {1, L"tool not found: " + std::wstring(tool_name)};
        return empty_tool_handle();
    }
    const std::wstring folder = tool->folder;
    const std::wstring key = tool_cache_key(folder, tool_content_file);
    if (tool_cache_entry* cached = find_cached_tool(folder)) {
        ++cached->ref_count;
        return cached->content->view;
    }
    toolbox_io* storage = record.storage.get();
    if (storage == nullptr || !storage->exists(key)) {
        error = {1, L"tool content file does not exist: " + key};
        return empty_tool_handle();
    }
    document* parsed = tool_content_document(key, *storage, error);
    if (parsed == nullptr)
        return empty_tool_handle();

    // The tool is built in a local entry, so a head that fails leaves nothing in the tool cache.
    tool_cache_entry made;
    const tnode node = property_node(*parsed);
    if (utbx::error_type head = read_head(made, node, *storage, folder); head.failed()) {
        // The document belongs to no cached tool: it goes, so that a mended file is read anew.
        documents().erase(key);
        error = std::move(head);
        return empty_tool_handle();
    }
    tool::tool_content& content = *made.content;
    const std::wstring localized = localized_folder(folder, language);
    utbx::error_type resources_error;
    rc_resources* resources = load_tool_resources(*storage, folder, localized, resources_error);
    std::wstring text;
    if (node.get_text(L"displayname", text))
        content.displayname = resources->resolve(text).second;
    if (node.get_text(L"description", text))
        content.description = resources->resolve(text).second;
    // The tool's own folder goes first, so that localized images overwrite its fields. A kind
    // without a localized image keeps the path found here.
    collect_tool_images(*storage, folder, content);
    if (!localized.empty())
        collect_tool_images(*storage, localized, content);

    // The handle index stores the address of this cache entry, so the entry must leave the index
    // when it leaves the cache.
    tool_cache_entry& entry = tool_content_cache(clear_tool_contents)->try_emplace(key).first->second;
    entry.loaded = 0;
    // A tool whose resource file failed is cached without a holder: the caller gives up on the
    // error, and the next load finds the tool.
    entry.ref_count = resources_error.failed() ? 0 : 1;
    entry.language = std::wstring(language);
    entry.resources = resources;
    entry.document = parsed;
    // This is a plain pointer to the storage held by the toolbox record, so the entry must not use
    // it after that storage is gone.
    entry.storage = storage;
    // The content moves before the index is filled, because the handle is read through
    // entry.content.
    entry.content = std::move(made.content);
    (*tool_handle_index(nullptr))[entry.content->view] = &entry;
    error = std::move(resources_error);
    return entry.content->view;
}

void load_tool_body(tool_cache_entry& entry)
{
    if (entry.document == nullptr || !entry.content)
        return;
    tool::tool_content& content = *entry.content;
    const tnode node = property_node(*entry.document);
    node.get_int(L"helpcontent", content.helpcontent);
    // The reset makes a missing "product" read as 0, whereas a missing "helpcontent" keeps its
    // earlier value. The clear calls below likewise let a repeated call replace the lists and not
    // extend them.
    content.product = 0;
    node.get_int(L"product", content.product);
    content.environments.clear();
    node.for_each_item(L"environments/", [&content](const tnode& item) {
        std::wstring text;
        if (get_value(item, text))
            content.environments.insert(std::move(text));
        return false;
    });
    entry.param_defs.clear();
    content.params.clear();
    node.for_each_child(L"params", [&](const std::wstring& key, const tnode& child) {
        content.params.push_back(key);
        // try_emplace keeps the first record of a name while push_back notes each occurrence:
        // children a, b, a would give three names and two records.
        entry.param_defs.try_emplace(key, child);
        return false;
    });
}

utbx::tool_content_view* load_name_content(const utbx::tool_content_view* handle, utbx::error_type& error)
{
    std::scoped_lock lock(toolbox_cache_mutex());
    tool_cache_entry* entry = find_tool_cache_entry_locked(handle);
    if (entry == nullptr || !entry->content) {
        error = {1, L"unexpected error"};
        return empty_tool_handle();
    }
    // The count grows on each successful call, not just on the one that reads the body, so each
    // call has to be matched by a release.
    ++entry->ref_count;
    if (entry->loaded == 0) {
        entry->loaded = 1;
        load_tool_body(*entry);
        if (entry->resources != nullptr) {
            if (const std::wstring* summary = entry->resources->find(make_rc_key(L"summary")))
                entry->content->summary = *summary;
        }
    }
    return entry->content->view;
}

}  // namespace lib_utbx
