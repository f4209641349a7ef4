// Opening a zip-based toolbox (an archive file or a folder with the same layout) into its
// shared record, and creating a new one.
#pragma once

#include <string_view>

#include "runtime_support/error_type.h"
#include "toolbox_format/storage/toolbox_record.h"

namespace lib_utbx {

// The shared record of the toolbox at `path`, with one reference counted for the caller
// (release it with release_toolbox). A relative path is made absolute first, against the
// current directory of the moment: the record, its tools' folders and its cache key hold the
// absolute path, so that a later change of directory leaves them valid and the relative and
// the absolute spelling open one record. A cached record of this toolbox (under the case-folded
// path, and the same path text or the same file: a path that differs only in letter case
// may name another toolbox here) gains a reference and is returned as it is; otherwise
// "toolbox.content" and "toolbox.content.rc" are read through a new storage (a folder
// storage for a folder, an archive storage for anything else) without the toolbox-cache
// lock, and the new record is cached. Two first opens of one toolbox may both read it; the
// later insertion yields to the earlier.
//
// `localization`: empty for none; up to 5 characters a language folder inside the toolbox
// ("de" reads "de/toolbox.content.rc"); longer, a folder path holding the localized
// "toolbox.content.rc" whose texts replace those of the toolbox's own file.
//
// On failure the result is the shared empty record (never null; not cached, so edits and
// releases of it do nothing) and `result` holds one of:
//   {system error number, "toolbox no exists: " path}   the path's status cannot be read
//   {1, "toolbox deleted"}                 deleted in this process, files not yet removed
//   {1, "toolbox initialize()"}            the storage cannot be opened
//   {code, " invalid toolbox content. " reading error}   "toolbox.content" cannot be read
//   {1, "toolbox content file no exists"}  there is no "toolbox.content"
//   {1, "invalid toolbox content. "}       neither "version" nor "toolbox" at its root
//   {code, "invalid toolbox resource. " loading error}   "toolbox.content.rc" is unreadable
//   {1, exception text}                    anything else that went wrong while reading
// On success `result` is {0, empty}.
utbx::toolbox_content_view* open_toolbox(std::wstring_view path, std::wstring_view localization,
                                         utbx::error_type& result) noexcept;

// The shared empty record that a failed open returns.
utbx::toolbox_content_view& empty_toolbox_record() noexcept;

// Creates an empty toolbox at `path` with the given properties: an archive when the path
// ends with ".ltbx" (exact case), else a folder. The alias must be empty or an ASCII letter
// followed by ASCII letters and digits ("3d" too while the system toolbox generator runs),
// else {1, "invalid toolbox alias: " alias}; an empty display name becomes the path's file
// name without extension. Nothing is cached: the new toolbox is opened like any other. The
// result is that of writing the first content (create_toolbox_storage).
utbx::error_type create_toolbox(std::wstring_view path, const toolbox_property_list& properties) noexcept;

}  // namespace lib_utbx
