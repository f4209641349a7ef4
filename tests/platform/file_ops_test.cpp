// Renaming, removing and copying whole files: an existing target is never replaced unless
// the caller asks for it, and a failure leaves what was there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/fileapi.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "platform/wstdio.h"
#include "system_fixtures.h"

namespace {

namespace fs = std::filesystem;

class FileOpsTest : public ::testing::Test {
protected:
    // Only builds the path, as the wide text the tested functions take; nothing needs to exist
    // there.
    std::wstring at(const char* name) const { return text::from_utf8((m_folder.path() / name).string()); }
    void write(const char* name, const std::string& content) const
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before the next call looks at it.
        std::ofstream(m_folder.path() / name, std::ios::binary) << content;
    }
    std::string read(const char* name) const
    {
        std::ifstream in(m_folder.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const char* name) const { return fs::exists(m_folder.path() / name); }

    system_test::scratch_folder m_folder;
};

TEST_F(FileOpsTest, RenameMovesAFileAndRefusesAnExistingTarget)
{
    write("a.tbx", "first");
    ASSERT_EQ(_wrename(at("a.tbx").c_str(), at("b.tbx").c_str()), 0);
    EXPECT_FALSE(exists("a.tbx"));
    EXPECT_EQ(read("b.tbx"), "first");

    write("c.tbx", "second");
    // Cleared first, because a successful call need not reset errno and an old value could pass
    // for the expected one.
    errno = 0;
    EXPECT_EQ(_wrename(at("c.tbx").c_str(), at("b.tbx").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(read("b.tbx"), "first");
    // A refused rename has to leave both sides alone, so the source is checked as well as the
    // target.
    EXPECT_EQ(read("c.tbx"), "second");

    errno = 0;
    EXPECT_EQ(_wrename(at("missing").c_str(), at("d.tbx").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wrename(nullptr, at("d.tbx").c_str()), -1);
}

TEST_F(FileOpsTest, RemoveTakesFilesOnly)
{
    write("a.tbx", "x");
    EXPECT_EQ(_wremove(at("a.tbx").c_str()), 0);
    EXPECT_FALSE(exists("a.tbx"));
    errno = 0;
    EXPECT_EQ(_wremove(at("a.tbx").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    fs::create_directory(m_folder.path() / "folder");
    errno = 0;
    EXPECT_EQ(_wremove(at("folder").c_str()), -1);
    // A folder is refused with EACCES, which sets it apart from the ENOENT of a name that is not
    // there.
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(exists("folder"));
}

TEST_F(FileOpsTest, CopyWithoutOverwriteCreatesExclusivelyAndKeepsThePermissions)
{
    // Large enough that a copy which stops after a first small piece would show in the comparison
    // below.
    write("a.tbx", std::string(200000, 'q'));
    ::chmod((m_folder.path() / "a.tbx").c_str(), 0640);
    // The last argument is TRUE for "fail if the target exists": here the name is free, further
    // down it is taken and the copy must refuse.
    ASSERT_TRUE(CopyFileW(at("a.tbx").c_str(), at("b.tbx").c_str(), TRUE));
    EXPECT_EQ(read("b.tbx"), read("a.tbx"));
    // 0640 differs from the 0644 a new file commonly gets, so equal permissions point to the
    // source's mode having been carried over.
    EXPECT_EQ(fs::status(m_folder.path() / "b.tbx").permissions(), fs::perms(0640));

    write("c.tbx", "kept");
    EXPECT_FALSE(CopyFileW(at("a.tbx").c_str(), at("c.tbx").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(read("c.tbx"), "kept");
}

TEST_F(FileOpsTest, CopyWithOverwriteReplacesTheTargetWhole)
{
    write("a.tbx", "new content");
    write("c.tbx", "old");
    ASSERT_TRUE(CopyFileW(at("a.tbx").c_str(), at("c.tbx").c_str(), FALSE));
    EXPECT_EQ(read("c.tbx"), "new content");
    // Exactly the source and the target remain: an extra entry would be a temporary file left
    // behind by the replacement.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder.path()), fs::directory_iterator()), 2);
}

TEST_F(FileOpsTest, CopyFailuresLeaveNoNewFile)
{
    // The paths are only text at this point, so the table can be built before a.tbx and the folder
    // are made. Each row has one obstacle: for the missing target folder the source does exist, so
    // the error must come from the target side.
    const struct {
        const char* name;
        std::wstring from;
        std::wstring to;
        DWORD error;
    } rows[] = {
        {"missing source", at("missing"), at("x.tbx"), ERROR_FILE_NOT_FOUND},
        {"missing target folder", at("a.tbx"), at("none/x.tbx"), ERROR_PATH_NOT_FOUND},
        {"a folder as the source", at("folder"), at("x.tbx"), ERROR_ACCESS_DENIED},
    };
    write("a.tbx", "x");
    fs::create_directory(m_folder.path() / "folder");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(CopyFileW(row.from.c_str(), row.to.c_str(), TRUE));
        EXPECT_EQ(GetLastError(), row.error);
        // Checked after each row, so a target created before the failure was noticed would be
        // found.
        EXPECT_FALSE(exists("x.tbx"));
    }
    EXPECT_FALSE(CopyFileW(nullptr, at("x.tbx").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
