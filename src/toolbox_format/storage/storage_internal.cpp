/*
 * Converts wide path texts to '/' form and decides from the text alone, without consulting the
 * disk, whether an entry path stays inside its folder. The containment check uses the same slash
 * conversion as file_system_path, so both see the same steps.
 */
#include "toolbox_format/storage/storage_internal.h"

#include <algorithm>

#include "platform/text.h"
#include "runtime_support/error_info.h"

namespace lib_utbx::storage_detail {
namespace {

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

}  // namespace

std::wstring with_forward_slashes(std::wstring_view path)
{
    std::wstring result(path);
    std::replace(result.begin(), result.end(), L'\\', L'/');
    return result;
}

std::filesystem::path file_system_path(std::wstring_view path)
{
    return std::filesystem::path(text::to_utf8(with_forward_slashes(path)));
}

bool is_absolute_path_text(std::wstring_view path) { return path.starts_with(L'/'); }

bool contained_relative_path(std::wstring_view path, std::wstring& relative)
{
    if (path.find(L'\0') != std::wstring_view::npos)
        return false;
    if (!path.empty() && is_separator(path.front()))
        return false;
    if (path.size() >= 3 && is_drive_letter(path[0]) && path[1] == L':' && is_separator(path[2]))
        return false;
    std::wstring converted = with_forward_slashes(path);
    // The whole step is compared, so "a..b" passes while "a\..\b" is refused at its second step.
    // The last step sets `start` to size + 1, which ends the loop.
    for (std::size_t start = 0; start <= converted.size();) {
        const std::size_t end = std::min(converted.find(L'/', start), converted.size());
        if (std::wstring_view(converted).substr(start, end - start) == L"..")
            return false;
        start = end + 1;
    }
    // Assigned after all checks, so a refused path leaves the caller's `relative` as it was.
    relative = std::move(converted);
    return true;
}

std::wstring pending_error_message_seam() { return pending_error_message(L""); }

}  // namespace lib_utbx::storage_detail
