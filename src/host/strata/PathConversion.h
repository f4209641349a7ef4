// Strata's conversion of a referenced path between its full form and the form relative to
// a base folder, as tools store the paths they refer to.
//
// Forms: a full path of this platform starts with '/'; a stored Windows form starts with a
// drive letter ("C:\", "C:/") or with "\\" and is kept as it is, never made relative nor
// resolved; a URL ("scheme://...") is kept as it is. Either separator is read; a relative
// result is written with '\', the stored form, and a full result with '/'.
#pragma once

#include <string>

namespace Strata {

// The form of `path` relative to the folder `base` (a full path; empty: the current
// directory). True with the relative text when both are full paths of this platform
// ("." when they name the same folder); false and an empty `result` when the path is
// empty, is already relative, or is a form that is kept as it is.
bool ConvertToRelativePath(const std::wstring& base, const std::wstring& path, std::wstring& result);

// The full form of `path`: a relative path is resolved against `base` (empty: the current
// directory) with "." and ".." taken lexically; a full path or a kept form comes back as
// it is. False and an empty `result` for an empty path, or when the current directory is
// needed and cannot be read.
bool ConvertToFullPath(const std::wstring& base, const std::wstring& path, std::wstring& result);

}  // namespace Strata
