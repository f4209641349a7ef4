// Helpers shared by the storages of this folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lib_utbx::storage_detail {

// The text with every '\' turned into '/': readers accept both separators, and paths handed
// to the file system use '/'.
std::wstring with_forward_slashes(std::wstring_view path);

// The file-system path of a wide path text (UTF-8 bytes, '/' separators).
std::filesystem::path file_system_path(std::wstring_view path);

// true when the text starts at the file-system root ('/').
bool is_absolute_path_text(std::wstring_view path);

// The relative entry path in '/' form, or false when it would leave the folder it is
// relative to: a NUL, a step "..", a first character that is a separator (a root-relative or
// network form) or a drive letter with ':' and a separator (a path of another system, which
// names nothing here).
bool contained_relative_path(std::wstring_view path, std::wstring& relative);

// lib_utbx::pending_error_message with an empty fallback: the description of the thread's
// pending COM error info, else the system's message for its last error. Callers record the
// failure's cause as the thread's last error first, so that it has something to describe.
std::wstring pending_error_message_seam();

}  // namespace lib_utbx::storage_detail
