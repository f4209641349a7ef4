// The R bridge: the configuration files and the registry that say where R is, the R probe
// with a fake R, the proxy's load, the bridge's callbacks, ".r" tools through the fake
// proxy, and one run with Debian's R.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/framework/framework_classes.h"
#include "host/framework/python_host_script.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/module.h"
#include "platform/registry_store.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "platform/winreg.h"
#include "script_run_fixtures.h"
#include "script_tools/r_bridge.h"

namespace {

using namespace script_run_test;
using system_test::wide;
using script_run_test::wide;
namespace fs = std::filesystem;

// Set while the file's globals are built, before main runs any test; the bool exists so that the
// lambda has an initializer to run in.
const bool python_host_set = [] {
    SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_PYTHON_HOST_MODULE).c_str());
    return true;
}();

// Reads a variable from the environment layer so that a test can tell unset (nullopt) from set.
std::optional<std::wstring> variable(const wchar_t* name)
{
    // With no buffer the call answers the size including the terminator, so 0 means there is
    // nothing to read. The second call answers the length without it: for "abc" the sizes are 4,
    // then 3, and the resize drops the trailing zero.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Replaces the file, making its folders first. Binary mode keeps carriage returns and byte order
// marks as given, and the temporary stream is closed when the statement ends, so the file is
// complete before a test reads or runs it.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fake R: answers the two probes from its environment, or misbehaves as VORN_FAKE_R_MODE says.
constexpr char fake_r[] = R"(#!/bin/sh
case "$VORN_FAKE_R_MODE" in
  exit1) printf 'ignored'; exit 1 ;;
  badutf8) printf '\377\376bad'; exit 0 ;;
  big) head -c 300000 /dev/zero | tr '\0' 'a'; exit 0 ;;
  sleep) exec sleep 30 ;;
esac
case "$5" in
  *installed.packages*) printf '%s' "$VORN_FAKE_R_LIBPATH" ;;
  *R.Version*) printf 'R version 9.9 fake' ;;
esac
)";

// Makes the key and writes its InstallPath. An empty value makes the key and leaves InstallPath
// out, which a test below uses for a key that exists but names no R.
std::string set_wide_value(HKEY root, const std::wstring& key, const std::wstring& value)
{
    HKEY made = nullptr;
    RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
    const unique_hkey held(made);
    // The size of a REG_SZ value is in bytes and includes the terminator: "/opt/R-4.0.5" has 12
    // characters, so 13 times the size of wchar_t is stored.
    if (!value.empty())
        RegSetValueExW(made, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return {};
}

// Gives each test two fake R homes, an empty configuration folder below a redirected XDG_DATA_HOME
// and an empty registry, so that where R is found depends on what the test itself writes.
class RBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry_store_reset();
        home_a = make_home("a");
        home_b = make_home("b");
        config = m_folder.path() / "data" / "VORN";
        fs::create_directories(config);
    }
    // The clock goes first: a test may have set one that reads a local variable by reference, and
    // that variable is gone once the test body has ended.
    void TearDown() override
    {
        registry_set_clock({});
        registry_store_reset();
    }

    // Lays out a home as "R-<name>/bin/R". A file written through a stream is not executable, so
    // the permissions must be set before the fake can be started.
    fs::path make_home(const std::string& name)
    {
        const fs::path home = m_folder.path() / ("R-" + name);
        write_bytes(home / "bin" / "R", fake_r);
        fs::permissions(home / "bin" / "R", fs::perms::owner_all);
        return home;
    }

    // The message of a load that stops at the missing package, which names the R home used.
    static std::wstring missing_package(const fs::path& home)
    {
        // The version text is the fake's answer to the second probe, so a match also proves that R
        // of this home was run. It holds while VORN_FAKE_R_LIBPATH is empty, since the package is
        // then not found.
        return L"*** Please install the Lumora R integration package\nR version 9.9 fake " + wide(home);
    }

    // Runs a load that must fail and gives its message. The error starts at 77 so that a test
    // expecting 0 notices a load that did not write it.
    std::wstring load_message(DWORD* error = nullptr)
    {
        DWORD last_error = 77;
        std::wstring message;
        EXPECT_EQ(LoadRProxyLibrary(last_error, message), nullptr);
        if (error != nullptr)
            *error = last_error;
        return message;
    }

    // Declared before the variables because m_data_home takes its path from it; members are
    // destroyed in reverse order, so the folder also outlives them.
    system_test::scratch_folder m_folder;
    system_test::scoped_variable m_data_home{L"XDG_DATA_HOME", wide(m_folder.path() / "data").c_str()};
    // The tests set these four variables directly and do not put them back themselves; a test that
    // changes a further one needs a member like these.
    system_test::scoped_variable m_mode{L"VORN_FAKE_R_MODE"};
    system_test::scoped_variable m_libpath{L"VORN_FAKE_R_LIBPATH"};
    system_test::scoped_variable m_path{L"PATH"};
    system_test::scoped_variable m_r_home{L"R_HOME"};
    fs::path home_a;
    fs::path home_b;
    fs::path config;
};

// ---- where R is --------------------------------------------------------------------------------

TEST_F(RBridgeTest, TheConfigurationFilesNameTheRHome)
{
    const std::string a = home_a.string();
    const std::string b = home_b.string();
    const std::wstring invalid = L"*** Invalid " + wide(config);
    // UTF-16 with the little-endian mark: each character is followed by a zero byte, so 'R'
    // becomes 52 00. This works because the path is plain ASCII. The braces below make a string of
    // two characters; parentheses would mean `c` copies of a zero byte.
    std::string utf16 = "\xFF\xFE";
    for (const char c : "R_HOME=" + a + "\r\n")
        utf16 += std::string{c, '\0'};
    // An absent file (nullopt) differs from one without the key. The registry counts when neither
    // file exists; a file that lacks R_HOME ends the search as invalid, even with a good registry
    // entry. An empty expected message means that no R was found.
    const struct {
        const char* name;
        std::optional<std::string> first;
        std::optional<std::string> second;
        bool registry;
        std::wstring expected;
    } rows[] = {
        {"spaces around key and value", "  R_HOME =  " + a + "  \n", std::nullopt, false, missing_package(home_a)},
        {"carriage returns trimmed", "other=1\r\nR_HOME=" + a + "\r\n", std::nullopt, false, missing_package(home_a)},
        {"the key's case counts", "r_home=" + b + "\n", std::nullopt, true, invalid},
        {"the first line of a file wins", "R_HOME=" + a + "\nR_HOME=" + b + "\n", std::nullopt, false,
         missing_package(home_a)},
        {"UTF-16 with its mark", utf16, std::nullopt, false, missing_package(home_a)},
        {"UTF-8 with its mark", "\xEF\xBB\xBFR_HOME=" + a + "\n", std::nullopt, false, missing_package(home_a)},
        {"the second file wins", "R_HOME=" + a + "\n", "R_HOME=" + b + "\n", false, missing_package(home_b)},
        {"the misspelt file alone", std::nullopt, "R_HOME=" + b + "\n", false, missing_package(home_b)},
        {"invalid though the registry knows R", "nothing here\n", std::nullopt, true, invalid},
        {"the registry without files", std::nullopt, std::nullopt, true, missing_package(home_a)},
        {"R found nowhere", std::nullopt, std::nullopt, false, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one test and so one SetUp; keys and files of the row before would
        // otherwise decide this one. Removing a file that is not there is no error.
        registry_store_reset();
        fs::remove(config / "RIntegration.conf");
        fs::remove(config / "RIntergation.conf");
        if (row.first)
            write_bytes(config / "RIntegration.conf", *row.first);
        // The bridge reads this misspelt name too, and after the other one, so its R_HOME replaces
        // the first file's.
        if (row.second)
            write_bytes(config / "RIntergation.conf", *row.second);
        if (row.registry)
            set_wide_value(HKEY_CURRENT_USER, L"SOFTWARE\\R-core\\R64", wide(home_a));
        DWORD error = 77;
        EXPECT_EQ(load_message(&error), row.expected);
        // These loads stop before a library is loaded, so no system error is reported; a proxy
        // that fails to load gives a non-zero one.
        EXPECT_EQ(error, 0u);
    }
}

TEST_F(RBridgeTest, TheRegistryFollowsTheSubkeyWrittenLast)
{
    // The registry's clock reads `ticks` by reference, so assigning to it moves the time stamped
    // on the next write.
    ULONGLONG ticks = 1000;
    registry_set_clock([&] { return ticks; });
    const std::wstring base = L"SOFTWARE\\R-core\\R64";
    set_wide_value(HKEY_LOCAL_MACHINE, base + L"\\4.1.2", L"/opt/R-4.1.2");
    // The lower version is written later, at 2000 against 1000, so a choice by version number
    // would give 4.1.2 and fail here.
    ticks = 2000;
    set_wide_value(HKEY_LOCAL_MACHINE, base + L"\\4.0.5", L"/opt/R-4.0.5");
    std::wstring home = L"unchanged";
    EXPECT_TRUE(FindRHomeInRegistry(base, home));
    EXPECT_EQ(home, L"/opt/R-4.0.5");

    // Equal times: the one enumerated later (in name order) wins.
    registry_store_reset();
    ticks = 5000;
    set_wide_value(HKEY_LOCAL_MACHINE, base + L"\\4.0.5", L"/opt/R-4.0.5");
    set_wide_value(HKEY_LOCAL_MACHINE, base + L"\\4.1.2", L"/opt/R-4.1.2");
    EXPECT_TRUE(FindRHomeInRegistry(base, home));
    EXPECT_EQ(home, L"/opt/R-4.1.2");

    // A subkey of the current user hides the machine's, also when it holds nothing.
    set_wide_value(HKEY_CURRENT_USER, base, L"");
    home = L"unchanged";
    EXPECT_FALSE(FindRHomeInRegistry(base, home));
    // The key was found but has no InstallPath, so the result is emptied. With no key in either
    // root, as checked next, the caller's text stays as it was.
    EXPECT_EQ(home, L"");
    registry_store_reset();
    home = L"unchanged";
    EXPECT_FALSE(FindRHomeInRegistry(base, home));
    EXPECT_EQ(home, L"unchanged");
}

// ---- the probe ---------------------------------------------------------------------------------

TEST_F(RBridgeTest, TheProbeWithAFakeR)
{
    // A preset text shows whether a call wrote its output. The fake picks its answer by its fifth
    // argument, so the expression has to arrive in that place.
    std::wstring output = L"kept";
    EXPECT_TRUE(RunRExpression(wide(home_a), L"cat(R.Version()$version)", output));
    EXPECT_EQ(output, L"R version 9.9 fake");

    std::wstring folder = L"stale";
    EXPECT_TRUE(FindRBindingLibPath(wide(home_a), folder));
    // An R that answers with no library is still a successful probe: the result is true and the
    // stale folder is cleared, so callers must check for an empty folder.
    EXPECT_EQ(folder, L"");
    SetEnvironmentVariableW(L"VORN_FAKE_R_LIBPATH", L"/usr/lib/R/site-library");
    EXPECT_TRUE(FindRBindingLibPath(wide(home_a), folder));
    EXPECT_EQ(folder, L"/usr/lib/R/site-library/lumorabinding");

    // A non-zero exit still counts as success but leaves the output alone, dropping what R
    // printed. Bytes that are not UTF-8 fail the call. The 300000 characters exceed the 64 KiB a
    // Linux pipe holds by default, so through a pipe they must be read while R is still running.
    const struct {
        const wchar_t* mode;
        bool result;
        std::size_t length;  // of the output; 4 for "kept"
    } rows[] = {
        {L"exit1", true, 4},
        {L"badutf8", false, 4},
        {L"big", true, 300000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.mode));
        SetEnvironmentVariableW(L"VORN_FAKE_R_MODE", row.mode);
        output = L"kept";
        EXPECT_EQ(RunRExpression(wide(home_a), L"cat(1)", output), row.result);
        EXPECT_EQ(output.size(), row.length);
    }
    // An R that does not start.
    EXPECT_FALSE(RunRExpression(wide(m_folder.path() / "nothing"), L"cat(1)", output));
}

// An R that does not end is stopped at 15 s of the layer's clock, and the load then fails.
TEST_F(RBridgeTest, AnRThatDoesNotEndIsStoppedAtTheLimit)
{
    // The fake replaces its shell with the sleep, so stopping the started process stops the sleep
    // as well.
    SetEnvironmentVariableW(L"VORN_FAKE_R_MODE", L"sleep");
    write_bytes(config / "RIntegration.conf", "R_HOME=" + home_a.string() + "\n");
    const platform_clock::manual_clock clock(1000);
    const ULONGLONG start = GetTickCount64();
    std::wstring output = L"kept";
    EXPECT_FALSE(RunRExpression(wide(home_a), L"cat(1)", output));
    // Exact because the manual clock supplies the time. It is checked before the load below, which
    // meets the same sleeping R and would add its own wait.
    EXPECT_EQ(GetTickCount64() - start, 15000u);
    EXPECT_EQ(load_message(), L"*** Failed to initialize R interpreter.\nPlease install recent version of R for Windows");
}

// ---- the callbacks -----------------------------------------------------------------------------

std::vector<std::pair<LONG, std::wstring>> lines_of(IGPMessages* messages)
{
    std::vector<std::pair<LONG, std::wstring>> lines;
    LONG count = 0;
    messages->get_Count(&count);
    // Copies kind and text in message order, so that tests can compare whole lists at once.
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> m;
        messages->GetMessage(i, m.put());
        LONG type = 0;
        m->get_Type(&type);
        unique_bstr text;
        m->get_Description(text.put());
        lines.emplace_back(type, wide(text.get()));
    }
    return lines;
}

TEST(RBridgeCallbacksTest, PrintPassesWholeLinesOnByKind)
{
    // Text is held until a newline, a change of kind or a flush: "abc" waits for "def\n" and goes
    // out as "abcdef", and "x" goes out when "y" comes with another kind. "y" is then still held,
    // so it is not listed and `failed` is not yet set.
    gp_connect_impl bridge;
    bridge.message_relay = make<IGPMessages>(CLSID_GPMessages);
    bridge.print(L"abc", 0);
    bridge.print(L"def\n", 0);
    bridge.print(L"x", 0);
    bridge.print(L"y", 1);
    using line = std::pair<LONG, std::wstring>;
    EXPECT_EQ(lines_of(bridge.message_relay.get()),
              (std::vector<line>{{vorn_gp_message_informative, L"abcdef"}, {vorn_gp_message_informative, L"x"}}));
    EXPECT_FALSE(bridge.failed);
    // Kind -1 flushes what is held. "y" goes out as an error, and that sets `failed`.
    bridge.print(nullptr, -1);
    EXPECT_TRUE(bridge.failed);
    // Cleared by hand to show that a warning does not set it again. Kind 7 counts as a warning,
    // the newlines around "warned" are dropped, and empty lines add no message.
    bridge.failed = false;
    bridge.print(L"\n\nwarned\n\n", 7);
    bridge.print(L"\n", 0);
    bridge.print(L"", -1);
    EXPECT_EQ(lines_of(bridge.message_relay.get()),
              (std::vector<line>{{vorn_gp_message_informative, L"abcdef"},
                                 {vorn_gp_message_informative, L"x"},
                                 {vorn_gp_message_error, L"y"},
                                 {vorn_gp_message_warning, L"warned"}}));
    EXPECT_FALSE(bridge.failed);
}

// A tracker that always says stop and counts how often it is asked, so a false from the bridge
// means that it did not ask.
class counting_cancel final : public runtime_test::fake_object<ITrackCancel> {
public:
    STDMETHODIMP Continue(VARIANT_BOOL* go_on) override
    {
        ++asked;
        *go_on = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP Cancel() override { return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP get_Progressor(IProgressor** p) override { return *p = nullptr, S_OK; }
    STDMETHODIMP putref_Progressor(IProgressor*) override { return S_OK; }
    int asked = 0;
};

TEST(RBridgeCallbacksTest, TheTrackerIsAskedAtMostEvery300Ms)
{
    // Sleep moves this clock, so the steps are exact. The throttle starts at 50000; at 50300 just
    // 300 ms have passed, which is not enough, and at 50301 the tracker is asked.
    const platform_clock::manual_clock clock(50000);
    gp_connect_impl bridge;
    EXPECT_FALSE(bridge.is_cancelled());
    com_ptr<counting_cancel> cancel;
    cancel.attach(new counting_cancel());
    bridge.cancel_tracker = cancel.get();
    EXPECT_FALSE(bridge.is_cancelled());  // the first call starts the throttle
    Sleep(100);
    EXPECT_FALSE(bridge.is_cancelled());
    Sleep(200);
    EXPECT_FALSE(bridge.is_cancelled());
    EXPECT_EQ(cancel->asked, 0);
    Sleep(1);
    EXPECT_TRUE(bridge.is_cancelled());
    EXPECT_EQ(cancel->asked, 1);
    Sleep(100);
    // At 50401 the throttle holds again, and the earlier stop is not remembered: a caller must act
    // on the one true it gets.
    EXPECT_FALSE(bridge.is_cancelled());
    EXPECT_EQ(cancel->asked, 1);
}

// ---- the proxy and ".r" tools ------------------------------------------------------------------

TEST_F(RBridgeTest, TheProxyLoadsOnceAndRunsRScripts)
{
    // Needs a process in which the proxy is not loaded yet: the first load below must fail, and
    // the proxy's counters are compared with the runs of this test alone.
    const fs::path library = m_folder.path() / "lib";
    const fs::path package = library / "lumorabinding";
    write_bytes(config / "RIntegration.conf", "R_HOME=" + home_a.string() + "\n");
    SetEnvironmentVariableW(L"VORN_FAKE_R_LIBPATH", wide(library).c_str());
    // A known PATH and no R_HOME let the checks show exactly what a load changes: nothing when it
    // fails, and on success R's bin folder added at the end of PATH.
    SetEnvironmentVariableW(L"PATH", L"/usr/bin:/bin");
    SetEnvironmentVariableW(L"R_HOME", nullptr);

    // No proxy in the package yet.
    DWORD error = 0;
    // The library path alone gets past the package check, though the package folder does not exist
    // yet; the load then stops at the proxy and reports the system's error.
    EXPECT_EQ(load_message(&error), L"*** Failed to load rlumproxy_rex.dll");
    EXPECT_NE(error, 0u);
    EXPECT_EQ(variable(L"PATH"), L"/usr/bin:/bin");
    EXPECT_FALSE(variable(L"R_HOME"));

    fs::create_directories(package / "libs" / "x64");
    fs::create_symlink(VORN_FAKE_R_PROXY, package / "libs" / "x64" / "rlumproxy_rex.dll");
    std::wstring message;
    const HMODULE proxy = LoadRProxyLibrary(error, message);
    ASSERT_NE(proxy, nullptr) << text::to_utf8(message);
    EXPECT_EQ(variable(L"PATH"), L"/usr/bin:/bin:" + wide(home_a) + L"/bin");
    EXPECT_EQ(variable(L"R_HOME"), wide(home_a));
    // Loaded once: neither the configuration nor R is asked again.
    write_bytes(config / "RIntegration.conf", "broken\n");
    EXPECT_EQ(LoadRProxyLibrary(error, message), proxy);
    using counter = int (*)();
    const auto connects = reinterpret_cast<counter>(GetProcAddress(proxy, "fake_proxy_connects"));
    const auto closes = reinterpret_cast<counter>(GetProcAddress(proxy, "fake_proxy_closes"));
    ASSERT_TRUE(connects && closes);

    com_ptr<IWerkbin> toolbox;
    toolbox.attach(new path_toolbox(wide(m_folder.path() / "Box.tbx")));
    com_ptr<IGPTool> held;
    new_script_tool(held, toolbox.as<IGPToolCache>().get());
    ASSERT_EQ(held->put_DisplayName(bstr(L"R Tool").get()), S_OK);
    // The tool has no parameters, so one empty array serves both as its parameter info and as the
    // values of each run.
    com_ptr<IArray> none = make<IArray>(CLSID_Array);
    held.as<IGPScriptTool>()->putref_ParameterInfo(none.get());
    // The "bare" text has no newline, so it joins the next line as "hello from R". A run fails
    // through an error line or through a non-zero answer, even when what it printed is
    // informative.
    const struct {
        const char* name;
        std::string script;
        HRESULT expected;
        std::vector<std::wstring> lines;
    } rows[] = {
        {"lines reach the run's messages", "bare 0 hello \nprint 0 from R\nprint 2 careful\n", S_OK,
         {L"hello from R", L"careful"}},
        {"an error line fails the run", "print 1 bad row\n", E_FAIL, {L"bad row"}},
        {"a non-zero answer fails the run", "print 0 done\nanswer 2\n", E_FAIL, {L"done"}},
    };
    // Numbers the script files and is also the expected count of connects and closes.
    int runs = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path script = m_folder.path() / ("run" + std::to_string(++runs) + ".R");
        write_bytes(script, row.script);
        held.as<IGPScriptTool>()->put_ScriptPath(bstr(wide(script)).get());
        // A new list for each row, so that lines of an earlier run are not counted.
        com_ptr<IGPMessages> messages = make<IGPMessages>(CLSID_GPMessages);
        EXPECT_EQ(held->Execute(none.get(), nullptr, nullptr, messages.get()), row.expected);
        std::vector<std::wstring> texts;
        for (const auto& [type, text] : lines_of(messages.get()))
            texts.push_back(text);
        // No "Failed script" for R: its lines say what failed.
        EXPECT_EQ(texts, row.lines);
        EXPECT_EQ(connects(), runs);
        // The failing runs must close their connection too, or the counts would drift apart from
        // the second row on.
        EXPECT_EQ(closes(), runs);
    }

    // A proxy that does not connect.
    const system_test::scoped_variable refuse(L"VORN_FAKE_PROXY_REFUSE", L"1");
    com_ptr<IGPMessages> messages = make<IGPMessages>(CLSID_GPMessages);
    // The proxy is already loaded here, so this failure comes from connecting and reaches the
    // run's messages as its one line.
    EXPECT_EQ(held->Execute(none.get(), nullptr, nullptr, messages.get()), E_FAIL);
    const auto lines = lines_of(messages.get());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, L"Failed to initialize R interpreter");
}

// ---- Debian's R ---------------------------------------------------------------------------------

TEST_F(RBridgeTest, AnRToolRunsWithDebiansR)
{
    const system_test::command_run rhome = system_test::run_command("R RHOME");
    if (rhome.status != 0) {
        // Where the variable is set, a missing R fails the test instead of being skipped
        // unnoticed.
        if (std::getenv("VORN_REQUIRE_R") != nullptr)
            FAIL() << "R is required here but is not installed (scripts/install-deps installs r-base-core)";
        GTEST_SKIP() << "R is not installed: scripts/install-deps installs r-base-core";
    }
    // A proxy an earlier test of this process loaded stays the process's proxy: R is then
    // not asked again (CTest runs each test in a process of its own).
    const bool first_load = GetModuleHandleW(L"rlumproxy_rex.dll") == nullptr;
    // The command's output ends with a newline, which would otherwise become part of the path
    // written to the registry and compared with R_HOME.
    std::string home = rhome.output;
    while (!home.empty() && (home.back() == '\n' || home.back() == '\r'))
        home.pop_back();

    // A stub binding package installed offline into a library of its own.
    const fs::path source = m_folder.path() / "lumorabinding";
    write_bytes(source / "DESCRIPTION", "Package: lumorabinding\nVersion: 0.1\nTitle: Stub\nDescription: Stub.\n"
                                        "License: MIT\nAuthor: Tests\nMaintainer: Tests <tests@localhost>\n");
    write_bytes(source / "NAMESPACE", "");
    const fs::path library = m_folder.path() / "Rlib";
    fs::create_directories(library);
    const system_test::command_run installed =
        system_test::run_command("R CMD INSTALL --no-test-load -l '" + library.string() + "' '" + source.string() + "'");
    ASSERT_EQ(installed.status, 0) << installed.output;
    // The stub has no compiled code, so the folder for the proxy is made after the installation.
    fs::create_directories(library / "lumorabinding" / "libs" / "x64");
    fs::copy_file(VORN_FAKE_R_PROXY, library / "lumorabinding" / "libs" / "x64" / "rlumproxy_rex.dll");
    // R searches the libraries named in R_LIBS, so this must be set before the probe starts R.
    // With no configuration file written, the registry entry below decides which R is used.
    const system_test::scoped_variable libs(L"R_LIBS", wide(library).c_str());
    set_wide_value(HKEY_CURRENT_USER, L"SOFTWARE\\R-core\\R64", text::from_utf8(home));

    std::wstring folder;
    ASSERT_TRUE(FindRBindingLibPath(text::from_utf8(home), folder));
    EXPECT_EQ(fs::path(text::to_utf8(folder)), library / "lumorabinding");

    com_ptr<IWerkbin> toolbox;
    toolbox.attach(new path_toolbox(wide(m_folder.path() / "Box.tbx")));
    com_ptr<IGPTool> held;
    new_script_tool(held, toolbox.as<IGPToolCache>().get());
    com_ptr<IArray> none = make<IArray>(CLSID_Array);
    held.as<IGPScriptTool>()->putref_ParameterInfo(none.get());
    const fs::path script = m_folder.path() / "tool.r";
    write_bytes(script, "print 0 ran with R\n");
    held.as<IGPScriptTool>()->put_ScriptPath(bstr(wide(script)).get());
    com_ptr<IGPMessages> messages = make<IGPMessages>(CLSID_GPMessages);
    EXPECT_EQ(held->Execute(none.get(), nullptr, nullptr, messages.get()), S_OK);
    const auto lines = lines_of(messages.get());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, L"ran with R");
    // R_HOME is set by the load itself; if an earlier test loaded the proxy, this run did not set
    // it and there is nothing to check.
    if (first_load) {
        EXPECT_EQ(variable(L"R_HOME"), text::from_utf8(home));
    }
}

}  // namespace
