// The server part of the tool save: the service coordinates and the password.
#include "core/core_interfaces_pending.h"
#include "toolbox_format/content/tool_content_files.h"
#include "server_tools/server_tool_interfaces.h"
#include "toolbox_format/content/tool_save.h"
#include "toolbox_format/content/tool_save_internal.h"
#include "toolbox_format/storage/document.h"

namespace lib_utbx {

using namespace save_detail;

utbx::error_type update_server_part(IUnknown* tool, tool_cache_entry& entry, tool_change_flags& change_flags)
{
    auto* content = dynamic_cast<tool::server_content*>(entry.content.get());
    const com_ptr<IGPServerTool> server = query<IGPServerTool>(tool);
    if (content == nullptr || !server)
        return {};
    const tnode root = property_node(*entry.document);
    const auto read = [](HRESULT (IGPServerTool::*get)(BSTR*), IGPServerTool* from) {
        BSTR raw = nullptr;
        return text_of_bstr((from->*get)(&raw), raw);
    };
    struct field {
        const wchar_t* key;
        HRESULT (IGPServerTool::*get)(BSTR*);
        std::wstring tool::server_content::*stored;
    };
    const field fields[] = {
        {L"machine", &IGPServerTool::get_Machine, &tool::server_content::machine},
        {L"server", &IGPServerTool::get_ServerName, &tool::server_content::server},
        {L"uri", &IGPServerTool::get_URL, &tool::server_content::uri},
        {L"user", &IGPServerTool::get_UserName, &tool::server_content::user},
        {L"toolname", &IGPServerTool::get_ToolName, &tool::server_content::toolname},
    };
    // The password first: a password that cannot be protected changes nothing.
    std::wstring pw = read(&IGPServerTool::get_Password, server.get());
    if (pw != content->pw) {
        std::wstring protected_pw;
        if (!pw.empty()) {
            if (encrypt_text_hook != nullptr)
                protected_pw = encrypt_text_hook(pw);
            if (protected_pw.empty())
                return {1, L"password service unavailable"};
        }
        if (protected_pw.empty())
            root.remove_child(L"pw");
        else
            root.put_text(L"pw", protected_pw);
        content->pw = std::move(pw);
        change_flags |= password_change;
    }
    for (const auto& f : fields) {
        std::wstring text = read(f.get, server.get());
        if (text == content->*f.stored)
            continue;
        if (text.empty())
            root.remove_child(f.key);
        else
            root.put_text(f.key, text);
        content->*f.stored = std::move(text);
        change_flags |= write_tool_content;
    }
    return {};
}

}  // namespace lib_utbx
