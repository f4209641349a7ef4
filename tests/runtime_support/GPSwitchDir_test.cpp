/*
 * Checks the guard that changes the current directory when constructed and changes it back when
 * destroyed or on ChangeBack. The current directory belongs to the whole process, so the fixture
 * moves into a scratch folder before each test and returns to the starting directory afterwards.
 * Some tests also capture the debug output to see which changes the guard announced.
 */
#include "runtime_support/GPSwitchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/system_fixtures.h"
#include "runtime_support/fakes.h"

namespace {

namespace fs = std::filesystem;
using system_test::wide;

class GPSwitchDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The current directory is reported with symbolic links resolved, so the base must be
        // canonical for the path comparisons to hold.
        m_base = fs::canonical(m_scratch.path());
        fs::current_path(m_base);
    }
    // Runs before the members are destroyed, so the process has left the scratch folder by the
    // time m_scratch goes away.
    void TearDown() override { fs::current_path(m_start); }

    fs::path folder(const char* name)
    {
        const fs::path path = m_base / name;
        fs::create_directories(path);
        return path;
    }

    // Initialized while the fixture is constructed, before SetUp moves away.
    const fs::path m_start = fs::current_path();
    system_test::scratch_folder m_scratch;
    fs::path m_base;
};

TEST_F(GPSwitchDirTest, NestedGuardsRestoreInReverseOrder)
{
    const fs::path a = folder("a");
    const fs::path b = folder("b");
    runtime_test::debug_capture debug;
    {
        GPSwitchDir outer(wide(a));
        EXPECT_EQ(fs::current_path(), a);
        {
            GPSwitchDir inner(wide(b));
            EXPECT_EQ(fs::current_path(), b);
        }
        EXPECT_EQ(fs::current_path(), a);
    }
    EXPECT_EQ(fs::current_path(), m_base);
    EXPECT_EQ(debug.taken(), (std::vector<std::wstring>{
                                 L"CWD ChangeDir to " + wide(a) + L"\n",
                                 L"CWD ChangeDir to " + wide(b) + L"\n",
                                 L"CWD ChangeBack to " + wide(a) + L"\n",
                                 L"CWD ChangeBack to " + wide(m_base) + L"\n",
                             }));
}

TEST_F(GPSwitchDirTest, MissingOrEmptyTargetChangesAndRestoresNothing)
{
    runtime_test::debug_capture debug;
    for (const std::wstring& target : {wide(m_base / "missing"), std::wstring()}) {
        SCOPED_TRACE(testing::PrintToString(target));
        GPSwitchDir guard(target);
        EXPECT_EQ(fs::current_path(), m_base);
        // False means that there was nothing to undo.
        EXPECT_FALSE(guard.ChangeBack());
    }
    // Checked after the guards are destroyed, so their destructors must have stayed silent too.
    EXPECT_TRUE(debug.taken().empty());
}

TEST_F(GPSwitchDirTest, ChangeBackRunsOnce)
{
    const fs::path a = folder("a");
    GPSwitchDir guard(wide(a));
    EXPECT_TRUE(guard.ChangeBack());
    EXPECT_EQ(fs::current_path(), m_base);
    EXPECT_FALSE(guard.ChangeBack());
}

TEST_F(GPSwitchDirTest, LongCurrentDirectoryIsRestored)
{
    fs::path deep = m_base;
    // Each step adds 41 characters, keeping single names short while the whole path grows past
    // 300, beyond the 260 of MAX_PATH.
    while (deep.native().size() <= 300)
        deep /= std::string(40, 'd');
    fs::create_directories(deep);
    fs::current_path(deep);
    {
        GPSwitchDir guard(wide(folder("a")));
        EXPECT_EQ(fs::current_path(), m_base / "a");
    }
    EXPECT_EQ(fs::current_path(), deep);
}

// With the current directory gone there is nowhere to come back to: the guard stays put.
TEST_F(GPSwitchDirTest, UnreadableCurrentDirectoryMeansNoChange)
{
    const fs::path a = folder("a");
    const fs::path doomed = folder("doomed");
    fs::current_path(doomed);
    // POSIX systems allow removing a directory that is still current; afterwards its path can no
    // longer be read.
    fs::remove(doomed);
    runtime_test::debug_capture debug;
    {
        GPSwitchDir guard(wide(a));
        EXPECT_FALSE(guard.ChangeBack());
    }
    std::error_code error;
    (void)fs::current_path(error);
    // The error proves that the process is still in the removed folder; had the guard moved to a,
    // the path would be readable.
    EXPECT_TRUE(error);
    EXPECT_TRUE(debug.taken().empty());
}

}  // namespace
