// FileSystemPath, FileStat, DirectoryCursor, File.
#include "host/qorebase/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/last_error.h"
#include "platform/text.h"

namespace {

// Both separators are recognised, so Windows paths and native ones, or a mixture of the two, can
// be taken apart.
bool is_separator(wchar_t c) { return c == L'/' || c == L'\\'; }

std::size_t last_separator(const std::wstring& path)
{
    const std::size_t slash = path.rfind(L'/');
    const std::size_t backslash = path.rfind(L'\\');
    // The npos cases need their own returns because npos is the largest std::size_t, and std::max
    // would pick it over a real position. For "a/b\c" the positions 1 and 3 give 3.
    if (slash == std::wstring::npos)
        return backslash;
    if (backslash == std::wstring::npos)
        return slash;
    return std::max(slash, backslash);
}

// The position in `path` where the file part starts.
std::size_t file_start(const std::wstring& path)
{
    const std::size_t separator = last_separator(path);
    // A path that ends in a separator gives path.size(), so its file part is empty.
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// The position in `path` of the file part's extension dot, or npos.
std::size_t extension_dot(const std::wstring& path)
{
    const std::size_t start = file_start(path);
    const std::size_t dot = path.rfind(L'.');
    // A dot before the file part belongs to a folder, as in "dir.d/file", and a dot that starts
    // the file part makes a name like ".profile", not an extension. Neither counts.
    if (dot == std::wstring::npos || dot <= start)
        return std::wstring::npos;
    const std::wstring_view file(path.data() + start, path.size() - start);
    // In ".." the last dot is not at the start, so the test above lets it through; without this
    // check the parent folder would have the extension ".".
    if (file == L"..")
        return std::wstring::npos;
    return dot;
}

// The path as the file system takes it: '/' for every separator, UTF-8.
std::string native(const std::wstring& path)
{
    std::wstring copy = path;
    for (wchar_t& c : copy) {
        if (c == L'\\')
            c = L'/';
    }
    return text::to_utf8(copy);
}

// Folds one character to one character, by the rules of the current C locale.
wchar_t fold(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c))); }

// '*' and '?' matching without regard to case, by backtracking to the last '*' only, so
// the work stays linear in the name for each star.
bool matches(std::wstring_view pattern, std::wstring_view name)
{
    // `star` is the position of the last '*' met and `resume` the place in the name up to which it
    // has swallowed characters. On a mismatch the star takes one character more and matching
    // restarts behind it. For "a*c" and "abcbc", the 'c' at 2 matches too early, so the star grows
    // until the 'c' at 4 ends both.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == L'?' || fold(pattern[p]) == fold(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Once the name is used up, remaining stars may stand for nothing, while other pattern
    // characters make the match fail. An empty pattern thus matches only an empty name.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// File times are counted in ticks of 100 nanoseconds.
constexpr LONGLONG ticks_per_second = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr LONGLONG epoch_difference_seconds = 11'644'473'600;

// The start of 1970 becomes 11644473600 * 10000000 = 116444736000000000. Nanoseconds are divided
// by 100, so 1500 ns add 15 ticks and a remainder below 100 ns is dropped.
LONGLONG file_time(const struct timespec& time)
{
    return (static_cast<LONGLONG>(time.tv_sec) + epoch_difference_seconds) * ticks_per_second + time.tv_nsec / 100;
}

}  // namespace

// ---- FileSystemPath -----------------------------------------------------------------------

String FileSystemPath::GetPath(bool trailing_separator) const
{
    const std::wstring& path = m_path.str();
    const std::size_t separator = last_separator(path);
    if (separator == std::wstring::npos)
        return String();
    // For a file directly under the root the separator is the whole folder, so it is kept whatever
    // `trailing_separator` says: "/file" gives "/", not an empty string. "a/b.txt" gives "a/" or
    // "a".
    if (separator == 0)
        return String(path.substr(0, 1));
    return String(path.substr(0, trailing_separator ? separator + 1 : separator));
}

String FileSystemPath::GetFile() const { return String(m_path.str().substr(file_start(m_path.str()))); }

// Together with GetExtension this splits the file part at its last dot: "dir/a.tar.gz" gives
// "a.tar" and ".gz". Without an extension the base name is the whole file part.
String FileSystemPath::GetBaseName() const
{
    const std::wstring& path = m_path.str();
    const std::size_t start = file_start(path);
    const std::size_t dot = extension_dot(path);
    return String(path.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start));
}

// The result includes the dot, and SetExtension accepts it in that form.
String FileSystemPath::GetExtension() const
{
    const std::size_t dot = extension_dot(m_path.str());
    return dot == std::wstring::npos ? String() : String(m_path.str().substr(dot));
}

// Takes the extension with or without its dot: "a.txt" becomes "a.bak" for both "bak" and ".bak".
// An empty one just removes what is there, and a name without an extension, such as ".profile",
// gets it appended.
void FileSystemPath::SetExtension(const String& extension)
{
    std::wstring path = m_path.str();
    const std::size_t dot = extension_dot(path);
    if (dot != std::wstring::npos)
        path.erase(dot);
    if (!extension.IsEmpty()) {
        if (extension.str().front() != L'.')
            path += L'.';
        path += extension.str();
    }
    m_path = String(std::move(path));
}

void FileSystemPath::AppendFile(const String& name)
{
    std::wstring path = m_path.str();
    // A separator is added only where one is missing, in the style the path already uses: "C:\dir"
    // gets a backslash, and "dir", which has none, gets '/'. An empty path gets none, since that
    // would turn a relative name into one under the root.
    if (!path.empty() && !is_separator(path.back())) {
        const std::size_t separator = last_separator(path);
        path += separator == std::wstring::npos ? L'/' : path[separator];
    }
    path += name.str();
    m_path = String(std::move(path));
}

bool FileSystemPath::Exists() const
{
    if (m_path.IsEmpty())
        return false;
    // The overload with an error code does not throw. If the file cannot be examined, for example
    // for lack of access, the answer is false.
    std::error_code error;
    return std::filesystem::exists(native(m_path.str()), error);
}

// ---- FileStat -----------------------------------------------------------------------------

LONGLONG FileStat::GetFileTime(const String& path, int kind)
{
    // 0 stands for "no time" throughout: an empty path, a file that cannot be examined or an
    // unknown kind.
    if (path.IsEmpty())
        return 0;
    const std::string name = native(path.str());
    switch (kind) {
    case creation_time: {
        struct statx status {};
        if (statx(AT_FDCWD, name.c_str(), 0, STATX_BTIME | STATX_CTIME, &status) != 0)
            return 0;
        // Not every file system records a creation time, and stx_mask tells whether this one
        // supplied it. If not, the time of the last status change takes its place.
        const struct statx_timestamp& time = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime;
        return file_time(timespec{static_cast<time_t>(time.tv_sec), static_cast<long>(time.tv_nsec)});
    }
    case access_time:
    case write_time: {
        struct stat status {};
        if (::stat(name.c_str(), &status) != 0)
            return 0;
        return file_time(kind == access_time ? status.st_atim : status.st_mtim);
    }
    default:
        return 0;
    }
}

// ---- DirectoryCursor ----------------------------------------------------------------------

struct DirectoryCursor::state {
    std::wstring folder;
    std::wstring pattern;
    DIR* directory = nullptr;
    std::wstring name;
    bool is_directory = false;
    // True only while `name` and `is_directory` describe an entry. The getters test it, so before
    // the first Next and after the last entry they return empty or false.
    bool positioned = false;

    // Closes the folder if Close has not done so; Close sets the pointer to null, which prevents a
    // second closedir.
    ~state()
    {
        if (directory != nullptr)
            closedir(directory);
    }
};

DirectoryCursor::DirectoryCursor(const String& folder, const String& pattern) : m_state(std::make_unique<state>())
{
    m_state->folder = folder.str();
    // "*.*" is the Windows way to ask for all files. Taken literally it would require a dot and
    // miss a name such as "README".
    m_state->pattern = pattern.str() == L"*.*" ? std::wstring(L"*") : pattern.str();
    // A folder that cannot be opened leaves a null pointer and no error here; the first Next then
    // returns false, just as if there were no matches.
    m_state->directory = opendir(native(folder.str()).c_str());
}

// Defined here, where `state` is a complete type and can be destroyed.
DirectoryCursor::~DirectoryCursor() = default;

// Moves to the next entry that matches and must be called before the first one can be read. The
// old position is dropped first, so a false return leaves no stale name. Entries come in the order
// readdir gives, unsorted, and "." and ".." are among them when they match, so callers descending
// into folders need IsDots.
bool DirectoryCursor::Next()
{
    state& s = *m_state;
    s.positioned = false;
    s.name.clear();
    if (s.directory == nullptr)
        return false;
    while (const dirent* entry = readdir(s.directory)) {
        std::wstring name = text::from_utf8(entry->d_name);
        if (!matches(s.pattern, name))
            continue;
        bool folder = entry->d_type == DT_DIR;
        // Some file systems do not give the type, and for a link it says nothing about the target.
        // fstatat with flags 0 follows links, so a link to a folder counts as a folder and a
        // broken one does not.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat status {};
            folder = fstatat(dirfd(s.directory), entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        }
        s.name = std::move(name);
        s.is_directory = folder;
        s.positioned = true;
        return true;
    }
    return false;
}

String DirectoryCursor::GetName() const { return m_state->positioned ? String(m_state->name) : String(); }

String DirectoryCursor::GetPathName() const
{
    if (!m_state->positioned)
        return String();
    // AppendFile supplies the separator, so the result is right whether or not the folder was
    // given with one at its end.
    FileSystemPath path(String(m_state->folder));
    path.AppendFile(String(m_state->name));
    return path.GetPathName();
}

bool DirectoryCursor::IsDirectory() const { return m_state->positioned && m_state->is_directory; }

bool DirectoryCursor::IsDots() const
{
    return m_state->positioned && (m_state->name == L"." || m_state->name == L"..");
}

// May be called more than once. Afterwards Next returns false and the getters are empty.
void DirectoryCursor::Close() noexcept
{
    if (m_state->directory != nullptr) {
        closedir(m_state->directory);
        m_state->directory = nullptr;
    }
    m_state->positioned = false;
    m_state->name.clear();
}

// ---- File ---------------------------------------------------------------------------------

File::~File()
{
    // Closes without fsync and without reporting an error. A caller that must know whether the
    // data arrived has to call Close itself.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool File::Create(const String& path, int mode, int flags)
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        // Set to -1 at once because the checks below can return early, and the destructor must not
        // close the same number again. A file open before is thus closed even when the new
        // arguments are refused.
        m_descriptor = -1;
    }
    // 1 and 0 are the only values supported; others are refused rather than ignored.
    if (mode != 1 || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (path.IsEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // An existing file is emptied as soon as it is opened, so its old contents are lost even if
    // nothing is written. CreateBeside followed by Rename keeps them until the new file is
    // complete.
    const int descriptor = ::open(native(path.str()).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    m_descriptor = descriptor;
    return true;
}

bool File::CreateBeside(const String& target, String& temporary)
{
    if (m_descriptor >= 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
    }
    if (target.IsEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // The temporary file is put in the target's own folder because rename works only within one
    // file system. mkostemp replaces the six X characters in place, so `pattern` must be writable
    // and afterwards holds the real name.
    std::string pattern = native(target.str()) + ".~XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    // A new script is as readable as any file the user makes (mkostemp gives 0600).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    m_descriptor = descriptor;
    // Set only on success, and spelled with '/' as native made it. The caller passes it to Rename
    // or, when giving up, to Delete, since closing the file does not remove it.
    temporary = String(text::from_utf8(pattern).c_str());
    return true;
}

bool File::Write(const void* data, std::size_t size)
{
    if (m_descriptor < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    // Continues after a short write until all bytes are taken. If it fails midway, the part
    // already written stays in the file. Size 0 on an open file succeeds at once.
    while (size > 0) {
        const ssize_t written = ::write(m_descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            set_last_error_from_errno(errno);
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool File::Close()
{
    if (m_descriptor < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    const int descriptor = m_descriptor;
    // Given up before the calls that can fail, so a failed Close is not repeated by the destructor
    // on a number that may by then belong to another file.
    m_descriptor = -1;
    // fsync gives EINVAL for things that cannot be synchronised, such as a pipe, and that is no
    // failure. The errno is kept because ::close may overwrite it.
    const bool synced = ::fsync(descriptor) == 0 || errno == EINVAL;
    const int sync_error = errno;
    // The descriptor is closed even when the sync failed. If both fail, the error of ::close is
    // the one reported.
    if (::close(descriptor) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    if (!synced) {
        set_last_error_from_errno(sync_error);
        return false;
    }
    return true;
}

bool File::Rename(const String& from, const String& to)
{
    if (from.IsEmpty() || to.IsEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // An existing file at `to` is replaced in one step, so other readers find either the old file
    // or the new one.
    if (::rename(native(from.str()).c_str(), native(to.str()).c_str()) == 0)
        return true;
    set_last_error_from_errno(errno);
    return false;
}

bool File::Delete(const String& path)
{
    if (path.IsEmpty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (unlink(native(path.str()).c_str()) == 0)
        return true;
    const int error = errno;
    // unlink reports a folder as EISDIR on Linux and as EPERM under POSIX; both become the
    // access-denied error that Windows gives for deleting a folder as a file.
    if (error == EISDIR || error == EPERM)
        SetLastError(ERROR_ACCESS_DENIED);
    else
        set_last_error_from_errno(error);
    return false;
}

// Returns the path unchanged; no short name is looked up.
String AfConvertLong2ShortNames(const String& path) { return path; }
