/*
 * Pins down where the folder lookups point and what form their answers take. The environment is
 * set for the length of a scope and a lookup is then compared with a path built by hand, so the
 * expected values do not depend on the machine. The install folder is checked in both its forms,
 * taken from VORN_INSTALL_DIR or worked out from the module's own path, and again through the
 * exported function. The last test swaps a process-wide loader and has to put the old one back.
 */
#include "host/qorebase/Folders.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system_fixtures.h"

namespace {

using system_test::scratch_folder;
using system_test::scoped_variable;
using system_test::wide;

TEST(Folders, TempFolderEndsInSeparator)
{
    const String folder = AfGetTempFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(folder.str().back(), L'/');
    EXPECT_TRUE(std::filesystem::is_directory(text::to_utf8(folder.str())));
}

TEST(Folders, LocalAppDataWithSubfolder)
{
    scratch_folder home;
    scoped_variable data(L"XDG_DATA_HOME", wide(home.path() / "data").c_str());
    EXPECT_EQ(AfGetLocalAppDataFolder(L"VORN"), wide(home.path() / "data" / "VORN"));
    EXPECT_FALSE(std::filesystem::exists(home.path() / "data"));  // looked up, not made

    // The backslash separates two folders and comes back as a slash, while the space inside a name
    // is kept.
    EXPECT_EQ(AfGetLocalAppDataFolder(L"VORN\\Local Caches", true),
              wide(home.path() / "data" / "VORN" / "Local Caches"));
    // Looks at VORN, the middle folder, and not at the last one: parents created on the way must
    // be private to their owner too.
    struct stat status {};
    ASSERT_EQ(stat((home.path() / "data" / "VORN").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(AfGetLocalAppDataFolder(L""), wide(home.path() / "data"));
}

TEST(Folders, InstallFolderIsASettingOrBesideTheModule)
{
    {
        scoped_variable setting(L"VORN_INSTALL_DIR", L"/opt/vorn");
        EXPECT_EQ(AfGetInstallFolder(), L"/opt/vorn");
        EXPECT_EQ(AfGetInstallResourcesFolder(), L"/opt/vorn/Resources");
    }
    {
        scoped_variable setting(L"VORN_INSTALL_DIR", L"/opt/vorn//");
        EXPECT_EQ(AfGetInstallFolder(), L"/opt/vorn") << "no trailing separator";
    }
    // Null leaves the variable unset, so the folder is two levels above the module: /a/bin/m would
    // give /a.
    scoped_variable unset(L"VORN_INSTALL_DIR", nullptr);
    HMODULE module = AfFindCoreModule();
    ASSERT_NE(module, nullptr);
    wchar_t file[4096] = {};
    ASSERT_GT(GetModuleFileNameW(module, file, 4096), 0u);
    const std::filesystem::path module_file(text::to_utf8(file));
    EXPECT_EQ(module_file.filename(), text::to_utf8(qorebase_module_name));
    EXPECT_EQ(AfGetInstallFolder(), wide(module_file.parent_path().parent_path()));
    EXPECT_EQ(AfGetInstallResourcesFolder(), wide(module_file.parent_path().parent_path() / "Resources"));
}

TEST(Folders, InstallFolderExportFollowsTheEnvironmentRules)
{
    scoped_variable setting(L"VORN_INSTALL_DIR", L"/opt/vorn");
    const auto function = reinterpret_cast<qorebase_install_folder_function>(
        GetProcAddress(AfFindCoreModule(), qorebase_install_folder_export));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function(nullptr, 0), 10u);  // the size needed with the terminator
    // Nine units would hold the nine characters but not the terminator, which makes this the
    // largest buffer that must be refused. The marker shows whether it was touched.
    wchar_t small[9] = {L'k'};
    EXPECT_EQ(function(small, 9), 10u);
    EXPECT_EQ(small[0], L'k');  // nothing copied
    wchar_t buffer[10] = {};
    // On success the terminator is not counted, so a result smaller than the buffer size means the
    // text fitted.
    EXPECT_EQ(function(buffer, 10), 9u);
    EXPECT_EQ(std::wstring(buffer), L"/opt/vorn");
}

HINSTANCE g_asked_for = nullptr;

HINSTANCE fake_loader(HINSTANCE module)
{
    g_asked_for = module;
    // A marker address that is compared but not dereferenced here.
    return reinterpret_cast<HINSTANCE>(0x1000);
}

TEST(Folders, LocalizedResourceModuleIsNoneUnlessALoaderIsSet)
{
    const HINSTANCE self = AfFindCoreModule();
    EXPECT_EQ(AfLoadLocalizedResourceModule(self), nullptr);
    const localized_resource_loader old = set_localized_resource_loader(&fake_loader);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(AfLoadLocalizedResourceModule(self), reinterpret_cast<HINSTANCE>(0x1000));
    EXPECT_EQ(g_asked_for, self);
    // The setter returns the loader it replaces, which lets the test restore the earlier state and
    // check it in one step.
    EXPECT_EQ(set_localized_resource_loader(old), &fake_loader);
    EXPECT_EQ(AfLoadLocalizedResourceModule(self), nullptr);
}

}  // namespace
