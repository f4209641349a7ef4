// Files by handle: opening an existing file or folder, the by-handle file information (its
// attributes, times, size, link count, and the volume serial number and file index that
// together name the file, whatever path it was reached by), and closing the handle; and the
// listing of a folder's entries; the attributes, times and size of a file by its path; and the
// copy of a whole file. This is the subset the library uses: no reading or writing
// through a handle, no creation, no search patterns. Failures set the thread's last error.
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
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

inline constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;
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
// applies. The creation time is the birth time where the file system keeps one, else zero
// (never another time: a caller matching files by creation time must not take a write for a
// creation). The volume serial number and the file index are the device and inode numbers
// (the device number's low 32 bits, which hold every device number the system hands out for
// disks): two handles name one file exactly when all three fields are equal. A handle that is
// not an open file handle, or a null `information`: FALSE with ERROR_INVALID_HANDLE or
// ERROR_INVALID_PARAMETER.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;
// Reads up to `size` bytes at the file's position (from a pipe, what is there, waiting for
// some); `overlapped` must be null. The end of a file: TRUE with 0 bytes; the end of a pipe,
// once every writer has closed it: FALSE and ERROR_BROKEN_PIPE.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD bytes_read, LPOVERLAPPED overlapped);

// Closes a handle CreateFileW, CreatePipe, CreateProcessW or CreateJobObjectW gave (a
// running process goes on and is reaped later). Any other value (a search handle too):
// FALSE and ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE object);

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};
using LPWIN32_FILE_ATTRIBUTE_DATA = WIN32_FILE_ATTRIBUTE_DATA*;

// Fills `file_information` (a WIN32_FILE_ATTRIBUTE_DATA) for the file or folder at
// `file_name`, symbolic links followed, with one look at the file system: the attributes as
// GetFileInformationByHandle gives them (FILE_ATTRIBUTE_DEVICE for what is neither a file nor
// a folder: a pipe, socket or device), the times (the creation time as
// GetFileInformationByHandle gives it: the birth time, else zero) and the size. Failure: FALSE with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND
// (nothing at the path), ERROR_ACCESS_DENIED, or ERROR_INVALID_PARAMETER (a null name or
// data, a level other than GetFileExInfoStandard).
BOOL GetFileAttributesExW(LPCWSTR file_name, GET_FILEEX_INFO_LEVELS info_level, LPVOID file_information);

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

enum FINDEX_INFO_LEVELS { FindExInfoStandard, FindExInfoBasic, FindExInfoMaxInfoLevel };
enum FINDEX_SEARCH_OPS { FindExSearchNameMatch, FindExSearchLimitToDirectories, FindExSearchLimitToDevices };

inline constexpr DWORD FIND_FIRST_EX_CASE_SENSITIVE = 0x1;
inline constexpr DWORD FIND_FIRST_EX_LARGE_FETCH = 0x2;

// Starts the listing of a folder and gives its first entry in `find_data` (a
// WIN32_FIND_DATAW) and the search handle, closed with FindClose; FindNextFileW gives the
// others. `file_name` is the folder's path, a separator and "*": every entry, "." and ".."
// included where the file system lists them, in the order it lists them. Any other pattern is
// outside this subset, as are the search operations other than FindExSearchNameMatch, a
// `search_filter` and flags other than the two above, which change nothing here (names always
// compare exactly). Both information levels give the same: no alternate name is kept.
//
// Of an entry this listing gives what the folder itself records, so that no entry is examined
// on its own: cFileName (a stored name that is not UTF-8 gets U+FFFD in place of each invalid
// sequence, so that what is given is not that entry's name), and in dwFileAttributes FILE_ATTRIBUTE_DIRECTORY for a
// folder, FILE_ATTRIBUTE_REPARSE_POINT with dwReserved0 IO_REPARSE_TAG_SYMLINK for a symbolic
// link (whatever it leads to), FILE_ATTRIBUTE_NORMAL for a file and FILE_ATTRIBUTE_DEVICE for
// anything else (a pipe, socket or device). Only on a file system that records no entry types
// is the entry's type looked up (without following a link); an entry whose type cannot be
// learnt that way is taken for anything else as well. What the file system keeps in the file
// and not in the folder (times, size, the read-only attribute) is not read: those fields are
// zero.
// Failure: INVALID_HANDLE_VALUE with ERROR_PATH_NOT_FOUND (no folder there), ERROR_DIRECTORY
// (a file there), ERROR_ACCESS_DENIED (the folder cannot be read), ERROR_FILE_NOT_FOUND (it
// lists nothing) or ERROR_INVALID_PARAMETER (a null name or data, arguments outside this
// subset).
HANDLE FindFirstFileExW(LPCWSTR file_name, FINDEX_INFO_LEVELS info_level, LPVOID find_data,
                        FINDEX_SEARCH_OPS search_op, LPVOID search_filter, DWORD additional_flags);

// The next entry of the listing, as FindFirstFileExW gives the first. After the last: FALSE
// with ERROR_NO_MORE_FILES. A failing read of the folder: FALSE with its error. A handle that
// is not an open search handle, or a null `find_data`: FALSE with ERROR_INVALID_HANDLE or
// ERROR_INVALID_PARAMETER.
BOOL FindNextFileW(HANDLE find_file, LPWIN32_FIND_DATAW find_data);

// Ends a listing. Any other value (a file handle too): FALSE and ERROR_INVALID_HANDLE.
BOOL FindClose(HANDLE find_file);

// Copies the file `existing_file_name` to `new_file_name` with its permission bits. With
// `fail_if_exists` the new file is created exclusively: anything at that name already gives
// FALSE with ERROR_FILE_EXISTS and is left as it was. Without it an existing file is
// replaced only once the copy is complete (written beside it and renamed into place). A
// copy that fails midway leaves no new file behind. Failure: FALSE with ERROR_FILE_NOT_FOUND
// or ERROR_PATH_NOT_FOUND (no source, or no folder for the copy), ERROR_ACCESS_DENIED (a
// folder as the source, or no permission), ERROR_INVALID_PARAMETER (a null name), or the
// mapping of the system's error.
BOOL CopyFileW(LPCWSTR existing_file_name, LPCWSTR new_file_name, BOOL fail_if_exists);
