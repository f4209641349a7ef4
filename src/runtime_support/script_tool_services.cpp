// The search-path statement and the tool-path setting of script tools.
#include "runtime_support/script_tool_services.h"

#include <string_view>

#include "platform/environment.h"

namespace {

constexpr DWORD tool_path_buffer = 260;

}  // namespace

std::wstring MakeSysPathStatement(const std::wstring& path)
{
    if (path.empty())
        return {};
    constexpr std::wstring_view head =
        L"exec('import sys,os;sys.path.append(os.path.dirname(path));sys.path.append(path)',None,{'path':";
    // A raw literal cannot hold a quote, a line break or end in a backslash; such a path goes
    // in as a plain literal with its escapes, so that it is neither cut short nor read as code.
    const bool plain_needed = path.find_first_of(L"'\r\n") != std::wstring::npos || path.back() == L'\\';
    std::wstring statement(head);
    if (!plain_needed) {
        statement += L"r'" + path + L"'";
    } else {
        statement += L"'";
        for (const wchar_t c : path) {
            switch (c) {
            case L'\\': statement += L"\\\\"; break;
            case L'\'': statement += L"\\'"; break;
            case L'\r': statement += L"\\r"; break;
            case L'\n': statement += L"\\n"; break;
            default: statement += c;
            }
        }
        statement += L"'";
    }
    statement += L"})\n";
    return statement;
}

std::wstring GetToolPathEnv()
{
    wchar_t buffer[tool_path_buffer] = {};
    const DWORD length = GetEnvironmentVariableW(L"_TOOL_PATH_", buffer, tool_path_buffer);
    if (length == 0 || length >= tool_path_buffer)
        return {};
    return std::wstring(buffer, length);
}
