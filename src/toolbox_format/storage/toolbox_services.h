// What the toolbox life cycle (open, create, edits, eviction) needs from the layers above
// the storage and from the file system, as replaceable functions. The content layer writes
// "toolbox.content", creates tool folders and keeps the caches of loaded tools; the
// parameter layer reads resource tables. Both sit above this library, so they install their
// functions here; until they do, the defaults below answer.
//
// The hooks are set before toolboxes are used (at start-up, or by a test around its
// toolboxes) and are read without a lock afterwards. The edits and the eviction call them
// with the toolbox-cache lock held; the open calls make_storage and read_toolbox_content while it
// reads a toolbox without the lock, and create_toolbox calls make_storage and
// create_toolbox_storage without it (the new record is not cached). No hook may take the
// toolbox-cache lock.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "runtime_support/error_type.h"
#include "toolbox_format/storage/toolbox_io.h"
#include "toolbox_format/storage/toolbox_record.h"

namespace lib_utbx {

struct toolbox_services {
    // The storage of the toolbox at `path`, not yet initialized: a folder storage when
    // `folder`, an archive storage otherwise. None when that kind cannot be made.
    std::function<std::unique_ptr<toolbox_io>(std::wstring_view path, bool folder)> make_storage;

    // Reads "toolbox.content" and "toolbox.content.rc" of the toolbox at record.path through
    // record.storage (initialized) into the record: properties with resource references
    // resolved, tools in file order, icons; not `writable` nor the tools' `reference`, which
    // the open decides. The localization is as open_toolbox takes it. Failures as
    // open_toolbox lists them for these files; the record may then hold part of what was
    // read.
    std::function<utbx::error_type(utbx::toolbox_content_view& record, std::wstring_view localization)>
        read_toolbox_content;

    // Creates the archive or folder of a new toolbox (its storage initialized with create
    // set) and writes and commits its first content.
    std::function<utbx::error_type(utbx::toolbox_content_view& record)> create_toolbox_storage;

    // Writes "toolbox.content" and its resource file through the record's storage, not
    // committing; with `resource_folder` only the resource file, into that folder.
    std::function<utbx::error_type(std::wstring_view toolbox_path, std::wstring_view resource_folder,
                                   utbx::toolbox_content_view& record)>
        save_toolbox_content;

    // Turns a tool path (toolbox path, separator, tool name) into the tool's folder path in
    // place; true when the name had to be altered.
    std::function<bool(std::wstring& path)> make_tool_folder_path;

    // Makes the folder and first content of a new tool of `kind` at `tool_path` through the
    // storage; `folder` receives the folder made.
    std::function<utbx::error_type(std::int32_t kind, const utbx::tool_properties& properties,
                                   std::wstring_view tool_path, toolbox_io& storage, std::wstring& folder)>
        create_tool;

    // Drops the cached content of the tool in `folder`, if any.
    std::function<void(std::wstring_view folder)> evict_cached_tool;

    // The cached content of the tool in `old_folder`, if any, moves to `new_folder`: its path,
    // the keys it is cached under, and the storage it reads through, which is the record's:
    // when a toolbox is renamed the record already has its new path and storage, and the old
    // storage is destroyed only after this hook has run for every moved tool.
    std::function<void(std::wstring_view old_folder, std::wstring_view new_folder, utbx::toolbox_content_view& record)>
        relocate_cached_tool;

    // The file-system steps of a toolbox rename and delete.
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)>
        rename_path;
    std::function<void(const std::filesystem::path& path, std::error_code& error)> remove_path;
};

// This module's hooks. The defaults: make_storage gives an fs_io for a folder and a zip_io
// for an archive; read_toolbox_content fails with {1, "toolbox content reader not
// installed"}, create_toolbox_storage and save_toolbox_content with {1, "toolbox content
// writer not installed"}; make_tool_folder_path is tool_folder_path.h's (a reserved device
// name gets "_", the extension becomes ".tool"); create_tool fails as the writer does; the tool-cache hooks do nothing (there are
// no cached tools); the file-system hooks are std::filesystem's rename and remove_all. The
// module's attach installs the content layer's reader, writer and tool creation
// (install_toolbox_content_hooks), which also makes this object then: made while the module
// loads, it is destroyed only after the exit callbacks have run.
toolbox_services& toolbox_hooks();

// The defaults, for a caller that wants to restore them or to wrap one.
toolbox_services default_toolbox_services();

}  // namespace lib_utbx
