/*
 * Makes a tool's parameter objects in two passes. Under the toolbox-cache lock the first gathers
 * the parameter names, their record nodes, the folder path and a pointer to the text table. The
 * second, with the lock released, creates and fills each framework object and hands it to the
 * sink, so the sink's own code never runs inside that lock.
 */
#include "toolbox_format/content/tool_params.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/framework/framework_classes.h"
#include "platform/com_activation.h"
#include "runtime_support/error_info.h"
#include "toolbox_format/content/parameter_records.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/parameters/parameters_internal.h"

namespace lib_utbx {
namespace {

constexpr wchar_t unexpected_error_text[] = L"make_params - unexpected error";

}  // namespace

utbx::error_type make_params(const utbx::tool_content_view* handle, const parameter_sink& sink)
{
    try {
        struct named_record {
            std::wstring name;
            tnode record;
            bool found;
        };
        std::vector<named_record> records;
        std::wstring folder;
        const rc_resources* texts = nullptr;
        {
            std::scoped_lock lock(toolbox_cache_mutex());
            const tool_cache_entry* entry = find_tool_cache_entry_locked(handle);
            if (entry == nullptr || !entry->content || entry->resources == nullptr)
                return {1, unexpected_error_text};
            for (const std::wstring& name : entry->content->params) {
                const auto it = entry->param_defs.find(name);
                const bool found = it != entry->param_defs.end();
                records.push_back({name, found ? it->second : tnode(), found});
                // The second pass returns at this name, so later ones need no look-up. With names
                // a, b, c and no record for b, a is still handed over before the failure is
                // returned.
                if (!found)
                    break;
            }
            folder = entry->content->path;
            texts = entry->resources;
        }
        for (const auto& [name, record, found] : records) {
            if (!found)
                return {2, L"make_params - unexpected parameter name"};
            com_ptr<IGPParameter> parameter;
            if (CoCreateInstance(CLSID_GPParameter, nullptr, parameters_detail::creation_context, uuidof<IGPParameter>(),
                                 parameter.put_void()) != S_OK ||
                !parameter)
                return {1, pending_error_message(L"GPParameter")};
            com_ptr<IGPParameterEdit> edit;
            if (FAILED(parameter->QueryInterface(uuidof<IGPParameterEdit>(), edit.put_void())) || !edit)
                return {1, L"make_params - parameter without edit interface"};
            edit->put_Name(parameters_detail::make_bstr(name).get());
            if (utbx::error_type read = read_parameters(folder, *texts, record, edit.get()); read.failed())
                return read;
            // The getter gives a string that the caller owns; `display` frees it at the end of
            // each pass.
            BSTR shown = nullptr;
            parameter->get_DisplayName(&shown);
            const unique_bstr display(shown);
            // Tested after read_parameters, so a display name taken from the record wins and the
            // tool's own parameter name only fills the gap.
            if (parameters_detail::text_of(display.get()).empty())
                edit->put_DisplayName(parameters_detail::make_bstr(name).get());
            std::wstring stored;
            const std::wstring* description =
                record.get_text(L"description", stored) ? texts->find(stored) : nullptr;
            // An empty sink is noticed only here, once a parameter has been made, so a tool
            // without parameters succeeds even with one.
            if (!sink)
                return {2, unexpected_error_text};
            sink(parameter.get(), description != nullptr ? description->c_str() : nullptr);
        }
        return {};
    } catch (...) {
        return {2, unexpected_error_text};
    }
}

}  // namespace lib_utbx
