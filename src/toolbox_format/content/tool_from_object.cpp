/*
 * Turns a tool object into a content record by asking its COM interfaces, with content_from_tool
 * as the entry point. It checks the tool, reads the common texts, has new_tool_defaults make a
 * record of the right kind, and then lets one converter fill in that kind's fields; a model tool
 * is handled in place. A converter writes into the record it is given and reports through the
 * result passed to it, and an error there discards the whole record. For a function tool,
 * own_entry_points also reads the shared tool cache and takes the toolbox-cache lock while it
 * does.
 */
#include "script_tools/GPPythonScriptTool.h"
#include "toolbox_format/content/tool_from_object.h"

#include <mutex>
#include <utility>

#include "core/core_interfaces_pending.h"
#include "host/framework/toolbox_interfaces.h"
#include "platform/unique_any.h"
#include "runtime_support/function_ids.h"
#include "runtime_support/zip_tool_records.h"
#include "server_tools/server_tool_interfaces.h"
#include "toolbox_format/content/function_categories.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/content/tool_save_internal.h"
#include "toolbox_format/storage/error_text.h"

namespace lib_utbx {
namespace {

using save_detail::query;
using save_detail::text_of_bstr;

constexpr int unusable_tool_code = 134;
constexpr std::wstring_view empty_name_warning = L"\n        WARNING: display name is empty";

utbx::error_type unusable_tool(std::wstring_view what)
{
    return {unusable_tool_code, describe_error(unusable_tool_code) + L" " + std::wstring(what)};
}

// The text an operation handed out; empty for a failed call or a null text.
template <class Get>
std::wstring read_text(Get get)
{
    BSTR raw = nullptr;
    const HRESULT hr = get(&raw);
    return text_of_bstr(hr, raw);
}

// The entry points of a function tool of this library's own zip-based toolboxes, from its
// loaded content; none for any other object.
c_api_list own_entry_points(IUnknown* tool)
{
    void* raw = nullptr;
    // The pointer that comes back is used here as a key for the cache lookup and is not read
    // through; without a cache entry for it the list stays empty.
    if (tool == nullptr || FAILED(tool->QueryInterface(IID_tool_content_handle, &raw)) || raw == nullptr)
        return {};
    const auto* handle = static_cast<const utbx::tool_content_view*>(raw);
    // Held until the return value has been copied, because the entry and its content belong to the
    // cache and are reached through plain pointers.
    std::scoped_lock lock(toolbox_cache_mutex());
    const tool_cache_entry* entry = find_tool_cache_entry_locked(handle);
    if (entry == nullptr || !entry->content)
        return {};
    const auto* function = dynamic_cast<const tool::function_content*>(entry->content.get());
    return function != nullptr ? function->c_api : c_api_list{};
}

}  // namespace

utbx::error_type& function_tool_to_content(utbx::error_type& result, IGPFunctionTool* tool,
                                           tool::function_content& content)
{
    if (tool == nullptr)
        return result = {1, L"invalid function tool"};
    com_ptr<IGPFunction> function;
    if (FAILED(tool->get_Function(function.put())))
        function.reset();
    const std::wstring id = function ? function_id(function.get()) : std::wstring();
    if (id.empty())
        return result = {1, L"invalid function tool"};
    content.guid = id;
    // A function that is not in the map is no error: the record keeps the categories it came with.
    // Listed ones are added to these, not put in their place.
    const function_category_map& categories = function_class_categories();
    if (const auto found = categories.find(id); found != categories.end())
        content.categories.insert(found->second.begin(), found->second.end());
    // Assigned even when the list is empty, so entry points already in the record do not outlive
    // this call.
    content.c_api = own_entry_points(tool);
    return result = {};
}

// Works from the weakest source to the strongest: the script path goes in first, and an embedded
// script, read last, overwrites it. An empty path or validation text leaves the record's default
// standing, and a missing IGPScriptTool2 or IGPScriptToolImpl skips that step without an error.
utbx::error_type& script_tool_to_content(utbx::error_type& result, IGPScriptTool* tool,
                                         tool::script_content& content)
{
    if (tool == nullptr)
        return result = {1, L"invalid script tool"};
    const std::wstring path = read_text([&](BSTR* out) { return tool->get_ScriptPath(out); });
    if (!path.empty())
        content.execute_script = L"file://" + path;
    if (const com_ptr<IGPScriptTool2> second = query<IGPScriptTool2>(tool)) {
        std::wstring validator = read_text([&](BSTR* out) { return second->get_ValidationCode(out); });
        if (!validator.empty())
            content.validate_script = std::move(validator);
    }
    if (const com_ptr<IGPScriptToolImpl> impl = query<IGPScriptToolImpl>(tool)) {
        VARIANT_BOOL embedded = VARIANT_FALSE;
        if (SUCCEEDED(impl->get_HasEmbeddedScript(&embedded)) && embedded != VARIANT_FALSE) {
            BSTR raw = nullptr;
            HRESULT hr = impl->get_EncryptedScript(&raw);
            if (SUCCEEDED(hr) && raw != nullptr)
                content.execute_script = text_of_bstr(hr, raw);
            else
                text_of_bstr(hr, raw);
            // Cleared before it is used again; a second getter that failed without touching it
            // would otherwise leave the pointer of the script text here.
            raw = nullptr;
            hr = impl->get_EncryptedPassword(&raw);
            if (SUCCEEDED(hr) && raw != nullptr)
                content.pw = text_of_bstr(hr, raw);
            else
                text_of_bstr(hr, raw);
        }
    }
    return result = {};
}

// None of these getters can fail the conversion: a field whose call fails is set to an empty text.
utbx::error_type& server_tool_to_content(utbx::error_type& result, IGPServerTool* tool,
                                         tool::server_content& content)
{
    if (tool == nullptr)
        return result = {1, L"invalid server tool"};
    content.machine = read_text([&](BSTR* out) { return tool->get_Machine(out); });
    content.server = read_text([&](BSTR* out) { return tool->get_ServerName(out); });
    content.uri = read_text([&](BSTR* out) { return tool->get_URL(out); });
    content.pw = read_text([&](BSTR* out) { return tool->get_Password(out); });
    content.user = read_text([&](BSTR* out) { return tool->get_UserName(out); });
    content.toolname = read_text([&](BSTR* out) { return tool->get_ToolName(out); });
    return result = {};
}

utbx::error_type& python_tool_to_content(utbx::error_type& result, IGPPythonScriptTool* tool,
                                         tool::pyt_content& content)
{
    if (tool == nullptr)
        return result = {1, L"invalid python tool"};
    const com_ptr<IGPTool> gp_tool = query<IGPTool>(tool);
    const std::wstring name =
        gp_tool ? read_text([&](BSTR* out) { return gp_tool->get_Name(out); }) : std::wstring();
    // A tool named Clip gives "..\toolbox.module.py\Clip". When the name cannot be read the prefix
    // stands alone, and that is still a success.
    content.python_class = L"..\\toolbox.module.py\\" + name;
    return result = {};
}

utbx::tool_content_result content_from_tool(IGPTool* tool)
{
    utbx::tool_content_result out;
    try {
        if (tool == nullptr)
            return {unusable_tool(L"invalid Tool"), nullptr};
        LONG kind = 0;
        if (FAILED(tool->get_ToolType(&kind)))
            kind = 0;
        if (kind != model_tool_kind) {
            VARIANT_BOOL valid = VARIANT_FALSE;
            // Only the exact VARIANT_TRUE, which is -1, passes; a failed call or another non-zero
            // value counts as not valid.
            if (FAILED(tool->get_IsValid(&valid)) || valid != VARIANT_TRUE)
                return {unusable_tool(L"invalid Tool"), nullptr};
        }
        const std::wstring display = read_text([&](BSTR* text) { return tool->get_DisplayName(text); });
        const std::wstring warning = display.empty() ? std::wstring(empty_name_warning) : std::wstring();
        LONG help = 0;
        if (FAILED(tool->get_HelpContext(&help)))
            help = 0;
        const std::wstring description = read_text([&](BSTR* text) { return tool->get_Description(text); });

        // Refuses other kinds before a record is made, so the second switch below only meets the
        // five kinds it has a case for.
        switch (kind) {
        case function_tool_kind:
        case model_tool_kind:
        case script_tool_kind:
        case server_tool_kind:
        case pyt_tool_kind:
            break;
        default:
            return {unusable_tool(L"unsupported Tool Type"), nullptr};
        }
        out.content = new_tool_defaults(kind, display, help, description);
        if (!out.content)
            return {unusable_tool(L"unsupported Tool Type"), nullptr};
        utbx::error_type result;
        switch (kind) {
        case function_tool_kind:
            // The static_cast relies on new_tool_defaults having made the record type that belongs
            // to this kind; a new kind needs both to agree. The com_ptr returned by query is a
            // temporary that lives until the call ends, which keeps the raw pointer valid inside
            // the converter.
            function_tool_to_content(result, query<IGPFunctionTool>(tool).get(),
                                     static_cast<tool::function_content&>(*out.content));
            break;
        case model_tool_kind: {
            auto& model = static_cast<tool::model_content&>(*out.content);
            model.type = model_tool_kind;
            // A model tool that does not answer these interfaces is no error, unlike the other
            // kinds; it merely keeps the default password field.
            if (const com_ptr<IGPModelTool> model_tool = query<IGPModelTool>(tool)) {
                if (const com_ptr<IGPModelToolImpl> impl = query<IGPModelToolImpl>(model_tool.get())) {
                    std::wstring pw = read_text([&](BSTR* text) { return impl->get_PasswordText(text); });
                    if (!pw.empty())
                        model.pw = std::move(pw);
                }
            }
            break;
        }
        case script_tool_kind:
            script_tool_to_content(result, query<IGPScriptTool>(tool).get(),
                                   static_cast<tool::script_content&>(*out.content));
            break;
        case server_tool_kind:
            server_tool_to_content(result, query<IGPServerTool>(tool).get(),
                                   static_cast<tool::server_content&>(*out.content));
            break;
        case pyt_tool_kind:
            python_tool_to_content(result, query<IGPPythonScriptTool>(tool).get(),
                                   static_cast<tool::pyt_content&>(*out.content));
            break;
        default:
            break;
        }
        if (result.failed())
            return {std::move(result), nullptr};
        out.error = {0, warning};
        return out;
    } catch (const std::exception& e) {
        return {{1, exception_text(e)}, nullptr};
    } catch (...) {
        return {{1, std::wstring(unknown_exception_text)}, nullptr};
    }
}

}  // namespace lib_utbx
