// Legacy tool metadata, the keywords and pictures of a tool folder, and the metadata export.
#include "toolbox_format/content/tool_metadata.h"


#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <unordered_map>

#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/metadata_interfaces.h"
#include "platform/unknwn.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "runtime_support/case_fold.h"
#include "runtime_support/runtime_folders.h"
#include "runtime_support/string_compare.h"
#include "toolbox_format/content/name_tables.h"
#include "toolbox_format/content/parameter_records.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/safe_remove.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/tnode.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_format/storage/zip_io.h"

namespace lib_utbx {

namespace {

namespace fs = std::filesystem;

constexpr std::wstring_view keywords_file = L"tool.keywords.rc";
constexpr std::wstring_view illustration_prefix = L"tool.illustration.";
constexpr std::wstring_view icon_prefix = L"tool.icon.";
constexpr std::wstring_view dark_icon_prefix = L"tool.icon.dark.";
constexpr std::wstring_view message_indent = L"\n        ";

fs::path file_system_path(std::wstring_view path) { return fs::path(text::to_utf8(path)); }

bool is_file_on_disk(std::wstring_view path)
{
    std::error_code error;
    return !path.empty() && path.find(L'\0') == std::wstring_view::npos &&
           fs::is_regular_file(file_system_path(path), error);
}

bool is_archive(const toolbox_io* storage) { return dynamic_cast<const zip_io*>(storage) != nullptr; }

// The extension of a file name without its dot; empty for none.
std::wstring_view extension_of(std::wstring_view name)
{
    const std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring_view::npos || dot == 0 || dot + 1 == name.size())
        return {};
    return name.substr(dot + 1);
}

// The text with both separators made '/', for comparing two spellings of one path.
std::wstring comparable_path(std::wstring_view path)
{
    std::wstring normal = lexically_normal_path(path);
    for (wchar_t& c : normal) {
        if (c == L'\\')
            c = L'/';
    }
    return normal;
}

// The bytes of a picture source: the file on disk, else the entry of the storage. A relative
// source given to an archive names one of its entries, never a file of the current folder.
std::unique_ptr<std::istream> open_picture(std::wstring_view source, toolbox_io& storage, utbx::error_type& error)
{
    if ((!is_archive(&storage) || is_absolute_path(source)) && is_file_on_disk(source)) {
        auto in = std::make_unique<std::ifstream>(file_system_path(source), std::ios::in | std::ios::binary);
        if (in->is_open())
            return in;
    }
    return storage.open_read(source, error);
}

struct image_write_context {
    std::wstring& messages;
    std::wstring_view folder;
    backup_list& backups;
    toolbox_io& storage;
};

// Copies one picture into the tool folder as prefix + extension (or under its own name when
// that already starts with the prefix). The path the record holds afterwards: the target,
// the source when the copy failed, or nothing for a source without extension.
std::wstring copy_tool_image(image_write_context& context, const std::wstring& source, std::wstring_view prefix)
{
    const std::wstring_view name = path_file_name_view(source);
    const std::wstring_view extension = extension_of(name);
    if (extension.empty()) {
        context.messages.append(message_indent)
            .append(L"invalid image file format '")
            .append(source)
            .append(L"' - missing extension");
        return {};
    }
    const std::wstring target_name =
        StartsWithNoCase(name, prefix) ? std::wstring(name) : std::wstring(prefix) + std::wstring(extension);
    const std::wstring target = join_path(context.folder, target_name);
    if (comparable_path(target) == comparable_path(source))
        return source;

    const auto failed = [&](std::wstring_view reason) {
        context.messages.append(message_indent)
            .append(L"cannot copy image file '")
            .append(source)
            .append(L"' - ")
            .append(reason);
        return source;
    };
    utbx::error_type error;
    std::unique_ptr<std::istream> in = open_picture(source, context.storage, error);
    if (!in)
        return failed(error.message.empty() ? std::wstring(L"cannot open the file") : error.message);
    std::error_code set_aside;
    safe_remove(context.backups, set_aside, context.storage, target);
    // The copy never replaces what could not be set aside.
    if (set_aside || context.storage.exists(target))
        return failed(text::from_utf8(std::make_error_code(std::errc::file_exists).message()));
    error = write_binary(context.storage, target, *in);
    if (error.failed())
        return failed(error.message);
    return target;
}

// The text of a resource reference, or the text itself when it is none the table knows.
std::wstring resolved(const rc_resources* texts, const std::wstring& text)
{
    if (texts == nullptr || !StartsWith(text, rc_prefix))
        return text;
    return texts->resolve(text).second;
}

// Sets the node's content from a documentation text: the parsed elements when it is XML
// that parses, else the text as its value.
void put_documentation(const tnode& node, const std::wstring& text)
{
    if (!text.empty() && text.front() == L'<' && node.load_xml(text, false).ok())
        return;
    put_value(node, text);
}

// A plain file name: not empty, no separator, not "." or "..".
bool is_plain_file_name(std::wstring_view name)
{
    return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"/\\") == std::wstring_view::npos &&
           name.find(L'\0') == std::wstring_view::npos;
}

// Writes the bytes into a new file of the private folder, created exclusively and moved over
// `target` when complete, so that no file there is ever reused or followed.
bool export_bytes(std::istream& in, const fs::path& target)
{
    // "x" opens only a file it creates, so a name planted meanwhile is never written through.
    std::random_device seed;
    std::string temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; file == nullptr && attempt < 16; ++attempt) {
        temporary = target.string() + "." + std::to_string(seed()) + ".tmp";
        file = std::fopen(temporary.c_str(), "wbx");
        if (file == nullptr && errno != EEXIST)
            return false;
    }
    if (file == nullptr)
        return false;
    bool ok = true;
    char buffer[16384];
    while (ok && in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        ok = std::fwrite(buffer, 1, static_cast<std::size_t>(got), file) == static_cast<std::size_t>(got);
    }
    ok = ok && in.eof() && !in.bad();
    ok = std::fclose(file) == 0 && ok;
    if (ok)
        ok = std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        std::remove(temporary.c_str());
    return ok;
}

// Where the metadata points for the illustration: the file itself when the tool's folder is
// a folder on disk and the file is there, otherwise an exported copy of the storage's entry
// in the private cache folder, named after the tool folder (without its extension), '@' and
// the illustration's file name. Empty when neither can be had. An archive's entry is always
// exported: a file on disk under the same relative name is none of the tool's.
std::wstring exported_illustration(toolbox_io* storage, std::wstring_view folder, const std::wstring& illustration)
{
    if (!is_archive(storage) && is_file_on_disk(illustration))
        return illustration;
    if (storage == nullptr)
        return {};
    utbx::error_type error;
    std::unique_ptr<std::istream> in = storage->open_read(illustration, error);
    if (!in)
        return {};
    std::wstring_view trimmed = folder;
    while (trimmed.size() > 1 && (trimmed.back() == L'/' || trimmed.back() == L'\\'))
        trimmed.remove_suffix(1);
    std::wstring stem = path_file_name(trimmed);
    if (const std::size_t dot = stem.rfind(L'.'); dot != std::wstring::npos && dot > 0)
        stem.resize(dot);
    const std::wstring name = path_file_name(illustration);
    const std::wstring root = cache_root();
    if (!is_plain_file_name(stem) || !is_plain_file_name(name) || root.empty())
        return {};
    const std::wstring target = root + L"/" + stem + L"@" + name;
    return export_bytes(*in, file_system_path(target)) ? target : std::wstring();
}

using metadata_text_map = std::unordered_map<std::wstring, std::wstring>;

// The module's metadata texts by the tool's content key; toolbox-cache lock held.
metadata_text_map& metadata_texts()
{
    static metadata_text_map texts;
    return texts;
}

}  // namespace

// ---- legacy metadata ----------------------------------------------------------------------

bool load_metadata_xml(IUnknown* tool, document& doc)
{
    if (tool == nullptr)
        return false;
    try {
        com_ptr<IMetadata> metadata;
        if (FAILED(tool->QueryInterface(metadata.put())) || !metadata)
            return false;
        com_ptr<IPropertySet> properties;
        if (FAILED(metadata->get_Metadata(properties.put())) || !properties)
            return false;
        com_ptr<IXmlPropertyNodes> nodes;
        if (FAILED(properties->QueryInterface(nodes.put())) || !nodes)
            return false;
        unique_bstr path(SysAllocString(L"/metadata"));
        if (!path)
            return false;
        com_ptr<IUnknown> node;
        if (FAILED(nodes->GetNode(path.get(), node.put())) || !node)
            return false;
        com_ptr<IXMLDOMNode> dom;
        if (FAILED(node->QueryInterface(dom.put())) || !dom)
            return false;
        unique_bstr xml;
        if (FAILED(dom->get_xml(xml.put())) || !xml)
            return false;
        return doc.root().load_xml(std::wstring_view(xml.get(), SysStringLen(xml.get())), true).ok();
    } catch (const std::exception&) {
        return false;
    }
}

void read_legacy_metadata(const tnode& metadata, tool::tool_content& content, std::wstring_view base_folder)
{
    const tnode tool = metadata.child(L"tool");
    tool.for_each_item(L"environments/environment", [&content](const tnode& environment) {
        std::wstring name;
        if (environment.get_text(L"name", name) && !name.empty())
            content.environments.insert(std::move(name));
        return false;
    });
    metadata.for_each_item(L"dataIdInfo/descKeys/keyword", [&content](const tnode& keyword) {
        std::wstring text;
        if (get_value(keyword, text) && !text.empty())
            content.keywords.insert(std::move(text));
        return false;
    });
    // An "illustration" wins over any "dialog"; among "dialog" elements the last one seen.
    std::wstring source;
    tool.for_each_item(L"toolIllust", [&source](const tnode& illustration) {
        std::wstring type;
        illustration.get_text(L"type", type);
        const found_text src = illustration.find_text(L"src");
        if (!src.found || (type != L"dialog" && type != L"illustration"))
            return false;
        source = src.text;
        return type == L"illustration";
    });
    // Only the file name is taken, looked up beside the metadata: a source with folders
    // ("..\..\secret.txt", an absolute path) would have the import copy any file it can
    // read into the new tool folder.
    if (const std::wstring name = path_file_name(source); is_plain_file_name(name))
        content.illustration = base_folder.empty() ? name : join_path(base_folder, name);
    if (const tnode summary = tool.child(L"summary"); !summary.is_null())
        content.summary = read_description_text(summary);
}

// ---- keywords and pictures ----------------------------------------------------------------

utbx::error_type write_tool_images(tool::tool_content& content, std::wstring_view tool_folder, toolbox_io& storage)
{
    backup_list backups;
    struct dropped {
        backup_list& list;
        ~dropped() { drop_backup_list(list); }
    } drop_on_exit{backups};
    try {
        std::wstring messages;
        const std::wstring keywords_path = join_path(tool_folder, keywords_file);
        std::error_code ignored;
        safe_remove(backups, ignored, storage, keywords_path);
        if (!content.keywords.empty()) {
            document keywords(document::json);
            const tnode set = keywords.root().add_child(L"set");
            for (const std::wstring& keyword : content.keywords)
                put_value(set.add_child(L""), ToLowerCopy(keyword));
            utbx::error_type error = keywords.save(storage, keywords_path);
            if (error.failed())
                return error;
        }
        image_write_context context{messages, tool_folder, backups, storage};
        if (!content.illustration.empty())
            content.illustration = copy_tool_image(context, content.illustration, illustration_prefix);
        if (!content.icon.empty())
            copy_tool_image(context, content.icon, icon_prefix);
        if (!content.dark_icon.empty())
            copy_tool_image(context, content.dark_icon, dark_icon_prefix);
        remove_backups(backups, storage);
        return {0, std::move(messages)};
    } catch (const std::exception& e) {
        return make_save_metadata_error(5, e.what());
    }
}

std::size_t read_tool_keywords(toolbox_io& storage, tool::tool_content& content)
{
    if (!content.keywords.empty())
        return content.keywords.size();
    try {
        document keywords(document::json);
        if (tnode::load(storage, join_path(content.path, keywords_file), false, false, keywords.root()).failed())
            return content.keywords.size();
        ordered_text_set found;
        keywords.root().for_each_item(L"set/", [&found](const tnode& item) {
            std::wstring text;
            get_value(item, text);
            found.insert(std::move(text));
            return false;
        });
        content.keywords = std::move(found);
    } catch (const std::exception&) {
        // What cannot be read is simply absent.
    }
    return content.keywords.size();
}

utbx::error_type make_save_metadata_error(int code, std::string_view what)
{
    return {code, text::from_utf8(std::generic_category().message(code)) + L" " + text::from_utf8(what) +
                      L". save metadata has failed"};
}

// ---- metadata export ----------------------------------------------------------------------

std::wstring make_tool_metadata(tool_cache_entry& entry)
{
    if (!entry.content)
        return {};
    const tool::tool_content& content = *entry.content;
    const std::wstring key = tool_cache_key(content.path, tool_content_file);
    metadata_text_map& texts = metadata_texts();
    if (const auto it = texts.find(key); it != texts.end())
        return it->second;

    document doc(document::xml);
    const tnode metadata = doc.root().add_child(L"metadata");
    std::wstring base_path = content.path;
    if (base_path.empty() || (base_path.back() != L'/' && base_path.back() != L'\\'))
        base_path += L'/';
    metadata.put_text(L"base_path", base_path.c_str());
    const tnode tool = metadata.add_child(L"tool");
    if (tool.is_null())
        return {};
    tool.put_text(L"displayname", content.displayname.c_str());

    const rc_resources* resources = entry.resources;
    const std::wstring* stored_summary = resources ? resources->find(make_rc_key(L"summary")) : nullptr;
    const std::wstring summary = stored_summary ? *stored_summary : content.description;
    if (!summary.empty())
        put_documentation(tool.add_child(L"summary"), summary);

    if (!content.illustration.empty()) {
        const std::wstring exported = exported_illustration(entry.storage, content.path, content.illustration);
        const tnode illustration = tool.add_child(L"toolIllust");
        illustration.put_text(L"type", L"illustration");
        illustration.put_text(L"alt", (content.displayname + L" illustration").c_str());
        illustration.put_text(L"src", exported.c_str());
    }

    if (!content.params.empty()) {
        const tnode parameters = tool.add_child(L"parameters");
        for (const std::wstring& name : content.params) {
            const auto found = entry.param_defs.find(name);
            if (found == entry.param_defs.end())
                continue;
            const tnode& record = found->second;
            const tnode param = parameters.add_child(L"param");
            param.put_text(L"name", name.c_str());
            std::wstring text;
            std::int32_t code = 0;
            const bool output = record.get_text(L"direction", text) && parse_parameter_direction(text, code) && code == 1;
            param.put_text(L"direction", output ? L"Output" : L"Input");
            code = 0;
            const wchar_t* type = L"Required";
            if (record.get_text(L"type", text) && parse_parameter_type(text, code))
                type = code == 1 ? L"Optional" : code == 2 ? L"Derived" : L"Required";
            param.put_text(L"type", type);
            if (record.get_text(L"displayname", text))
                param.put_text(L"displayname", resolved(resources, text).c_str());
            if (const tnode description = record.child(L"description"); !description.is_null()) {
                text.clear();
                get_value(description, text);
                put_documentation(param.add_child(L"dialogReference"), resolved(resources, text));
            }
        }
    }

    if (!content.environments.empty()) {
        const tnode environments = tool.add_child(L"environments");
        for (const std::wstring& environment : content.environments)
            environments.add_child(L"environment").put_text(L"name", environment.c_str());
    }

    if (entry.storage != nullptr && read_tool_keywords(*entry.storage, *entry.content) > 0) {
        const tnode keys = metadata.child_or_create(L"dataIdInfo/descKeys");
        keys.put_text(L"KeyTypCd", L"005");
        for (const std::wstring& keyword : content.keywords)
            put_value(keys.add_child(L"keyword"), keyword);
    }

    std::wstring xml = doc.root().to_xml(L"");
    texts.insert_or_assign(key, xml);
    return xml;
}

utbx::error_type put_tool_metadata(const utbx::tool_content_view* handle, IUnknown* property_set)
{
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        const tool_cache_entry* entry = find_tool_cache_entry_locked(handle);
        if (entry == nullptr)
            return {1, L"unexpected error"};
        if (entry->loaded == 0)
            return {1, L"call load_name_content() first"};
    }
    if (property_set == nullptr)
        return {1, L"pPropSet is null"};
    com_ptr<IXmlPropertyLoad> load;
    if (FAILED(property_set->QueryInterface(load.put())) || !load)
        return {};
    std::wstring xml;
    {
        // The set's own code runs without the lock; the entry is looked up again, since the
        // deferred close may have evicted it meanwhile.
        std::scoped_lock lock(toolbox_cache_mutex());
        tool_cache_entry* entry = find_tool_cache_entry_locked(handle);
        if (entry == nullptr)
            return {1, L"unexpected error"};
        xml = make_tool_metadata(*entry);
    }
    unique_bstr text(SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size())));
    if (!text)
        throw std::bad_alloc();
    load->LoadXml(text.get());
    return {};
}

void forget_tool_metadata(std::wstring_view tool_folder)
{
    metadata_texts().erase(tool_cache_key(tool_folder, tool_content_file));
}

void forget_tool_metadata_key(const std::wstring& content_key) { metadata_texts().erase(content_key); }

}  // namespace lib_utbx
