#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/com_memory.h"
#include "platform/environment.h"
#include "platform/last_error.h"
#include "system_fixtures.h"

namespace {

namespace fs = std::filesystem;
using system_test::scoped_variable;
using system_test::wide;

constexpr DWORD untouched = 0xC0FFEE;

struct stat status_of(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

class TempPathTest : public ::testing::Test {
protected:
    TempPathTest() : m_tmpdir(L"TMPDIR", wide(m_scratch.path()).c_str()) {}

    fs::path folder() const { return m_scratch.path() / ("vorn-" + std::to_string(geteuid())); }

    system_test::scratch_folder m_scratch;
    scoped_variable m_tmpdir;
};

TEST_F(TempPathTest, CreatesAPrivateFolderEndingInASeparator)
{
    const std::wstring expected = wide(folder()) + L"/";
    std::vector<wchar_t> buffer(expected.size() + 1, L'#');
    EXPECT_EQ(GetTempPathW(0, nullptr), expected.size() + 1);
    EXPECT_EQ(GetTempPathW(static_cast<DWORD>(expected.size()), buffer.data()), expected.size() + 1);
    EXPECT_EQ(GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data()), expected.size());
    EXPECT_EQ(std::wstring(buffer.data()), expected);

    const struct stat status = status_of(folder());
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, geteuid());

    scoped_variable trailing(L"TMPDIR", (wide(m_scratch.path()) + L"//").c_str());
    EXPECT_EQ(GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data()), expected.size());
    EXPECT_EQ(std::wstring(buffer.data()), expected);
}

TEST_F(TempPathTest, OpenFolderOfOursIsMadePrivate)
{
    ASSERT_EQ(mkdir(folder().c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder().c_str(), 0777), 0);
    wchar_t buffer[1024];
    EXPECT_GT(GetTempPathW(1024, buffer), 0u);
    EXPECT_EQ(status_of(folder()).st_mode & 07777, 0700u);
}

TEST_F(TempPathTest, ForeignEntriesInItsPlaceAreRefused)
{
    const fs::path target = m_scratch.path() / "elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    const struct {
        const char* name;
        std::function<bool()> make;
    } rows[] = {
        {"symbolic link to a folder of ours", [&] { return symlink(target.c_str(), folder().c_str()) == 0; }},
        {"regular file", [&] { return static_cast<bool>(std::ofstream(folder()) << "x"); }},
        {"folder of another user",
         [&] { return mkdir(folder().c_str(), 0700) == 0 && chown(folder().c_str(), geteuid() + 4242, getegid()) == 0; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(folder());
        if (!row.make()) {
            ADD_FAILURE_AT(__FILE__, __LINE__) << "cannot set up this case";
            continue;
        }
        wchar_t buffer[1024];
        SetLastError(untouched);
        EXPECT_EQ(GetTempPathW(1024, buffer), 0u);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_EQ(status_of(target).st_mode & 07777, 0755u);
    }
}

class KnownFolderTest : public ::testing::Test {
protected:
    KnownFolderTest() : m_data_home(L"XDG_DATA_HOME"), m_home(L"HOME") {}

    HRESULT local_app_data(DWORD flags, std::wstring& path)
    {
        PWSTR out = reinterpret_cast<PWSTR>(this);
        const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, flags, nullptr, &out);
        EXPECT_EQ(SUCCEEDED(hr), out != nullptr);
        path = out != nullptr ? out : L"";
        CoTaskMemFree(out);
        return hr;
    }

    system_test::scratch_folder m_scratch;
    scoped_variable m_data_home;
    scoped_variable m_home;
};

TEST_F(KnownFolderTest, DataHomeIsVerifiedOrCreatedPrivate)
{
    const fs::path data = m_scratch.path() / "data" / "home";
    SetEnvironmentVariableW(L"XDG_DATA_HOME", (wide(data) + L"/").c_str());
    std::wstring path;
    EXPECT_EQ(local_app_data(KF_FLAG_DEFAULT, path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(local_app_data(KF_FLAG_DONT_VERIFY, path), S_OK);
    EXPECT_EQ(path, wide(data));
    EXPECT_FALSE(fs::exists(data));

    EXPECT_EQ(local_app_data(KF_FLAG_CREATE, path), S_OK);
    EXPECT_EQ(path, wide(data));
    EXPECT_EQ(status_of(data).st_mode & 07777, 0700u);
    EXPECT_EQ(status_of(data.parent_path()).st_mode & 07777, 0700u);
    EXPECT_EQ(local_app_data(KF_FLAG_DEFAULT, path), S_OK);
}

TEST_F(KnownFolderTest, WithoutAnAbsoluteDataHomeTheHomeFolderIsUsed)
{
    SetEnvironmentVariableW(L"HOME", wide(m_scratch.path()).c_str());
    const fs::path expected = m_scratch.path() / ".local" / "share";
    for (const wchar_t* data_home : {static_cast<const wchar_t*>(nullptr), L"", L"relative/data"}) {
        SCOPED_TRACE(data_home == nullptr ? "unset" : testing::PrintToString(std::wstring(data_home)));
        SetEnvironmentVariableW(L"XDG_DATA_HOME", data_home);
        std::wstring path;
        EXPECT_EQ(local_app_data(KF_FLAG_CREATE, path), S_OK);
        EXPECT_EQ(path, wide(expected));
        EXPECT_TRUE(fs::is_directory(expected));
    }
    SetEnvironmentVariableW(L"XDG_DATA_HOME", nullptr);
    SetEnvironmentVariableW(L"HOME", nullptr);
    std::wstring path;
    EXPECT_EQ(local_app_data(KF_FLAG_CREATE, path), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST(KnownFolder, UnknownFolderOrAnotherUsersToken)
{
    PWSTR out = nullptr;
    constexpr KNOWNFOLDERID other = guid_from_literal("3EB685DB-65F9-4CF6-A03A-E3EF65729F3D");
    EXPECT_EQ(SHGetKnownFolderPath(other, 0, nullptr, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    int token = 0;
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, &token, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
