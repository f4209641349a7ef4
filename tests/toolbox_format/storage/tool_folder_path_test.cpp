/*
 * Checks how a tool's path is turned into the folder that holds the tool, with '_' added to names
 * that Windows reserves for devices, and that the test for a toolbox's own folder agrees with it.
 */
#include "toolbox_format/storage/tool_folder_path.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "toolbox_format/storage/toolbox_life_internal.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace {

TEST(ToolFolderPathTest, ReservedDeviceNames)
{
    // Letter case does not matter, and the whole name has to match: COM1 is reserved, but COM10
    // and CONSOLE are not.
    for (const wchar_t* name : {L"lpt9", L"Aux", L"NUL", L"con", L"COM1", L"prn"})
        EXPECT_TRUE(lib_utbx::is_reserved_device_name(name)) << text::to_utf8(name);
    // U+0131 (dotless i) and U+212A (Kelvin sign) fold onto ASCII in some locales; they never
    // make a name reserved.
    for (const wchar_t* name : {L"COM0", L"LPT0", L"LPT", L"CONSOLE", L"", L"COM10", L"\u212Aon", L"c\u0131n"})
        EXPECT_FALSE(lib_utbx::is_reserved_device_name(name)) << text::to_utf8(name);
}

TEST(ToolFolderPathTest, FolderOfToolPath)
{
    struct row {
        const wchar_t* path;
        const wchar_t* folder;
        bool altered;
    };
    // The flag tells whether '_' was added, not whether the path changed: Buffer becomes
    // Buffer.tool and gives false. In a.b/Clip.x only the last part loses its extension, and the
    // dot in the folder a.b stays.
    const row rows[] = {
        {L"T\\con", L"T\\con_.tool", true},     {L"T\\COM10", L"T\\COM10.tool", false},
        {L"T\\Buffer", L"T\\Buffer.tool", false}, {L"T/CON_.tool", L"T/CON_.tool", false},
        {L"T/lpt9", L"T/lpt9_.tool", true},     {L"a.b/Clip.x", L"a.b/Clip.tool", false},
        {L"Clip", L"Clip.tool", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.path));
        // The path is edited in place, so the hook below needs a fresh copy.
        std::wstring path = r.path;
        EXPECT_EQ(lib_utbx::make_tool_folder_path(path), r.altered);
        EXPECT_EQ(path, r.folder);
        // The storage layer's default hook gives the same folder.
        std::wstring hooked = r.path;
        EXPECT_EQ(lib_utbx::default_toolbox_services().make_tool_folder_path(hooked), r.altered);
        EXPECT_EQ(hooked, r.folder);
    }
}

TEST(ToolFolderPathTest, OwnFolderAgreesWithTheFolderMade)
{
    using lib_utbx::toolbox_detail::is_own_tool_folder;
    // Case is ignored, but '_' counts: the folder made for con is con_.tool, so CON_.tool matches
    // and con.tool does not.
    EXPECT_TRUE(is_own_tool_folder(L"/t/box", L"con", L"/t/box/CON_.tool"));
    EXPECT_FALSE(is_own_tool_folder(L"/t/box", L"con", L"/t/box/con.tool"));
    EXPECT_TRUE(is_own_tool_folder(L"/t/box", L"Clip", L"/t/box/clip.tool"));
    EXPECT_FALSE(is_own_tool_folder(L"/t/box", L"Clip", L"/t/box/Clip_.tool"));
    EXPECT_FALSE(is_own_tool_folder(L"/t/box", L"Clip", L"/t/other/Clip.tool"));
}

TEST(ToolFolderPathTest, UpperCopy) { EXPECT_EQ(lib_utbx::upper_copy(L"lpt9_x"), L"LPT9_X"); }

}  // namespace
