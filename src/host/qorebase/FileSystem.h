// Qorebase file-system helpers: path texts, file times, folder listings, file removal.
//
// Path texts may use '/' or '\' as separators (stored Windows forms keep '\'); both are
// read as separators, and a path handed to the file system has every '\' turned into '/'.
#pragma once

#include <memory>

#include "host/qorebase/String.h"
#include "platform/win_types.h"

// A path text and its parts. Nothing but Exists touches the file system.
class FileSystemPath {
public:
    FileSystemPath() = default;
    FileSystemPath(const String& path) : m_path(path) {}

    const String& GetPathName() const noexcept { return m_path; }

    // The folder part: the text before the last separator ("" when there is none). A path
    // whose only separator leads it ("/a") has the root, that separator, as its folder.
    // With `trailing_separator`, a folder part ends in the separator that followed it; an
    // empty folder part stays empty.
    String GetPath(bool trailing_separator) const;
    // The text after the last separator (all of it when there is none).
    String GetFile() const;
    // The file part without its extension.
    String GetBaseName() const;
    // The file part's last extension with its dot ("a.tar.gz" gives ".gz"); a dot that
    // begins the file part starts no extension (".profile" has none). "" when there is none.
    String GetExtension() const;
    // Replaces the file part's extension, or adds one: `extension` with or without its dot;
    // an empty one removes the extension.
    void SetExtension(const String& extension);
    // Appends a file or folder name, with a separator between them when the path does not
    // already end in one: the path's own last separator, or '/' when it has none. An empty
    // path becomes the name.
    void AppendFile(const String& name);
    // Whether anything exists at the path (following links); false for an empty path or
    // when that cannot be found out.
    bool Exists() const;

private:
    String m_path;
};

class FileStat {
public:
    // Which time GetFileTime reports.
    enum : int {
        creation_time = 0,  // the file's birth time where the file system keeps one, else its
                            // last status change
        access_time = 1,
        write_time = 2,     // the last change of the content
    };

    // The time of the entry at `path` (following links) as a 64-bit count of 100-nanosecond
    // intervals since 1601-01-01 UTC: a newer time is greater, and the count does not run
    // out in 2038. 0 when there is no entry, its status cannot be read, or `kind` is none
    // of the above.
    static LONGLONG GetFileTime(const String& path, int kind);
};

// The entries of one folder whose names match a pattern, in the order the file system
// gives them, "." and ".." included (as the real platform lists them). The pattern takes
// '*' (any run of characters) and '?' (one character) and matches without regard to case
// (towlower per unit); "*.*" matches every name, as "*" does. Next must be called before
// the first entry is read.
class DirectoryCursor {
public:
    DirectoryCursor(const String& folder, const String& pattern);
    ~DirectoryCursor();
    DirectoryCursor(const DirectoryCursor&) = delete;
    DirectoryCursor& operator=(const DirectoryCursor&) = delete;

    // Moves to the next matching entry; false when there is none left, the folder cannot be
    // read or the cursor is closed.
    bool Next();
    // The current entry's name, and the folder joined with it; empty before the first Next
    // and after the last.
    String GetName() const;
    String GetPathName() const;
    // Whether the current entry is a folder (a link counts as what it points to).
    bool IsDirectory() const;
    // Whether the current entry is "." or "..".
    bool IsDots() const;
    // Ends the listing; Next then answers false.
    void Close() noexcept;

private:
    struct state;
    std::unique_ptr<state> m_state;
};

// A file written from its start. Not copyable; the destructor closes what is still open
// (without reporting).
class File {
public:
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens `path` for writing. `mode` 1 creates the file or empties an existing one; `flags`
    // 0 asks for nothing more (no other value is known). False, with the thread's last error
    // set, when it cannot be opened, or for another mode or flag (ERROR_INVALID_PARAMETER);
    // an open file is closed first.
    bool Create(const String& path, int mode, int flags);
    // Opens a new file in the folder of `target`, named after it with a unique ending, and
    // puts its path in `temporary`: a save writes it and renames it over the target. False,
    // with the last error set, when none can be made.
    bool CreateBeside(const String& target, String& temporary);
    // Appends all `size` bytes. False, with the last error set, when not all were written
    // or the file is not open.
    bool Write(const void* data, std::size_t size);
    // Flushes and closes. False, with the last error set, when the data could not be
    // written out; the file is closed either way.
    bool Close();
    bool IsOpen() const noexcept { return m_descriptor >= 0; }

    // Removes the file (or link) at `path`. False, with the thread's last error set, when
    // there is none or it cannot be removed; a folder is never removed (ERROR_ACCESS_DENIED).
    static bool Delete(const String& path);
    // Renames `from` to `to`, replacing a file at `to` in one step. False, with the last
    // error set, when it cannot.
    static bool Rename(const String& from, const String& to);

private:
    int m_descriptor = -1;
};

// The short form of each component of a path. There are no short names here: the path as
// it is.
String AfConvertLong2ShortNames(const String& path);
