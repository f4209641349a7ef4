// The storage of a zip-based toolbox kept as one zip archive (".ltbx").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_format/storage/zip_archive.h"

namespace lib_utbx {

// Maps the folder-style entry paths of the toolbox layer onto the entry names of one
// archive: '\' becomes '/', an absolute path under the archive's path is taken relative to
// it, and names are joined to the inner prefix, the folder of the archive that holds
// "toolbox.content" (empty when it lies at the top). Names are compared exactly. A folder
// is a folder entry (its name ending in '/') or the names under it; entries are listed in
// name order at the cost of the names listed.
//
// Every change stays pending in the archive until commit_changes writes the new file
// beside the old one and renames it into place; discard_changes forgets them. A rename
// shows only after the commit: until then the old name still resolves and the new one does
// not.
//
// Without an archive (never initialized, or the last initialize failed) exists and remove
// give false, enumerate an empty text, and the others {1, "call initialize()"}, with the
// commit's own text. Failure texts end with the path or name as given, without a blank.
class zip_io : public toolbox_io {
public:
    zip_io() = default;
    // Pending changes are lost.
    ~zip_io() override;

    // Loads the archive at `path`. A missing or unreadable file fails without `create`; with
    // it an empty archive (22 bytes) is written where no file is, and loaded. An archive
    // without entries is accepted only with `create`, for a new toolbox. The inner prefix
    // becomes the folder of the shallowest entry named "toolbox.content" (ASCII letters in any
    // case), the first in name order among equals. On failure the storage has no archive and
    // its path stays as it was.
    bool initialize(std::wstring_view path, bool create) override;
    // The archive's path, with '/' separators.
    std::wstring path() const override;
    // true for a file entry, a folder entry, a folder implied by the names under it, and
    // the root of the content.
    bool exists(std::wstring_view entry_path) override;
    // Removes the file entry, or the folder with everything under it; false when neither is
    // there (unlike a folder storage).
    bool remove(std::wstring_view entry_path) override;
    // An empty prefix offers every name of the archive; another offers the names under its
    // folder, at every depth, without the folder entry itself. The names are offered whole,
    // as stored (with the inner prefix).
    std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) override;
    // {1, "Failed to open:" entry_path} for a name that is not a file entry, a folder, and an
    // entry still being written.
    std::unique_ptr<std::istream> open_read(std::wstring_view entry_path, utbx::error_type& error) override;
    // An existing file or folder gives {41, ... "directory is not empty: " name} without
    // `replace`; with it, everything there is removed first. {1, "create directory: " name}
    // when the folder entry cannot be added (an invalid name). Parents need not exist.
    utbx::error_type make_directory(std::wstring_view path, bool replace) override;
    // Moves the file entry `from`, or the folder `from` with every name under it, to `to`
    // (pending until the commit). Nothing at `from`: {0, empty}. A `to` where something is
    // gives {1, "Failed to rename" from-name " to " to-name}, nothing changed; so does an
    // invalid target name. An empty `to` removes; {1, "Failed to remove:" name} when that
    // fails. The root of the content cannot be moved or removed.
    utbx::error_type rename(std::wstring_view from, std::wstring_view to) override;
    // A stream that writes a new deflated entry; it is a finishable_stream. An existing
    // entry is refused without `overwrite` ({1, "Failed to open:" archive-path entry_path})
    // and removed first with it ({1, "Failed to delete:" ...} when that fails); a folder
    // is always refused. Names with empty, "." or ".." steps, a ':' (a drive), a NUL or a character
    // without a UTF-8 form, and paths outside the archive, are refused alike. A stream that
    // fails, or is let go in a failed state, leaves a failed entry that makes
    // commit_changes fail until discard_changes; nothing of it reaches the file.
    std::unique_ptr<std::ostream> open_write(std::wstring_view entry_path, utbx::error_type& error,
                                             bool overwrite) override;
    // {1, "zip_io::commit_changes() internal error"} without an archive; {1, the archive's
    // reason, or "failed to commit changes"} when the commit fails, the old file then
    // unchanged and the changes still pending.
    utbx::error_type commit_changes() override;
    void discard_changes() override;

    // Test seam: the archive's commit seams (zip::archive::set_fault_hook and
    // set_stream_hook), for this and every later initialization.
    void set_commit_hooks(zip::archive::fault_hook fault, zip::archive::stream_hook stream);

private:
    // The entry name of an entry path, in '/' form and without the folder's trailing '/'
    // when one was given; empty for the root of the content. None when the path names
    // nothing: a NUL, a ".." step, a path of another system, or an absolute path outside the
    // archive.
    std::optional<std::wstring> entry_name(std::wstring_view entry_path) const;
    // true when some name lies under the folder `folder` ('/' at its end).
    bool has_names_under(const std::wstring& folder) const;
    // Removes the file entry `name` and everything under the folder of that name.
    utbx::error_type remove_all(const std::wstring& name);

    std::unique_ptr<zip::archive> m_archive;
    std::wstring m_path;
    // m_path is absolute in plain '/' steps: entry paths below it are mapped without the walk.
    bool m_plain_path = false;
    std::wstring m_inner_prefix;
    zip::archive::fault_hook m_fault_hook;
    zip::archive::stream_hook m_stream_hook;
};

}  // namespace lib_utbx
