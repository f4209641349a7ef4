// The child-process run of the script tool with a real child (gp_fake_child): what the
// child is started with, the exchange files, the exit codes, cancelling, and that nothing
// is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/qorebase/Folders.h"
#include "host/qorebase/String.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/errorinfo.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "script_run_fixtures.h"

namespace {

using namespace script_run_test;
namespace fs = std::filesystem;

// A file that is missing or can't be opened gives an empty string, because the iterator of a
// failed stream equals the end iterator at once. The polling code relies on this: it may read a
// report that the child has not created yet.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Text after the last newline is dropped: "a\nb" gives just "a". A line that the child has not
// finished writing is therefore not taken for a whole one.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Polls for a condition a child brings about, for at most ten seconds.
template <class Condition>
bool eventually(Condition condition)
{
    // Real time, not platform_clock, so the limit still holds in a test that has put a manual
    // clock in place.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the deadline, so it gets at least one try, and one that
    // already holds costs no sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The state letter of a process in /proc, or 0 when there is none.
char process_state(long pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The stat line looks like "12 (name) S 1 ...". The name in parentheses may itself hold spaces
    // or ")", so the last ")" is the one to search for; the state letter stands two characters
    // after it. A process that is gone gives empty text, hence npos, which must be tested before 2
    // is added to it.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Gives nullopt for a variable that is not set, as opposed to one that is set to a text. The tests
// use it to look at this process's own environment, not the child's.
std::optional<std::wstring> variable(const wchar_t* name)
{
    // The sizing call counts the terminating zero and the second call does not: for "abc" they
    // give 4 and 3. The resize to the second result cuts the zero off again, without which
    // comparisons with literals would fail.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Builds the parameter through its edit interface and hands out the IGPParameter interface of the
// same object. Direction 0 is an input; the environment file test passes 1 for an output. The data
// type matters apart from the value, since it decides whether the text is masked in messages.
com_ptr<IGPParameter> parameter(IGPValue* v, LONG direction = 0, REFCLSID type = CLSID_GPString)
{
    com_ptr<IGPParameterEdit> edit = make<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(L"p").get());
    edit->put_Direction(direction);
    edit->putref_DataType(make<IGPDataType>(type).get());
    edit->putref_Value(v);
    return edit.as<IGPParameter>();
}

// Keeps the order of the list, since the position of a parameter pairs it with the text at the
// same position in a run.
com_ptr<IArray> parameters(const std::vector<com_ptr<IGPParameter>>& list)
{
    com_ptr<IArray> array = make<IArray>(CLSID_Array);
    for (const auto& p : list)
        array->Add(p.get());
    return array;
}

// n plain input parameters.
com_ptr<IArray> plain_parameters(int n)
{
    // With n = 0 the result is an empty array, not null; run() uses that as its default list.
    std::vector<com_ptr<IGPParameter>> list;
    for (int i = 0; i < n; ++i)
        list.push_back(parameter(value(0, L"v").get()));
    return parameters(list);
}

// Cancels once the child has reported a grandchild.
class cancel_after_grandchild final : public runtime_test::fake_object<ITrackCancel> {
public:
    explicit cancel_after_grandchild(fs::path report) : m_report(std::move(report)) {}
    STDMETHODIMP Continue(VARIANT_BOOL* go_on) override
    {
        // Counted before the wait, so the test can tell how often the run asked.
        ++asked;
        // Blocks the run inside its cancel query until the report names the grandchild, so that
        // cancelling has a whole process group to end. The result is ignored: after ten seconds
        // without a grandchild the answer is still to stop. A second query returns at once, as the
        // line is already there.
        eventually([&] { return read_file(m_report).find("grandchild=") != std::string::npos; });
        *go_on = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP Cancel() override { return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP get_Progressor(IProgressor** progressor) override
    {
        *progressor = nullptr;
        return S_OK;
    }
    STDMETHODIMP putref_Progressor(IProgressor*) override { return S_OK; }
    int asked = 0;

private:
    fs::path m_report;
};

// An environment manager whose save fails.
class failing_environment final : public runtime_test::fake_object<IGPEnvironmentManager, IPersistStream> {
public:
    STDMETHODIMP GetEnvironmentValue(BSTR, VARIANT*) override { return S_FALSE; }
    STDMETHODIMP SetEnvironmentValue(BSTR, VARIANT) override { return S_OK; }
    STDMETHODIMP RemoveEnvironmentValue(BSTR) override { return S_OK; }
    STDMETHODIMP GetEnvironmentNames(IStringArray**) override { return E_NOTIMPL; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_GPEnvironmentManager;
        return S_OK;
    }
    // S_OK from IsDirty means changed, so a caller that asks first still goes on to Save.
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    // A distinctive code, so the test can see that the run returns this very failure and not a
    // general E_FAIL.
    STDMETHODIMP Save(IStream*, BOOL) override { return STG_E_MEDIUMFULL; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
};

// Error info that also carries a list of texts.
class listed_error final : public runtime_test::fake_object<IErrorInfo, IStringArray> {
public:
    STDMETHODIMP GetGUID(GUID* guid) override
    {
        *guid = GUID_NULL;
        return S_OK;
    }
    // This text and the description would turn up in the message if the run read them although the
    // object also offers a list; the test expects the two list lines alone.
    STDMETHODIMP GetSource(BSTR* source) override { return (*source = SysAllocString(L"ignored")), S_OK; }
    STDMETHODIMP GetDescription(BSTR* text) override { return (*text = SysAllocString(L"ignored")), S_OK; }
    STDMETHODIMP GetHelpFile(BSTR* file) override { return (*file = nullptr), S_OK; }
    STDMETHODIMP GetHelpContext(DWORD* context) override { return (*context = 0), S_OK; }
    STDMETHODIMP get_Count(LONG* count) override { return (*count = 2), S_OK; }
    // The index is not checked: anything but 0 gives the second line. get_Count reports 2, which
    // keeps a caller to 0 and 1.
    STDMETHODIMP get_Element(LONG index, BSTR* text) override
    {
        *text = SysAllocString(index == 0 ? L"first line" : L"second line");
        return S_OK;
    }
    STDMETHODIMP Add(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAll() override { return E_NOTIMPL; }
};

// Shared frame of the tests. run() starts the fake child under a chosen script name, the child
// writes what it saw as "key=value" lines into report(), and reported() and arguments() read them
// back. messages() shows what the tool itself said, and leftovers() what it forgot to remove.
class ChildRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // m_held gets the owning reference, while m_tool is a plain pointer to the same object for
        // calls that are not on an interface. It is valid just as long as m_held keeps the tool.
        m_tool = new_script_tool(m_held);
        ASSERT_NE(m_tool, nullptr);
        m_held->put_DisplayName(bstr(L"Fake Tool").get());
        m_messages = make<IGPMessages>(CLSID_GPMessages);
        // Error info belongs to the thread and outlives a test. Cleared here, so that an earlier
        // test's text can't end up in the messages of this one.
        SetErrorInfo(0, nullptr);
    }

    fs::path report() const { return m_folder.path() / "report"; }

    // A script of that name: the fake child under another name.
    std::wstring script(const std::wstring& name)
    {
        const fs::path path = m_folder.path() / name;
        // Creating a link under a name that exists would throw, and several tests run the same
        // name more than once.
        if (!fs::exists(path))
            fs::create_symlink(VORN_GP_FAKE_CHILD, path);
        return path.wstring();
    }

    // Messages and the report are not reset here. A test that runs more than once must clear them
    // itself where it wants to see the last run alone.
    HRESULT run(const std::wstring& name, const std::vector<std::wstring>& texts, IArray* list = nullptr,
                ITrackCancel* cancel = nullptr, IGPEnvironmentManager* environment = nullptr)
    {
        EXPECT_EQ(m_held.as<IGPScriptTool>()->put_ScriptPath(bstr(script(name)).get()), S_OK);
        // The extension keeps its dot: "tool.exe" gives ".exe", and a name without a dot gives an
        // empty one.
        const std::size_t dot = name.rfind(L'.');
        const String extension(dot == std::wstring::npos ? std::wstring() : name.substr(dot));
        // Declared outside the branch, because list is a bare pointer and the array has to live
        // until the call below returns.
        com_ptr<IArray> none;
        if (list == nullptr) {
            none = plain_parameters(0);
            list = none.get();
        }
        return m_tool->RunChildProcess(extension, texts, list, cancel, environment, m_messages.get());
    }

    // The key must stand at the very start of a line, and the rest of the line is returned: "pid="
    // turns "pid=12" into "12". So "env=" does not catch "var GP_ENVPID_PATH=...". Lines come in
    // file order, and a missing report gives an empty list.
    std::vector<std::string> reported(const std::string& key) const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines_of(read_file(report())))
            if (line.rfind(key, 0) == 0)
                found.push_back(line.substr(key.size()));
        return found;
    }

    std::vector<std::wstring> arguments() const
    {
        std::vector<std::wstring> texts;
        for (const std::string& text : reported("arg="))
            texts.push_back(text::from_utf8(text));
        return texts;
    }

    struct message {
        LONG type;
        std::wstring text;
    };
    // Copies type and description out of the message objects, so the result stays usable after
    // m_messages is cleared for the next run.
    std::vector<message> messages() const
    {
        std::vector<message> list;
        LONG count = 0;
        m_messages->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IGPMessage> m;
            m_messages->GetMessage(i, m.put());
            message entry {};
            m->get_Type(&entry.type);
            unique_bstr text;
            m->get_Description(text.put());
            entry.text = wide(text.get());
            list.push_back(entry);
        }
        return list;
    }

    // Finds the command line message by its prefix, wherever it stands among the others. Empty
    // when the run gave none, which then fails the comparison in the test.
    std::wstring error_text() const
    {
        for (const message& m : messages())
            if (m.text.rfind(L"Error in executing: ", 0) == 0)
                return m.text;
        return {};
    }

    // What this process's runs left in the private temporary folder: exchange folders and
    // pipes of this process id.
    static std::vector<std::string> leftovers()
    {
        // Other processes may use the same temporary folder at the same time, so entries are
        // matched by this process id.
        const std::string pid = std::to_string(GetCurrentProcessId());
        const fs::path temporary(AfGetTempFolder().str());
        std::vector<std::string> found;
        // With an error code a folder that does not exist is simply an empty list; without it the
        // iterator would throw.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(temporary, ignored)) {
            const std::string name = entry.path().filename().string();
            // The underscore ends the id: for process 12 "gpRun12_0" matches and "gpRun123_0" does
            // not.
            if (name.rfind("gpRun" + pid + "_", 0) == 0)
                found.push_back(name);
        }
        for (const auto& entry : fs::directory_iterator(temporary / "pipe", ignored)) {
            const std::string name = entry.path().filename().string();
            // Pipe names are "GP", the run counter and the process id without a separator, such as
            // "GP04321" for counter 0 in process 4321, so the id is compared at the end. The size
            // test comes first, since the subtraction would wrap around for a shorter name.
            if (name.rfind("GP", 0) == 0 && name.size() > pid.size() &&
                name.compare(name.size() - pid.size(), pid.size(), pid) == 0)
                found.push_back("pipe/" + name);
        }
        return found;
    }

    // Must stay the first member: members are initialised in the order of declaration, and the
    // next one calls report(), which needs the folder.
    system_test::scratch_folder m_folder;
    system_test::scoped_variable m_report_variable {L"VORN_FAKE_CHILD_REPORT", report().wstring().c_str()};
    // A run sets variables of this process too, and the pipe name is still set when it returns.
    // These guards confine that to one test.
    system_test::scoped_variable m_error_path {L"GP_ERRPID_PATH"};
    system_test::scoped_variable m_environment_path {L"GP_ENVPID_PATH"};
    system_test::scoped_variable m_pipe_name {L"GP_PIPE_NAME"};
    system_test::scoped_variable m_python_path {L"PYTHONPATH"};
    com_ptr<IGPTool> m_held;
    GPScriptTool* m_tool = nullptr;
    com_ptr<IGPMessages> m_messages;
};

TEST_F(ChildRunTest, CommandLinesShownAndStarted)
{
    const std::wstring exe = m_folder.path().wstring() + L"/tool.exe";
    const std::wstring bat = m_folder.path().wstring() + L"/tool.bat";
    // A value that makes ".exe" plus one value exactly 2048 characters long.
    const std::wstring fits(2048 - exe.size() - 3, L'v');
    // A debugger whose path alone is longer than the limit.
    fs::path deep = m_folder.path();
    // Nine folders of 250 letters plus a slash each make 2259 characters, past the limit of 2048,
    // while each single name stays below the usual 255 for a file name.
    for (int i = 0; i < 9; ++i)
        deep /= std::string(250, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path debugger = deep / "debugger";
    fs::create_symlink(VORN_GP_FAKE_CHILD, debugger);
    const std::wstring long_debugger = debugger.wstring();
    const std::wstring short_debugger = script(L"debugger");

    // The message and the process are checked apart: shown is the command line as text, started
    // the arguments the child really received. A null debugger means a run without debug mode.
    struct row {
        const char* name;
        const wchar_t* script;
        std::vector<std::wstring> texts;
        int parameters;
        const std::wstring* debugger;
        std::wstring shown;
        std::vector<std::wstring> started;
    };
    // In the 2048 row the path, a space, two quotes and the value add up to the limit: with a path
    // of 40 the value has 2005. One character more and the values give way to one "#" per
    // parameter, not per text, so the last row shows two for a single text. "cmd.exe /C" appears
    // in the shown line alone; the child's arguments do not include it.
    const row rows[] = {
        {"an executable with three values", L"tool.exe", {L"a b", L"#", L"c"}, 3, nullptr,
         exe + L" \"a b\" \"#\" \"c\"", {L"a b", L"#", L"c"}},
        {"another extension without parameters", L"tool.bat", {L"#"}, 0, nullptr, L"cmd.exe /C " + bat + L"  \"#\"",
         {L"#"}},
        {"exactly 2048 characters", L"tool.exe", {fits}, 1, nullptr, exe + L" \"" + fits + L"\"", {fits}},
        {"2049 characters", L"tool.exe", {fits + L"v"}, 1, nullptr, exe + L" \"#\"", {L"#"}},
        {"debug", L"tool.bat", {L"a"}, 1, &short_debugger, L"cmd.exe /C " + short_debugger + L" " + bat, {bat}},
        {"debug with a base longer than the limit", L"tool.bat", {L"a"}, 2, &long_debugger,
         L"cmd.exe /C " + long_debugger + L" " + bat + L" \"#\" \"#\"", {bat, L"#", L"#"}},
    };
    // A failing exit code is what makes the run report its command line; a successful one leaves
    // no message to compare.
    system_test::scoped_variable code(L"VORN_FAKE_CHILD_EXIT", L"3");
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Report and messages go before each run, so that what is read back below belongs to this
        // row.
        fs::remove(report());
        m_messages->Clear();
        // Set in both directions, because the same tool serves all the rows.
        m_held.as<IGPScriptToolImpl>()->put_DebugMode(r.debugger ? VARIANT_TRUE : VARIANT_FALSE);
        com_ptr<IGPEnvironmentManager> environment;
        if (r.debugger) {
            environment = make<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
            environment.as<IGPDebuggerSetting>()->put_DebuggerPath(bstr(*r.debugger).get());
        }
        // The number of parameters is chosen apart from the number of texts, which lets the rows
        // tell which of the two is counted.
        com_ptr<IArray> list = plain_parameters(r.parameters);
        EXPECT_EQ(run(r.script, r.texts, list.get(), nullptr, environment.get()), E_FAIL);
        EXPECT_EQ(error_text(), L"Error in executing: " + r.shown + L"\n");
        EXPECT_EQ(arguments(), r.started);
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(ChildRunTest, RefusedScriptsAndAMissingDebuggerMakeNothing)
{
    struct row {
        const char* name;
        const wchar_t* script;
        bool debug;
        const wchar_t* text;
    };
    // ".VBSx" is refused like ".vbs": the comparison ignores case and looks at the beginning of
    // the extension.
    const row rows[] = {
        {"VB script", L"tool.vbs", false, L"VB Script based tools are not allowed on 64bit machines"},
        {"VB script extension with more letters, other case", L"tool.VBSx", false,
         L"VB Script based tools are not allowed on 64bit machines"},
        {"debug without debugger", L"tool.exe", true, L"No script tool debugger specified"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_messages->Clear();
        m_held.as<IGPScriptToolImpl>()->put_DebugMode(r.debug ? VARIANT_TRUE : VARIANT_FALSE);
        // The manager is there but no debugger path is put into it, which is the case the third
        // row is about.
        com_ptr<IGPEnvironmentManager> environment = make<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
        EXPECT_EQ(run(r.script, {L"#"}, nullptr, nullptr, environment.get()), E_FAIL);
        const auto list = messages();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].text, r.text);
        EXPECT_EQ(list[0].type, vorn_gp_message_error);
        // No report means the child never ran. The two variables below show that the refusal comes
        // before the pipe and the exchange files are named.
        EXPECT_FALSE(fs::exists(report()));
        EXPECT_FALSE(variable(L"GP_PIPE_NAME"));
        EXPECT_FALSE(variable(L"GP_ENVPID_PATH"));
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(ChildRunTest, EachValueReachesTheChildExactlyWithoutAShell)
{
    // Quotes, separators, substitutions, trailing backslashes and an empty text: each would be
    // changed, split or dropped if the command line went through a shell or were put together and
    // parsed again.
    const std::vector<std::wstring> texts = {L"\"", L"a & b", L"x; y", L"$(touch x)", L"two words", L"trail\\",
                                             L"trail\\\\", L"`touch x`", L"|", L""};
    const fs::path here = fs::current_path();
    for (const wchar_t* name : {L"tool.exe", L"tool.bat"}) {
        SCOPED_TRACE(text::to_utf8(name));
        fs::remove(report());
        EXPECT_EQ(run(name, texts), S_OK);
        EXPECT_EQ(arguments(), texts);
        // Just the three standard streams are open in the child, so no descriptor of this process,
        // such as one for the pipe, has leaked into it.
        EXPECT_EQ(reported("fds="), std::vector<std::string>{"0 1 2"});
    }
    // Had a shell run "touch x", the file would appear in its working directory; both likely ones
    // are checked.
    EXPECT_FALSE(fs::exists(here / "x"));
    EXPECT_FALSE(fs::exists(m_folder.path() / "x"));
    EXPECT_TRUE(messages().empty());
}

TEST_F(ChildRunTest, TheChildLearnsItsFilesAndPipeAndNothingIsLeft)
{
    // Makes the child write an error file, so that there is something in the exchange folder to
    // clean up.
    system_test::scoped_variable errors(L"VORN_FAKE_CHILD_ERRORS", L"1,1,1");
    com_ptr<IGPEnvironmentManager> environment = make<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
    ASSERT_EQ(run(L"tool.exe", {L"#"}, nullptr, nullptr, environment.get()), S_OK);

    const std::string pid = std::to_string(GetCurrentProcessId());
    std::string error_file;
    std::string environment_file;
    std::string pipe;
    for (const std::string& line : reported("var ")) {
        // Split at the first "=", because a value may contain more of them.
        const std::size_t equals = line.find('=');
        const std::string name = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (name == "GP_ERRPID_PATH")
            error_file = value;
        else if (name == "GP_ENVPID_PATH")
            environment_file = value;
        else if (name == "GP_PIPE_NAME")
            pipe = value;
    }
    // Both files in one folder of this run, made in the private temporary folder.
    const fs::path folder = fs::path(error_file).parent_path();
    EXPECT_EQ(fs::path(environment_file).parent_path(), folder);
    // parent_path() gives the folder without a slash at its end, while AfGetTempFolder() has one,
    // so it is added for the comparison.
    EXPECT_EQ(folder.parent_path().string() + "/", text::to_utf8(AfGetTempFolder().str()));
    EXPECT_EQ(folder.filename().string().rfind("gpRun" + pid + "_", 0), 0u);
    EXPECT_EQ(fs::path(error_file).filename(), "gpError" + pid);
    EXPECT_EQ(fs::path(environment_file).filename(), "gpEnv" + pid);
    EXPECT_EQ(pipe.rfind("\\\\.\\pipe\\GP", 0), 0u);
    EXPECT_EQ(pipe.compare(pipe.size() - pid.size(), pid.size(), pid), 0);
    // The process variables are set as well; the pipe name stays.
    EXPECT_EQ(variable(L"GP_PIPE_NAME"), text::from_utf8(pipe));

    // Nothing is left: no folder, no pipe, no unreaped child.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(leftovers(), std::vector<std::string>());
    const auto child = reported("pid=");
    ASSERT_EQ(child.size(), 1u);
    // 0 means that /proc has no such process. A child that had ended but was not waited for would
    // still show as "Z".
    EXPECT_EQ(process_state(std::stol(child[0])), 0);
}

TEST_F(ChildRunTest, AnExchangeFolderNameThatIsTakenIsPassedOver)
{
    // The run counter is not reset between tests, so a first run is needed to learn where it
    // stands.
    ASSERT_EQ(run(L"tool.exe", {L"#"}), S_OK);
    // The counter of the next run, from the pipe name this one left.
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    const std::wstring last = variable(L"GP_PIPE_NAME").value_or(L"");
    const std::wstring prefix = L"\\\\.\\pipe\\GP";
    ASSERT_EQ(last.rfind(prefix, 0), 0u);
    // Cuts the prefix off the front and the process id off the end. In process 4321 a name ending
    // in "GP74321" leaves "7", so the next run has counter 8 and would take the folder
    // "gpRun4321_8".
    const long next = std::stol(last.substr(prefix.size(), last.size() - prefix.size() - pid.size())) + 1;

    // Someone else's folder, or a link to one, under the name the next run would take.
    const fs::path temporary(AfGetTempFolder().str());
    const fs::path taken = temporary / ("gpRun" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(next));
    const fs::path elsewhere = m_folder.path() / "elsewhere";
    fs::create_directory(elsewhere);
    // A link is the harder case: a run that accepted the existing name would write its files
    // through it into elsewhere, and its clean-up could reach in there too.
    fs::create_directory_symlink(elsewhere, taken);
    fs::remove(report());
    EXPECT_EQ(run(L"tool.exe", {L"#"}), S_OK);

    const auto paths = reported("var GP_ENVPID_PATH=");
    ASSERT_EQ(paths.size(), 1u);
    // The run tries the same name with "_1" added, here "gpRun4321_8_1".
    EXPECT_EQ(fs::path(paths[0]).parent_path().filename(), taken.filename().string() + "_1");
    // Without environment manager there is no environment file, old or new.
    EXPECT_EQ(reported("env="), std::vector<std::string>{"none"});
    // Neither the link nor the folder behind it was touched.
    EXPECT_TRUE(fs::is_symlink(taken));
    EXPECT_TRUE(fs::is_empty(elsewhere));
    // The test's own link matches the pattern of leftovers(), so it has to go before that check.
    fs::remove(taken);
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(ChildRunTest, PythonPathHoldsTheToolboxOnlyWhileTheChildIsMade)
{
    com_ptr<IGPToolCache> owner;
    // attach takes over the reference that new starts with; assigning the pointer would add one
    // that nobody releases.
    owner.attach(new path_toolbox(L"/boxes/Demo.tbx"));
    // Replaces the tool from SetUp with one that belongs to the toolbox; the old one is released
    // along with its display name.
    m_tool = new_script_tool(m_held, owner.get());
    // Set after the fixture's guard for PYTHONPATH was made, so the guard undoes it at the end of
    // the test.
    SetEnvironmentVariableW(L"PYTHONPATH", L"/lib/a");
    ASSERT_EQ(run(L"tool.exe", {L"#"}), S_OK);
    // The toolbox comes after the existing entry, separated by ":". The next check shows that this
    // process has its old value back after the run.
    EXPECT_EQ(reported("var PYTHONPATH="), std::vector<std::string>{"/lib/a:/boxes/Demo.tbx"});
    EXPECT_EQ(variable(L"PYTHONPATH"), L"/lib/a");
}

TEST(ChildRunCounter, TheFirstTwoRunsOfAProcessUsePipeCountersZeroAndOne)
{
    // In this style the test program is started anew for the statement below. A mere fork would
    // inherit a counter that earlier tests have already moved on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own, which has started no child before.
    EXPECT_EXIT(
        {
            system_test::scratch_folder folder;
            const fs::path script = folder.path() / "tool.exe";
            fs::create_symlink(VORN_GP_FAKE_CHILD, script);
            com_ptr<IGPTool> held;
            GPScriptTool* tool = new_script_tool(held);
            held.as<IGPScriptTool>()->put_ScriptPath(bstr(script.wstring()).get());
            const std::wstring pid = std::to_wstring(GetCurrentProcessId());
            bool ok = true;
            for (int counter = 0; counter < 2; ++counter) {
                // Parameter list, cancel tracker, environment and messages are all null here, and
                // the run still has to succeed. After a first failure ok skips the remaining runs.
                ok = ok && tool->RunChildProcess(String(L".exe"), {L"#"}, nullptr, nullptr, nullptr, nullptr) == S_OK;
                ok = ok && variable(L"GP_PIPE_NAME") == L"\\\\.\\pipe\\GP" + std::to_wstring(counter) + pid;
            }
            held = nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ChildRunTest, TheEnvironmentFileCountsValuesByKindAndReadsBackWithOlefile)
{
    com_ptr<IGPValue> multi = value(framework::value_multivalue, L"");
    com_ptr<IGPMultiValue> members = multi.as<IGPMultiValue>();
    members->AddValue(value(framework::value_names_dataset, L"/data/a.shp").get());
    members->AddValue(value(framework::value_names_either, L"/data/b.shp").get());
    members->AddValue(value(framework::value_names_record_set, L"memory/c").get());
    // The first count takes in roads and, from the multivalue, a and b. The output parameter and
    // the one with an empty path add nothing to it, and the multivalue itself is not counted
    // beside its members. All of them do count among the six parameters.
    com_ptr<IArray> list = parameters({
        parameter(value(framework::value_names_dataset, L"/data/roads.shp").get()),
        parameter(value(framework::value_names_record_set, L"memory/rows").get()),
        parameter(multi.get()),
        parameter(value(0, L"plain").get()),
        parameter(value(framework::value_names_dataset, L"/data/out.shp").get(), 1),
        parameter(value(framework::value_names_dataset, L"").get()),
    });
    // The exchange folder is gone when the run returns, so the child puts a copy of the
    // environment file here for the second reader.
    const fs::path copy = m_folder.path() / "environment.copy";
    system_test::scoped_variable copy_to(L"VORN_FAKE_CHILD_ENV_COPY", copy.wstring().c_str());
    com_ptr<IGPEnvironmentManager> environment = make<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
    ASSERT_EQ(run(L"tool.exe", {L"#"}, list.get(), nullptr, environment.get()), S_OK);

    // Data elements: roads, a and b; record sets: rows and c; six parameters.
    const auto read = reported("env=");
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read[0].rfind("3 2 6 at ", 0), 0u) << read[0];
    // The setting switched on before the environment saved itself.
    VARIANT_BOOL background = VARIANT_FALSE;
    environment.as<IGPEnvironmentSettings>()->get_RunInBackground(&background);
    EXPECT_EQ(background, VARIANT_TRUE);

    // An independent reader finds one stream "Stream1" with the counts where the child
    // read them and nothing after the last parameter.
    unsigned long long o1 = 0, o2 = 0, o3 = 0, size = 0, end = 0;
    // The offsets and sizes are the child's own account of where it found the counts. They are
    // passed on to the Python reader, which has to find the same numbers there.
    ASSERT_EQ(std::sscanf(read[0].c_str(), "3 2 6 at %llu %llu %llu size %llu end %llu", &o1, &o2, &o3, &size, &end), 5);
    EXPECT_EQ(end, size);
    // Arguments 2 to 4 are the offsets of the three counts, each read as a little-endian 32-bit
    // integer, and argument 5 is the length of the stream.
    const std::string command = "/usr/bin/python3 -c \"import olefile, struct, sys\n"
                                "f = olefile.OleFileIO(sys.argv[1])\n"
                                "assert f.listdir() == [['Stream1']], f.listdir()\n"
                                "d = f.openstream('Stream1').read()\n"
                                "c = [struct.unpack_from('<i', d, int(o))[0] for o in sys.argv[2:5]]\n"
                                "assert c == [3, 2, 6], c\n"
                                "assert len(d) == int(sys.argv[5]), len(d)\n\" '" +
                                copy.string() + "' " + std::to_string(o1) + " " + std::to_string(o2) + " " +
                                std::to_string(o3) + " " + std::to_string(size);
    // A failed assert makes Python exit with a code other than 0, and so does a machine without
    // olefile.
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(ChildRunTest, ErrorFileLists)
{
    struct row {
        const char* name;
        const wchar_t* lists;
        bool succeeds;
    };
    // The first list is the one that must be readable if there is an error file at all; a bad
    // second or third leaves the run successful. A null entry stands for no error file.
    const row rows[] = {
        {"three good lists", L"2,1,1", true},
        {"no error file", nullptr, true},
        {"a bad first list fails", L"x", false},
        {"a bad second list is skipped", L"1,x", true},
        {"a bad third list is skipped", L"1,1,x", true},
        {"empty lists", L"0,0,0", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        system_test::scoped_variable errors(L"VORN_FAKE_CHILD_ERRORS", r.lists);
        const HRESULT hr = run(L"tool.exe", {L"#"});
        if (r.succeeds)
            EXPECT_EQ(hr, S_OK);
        else
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_EQ(leftovers(), std::vector<std::string>());
    }
}

TEST_F(ChildRunTest, AFailingExitCodeGivesItsMessagesWithTheErrorInfoAndMasksSecrets)
{
    system_test::scoped_variable code(L"VORN_FAKE_CHILD_EXIT", L"2");
    // The data type of the second parameter causes the masking, not its text. The mask has eight
    // stars for a secret of six letters, so it does not give the length away.
    com_ptr<IArray> list = parameters({
        parameter(value(0, L"visible").get()),
        parameter(value(0, L"s3cret").get(), 0, CLSID_GPEncryptedString),
    });
    const std::wstring exe = m_folder.path().wstring() + L"/tool.exe";
    const std::wstring shown = L"Error in executing: " + exe + L" \"visible\" \"********\"\n";

    // ICreateErrorInfo is for filling the object in; the IErrorInfo interface of the same object
    // is what goes to the thread.
    com_ptr<ICreateErrorInfo> made;
    ASSERT_EQ(CreateErrorInfo(made.put()), S_OK);
    made->SetSource(bstr(L"Source").get());
    made->SetDescription(bstr(L"What went wrong").get());
    SetErrorInfo(0, made.as<IErrorInfo>().get());
    EXPECT_EQ(run(L"tool.exe", {L"visible", L"s3cret"}, list.get()), E_FAIL);
    auto list_of = messages();
    ASSERT_EQ(list_of.size(), 2u);
    EXPECT_EQ(list_of[0].text, L"Failed to execute script tool Fake Tool.");
    EXPECT_EQ(list_of[0].type, vorn_gp_message_error);
    // Command line and error info share one message, with the source in parentheses before the
    // description.
    EXPECT_EQ(list_of[1].text, shown + L"(Source) What went wrong\n");
    EXPECT_EQ(list_of[1].type, vorn_gp_message_error);
    // The child itself got the secret.
    EXPECT_EQ(arguments(), (std::vector<std::wstring>{L"visible", L"s3cret"}));

    // Error info with a list of texts gives those.
    m_messages->Clear();
    com_ptr<IErrorInfo> listed;
    listed.attach(new listed_error);
    SetErrorInfo(0, listed.get());
    EXPECT_EQ(run(L"tool.exe", {L"visible", L"s3cret"}, list.get()), E_FAIL);
    EXPECT_EQ(error_text(), shown + L"first line\nsecond line\n");

    // Without error info, the command line alone.
    m_messages->Clear();
    // Nothing is set before this run, and the list from the last one must not come back: a run
    // takes the error info off the thread when it reports it.
    EXPECT_EQ(run(L"tool.exe", {L"visible", L"s3cret"}, list.get()), E_FAIL);
    EXPECT_EQ(error_text(), shown);
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(ChildRunTest, CancelEndsTheChildWithWhatItStartedAndReapsIt)
{
    system_test::scoped_variable grandchild(L"VORN_FAKE_CHILD_GRANDCHILD", L"1");
    // A minute of sleep keeps the child from ending by itself, so it is the cancelling that ends
    // it. A "done" line in the report would mean it had run to its end.
    system_test::scoped_variable sleep(L"VORN_FAKE_CHILD_SLEEP", L"60000");
    com_ptr<cancel_after_grandchild> tracker;
    tracker.attach(new cancel_after_grandchild(report()));
    // Made before the run, so that the waits of the run move this clock and can be read from it
    // afterwards.
    platform_clock::manual_clock clock;
    EXPECT_EQ(run(L"tool.exe", {L"#"}, nullptr, tracker.get()), E_ABORT);

    // The waits ran on the layer's clock, in steps of 100 ms.
    EXPECT_GE(platform_clock::now(), 100u);
    EXPECT_EQ(platform_clock::now() % 100, 0u);
    const auto list = messages();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].text, L"Canceled function");
    EXPECT_EQ(list[1].text, L"Script Fake Tool aborted.");
    EXPECT_EQ(list[1].type, vorn_gp_message_abort);
    // One refusal does not end the questions: the tracker is asked a second time before the run
    // returns.
    EXPECT_EQ(tracker->asked, 2);

    const auto child = reported("pid=");
    const auto started = reported("grandchild=");
    ASSERT_EQ(child.size(), 1u);
    ASSERT_EQ(started.size(), 1u);
    // The child was reaped; the grandchild was ended (a zombie only until its new parent
    // collects it).
    EXPECT_EQ(process_state(std::stol(child[0])), 0);
    // The grandchild is not a child of this process, so it can't be waited for here. Its end is
    // polled for, and "Z" is accepted because collecting it is up to another process.
    EXPECT_TRUE(eventually([&] {
        const char state = process_state(std::stol(started[0]));
        return state == 0 || state == 'Z';
    }));
    EXPECT_TRUE(reported("done").empty());
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(ChildRunTest, AFailedEnvironmentFileWriteStartsNothing)
{
    com_ptr<IGPEnvironmentManager> environment;
    environment.attach(new failing_environment);
    // The code from Save comes back unchanged, and the missing report shows that the environment
    // file is written before the child is started.
    EXPECT_EQ(run(L"tool.exe", {L"#"}, nullptr, nullptr, environment.get()), STG_E_MEDIUMFULL);
    EXPECT_FALSE(fs::exists(report()));
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(ChildRunTest, AScriptThatCannotBeStartedFailsWithoutMessage)
{
    const fs::path text_file = m_folder.path() / "notes.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the run. The file gets no execute permission, which is why it can't be started.
    std::ofstream(text_file) << "not a program\n";
    m_held.as<IGPScriptTool>()->put_ScriptPath(bstr(text_file.wstring()).get());
    // Called directly, since run() would put a link to the fake child in place of the script.
    EXPECT_EQ(m_tool->RunChildProcess(String(L".txt"), {L"#"}, nullptr, nullptr, nullptr, m_messages.get()), E_FAIL);
    // Unlike a child that starts and then fails, which gives two messages, a failed start is told
    // by the result alone.
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

}  // namespace
