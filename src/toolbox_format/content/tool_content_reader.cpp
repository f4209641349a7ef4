// The kind readers of "tool.content".
#include <utility>

#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/storage/text_entry.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view loaded_script_scheme = L"file:///";

std::wstring script_reference(toolbox_io& storage, std::wstring_view folder, std::wstring_view base)
{
    const std::wstring stored = join_path(folder, std::wstring(base) + L".py");
    if (storage.exists(stored))
        return std::wstring(loaded_script_scheme) + stored;
    const std::wstring link = join_path(folder, std::wstring(base) + L".link");
    if (!storage.exists(link))
        return {};
    std::wstring target;
    if (read_text(storage, link, target, false).failed() || target.empty())
        return {};
    return std::wstring(loaded_script_scheme) + lexically_normal_path(join_path(folder, target));
}

}  // namespace

text_hook encrypt_text_hook = nullptr;
text_hook decrypt_text_hook = nullptr;

bool is_encrypted_text(std::wstring_view text) noexcept
{
    return text.starts_with(L"QE1:") || text.starts_with(L"QL1:");
}

utbx::tool_content_result& read_function_keys(utbx::tool_content_result& result, const tnode& node)
{
    auto function = tool::make_function_content();
    function->type = function_tool_kind;
    if (!node.get_text(L"guid", function->guid)) {
        function->guid = std::wstring(default_function_guid);
        for (std::size_t index = 0; index < function_tool_entry_names.size(); ++index) {
            std::wstring text;
            if (node.get_text(function_tool_entry_names[index], text))
                function->c_api.push_back({static_cast<std::int32_t>(index), std::move(text)});
        }
    }
    result.error = {};
    result.content = std::move(function);
    return result;
}

utbx::tool_content_result& read_script_files(utbx::tool_content_result& result, toolbox_io& storage,
                                             const tnode& node, std::wstring_view folder)
{
    auto script = tool::make_script_content();
    script->type = script_tool_kind;
    script->execute_script_ref = script_reference(storage, folder, L"tool.script.execute");
    script->validate_script_ref = script_reference(storage, folder, L"tool.script.validate");
    node.get_text(L"pw", script->pw);
    result.error = {};
    result.content = std::move(script);
    return result;
}

utbx::tool_content_result& read_server_tool(utbx::tool_content_result& result, const tnode& node)
{
    auto server = std::make_unique<tool::server_content>();
    server->type = server_tool_kind;
    node.get_text(L"machine", server->machine);
    node.get_text(L"server", server->server);
    node.get_text(L"uri", server->uri);
    node.get_text(L"pw", server->pw);
    node.get_text(L"user", server->user);
    node.get_text(L"toolname", server->toolname);
    if (is_encrypted_text(server->pw)) {
        // A password that cannot be turned back is an error of the tool: taken as empty, or
        // as its encrypted form, it would only fail later at the server.
        if (decrypt_text_hook == nullptr) {
            result.error = {1, L"password service unavailable"};
            return result;
        }
        std::wstring plain = decrypt_text_hook(server->pw);
        if (plain.empty()) {
            result.error = {1, L"server password cannot be decrypted under the key that VORN_KEY_FILE names"};
            return result;
        }
        server->pw = std::move(plain);
    }
    result.error = {};
    result.content = std::move(server);
    return result;
}

}  // namespace lib_utbx
