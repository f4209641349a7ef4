#include "toolbox_format/storage/zip_io.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/storage_internal.h"

namespace lib_utbx {
namespace {

constexpr std::wstring_view call_initialize_text = L"call initialize()";
constexpr std::wstring_view failed_to_open_text = L"Failed to open:";
constexpr std::wstring_view failed_to_delete_text = L"Failed to delete:";
constexpr std::wstring_view failed_to_remove_text = L"Failed to remove:";
constexpr std::wstring_view failed_to_rename_text = L"Failed to rename";
constexpr std::wstring_view commit_internal_error_text = L"zip_io::commit_changes() internal error";
constexpr std::wstring_view commit_failed_text = L"failed to commit changes";
constexpr std::wstring_view content_file_name = L"toolbox.content";

utbx::error_type not_initialized() { return {1, std::wstring(call_initialize_text)}; }

std::wstring with_slash(std::wstring name)
{
    if (!name.ends_with(L'/'))
        name += L'/';
    return name;
}

// The steps of a path one by one: the texts between '/', empty and "." steps left out.
class path_steps {
public:
    explicit path_steps(std::wstring_view path) : m_path(path) {}

    // The next step into *step; false when there is none.
    bool next(std::wstring_view* step)
    {
        while (m_at <= m_path.size()) {
            const std::size_t end = std::min(m_path.find(L'/', m_at), m_path.size());
            const std::wstring_view found = m_path.substr(m_at, end - m_at);
            m_at = end + 1;
            if (!found.empty() && found != std::wstring_view(L".", 1)) {
                *step = found;
                return true;
            }
        }
        return false;
    }

private:
    std::wstring_view m_path;
    std::size_t m_at = 0;
};

// The part of the absolute `path` below the absolute `root`, compared step by step (empty
// and "." steps do not count); none when it does not lie there. Walked in place: each open
// of an entry by its full path comes through here.
std::optional<std::wstring> relative_to(std::wstring_view path, std::wstring_view root)
{
    if (!storage_detail::is_absolute_path_text(root))
        return std::nullopt;
    path_steps path_walk(path);
    path_steps root_walk(root);
    std::wstring_view root_step;
    std::wstring_view path_step;
    while (root_walk.next(&root_step)) {
        if (!path_walk.next(&path_step) || path_step != root_step || root_step == std::wstring_view(L"..", 2))
            return std::nullopt;
    }
    std::wstring rest;
    while (path_walk.next(&path_step)) {
        if (!rest.empty())
            rest += L'/';
        rest += path_step;
    }
    return rest;
}

// Whether `text` is one or more steps, each between two separators ('/' only, or with
// `backslash` '\\' too), none empty, "." or "..", and no NUL in it: what the step walk above
// gives back unchanged but for the separators.
bool plain_steps(std::wstring_view text, bool backslash)
{
    std::size_t step_start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool at_end = i == text.size();
        const wchar_t c = at_end ? L'/' : text[i];
        if (c == L'\0' || (c == L'\\' && !backslash))
            return false;
        if (c != L'/' && c != L'\\')
            continue;
        const std::wstring_view step = text.substr(step_start, i - step_start);
        if (step.empty() || step == std::wstring_view(L".", 1) || step == std::wstring_view(L"..", 2))
            return false;
        step_start = i + 1;
    }
    return true;
}

// Whether an archive path is the plain root that plain_below takes.
bool is_plain_root(std::wstring_view root)
{
    return root.size() >= 2 && root.front() == L'/' && plain_steps(root.substr(1), false);
}

// The name below the archive `root` (a plain root) of `path` when both are in the plain form that this
// library's own opens by full path use (the root in plain '/' steps, a separator, then plain
// steps not starting with a drive form), with '/' between its steps: then it is exactly what
// the general walk gives, found without it. None otherwise, and the caller takes the walk.
std::optional<std::wstring> plain_below(std::wstring_view path, std::wstring_view root)
{
    if (path.size() <= root.size() + 1 || !path.starts_with(root) ||
        (path[root.size()] != L'/' && path[root.size()] != L'\\'))
        return std::nullopt;
    const std::wstring_view rest = path.substr(root.size() + 1);
    if (rest.size() >= 3 && rest[1] == L':' && (rest[2] == L'/' || rest[2] == L'\\'))
        return std::nullopt;
    if (!plain_steps(rest, true))
        return std::nullopt;
    std::wstring name(rest);
    std::replace(name.begin(), name.end(), L'\\', L'/');
    return name;
}

bool ascii_iequal(wchar_t a, wchar_t b)
{
    const auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    return lower(a) == lower(b);
}

// true when the last step of `name` is "toolbox.content" in any case of its ASCII letters.
bool is_content_file(std::wstring_view name)
{
    const std::size_t slash = name.rfind(L'/');
    const std::wstring_view last = slash == std::wstring_view::npos ? name : name.substr(slash + 1);
    return last.size() == content_file_name.size() &&
           std::equal(last.begin(), last.end(), content_file_name.begin(), ascii_iequal);
}

}  // namespace

zip_io::~zip_io() = default;

std::optional<std::wstring> zip_io::entry_name(std::wstring_view entry_path) const
{
    if (entry_path.find(L'\0') != std::wstring_view::npos)
        return std::nullopt;
    if (std::optional<std::wstring> plain = m_plain_path ? plain_below(entry_path, m_path) : std::nullopt) {
        if (m_inner_prefix.empty())
            return plain;
        std::wstring joined;
        joined.reserve(m_inner_prefix.size() + 1 + plain->size());
        joined += m_inner_prefix;
        joined += L'/';
        joined += *plain;
        return joined;
    }
    std::optional<std::wstring> below;
    if (storage_detail::is_absolute_path_text(entry_path)) {
        below = relative_to(storage_detail::with_forward_slashes(entry_path), m_path);
        if (!below)
            return std::nullopt;
        entry_path = *below;
    }
    std::wstring relative;
    if (!storage_detail::contained_relative_path(entry_path, relative))
        return std::nullopt;
    if (relative.size() > 1 && relative.ends_with(L'/'))
        relative.pop_back();
    if (m_inner_prefix.empty())
        return relative;
    if (relative.empty())
        return m_inner_prefix;
    return m_inner_prefix + L'/' + relative;
}

bool zip_io::has_names_under(const std::wstring& folder) const
{
    return !m_archive->enumerate(folder, [](const std::wstring&) { return true; }).empty();
}

bool zip_io::initialize(std::wstring_view path, bool create)
{
    m_archive.reset();
    if (path.find(L'\0') != std::wstring_view::npos)
        return false;
    const std::wstring archive_path = storage_detail::with_forward_slashes(path);
    auto loaded = std::make_unique<zip::archive>();
    loaded->set_fault_hook(m_fault_hook);
    loaded->set_stream_hook(m_stream_hook);
    if (!loaded->open(archive_path)) {
        if (!create || !zip::create_empty_archive(archive_path) || !loaded->open(archive_path))
            return false;
    }
    std::wstring inner_prefix;
    if (loaded->empty()) {
        // An archive without entries is only a new toolbox being created.
        if (!create)
            return false;
    } else {
        // The shallowest "toolbox.content" marks the content; a deeper one belongs to
        // something stored inside it.
        std::wstring found;
        std::size_t found_depth = 0;
        loaded->find_entry([&](const std::wstring& name) {
            if (!is_content_file(name))
                return false;
            const auto depth = static_cast<std::size_t>(std::count(name.begin(), name.end(), L'/'));
            if (found.empty() || depth < found_depth) {
                found = name;
                found_depth = depth;
            }
            return depth == 0;
        });
        if (const std::size_t slash = found.rfind(L'/'); slash != std::wstring::npos)
            inner_prefix = found.substr(0, slash);
    }
    m_archive = std::move(loaded);
    m_path = archive_path;
    m_plain_path = is_plain_root(m_path);
    m_inner_prefix = std::move(inner_prefix);
    return true;
}

std::wstring zip_io::path() const { return m_path; }

bool zip_io::exists(std::wstring_view entry_path)
{
    if (!m_archive)
        return false;
    const std::optional<std::wstring> name = entry_name(entry_path);
    if (!name)
        return false;
    if (*name == m_inner_prefix)
        return true;
    return m_archive->contains(*name) || has_names_under(with_slash(*name));
}

bool zip_io::remove(std::wstring_view entry_path)
{
    if (!m_archive)
        return false;
    const std::optional<std::wstring> name = entry_name(entry_path);
    if (!name || *name == m_inner_prefix)
        return false;
    if (!has_names_under(with_slash(*name)))
        return m_archive->remove_entry(*name);
    return remove_all(*name).ok();
}

std::wstring zip_io::enumerate(const entry_visitor& visitor, std::wstring_view prefix)
{
    if (!m_archive)
        return {};
    const std::optional<std::wstring> name = entry_name(prefix);
    if (!name)
        return {};
    if (prefix.empty() || *name == m_inner_prefix)
        return m_archive->enumerate({}, visitor);
    const std::wstring folder = with_slash(*name);
    return m_archive->enumerate(folder, [&](const std::wstring& found) { return found != folder && visitor(found); });
}

std::unique_ptr<std::istream> zip_io::open_read(std::wstring_view entry_path, utbx::error_type& error)
{
    error = {};
    if (!m_archive) {
        error = not_initialized();
        return nullptr;
    }
    const std::optional<std::wstring> name = entry_name(entry_path);
    std::unique_ptr<std::istream> in;
    if (name && *name != m_inner_prefix)
        in = m_archive->open_entry_for_read(*name);
    if (!in)
        error = {1, std::wstring(failed_to_open_text) + std::wstring(entry_path)};
    return in;
}

utbx::error_type zip_io::make_directory(std::wstring_view path, bool replace)
{
    if (!m_archive)
        return not_initialized();
    const std::optional<std::wstring> name = entry_name(path);
    if (!name || *name == m_inner_prefix)
        return {1, std::wstring(create_directory_text) + std::wstring(path)};
    if (m_archive->contains(*name) || has_names_under(with_slash(*name))) {
        if (!replace)
            return make_directory_exists_error(directory_not_empty_text, storage_detail::file_system_path(*name));
        if (utbx::error_type removed = remove_all(*name); removed.failed())
            return removed;
    }
    if (!m_archive->add_directory(*name))
        return {1, std::wstring(create_directory_text) + *name};
    return {};
}

utbx::error_type zip_io::remove_all(const std::wstring& name)
{
    std::vector<std::wstring> names;
    if (m_archive->contains(name))
        names.push_back(name);
    m_archive->enumerate(with_slash(name), [&names](const std::wstring& found) {
        names.push_back(found);
        return false;
    });
    for (const std::wstring& each : names) {
        if (!m_archive->remove_entry(each))
            return {1, std::wstring(failed_to_remove_text) + each};
    }
    return {};
}

utbx::error_type zip_io::rename(std::wstring_view from, std::wstring_view to)
{
    if (!m_archive)
        return not_initialized();
    const std::optional<std::wstring> source = entry_name(from);
    const auto refused = [&](std::wstring_view target) {
        return utbx::error_type{1, std::wstring(failed_to_rename_text) + (source ? *source : std::wstring(from)) +
                                       L" to " + std::wstring(target)};
    };
    if (!source || *source == m_inner_prefix)
        return refused(to);
    if (to.empty())
        return remove_all(*source);

    const std::optional<std::wstring> target = entry_name(to);
    if (!target || *target == m_inner_prefix || !zip::is_valid_entry_name(*target))
        return refused(to);
    // {old name, new name}: the file entry and the names under the folder.
    std::vector<std::pair<std::wstring, std::wstring>> moves;
    if (m_archive->contains(*source))
        moves.emplace_back(*source, *target);
    const std::wstring source_folder = with_slash(*source);
    const std::wstring target_folder = with_slash(*target);
    m_archive->enumerate(source_folder, [&](const std::wstring& found) {
        moves.emplace_back(found, target_folder + found.substr(source_folder.size()));
        return false;
    });
    if (moves.empty())
        return {};
    // A target that is taken is refused before anything is recorded, so that nothing is
    // left half moved.
    if (m_archive->contains(*target) || has_names_under(target_folder))
        return refused(*target);
    for (const auto& [old_name, new_name] : moves) {
        if (!m_archive->rename_entry(old_name, new_name))
            return {1, std::wstring(failed_to_rename_text) + old_name + L" to " + new_name};
    }
    return {};
}

std::unique_ptr<std::ostream> zip_io::open_write(std::wstring_view entry_path, utbx::error_type& error,
                                                 bool overwrite)
{
    error = {};
    if (!m_archive) {
        error = not_initialized();
        return nullptr;
    }
    const auto failed = [&](std::wstring_view text) {
        error = {1, std::wstring(text) + m_path + std::wstring(entry_path)};
        return nullptr;
    };
    const std::optional<std::wstring> name = entry_name(entry_path);
    // A file is never written under a folder's name, nor over a folder of its name.
    const bool names_folder = entry_path.ends_with(L'/') || entry_path.ends_with(L'\\');
    if (!name || *name == m_inner_prefix || names_folder || has_names_under(with_slash(*name)))
        return failed(failed_to_open_text);
    if (overwrite && m_archive->contains(*name) && !m_archive->remove_entry(*name))
        return failed(failed_to_delete_text);
    std::unique_ptr<std::ostream> out = m_archive->open_entry_for_write(*name);
    if (!out)
        return failed(failed_to_open_text);
    return out;
}

utbx::error_type zip_io::commit_changes()
{
    if (!m_archive)
        return {1, std::wstring(commit_internal_error_text)};
    if (m_archive->commit())
        return {};
    const std::wstring& reason = m_archive->last_error().message;
    return {1, reason.empty() ? std::wstring(commit_failed_text) : reason};
}

void zip_io::set_commit_hooks(zip::archive::fault_hook fault, zip::archive::stream_hook stream)
{
    m_fault_hook = std::move(fault);
    m_stream_hook = std::move(stream);
    if (m_archive) {
        m_archive->set_fault_hook(m_fault_hook);
        m_archive->set_stream_hook(m_stream_hook);
    }
}

void zip_io::discard_changes()
{
    if (m_archive)
        m_archive->discard_pending();
}

}  // namespace lib_utbx
