/*
 * Checks path handling, file times, folder listing and file writing against real files in scratch
 * folders. Paths are plain strings to FileSystemPath: the first two tests take them apart and
 * change them without touching the disk, and only Exists looks there. DirectoryCursor is advanced
 * with Next before an entry is read. A File is opened, written and closed, and a replacement is
 * written to a temporary file beside the target and then renamed over it. Failures come back as
 * false or 0, in places with a code for GetLastError.
 */
#include "host/qorebase/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/last_error.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace {

using system_test::scratch_folder;
using system_test::wide;

TEST(FileSystemPath, Parts)
{
    struct row {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* folder_with_separator;
        const wchar_t* file;
        const wchar_t* base_name;
        const wchar_t* extension;
    };
    // The last separator of either kind splits the path, and GetPath(true) keeps the one it found,
    // as in folder\sub/b.ltbx, which gives folder\sub/. The root stays "/" in both forms. Only a
    // dot in the file name counts for the extension, and not one at its start: .profile has none,
    // while "trailing." has the extension ".".
    const std::vector<row> rows = {
        {L"/data/tools/My.Toolbox.tbx", L"/data/tools", L"/data/tools/", L"My.Toolbox.tbx", L"My.Toolbox", L".tbx"},
        {L"C:\\Data\\Tools\\a.pyt", L"C:\\Data\\Tools", L"C:\\Data\\Tools\\", L"a.pyt", L"a", L".pyt"},
        {L"folder\\sub/b.ltbx", L"folder\\sub", L"folder\\sub/", L"b.ltbx", L"b", L".ltbx"},
        {L"name", L"", L"", L"name", L"name", L""},
        {L"/top.txt", L"/", L"/", L"top.txt", L"top", L".txt"},
        {L"dir.d/file", L"dir.d", L"dir.d/", L"file", L"file", L""},
        {L"dir/.profile", L"dir", L"dir/", L".profile", L".profile", L""},
        {L"dir/trailing.", L"dir", L"dir/", L"trailing.", L"trailing", L"."},
        {L"dir/sub/", L"dir/sub", L"dir/sub/", L"", L"", L""},
        {L"", L"", L"", L"", L"", L""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "path " << text::to_utf8(r.path));
        const FileSystemPath path(r.path);
        EXPECT_EQ(path.GetPath(false), r.folder);
        EXPECT_EQ(path.GetPath(true), r.folder_with_separator);
        EXPECT_EQ(path.GetFile(), r.file);
        EXPECT_EQ(path.GetBaseName(), r.base_name);
        EXPECT_EQ(path.GetExtension(), r.extension);
    }
}

TEST(FileSystemPath, Edits)
{
    struct row {
        const wchar_t* path;
        const wchar_t* extension;  // null: AppendFile of `name` instead
        const wchar_t* name;
        const wchar_t* expected;
    };
    // SetExtension adds a missing dot, and an empty extension removes just the last one, so
    // x.tar.gz becomes x.tar. AppendFile follows the separator already in the path, takes "/"
    // where there is none, and adds none to an empty path or after an existing one.
    const std::vector<row> rows = {
        {L"a/x.txt", L".tbx", nullptr, L"a/x.tbx"},
        {L"a/x.txt", L"tbx", nullptr, L"a/x.tbx"},
        {L"a/x", L".tbx", nullptr, L"a/x.tbx"},
        {L"a.d/x", L".tbx", nullptr, L"a.d/x.tbx"},
        {L"a/x.tar.gz", L"", nullptr, L"a/x.tar"},
        {L"/data", nullptr, L"t.tbx", L"/data/t.tbx"},
        {L"/data/", nullptr, L"t.tbx", L"/data/t.tbx"},
        {L"C:\\data", nullptr, L"t.tbx", L"C:\\data\\t.tbx"},
        {L"data", nullptr, L"t.tbx", L"data/t.tbx"},
        {L"", nullptr, L"t.tbx", L"t.tbx"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << text::to_utf8(r.path));
        FileSystemPath path(r.path);
        if (r.extension != nullptr)
            path.SetExtension(r.extension);
        else
            path.AppendFile(r.name);
        EXPECT_EQ(path.GetPathName(), r.expected);
    }
}

TEST(FileSystemPath, ExistsTakesEitherSeparator)
{
    scratch_folder folder;
    std::ofstream(folder.path() / "a.tbx") << "x";
    EXPECT_TRUE(FileSystemPath(wide(folder.path() / "a.tbx")).Exists());
    // The backslash has to be turned into the system's separator before the lookup; taken
    // literally it would be part of a file name.
    String backslashed(wide(folder.path()) + L"\\a.tbx");
    EXPECT_TRUE(FileSystemPath(backslashed).Exists());
    EXPECT_FALSE(FileSystemPath(wide(folder.path() / "b.tbx")).Exists());
    EXPECT_FALSE(FileSystemPath(L"").Exists());
}

void set_times(const std::filesystem::path& path, time_t access, time_t write)
{
    // utimensat takes the access time first and the write time second. A failing ASSERT leaves
    // only this function, so the calling test would go on.
    const struct timespec times[2] = {{access, 0}, {write, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(FileStat, TimesCompareAsNewerGreaterPast2038)
{
    scratch_folder folder;
    const auto older = folder.path() / "older";
    const auto newer = folder.path() / "newer";
    std::ofstream(older) << "1";
    std::ofstream(newer) << "2";
    set_times(older, 100, 2'000'000'000);           // 2033
    set_times(newer, 200, 4'000'000'000);           // 2096: beyond a signed 32-bit second count
    const LONGLONG old_write = FileStat::GetFileTime(wide(older), FileStat::write_time);
    const LONGLONG new_write = FileStat::GetFileTime(wide(newer), FileStat::write_time);
    // Held in a signed 32-bit count of seconds, 4,000,000,000 would turn negative and the newer
    // file would look older.
    EXPECT_GT(new_write, old_write);
    // 100-nanosecond ticks since 1601.
    EXPECT_EQ(old_write, (2'000'000'000LL + 11'644'473'600LL) * 10'000'000LL);
    EXPECT_LT(FileStat::GetFileTime(wide(older), FileStat::access_time),
              FileStat::GetFileTime(wide(newer), FileStat::access_time));
    EXPECT_GT(FileStat::GetFileTime(wide(older), FileStat::creation_time), 0);
    EXPECT_EQ(FileStat::GetFileTime(wide(folder.path() / "missing"), FileStat::write_time), 0);
    // An unknown kind of time gives 0, as a missing file does, so 0 cannot be told apart from a
    // failure.
    EXPECT_EQ(FileStat::GetFileTime(wide(older), 7), 0);
}

TEST(DirectoryCursor, ListsMatchingEntries)
{
    scratch_folder folder;
    std::ofstream(folder.path() / "One.TBX") << "x";
    std::ofstream(folder.path() / "two.tbx") << "x";
    std::ofstream(folder.path() / "three.pyt") << "x";
    std::filesystem::create_directory(folder.path() / "sub.tbx");

    struct row {
        const wchar_t* pattern;
        std::set<std::wstring> names;
    };
    const std::vector<row> rows = {
        {L"*.tbx", {L"One.TBX", L"two.tbx", L"sub.tbx"}},
        {L"t??.*", {L"two.tbx"}},
        {L"*.*", {L".", L"..", L"One.TBX", L"two.tbx", L"three.pyt", L"sub.tbx"}},
        {L"*", {L".", L"..", L"One.TBX", L"two.tbx", L"three.pyt", L"sub.tbx"}},
        {L"*e*", {L"One.TBX", L"three.pyt"}},
        {L"none", {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.pattern));
        DirectoryCursor cursor(wide(folder.path()), r.pattern);
        std::set<std::wstring> names;
        while (cursor.Next()) {
            names.insert(cursor.GetName().str());
            const bool dots = cursor.GetName() == L"." || cursor.GetName() == L"..";
            EXPECT_EQ(cursor.IsDots(), dots);
            EXPECT_EQ(cursor.IsDirectory(), dots || cursor.GetName() == L"sub.tbx");
            EXPECT_EQ(cursor.GetPathName(), wide(folder.path()) + L"/" + cursor.GetName().str());
        }
        EXPECT_EQ(names, r.names);
        // Once Next has returned false the cursor has no current entry, and its name is empty
        // instead of the last one seen.
        EXPECT_TRUE(cursor.GetName().IsEmpty());
    }

    DirectoryCursor closed(wide(folder.path()), L"*");
    ASSERT_TRUE(closed.Next());
    closed.Close();
    EXPECT_FALSE(closed.Next());
    // A folder that does not exist is no error when the cursor is made; it just lists nothing.
    DirectoryCursor missing(wide(folder.path() / "missing"), L"*");
    EXPECT_FALSE(missing.Next());
}

TEST(File, DeleteRemovesFilesOnly)
{
    scratch_folder folder;
    const auto file = folder.path() / "gone.txt";
    std::ofstream(file) << "x";
    EXPECT_TRUE(File::Delete(wide(file)));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(File::Delete(wide(file)));
    // The code must be read before another call can change it.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::filesystem::create_directory(folder.path() / "kept");
    EXPECT_FALSE(File::Delete(wide(folder.path() / "kept")));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "kept"));
}

TEST(File, CreateWritesFromTheStartAndRenameReplaces)
{
    scratch_folder folder;
    const auto target = folder.path() / "out.txt";
    std::ofstream(target) << "an older and longer text";
    File file;
    ASSERT_TRUE(file.Create(wide(target), 1, 0));
    // The old text is longer than the new one, so a file opened without being emptied would still
    // end in its remains.
    EXPECT_TRUE(file.Write("new", 3));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Write("x", 1));
    std::ifstream in(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    EXPECT_FALSE(file.Create(wide(target), 2, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(file.Create(wide(folder.path() / "missing" / "x.txt"), 1, 0));

    String temporary;
    // The temporary file lies in the target's own folder, which keeps the later rename within one
    // file system. Its name comes back in temporary; after the first rename nothing has that name,
    // so the second one fails.
    ASSERT_TRUE(file.CreateBeside(wide(target), temporary));
    EXPECT_EQ(std::filesystem::path(text::to_utf8(temporary.str())).parent_path(), folder.path());
    EXPECT_TRUE(file.Write("swapped", 7));
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(File::Rename(temporary, wide(target)));
    std::ifstream swapped(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(swapped), {}), "swapped");
    EXPECT_FALSE(File::Rename(temporary, wide(target)));
    EXPECT_FALSE(file.CreateBeside(wide(folder.path() / "missing" / "x.txt"), temporary));
}

TEST(FileSystem, ShortNamesAreTheLongOnes)
{
    // The path comes back unchanged, blanks included, so a caller has to quote it where blanks
    // matter.
    EXPECT_EQ(AfConvertLong2ShortNames(L"/a long/path name.py"), L"/a long/path name.py");
}

}  // namespace
