// The kind parts of the tool save: function, script and model tools.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "runtime_support/function_ids.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_save.h"
#include "toolbox_format/content/tool_save_internal.h"
#include "toolbox_format/content/toolbox_content_internal.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/text_entry.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;
using namespace save_detail;

constexpr std::wstring_view link_scheme = L"link://";
constexpr std::wstring_view file_scheme = L"file://";

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

// A script path or reference in one form for comparing: without "file://", with '/'
// separators, one leading separator at most, lexically normal.
std::wstring comparable_script_path(std::wstring_view text)
{
    if (content_detail::ascii_starts_with_no_case(text, file_scheme))
        text.remove_prefix(file_scheme.size());
    std::size_t lead = 0;
    while (lead < text.size() && is_separator(text[lead]))
        ++lead;
    std::wstring path = lead > 0 ? L"/" + std::wstring(text.substr(lead)) : std::wstring(text);
    path = lexically_normal_path(path);
    std::replace(path.begin(), path.end(), L'\\', L'/');
    return path;
}

// The file-system path of a script path the tool gives ("file://" taken off); relative to
// the current folder when not absolute.
std::wstring script_file_path(std::wstring_view path)
{
    std::wstring file = comparable_script_path(path);
    // Only a path with neither a root folder nor a root name is joined to the current folder. If
    // that folder cannot be read the path stays relative, and the caller's file check decides.
    if (!file.empty() && !is_absolute_path(file) && !has_root_name(file)) {
        std::error_code error;
        const fs::path current = fs::current_path(error);
        if (!error)
            file = comparable_script_path(join_path(path_text(current), file));
    }
    return file;
}

bool file_exists(const std::wstring& path)
{
    const auto system = content_detail::file_system_path(path);
    std::error_code error;
    return system && fs::is_regular_file(*system, error);
}

// The text stored behind a "file:///" reference of the toolbox; empty when it cannot be
// read.
std::wstring stored_script(toolbox_io& storage, const std::wstring& reference)
{
    std::wstring text;
    if (reference.empty())
        return text;
    // An unreadable entry counts as empty text, so a tool that holds a non-empty script is seen as
    // changed and its script is written again.
    if (read_text(storage, comparable_script_path(reference), text, false).failed())
        text.clear();
    return text;
}

void remove_if_present(toolbox_io& storage, const std::wstring& path)
{
    if (storage.exists(path))
        storage.remove(path);
}

// A script into "tool.script.execute" or "tool.script.validate": a link or a file by its
// scheme, any other text as the script itself (never taken for a file name).
utbx::error_type write_script(toolbox_io& storage, std::wstring_view folder, const std::wstring& script, bool execute)
{
    utbx::error_type result;
    if (content_detail::ascii_starts_with_no_case(script, link_scheme) ||
        content_detail::ascii_starts_with_no_case(script, file_scheme))
        return write_script_entry(result, script, folder, storage, execute);
    const std::wstring base = join_path(folder, execute ? L"tool.script.execute.py" : L"tool.script.validate.py");
    return write_text(storage, base, script, false, false);
}

// Whether the storage's root is a folder on disk (a folder toolbox) rather than an archive.
bool storage_is_folder(const toolbox_io& storage)
{
    const auto system = content_detail::file_system_path(storage.path());
    std::error_code error;
    return system && fs::is_directory(*system, error);
}

// Whether `file` lies at or under `root` (both comparable forms).
bool lies_under(const std::wstring& file, const std::wstring& root)
{
    if (root.empty() || file.size() < root.size() || file.compare(0, root.size(), root) != 0)
        return false;
    // A matching prefix is not enough; it has to end at a folder boundary. With the root "/a/box",
    // "/a/box/x.py" lies under it, but "/a/box2/x.py" does not, as the character after the prefix
    // is '2'.
    return file.size() == root.size() || file[root.size()] == L'/' || root.back() == L'/';
}

// What a script path given by the tool is stored as: itself for a "link://"; for a file, a
// copy ("file://") in a folder toolbox and a link, relative to the tool folder where it can
// be, in an archive.
utbx::error_type stored_form(const std::wstring& given, toolbox_io& storage, std::wstring_view folder,
                             std::wstring& stored)
{
    // An empty path takes the script away; a link is stored as it is.
    if (given.empty() || given.starts_with(link_scheme)) {
        stored = given;
        return {};
    }
    const std::wstring file = script_file_path(given);
    // Checked before update_script_part removes the old entries, so a wrong path ends the save
    // with the stored script still in place.
    if (!file_exists(file))
        return {1, L"script file does not exist: " + file};
    if (storage_is_folder(storage)) {
        stored = std::wstring(file_scheme) + file;
        return {};
    }
    // A link into the archive itself would name an entry through the file system, where
    // there is none.
    if (lies_under(file, comparable_script_path(storage.path())))
        return {1, L"script link into the toolbox: " + file};
    const std::wstring relative = make_relative_path(file, comparable_script_path(folder));
    stored = std::wstring(link_scheme) + (relative.empty() ? file : relative);
    return {};
}

// No password means no "pw" key at all, rather than a key with empty text.
void put_password(const tnode& root, const std::wstring& pw)
{
    if (pw.empty())
        root.remove_child(L"pw");
    else
        root.put_text(L"pw", pw);
}

// With a list, the call waits until the list's owner runs it; without one it runs at once. A
// queued call must therefore own what it uses, since the locals of the save are gone by then.
void later(save_followups* followups, std::function<void()> call)
{
    if (followups != nullptr)
        followups->push_back(std::move(call));
    else
        call();
}

void clear_changed_flag(const com_ptr<IUnknown>& object)
{
    if (const com_ptr<IMdChangedFlag> flag = query<IMdChangedFlag>(object.get()))
        flag->put_Changed(VARIANT_FALSE);
}

// The dot is part of the prefix: "Model.title" matches, "modeler" does not.
bool starts_with_model_key(std::wstring_view key)
{
    constexpr std::wstring_view model_prefix = L"model.";
    return content_detail::ascii_starts_with_no_case(key, model_prefix);
}

}  // namespace

utbx::error_type update_function_part(IGPFunctionTool* tool, tool_cache_entry& entry, tool_change_flags& change_flags,
                                      save_followups*)
{
    auto* content = dynamic_cast<tool::function_content*>(entry.content.get());
    if (tool == nullptr || content == nullptr)
        return {};
    com_ptr<IGPFunction> function;
    if (FAILED(tool->get_Function(function.put())) || !function)
        return {};
    const std::wstring id = function_id(function.get());
    if (id.empty())
        return {};
    if (id != content->guid) {
        content->guid = id;
        return {};
    }
    if (content->guid != default_function_guid)
        return {};
    // The entry points come from the tool's own cached record, never from a pointer the tool
    // object hands out.
    const tnode root = property_node(*entry.document);
    // The old keys go first, because an entry point that the record no longer has could otherwise
    // stay in the document beside the new ones.
    for (const std::wstring_view name : function_tool_entry_names)
        root.remove_child(name);
    utbx::error_type written;
    write_function_keys(written, *content, root);
    change_flags |= entry_points_change;
    if (parameters_held(tool))
        return update_tool_params(tool, entry, change_flags);
    return {};
}

// Finds out what changed first and touches the script entries afterwards. Changed scripts have
// their entries removed, written and read back, so that the record and the tool end up with the
// references the storage really gives. A changed password goes straight into the document on the
// way, and parameters come last.
utbx::error_type update_script_part(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags,
                                    save_followups* followups)
{
    auto* content = dynamic_cast<tool::script_content*>(entry.content.get());
    if (tool == nullptr || content == nullptr || entry.storage == nullptr)
        return {};
    toolbox_io& storage = *entry.storage;
    const std::wstring folder = content->path;
    const tnode root = property_node(*entry.document);
    const com_ptr<IGPScriptTool> script = query<IGPScriptTool>(tool);
    const com_ptr<IGPScriptTool2> script2 = query<IGPScriptTool2>(tool);
    const com_ptr<IGPScriptToolImpl> impl = query<IGPScriptToolImpl>(tool);
    bool execute = false;
    bool validate = false;

    VARIANT_BOOL embedded = VARIANT_FALSE;
    if (impl && FAILED(impl->get_HasEmbeddedScript(&embedded)))
        embedded = VARIANT_FALSE;
    if (embedded != VARIANT_TRUE) {
        BSTR raw = nullptr;
        const HRESULT hr = script ? script->get_ScriptPath(&raw) : E_NOINTERFACE;
        // A failed call or null text leaves the stored script alone, while an empty text that is
        // not null differs from a stored reference and takes the script away.
        const bool given = SUCCEEDED(hr) && raw != nullptr;
        const std::wstring path = text_of_bstr(hr, raw);
        if (given && comparable_script_path(path) != comparable_script_path(content->execute_script_ref)) {
            std::wstring stored;
            if (utbx::error_type error = stored_form(path, storage, folder, stored); error.failed())
                return error;
            execute = true;
            content->execute_script = stored;
        }
    } else {
        const com_ptr<IPropertySet> properties = query<IPropertySet>(tool);
        const unique_bstr key(SysAllocString(L"embedded_script"));
        unique_variant value;
        // The variant's type is tested before bstrVal is read, as that member means nothing for
        // another type. Without the text the save fails rather than treating the script as
        // unchanged.
        if (!properties || FAILED(properties->GetProperty(key.get(), value.get())) || value.get()->vt != VT_BSTR)
            return {1, L"unexpected - embedded_script"};
        const BSTR text = value.get()->bstrVal;
        const std::wstring embedded_text = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
        if (embedded_text != stored_script(storage, content->execute_script_ref)) {
            execute = true;
            content->execute_script = embedded_text;
        }
    }

    if (impl) {
        BSTR raw = nullptr;
        const std::wstring pw = text_of_bstr(impl->get_EncryptedPassword(&raw), raw);
        if (pw != content->pw) {
            content->pw = pw;
            change_flags |= password_change;
            put_password(root, pw);
        }
    }

    if (script2) {
        BSTR raw = nullptr;
        const std::wstring code = text_of_bstr(script2->get_ValidationCode(&raw), raw);
        // The tool may give a file reference or the code itself. A reference is compared with the
        // stored reference; code is compared with the record's text while no reference is known,
        // and otherwise with the text read from the storage.
        bool differs = false;
        if (code.starts_with(file_scheme))
            differs = comparable_script_path(code) != comparable_script_path(content->validate_script_ref);
        else if (content->validate_script_ref.empty())
            differs = code != content->validate_script;
        else
            differs = code != stored_script(storage, content->validate_script_ref);
        if (differs) {
            validate = true;
            content->validate_script = code;
        }
    }

    const bool parameters = parameters_held(tool);
    // A password change needs nothing further here: it is already in the document and in
    // change_flags, so leaving now loses nothing.
    if (!execute && !validate && !parameters)
        return {};

    if (execute || validate) {
        if (execute) {
            change_flags |= execute_script_replaced;
            // Both forms are removed, because a script may change from text to link or back, and
            // the old entry would then lie beside the new one.
            remove_if_present(storage, join_path(folder, L"tool.script.execute.py"));
            remove_if_present(storage, join_path(folder, L"tool.script.execute.link"));
        }
        if (validate) {
            change_flags |= validate_script_replaced;
            remove_if_present(storage, join_path(folder, L"tool.script.validate.py"));
            remove_if_present(storage, join_path(folder, L"tool.script.validate.link"));
        }
        if (execute && !content->execute_script.empty()) {
            if (utbx::error_type error = write_script(storage, folder, content->execute_script, true); error.failed())
                return error;
        }
        if (validate && !content->validate_script.empty()) {
            if (utbx::error_type error = write_script(storage, folder, content->validate_script, false); error.failed())
                return error;
        }
        // From here on the record knows the scripts by their references, which later saves compare
        // against; the texts are dropped before the references are read back.
        content->execute_script.clear();
        content->validate_script.clear();
        utbx::tool_content_result back;
        read_script_files(back, storage, tnode::null_node(), folder);
        if (back.error.failed())
            return back.error;
        const auto* fresh = dynamic_cast<const tool::script_content*>(back.content.get());
        if (fresh == nullptr)
            return {1, L"unexpected error"};
        if (execute) {
            content->execute_script_ref = fresh->execute_script_ref;
            // The lambda holds its own com_ptr and its own copy of the reference, as fresh points
            // into a local result that is gone when a queued call runs.
            later(followups, [script, reference = fresh->execute_script_ref] {
                if (script) {
                    const unique_bstr text(SysAllocStringLen(reference.data(), static_cast<UINT>(reference.size())));
                    script->put_ScriptPath(text.get());
                }
            });
        }
        if (validate) {
            content->validate_script_ref = fresh->validate_script_ref;
            later(followups, [script2, reference = fresh->validate_script_ref] {
                if (script2) {
                    const unique_bstr text(SysAllocStringLen(reference.data(), static_cast<UINT>(reference.size())));
                    script2->put_ValidationCode(text.get());
                }
            });
        }
    }
    if (parameters)
        return update_tool_params(tool, entry, change_flags);
    return {};
}

// Parameters are handled for a model that does not report is_inner_empty, but the model files are
// written only for a dirty model or a changed password. The savers first fill the record's texts
// and a separate resource table, then write_model_files stores them, and only after that are the
// message key and the model's resources replaced.
utbx::error_type update_model_part(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags,
                                   save_followups* followups)
{
    auto* content = dynamic_cast<tool::model_content*>(entry.content.get());
    if (tool == nullptr || content == nullptr || entry.storage == nullptr)
        return {};
    if (property_is_true(tool, L"is_inner_empty"))
        return {};
    bool parameters = false;
    if (utbx::error_type error = update_model_params(tool, entry, parameters); error.failed())
        return error;
    if (parameters)
        change_flags |= parameters_change;

    const tnode root = property_node(*entry.document);
    // A changed password counts as a change of the model and the diagram as well, so below it has
    // both written even when neither is dirty.
    bool password = false;
    if (const com_ptr<IGPModelToolImpl> impl = query<IGPModelToolImpl>(tool)) {
        BSTR raw = nullptr;
        const std::wstring pw = text_of_bstr(impl->get_PasswordText(&raw), raw);
        if (pw != content->pw) {
            content->pw = pw;
            change_flags |= password_change;
            put_password(root, pw);
            password = true;
        }
    }
    if (!password && !property_is_true(tool, L"is_model_tool_dirty"))
        return {};

    const com_ptr<IGPModelTool> model_tool = query<IGPModelTool>(tool);
    const model_save_seam& savers = model_savers();
    if (!model_tool)
        return {1, L"unexpected error"};
    // The savers are reached through function pointers that may not be set; asking before any
    // model file is written keeps the stored model as it was.
    if (savers.save_model_files == nullptr || savers.write_model_diagram == nullptr)
        return {1, L"model writer unavailable"};
    // Texts are gathered in a table of their own, so that a failure further down leaves the model
    // texts in entry.resources alone.
    rc_resources fresh;
    rc_context texts{&fresh, false};
    if (utbx::error_type error = savers.save_model_files(model_tool.get(), *content, texts); error.failed())
        return error;
    // Stands for the model text in comparisons between saves. An equal key without a password
    // change drops the diagram text; otherwise the model's changed flag is cleared through the
    // follow-ups.
    const std::uint64_t key = model_message_key(content->model_text);
    com_ptr<IUnknown> model;
    model_tool->get_Model(model.put());
    if (key == content->message_key && !password)
        content->diagram_text.clear();
    else
        later(followups, [model] { clear_changed_flag(model); });

    com_ptr<IUnknown> diagram;
    model_tool->get_ModelDiagram(diagram.put());
    const com_ptr<IPersistStream> persisted = query<IPersistStream>(diagram.get());
    // IsDirty answers S_FALSE for an unchanged object, which is a success code too, so the test
    // has to be for S_OK itself.
    if ((persisted && persisted->IsDirty() == S_OK) || password) {
        if (utbx::error_type error = savers.write_model_diagram(model_tool.get(), *content); error.failed())
            return error;
        later(followups, [diagram] { clear_changed_flag(diagram); });
    }
    utbx::error_type written;
    if (write_model_files(written, *content, content->path, *entry.storage, root).failed())
        return written;
    // Set only after the files are written: after a failed write the old key remains and the next
    // save still sees a difference.
    content->message_key = key;
    content->model_text.clear();
    content->diagram_xml.clear();
    content->messages_text.clear();

    if (entry.resources != nullptr) {
        // Names are collected first and erased afterwards, since erasing inside for_each would
        // change the table while it is being walked.
        std::vector<std::wstring> model_keys;
        entry.resources->for_each([&model_keys](std::wstring_view name, const std::wstring&) {
            if (starts_with_model_key(name))
                model_keys.push_back(make_rc_key(name));
        });
        // Old model texts go before the merge; a text the model no longer has would otherwise live
        // on.
        for (const std::wstring& name : model_keys)
            entry.resources->erase(name);
        entry.resources->merge(fresh);
    }
    change_flags |= model_files_change;
    return {};
}

}  // namespace lib_utbx
