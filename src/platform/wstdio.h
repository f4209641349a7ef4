// The C runtime's wide-name file functions that the library uses: renaming and removing a
// file. Both follow the runtime of the real platform: 0 on success, -1 with errno set on
// failure.
#pragma once

// Renames the file or folder `old_name` to `new_name`. An existing `new_name` is never
// replaced: -1 with errno EEXIST (also when both name the same file). A missing
// `old_name` gives ENOENT, a missing folder of `new_name` ENOENT, no permission EACCES;
// a null name EINVAL. Where the file system cannot refuse a replacement on its own, the
// file is linked under the new name and then unlinked under the old one, so that an
// existing target is still refused.
int _wrename(const wchar_t* old_name, const wchar_t* new_name);

// Removes the file `path` (not a folder: EACCES, as the real runtime answers). A missing
// file gives ENOENT; a null name EINVAL.
int _wremove(const wchar_t* path);
