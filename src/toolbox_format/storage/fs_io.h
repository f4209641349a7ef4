// The storage of a zip-based toolbox kept as a plain folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolbox_format/storage/replacing_file_stream.h"
#include "toolbox_format/storage/toolbox_io.h"

namespace lib_utbx {

// Entry paths are resolved against the root: a relative path is joined to it (and refused
// when it would leave it, see toolbox_io), an absolute one ('/') is used as given. A path
// that lies under the root, relative or absolute, is refused when its lexical normal form
// leaves the root, or when a link on it leads out of the toolbox folder (for reads, writes
// and walks any link on it, for exists, removals and renames the links before its last step):
// {1, "entry path leads outside the toolbox folder: " entry_path}, false or nothing. A storage
// left with an empty root resolves nothing and reads and writes paths as given, which serves
// to read a file named by its full path. Every change reaches the file system at once,
// except while begin_changes holds them: then a write goes to its temporary file beside the
// entry and a removal is only noted, and commit_changes makes them in the order given
// (each write a rename into place), discard_changes removes the temporary files. While
// changes are held, exists and open_read answer from them, holds answers false for an entry
// they touch, and enumerate lists the folder as it is (temporary files are hidden names
// beginning with '.'). Making folders and renames are not held.
class fs_io : public toolbox_io {
public:
    fs_io() = default;
    // Held changes are dropped.
    ~fs_io() override;
    fs_io(const fs_io&) = delete;
    fs_io& operator=(const fs_io&) = delete;

    // The root becomes `path` when something exists there (a folder, or anything else). A
    // missing path fails without `create`; with it one folder is made (not its parents).
    bool initialize(std::wstring_view path, bool create) override;
    // The root, with '/' separators.
    std::wstring path() const override;
    // true when anything (file, folder, link) is there; false when missing or unreadable.
    bool exists(std::wstring_view entry_path) override;
    // Removes the file, or the folder with everything in it; true also when nothing was
    // there, false on a file-system error (part of a folder may then be gone).
    bool remove(std::wstring_view entry_path) override;
    // Walks the folder at `prefix` at every depth, a folder before its contents, in the order
    // the file system lists each folder, not following links to folders. The path texts are
    // the resolved prefix joined with the names down to each entry. A folder that is missing
    // or cannot be opened gives an empty text without a visit; a failure while the walk moves
    // on throws std::filesystem::filesystem_error naming
    // "recursive_directory_iterator::operator++".
    std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) override;
    // Lists the root folder alone, in the order the file system lists it, a link offered as
    // itself; a root that cannot be opened gives an empty text without a visit, a failure
    // while the listing moves on throws std::filesystem::filesystem_error naming
    // "directory_iterator::operator++".
    std::wstring enumerate_root(const entry_visitor& visitor) override;
    // Not opened: {1, pending error text "Cannot open file :" entry_path}.
    std::unique_ptr<std::istream> open_read(std::wstring_view entry_path, utbx::error_type& error) override;
    // An existing file or folder, even an empty one, gives {41, ... "directory is not empty: "
    // path} without `replace`; a failed removal or creation the system's error number with
    // "delete directory: " or "create directory: " and the path. Parents are not made.
    utbx::error_type make_directory(std::wstring_view path, bool replace) override;
    // A relative `from` resolves both paths against the root (an absolute `to` staying as it
    // is); an absolute `from` takes both as given. An existing `to` gives {1, "rename
    // directory exist:" to}; a failed move the system's error number with "rename
    // directory:" and `to`. An empty `to` removes `from` (a missing one is success).
    utbx::error_type rename(std::wstring_view from, std::wstring_view to) override;
    // Writes a temporary file beside the entry and renames it into place when the stream is
    // closed. The file is replaced with and without `overwrite` alike: copies of binary files
    // into folder toolboxes rely on that. Parent folders are not made. Not opened: {1,
    // "Cannot save file :" entry_path}.
    std::unique_ptr<std::ostream> open_write(std::wstring_view entry_path, utbx::error_type& error,
                                             bool overwrite) override;
    // A plain file (not a link, whose rewrite would put a file in its place) of exactly these
    // bytes; false too when it cannot be read. Its time stamps are what a rewrite would
    // change besides, and nothing reads those.
    bool holds(std::wstring_view entry_path, std::string_view bytes) override;
    void begin_changes() override;
    // {0, empty} when nothing is held. Held changes are made in order; the first that fails
    // ends the commit with the system's error number and "commit file: " + its path, and
    // the writes not yet made are dropped (those made before it stay made).
    utbx::error_type commit_changes() override;
    void discard_changes() override;

    // Test seam: the stream each later write's temporary file is written through.
    void set_stream_hook(replacing_file_stream::stream_hook hook) { m_stream_hook = std::move(hook); }

private:
    // One held change: a write (its complete temporary file) or, with no temporary, a
    // removal.
    struct held_change {
        std::filesystem::path target;
        std::filesystem::path temporary;
    };
    // The latest held change of `target` (a removal of a folder above it too); null when none.
    const held_change* held(const std::filesystem::path& target) const;

    // The file-system path of an entry path; none when the path leaves the root, with
    // *outside (when given) set when it names a place outside the toolbox folder rather than
    // nothing (stays_in_root). `follow`: the operation goes through the entry (reads,
    // writes, walks) rather than acting on the entry itself (exists, removals, renames).
    std::optional<std::filesystem::path> resolve(std::wstring_view entry_path, bool follow, bool* outside = nullptr) const;
    // true for a path not spelled under the root (used as given), and for one under it that
    // stays there: in its lexical normal form, and through every link on the way (the last
    // step only with `follow`), so that no read or write of the toolbox reaches a file
    // elsewhere through a step "..", or a link that a received toolbox brings along.
    bool stays_in_root(const std::filesystem::path& path, bool follow) const;

    std::wstring m_root;
    bool m_holding = false;
    std::vector<held_change> m_held;
    replacing_file_stream::stream_hook m_stream_hook;
};

}  // namespace lib_utbx
