// Setting replaced tool files aside: a file or folder that is about to be replaced is not
// deleted at once but, when it holds anything, moved to a free ".bak" name beside it. The
// names moved aside during one replacing operation are kept in a set-aside list; when the
// operation succeeds they are removed, when it fails they stay on disk (or in the archive)
// and the list merely forgets them.
//
// Everything goes through the toolbox's storage, so that it works alike for a folder and
// for an archive toolbox.
#pragma once

#include <forward_list>
#include <string>
#include <string_view>
#include <system_error>

namespace lib_utbx {

class toolbox_io;

// The paths moved aside, newest first.
using backup_list = std::forward_list<std::wstring>;

// Sets `path` aside: nothing for a missing path (error 0); an empty file or folder is removed
// (error: the removal's outcome); anything else is renamed to the first free name of path +
// ".bak", path + ".bak.bak", ..., which is then recorded at the front of `list`. `error` is
// 0 on success and a system error code otherwise (nothing recorded then).
void safe_remove(backup_list& list, std::error_code& error, toolbox_io& storage, std::wstring_view path);

// Forgets every recorded path without touching the storage.
void drop_backup_list(backup_list& list);

// Finishes a successful replacing operation: removes every recorded path with its contents,
// newest first, ignoring failures, then empties the list.
void remove_backups(backup_list& list, toolbox_io& storage);

}  // namespace lib_utbx
