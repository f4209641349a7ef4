/*
 * Makes tool folders in a toolbox storage in three ways: fresh from given properties, as an
 * entry-by-entry copy of a cached tool, or converted from a live tool object. Each way checks the
 * name, makes the folder and hands it to a made_folder guard, which removes it unless the work
 * reaches its end; guarded turns exceptions into error results. Creation and conversion gather a
 * record, a JSON tree and a resource table in memory, and write_tool_files saves them last. During
 * a conversion the model_export must live until parameters and model files have been taken.
 */
#include "toolbox_format/content/tool_create.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <memory>
#include <utility>

#include "host/framework/toolbox_interfaces.h"
#include "host/model/model_interfaces.h"
#include "platform/unique_any.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_format/content/parameter_records.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_from_object.h"
#include "toolbox_format/content/tool_metadata.h"
#include "toolbox_format/content/tool_name.h"
#include "toolbox_format/content/tool_save_internal.h"
#include "toolbox_format/content/toolbox_content_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/storage_internal.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/toolbox_life_internal.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;
using save_detail::query;
using save_detail::text_of_bstr;
using toolbox_detail::file_name;
using toolbox_detail::parent_folder;

// The model stream version whose export form the zip-based format stores.
constexpr LONG export_stream_version = 9;

// A failed result has an empty folder path.
utbx::tool_folder_result failed(utbx::error_type error) { return {std::move(error), {}}; }

// Runs an operation and turns whatever it throws into a result with code 1. The body's locals are
// unwound before a handler runs, so a made_folder inside it has already removed its folder when
// the error text is made.
template <class Body>
utbx::tool_folder_result guarded(Body body) noexcept
{
    try {
        return body();
    } catch (const std::exception& e) {
        return failed({1, exception_text(e)});
    } catch (...) {
        return failed({1, std::wstring(unknown_exception_text)});
    }
}

// An empty base gives the name alone, with no join. make_tool_folder_path then changes the path in
// place to the form used for tool folders.
std::wstring folder_of(std::wstring_view base, std::wstring_view name)
{
    std::wstring folder = base.empty() ? std::wstring(name) : join_path(base, name);
    make_tool_folder_path(folder);
    return folder;
}

// A tool folder just made: removed again through the storage on every way out but success,
// so that no failed operation leaves a half-written tool behind.
class made_folder {
public:
    // Construct this only after make_directory has succeeded. A guard set up earlier would, on a
    // failed make, remove a folder that this operation did not create.
    made_folder(toolbox_io& storage, std::wstring folder) : m_storage(storage), m_folder(std::move(folder)) {}
    // A copy would hold its own kept flag, and its destructor could remove a folder the other one
    // had kept.
    made_folder(const made_folder&) = delete;
    made_folder& operator=(const made_folder&) = delete;
    ~made_folder()
    {
        // Renaming to an empty path is how the storage is asked to remove the folder. The outcome
        // is not reported, so the caller sees the error that led here.
        if (!m_kept)
            m_storage.rename(m_folder, L"");
    }
    // Success: the folder stays; its path.
    std::wstring keep()
    {
        m_kept = true;
        return m_folder;
    }

private:
    // Held by reference, so the storage must outlive the guard.
    toolbox_io& m_storage;
    std::wstring m_folder;
    bool m_kept = false;
};

// Where an enumerated entry lies below the tool folder `folder` of the source: the steps after
// the folder, '/' between them; empty when the entry is not below it. A folder storage names
// entries by their full path, an archive by its entry names.
std::wstring below_folder(std::wstring_view entry, std::wstring_view folder)
{
    // Both sides get forward slashes first, so that a difference in separators alone cannot hide a
    // match.
    const std::wstring text = content_detail::forward_slash_text(entry);
    const std::wstring base = content_detail::forward_slash_text(folder);
    // The separator after the prefix is required: for the folder "box/T.tool", the entry
    // "box/T.tool/a/b.txt" gives "a/b.txt", while "box/T.tool2/x" does not match.
    if (text.size() > base.size() && text.compare(0, base.size(), base) == 0 && text[base.size()] == L'/')
        return text.substr(base.size() + 1);
    // Without a common prefix, the folder's last step is searched for in the entry. For the folder
    // "D:/box/T.tool" and the archive entry "T.tool/a.txt" this finds "T.tool/" at 0 and returns
    // "a.txt".
    const std::wstring own = file_name(base) + L"/";
    for (std::size_t at = text.find(own); at != std::wstring::npos; at = text.find(own, at + 1)) {
        // The match must begin a step. In "MyT.tool/x" the text "T.tool/" is found at 2, but a 'y'
        // stands before it, so the search goes on.
        if (at == 0 || text[at - 1] == L'/')
            return text.substr(at + own.size());
    }
    return {};
}

// Whether the relative path `below`, joined to a folder, still names something inside that
// folder in its lexical normal form: no leading separator or drive, no NUL, and no ".." step
// that climbs above the folder.
bool stays_inside(std::wstring_view below)
{
    if (below.empty() || below.front() == L'/' || below.front() == L'\\' || below.find(L'\0') != std::wstring_view::npos ||
        (below.size() >= 2 && below[1] == L':'))
        return false;
    // Counts how deep the path stands after each step. "a/../b" goes 1, 0, 1 and stays inside;
    // "a/../../x" goes 1, 0, -1 and is refused at once, since later steps must not make up for
    // having left the folder.
    std::ptrdiff_t depth = 0;
    for (std::size_t start = 0; start <= below.size();) {
        // For the last step the search finds no separator and min turns npos into the size; start
        // then becomes size + 1, which ends the loop.
        const std::size_t end = std::min(below.find_first_of(L"/\\", start), below.size());
        const std::wstring_view step = below.substr(start, end - start);
        if (step == L"..") {
            if (--depth < 0)
                return false;
        } else if (!step.empty() && step != L".") {
            // Empty steps and "." do not count, so "a//./b" has depth 2.
            ++depth;
        }
        start = end + 1;
    }
    // A depth of 0, as in "a/..", names the folder itself and not something in it, so it is
    // refused as well.
    return depth > 0;
}

bool is_folder_entry(std::wstring_view entry)
{
    // A trailing separator marks a folder without any look at the disk.
    if (!entry.empty() && (entry.back() == L'/' || entry.back() == L'\\'))
        return true;
    // Past this point the entry begins with '/' and is looked up on disk. Another name without a
    // trailing separator counts as a file.
    if (entry.empty() || entry.front() != L'/')
        return false;
    std::error_code ignored;
    // A lookup that fails answers false, so the entry is treated as a file and the copy then meets
    // the error when it opens it.
    return fs::is_directory(storage_detail::file_system_path(entry), ignored);
}

// The folders between `folder` and the file `below` it, where the storage lacks them.
utbx::error_type make_subfolders(toolbox_io& storage, const std::wstring& folder, const std::wstring& below)
{
    // For "a/b/c.txt" this makes "a" and then "a/b" below the folder. The last step has no '/'
    // after it and is left for the file itself. The search knows '/' alone, which is the separator
    // below_folder delivers.
    std::wstring path = folder;
    for (std::size_t start = 0, slash; (slash = below.find(L'/', start)) != std::wstring::npos; start = slash + 1) {
        path = join_path(path, std::wstring_view(below).substr(start, slash - start));
        // Files in the same subfolder each come through here, so a folder made for an earlier one
        // must not count as an error.
        if (storage.exists(path))
            continue;
        if (utbx::error_type error = storage.make_directory(path, false); error.failed())
            return error;
    }
    return {};
}

// Writes the record's keywords and pictures, then "tool.content.rc" and "tool.content".
utbx::error_type write_tool_files(tool::tool_content& content, const rc_resources& table, const document& tree,
                                  std::wstring_view folder, toolbox_io& storage)
{
    // The resource table is saved first, then the pictures, then the tree. "tool.content" is thus
    // written only when the other two have succeeded.
    if (utbx::error_type error = table.save(storage, join_path(folder, tool_resources_file)); error.failed())
        return error;
    if (utbx::error_type error = write_tool_images(content, folder, storage); error.failed())
        return error;
    return tree.save(storage, join_path(folder, tool_content_file));
}

// The model tool's data paths made relative for the write and given back on every way out.
class model_export {
public:
    // Each early return leaves m_prepared false, so the destructor has nothing to give back. The
    // tool pointer may still be set then, and tool() returns it.
    explicit model_export(IGPTool* tool)
    {
        m_tool = query<IGPModelTool>(tool);
        if (!m_tool || FAILED(m_tool->get_Model(m_model.put())))
            return;
        m_helper = query<IGPModelToolPrivateExportHelper>(tool);
        if (!m_helper)
            return;
        BSTR text = nullptr;
        // The text received here is what the destructor later hands back to the model, so it has
        // to be kept for the whole life of the object.
        const HRESULT hr = m_helper->BuildExportTextForSave(m_model.get(), export_stream_version, &text);
        m_text = text_of_bstr(hr, text);
        // Set last, when model and helper are both held; the destructor relies on that and tests
        // neither.
        m_prepared = true;
    }
    // A copy would apply the kept text to the model a second time.
    model_export(const model_export&) = delete;
    model_export& operator=(const model_export&) = delete;
    ~model_export()
    {
        if (!m_prepared)
            return;
        // The BSTR is built from pointer and length, so a NUL inside the text does not cut it
        // short. Model and stream version are the same as in the constructor. The members are
        // released after this body, so both interfaces are still held here.
        const unique_bstr text(SysAllocStringLen(m_text.data(), static_cast<UINT>(m_text.size())));
        m_helper->ApplyExportTextAfterLoad(m_model.get(), export_stream_version, text.get());
    }

    // Null when the tool does not offer IGPModelTool. The pointer is borrowed and must not be used
    // after this object is gone.
    IGPModelTool* tool() const { return m_tool.get(); }

    // Each process whose valid flag is set has its element state read and written back, so
    // that the process settles what the export changed before its parameters are read.
    void refresh_processes() const
    {
        const com_ptr<IMdModel> model = query<IMdModel>(m_model.get());
        com_ptr<IEnumMdProcess> processes;
        if (!model || FAILED(model->get_Processes(processes.put())) || !processes)
            return;
        // The pointer is declared inside the loop, so each process is released before the next is
        // fetched. Any result other than S_OK, the end of the list included, stops the loop.
        for (;;) {
            com_ptr<IMdProcess> process;
            if (processes->Next(process.put()) != S_OK || !process)
                break;
            VARIANT_BOOL flag = VARIANT_FALSE;
            // A process whose flag cannot be read is passed over like one whose flag is clear; the
            // loop carries on with the next.
            if (FAILED(process->get_IsValid(&flag)) || flag == VARIANT_FALSE)
                continue;
            const com_ptr<IMdElement> element = query<IMdElement>(process.get());
            if (!element)
                continue;
            VARIANT_BOOL altered = VARIANT_FALSE, marked = VARIANT_FALSE, current = VARIANT_FALSE,
                         valid = VARIANT_FALSE;
            // The four flags go back exactly as they were read, and nothing is set when the read
            // fails.
            if (SUCCEEDED(element->GetProperties(nullptr, nullptr, &altered, &marked, &current, &valid, nullptr)))
                element->SetStates(altered, marked, current, valid);
        }
    }

private:
    com_ptr<IGPModelTool> m_tool;
    com_ptr<IUnknown> m_model;
    com_ptr<IGPModelToolPrivateExportHelper> m_helper;
    std::wstring m_text;
    bool m_prepared = false;
};

// The folder the tool's metadata takes relative paths from: the folder of its toolbox file.
std::wstring metadata_base(IGPTool* tool)
{
    // A tool without a toolbox gives an empty base, which is not treated as an error.
    com_ptr<IWerkbin> toolbox;
    if (FAILED(tool->get_Toolbox(toolbox.put())) || !toolbox)
        return {};
    BSTR raw = nullptr;
    const HRESULT hr = toolbox->get_PathName(&raw);
    return parent_folder(text_of_bstr(hr, raw));
}

// The class `name` of the module "toolbox.module.py" in the toolbox root, seen from the tool's
// folder.
std::wstring python_class_of(std::wstring_view name) { return L"..\\toolbox.module.py\\" + std::wstring(name); }

std::wstring lower_extension(std::wstring_view path)
{
    const std::wstring name = file_name(path);
    const std::size_t dot = name.rfind(L'.');
    // No dot, or a dot only at the start of the name, means no extension: "Old.TBX" gives ".tbx",
    // but a file named just ".tbx" gives an empty text.
    if (dot == std::wstring::npos || dot == 0)
        return {};
    std::wstring extension = name.substr(dot);
    for (wchar_t& c : extension)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return extension;
}

}  // namespace

// The name and kind are checked before the folder is made, so a refusal at that stage leaves the
// storage untouched. After that the guard undoes the folder on failure.
utbx::tool_folder_result create_tool(std::int32_t kind, const utbx::tool_properties& properties,
                                     std::wstring_view tool_path, toolbox_io& storage)
{
    return guarded([&]() -> utbx::tool_folder_result {
        const std::wstring name = file_name(tool_path);
        if (utbx::error_type error = validate_tool_name(name); error.failed())
            return failed(std::move(error));
        // The display name falls back to the last step of the path. The view refers to the local
        // name, which lives until the lambda returns.
        const std::wstring_view display = properties.displayname.empty() ? std::wstring_view(name)
                                                                          : properties.displayname;
        // Refused before anything is made: a kind without a record could only leave an empty
        // folder behind.
        std::unique_ptr<tool::tool_content> content = new_tool_defaults(kind, display, 0, properties.description);
        if (!content)
            return failed({1, L"unsupported tool type"});
        std::wstring folder(tool_path);
        make_tool_folder_path(folder);
        if (utbx::error_type error = storage.make_directory(folder, false); error.failed())
            return failed(std::move(error));
        made_folder made(storage, folder);
        // Categories are added to those the defaults hold, while the attributes below replace the
        // defaults altogether, even with an empty set.
        if (properties.categories != nullptr)
            content->categories.insert(properties.categories->begin(), properties.categories->end());
        content->attributes = ordered_text_set(properties.attributes.begin(), properties.attributes.end());
        // A new Python script tool is the class of its name in the toolbox's own module.
        if (auto* pyt = dynamic_cast<tool::pyt_content*>(content.get()); pyt != nullptr && pyt->python_class.empty())
            pyt->python_class = python_class_of(name);
        document tree(document::json);
        rc_resources table;
        // The context points at the table, and write_tool_header places texts in it through this
        // pointer. The header must therefore be written before write_tool_files saves the table
        // and the tree.
        rc_context texts{&table, false};
        utbx::error_type result;
        if (write_tool_header(result, folder, storage, *content, texts, tree.root()).failed())
            return failed(std::move(result));
        content->set_path(folder);
        if (utbx::error_type error = write_tool_files(*content, table, tree, folder, storage); error.failed())
            return failed(std::move(error));
        return {{}, made.keep()};
    });
}

// Passes the entry's bytes from one storage to the other through a stream, without interpreting
// them. When no stream comes back and the source gives no error either, a message naming the entry
// is made up, so that a failed open cannot look like success.
utbx::error_type copy_tool_entry(toolbox_io& source, std::wstring_view entry, toolbox_io& destination,
                                 std::wstring_view target)
{
    utbx::error_type error;
    const std::unique_ptr<std::istream> in = source.open_read(entry, error);
    if (!in)
        return error.failed() ? error : utbx::error_type{1, L"cannot read " + std::wstring(entry)};
    return write_binary(destination, target, *in);
}

utbx::tool_folder_result write_tool_copy(const utbx::tool_content_view* handle, toolbox_io& destination,
                                         std::wstring_view tool_path)
{
    return guarded([&]() -> utbx::tool_folder_result {
        tool_cache_entry* entry = handle != nullptr ? find_tool_cache_entry_locked(handle) : nullptr;
        // A null handle, a handle not in the cache, and an entry without storage or content all
        // give the same error, before the destination is touched.
        if (entry == nullptr || entry->storage == nullptr || !entry->content)
            return failed({1, L"unexpected error"});
        const std::wstring name = file_name(tool_path);
        if (utbx::error_type error = validate_tool_name(name); error.failed())
            return failed({1, std::move(error.message)});
        // The copy takes its name from the given path, not from the source tool, so copying can
        // also rename.
        const std::wstring folder = folder_of(parent_folder(tool_path), name);
        if (utbx::error_type error = destination.make_directory(folder, false); error.failed())
            return failed(std::move(error));
        made_folder made(destination, folder);
        toolbox_io& source = *entry->storage;
        const std::wstring source_folder = entry->content->path;
        utbx::error_type copied;
        // The callback returns true to stop and false to go on. Each file overwrites copied, so
        // the walk has to end at the first failure for that error to reach the check after it.
        source.enumerate(
            [&](const std::wstring& path) {
                const std::wstring below = below_folder(path, source_folder);
                // Folder entries are skipped because make_subfolders creates what the files need.
                // A subfolder with no file in it is therefore not copied.
                if (below.empty() || is_folder_entry(path))
                    return false;
                // An entry of a received toolbox may name a place above its tool folder
                // ("T.tool/../../x"): the copy refuses it rather than write outside the new
                // tool folder.
                if (!stays_inside(below)) {
                    copied = {1, L"tool entry outside its tool folder: " + path};
                    return true;
                }
                // The subfolders must exist before the file is written into them, and a failure
                // here skips the file.
                copied = make_subfolders(destination, folder, below);
                if (copied.ok())
                    copied = copy_tool_entry(source, path, destination, join_path(folder, below));
                return copied.failed();
            },
            source_folder);
        if (copied.failed())
            return failed(std::move(copied));
        return {{}, made.keep()};
    });
}

// Converts the tool object step by step: record, given properties, metadata, header, parameters,
// model files, and at last the files built in memory. Messages that come with a successful step
// are gathered as warnings and returned with the new folder's path.
utbx::tool_folder_result import_legacy_tool(IGPTool* tool, toolbox_io& destination, std::wstring_view target,
                                            const utbx::tool_properties* properties)
{
    return guarded([&]() -> utbx::tool_folder_result {
        if (tool == nullptr)
            return failed({1, L"unexpected error"});
        std::wstring name;
        std::wstring base;
        // A target ending in ".tbx" is the toolbox itself, so the tool supplies the name.
        // Otherwise the last step is the name: "D:/box/Clip" gives the name "Clip" and the base
        // "D:/box", while "D:/Old.TBX" is taken whole as the base.
        if (lower_extension(target) == L".tbx") {
            BSTR raw = nullptr;
            const HRESULT hr = tool->get_Name(&raw);
            name = text_of_bstr(hr, raw);
            base = std::wstring(target);
        } else {
            name = file_name(target);
            base = parent_folder(target);
        }
        if (utbx::error_type error = validate_tool_name(name); error.failed())
            return failed(std::move(error));
        const std::wstring folder = folder_of(base, name);
        if (utbx::error_type error = destination.make_directory(folder, false); error.failed())
            return failed(std::move(error));
        made_folder made(destination, folder);

        utbx::tool_content_result converted = content_from_tool(tool);
        if (converted.error.failed() || !converted.content) {
            return failed(converted.error.failed() ? std::move(converted.error)
                                                   : utbx::error_type{1, L"unexpected error"});
        }
        // The conversion has succeeded here, so a message in its error value is a warning and not
        // a failure.
        std::wstring warnings = std::move(converted.error.message);
        tool::tool_content& content = *converted.content;
        // Given properties win over what the tool holds, but an empty display name or attribute
        // list leaves the tool's own in place. Categories are replaced whenever the pointer is
        // set, so an empty set clears them.
        if (properties != nullptr) {
            if (!properties->displayname.empty())
                content.displayname = std::wstring(properties->displayname);
            if (properties->categories != nullptr)
                content.categories = {properties->categories->begin(), properties->categories->end()};
            if (!properties->attributes.empty())
                content.attributes = ordered_text_set(properties->attributes.begin(), properties->attributes.end());
        }

        document tree(document::json);
        document metadata(document::xml);
        rc_resources table;
        rc_context texts{&table, false};
        tnode metadata_node = tnode::null_node();
        // Metadata is optional: when it does not load or has no "metadata" element, the node stays
        // null and is passed on like that. The document is declared out here because the node is
        // still used by write_parameters.
        if (load_metadata_xml(tool, metadata)) {
            metadata_node = metadata.root().child(L"metadata");
            if (!metadata_node.is_null())
                read_legacy_metadata(metadata_node, content, metadata_base(tool));
        }
        const tnode root = tree.root();
        utbx::error_type result;
        // For a model tool this already runs write_model_files once. It is called again below,
        // after the model text and diagram have been taken from the tool into the record.
        if (write_tool_header(result, folder, destination, content, texts, root).failed())
            return failed(std::move(result));
        content.set_path(folder);

        const bool model = content.type == model_tool_kind;
        {
            // This block bounds the export: the parameters and the model are read while the paths
            // are relative, and leaving it, by an early return too, gives the tool its own paths
            // back. For other kinds the pointer stays null.
            std::unique_ptr<model_export> exported;
            if (model) {
                exported = std::make_unique<model_export>(tool);
                exported->refresh_processes();
            }
            result = write_parameters(tool, folder, root.add_child(L"params"), texts, metadata_node);
            if (result.failed())
                return failed(std::move(result));
            if (!result.message.empty())
                warnings += result.message;
            if (model) {
                // The cast is unchecked, but the type is model_tool_kind and write_tool_header has
                // already passed the same record through a checked cast that throws on a mismatch.
                auto& model_record = static_cast<tool::model_content&>(content);
                IGPModelTool* model_tool = exported->tool();
                if (model_tool == nullptr)
                    return failed({1, L"unexpected error"});
                // This step and the diagram step below work on the record; write_model_files then
                // stores its contents in the destination, so it has to come last.
                if (utbx::error_type error = save_model_files(model_tool, model_record, texts); error.failed())
                    return failed(std::move(error));
                if (utbx::error_type error = write_model_diagram(model_tool, model_record); error.failed())
                    return failed(std::move(error));
                utbx::error_type written;
                if (write_model_files(written, model_record, folder, destination, root).failed())
                    return failed(std::move(written));
            }
        }
        if (!content.environments.empty()) {
            const tnode array = root.add_child(L"environments");
            for (const std::wstring& environment : content.environments)
                put_value(array.add_child(L""), environment);
        }
        // Saved after the last node has been added to the tree; what is put into the tree or the
        // table later would not reach the storage.
        if (utbx::error_type error = write_tool_files(content, table, tree, folder, destination); error.failed())
            return failed(std::move(error));
        // Code 0 marks success even when there is a message, so callers must judge by the code and
        // not by whether the text is empty.
        return {{0, std::move(warnings)}, made.keep()};
    });
}

}  // namespace lib_utbx
