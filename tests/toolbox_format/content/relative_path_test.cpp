/*
 * Checks the functions that take paths apart, join them, normalize them and turn a tool's path
 * into a stored reference and back, for both drive-letter and slash forms. The first half is a
 * table of pure text cases run by a single loop, where a row names the function to call, its two
 * arguments and the expected result. The second half repeats the disk-dependent parts in a scratch
 * folder holding two toolboxes, a third one elsewhere and a directory link, so that link
 * resolution and missing parts come into play. Its expected values are built from the scratch path
 * or from its canonical form, depending on whether the function under test resolves links.
 */
#include "toolbox_format/content/relative_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;

// The meaning of the two arguments depends on the operation. For make_relative_path first is the
// target and second the base; for join_path first is the base; for stored_tool_reference first is
// the tool and second the model that refers to it; for resolve_stored_reference first is the
// toolbox folder and second the stored text. Swapping them in a new row still compiles.
struct path_case {
    const char* name;
    // A plain function pointer, so a function goes into the table directly only if it takes
    // exactly two views. Functions of one path need a wrapper that ignores the second argument,
    // and their rows leave it empty.
    std::wstring (*operation)(std::wstring_view, std::wstring_view);
    std::wstring_view first;
    std::wstring_view second;
    std::wstring_view expected;
};

std::wstring parent(std::wstring_view path, std::wstring_view) { return parent_path(path); }
// Takes what follows the last separator or the root, so D:x gives x. A trailing separator or a
// path that is only a root, such as \\server, gives an empty name.
std::wstring file_name(std::wstring_view path, std::wstring_view) { return path_file_name(path); }
// Works on the text alone. In a/b/../../.. two climbs cancel b and a and the third stays, giving
// ".."; in /../a the climb has nowhere to go above the root and is dropped, giving /a. Slashes
// survive only below the system root, other forms come out with backslashes.
std::wstring normal(std::wstring_view path, std::wstring_view) { return lexically_normal_path(path); }
// Answers as text so that a yes-or-no question fits the table's string comparison. A drive counts
// only with a separator after it: D:\x is absolute, D:x is not.
std::wstring absolute(std::wstring_view path, std::wstring_view) { return is_absolute_path(path) ? L"yes" : L"no"; }
// Asks for less than the wrapper above: d:x has a root name although it is not absolute. Just an
// ASCII letter before the colon makes a drive, so 1:\x has none.
std::wstring rooted(std::wstring_view path, std::wstring_view) { return has_root_name(path) ? L"yes" : L"no"; }

// Every case here stays off the disk: Windows forms have no existing part on this system.
const path_case lexical_cases[] = {
    {"drive with separator is absolute", absolute, L"D:\\x", L"", L"yes"},
    {"drive with forward slash is absolute", absolute, L"D:/x", L"", L"yes"},
    {"drive-relative is not absolute", absolute, L"D:x", L"", L"no"},
    {"bare drive is not absolute", absolute, L"D:", L"", L"no"},
    {"network name is absolute", absolute, L"\\\\server\\share", L"", L"yes"},
    {"long prefix is absolute", absolute, L"\\\\?\\D:\\x", L"", L"yes"},
    {"object prefix is absolute", absolute, L"\\??\\x", L"", L"yes"},
    {"device prefix is absolute", absolute, L"\\\\.\\pipe", L"", L"yes"},
    {"system root is absolute", absolute, L"/tmp/x", L"", L"yes"},
    {"leading backslash is the system root", absolute, L"\\x", L"", L"yes"},
    {"three separators are the system root", absolute, L"///x", L"", L"yes"},
    {"relative", absolute, L"x\\y", L"", L"no"},
    {"empty", absolute, L"", L"", L"no"},
    {"a digit before ':' is no drive", absolute, L"1:\\x", L"", L"no"},
    {"a colon before ':' is no drive", absolute, L"::\\x", L"", L"no"},
    {"a letter outside ASCII before ':' is no drive", absolute, L"\u00e9:\\x", L"", L"no"},
    {"a drive letter is a root name", rooted, L"d:x", L"", L"yes"},
    {"a digit before ':' is no root name", rooted, L"1:\\x", L"", L"no"},
    {"a colon before ':' is no root name", rooted, L"::x", L"", L"no"},
    {"a letter outside ASCII before ':' is no root name", rooted, L"\u00e9:\\x", L"", L"no"},
    {"a name with a non-drive ':' joins below the folder", join_path, L"/t", L"\u00e9:x", L"/t/\u00e9:x"},

    {"parent of three elements", parent, L"a\\b\\c", L"", L"a\\b"},
    {"parent drops the final empty element", parent, L"a/b/", L"", L"a/b"},
    {"parent drops the separators before the last element", parent, L"/a//b", L"", L"/a"},
    {"parent of a root is the root", parent, L"D:\\", L"", L"D:\\"},
    {"parent of an element below a drive root", parent, L"D:\\a", L"", L"D:\\"},
    {"parent below a network name", parent, L"\\\\server\\share", L"", L"\\\\server\\"},
    {"parent of the system root", parent, L"/", L"", L"/"},
    {"parent of one element", parent, L"a", L"", L""},
    {"file name", file_name, L"a\\b", L"", L"b"},
    {"file name after a trailing separator", file_name, L"a\\", L"", L""},
    {"file name of a root", file_name, L"D:", L"", L""},
    {"file name of a drive-relative path", file_name, L"D:x", L"", L"x"},
    {"file name after doubled separators", file_name, L"/a//b", L"", L"b"},
    {"file name below a network name", file_name, L"\\\\server\\share", L"", L"share"},
    {"file name of a network name", file_name, L"\\\\server", L"", L""},
    {"file name of the system root", file_name, L"/", L"", L""},
    {"file name of one element", file_name, L"a", L"", L"a"},
    {"file name of nothing", file_name, L"", L"", L""},

    {"normal drops dots and climbs", normal, L"a\\.\\b\\..\\c", L"", L"a\\c"},
    {"normal keeps leading climbs", normal, L"a/b/../../..", L"", L".."},
    {"normal climbs no higher than the root", normal, L"/../a", L"", L"/a"},
    {"normal uses backslashes below a drive", normal, L"D:/x/../y/", L"", L"D:\\y\\"},
    {"normal drops the separator after a climb", normal, L"..\\", L"", L".."},
    {"normal of a dot", normal, L".", L"", L"."},
    {"normal of nothing left", normal, L"a\\..", L"", L"."},
    {"normal keeps the separator of a dropped element", normal, L"a/b/..", L"", L"a\\"},
    {"normal of a network path", normal, L"//server//share\\\\x", L"", L"\\\\server\\share\\x"},
    {"normal at the system root keeps slashes", normal, L"/tmp//x/./y", L"", L"/tmp/x/y"},
    {"normal of a drive-relative climb", normal, L"D:a\\..\\..\\b", L"", L"D:..\\b"},
    {"normal of empty", normal, L"", L"", L""},

    {"relative form of a base that climbs back", make_relative_path, L"a\\b", L"a\\b\\c\\..", L"."},
    {"relative form of a base that climbs too far", make_relative_path, L"a\\b", L"a\\b\\..\\..", L""},
    {"relative form of a sibling", make_relative_path, L"D:\\data\\other.ltbx", L"D:\\data\\my.ltbx",
     L"..\\other.ltbx"},
    {"relative form across drive letter case", make_relative_path, L"D:\\x", L"d:\\x", L""},
    {"relative form across drives", make_relative_path, L"E:\\x", L"D:\\x", L""},
    {"relative form across servers", make_relative_path, L"\\\\srv\\share\\a", L"\\\\other\\share\\a", L""},
    {"relative form of absolute against drive-relative", make_relative_path, L"D:\\x", L"D:y", L""},
    {"relative form of relative against rooted", make_relative_path, L"a", L"/a", L""},
    {"relative form below", make_relative_path, L"/a/b/c", L"/a", L"b\\c"},
    {"relative form above", make_relative_path, L"/a", L"/a/b/c", L"..\\.."},
    {"relative form of mixed separators", make_relative_path, L"D:/data/x", L"D:\\data", L"x"},
    {"relative form keeps a trailing separator", make_relative_path, L"a/b/", L"a", L"b\\"},
    {"relative form of the same path", make_relative_path, L"a", L"a", L"."},
    {"relative form against a base that climbs above the system root", make_relative_path, L"/y", L"/x/../../b/c", L""},
    {"relative form against a base that climbs above a drive root", make_relative_path, L"D:\\y", L"D:\\x\\..\\..\\b",
     L""},
    {"relative form against a base that climbs above its start", make_relative_path, L"a", L"..\\b", L""},
    {"relative form against a base that climbs back into the shared part", make_relative_path, L"/a/x", L"/a/../b", L""},
    {"relative form against a base that starts above both", make_relative_path, L"..\\a", L"..\\b", L"..\\a"},

    {"joined below a folder", join_path, L"/t/box.tbx", L"Clip.tool", L"/t/box.tbx/Clip.tool"},
    {"joined after a separator", join_path, L"/t/", L"a", L"/t/a"},
    {"joined below a drive folder", join_path, L"D:\\t", L"a", L"D:\\t\\a"},
    {"joined to a bare drive", join_path, L"D:", L"a", L"D:a"},
    {"joined to nothing", join_path, L"", L"a", L"a"},
    {"an absolute name replaces the base", join_path, L"/t", L"/x", L"/x"},
    {"another root name replaces the base", join_path, L"D:\\t", L"E:x", L"E:x"},
    {"the same drive joins its relative rest", join_path, L"D:\\t", L"D:x", L"D:\\t\\x"},
    {"joined to a drive root", join_path, L"D:\\", L"a", L"D:\\a"},
    {"joined below a network name", join_path, L"\\\\server", L"a", L"\\\\server\\a"},

    {"tool of the same toolbox", stored_tool_reference, L"D:\\data\\my.ltbx\\Clip", L"D:\\data\\my.ltbx\\Model.tool",
     L"Clip"},
    {"tool of a sibling toolbox", stored_tool_reference, L"D:\\data\\other.ltbx\\Clip",
     L"D:\\data\\my.ltbx\\Model.tool", L"..\\other.ltbx\\Clip"},
    {"tool on another drive", stored_tool_reference, L"E:\\tools\\t.ltbx\\Clip", L"D:\\data\\my.ltbx\\Model.tool",
     L"E:\\tools\\t.ltbx\\Clip"},
    {"tool on a server", stored_tool_reference, L"\\\\srv\\share\\t.ltbx\\Clip", L"D:\\data\\my.ltbx\\M",
     L"\\\\srv\\share\\t.ltbx\\Clip"},
    {"mixed separators", stored_tool_reference, L"D:/data/other.ltbx/Clip", L"D:\\data\\my.ltbx\\Model.tool",
     L"..\\other.ltbx\\Clip"},
    {"drive letters differing in case", stored_tool_reference, L"d:\\x\\t.ltbx\\Clip", L"D:\\x\\my.ltbx\\M",
     L"d:\\x\\t.ltbx\\Clip"},
    {"tool of a toolbox further down", stored_tool_reference, L"D:\\data\\sub\\t.ltbx\\Clip",
     L"D:\\data\\M.tool", L"sub\\t.ltbx\\Clip"},

    {"reference to a sibling", resolve_stored_reference, L"/data/my.ltbx", L"..\\other.ltbx\\Clip",
     L"/data/other.ltbx/Clip"},
    {"reference inside the toolbox", resolve_stored_reference, L"D:\\data\\my.ltbx", L"Clip", L"D:\\data\\my.ltbx\\Clip"},
    {"absolute reference", resolve_stored_reference, L"/data/my.ltbx", L"/abs/t.ltbx/Clip", L"/abs/t.ltbx/Clip"},
    {"reference on another drive", resolve_stored_reference, L"/data", L"E:\\x\\Clip", L"E:\\x\\Clip"},
    {"reference that is only a root", resolve_stored_reference, L"/data", L"\\", L"\\"},
    {"empty reference", resolve_stored_reference, L"/data", L"", L""},
};

TEST(RelativePathTest, LexicalCases)
{
    // The check does not stop the loop, so one run reports each row that fails.
    for (const path_case& c : lexical_cases) {
        // The rows share one check, so the line of a failure does not tell them apart; this adds
        // the row's name to the message.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text::to_utf8(c.operation(c.first, c.second)), text::to_utf8(c.expected));
    }
}

// googletest constructs the fixture anew for each test, so the tree is laid out before the body
// runs. The folders need no toolbox content, because the functions look at names and links only.
class RelativePathDiskTest : public ::testing::Test {
protected:
    RelativePathDiskTest() : m_canonical(fs::canonical(m_folder.path()))
    {
        fs::create_directories(m_folder.path() / "data/my.ltbx/Model.tool");
        fs::create_directories(m_folder.path() / "data/other.ltbx");
        fs::create_directories(m_folder.path() / "elsewhere/t.ltbx");
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a test looks at it.
        std::ofstream(m_folder.path() / "file.txt") << "x";
        // From here on alias/my.ltbx and data/my.ltbx are two spellings of one folder.
        fs::create_directory_symlink(m_folder.path() / "data", m_folder.path() / "alias");
    }

    // Spells a path as a caller would, with links left in it. The argument must not start with a
    // slash, or the path operator would drop the scratch folder and keep the argument alone.
    std::wstring in_scratch(const std::string& relative) const
    {
        return system_test::wide(m_folder.path() / relative);
    }
    // Spells the expected result of a function that resolves links.
    std::wstring in_canonical(const std::string& relative) const
    {
        return system_test::wide(m_canonical / relative);
    }

    // Must stay declared before m_canonical: members are initialized in this order, and
    // fs::canonical needs a folder that already exists.
    system_test::scratch_folder m_folder;
    // The temporary folder may itself lie behind a link, so comparing a resolved path with
    // m_folder.path() could fail on some systems.
    fs::path m_canonical;
};

// The part that exists is resolved on disk and the rest is cleaned up as text. For
// alias/../elsewhere the link leads to data, whose parent is the scratch folder again, so
// elsewhere is left. A path that goes on below file.txt counts as missing, not as an error.
TEST_F(RelativePathDiskTest, WeaklyCanonicalResolvesWhatExists)
{
    const struct {
        const char* name;
        std::string path;
        std::string expected;
    } cases[] = {
        {"existing folder", "data/my.ltbx", "data/my.ltbx"},
        {"missing tail with climbs", "data/missing/../other.ltbx/./x", "data/other.ltbx/x"},
        {"a file where a folder should be", "file.txt/x", "file.txt/x"},
        {"through a link", "alias/my.ltbx/new", "data/my.ltbx/new"},
        {"climb through a link", "alias/../elsewhere", "elsewhere"},
        {"backslashes", "data\\my.ltbx\\Model.tool", "data/my.ltbx/Model.tool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, so an error from one row cannot show up in the next.
        std::error_code error;
        EXPECT_EQ(weakly_canonical_path(in_scratch(c.path), error), in_canonical(c.expected));
        EXPECT_FALSE(error);
    }
    std::error_code error;
    // Nothing of a drive path exists here, so the climb is settled by text alone and no error is
    // set.
    EXPECT_EQ(weakly_canonical_path(L"D:\\data\\..\\x", error), L"D:\\x");
    EXPECT_FALSE(error);
}

TEST_F(RelativePathDiskTest, StoredReferencesOnDisk)
{
    // References are relative to the toolbox that holds the model, here data/my.ltbx, not to the
    // model itself.
    const std::wstring model = in_scratch("data/my.ltbx/Model.tool");
    EXPECT_EQ(stored_tool_reference(in_scratch("data/my.ltbx/Clip"), model), L"Clip");
    // The link is resolved before the paths are compared; taken as text the result would be
    // ..\..\alias\other.ltbx\Clip.
    EXPECT_EQ(stored_tool_reference(in_scratch("alias/other.ltbx/Clip"), model), L"..\\other.ltbx\\Clip");
    EXPECT_EQ(stored_tool_reference(in_scratch("elsewhere/t.ltbx/Clip"), model), L"..\\..\\elsewhere\\t.ltbx\\Clip");
    // Neither toolbox exists yet, and the two paths still compare up to the shared data folder.
    EXPECT_EQ(stored_tool_reference(in_scratch("data/future.ltbx/Clip"), in_scratch("data/new.ltbx/M.tool")),
              L"..\\future.ltbx\\Clip");
    // Without a common root the full path is stored, and in its resolved form: alias has become
    // data.
    EXPECT_EQ(stored_tool_reference(in_scratch("alias/other.ltbx/Clip"), L"D:\\data\\my.ltbx\\M"),
              in_canonical("data/other.ltbx/Clip"));

    const std::wstring stored = stored_tool_reference(in_scratch("alias/other.ltbx/Clip"), model);
    // The way back starts from the folder as the caller spelled it, so the result is expected
    // under the scratch path and not under the canonical one.
    EXPECT_EQ(resolve_stored_reference(in_scratch("data/my.ltbx"), stored), in_scratch("data/other.ltbx/Clip"));
}

TEST_F(RelativePathDiskTest, AFailingFileSystemKeepsTheFullPath)
{
    // Two links that point at each other can never be resolved, which makes the file system report
    // an error. A link may be made before its target exists, so the order of the two lines does
    // not matter.
    fs::create_symlink(m_folder.path() / "loop_b", m_folder.path() / "loop_a");
    fs::create_symlink(m_folder.path() / "loop_a", m_folder.path() / "loop_b");
    std::error_code error;
    EXPECT_EQ(weakly_canonical_path(in_scratch("loop_a/t.ltbx"), error), L"");
    EXPECT_TRUE(error);

    const std::wstring looping = in_scratch("loop_a/t.ltbx/Clip");
    // When the tool's path cannot be resolved, it is stored exactly as it was given.
    EXPECT_EQ(stored_tool_reference(looping, in_scratch("data/my.ltbx/Model.tool")), looping);
    const std::wstring tool = in_scratch("data/other.ltbx/Clip");
    // Here the tool resolves but the model's folder does not, so there is no base for a relative
    // form and the tool's path is again kept as given.
    EXPECT_EQ(stored_tool_reference(tool, in_scratch("loop_a/my.ltbx/Model.tool")), tool);
}

}  // namespace
