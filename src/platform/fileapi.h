// Files by handle: opening an existing file or folder, the by-handle file information (its
// attributes, times, size, link count, and the volume serial number and file index that
// together name the file, whatever path it was reached by), and closing the handle. This is
// the subset the library uses: no reading or writing through a handle, no creation. Failures
// set the thread's last error.
#pragma once

#include "platform/win_types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr DWORD GENERIC_READ = 0x80000000;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD OPEN_EXISTING = 3;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// Needed to open a folder.
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;

// Opens the existing file or folder at `file_name` (symbolic links followed) and gives its
// handle, closed with CloseHandle. `access` is 0 (information only, which needs no read
// permission) or GENERIC_READ; `disposition` must be OPEN_EXISTING; `flags` may hold
// FILE_FLAG_BACKUP_SEMANTICS, without which a folder cannot be opened, and
// FILE_ATTRIBUTE_NORMAL, which changes nothing. Sharing is not restricted here, so `share` changes nothing either;
// `security` is ignored; `template_file` must be null. Failure: INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND (nothing at the path), ERROR_ACCESS_DENIED
// (no permission, or a folder without FILE_FLAG_BACKUP_SEMANTICS), ERROR_INVALID_PARAMETER
// (a null name, or arguments outside this subset).
HANDLE CreateFileW(LPCWSTR file_name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE template_file);

// Fills `information` for the open file. Attributes: FILE_ATTRIBUTE_DIRECTORY for a folder,
// FILE_ATTRIBUTE_READONLY for a file nobody may write, FILE_ATTRIBUTE_NORMAL when neither
// applies. The creation time is the birth time where the file system keeps one, else the last
// write time. The volume serial number and the file index are the device and inode numbers
// (the device number's low 32 bits, which hold every device number the system hands out for
// disks): two handles name one file exactly when all three fields are equal. A handle that is
// not an open file handle, or a null `information`: FALSE with ERROR_INVALID_HANDLE or
// ERROR_INVALID_PARAMETER.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

// Closes a handle CreateFileW gave. Any other value: FALSE and ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE object);
