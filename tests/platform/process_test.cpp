// Child processes through the layer: command-line splitting, what a child receives, exit
// codes, waits, and ending a child with what it started.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/fileapi.h"
#include "platform/format_message.h"
#include "platform/namedpipeapi.h"
#include "platform/last_error.h"
#include "platform/processthreadsapi.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace {

// Copies the arguments into strings, so the list can be released with one LocalFree before
// returning. It also checks that a null pointer follows the last argument.
std::vector<std::wstring> split(const wchar_t* line)
{
    int count = -1;
    LPWSTR* arguments = CommandLineToArgvW(line, &count);
    EXPECT_NE(arguments, nullptr);
    std::vector<std::wstring> result;
    // The null test is repeated because a failed EXPECT does not stop the function.
    for (int i = 0; arguments != nullptr && i < count; ++i)
        result.emplace_back(arguments[i]);
    if (arguments != nullptr) {
        EXPECT_EQ(arguments[count], nullptr);
    }
    LocalFree(arguments);
    return result;
}

// The quoted form that splitting gives back exactly.
std::wstring quoted(const std::wstring& value)
{
    std::wstring out = L"\"";
    // Backslashes are counted and held back, since what they mean depends on the next character.
    // Before a quote they are doubled and one more is added to escape the quote; before anything
    // else they are written as they are.
    std::size_t backslashes = 0;
    for (const wchar_t c : value) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows directly, so trailing backslashes are doubled or the last would
    // escape it. A value ending in one backslash is written with two, and splitting turns them
    // back into one.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// A file that cannot be opened gives an empty string, which process_state relies on for processes
// that are gone.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls for a condition a child brings about, for at most ten seconds.
template <class Condition>
bool eventually(Condition condition)
{
    // Uses the standard steady clock and not the layer's, so the deadline follows real time.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The state letter of a process in /proc, or 0 when it has none.
char process_state(pid_t pid, pid_t* parent = nullptr)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold blanks or parentheses, so the
    // search is for the last one. In "42 (a b) S 1" it is at index 7, the state at 9 and the
    // parent's id from 11 on.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return 0;
    if (parent != nullptr)
        *parent = static_cast<pid_t>(std::stol(stat.substr(close + 4)));
    return stat[close + 2];
}

// Gives each test a scratch folder, which is the working folder of children begun with start() and
// holds the report that the probe program writes. A test builds a line with probe_line(), passes
// it to start(), waits with finish() and then reads the report. Handles put in m_handles are
// closed in TearDown, so tests must not close those themselves.
class ProcessTest : public ::testing::Test {
protected:
    std::filesystem::path report() const { return m_folder.path() / "report"; }

    // The probe's command line with its report file and mode first.
    std::wstring probe_line(const std::wstring& mode, const std::wstring& rest = L"") const
    {
        // Paths are quoted because they may hold blanks; the mode and the rest are added as given,
        // so callers quote those themselves where needed.
        std::wstring line = quoted(text::from_utf8(VORN_PROCESS_PROBE)) + L" " + quoted(report().wstring()) +
                            L" " + mode;
        return rest.empty() ? line : line + L" " + rest;
    }

    // Starts a command line; the handles are closed at the end of the test.
    PROCESS_INFORMATION start(std::wstring line, LPVOID environment = nullptr, DWORD flags = 0)
    {
        PROCESS_INFORMATION information {};
        STARTUPINFOW startup {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        const std::wstring folder = m_folder.path().wstring();
        // CreateProcessW takes a writable command line, which is why the line is passed by value
        // and handed over through data().
        EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags | CREATE_NO_WINDOW,
                                   environment, folder.c_str(), &startup, &information))
            << GetLastError();
        // Recorded even when the start failed; the handles are then still null from the
        // initialization, and TearDown skips them.
        m_handles.push_back(information.hProcess);
        m_handles.push_back(information.hThread);
        return information;
    }

    // Waits before asking for the code, since a running child would report STILL_ACTIVE. The
    // handle stays open, so this also works after an earlier wait has already seen the child end.
    DWORD finish(const PROCESS_INFORMATION& information)
    {
        EXPECT_EQ(WaitForSingleObject(information.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD code = 12345;
        EXPECT_TRUE(GetExitCodeProcess(information.hProcess, &code));
        return code;
    }

    // Runs even when an ASSERT ended the test early, so the handles are released then too.
    void TearDown() override
    {
        for (HANDLE handle : m_handles)
            if (handle != nullptr)
                CloseHandle(handle);
    }

    system_test::scratch_folder m_folder;
    std::vector<HANDLE> m_handles;
};

TEST(CommandLineToArgvW, SplitsAsTheRuntimeDoes)
{
    struct row {
        const wchar_t* line;
        std::vector<std::wstring> expected;
    };
    // The program name follows simpler rules than the rest: a backslash there does not escape a
    // quote, so pro\"g x becomes the single argument pro\g x. In later arguments, pairs of
    // backslashes before a quote become one, and an odd one left over makes the quote literal.
    // Three backslashes and a quote thus give one backslash and a quote, while backslashes before
    // other characters stay as they are. A doubled quote inside quotes gives one quote.
    const row rows[] = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"prog  \t a\t\tb  ", {L"prog", L"a", L"b"}},
        {L"\"C:\\my dir\\prog.exe\" x", {L"C:\\my dir\\prog.exe", L"x"}},
        {L"pro\\\"g x", {L"pro\\g x"}},
        {L"prog \"a b\" c", {L"prog", L"a b", L"c"}},
        {L"prog a\"b c\"d", {L"prog", L"ab cd"}},
        {L"prog \\\"a\\\"", {L"prog", L"\"a\""}},
        {L"prog a\\\\\"b c\"", {L"prog", L"a\\b c"}},
        {L"prog a\\\\\\\"b", {L"prog", L"a\\\"b"}},
        {L"prog a\\b\\\\c", {L"prog", L"a\\b\\\\c"}},
        {L"prog trailing\\ \"quoted\\\\\"", {L"prog", L"trailing\\", L"quoted\\"}},
        {L"prog \"\" x \"\"", {L"prog", L"", L"x", L""}},
        {L"prog \"a\"\"b\"", {L"prog", L"a\"b"}},
        {L"prog \"open ended", {L"prog", L"open ended"}},
    };
    for (const row& r : rows)
        EXPECT_EQ(split(r.line), r.expected) << text::to_utf8(r.line);
}

TEST(CommandLineToArgvW, EmptyLineGivesTheRunningProgram)
{
    const std::vector<std::wstring> arguments = split(L"");
    // ASSERT and not EXPECT, because the next check reads the first element.
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(arguments[0], std::filesystem::read_symlink("/proc/self/exe").wstring());
    EXPECT_EQ(CommandLineToArgvW(L"x", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ProcessTest, QuotedValuesReachTheChildExactlyAndNoShellRuns)
{
    // Many of these would create a file named x if a shell interpreted them, and the child runs in
    // the scratch folder, where the test looks for it. The others try blanks, an empty value, and
    // backslashes at the end or before a quote.
    const std::vector<std::wstring> values = {
        L"say \"hi\"", L"a&b", L"a;b", L"$(touch x)", L"`touch x`", L"two  blanks", L"", L"trail\\",
        L"trail\\\\", L"\\\"", L"tab\there", L"|touch x", L">x"};
    std::wstring rest;
    for (const std::wstring& value : values)
        rest += quoted(value) + L" ";
    const PROCESS_INFORMATION child = start(probe_line(L"args", rest));
    ASSERT_EQ(finish(child), 0u);
    // The report holds every argument followed by a zero byte, which keeps an empty argument
    // visible and shows where one ends and the next begins.
    std::string expected;
    for (const std::wstring& value : values)
        expected += text::to_utf8(value) + '\0';
    EXPECT_EQ(read_file(report()), expected);
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "x"));
}

TEST_F(ProcessTest, ChildGetsOnlyItsThreeStandardStreams)
{
    const int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    // Below 3 the descriptor would itself be a standard stream, and the child would rightly have
    // it.
    ASSERT_GE(leaked, 3);
    const PROCESS_INFORMATION child = start(probe_line(L"fds"));
    // The code is kept and the descriptor closed before the ASSERT, so a failing child does not
    // leave it open for later tests.
    const DWORD code = finish(child);
    ::close(leaked);
    ASSERT_EQ(code, 0u);
    EXPECT_EQ(read_file(report()), "0\n1\n2\n");
}

TEST_F(ProcessTest, CommandProcessorPrefixStartsTheFileItself)
{
    // The report shows the probe's argument alone: the "cmd.exe /C" in front is dropped and the
    // named program is started directly.
    const std::wstring line = L"cmd.exe /C " + probe_line(L"args", L"ran");
    const PROCESS_INFORMATION child = start(line);
    ASSERT_EQ(finish(child), 0u);
    EXPECT_EQ(read_file(report()), std::string("ran\0", 4));

    const std::filesystem::path script = m_folder.path() / "script.bat";
    std::ofstream(script) << "touch x\n";
    // A batch file would need a command processor to run it, so it is refused with "access
    // denied". A file that does not exist gives "not found" instead, also with the prefix in
    // another spelling.
    std::wstring refused = L"cmd.exe /C " + quoted(script.wstring()) + L" arg";
    PROCESS_INFORMATION information {};
    EXPECT_FALSE(CreateProcessW(nullptr, refused.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                                &information));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    std::wstring missing = L"CMD /c " + quoted((m_folder.path() / "none").wstring());
    EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr,
                                &information));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "x"));
}

TEST_F(ProcessTest, ExplicitEnvironmentBlockIsTheChildsWhole)
{
    system_test::scoped_variable own(L"VORN_PROBE_OWN", L"parent");
    // The literal's own terminator comes after the last \0 written here, which gives the double
    // zero that ends an environment block.
    const wchar_t block[] = L"VORN_PROBE_SET=given\0OTHER=1\0";
    const PROCESS_INFORMATION given =
        start(probe_line(L"env", L"VORN_PROBE_SET"), const_cast<wchar_t*>(block), CREATE_UNICODE_ENVIRONMENT);
    ASSERT_EQ(finish(given), 0u);
    EXPECT_EQ(read_file(report()), "given");
    // The variable is set in the parent but not in the block, so "<unset>" shows that the block
    // replaces the parent's variables and is not added to them.
    const PROCESS_INFORMATION without = start(probe_line(L"env", L"VORN_PROBE_OWN"), const_cast<wchar_t*>(block),
                                              CREATE_UNICODE_ENVIRONMENT);
    ASSERT_EQ(finish(without), 0u);
    EXPECT_EQ(read_file(report()), "<unset>");
    // With no block given, the child inherits the parent's variables.
    const PROCESS_INFORMATION inherited = start(probe_line(L"env", L"VORN_PROBE_OWN"));
    ASSERT_EQ(finish(inherited), 0u);
    EXPECT_EQ(read_file(report()), "parent");
}

TEST_F(ProcessTest, ExitCodes)
{
    // 255 is the largest code a normally ending Unix process can hand to its parent.
    for (const DWORD expected : {0u, 2u, 7u, 255u}) {
        const PROCESS_INFORMATION child = start(probe_line(L"exit", std::to_wstring(expected)));
        EXPECT_EQ(finish(child), expected);
    }
    DWORD code = 0;
    // A number that was never given out as a handle must be refused by the lookup of the code as
    // well as by the wait.
    EXPECT_FALSE(GetExitCodeProcess(reinterpret_cast<HANDLE>(0x1234), &code));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x1234), 0), WAIT_FAILED);
}

TEST_F(ProcessTest, MissingProgramFails)
{
    std::wstring line = quoted((m_folder.path() / "absent").wstring()) + L" a";
    PROCESS_INFORMATION information {};
    EXPECT_FALSE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &information));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ProcessTest, TerminateSetsTheCodeAndReaps)
{
    const PROCESS_INFORMATION child = start(probe_line(L"sleep"));
    // The report's appearance shows that the probe is running, so the checks below do not meet a
    // child that has not got that far.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(report()); }));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(child.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // A timeout of 0 only looks at the state and returns at once.
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(TerminateProcess(child.hProcess, 41));
    EXPECT_EQ(finish(child), 41u);
    // A state of 0 means the process has no entry in /proc any more. A child that had ended but
    // was not collected would still show 'Z'.
    EXPECT_EQ(process_state(static_cast<pid_t>(child.dwProcessId)), 0);
}

TEST_F(ProcessTest, TimedWaitOnTheManualClockLooksOnceAndMovesTheClock)
{
    const PROCESS_INFORMATION child = start(probe_line(L"sleep"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(report()); }));
    {
        // The clock starts at 1000, and the timed-out wait of 30000 moves it to 31000 without real
        // waiting. A wait of 0 adds nothing, and neither does one that finds the child ended,
        // whatever timeout it was given.
        platform_clock::manual_clock clock(1000);
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_TIMEOUT);
        EXPECT_EQ(GetTickCount64(), 31000u);
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), WAIT_TIMEOUT);
        EXPECT_EQ(GetTickCount64(), 31000u);
        ASSERT_TRUE(TerminateProcess(child.hProcess, 5));
        EXPECT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
        EXPECT_EQ(GetTickCount64(), 31000u);
    }
    EXPECT_EQ(finish(child), 5u);
}

TEST_F(ProcessTest, JobEndsTheChildAndWhatItStarted)
{
    const PROCESS_INFORMATION child = start(probe_line(L"grandchild"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(report()); }));
    // In this mode the report holds the process id of the process that the probe itself started.
    const pid_t grandchild = static_cast<pid_t>(std::stol(read_file(report())));
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    // The grandchild was already running when its parent joined the job, and ending the job must
    // still reach it.
    ASSERT_TRUE(AssignProcessToJobObject(job, child.hProcess));
    ASSERT_TRUE(TerminateJobObject(job, 3));
    EXPECT_TRUE(CloseHandle(job));
    EXPECT_EQ(finish(child), 3u);
    EXPECT_EQ(process_state(static_cast<pid_t>(child.dwProcessId)), 0);
    // The grandchild is not ours to reap; it must no longer run.
    EXPECT_TRUE(eventually([&] {
        pid_t parent = 0;
        // The grandchild counts as ended when it has no /proc entry, or when it is dead and waits
        // to be collected by a parent other than this process.
        const char state = process_state(grandchild, &parent);
        return state == 0 || ((state == 'Z' || state == 'X') && parent != ::getpid());
    }));
}

TEST_F(ProcessTest, JobEndsWhatAnEndedButUnwaitedChildLeftRunning)
{
    const PROCESS_INFORMATION child = start(probe_line(L"orphan"));
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(AssignProcessToJobObject(job, child.hProcess));
    const auto pid = static_cast<pid_t>(child.dwProcessId);
    // Waits until the child has ended but is not yet collected, since nothing has waited on its
    // handle. Ending the job in exactly this state must still find the process the child left
    // behind.
    ASSERT_TRUE(eventually([&] { return process_state(pid) == 'Z'; }));
    const pid_t grandchild = static_cast<pid_t>(std::stol(read_file(report())));
    ASSERT_TRUE(TerminateJobObject(job, 3));
    EXPECT_TRUE(CloseHandle(job));
    EXPECT_EQ(finish(child), 0u);  // it had ended by itself
    EXPECT_TRUE(eventually([&] {
        pid_t parent = 0;
        const char state = process_state(grandchild, &parent);
        return state == 0 || ((state == 'Z' || state == 'X') && parent != ::getpid());
    }));
}

TEST_F(ProcessTest, ChildWhoseHandleWasClosedIsReaped)
{
    std::wstring line = probe_line(L"exit", L"0");
    // Calls CreateProcessW directly, because start() would record the handles for TearDown and
    // this test closes them itself.
    PROCESS_INFORMATION information {};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &information));
    const auto pid = static_cast<pid_t>(information.dwProcessId);
    EXPECT_TRUE(CloseHandle(information.hThread));
    EXPECT_TRUE(CloseHandle(information.hProcess));
    // Closing the handle does not collect the child; it stays in /proc as 'Z' until a later
    // process call of the layer.
    ASSERT_TRUE(eventually([&] { return process_state(pid) == 'Z'; }));
    // The layer's next process call collects it.
    const PROCESS_INFORMATION next = start(probe_line(L"exit", L"0"));
    EXPECT_EQ(finish(next), 0u);
    EXPECT_EQ(process_state(pid), 0);
    // Closing it again is refused even though another child has been started since, so the old
    // handle value was not given to that child.
    EXPECT_FALSE(CloseHandle(information.hProcess));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ProcessTest, PipeIsDrainedWhileTheChildWritesMoreThanItsBuffer)
{
    // 1048576 bytes, well above the 64 KiB a Linux pipe holds by default. The child blocks until
    // the parent reads, so waiting for its end before reading would never return.
    constexpr DWORD total = 1 << 20;
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    m_handles.push_back(read_end);
    // The child needs the writing end alone, so the reading end is kept from being inherited.
    EXPECT_TRUE(SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0));
    PROCESS_INFORMATION child {};
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring line = probe_line(L"flood", std::to_wstring(total));
    // TRUE lets the child inherit handles, and the startup record sends both its output and its
    // errors into the pipe. start() passes FALSE, so it cannot be used here.
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
        << GetLastError();
    m_handles.push_back(child.hProcess);
    m_handles.push_back(child.hThread);
    // The parent's copy of the writing end has to go before the loop. While it stays open the pipe
    // never counts as broken, and the last ReadFile would wait for ever.
    ASSERT_TRUE(CloseHandle(write_end));
    std::size_t received = 0;
    std::string buffer(8192, '\0');
    for (;;) {
        DWORD got = 0;
        // The end of the data arrives as a failed read with "broken pipe", not as a successful
        // read of 0 bytes, which the ASSERT below would reject.
        if (!ReadFile(read_end, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
            break;
        }
        ASSERT_GT(got, 0u);
        // Only what this read gave counts: a short read leaves bytes of an earlier one behind it.
        EXPECT_EQ(std::string_view(buffer.data(), got).find_first_not_of('x'), std::string_view::npos);
        received += got;
    }
    EXPECT_EQ(received, std::size_t(total));
    EXPECT_EQ(finish(child), 0u);
    DWORD available = 7;
    // Peeking reports the broken pipe in the same way once the data is used up and the child is
    // gone.
    EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
}

TEST(PeekNamedPipe, CountsWhatWaits)
{
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    // Preset to 7 so that the 0 for an empty pipe must come from the call.
    DWORD available = 7;
    ASSERT_TRUE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 0u);
    EXPECT_FALSE(PeekNamedPipe(reinterpret_cast<HANDLE>(0x99), nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The order matters: with the writing end open an empty pipe is a success with 0 bytes
    // waiting, and once that end is closed the same call fails.
    EXPECT_TRUE(CloseHandle(write_end));
    EXPECT_FALSE(PeekNamedPipe(read_end, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_TRUE(CloseHandle(read_end));
}

TEST(GetEnvironmentStringsW, HoldsTheProcessVariables)
{
    system_test::scoped_variable variable(L"VORN_BLOCK_TEST", L"v\u00e9");
    LPWSTR block = GetEnvironmentStringsW();
    ASSERT_NE(block, nullptr);
    bool found = false;
    // The entries lie one after another, each with its own terminator, so the step is the length
    // plus one. An empty entry marks the end of the block.
    for (const wchar_t* entry = block; *entry != 0; entry += std::wcslen(entry) + 1)
        found = found || std::wstring(entry) == L"VORN_BLOCK_TEST=v\u00e9";
    EXPECT_TRUE(found);
    EXPECT_TRUE(FreeEnvironmentStringsW(block));
}

}  // namespace
