/*
 * Treats paths as text, except in weakly_canonical_path, which asks the file system. root_of and
 * split cut a path into root name, root directory and names, held as views into the caller's text,
 * which must outlive them; most functions below work on these parts. stored_tool_reference
 * shortens a full path to a reference by way of weakly_canonical_path and make_relative_path, and
 * resolve_stored_reference leads back with join_path and lexically_normal_path. Both separators
 * are read everywhere; which one is written depends on the root.
 */
#include "toolbox_format/content/relative_path.h"

#include <filesystem>
#include <vector>

#include "platform/text.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t stored_separator = L'\\';
constexpr wchar_t system_separator = L'/';
// The element that stands for a root directory in element sequences.
constexpr std::wstring_view root_directory_element = L"\\";

bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool is_ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

std::size_t root_name_length(std::wstring_view p)
{
    // Whatever follows the colon is left to root_of, so "D:x" gives 2 here as well and differs
    // from "D:\x" only by its missing root directory.
    if (p.size() >= 2 && is_ascii_letter(p[0]) && p[1] == L':')
        return 2;
    // The length 3 leaves the fourth character, a separator, to be counted as the root directory.
    if (p.size() >= 4 && is_separator(p[0]) && is_separator(p[3]) &&
        ((is_separator(p[1]) && (p[2] == L'?' || p[2] == L'.')) || (p[1] == L'?' && p[2] == L'?')))
        return 3;
    // The third character must not be a separator: "\\\a" has no network name but a root directory
    // followed by "a". For "\\server\x" the scan stops at 8.
    if (p.size() >= 3 && is_separator(p[0]) && is_separator(p[1]) && !is_separator(p[2])) {
        std::size_t end = 3;
        while (end < p.size() && !is_separator(p[end]))
            ++end;
        return end;
    }
    return 0;
}

// The start of a path: its root name and whether a root directory follows it, what telling
// absolute paths apart needs without taking the rest apart.
struct path_root {
    std::wstring_view name;
    bool directory = false;
    std::size_t end = 0;  // where the relative part starts
};

path_root root_of(std::wstring_view p)
{
    path_root root;
    const std::size_t name_end = root_name_length(p);
    root.name = p.substr(0, name_end);
    std::size_t i = name_end;
    while (i < p.size() && is_separator(p[i]))
        ++i;
    // A run of any length is one root directory: "D:\\\x" gives the name "D:", directory true and
    // end 5.
    root.directory = i > name_end;
    root.end = i;
    return root;
}

// A path taken apart: its root name, whether it has a root directory, its elements (never
// empty ones) and whether a separator follows the last of them.
struct path_parts {
    std::wstring_view root_name;
    bool root_directory = false;
    std::vector<std::wstring_view> names;
    bool trailing = false;
    std::size_t root_end = 0;  // where the relative part starts
};

path_parts split(std::wstring_view p)
{
    path_parts parts;
    const path_root root = root_of(p);
    parts.root_name = root.name;
    parts.root_directory = root.directory;
    parts.root_end = root.end;
    std::size_t i = root.end;
    while (i < p.size()) {
        const std::size_t start = i;
        while (i < p.size() && !is_separator(p[i]))
            ++i;
        parts.names.push_back(p.substr(start, i - start));
        // Set anew for each name, so the last one decides: "a\b" leaves it false, "a\b\" makes it
        // true.
        parts.trailing = i < p.size();
        while (i < p.size() && is_separator(p[i]))
            ++i;
    }
    return parts;
}

bool at_system_root(const path_parts& parts) { return parts.root_name.empty() && parts.root_directory; }

bool absolute(std::wstring_view root_name, bool root_directory)
{
    if (root_name.empty())
        return root_directory;
    const bool drive = root_name.size() == 2 && root_name[1] == L':';
    return !drive || root_directory;
}

bool absolute(const path_root& root) { return absolute(root.name, root.directory); }

bool absolute(const path_parts& parts) { return absolute(parts.root_name, parts.root_directory); }

// Makes root names comparable whichever separators they were written with: "//server" and
// "\\server" both give "\\server". Case is kept, so "d:" and "D:" stay different.
std::wstring stored_root_name(std::wstring_view root_name)
{
    std::wstring name(root_name);
    for (wchar_t& c : name) {
        if (c == L'/')
            c = stored_separator;
    }
    return name;
}

// Elements as the standard path iteration gives them: root name, root directory, the names,
// and an empty element for a trailing separator.
std::vector<std::wstring> elements_of(const path_parts& parts)
{
    std::vector<std::wstring> elements;
    if (!parts.root_name.empty())
        elements.push_back(stored_root_name(parts.root_name));
    if (parts.root_directory)
        elements.emplace_back(root_directory_element);
    for (std::wstring_view name : parts.names)
        elements.emplace_back(name);
    // The empty element makes make_relative_path end its result with a separator when the target
    // had one.
    if (parts.trailing && !parts.names.empty())
        elements.emplace_back();
    return elements;
}

// join_path's result in three parts: what is kept of the base, the separator put between
// (0 for none) and what follows of the name.
struct joined_parts {
    std::wstring_view base;
    wchar_t separator = 0;
    std::wstring_view rest;
};

// The one joining rule behind join_path and is_joined_path, so that the two cannot disagree. The
// parts are views into `base` and `name`.
joined_parts join_parts(std::wstring_view base, std::wstring_view name)
{
    const path_root b = root_of(base);
    const path_root n = root_of(name);
    // "E:x" replaces the base "D:\a" although it is not absolute, while "D:x" only loses its drive
    // and gives "D:\a\x".
    if (absolute(n) || (!n.name.empty() && stored_root_name(n.name) != stored_root_name(b.name)))
        return {{}, 0, name};
    // A separator after a bare "D:" would turn the drive-relative "D:x" into the absolute "D:\x".
    const bool bare_drive = b.name.size() == 2 && !b.directory && b.end == base.size();
    const bool separated = !base.empty() && !is_separator(base.back()) && !bare_drive;
    return {base, separated ? (b.name.empty() ? system_separator : stored_separator) : L'\0',
            name.substr(n.name.size())};
}

bool is_missing(const std::error_code& error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory ||
           error == std::errc::filename_too_long;
}

}  // namespace

bool is_absolute_path(std::wstring_view path) { return absolute(root_of(path)); }

bool has_root_name(std::wstring_view path) { return root_name_length(path) > 0; }

std::wstring parent_path(std::wstring_view path)
{
    const path_parts parts = split(path);
    if (parts.names.empty())
        return std::wstring(path);
    // A trailing separator counts as an empty last element, so "a\b\" gives "a\b" and not "a". A
    // caller that wants the folder above must pass the path without it.
    if (parts.trailing)
        return std::wstring(path.substr(0, parts.names.back().data() + parts.names.back().size() - path.data()));
    std::size_t end = static_cast<std::size_t>(parts.names.back().data() - path.data());
    // Bounded by root_end so that the root survives: "D:\x" gives "D:\", whereas "a\\b" loses the
    // whole run and gives "a".
    while (end > parts.root_end && is_separator(path[end - 1]))
        --end;
    return std::wstring(path.substr(0, end));
}

std::wstring path_file_name(std::wstring_view path) { return std::wstring(path_file_name_view(path)); }

std::wstring lexically_normal_path(std::wstring_view path)
{
    if (path.empty())
        return {};
    const path_parts parts = split(path);
    bool trailing = parts.trailing;
    std::vector<std::wstring_view> kept;
    for (std::size_t i = 0; i < parts.names.size(); ++i) {
        const std::wstring_view name = parts.names[i];
        const bool last = i + 1 == parts.names.size();
        if (name == L".") {
            // The separator before a dropped last "." now ends the path.
            if (last)
                trailing = true;
            continue;
        }
        // A ".." cancels only a real name; after nothing or after another ".." it is kept. Every
        // kept ".." therefore lies at the front: "a\..\..\b" becomes "..\b".
        if (name == L".." && !kept.empty() && kept.back() != L"..") {
            kept.pop_back();
            // As with a last ".", the separator before the dropped element now ends the path:
            // "a\b\.." gives "a\".
            if (last)
                trailing = true;
            continue;
        }
        kept.push_back(name);
    }
    // Nothing lies above a root directory, so the leading run of ".." goes: "/../a" gives "/a".
    // Without a root directory, as in "D:..\a", it stays.
    if (parts.root_directory) {
        std::size_t climbing = 0;
        while (climbing < kept.size() && kept[climbing] == L"..")
            ++climbing;
        kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(climbing));
    }
    if (!kept.empty() && kept.back() == L"..")
        trailing = false;
    // A root is a result of its own, so "D:a\.." gives "D:" while "a\.." gives ".".
    if (parts.root_name.empty() && !parts.root_directory && kept.empty())
        return L".";

    // Chosen by the root and not by what was written: "\a/b" gives "/a/b", "a/b" gives "a\b".
    const wchar_t separator = at_system_root(parts) ? system_separator : stored_separator;
    std::wstring normal = stored_root_name(parts.root_name);
    if (parts.root_directory)
        normal += separator;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0)
            normal += separator;
        normal += kept[i];
    }
    // With no names left the root already ends the text, so "/a/.." gives "/" without a second
    // separator.
    if (trailing && !kept.empty())
        normal += separator;
    return normal;
}

std::wstring make_relative_path(std::wstring_view target, std::wstring_view base)
{
    const path_parts a = split(target);
    const path_parts b = split(base);
    if (stored_root_name(a.root_name) != stored_root_name(b.root_name) || absolute(a) != absolute(b) ||
        (!a.root_directory && b.root_directory))
        return {};
    const std::vector<std::wstring> ea = elements_of(a);
    const std::vector<std::wstring> eb = elements_of(b);
    std::size_t ia = 0;
    std::size_t ib = 0;
    // Elements are compared as they stand, without normalising. "C:\t\a" against "C:\t\b\c" shares
    // "C:", "\" and "t"; the two base elements left over give "..\..\a".
    while (ia < ea.size() && ib < eb.size() && ea[ia] == eb[ib]) {
        ++ia;
        ++ib;
    }
    if (ia == ea.size() && ib == eb.size())
        return L".";
    const std::size_t base_root_elements = (b.root_name.empty() ? 0 : 1) + (b.root_directory ? 1 : 0);
    if (ib < base_root_elements)
        ib = base_root_elements;
    // A ".." of the base that climbs above where the two paths part (above the root, or
    // back into the shared part) leaves folders the count does not know by name: no form.
    long count = 0;
    for (; ib < eb.size(); ++ib) {
        const std::wstring& element = eb[ib];
        if (element == L"..")
            --count;
        else if (!element.empty() && element != L".")
            ++count;
        // The target "b" against the base "a\..\.." counts 1, 0, -1 and ends here.
        if (count < 0)
            return {};
    }
    // What remains of the target may be just the empty element of a trailing separator: "x\"
    // against "x" gives ".".
    if (count == 0 && (ia == ea.size() || ea[ia].empty()))
        return L".";
    std::wstring relative;
    const auto append = [&relative](std::wstring_view element) {
        // Reached when the base is a network name without a root directory and the target has one:
        // "\\server\x" against "\\server" gives "\x".
        if (element == root_directory_element) {
            relative += stored_separator;
            return;
        }
        // An empty element adds only this separator, which keeps a trailing one: "t\a\" against
        // "t" gives "a\".
        if (!relative.empty() && relative.back() != stored_separator)
            relative += stored_separator;
        relative += element;
    };
    for (long i = 0; i < count; ++i)
        append(L"..");
    for (; ia < ea.size(); ++ia)
        append(ea[ia]);
    return relative;
}

std::wstring weakly_canonical_path(std::wstring_view path, std::error_code& error)
{
    error.clear();
    const path_parts parts = split(path);
    if (!parts.root_name.empty() || path.find(L'\0') != std::wstring_view::npos)
        return lexically_normal_path(path);
    try {
        std::wstring forward(path);
        for (wchar_t& c : forward) {
            // The file system library splits at '/' only on this system; with '\' left in, a whole
            // stored path would count as one name.
            if (c == L'\\')
                c = L'/';
        }
        const fs::path full(text::to_utf8(forward));
        fs::path head;
        auto step = full.begin();
        for (; step != full.end(); ++step) {
            const fs::path candidate = head / *step;
            std::error_code status_error;
            // In the existing part, ".." and links are followed by the file system, so "link/.."
            // means the parent of the link's target. In the missing rest, ".." is later cancelled
            // as text.
            const fs::file_status status = fs::status(candidate, status_error);
            if (status_error && !is_missing(status_error)) {
                error = status_error;
                return {};
            }
            // A name that is too long leaves a status of unknown type, which also counts as not
            // existing and ends the walk.
            if (!fs::exists(status))
                break;
            head = candidate;
        }
        fs::path result;
        // When not even the first element exists, canonical is not asked, so a wholly missing
        // relative path stays relative.
        if (!head.empty()) {
            result = fs::canonical(head, error);
            if (error)
                return {};
        }
        for (; step != full.end(); ++step)
            result /= *step;
        return lexically_normal_path(text::from_utf8(result.string()));
    } catch (const fs::filesystem_error& e) {
        error = e.code();
        return {};
    }
}

std::wstring join_path(std::wstring_view base, std::wstring_view name)
{
    const joined_parts parts = join_parts(base, name);
    std::wstring joined;
    joined.reserve(parts.base.size() + 1 + parts.rest.size());
    joined += parts.base;
    if (parts.separator != 0)
        joined += parts.separator;
    joined += parts.rest;
    return joined;
}

bool is_joined_path(std::wstring_view path, std::wstring_view base, std::wstring_view name)
{
    const joined_parts parts = join_parts(base, name);
    const std::size_t separator = parts.separator != 0 ? 1 : 0;
    // The length comes first: it keeps the index below in range and makes base, separator and rest
    // cover `path` without gap or overlap.
    return path.size() == parts.base.size() + separator + parts.rest.size() && path.starts_with(parts.base) &&
           (separator == 0 || path[parts.base.size()] == parts.separator) && path.ends_with(parts.rest);
}

std::wstring_view path_file_name_view(std::wstring_view path)
{
    const std::size_t root_end = root_of(path).end;
    if (path.size() == root_end || is_separator(path.back()))
        return {};
    std::size_t start = path.size();
    // The bound keeps a drive out of the name: "D:x" gives "x".
    while (start > root_end && !is_separator(path[start - 1]))
        --start;
    return path.substr(start);
}

std::wstring stored_tool_reference(std::wstring_view tool_path, std::wstring_view folder)
{
    std::error_code error;
    // Both toolboxes are made canonical before they are compared, so that links or different
    // spellings of one folder do not hide the part they share.
    const std::wstring tool_box = weakly_canonical_path(parent_path(tool_path), error);
    if (error)
        return std::wstring(tool_path);
    const std::wstring writing_box = weakly_canonical_path(parent_path(folder), error);
    if (error)
        return std::wstring(tool_path);
    std::wstring relative = make_relative_path(tool_box, writing_box);
    const wchar_t separator = relative.empty() && at_system_root(split(tool_box)) ? system_separator : stored_separator;
    if (relative.empty())
        relative = tool_box;
    // Still empty for a bare tool name against an absolute `folder`; a separator would then turn
    // "Clip" into a path at the root.
    if (!relative.empty() && !is_separator(relative.back()))
        relative += separator;
    relative += path_file_name(tool_path);
    // Drops the "." that stands for a shared toolbox: ".\Clip" becomes "Clip".
    return lexically_normal_path(relative);
}

std::wstring resolve_stored_reference(std::wstring_view folder, std::wstring_view reference)
{
    const path_parts parts = split(reference);
    // Holds for an empty reference too, as both are 0; joining that would lead to `folder` itself.
    if (parts.root_end == reference.size())
        return std::wstring(reference);
    // With the folder "/t/my.ltbx", "..\other.ltbx\Clip" leads to "/t/other.ltbx/Clip".
    return lexically_normal_path(join_path(folder, reference));
}

}  // namespace lib_utbx
