/*
 * Serves toolbox entries straight from a folder on disk. Entry paths go through resolve, which
 * joins relative ones to the root and has stays_in_root refuse those that lead out of it; rename
 * makes that check itself when its paths are taken as given. Changes act at once until
 * begin_changes; from then on writes and removals queue up in m_held, and exists, open_read and
 * holds ask held for the latest one that touches their path. commit_changes plays the queue in
 * order, while discard_changes or the destructor drops it. Failures come back as false, an empty
 * result or an error value, except that a walk failing midway throws.
 */
#include "toolbox_format/storage/fs_io.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/last_error.h"
#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/replacing_file_stream.h"
#include "toolbox_format/storage/storage_internal.h"

namespace lib_utbx {
namespace {

namespace fs = std::filesystem;
using storage_detail::file_system_path;

// These texts are joined directly with a path, so a space at the end of one, or its absence, shows
// up in the message.
constexpr std::wstring_view invalid_entry_text = L"invalid entry path: ";
constexpr std::wstring_view outside_entry_text = L"entry path leads outside the toolbox folder: ";
constexpr std::wstring_view cannot_open_text = L"Cannot open file :";
constexpr std::wstring_view cannot_save_text = L"Cannot save file :";
constexpr std::wstring_view rename_target_exists_text = L"rename directory exist:";
constexpr std::wstring_view commit_file_text = L"commit file: ";

utbx::error_type invalid_entry(std::wstring_view entry_path)
{
    return {1, std::wstring(invalid_entry_text) + std::wstring(entry_path)};
}

// The error of an entry path that resolve refused: one that leads out of the toolbox folder
// (lexically or through a link), or one that names nothing.
utbx::error_type refused_entry(std::wstring_view entry_path, bool outside)
{
    // `outside` is meaningful only after a refusal: resolve leaves it false for a path that names
    // nothing, such as one with a NUL in it.
    if (outside)
        return {1, std::wstring(outside_entry_text) + std::wstring(entry_path)};
    return invalid_entry(entry_path);
}

// Whether the path `path` begins with every step of `folder` (empty steps, which a trailing
// separator gives, left out), the steps compared exactly as spelled.
bool begins_with_steps(const fs::path& path, const fs::path& folder)
{
    // Comparing whole steps keeps neighbours apart: "/t/a" begins with "/t", while "/tool" does
    // not, as it would in a comparison of characters. A folder without steps matches every path.
    auto at = path.begin();
    for (const fs::path& step : folder) {
        if (step.empty())
            continue;
        while (at != path.end() && at->empty())
            ++at;
        if (at == path.end() || *at != step)
            return false;
        ++at;
    }
    return true;
}

// Looks at the entry itself, not through it, so a link whose target is missing still counts as
// present. A status that cannot be read counts as absent.
bool present(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A move that the file system cannot make in one step (another volume) is made as a copy
// followed by the removal of the source.
void move(const fs::path& from, const fs::path& to, std::error_code& error)
{
    // `to` must not exist beforehand, which rename checks: the rename could replace a file there,
    // and the cleanup after a failed copy deletes everything at `to`.
    fs::rename(from, to, error);
    if (error != std::errc::cross_device_link)
        return;
    error.clear();
    // Links are copied as links; following them would pull the files they point at into the copy.
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    std::error_code ignored;
    if (error) {
        // A half-made copy is taken away again while the source is still whole. The separate error
        // variable keeps the copy's own error for the caller.
        fs::remove_all(to, ignored);
        return;
    }
    // The source goes only after a complete copy. An error here is reported too, and the copy then
    // stays at `to`.
    fs::remove_all(from, error);
}

// Offers the entries of a folder walk to the visitor; an iterator that cannot start gives an
// empty text, one that fails later throws naming `step`.
template <class Iterator>
std::wstring walk(const fs::path& folder, const toolbox_io::entry_visitor& visitor, const char* step)
{
    std::error_code error;
    Iterator it(folder, fs::directory_options::none, error);
    if (error)
        return {};
    for (const Iterator end; it != end;) {
        // The visitor stops the walk by returning true, and that entry becomes the result; an
        // empty text therefore means that no entry was accepted.
        std::wstring entry = path_text(it->path());
        if (visitor(entry))
            return entry;
        it.increment(error);
        if (error)
            throw fs::filesystem_error(step, error);
    }
    return {};
}

}  // namespace

fs_io::~fs_io() { discard_changes(); }

const fs_io::held_change* fs_io::held(const fs::path& target) const
{
    // m_held stores targets in lexical normal form, so the wanted path needs the same form:
    // "/t/x/../a" finds a change noted for "/t/a".
    const fs::path wanted = target.lexically_normal();
    // Newest first, because a later change overrides an earlier one: after a removal and then a
    // write of "/t/a" the write is found, and in the opposite order the removal.
    for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
        if (it->target == wanted)
            return &*it;
        // A write covers only its exact target; only a removal reaches down to the paths below it.
        if (!it->temporary.empty())
            continue;
        // A removed folder takes what lies under it.
        const auto [end, rest] = std::mismatch(it->target.begin(), it->target.end(), wanted.begin(), wanted.end());
        // All steps of the removed path were matched, so the wanted path lies under it: a removal
        // of "/t/a" covers "/t/a/b" but not "/t/ab".
        if (end == it->target.end())
            return &*it;
    }
    return nullptr;
}

std::optional<fs::path> fs_io::resolve(std::wstring_view entry_path, bool follow, bool* outside) const
{
    if (outside != nullptr)
        *outside = false;
    // File system calls end a name at its first NUL, so the path checked here and the path then
    // used could differ.
    if (entry_path.find(L'\0') != std::wstring_view::npos)
        return std::nullopt;
    std::optional<fs::path> resolved;
    if (m_root.empty() || storage_detail::is_absolute_path_text(entry_path)) {
        resolved = file_system_path(entry_path);
    } else {
        std::wstring relative;
        if (!storage_detail::contained_relative_path(entry_path, relative))
            return std::nullopt;
        fs::path root = file_system_path(m_root);
        // An empty relative path stands for the root itself. Joining it would add a trailing
        // separator, and with it an empty last step.
        resolved = relative.empty() ? root : root / file_system_path(relative);
    }
    if (!stays_in_root(*resolved, follow)) {
        if (outside != nullptr)
            *outside = true;
        return std::nullopt;
    }
    return resolved;
}

bool fs_io::stays_in_root(const fs::path& path, bool follow) const
{
    if (m_root.empty())
        return true;
    const fs::path root = file_system_path(m_root);
    // A path spelled outside the root (a reference to a tool elsewhere, a file named by the
    // caller) is not the toolbox's to guard.
    if (!begins_with_steps(path, root))
        return true;
    const fs::path normal_root = root.lexically_normal();
    const fs::path normal = path.lexically_normal();
    // The spelling began with the root, but ".." may undo that: with root "/t", "/t/../x" becomes
    // "/x" and is refused, while "/t/a/../b" becomes "/t/b" and goes on to the link check.
    if (!begins_with_steps(normal, normal_root))
        return false;
    const auto same_steps = [](const fs::path& a, const fs::path& b) {
        return begins_with_steps(a, b) && begins_with_steps(b, a);
    };
    // The root has to be accepted before the link check: without `follow` that check looks at the
    // parent folder, which for the root lies outside it.
    if (same_steps(normal, normal_root))
        return true;
    // Links are resolved as the file system would follow them: the entry's own last step
    // too when the operation goes through it (a read or a write), not when it acts on the
    // entry itself (a removal, a rename), which never reaches the link's target.
    std::error_code error;
    // The root may itself be reached through a link, so both sides are compared in resolved form.
    // The weak form also accepts steps that do not exist yet, as a new file needs. Whatever cannot
    // be resolved is refused.
    const fs::path real_root = fs::weakly_canonical(normal_root, error);
    if (error)
        return false;
    // With root "/t" and a link "/t/a" to "/x", a read resolves to "/x" and is refused; a removal
    // resolves only "/t" and may delete the link.
    const fs::path real = fs::weakly_canonical(follow ? normal : normal.parent_path(), error);
    return !error && begins_with_steps(real, real_root);
}

bool fs_io::initialize(std::wstring_view path, bool create)
{
    if (path.find(L'\0') != std::wstring_view::npos)
        return false;
    const fs::path folder = file_system_path(path);
    std::error_code error;
    if (!fs::exists(fs::status(folder, error))) {
        if (!create)
            return false;
        fs::create_directory(folder, error);
        if (error)
            return false;
    }
    // Set only once the folder is there, so a failed call leaves the earlier root in force.
    m_root = storage_detail::with_forward_slashes(path);
    return true;
}

std::wstring fs_io::path() const { return m_root; }

bool fs_io::exists(std::wstring_view entry_path)
{
    const auto resolved = resolve(entry_path, false);
    if (!resolved)
        return false;
    // A held change outranks the disk: a pending write exists already, though its target may not,
    // and a pending removal hides a file still there.
    if (const held_change* change = held(*resolved))
        return !change->temporary.empty();
    return present(*resolved);
}

bool fs_io::remove(std::wstring_view entry_path)
{
    const auto resolved = resolve(entry_path, false);
    if (!resolved)
        return false;
    // Only noted, so true promises nothing about the disk; an error in the removal itself appears
    // in commit_changes.
    if (m_holding) {
        m_held.push_back({resolved->lexically_normal(), {}});
        return true;
    }
    std::error_code error;
    fs::remove_all(*resolved, error);
    return !error;
}

std::wstring fs_io::enumerate(const entry_visitor& visitor, std::wstring_view prefix)
{
    const auto resolved = resolve(prefix, true);
    if (!resolved)
        return {};
    return walk<fs::recursive_directory_iterator>(*resolved, visitor, "recursive_directory_iterator::operator++");
}

std::wstring fs_io::enumerate_root(const entry_visitor& visitor)
{
    const auto resolved = resolve(L"", true);
    if (!resolved)
        return {};
    return walk<fs::directory_iterator>(*resolved, visitor, "directory_iterator::operator++");
}

std::unique_ptr<std::istream> fs_io::open_read(std::wstring_view entry_path, utbx::error_type& error)
{
    error = {};
    bool outside = false;
    const auto resolved = resolve(entry_path, true, &outside);
    if (!resolved) {
        error = refused_entry(entry_path, outside);
        return nullptr;
    }
    try {
        auto in = std::make_unique<std::ifstream>();
        std::error_code ignored;
        const held_change* change = held(*resolved);
        if (change != nullptr && change->temporary.empty()) {
            // The failure text below is built from the pending error, so each branch that opens
            // nothing has to set it first. A held removal reads as a missing file.
            SetLastError(ERROR_FILE_NOT_FOUND);
        } else if (change != nullptr) {
            in->open(change->temporary, std::ios::in | std::ios::binary);
            if (!in->is_open())
                set_last_error_from_errno(errno);
        } else if (fs::is_directory(*resolved, ignored)) {
            // Opening a folder as a file stream succeeds on some platforms, so folders are turned
            // away beforehand.
            SetLastError(ERROR_ACCESS_DENIED);
        } else {
            in->open(*resolved, std::ios::in | std::ios::binary);
            if (!in->is_open())
                set_last_error_from_errno(errno);
        }
        if (!in->is_open()) {
            error = {1, storage_detail::pending_error_message_seam() + std::wstring(cannot_open_text) +
                            std::wstring(entry_path)};
            return nullptr;
        }
        return in;
    } catch (const std::exception& e) {
        error = make_file_error(io_error_code, open_file_failed_text, entry_path, exception_text(e));
        return nullptr;
    }
}

utbx::error_type fs_io::make_directory(std::wstring_view path, bool replace)
{
    bool outside = false;
    const auto resolved = resolve(path, true, &outside);
    if (!resolved)
        return refused_entry(path, outside);
    std::error_code error;
    // A link counts as present, and with `replace` the link itself is removed, not the folder it
    // points to.
    if (present(*resolved)) {
        if (!replace)
            return make_directory_exists_error(directory_not_empty_text, *resolved);
        fs::remove_all(*resolved, error);
        if (error)
            return make_io_error(error, delete_directory_text, *resolved);
    }
    fs::create_directory(*resolved, error);
    if (error)
        return make_io_error(error, create_directory_text, *resolved);
    return {};
}

utbx::error_type fs_io::rename(std::wstring_view from, std::wstring_view to)
{
    // `from` alone decides how both paths are read, so a relative `to` after an absolute `from` is
    // not joined to the root.
    const bool from_root = !m_root.empty() && !storage_detail::is_absolute_path_text(from);
    bool outside = false;
    // Both paths name entries to move, not places to go through: a link is moved or removed
    // itself.
    const auto as_given = [this, &outside](std::wstring_view path) -> std::optional<fs::path> {
        outside = false;
        if (path.find(L'\0') != std::wstring_view::npos)
            return std::nullopt;
        fs::path given = file_system_path(path);
        if (!stays_in_root(given, false)) {
            outside = true;
            return std::nullopt;
        }
        return given;
    };
    const auto source = from_root ? resolve(from, false, &outside) : as_given(from);
    if (!source)
        return refused_entry(from, outside);
    std::error_code error;
    if (to.empty()) {
        fs::remove_all(*source, error);
        if (error)
            return make_io_error(error, rename_directory_text, *source);
        return {};
    }
    const auto target = from_root ? resolve(to, false, &outside) : as_given(to);
    if (!target)
        return refused_entry(to, outside);
    // Checked beforehand because a file system rename can silently replace an existing file.
    if (present(*target))
        return {1, std::wstring(rename_target_exists_text) + path_text(*target)};
    move(*source, *target, error);
    if (error)
        return make_io_error(error, rename_directory_text, *target);
    return {};
}

std::unique_ptr<std::ostream> fs_io::open_write(std::wstring_view entry_path, utbx::error_type& error, bool)
{
    error = {};
    bool outside = false;
    const auto resolved = resolve(entry_path, true, &outside);
    if (!resolved) {
        error = refused_entry(entry_path, outside);
        return nullptr;
    }
    try {
        std::error_code ignored;
        if (!fs::is_directory(*resolved, ignored)) {
            std::unique_ptr<replacing_file_stream> out;
            if (m_holding) {
                const fs::path target = resolved->lexically_normal();
                // The callback keeps `this`, so the storage must outlive a stream opened while
                // changes are held. It queues the finished temporary file instead of letting it be
                // renamed into place.
                out = std::make_unique<replacing_file_stream>(
                    *resolved,
                    [this, target](const fs::path& temporary) {
                        m_held.push_back({target, temporary});
                        return true;
                    },
                    m_stream_hook);
            } else {
                out = std::make_unique<replacing_file_stream>(*resolved, m_stream_hook);
            }
            if (out->is_open())
                return out;
        }
        error = {1, std::wstring(cannot_save_text) + std::wstring(entry_path)};
        return nullptr;
    } catch (const std::exception& e) {
        error = make_file_error(io_error_code, save_file_failed_text, entry_path, exception_text(e));
        return nullptr;
    }
}

bool fs_io::holds(std::wstring_view entry_path, std::string_view bytes)
{
    const auto resolved = resolve(entry_path, true);
    // The disk does not yet show a held change, so no claim is made about such an entry; false is
    // the cautious answer.
    if (!resolved || held(*resolved) != nullptr)
        return false;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(*resolved, error)))
        return false;
    std::ifstream in(*resolved, std::ios::in | std::ios::binary);
    if (!in.is_open())
        return false;
    // One byte more than expected, to see a longer file.
    std::string held(bytes.size() + 1, '\0');
    in.read(held.data(), static_cast<std::streamsize>(held.size()));
    // Reading past the end sets the fail state even for an exact match, so only bad() counts as an
    // error. With 3 bytes expected, 4 are asked for: a 5-byte file yields 4 and a 2-byte file 2,
    // both refused; a 3-byte file yields 3 and is compared.
    return !in.bad() && static_cast<std::size_t>(in.gcount()) == bytes.size() &&
           std::string_view(held.data(), bytes.size()) == bytes;
}

void fs_io::begin_changes() { m_holding = true; }

utbx::error_type fs_io::commit_changes()
{
    m_holding = false;
    // The queue is emptied before anything is made, so even after a failure nothing stays held and
    // later calls act on the disk directly.
    std::vector<held_change> changes = std::exchange(m_held, {});
    utbx::error_type result;
    std::error_code ignored;
    for (const held_change& change : changes) {
        // If a removal of a succeeds and then the write of b fails, with a write of c behind it, a
        // stays removed, both temporary files are deleted and the error names b.
        if (result.failed()) {
            if (!change.temporary.empty())
                fs::remove(change.temporary, ignored);
            continue;
        }
        std::error_code error;
        if (change.temporary.empty()) {
            fs::remove_all(change.target, error);
        } else {
            fs::rename(change.temporary, change.target, error);
            if (error)
                fs::remove(change.temporary, ignored);
        }
        if (error)
            result = make_io_error(error, commit_file_text, change.target);
    }
    return result;
}

void fs_io::discard_changes()
{
    m_holding = false;
    std::error_code ignored;
    // Noted removals need no undoing, as they never touched the disk; only the temporary files of
    // writes are there to clean up.
    for (const held_change& change : m_held) {
        if (!change.temporary.empty())
            fs::remove(change.temporary, ignored);
    }
    m_held.clear();
}

}  // namespace lib_utbx
