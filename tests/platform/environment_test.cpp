/*
 * Checks the environment, current directory, process id and tick count calls against what the
 * system itself reports through getenv, std::filesystem, getpid and gettid. Calls that fill a
 * caller's buffer share one size rule, which is checked from a single table. Both the environment
 * and the current directory belong to the whole process, so tests guard the variables they use and
 * the directory fixture returns to where it started.
 */
#include "platform/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/last_error.h"
#include "system_fixtures.h"

namespace {

namespace fs = std::filesystem;
using system_test::scoped_variable;
using system_test::wide;

// Placed in the last error before a call, so that a code found afterwards must have been set by
// that call.
constexpr DWORD untouched = 0xC0FFEE;

// One row of the size rule shared by the functions that fill a caller's buffer.
struct size_row {
    const char* name;
    DWORD size;
    bool null_buffer;
    DWORD result;
    bool copied;
};

// A buffer that is too small yields the size needed with the terminator, and one that fits yields
// the length without it. For a text of 6 characters, sizes 0 and 6 both return 7 and copy nothing,
// while size 7 returns 6 and copies the text.
std::vector<size_row> size_rows(DWORD length)
{
    return {
        {"no buffer", 0, true, length + 1, false},
        {"zero size", 0, false, length + 1, false},
        {"no room for the terminator", length, false, length + 1, false},
        {"exact fit", length + 1, false, length, true},
        {"large", length + 40, false, length, true},
    };
}

// The callable takes buffer and size in that order, so a function with another argument order is
// adapted by a lambda at the call.
template <class Call>
void check_size_rule(const std::wstring& expected, Call call)
{
    for (const auto& row : size_rows(static_cast<DWORD>(expected.size()))) {
        SCOPED_TRACE(row.name);
        // The 41 extra characters cover the largest row, length + 40. The fill character shows
        // whether a call that should copy nothing touched the buffer.
        std::vector<wchar_t> buffer(expected.size() + 41, L'#');
        EXPECT_EQ(call(row.null_buffer ? nullptr : buffer.data(), row.size), row.result);
        if (row.copied)
            EXPECT_EQ(std::wstring(buffer.data()), expected);
        else
            EXPECT_EQ(buffer[0], L'#');
    }
}

TEST(Environment, VariableRoundTripAndSizeRules)
{
    const wchar_t* name = L"VORN_TEST_VALUE";
    scoped_variable guard(name);
    const std::wstring value = L"caf\u00E9 \u20AC";
    ASSERT_EQ(SetEnvironmentVariableW(name, value.c_str()), TRUE);
    EXPECT_STREQ(::getenv("VORN_TEST_VALUE"), "caf\xC3\xA9 \xE2\x82\xAC");
    check_size_rule(value, [&](LPWSTR buffer, DWORD size) { return GetEnvironmentVariableW(name, buffer, size); });

    ASSERT_EQ(SetEnvironmentVariableW(name, L""), TRUE);
    wchar_t buffer[4] = L"old";
    // An empty value returns length 0, the same number as a failure. The caller can tell them
    // apart only by the last error, so a successful call has to overwrite the earlier code with
    // ERROR_SUCCESS.
    SetLastError(untouched);
    EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 4), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(buffer[0], L'\0');
    // The size needed for an empty value is 1, for the terminator alone.
    EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 1u);

    // A null value deletes the variable, whereas the empty string above leaves it present.
    ASSERT_EQ(SetEnvironmentVariableW(name, nullptr), TRUE);
    EXPECT_EQ(::getenv("VORN_TEST_VALUE"), nullptr);
    EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 4), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
}

TEST(Environment, NamesWithEqualsOrEmptyAreRejected)
{
    for (const wchar_t* name : {L"", L"VORN=X"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        SetLastError(untouched);
        EXPECT_EQ(SetEnvironmentVariableW(name, L"1"), FALSE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        // Reading such a name is reported as a variable that does not exist, not as a bad
        // parameter as in the write.
        EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 0u);
        EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    }
}

// Without the layer's lock, a setenv that moves the environment while another thread reads
// it is a use after free that the address sanitizer reports.
TEST(Environment, ConcurrentReadsAndWritesAreSerialised)
{
    constexpr int threads = 6;
    std::vector<std::wstring> names;
    std::vector<std::unique_ptr<scoped_variable>> guards;
    for (int t = 0; t < threads; ++t) {
        // Each thread writes only its own variable, so it knows what it must read back although
        // the environment is shared.
        names.push_back(L"VORN_TEST_THREAD_" + std::to_wstring(t));
        guards.push_back(std::make_unique<scoped_variable>(names.back()));
    }
    std::vector<std::thread> workers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // Room for the longest value, 500 characters, and its terminator.
            wchar_t buffer[600];
            for (int i = 0; i < 500; ++i) {
                // The value grows by one character per round, from 1 to 500, so the environment
                // keeps having to store longer strings.
                const std::wstring value(static_cast<std::size_t>(i + 1), static_cast<wchar_t>(L'a' + t));
                SetEnvironmentVariableW(names[t].c_str(), value.c_str());
                if (GetEnvironmentVariableW(names[t].c_str(), buffer, 600) != value.size() || value != buffer)
                    ++mismatches;
                // Reads a variable that another thread is changing. Its content depends on timing,
                // so the result is not checked; the access itself is the point.
                GetEnvironmentVariableW(names[(t + 1) % threads].c_str(), buffer, 600);
                // Deleting in every third round makes entries vanish and return, which alters the
                // environment's list and not just a value.
                if (i % 3 == 0)
                    SetEnvironmentVariableW(names[t].c_str(), nullptr);
            }
        });
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(mismatches, 0);
}

class CurrentDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override { m_start = fs::current_path(); }
    // Runs before the fixture's members are destroyed, so the process has left the scratch folder
    // by the time that folder is removed.
    void TearDown() override { fs::current_path(m_start); }

    std::wstring current()
    {
        // The first call asks for the size with its terminator, the second returns the length
        // without it, hence length + 1 == size.
        const DWORD size = GetCurrentDirectoryW(0, nullptr);
        std::vector<wchar_t> buffer(size);
        const DWORD length = GetCurrentDirectoryW(size, buffer.data());
        EXPECT_EQ(length + 1, size);
        return std::wstring(buffer.data(), length);
    }

    system_test::scratch_folder m_scratch;
    fs::path m_start;
};

TEST_F(CurrentDirectoryTest, RoundTripBeyond260Characters)
{
    // Three names of 100 characters exceed the classic Windows limit of 260 for a path, while each
    // stays within the file system's limit for one name.
    const fs::path folder = m_scratch.path() / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c');
    fs::create_directories(folder);
    // The kernel reports the current directory with symbolic links resolved, so the expected path
    // has to be canonical too.
    const std::wstring path = wide(fs::canonical(folder));
    ASSERT_GT(path.size(), 260u);
    ASSERT_EQ(SetCurrentDirectoryW(path.c_str()), TRUE);
    EXPECT_EQ(fs::current_path(), fs::canonical(folder));
    check_size_rule(path, [](LPWSTR buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
}

TEST_F(CurrentDirectoryTest, FailureKeepsTheCurrentDirectory)
{
    const fs::path base = fs::canonical(m_scratch.path());
    std::ofstream(base / "file") << "x";
    // Starts from a known folder, so that current() can show after each failure that nothing
    // moved.
    ASSERT_EQ(SetCurrentDirectoryW(wide(base).c_str()), TRUE);
    const struct {
        const char* name;
        fs::path path;
        DWORD error;
    } rows[] = {
        {"missing", base / "missing", ERROR_FILE_NOT_FOUND},
        {"a file", base / "file", ERROR_PATH_NOT_FOUND},
        {"below a file", base / "file" / "below", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SetLastError(untouched);
        EXPECT_EQ(SetCurrentDirectoryW(wide(row.path).c_str()), FALSE);
        EXPECT_EQ(GetLastError(), row.error);
        EXPECT_EQ(current(), wide(base));
    }
}

// Longer than the kernel takes in one call: the path is walked in pieces, and a failure
// on the way comes back to where it started.
TEST_F(CurrentDirectoryTest, PathsLongerThanPathMax)
{
    const fs::path base = fs::canonical(m_scratch.path());
    const std::string component(120, 'd');
    constexpr int depth = 40;
    // The tree is built by short relative steps, because mkdir and chdir refuse a full path of
    // this length.
    ASSERT_EQ(chdir(base.c_str()), 0);
    std::string deep = base.string();
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdir(component.c_str(), 0700), 0);
        ASSERT_EQ(chdir(component.c_str()), 0);
        deep += "/" + component;
    }
    // Forty components of 120 characters plus a slash make 4840 characters, beyond the 4096 of
    // PATH_MAX whatever the base is.
    ASSERT_GT(deep.size(), 4096u);
    ASSERT_EQ(chdir(base.c_str()), 0);

    ASSERT_EQ(SetCurrentDirectoryW(text::from_utf8(deep).c_str()), TRUE);
    EXPECT_EQ(current(), text::from_utf8(deep));

    ASSERT_EQ(chdir(base.c_str()), 0);
    // Only the last component is missing, so the failure comes after the walk has already gone
    // deep. The check below shows that it returned to the base.
    EXPECT_EQ(SetCurrentDirectoryW(text::from_utf8(deep + "/missing").c_str()), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(current(), wide(base));

    // The scratch folder's own removal works on full paths, which this depth defeats.
    ASSERT_EQ(SetCurrentDirectoryW(text::from_utf8(deep).c_str()), TRUE);
    // Unwinds from the deepest folder: step up, then remove the folder just left, which is empty
    // by then. After 40 rounds the process is back in the base.
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(chdir(".."), 0);
        ASSERT_EQ(rmdir(component.c_str()), 0);
    }
}

TEST(ProcessAndThread, IdsAreTheKernels)
{
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
    DWORD other = 0;
    pid_t other_kernel = 0;
    std::thread([&] {
        other = GetCurrentThreadId();
        other_kernel = gettid();
    }).join();
    // The values are read after join(), so the thread has finished writing them.
    EXPECT_EQ(other, static_cast<DWORD>(other_kernel));
    EXPECT_NE(other, GetCurrentThreadId());
}

TEST(TickCount, ThirtyTwoBitCountIsTheLowPartOfTheSteadyCount)
{
    const ULONGLONG before = GetTickCount64();
    const DWORD ticks = GetTickCount();
    const ULONGLONG after = GetTickCount64();
    EXPECT_LE(before, after);
    // The subtraction is done in 32 bits so that it survives a wrap of the short count: from
    // 0xFFFFFFFE to 3 it gives 5, not a huge number.
    EXPECT_LE(static_cast<DWORD>(ticks - static_cast<DWORD>(before)), after - before);
}

}  // namespace
