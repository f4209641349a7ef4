// Checks and names of ".pyt" files and their side files.
#include "script_tools/python_toolbox_internal.h"

#include "host/qorebase/FileSystem.h"
#include "runtime_support/string_compare.h"

namespace python_toolbox_files {

// Checks single file names, builds and compares paths of ".pyt" files, and lists the metadata side
// files that belong to one toolbox. The functions keep no state between calls. The newer test and
// the side-file search ask the disk each time, so an answer holds only for the moment it was
// given.
bool is_clean_file_name(std::wstring_view name)
{
    if (name.empty() || name == L"." || name == L"..")
        return false;
    for (const wchar_t c : name) {
        if (c < 0x20 || c == 0x7F || c == L'/' || c == L'\\' || c == L'<' || c == L'>' || c == L':' || c == L'"' ||
            c == L'|' || c == L'?' || c == L'*')
            return false;
    }
    return true;
}

std::wstring join(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty())
        return name;
    // A backslash counts as a separator too, so "C:\tools\" and "a.pyt" give "C:\tools\a.pyt".
    if (folder.back() == L'/' || folder.back() == L'\\')
        return folder + name;
    return folder + L"/" + name;
}

std::wstring with_pyt(const std::wstring& path) { return EndsWithNoCase(path, L".pyt") ? path : path + L".pyt"; }

bool exists(const std::wstring& path) { return !path.empty() && FileSystemPath(String(path)).Exists(); }

bool is_newer(const std::wstring& source, const std::wstring& file)
{
    const LONGLONG source_time = FileStat::GetFileTime(String(source), FileStat::write_time);
    // Zero stands for a missing file, so a source with any positive time is newer. Equal times do
    // not count as newer.
    const LONGLONG file_time = exists(file) ? FileStat::GetFileTime(String(file), FileStat::write_time) : 0;
    return source_time > file_time;
}

std::vector<std::wstring> tool_side_files(const std::wstring& folder, const std::wstring& base)
{
    std::vector<std::wstring> found;
    if (base.empty())
        return found;
    const std::wstring prefix = base + L".";
    DirectoryCursor cursor(String(folder.empty() ? std::wstring(L".") : folder), String(L"*"));
    while (cursor.Next()) {
        if (cursor.IsDots() || cursor.IsDirectory())
            continue;
        const std::wstring name = cursor.GetName().str();
        // The size test keeps prefix and suffix from overlapping. For "Base", the name
        // "Base.pyt.xml" has 12 characters, not more than 5 + 8 = 13, and is skipped.
        if (name.size() <= prefix.size() + side_suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - side_suffix.size(), side_suffix.size(), side_suffix) != 0)
            continue;
        const std::wstring middle = name.substr(prefix.size(), name.size() - prefix.size() - side_suffix.size());
        bool other_toolbox = false;
        // For the middle "Other.Tool" this tries "Other", then "Other.Tool". The last round has
        // npos as end, and the break leaves before end + 1 could wrap to 0 and start over.
        for (std::size_t end = middle.find(L'.'); !other_toolbox; end = middle.find(L'.', end + 1)) {
            const std::wstring part = middle.substr(0, end);
            if (!part.empty() && exists(join(folder, prefix + part + L".pyt")))
                other_toolbox = true;
            if (end == std::wstring::npos)
                break;
        }
        if (!other_toolbox)
            found.push_back(name);
    }
    return found;
}

}  // namespace python_toolbox_files
