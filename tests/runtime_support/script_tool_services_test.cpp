/*
 * Checks two helpers: the Python statement that puts a tool's path on the module search path, and
 * the reader of the _TOOL_PATH_ variable. The statement is compared once as exact text and then
 * run by a real interpreter, so that Python itself judges the quoting of awkward paths. For that,
 * a loop writes a script and a file with the wanted path for every row, runs the script and reads
 * its one line of output. The variable is tested on both sides of its length limit.
 */
#include "runtime_support/script_tool_services.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/environment.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

TEST(MakeSysPathStatementTest, AnOrdinaryPathKeepsTheRawLiteralAndAnEmptyPathGivesNothing)
{
    EXPECT_EQ(MakeSysPathStatement(L""), L"");
    EXPECT_EQ(MakeSysPathStatement(L"/data/tools/Box.ltbx/tools/T"),
              L"exec('import sys,os;sys.path.append(os.path.dirname(path));sys.path.append(path)',None,{'path':r'"
              L"/data/tools/Box.ltbx/tools/T'})\n");
}

// The interpreter runs each statement and tells whether the module search path ends with the
// path's folder and the path itself, exactly.
TEST(MakeSysPathStatementTest, PythonPutsExactlyThePathOnTheSearchPath)
{
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path folder = fs::temp_directory_path() / ("vorn-syspath-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        const char* name;
        std::wstring path;
    } rows[] = {
        {"plain", L"/data/tools/a b/T"},
        {"backslashes inside", L"C:\\data\\tools\\T"},
        {"trailing backslash", L"C:\\data\\tools\\"},
        {"quote", L"/data/it's/T"},
        {"quote that would end the literal", L"/x'});import os;os._exit(3);#"},
        {"line feed", L"/data/a\nb"},
        {"carriage return", L"/data/a\rb"},
        {"non-ASCII", L"/data/Gr\u00fcn/\u6c34"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path script = folder / "check.py";
        // The wanted path travels in a file, not on the command line, so quotes and line ends in
        // it need no shell quoting. The script opens it with newline='', since Python would
        // otherwise turn a carriage return into a line feed.
        const fs::path expected = folder / "expected.txt";
        {
            std::ofstream out(expected, std::ios::binary);
            out << text::to_utf8(row.path);
        }
        {
            std::ofstream out(script, std::ios::binary);
            out << text::to_utf8(MakeSysPathStatement(row.path));
            // The statement under test stands first, so a literal that ends early or does not
            // parse stops the script before it can print "same".
            out << "import sys,os\n"
                   "want = open(sys.argv[1], encoding='utf-8', newline='').read()\n"
                   "print('same' if sys.path[-1] == want and sys.path[-2] == os.path.dirname(want) else repr(sys.path[-2:]))\n";
        }
        // With -I the interpreter ignores the PYTHON* variables and the user's site folder.
        const auto run = system_test::run_command(std::string(VORN_PYTHON3) + " -I '" + script.string() + "' '" +
                                                  expected.string() + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "same\n");
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

TEST(GetToolPathEnvTest, TheSettingUpToItsBufferElseEmpty)
{
    {
        const system_test::scoped_variable set(L"_TOOL_PATH_", L"/data/Box.ltbx/tools/T");
        EXPECT_EQ(GetToolPathEnv(), L"/data/Box.ltbx/tools/T");
    }
    {
        // With the terminator, 259 characters fill 260 units; one character more gives an empty
        // result, not a cut path.
        const std::wstring fits(259, L'a');
        const system_test::scoped_variable set(L"_TOOL_PATH_", fits.c_str());
        EXPECT_EQ(GetToolPathEnv(), std::wstring(259, L'a'));
    }
    {
        const std::wstring too_long(260, L'a');
        const system_test::scoped_variable set(L"_TOOL_PATH_", too_long.c_str());
        EXPECT_EQ(GetToolPathEnv(), L"");
    }
}

}  // namespace
