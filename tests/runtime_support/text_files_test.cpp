/*
 * Checks save_text_file against real files in a temporary folder, and split_commas against a
 * table. The save tests look at the returned code and message, the bytes on disk, the file's mode
 * and the number of entries left in the folder. That count shows whether a save, good or failed,
 * left a temporary file behind. Expected messages are built with compose_save_error_message from
 * the code, the path and the system's own reason text.
 */
#include "runtime_support/text_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/registry_fixture.h"
#include "platform/system_fixtures.h"
#include "runtime_support/save_error.h"

namespace {

namespace fs = std::filesystem;
using lib_utbx::save_text_file;
using system_test::wide;

class SaveTextFileTest : public ::testing::Test {
protected:
    fs::path path(const char* name) const { return m_folder.path() / name; }

    // Only the files the test made: a failed save leaves no temporary behind.
    std::size_t entries() const
    {
        // The count covers the top folder without going into subfolders, so a folder with files in
        // it counts as one.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_folder.path()), fs::directory_iterator()));
    }

    // GoogleTest builds a new fixture object for each test, so no test shares this member with
    // another.
    temp_folder m_folder;
};

TEST_F(SaveTextFileTest, WritesUtf8WithoutByteOrderMark)
{
    const fs::path file = path("script.py");
    const utbx::error_type result = save_text_file(wide(file), L"a\u20AC\U0001F600", 0, false);
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, L"");
    // The euro sign takes three bytes and U+1F600 four, so with the "a" the file holds eight
    // bytes, and none of them is a byte order mark.
    EXPECT_EQ(read_file(file), "a\xE2\x82\xAC\xF0\x9F\x98\x80");
}

TEST_F(SaveTextFileTest, ReplacesTheContentAndKeepsTheMode)
{
    const fs::path file = path("model.py");
    write_file(file, "a much longer old text");
    // The mode is set explicitly to 0600, which differs from what a new file usually gets, so a
    // replacement that forgot to carry the mode over would show.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(save_text_file(wide(file), L"new", 0, false).code, 0);
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveTextFileTest, EitherSeparatorAndAnEmptyText)
{
    fs::create_directory(path("sub"));
    std::wstring target = wide(path("sub") / "empty.txt");
    // Only the last separator is changed, so the path mixes both kinds. A backslash is an ordinary
    // name character on POSIX: left unconverted, it would make a file called "sub\empty.txt" one
    // folder higher, and the read below would not find the text.
    target[target.rfind(L'/')] = L'\\';
    ASSERT_EQ(save_text_file(target, L"", 0, false).code, 0);
    EXPECT_EQ(read_file(path("sub") / "empty.txt"), "");
}

TEST_F(SaveTextFileTest, MissingFolderGivesCode5WithTheStandardMessage)
{
    const std::wstring target = wide(path("missing") / "tool.content");
    const utbx::error_type result = save_text_file(target, L"{}", 0, false);
    EXPECT_EQ(result.code, 5);
    // The missing folder shows up as ENOENT in the reason text, while the returned code is 5, the
    // same code a read-only file gives.
    const std::wstring reason = text::from_utf8(std::generic_category().message(ENOENT));
    EXPECT_EQ(result.message, lib_utbx::compose_save_error_message(5, target, reason));
}

TEST_F(SaveTextFileTest, ReadOnlyFlagLeavesAFileThatIsNotReplacedAgain)
{
    const fs::path file = path("locked.py");
    ASSERT_EQ(save_text_file(wide(file), L"first", 0, true).code, 0);
    constexpr fs::perms write_bits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    EXPECT_EQ(fs::status(file).permissions() & write_bits, fs::perms::none);
    const utbx::error_type again = save_text_file(wide(file), L"second", 0, false);
    // On POSIX a rename onto this file needs write access to the folder only, so the file's mode
    // would not stop it. The test pins that missing write bits refuse the save all the same.
    EXPECT_EQ(again.code, 5);
    EXPECT_EQ(again.message,
        lib_utbx::compose_save_error_message(5, wide(file), text::from_utf8(std::generic_category().message(EACCES))));
    EXPECT_EQ(read_file(file), "first");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(SaveTextFileTest, FailedReplacementLeavesNothingBehind)
{
    // A folder with something in it cannot be replaced by a file, so the save fails at the target
    // itself and not for want of a parent folder.
    const fs::path folder = path("tool.content");
    fs::create_directory(folder);
    write_file(folder / "inside", "kept");
    const utbx::error_type result = save_text_file(wide(folder), L"{}", 0, false);
    EXPECT_EQ(result.code, 5);
    EXPECT_NE(result.message.find(L" Faied to save :" + wide(folder) + L" - "), std::wstring::npos);
    EXPECT_EQ(read_file(folder / "inside"), "kept");
    // The one entry is the folder itself; a forgotten temporary file would make it two.
    EXPECT_EQ(entries(), 1u);
}

// A link planted where the file goes is replaced, never written through.
TEST_F(SaveTextFileTest, LinkAtTheTargetIsReplacedNotFollowed)
{
    const fs::path elsewhere = path("elsewhere");
    write_file(elsewhere, "not yours");
    fs::create_symlink(elsewhere, path("cache.json"));
    ASSERT_EQ(save_text_file(wide(path("cache.json")), L"{}", 0, false).code, 0);
    EXPECT_EQ(read_file(elsewhere), "not yours");
    EXPECT_FALSE(fs::is_symlink(path("cache.json")));
    EXPECT_EQ(read_file(path("cache.json")), "{}");
}

TEST(SplitCommas, ReadsAsALineReaderWithCommas)
{
    struct row {
        const wchar_t* text;
        std::vector<std::wstring> pieces;
    };
    // A comma ends a piece and the end of the text ends the last one, but no empty piece follows a
    // final comma: "a,b," gives two pieces, "," gives one empty piece and an empty text gives
    // none. Blanks are kept.
    const row rows[] = {
        {L"", {}},
        {L"a", {L"a"}},
        {L"a,b,c", {L"a", L"b", L"c"}},
        {L"a,,b", {L"a", L"", L"b"}},
        {L"a,b,", {L"a", L"b"}},
        {L",", {L""}},
        {L",a", {L"", L"a"}},
        {L" a , b ", {L" a ", L" b "}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(r.text)));
        EXPECT_EQ(lib_utbx::split_commas(r.text), r.pieces);
    }
}

}  // namespace
