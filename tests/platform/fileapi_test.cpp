/*
 * Checks the handle-based file information, the folder listing and the attributes by path against
 * real files, links, folders and pipes in a scratch folder. Two fixture helpers carry most of the
 * work: one opens an entry and reads its information, the other walks a listing to its end and
 * checks the search on the way. Failures are judged by GetLastError, which has to be read before
 * another call can replace it. Most expectations follow from two rules: opening follows links,
 * while a listing reports the link itself.
 */
#include "platform/fileapi.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/last_error.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

class FileApiTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name) const { return m_folder.path() / name; }

    void put(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }

    // The information of what is at `name`, opened for information only; false when it
    // cannot be opened.
    bool information(const std::string& name, BY_HANDLE_FILE_INFORMATION& info,
                     DWORD flags = FILE_FLAG_BACKUP_SEMANTICS) const
    {
        // The layer takes wide text, so the native path is converted here and tests can use plain
        // names.
        const std::wstring path = text::from_utf8(file(name).string());
        // An access of 0 asks for information only. The default flags include backup semantics,
        // without which a folder cannot be opened.
        HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        const BOOL got = GetFileInformationByHandle(handle, &info);
        // The handle is closed before the result is returned, so a failed query does not leak it.
        EXPECT_TRUE(CloseHandle(handle));
        return got == TRUE;
    }

    // Every entry a listing of `folder` gives, by name, with its attributes; false when the
    // listing cannot start or does not end with ERROR_NO_MORE_FILES.
    bool list(const std::string& folder, std::map<std::wstring, DWORD>& entries) const
    {
        const std::wstring pattern = text::from_utf8(file(folder).string()) + L"/*";
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE)
            return false;
        // The first entry comes with the handle itself, so it is handled before FindNextFileW is
        // asked for another.
        do {
            // The tag has a meaning only for a link, where it must say symbolic link; for the
            // others the field has to be 0, not left as it was.
            EXPECT_EQ(found.dwReserved0, found.dwFileAttributes == FILE_ATTRIBUTE_REPARSE_POINT ? IO_REPARSE_TAG_SYMLINK : 0);
            // The size stays 0 even for files with content, because a listing does not look at the
            // entry itself.
            EXPECT_EQ(found.nFileSizeLow, 0u);
            entries.emplace(found.cFileName, found.dwFileAttributes);
        } while (FindNextFileW(search, &found));
        // Read straight after the loop: the calls below set the last error again.
        const bool ended = GetLastError() == ERROR_NO_MORE_FILES;
        // A search that has reached its end must stay there and give the same error when asked
        // again.
        EXPECT_FALSE(FindNextFileW(search, &found));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
        return ended;
    }

    // The index is unique only within one volume, so the volume number has to match too, and both
    // 32-bit halves of the index count.
    static bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
    {
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
               a.nFileIndexLow == b.nFileIndexLow;
    }

    std::string folder_text() const { return m_folder.path().string(); }

private:
    system_test::scratch_folder m_folder;
};

TEST_F(FileApiTest, TheFileIndexNamesOneFileByEveryPath)
{
    // Both files hold five bytes, so neither size nor content type tells them apart; only the
    // index can show that they are two files.
    put("Box.ltbx", "12345");
    put("box.ltbx", "other");
    fs::create_symlink(file("Box.ltbx"), file("link.ltbx"));
    fs::create_hard_link(file("Box.ltbx"), file("hard.ltbx"));
    fs::create_directory(file("Folder.tbx"));
    fs::create_directory_symlink(file("Folder.tbx"), file("folder.TBX"));

    BY_HANDLE_FILE_INFORMATION box{}, other{}, link{}, hard{}, folder{}, folder_link{};
    ASSERT_TRUE(information("Box.ltbx", box));
    ASSERT_TRUE(information("box.ltbx", other));
    ASSERT_TRUE(information("link.ltbx", link));
    ASSERT_TRUE(information("hard.ltbx", hard));
    ASSERT_TRUE(information("Folder.tbx", folder));
    ASSERT_TRUE(information("folder.TBX", folder_link));
    // Opening follows the symbolic link, so the handle describes the target. The hard link is a
    // second name for the same file and gives the same index without being followed.
    EXPECT_TRUE(same_file(box, link));
    EXPECT_TRUE(same_file(box, hard));
    EXPECT_TRUE(same_file(folder, folder_link));
    EXPECT_FALSE(same_file(box, other)) << "names that differ in case are two files here";
    EXPECT_FALSE(same_file(box, folder));

    // NORMAL stands alone: it is the value for a file that has no other attribute.
    EXPECT_EQ(box.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(folder.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(box.nFileSizeLow, 5u);
    EXPECT_EQ(box.nFileSizeHigh, 0u);
    // The name itself and the hard link make 2; a symbolic link is a file of its own and does not
    // count.
    EXPECT_EQ(box.nNumberOfLinks, 2u);
    EXPECT_NE(box.ftLastWriteTime.dwHighDateTime, 0u);
    // With no write permission left for anyone, the file has to be reported as read-only; the
    // information is read anew because the earlier copy does not change.
    fs::permissions(file("box.ltbx"), fs::perms::owner_read | fs::perms::group_read);
    ASSERT_TRUE(information("box.ltbx", other));
    EXPECT_EQ(other.dwFileAttributes, FILE_ATTRIBUTE_READONLY);
}

TEST_F(FileApiTest, FailuresSetTheLastError)
{
    fs::create_directory(file("Folder.tbx"));
    put("plain", "x");
    // These strings must outlive the table, whose rows hold only pointers into them.
    const std::wstring missing = text::from_utf8(file("missing").string());
    const std::wstring under_file = text::from_utf8(file("plain/inner").string());
    const std::wstring folder = text::from_utf8(file("Folder.tbx").string());
    const struct {
        const char* name;
        const wchar_t* path;
        DWORD access;
        DWORD disposition;
        DWORD flags;
        DWORD error;
    } rows[] = {
        {"nothing at the path", missing.c_str(), 0, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {"a file as folder", under_file.c_str(), 0, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {"a folder without backup semantics", folder.c_str(), GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
        {"no name", nullptr, 0, OPEN_EXISTING, 0, ERROR_INVALID_PARAMETER},
        {"a creating disposition", missing.c_str(), 0, 1, 0, ERROR_INVALID_PARAMETER},
        {"write access", folder.c_str(), 0x40000000, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, so an error left by the row before cannot pass for the expected
        // one.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateFileW(row.path, row.access, 0, nullptr, row.disposition, row.flags, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), row.error);
    }

    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE handle = CreateFileW(folder.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // A valid handle with no place for the result is a parameter error, not a handle error, and
    // the handle stays open: closing it afterwards still succeeds.
    EXPECT_FALSE(GetFileInformationByHandle(handle, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(handle));
    // One handle already closed, one that marks a failed open, and null: both calls must recognise
    // each of them and fail with the same error instead of using it.
    for (HANDLE stale : {handle, INVALID_HANDLE_VALUE, HANDLE{nullptr}}) {
        EXPECT_FALSE(GetFileInformationByHandle(stale, &info));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CloseHandle(stale));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
}

// What the folder records of each entry, without a look at the entry itself: links are links
// whatever they lead to, names are decoded as the rest of the layer decodes them.
TEST_F(FileApiTest, AListingGivesEachEntryAsItsFolderRecordsIt)
{
    fs::create_directory(file("box.tbx"));
    fs::create_directory(file("box.tbx/Clip.tool"));
    put("box.tbx/toolbox.content", "{}");
    put("box.tbx/K\xc3\xa4se.tool", "x");
    // The byte 0xFF cannot occur in UTF-8, so the decoded name carries U+FFFD in its place and the
    // entry is still listed.
    put("box.tbx/odd\xff.tool", "x");
    fs::create_directory_symlink(file("box.tbx/Clip.tool"), file("box.tbx/Linked.tool"));
    // Its target does not exist. A listing that looked behind the link would fail here or leave
    // the entry out.
    fs::create_symlink(file("nowhere"), file("box.tbx/Dangling.tool"));
    // A pipe is neither file, folder nor link, and stands for the entries reported as a device.
    ASSERT_EQ(::mkfifo(file("box.tbx/Pipe.tool").c_str(), 0600), 0);

    std::map<std::wstring, DWORD> entries;
    ASSERT_TRUE(list("box.tbx", entries));
    // Comparing whole maps also catches entries that should not be there. The two dot entries
    // belong to the listing, and the link to a folder is a reparse point without the directory
    // attribute.
    const std::map<std::wstring, DWORD> expected = {
        {L".", FILE_ATTRIBUTE_DIRECTORY},
        {L"..", FILE_ATTRIBUTE_DIRECTORY},
        {L"Clip.tool", FILE_ATTRIBUTE_DIRECTORY},
        {L"toolbox.content", FILE_ATTRIBUTE_NORMAL},
        {L"K\u00e4se.tool", FILE_ATTRIBUTE_NORMAL},
        {L"odd\uFFFD.tool", FILE_ATTRIBUTE_NORMAL},
        {L"Linked.tool", FILE_ATTRIBUTE_REPARSE_POINT},
        {L"Dangling.tool", FILE_ATTRIBUTE_REPARSE_POINT},
        {L"Pipe.tool", FILE_ATTRIBUTE_DEVICE},
    };
    EXPECT_EQ(entries, expected);
}

TEST_F(FileApiTest, ListingFailuresSetTheLastError)
{
    put("plain", "x");
    fs::create_directory(file("folder"));
    // The strings built from it are kept in variables because the table below stores only their
    // pointers.
    const std::wstring base = text::from_utf8(folder_text());
    const std::wstring missing = base + L"/missing/*";
    const std::wstring under_file = base + L"/plain/*";
    const std::wstring pattern = base + L"/folder/*.tool";
    const std::wstring no_pattern = base + L"/folder";
    const std::wstring folder = base + L"/folder/*";
    WIN32_FIND_DATAW found;
    // Each row changes one thing from a call that would work. A plain file in the folder's place
    // gives ERROR_DIRECTORY here, while CreateFileW reports the same situation as
    // ERROR_PATH_NOT_FOUND.
    const struct {
        const char* name;
        const wchar_t* path;
        void* data;
        FINDEX_SEARCH_OPS search;
        DWORD flags;
        DWORD error;
    } rows[] = {
        {"no folder there", missing.c_str(), &found, FindExSearchNameMatch, 0, ERROR_PATH_NOT_FOUND},
        {"a file as folder", under_file.c_str(), &found, FindExSearchNameMatch, 0, ERROR_DIRECTORY},
        {"a search pattern", pattern.c_str(), &found, FindExSearchNameMatch, 0, ERROR_INVALID_PARAMETER},
        {"no pattern at all", no_pattern.c_str(), &found, FindExSearchNameMatch, 0, ERROR_INVALID_PARAMETER},
        {"no name", nullptr, &found, FindExSearchNameMatch, 0, ERROR_INVALID_PARAMETER},
        {"no data", folder.c_str(), nullptr, FindExSearchNameMatch, 0, ERROR_INVALID_PARAMETER},
        {"folders only", folder.c_str(), &found, FindExSearchLimitToDirectories, 0, ERROR_INVALID_PARAMETER},
        {"an unknown flag", folder.c_str(), &found, FindExSearchNameMatch, 0x4, ERROR_INVALID_PARAMETER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(FindFirstFileExW(row.path, FindExInfoStandard, row.data, row.search, nullptr, row.flags),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), row.error);
    }

    // A search handle and a file handle are not taken for each other, nor is a closed one.
    HANDLE search = FindFirstFileExW(folder.c_str(), FindExInfoStandard, &found, FindExSearchNameMatch, nullptr, 0);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    const std::wstring folder_path = base + L"/folder";
    // Opened on the same folder as the search, so only the kind of handle can make the difference
    // in the calls below.
    HANDLE opened = CreateFileW(folder_path.c_str(), 0, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    // Refused without harm: the search is still open afterwards, as the FindClose further down
    // shows.
    EXPECT_FALSE(CloseHandle(search));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(opened));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileW(opened, &found));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The handle is good and only the data is missing, so the error names the parameter. This also
    // shows that the failed CloseHandle did not end the search.
    EXPECT_FALSE(FindNextFileW(search, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(opened));
    EXPECT_TRUE(FindClose(search));
    // The second close must fail with an invalid handle, and so must asking the closed search for
    // more.
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileW(search, &found));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace

namespace {

// The creation time is the birth time, or zero where the file system keeps none; by path and
// by handle alike, and never the last write time standing in for it.
TEST_F(FileApiTest, TheCreationTimeIsTheBirthTimeOrZero)
{
    put("file", "x");
    // Moves the last write time about twenty years back. The file was created just now, so a
    // creation time that merely repeats the write time is easy to tell from a true one.
    fs::last_write_time(file("file"), fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
    struct statx kept {};
    // Asks the system directly. The call can succeed without a birth time, so the mask has to be
    // checked as well; the answer decides which of the two outcomes this file system must give.
    const bool has_birth = ::statx(AT_FDCWD, file("file").c_str(), 0, STATX_BTIME, &kept) == 0 &&
                           (kept.stx_mask & STATX_BTIME) != 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(text::from_utf8(file("file").string()).c_str(), GetFileExInfoStandard, &data));
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(information("file", info));
    // Both sources go through the same checks: zero exactly when no birth time is kept, and
    // different from the old write time either way.
    for (const FILETIME& created : {data.ftCreationTime, info.ftCreationTime}) {
        const bool zero = created.dwLowDateTime == 0 && created.dwHighDateTime == 0;
        EXPECT_EQ(zero, !has_birth);
        EXPECT_FALSE(created.dwLowDateTime == data.ftLastWriteTime.dwLowDateTime &&
                     created.dwHighDateTime == data.ftLastWriteTime.dwHighDateTime);
    }
    // Passing the checks one by one is not enough; path and handle must also give the same time.
    EXPECT_EQ(data.ftCreationTime.dwLowDateTime, info.ftCreationTime.dwLowDateTime);
    EXPECT_EQ(data.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwHighDateTime);
}

// The attributes by path agree with those by handle, for what each kind of entry is; a link
// is followed; what is not there, and arguments outside the subset, set the last error.
TEST_F(FileApiTest, AttributesByPathAgreeWithThoseByHandle)
{
    // More than 65535 bytes, so a size cut to 16 bits would show. The link reports this file's
    // attributes, because a path is followed to its target.
    put("file", std::string(70000, 'x'));
    fs::create_directory(file("folder"));
    fs::create_symlink(file("file"), file("link"));
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0600), 0);
    const struct {
        const char* name;
        DWORD attributes;
    } rows[] = {{"file", FILE_ATTRIBUTE_NORMAL}, {"link", FILE_ATTRIBUTE_NORMAL},
                {"folder", FILE_ATTRIBUTE_DIRECTORY}, {"pipe", FILE_ATTRIBUTE_DEVICE}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WIN32_FILE_ATTRIBUTE_DATA data;
        const std::wstring path = text::from_utf8(file(row.name).string());
        ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(data.dwFileAttributes, row.attributes);
        // The pipe is checked by its attribute alone and left out of the comparison with a handle.
        if (row.attributes == FILE_ATTRIBUTE_DEVICE)
            continue;
        BY_HANDLE_FILE_INFORMATION info;
        ASSERT_TRUE(information(row.name, info));
        EXPECT_EQ(data.nFileSizeLow, info.nFileSizeLow);
        EXPECT_EQ(data.nFileSizeHigh, info.nFileSizeHigh);
        EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, info.ftLastWriteTime.dwLowDateTime);
        EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwHighDateTime);
    }

    WIN32_FILE_ATTRIBUTE_DATA data;
    const std::wstring missing = text::from_utf8(file("missing").string());
    EXPECT_FALSE(GetFileAttributesExW(missing.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A path that goes on below a plain file is a path not found, unlike a name missing from an
    // existing folder.
    const std::wstring below = text::from_utf8(file("file").string()) + L"/x";
    EXPECT_FALSE(GetFileAttributesExW(below.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(GetFileAttributesExW(nullptr, GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The closing value of the enumeration is no level that can be asked for. The path is missing
    // too, yet the parameter error is expected, so the level must be judged before the path.
    EXPECT_FALSE(GetFileAttributesExW(missing.c_str(), GetFileExMaxInfoLevel, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
