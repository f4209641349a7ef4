#include "runtime_support/runtime_folders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/qorebase/Folders.h"
#include "platform/registry_fixture.h"
#include "platform/system_fixtures.h"
#include "runtime_support/runtime_folders_internal.h"

namespace {

namespace fs = std::filesystem;
using lib_utbx::internal::find_cache_root;
using lib_utbx::internal::find_install_dir;
using system_test::scoped_variable;
using system_test::wide;

constexpr wchar_t settings_key[] = L"SOFTWARE\\Vorn\\Lumorex\\Settings";

class RuntimeFoldersTest : public RegistryTest {
protected:
    // A folder under the test's own (private) folder, with `mode`.
    fs::path folder(const std::string& name, fs::perms mode = fs::perms::owner_all)
    {
        const fs::path path = m_scratch.path() / name;
        fs::create_directories(path);
        fs::permissions(path, mode);
        return path;
    }

    void set_cache_path(HKEY root, const std::wstring& value, DWORD type = REG_SZ)
    {
        ASSERT_EQ(set_text(create(root, settings_key), L"Cache Path", value, type), ERROR_SUCCESS);
    }

    static std::wstring temp_folder_root()
    {
        std::wstring temp = AfGetTempFolder().str();
        while (temp.size() > 1 && temp.back() == L'/')
            temp.pop_back();
        return temp;
    }

    temp_folder m_scratch;
    scoped_variable m_local_app_data{L"LOCALAPPDATA", nullptr};
};

TEST_F(RuntimeFoldersTest, CurrentUserPathWhenTheLocalMachinesIsMissing)
{
    const fs::path mine = folder("mine");
    set_cache_path(HKEY_LOCAL_MACHINE, wide(m_scratch.path() / "missing"));
    set_cache_path(HKEY_CURRENT_USER, wide(mine));
    EXPECT_EQ(find_cache_root(), wide(mine));
}

TEST_F(RuntimeFoldersTest, LocalMachinePathComesFirstAndEitherSeparatorIsRead)
{
    const fs::path machine = folder("machine/cache");
    std::wstring stored = wide(machine) + L"\\";
    stored[stored.rfind(L'/')] = L'\\';
    set_cache_path(HKEY_LOCAL_MACHINE, stored);
    set_cache_path(HKEY_CURRENT_USER, wide(folder("user")));
    EXPECT_EQ(find_cache_root(), wide(machine));
}

TEST_F(RuntimeFoldersTest, ExpandableValueIsTestedAsWritten)
{
    const fs::path target = folder("target");
    scoped_variable reference(L"VORN_TEST_CACHE", wide(target).c_str());
    set_cache_path(HKEY_LOCAL_MACHINE, L"%VORN_TEST_CACHE%", REG_EXPAND_SZ);
    EXPECT_EQ(find_cache_root(), temp_folder_root());
    set_cache_path(HKEY_CURRENT_USER, wide(folder("user")), REG_EXPAND_SZ);
    EXPECT_EQ(find_cache_root(), wide(m_scratch.path() / "user"));
}

// A cache another user could write into could be made to hold anything: such candidates,
// and values that are no usable path text, pass to the next source.
TEST_F(RuntimeFoldersTest, UnusableCandidatesAreSkipped)
{
    const fs::path good = folder("good");
    const fs::path file = m_scratch.path() / "file";
    write_file(file, "x");
    fs::create_directory_symlink(good, m_scratch.path() / "link");
    struct row {
        const char* name;
        std::wstring value;
        DWORD type;
    };
    const row rows[] = {
        {"group may write", wide(folder("group", fs::perms::owner_all | fs::perms::group_all)), REG_SZ},
        {"others may write", wide(folder("others", fs::perms::all)), REG_SZ},
        {"a link to a folder", wide(m_scratch.path() / "link"), REG_SZ},
        {"a file", wide(file), REG_SZ},
        {"a relative path", L"good", REG_SZ},
        {"empty", L"", REG_SZ},
        {"too long", wide(good) + L"/" + std::wstring(2100, L'x'), REG_SZ},
    };
    // A relative value would name a folder that exists from here.
    const fs::path start = fs::current_path();
    fs::current_path(m_scratch.path());
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        set_cache_path(HKEY_LOCAL_MACHINE, r.value, r.type);
        EXPECT_EQ(find_cache_root(), temp_folder_root());
    }
    fs::current_path(start);
    HKEY key = create(HKEY_LOCAL_MACHINE, settings_key);
    ASSERT_EQ(set_dword(key, L"Cache Path", 7), ERROR_SUCCESS);
    EXPECT_EQ(find_cache_root(), temp_folder_root());
    const std::wstring text = wide(good);
    ASSERT_EQ(RegSetValueExW(key, L"Cache Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  static_cast<DWORD>(text.size() * sizeof(wchar_t))),
        ERROR_SUCCESS);
    EXPECT_EQ(find_cache_root(), temp_folder_root()) << "a value without its terminator";
}

TEST_F(RuntimeFoldersTest, FolderOfAnotherUserIsSkipped)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser may change any folder";
    set_cache_path(HKEY_LOCAL_MACHINE, L"/");
    EXPECT_EQ(find_cache_root(), temp_folder_root());
}

TEST_F(RuntimeFoldersTest, LocalAppDataCachesOrTheTemporaryFolder)
{
    scoped_variable local(L"LOCALAPPDATA", wide(folder("local")).c_str());
    EXPECT_EQ(find_cache_root(), temp_folder_root());
    const fs::path caches = folder("local/VORN/Local Caches");
    EXPECT_EQ(find_cache_root(), wide(caches));
}

TEST_F(RuntimeFoldersTest, TemporaryFolderIsPrivate)
{
    const fs::path temp(text::to_utf8(temp_folder_root()));
    const auto status = fs::symlink_status(temp);
    EXPECT_EQ(status.type(), fs::file_type::directory);
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(temp, fs::path("/tmp"));
}

TEST_F(RuntimeFoldersTest, MessageCacheFolderIsCreatedPrivately)
{
    const fs::path root = folder("root");
    const std::wstring expected = wide(root / "CfMsgCacheV1");
    EXPECT_EQ(lib_utbx::internal::message_cache_folder_under(wide(root)), expected);
    const auto status = fs::symlink_status(root / "CfMsgCacheV1");
    EXPECT_EQ(status.type(), fs::file_type::directory);
    EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_all);
    // Already there: kept as it is.
    write_file(root / "CfMsgCacheV1" / "kept", "x");
    EXPECT_EQ(lib_utbx::internal::message_cache_folder_under(wide(root)), expected);
    EXPECT_TRUE(fs::exists(root / "CfMsgCacheV1" / "kept"));
    EXPECT_EQ(lib_utbx::internal::message_cache_folder_under(L""), L"");
}

TEST_F(RuntimeFoldersTest, ProcessWideFoldersAreComputedOnce)
{
    const std::wstring root = lib_utbx::cache_root();
    EXPECT_FALSE(root.empty());
    set_cache_path(HKEY_CURRENT_USER, wide(folder("later")));
    EXPECT_EQ(lib_utbx::cache_root(), root);
    EXPECT_EQ(lib_utbx::message_cache_folder(), root + L"/CfMsgCacheV1");
    EXPECT_EQ(lib_utbx::install_dir(), lib_utbx::install_dir());
}

class InstallDirTest : public RuntimeFoldersTest {
protected:
    // An install candidate; `complete` ones hold the core library's file under "bin".
    std::wstring candidate(const std::string& name, bool complete)
    {
        const fs::path path = folder(name);
        if (complete) {
            fs::create_directories(path / "bin");
            write_file(path / "bin" / text::to_utf8(qorebase_module_name), "");
        }
        return wide(path);
    }

    void set_install_dir(HKEY root, const wchar_t* key, const std::wstring& value)
    {
        ASSERT_EQ(set_text(create(root, key), L"InstallDir", value), ERROR_SUCCESS);
    }
};

TEST_F(InstallDirTest, RegistryInItsOrderWhenTheCoreLibraryIsNotLoaded)
{
    EXPECT_EQ(find_install_dir(nullptr), L"");
    set_install_dir(HKEY_CURRENT_USER, L"SOFTWARE\\Vorn\\Lumorex", candidate("user", true));
    EXPECT_EQ(find_install_dir(nullptr), wide(m_scratch.path() / "user"));
    set_install_dir(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorn\\Lumorex1.0", candidate("machine10", true));
    EXPECT_EQ(find_install_dir(nullptr), wide(m_scratch.path() / "machine10"));
    set_install_dir(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorn\\Lumorex", candidate("incomplete", false));
    EXPECT_EQ(find_install_dir(nullptr), wide(m_scratch.path() / "machine10"));
    set_install_dir(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorn\\Lumorex", candidate("machine", true));
    EXPECT_EQ(find_install_dir(nullptr), wide(m_scratch.path() / "machine"));
}

TEST_F(InstallDirTest, LoadedCoreLibraryDecidesAlone)
{
    const HMODULE core = AfFindCoreModule();
    ASSERT_NE(core, nullptr);
    set_install_dir(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vorn\\Lumorex", candidate("registered", true));
    {
        scoped_variable install(L"VORN_INSTALL_DIR", candidate("installed", true).c_str());
        EXPECT_EQ(find_install_dir(core), wide(m_scratch.path() / "installed"));
    }
    {
        scoped_variable install(L"VORN_INSTALL_DIR", candidate("bare", false).c_str());
        EXPECT_EQ(find_install_dir(core), L"");
    }
    // A module without the export gives no folder either.
    EXPECT_EQ(find_install_dir(GetModuleHandleW(nullptr)), L"");
}

}  // namespace
