// Relative and full forms of referenced paths.
#include "host/strata/PathConversion.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/text.h"

namespace Strata {

namespace {

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool is_kept_form(const std::wstring& path)
{
    // The colon alone decides, so "C:data" without a separator is a kept form too.
    if (path.size() >= 2 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) && path[1] == L':')
        return true;
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\')
        return true;
    // Found anywhere in the text, not only after a leading scheme name.
    return path.find(L"://") != std::wstring::npos;
}

// Only '/' counts: "\data" is not full and is resolved as a relative path.
bool is_full(const std::wstring& path) { return !path.empty() && path[0] == L'/'; }

// The components of a path, with "." dropped and ".." taken against what precedes it.
std::vector<std::wstring> components(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    std::wstring part;
    auto flush = [&] {
        if (part == L"..") {
            // A ".." removes the component before it. With none left to remove, a full path drops
            // it, as nothing lies above the root, and a relative path keeps it: "/a/../../b" gives
            // b, while "../../b" keeps both "..".
            if (!parts.empty() && parts.back() != L"..")
                parts.pop_back();
            else if (!is_full(path))
                parts.push_back(part);
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        part.clear();
    };
    for (const wchar_t c : path) {
        if (is_separator(c))
            flush();
        else
            part += c;
    }
    // The last component has no separator after it, so it is flushed here.
    flush();
    return parts;
}

std::wstring join(const std::vector<std::wstring>& parts, wchar_t separator, bool rooted)
{
    std::wstring out = rooted ? std::wstring(1, L'/') : std::wstring();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += separator;
        out += parts[i];
    }
    return out;
}

bool current_directory(std::wstring& out)
{
    std::error_code error;
    // The overload with an error code reports an unreadable directory without throwing.
    const auto here = std::filesystem::current_path(error);
    if (error)
        return false;
    out = text::from_utf8(here.string());
    return true;
}

}  // namespace

bool ConvertToRelativePath(const std::wstring& base, const std::wstring& path, std::wstring& result)
{
    result.clear();
    if (path.empty() || !is_full(path))
        return false;
    std::wstring folder = base;
    if (folder.empty() && !current_directory(folder))
        return false;
    if (!is_full(folder))
        return false;
    const auto from = components(folder);
    const auto to = components(path);
    std::size_t common = 0;
    // Components are compared with case, so "/Data" and "/data" share nothing.
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    // One ".." for each base component past the common part, then the rest of the target. From
    // "/a/b/c" to "/a/d" one component is common, so two ".." and "d" give "..\..\d".
    std::vector<std::wstring> parts(from.size() - common, L"..");
    parts.insert(parts.end(), to.begin() + static_cast<std::ptrdiff_t>(common), to.end());
    result = parts.empty() ? std::wstring(L".") : join(parts, L'\\', false);
    return true;
}

bool ConvertToFullPath(const std::wstring& base, const std::wstring& path, std::wstring& result)
{
    result.clear();
    if (path.empty())
        return false;
    if (is_full(path) || is_kept_form(path)) {
        result = path;
        return true;
    }
    std::wstring folder = base;
    if (folder.empty() && !current_directory(folder))
        return false;
    // Tested before is_full, which would refuse such a folder. The path is appended as text, with
    // ".." left in: "C:\data" and "..\x" give "C:\data\..\x".
    if (is_kept_form(folder)) {
        // A stored Windows folder: join in its own form.
        result = folder;
        if (!is_separator(result.back()))
            result += L'\\';
        result += path;
        return true;
    }
    if (!is_full(folder))
        return false;
    // Joined first and resolved as a whole, so ".." can climb into the base: "/a/b" and "../c"
    // give "/a/c".
    result = join(components(folder + L"/" + path), L'/', true);
    return true;
}

}  // namespace Strata
