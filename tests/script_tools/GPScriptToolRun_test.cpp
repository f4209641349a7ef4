// The script tool's validation and runs with a fake executor and runner: which text runs,
// in process or as a child, the value texts, PYTHONPATH and the child variables around a
// run, cancelling, the result and its messages, library scripts, and the script operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <array>
#include <functional>
#include <sstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "host/framework/python_host_interfaces.h"
#include "host/framework/python_host_script.h"
#include "platform/environment.h"
#include "platform/errorinfo.h"
#include "platform/module.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "runtime_support/GPSwitchDir.h"
#include "runtime_support/python_hosts.h"
#include "runtime_support/script_tool_services.h"
#include "script_run_fixtures.h"

namespace {

using namespace script_run_test;
using system_test::wide;
using script_run_test::wide;
namespace fs = std::filesystem;

// The framework finds the Python host through its setting, read once on first need.
const bool python_host_set = [] {
    // Runs while the program's globals are initialised, so the setting is there before a fixture
    // builds its first tool.
    SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_PYTHON_HOST_MODULE).c_str());
    return true;
}();

// A missing file reads as an empty string, so callers compare against a text that they know was
// written.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first call gives the size with the terminator, the second the length without it. For "/old"
// the buffer gets 5 characters, the second call returns 4 and the string is cut to 4. Size 0 means
// that the variable is not set, reported as nullopt, so that "gone" and "present" stay distinct.
std::optional<std::wstring> variable(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Keeps the order of the list, because scripts take their values by position. A null list gives no
// texts.
std::vector<std::wstring> texts_of(IStringArray* list)
{
    std::vector<std::wstring> texts;
    LONG count = 0;
    if (list != nullptr)
        list->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        unique_bstr text;
        list->get_Element(i, text.put());
        texts.push_back(wide(text.get()));
    }
    return texts;
}

// What the fake executor saw and is to answer; reset by each test's fixture.
struct executor_script {
    // `runs`, `values` and `python_paths` grow together, one entry for each call of Run, so the
    // same index in all three describes the same run.
    std::vector<std::wstring> runs;
    std::vector<std::vector<std::wstring>> values;
    std::vector<std::optional<std::wstring>> python_paths;
    std::vector<std::wstring> inspected;
    int validations = 0;
    int update_messages = 0;
    int before = 0;
    int after = 0;
    // The result and the error text are set independently: a test can have a failure without text,
    // and the text is handed out whatever the result is.
    HRESULT run_result = S_OK;
    std::wstring run_error;
    HRESULT generator_result = S_OK;
    HRESULT validate_result = S_OK;
    std::wstring validate_message;
    // Runs inside the executor's run, with the messages of the Execute in progress.
    std::function<void(IGPMessages*)> during_run;
    // Not owned. SetUp points it at the fixture's own messages, so a test that passes other
    // messages to `execute` would have to set it as well.
    IGPMessages* messages = nullptr;
};
// Global because the registered factory makes the executors and a test never holds one; this is
// how both sides reach the same record.
executor_script executor_state;

// Has no state of its own. Each instance reads and writes `executor_state`, so it does not matter
// how many of them the tool creates.
class fake_executor final : public runtime_test::fake_object<IGPInProcessExecutor> {
public:
    STDMETHODIMP Run(BSTR script, IStringArray* values, BSTR* error) override
    {
        executor_state.runs.push_back(wide(script));
        executor_state.values.push_back(texts_of(values));
        // Has to be read inside the run: the tool may put the variable back before Execute
        // returns, and a test could then no longer see what the script would have seen.
        executor_state.python_paths.push_back(variable(L"PYTHONPATH"));
        // Called after recording, so the run is on record even when the callback adds an error or
        // an abort message that changes the outcome.
        if (executor_state.during_run)
            executor_state.during_run(executor_state.messages);
        *error = executor_state.run_error.empty() ? nullptr : SysAllocString(executor_state.run_error.c_str());
        return executor_state.run_result;
    }
    // A failure here stops the tool between the host's begin and the executor's BeforeRun, which
    // is the gap one of the tests below needs.
    STDMETHODIMP SetRandomNumberGenerator(VARIANT) override { return executor_state.generator_result; }
    STDMETHODIMP UpdateParameters(BSTR, IArray*, IGPTool*, BSTR* message) override
    {
        *message = nullptr;
        return S_OK;
    }
    STDMETHODIMP AfterRun() override { return ++executor_state.after, S_OK; }
    STDMETHODIMP BeforeRun() override { return ++executor_state.before, S_OK; }
    // Records the text and answers with a fixed Boolean, so a test can tell that the VARIANT it
    // gets back was filled here.
    STDMETHODIMP Inspect(BSTR script, VARIANT* value) override
    {
        executor_state.inspected.push_back(wide(script));
        value->vt = VT_BOOL;
        value->boolVal = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP Validate(BSTR, IArray*, IGPTool*, BSTR* message) override
    {
        ++executor_state.validations;
        *message = SysAllocString(executor_state.validate_message.c_str());
        return executor_state.validate_result;
    }
    STDMETHODIMP UpdateMessages(BSTR, IArray*, IGPTool*, IGPMessages*) override
    {
        return ++executor_state.update_messages, S_OK;
    }
};

// An element of the runner's result list with the three flags given.
class runner_result final : public runtime_test::fake_object<IGPScriptRunnerResult> {
public:
    // The flags are kept in interface order, so index 0 answers get_FirstFlag; a row such as
    // {false, true, false} sets the second one.
    runner_result(bool a, bool b, bool c) : m_flags{a, b, c} {}
    STDMETHODIMP get_FirstFlag(VARIANT_BOOL* flag) override { return answer(0, flag); }
    STDMETHODIMP get_SecondFlag(VARIANT_BOOL* flag) override { return answer(1, flag); }
    STDMETHODIMP get_ThirdFlag(VARIANT_BOOL* flag) override { return answer(2, flag); }

private:
    HRESULT answer(int i, VARIANT_BOOL* flag)
    {
        *flag = m_flags[i] ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    bool m_flags[3];
};

// What the fake runner was given and is to answer. `scripts` collects texts from RunScript and
// RewriteScript alike, so a test that uses both has to clear it in between.
struct runner_script {
    std::vector<std::wstring> scripts;
    std::vector<std::array<bool, 3>> results;
    // Adds one element without the result interface to the end of the list, to show that the tool
    // drops it instead of counting it.
    bool plain_element = false;
    HRESULT rewrite_result = S_OK;
    std::wstring rewritten = L"print('rewritten')\n";
};
runner_script runner_state;

class fake_script_runner final : public runtime_test::fake_object<IGPScriptRunner> {
public:
    STDMETHODIMP ReadScript(BSTR, BSTR* text) override
    {
        *text = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP RunScript(BSTR, BSTR script, VARIANT_BOOL, VARIANT_BOOL, ITrackCancel*, IArray** results) override
    {
        runner_state.scripts.push_back(wide(script));
        com_ptr<IArray> list = make<IArray>(CLSID_Array);
        for (const auto& flags : runner_state.results) {
            auto* element = new runner_result(flags[0], flags[1], flags[2]);
            // The list takes its own reference, so the one from `new` is released right after;
            // otherwise each element would outlive the list.
            list->Add(element->unknown());
            element->Release();
        }
        if (runner_state.plain_element)
            list->Add(make<IGPMessages>(CLSID_GPMessages).get());
        *results = list.detach();
        return S_OK;
    }
    STDMETHODIMP RewriteScript(BSTR script, BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR* text) override
    {
        runner_state.scripts.push_back(wide(script));
        *text = SysAllocString(runner_state.rewritten.c_str());
        // The text is handed out even with S_FALSE or a failure, so the tool has to go by the
        // result and not by whether a text arrived.
        return runner_state.rewrite_result;
    }
};

// A tracker whose continue query answers VARIANT_FALSE from its `stop_at`-th question on
// (counting from 1; 0 never), holding a progress object that is taken away during a run.
class counting_tracker final : public runtime_test::fake_object<ITrackCancel, IProgressor> {
public:
    explicit counting_tracker(int stop_at) : m_stop_at(stop_at) {}
    STDMETHODIMP Continue(VARIANT_BOOL* go_on) override
    {
        // Counts before comparing, so the first question is number 1. With `stop_at` 2 the first
        // answer is VARIANT_TRUE and the second and all later ones are VARIANT_FALSE; a cancel,
        // once given, stays.
        ++asked;
        *go_on = m_stop_at != 0 && asked >= m_stop_at ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP Cancel() override { return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    // The caller gets a counted reference, as COM asks of an out pointer, and null when no
    // progress object is held.
    STDMETHODIMP get_Progressor(IProgressor** progressor) override
    {
        *progressor = m_progress;
        if (m_progress != nullptr)
            m_progress->AddRef();
        return S_OK;
    }
    STDMETHODIMP putref_Progressor(IProgressor* progressor) override
    {
        // Stored without AddRef. The progress object can be the tracker itself, and a counted
        // pointer to itself would keep it from ever being freed.
        m_progress = progressor;
        return S_OK;
    }
    STDMETHODIMP Stop() override { return ++stopped, S_OK; }
    STDMETHODIMP put_Position(LONG) override { return S_OK; }
    STDMETHODIMP get_Position(LONG*) override { return S_OK; }
    STDMETHODIMP put_Message(BSTR) override { return S_OK; }
    STDMETHODIMP get_Message(BSTR*) override { return S_OK; }

    // Its own progress interface, uncounted (it is part of this object).
    void hold_own_progress() { m_progress = static_cast<IProgressor*>(this); }
    IProgressor* progress() const { return m_progress; }
    int asked = 0;
    // Counts Stop calls, which reach the tracker when it is its own progress object.
    int stopped = 0;

private:
    int m_stop_at;
    // Borrowed, not owned: whatever is put here must outlive its stay in the tracker.
    IProgressor* m_progress = nullptr;
};

// Builds the parameter through its edit interface and returns the same object through the plain
// one. Without the last two arguments direction and type are 0; the derived output below passes 1
// and vorn_gp_parameter_derived. The value is shared with the caller, not copied by this helper.
com_ptr<IGPParameter> parameter(const wchar_t* name, IGPValue* v, LONG direction = 0, LONG type = 0)
{
    com_ptr<IGPParameterEdit> edit = make<IGPParameterEdit>(CLSID_GPParameter);
    edit->put_Name(bstr(name).get());
    edit->put_Direction(direction);
    edit->put_ParameterType(type);
    edit->putref_DataType(make<IGPDataType>(CLSID_GPString).get());
    edit->putref_Value(v);
    return edit.as<IGPParameter>();
}

com_ptr<IArray> list_of(const std::vector<com_ptr<IGPParameter>>& parameters)
{
    com_ptr<IArray> array = make<IArray>(CLSID_Array);
    for (const auto& p : parameters)
        array->Add(p.get());
    return array;
}

// A string value with `text`; an empty text gives a value that reports itself empty.
com_ptr<IGPValue> string_value(const wchar_t* text) { return value(0, text); }

struct message_entry {
    LONG type;
    LONG code;
    std::wstring text;
};

// Copies the messages into plain structs in the order they were added, so the copy stays usable
// after Clear. A null collection gives an empty list.
std::vector<message_entry> entries(IGPMessages* messages)
{
    std::vector<message_entry> list;
    LONG count = 0;
    if (messages != nullptr)
        messages->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> m;
        messages->GetMessage(i, m.put());
        message_entry entry{};
        m->get_Type(&entry.type);
        m->get_ErrorCode(&entry.code);
        unique_bstr text;
        m->get_Description(text.put());
        entry.text = wide(text.get());
        list.push_back(entry);
    }
    return list;
}

// Compares whole texts, not parts, so expected texts have to carry their full ending, such as the
// "..." after a script's display name.
bool has_text(IGPMessages* messages, const std::wstring& text)
{
    for (const auto& entry : entries(messages))
        if (entry.text == text)
            return true;
    return false;
}

// Takes a LONG, so it serves both the tool's small message numbers and an HRESULT such as
// E_INVALIDARG used as a code.
bool has_code(IGPMessages* messages, LONG code)
{
    for (const auto& entry : entries(messages))
        if (entry.code == code)
            return true;
    return false;
}

// Whether the messages hold a failure of the R bridge's load: its texts start with "***" or
// name the interpreter, and an R found nowhere gives a line break alone.
bool r_reported(IGPMessages* messages)
{
    for (const auto& entry : entries(messages))
        if (entry.text == L"\n" || entry.text.find(L"***") != std::wstring::npos ||
            entry.text.find(L"R interpreter") != std::wstring::npos)
            return true;
    return false;
}

class ScriptRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two records are globals that outlive a test. Without this reset one test's runs,
        // failures or callback would leak into the next.
        executor_state = {};
        runner_state = {};
        // Sets the host's counters back, on which the test of begun and ended runs relies when it
        // expects 1 after its first run.
        framework::python_host::reset_script();
        // The toolbox only supplies a path and an alias; SetUp writes no Box.tbx. The path turns
        // up later in PYTHONPATH and in the file name line.
        m_toolbox.attach(new path_toolbox(wide(m_folder.path() / "Box.tbx"), m_alias));
        // `m_held` receives the owning reference, while `m_tool` is a plain pointer to the same
        // object.
        m_tool = new_script_tool(m_held, m_toolbox.as<IGPToolCache>().get());
        ASSERT_NE(m_tool, nullptr);
        ASSERT_EQ(m_held->put_Name(bstr(L"Join").get()), S_OK);
        // Differs from the name on purpose: the file name line and library entry points use
        // "Join", the messages to the user "Join Texts", so a mix-up shows.
        ASSERT_EQ(m_held->put_DisplayName(bstr(L"Join Texts").get()), S_OK);
        m_messages = make<IGPMessages>(CLSID_GPMessages);
        executor_state.messages = m_messages.get();
        SetErrorInfo(0, nullptr);
    }

    // Gives the tool's inner fields, by which a test sets or reads the embedded script directly.
    // The pointer is good while `m_held` keeps the tool alive.
    inner_script_fields* fields()
    {
        void* raw = nullptr;
        EXPECT_EQ(m_held->QueryInterface(IID_inner_script_fields, &raw), S_OK);
        return static_cast<inner_script_fields*>(raw);
    }

    // A script file of that name in the scratch folder, made when missing.
    std::wstring script_file(const std::wstring& name, const std::string& content = "print(1)\n")
    {
        const fs::path path = m_folder.path() / text::to_utf8(name);
        // An existing file is left as it is, so a second call with the same name just returns the
        // path and its `content` has no effect. The extension test uses this to build the expected
        // message.
        if (!fs::exists(path))
            std::ofstream(path, std::ios::binary) << content;
        return wide(path);
    }

    void use_script(const std::wstring& path)
    {
        // A failing ASSERT leaves only this helper; the calling test goes on, now with the failure
        // recorded.
        ASSERT_EQ(m_held.as<IGPScriptTool>()->put_ScriptPath(bstr(path).get()), S_OK);
    }

    HRESULT execute(IArray* parameters = nullptr, ITrackCancel* cancel = nullptr, IGPMessages* messages = nullptr)
    {
        // Declared outside the block so that the empty array lives until Execute returns.
        com_ptr<IArray> none;
        if (parameters == nullptr) {
            none = make<IArray>(CLSID_Array);
            parameters = none.get();
        }
        // The values are the tool's own parameters.
        m_held.as<IGPScriptTool>()->putref_ParameterInfo(parameters);
        // The fixture's messages are not cleared here and add up over several calls, so tests that
        // judge a later run clear them first.
        return m_held->Execute(parameters, cancel, nullptr, messages != nullptr ? messages : m_messages.get());
    }

    // Members are destroyed from the bottom up: messages, tool and toolbox go before the variable
    // guards, then the class registrations, and the folder last. Moving a member changes what is
    // still in place while the tool is released.
    system_test::scratch_folder m_folder;
    std::wstring m_alias = L"jt";
    runtime_test::registered_class m_executor{CLSID_GPInProcessExecutor, [] { return (new fake_executor())->unknown(); }};
    runtime_test::registered_class m_runner{CLSID_GPScriptRunner, [] { return (new fake_script_runner())->unknown(); }};
    system_test::scoped_variable m_python_path{L"PYTHONPATH"};
    system_test::scoped_variable m_error_path{L"GP_ERRPID_PATH"};
    system_test::scoped_variable m_environment_path{L"GP_ENVPID_PATH"};
    system_test::scoped_variable m_proxy_ops{L"GP_PROXY_OPS"};
    com_ptr<IWerkbin> m_toolbox;
    com_ptr<IGPTool> m_held;
    // Not owned; valid only while `m_held` holds the tool.
    GPScriptTool* m_tool = nullptr;
    com_ptr<IGPMessages> m_messages;
};

// ---- validation ------------------------------------------------------------------------------

// A failing validation code gives one error message of its own and the helper's validation
// is not asked: two parameters would give two messages.
TEST_F(ScriptRunTest, AFailingValidationCodeGivesItsOwnMessageAlone)
{
    ASSERT_EQ(m_held.as<IGPScriptTool2>()->put_ValidationCode(bstr(L"class ToolValidator: pass\n").get()), S_OK);
    // The executor's failure does not become the result of Validate, which still returns S_OK
    // below; it is reported through the message collection instead.
    executor_state.validate_result = E_FAIL;
    executor_state.validate_message = L"validator broke";
    com_ptr<IArray> parameters = list_of({parameter(L"a", string_value(L"x").get()), parameter(L"b", string_value(L"y").get())});
    ASSERT_EQ(m_held.as<IGPScriptTool>()->putref_ParameterInfo(parameters.get()), S_OK);
    com_ptr<IGPMessages> result;
    ASSERT_EQ(m_held->Validate(parameters.get(), VARIANT_TRUE, nullptr, result.put()), S_OK);
    const auto list = entries(result.get());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].code, 32659);
    EXPECT_EQ(list[0].text, L"validator broke");
    EXPECT_EQ(list[0].type, vorn_gp_message_error);
    // Zero shows that UpdateMessages is skipped along with the helper's validation, so nothing can
    // touch the one message.
    EXPECT_EQ(executor_state.update_messages, 0);

    // A succeeding one: the helper's messages, then the executor's update of them.
    executor_state.validate_result = S_OK;
    ASSERT_EQ(m_held->Validate(parameters.get(), VARIANT_TRUE, nullptr, result.put()), S_OK);
    // One message for each parameter, so two here. This is the count that the failing case above
    // would have exceeded its single message by reaching.
    EXPECT_EQ(entries(result.get()).size(), 2u);
    // The update works on the whole collection: one call for two parameters.
    EXPECT_EQ(executor_state.update_messages, 1);
    EXPECT_EQ(m_held->Validate(parameters.get(), VARIANT_FALSE, nullptr, nullptr), E_POINTER);
}

// A derived output that depends on an earlier input takes its value when updating.
TEST_F(ScriptRunTest, ADerivedOutputTakesTheValueOfTheInputItDependsOn)
{
    com_ptr<IGPParameter> input = parameter(L"source", string_value(L"roads").get());
    com_ptr<IGPParameter> derived = parameter(L"result", string_value(L"").get(), 1, vorn_gp_parameter_derived);
    com_ptr<IEnumBSTRAdd> dependency = make<IEnumBSTRAdd>(CLSID_EnumBSTR);
    ASSERT_TRUE(dependency);
    // The parameter is named "source" and the dependency "SOURCE", so the lookup has to ignore
    // case.
    dependency->Add(bstr(L"SOURCE").get());
    ASSERT_EQ(derived.as<IGPParameterEdit>()->putref_ParameterDependencies(dependency.as<IEnumBSTR>().get()), S_OK);
    com_ptr<IArray> definitions = list_of({input, derived});
    // The dependency is set on the definitions only. The `values` below are separate parameters of
    // the same names without one, so Validate has to take the dependency from the definition and
    // write to the value.
    ASSERT_EQ(m_held.as<IGPScriptTool>()->putref_ParameterInfo(definitions.get()), S_OK);

    com_ptr<IArray> values = list_of({parameter(L"source", string_value(L"roads").get()),
                                      parameter(L"result", string_value(L"").get(), 1, vorn_gp_parameter_derived)});
    com_ptr<IGPMessages> result;
    ASSERT_EQ(m_held->Validate(values.get(), VARIANT_TRUE, nullptr, result.put()), S_OK);
    com_ptr<IUnknown> element;
    // Element 1 is the derived output in the caller's list. It started with an empty text, so
    // "roads" can only have come from the input.
    values->get_Element(1, element.put());
    com_ptr<IGPValue> taken;
    element.as<IGPParameter>()->get_Value(taken.put());
    ASSERT_TRUE(taken);
    unique_bstr text;
    taken->GetAsText(text.put());
    EXPECT_EQ(wide(text.get()), L"roads");
}

// ---- which text runs ---------------------------------------------------------------------------

TEST_F(ScriptRunTest, TheTextToRunByTheKindOfScript)
{
    const std::wstring box = wide(m_folder.path() / "Box.tbx");
    // An embedded script without password: the search-path statement first.
    fields()->SetEmbeddedScript(L"print('inside')\n");
    ASSERT_EQ(execute(), S_OK);
    ASSERT_EQ(executor_state.runs.size(), 1u);
    // The statement is built by the same functions here as in the expectation of the tool, so this
    // checks its place in front of the script and not its wording.
    EXPECT_EQ(executor_state.runs[0], MakeSysPathStatement(GetToolPathEnv()) + L"print('inside')\n");

    // With a password: the file name line with the toolbox path, tool name and alias.
    system_test::scratch_folder keys;
    // Has to be set before the password and stay set through the run, since the script is
    // encrypted with this key file and decrypted again to run. It is declared after `keys`, so it
    // ends before that folder is removed.
    const system_test::scoped_variable key(L"VORN_KEY_FILE", wide(keys.path() / "a.key").c_str());
    ASSERT_EQ(m_held.as<IGPScriptToolImpl>()->SetPassword(nullptr, bstr(L"Secret").get()), S_OK);
    ASSERT_EQ(execute(), S_OK);
    ASSERT_EQ(executor_state.runs.size(), 2u);
    // Put together as toolbox path, "#", tool name, "_", alias and ".py"; for Join with alias jt
    // that ends in "#Join_jt.py". It takes the place of the search-path statement, which is absent
    // here.
    EXPECT_EQ(executor_state.runs[1], L"# VORN-FILENAME: " + box + L"#Join_jt.py\nprint('inside')\n");
}

// CR and LF of the toolbox path, the name and the alias stay out of the file name line.
TEST(ScriptRunTextTest, TheFileNameLineHoldsNoLineBreak)
{
    com_ptr<IWerkbin> toolbox;
    // A line break would end the Python comment, and the rest of the path would be run as code.
    // "/data/Bo\nx.tbx" therefore becomes "/data/Box.tbx", and the alias "a\r\nb" becomes "ab".
    toolbox.attach(new path_toolbox(L"/data/Bo\nx.tbx", L"a\r\nb"));
    com_ptr<IGPTool> held;
    new_script_tool(held, toolbox.as<IGPToolCache>().get());
    held->put_Name(bstr(L"Name").get());
    EXPECT_EQ(MakeEmbeddedScriptText(held.get(), L"import os\n"),
              L"# VORN-FILENAME: /data/Box.tbx#Name_ab.py\nimport os\n");
    com_ptr<IWerkbin> plain;
    plain.attach(new path_toolbox(L"/data/Plain.tbx"));
    com_ptr<IGPTool> other;
    new_script_tool(other, plain.as<IGPToolCache>().get());
    other->put_Name(bstr(L"Other").get());
    // Without an alias the underscore goes too, giving "Other.py". The script follows unchanged,
    // and no line end is added to it.
    EXPECT_EQ(MakeEmbeddedScriptText(other.get(), L"x"), L"# VORN-FILENAME: /data/Plain.tbx#Other.py\nx");
}

// A script path that names nothing gives the helper's 576, no text at all its 577; nothing
// runs and no variable is left.
TEST_F(ScriptRunTest, AMissingOrEmptyScriptFailsWithTheHelpersMessage)
{
    use_script(wide(m_folder.path() / "absent.py"));
    EXPECT_EQ(execute(), E_FAIL);
    EXPECT_TRUE(has_code(m_messages.get(), 576));
    // Cleared so that the second code has to come from the second call.
    m_messages->Clear();
    use_script(L"");
    EXPECT_EQ(execute(), E_FAIL);
    EXPECT_TRUE(has_code(m_messages.get(), 577));
    EXPECT_TRUE(executor_state.runs.empty());
    // The check for a script comes before validation, so the executor is not even asked to
    // validate.
    EXPECT_EQ(executor_state.validations, 0);
}

// ---- in process or as a child ----------------------------------------------------------------------

TEST_F(ScriptRunTest, InProcessByExtensionRunInProcessAndDebug)
{
    // In these rows Python and R run in process whatever the two settings say, and the case of the
    // extension does not matter. A library does so only with the setting on and debug off; other
    // extensions go to a child even with the setting on.
    const struct {
        const wchar_t* name;
        bool in_process_setting;
        bool debug;
        const wchar_t* expected;  // "python", "library", "r" or "child"
    } rows[] = {
        {L"a.py", true, false, L"python"},   {L"b.PY", false, true, L"python"}, {L"c.Py", false, false, L"python"},
        {L"d.dll", true, false, L"library"}, {L"e.DLL", true, false, L"library"}, {L"f.dll", false, false, L"child"},
        {L"g.dll", true, true, L"child"},    {L"h.r", false, true, L"r"},       {L"i.R", true, false, L"r"},
        {L"j.sh", true, false, L"child"},    {L"k.pyc", true, false, L"child"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.name));
        executor_state.runs.clear();
        m_messages->Clear();
        // The content is no library, so loading d.dll or e.DLL fails with a message that names the
        // file, and that message identifies the route.
        use_script(script_file(row.name, "not a library\n"));
        m_held.as<IGPScriptTool2>()->put_RunInProcess(row.in_process_setting ? VARIANT_TRUE : VARIANT_FALSE);
        m_held.as<IGPScriptToolImpl>()->put_DebugMode(row.debug ? VARIANT_TRUE : VARIANT_FALSE);
        // The result is not checked, since several routes are bound to fail with such a file. The
        // route is read from the trace it leaves: a recorded run, a library message or an R
        // message.
        execute();
        // The fallback when none of the other traces is found, so a child run is recognised by
        // their absence.
        std::wstring kind = L"child";
        if (!executor_state.runs.empty())
            kind = L"python";
        else if (has_text(m_messages.get(), L"Cannot open library " + script_file(row.name)))
            kind = L"library";
        else if (has_text(m_messages.get(), L"Cannot initialize R interpreter") || r_reported(m_messages.get()))
            kind = L"r";
        EXPECT_EQ(kind, row.expected);
    }
}

// A value that reports itself empty travels as "#" in both kinds of run; a child of a tool
// without parameters gets one "#".
TEST_F(ScriptRunTest, EmptyValuesAreHashesInBothKindsOfRun)
{
    // The middle parameter is optional, so its empty value passes validation and gets as far as
    // the list of arguments.
    com_ptr<IArray> parameters = list_of({parameter(L"a", string_value(L"with blank").get()),
                                          parameter(L"b", string_value(L"").get(), 0, vorn_gp_parameter_optional), parameter(L"c", string_value(L"z").get())});
    use_script(script_file(L"run.py"));
    ASSERT_EQ(execute(parameters.get()), S_OK);
    ASSERT_EQ(executor_state.values.size(), 1u);
    EXPECT_EQ(executor_state.values[0], (std::vector<std::wstring>{L"with blank", L"#", L"z"}));

    const fs::path child = m_folder.path() / "child.exe";
    // The name decides the route: ".exe" is neither Python, R nor a library, so the tool starts it
    // as a child process. The link leads to the helper program that reports its arguments.
    fs::create_symlink(VORN_GP_FAKE_CHILD, child);
    const fs::path report = m_folder.path() / "report";
    const system_test::scoped_variable reporting(L"VORN_FAKE_CHILD_REPORT", wide(report).c_str());
    use_script(wide(child));
    ASSERT_EQ(execute(parameters.get()), S_OK);
    std::string arguments;
    std::istringstream lines(read_file(report));
    // Takes the arguments from lines such as "arg=with blank", dropping the 4 characters of the
    // prefix. Joined with "|", a value with a blank shows up as one argument, where a split one
    // would give "with|blank|".
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("arg=", 0) == 0)
            arguments += line.substr(4) + "|";
    EXPECT_EQ(arguments, "with blank|#|z|");
    // Removed so that the second reading cannot pick up the report of the first run.
    fs::remove(report);
    ASSERT_EQ(execute(), S_OK);
    arguments.clear();
    std::istringstream again(read_file(report));
    for (std::string line; std::getline(again, line);)
        if (line.rfind("arg=", 0) == 0)
            arguments += line.substr(4) + "|";
    // The lone "#" stands for an empty argument list; the in-process run has no such case here.
    EXPECT_EQ(arguments, "#|");
}

// ---- the process-wide state around a run -------------------------------------------------------------

// PYTHONPATH holds the toolbox path during the run; an unset one keeps ":" and the path
// afterwards, a set one gets its value back.
TEST_F(ScriptRunTest, PythonPathAroundAnInProcessRun)
{
    const std::wstring box = wide(m_folder.path() / "Box.tbx");
    use_script(script_file(L"run.py"));
    // The path is appended to the old value with ":". An unset variable counts as empty text, so
    // the result starts with the ":" itself.
    SetEnvironmentVariableW(L"PYTHONPATH", nullptr);
    ASSERT_EQ(execute(), S_OK);
    ASSERT_EQ(executor_state.python_paths.size(), 1u);
    EXPECT_EQ(executor_state.python_paths[0], L":" + box);
    // The unset state is not restored: the run leaves the variable behind, unlike the set one
    // below.
    EXPECT_EQ(variable(L"PYTHONPATH"), L":" + box);

    SetEnvironmentVariableW(L"PYTHONPATH", L"/old");
    ASSERT_EQ(execute(), S_OK);
    // The second run of this test, hence index 1. "/old" becomes "/old:" plus the toolbox path for
    // the run, and "/old" again after it.
    EXPECT_EQ(executor_state.python_paths[1], L"/old:" + box);
    EXPECT_EQ(variable(L"PYTHONPATH"), L"/old");
}

// The three child variables are gone after every call, whatever it gave, and a detached
// progress object is stopped and handed back.
TEST_F(ScriptRunTest, TheChildVariablesAreGoneAfterEveryCall)
{
    const std::wstring good = script_file(L"run.py");
    const std::wstring missing = wide(m_folder.path() / "missing.py");
    const struct {
        const char* name;
        std::wstring script;
        int stop_at;
        HRESULT run_result;
    } rows[] = {
        {"success", good, 0, S_OK},
        {"failure", good, 0, E_FAIL},
        {"cancel", good, 1, S_OK},
        {"missing", missing, 0, S_OK},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Given values beforehand, so that their absence afterwards shows that the call removed
        // them and not merely that it never set them.
        SetEnvironmentVariableW(L"GP_ERRPID_PATH", L"e");
        SetEnvironmentVariableW(L"GP_ENVPID_PATH", L"v");
        SetEnvironmentVariableW(L"GP_PROXY_OPS", L"p");
        executor_state.run_result = row.run_result;
        use_script(row.script);
        auto* tracker = new counting_tracker(row.stop_at);
        // Makes the tracker its own progress object, so one object shows both that the progress
        // was stopped and that the same pointer came back.
        tracker->hold_own_progress();
        execute(nullptr, static_cast<ITrackCancel*>(tracker));
        EXPECT_FALSE(variable(L"GP_ERRPID_PATH"));
        EXPECT_FALSE(variable(L"GP_ENVPID_PATH"));
        EXPECT_FALSE(variable(L"GP_PROXY_OPS"));
        EXPECT_EQ(tracker->progress(), static_cast<IProgressor*>(tracker));
        // Once and not more, in the missing-script and cancelled rows as well, so the detaching
        // happens on these early ways out too.
        EXPECT_EQ(tracker->stopped, 1);
        tracker->putref_Progressor(nullptr);
        // Released last, because the checks above read the tracker's own fields after the tool is
        // done with it.
        tracker->Release();
    }
}

// ---- cancel, errors and the end of the run ----------------------------------------------------------

TEST_F(ScriptRunTest, ACancelAtEachPhaseAborts)
{
    use_script(script_file(L"run.py"));
    // The tool asks the tracker three times in a complete run. With `stop_at` 3 the first two
    // questions pass, the script runs, and the third turns the finished run into an abort.
    const struct {
        int stop_at;
        bool ran;
        bool script_text;
    } rows[] = {
        {1, false, false},  // before the validation
        {2, false, false},  // after it
        {3, true, true},    // after the run
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stop_at);
        executor_state.runs.clear();
        m_messages->Clear();
        auto* tracker = new counting_tracker(row.stop_at);
        EXPECT_EQ(execute(nullptr, static_cast<ITrackCancel*>(tracker)), E_ABORT);
        tracker->Release();
        EXPECT_EQ(!executor_state.runs.empty(), row.ran);
        EXPECT_TRUE(has_text(m_messages.get(), L"Canceled function"));
        // The text naming the script appears only when the cancel is noticed after the run; the
        // two earlier phases give "Canceled function" alone.
        EXPECT_EQ(has_text(m_messages.get(), L"Canceled script Join Texts..."), row.script_text);
    }
}

// An error added during a successful run fails it with "Failed script"; an abort message
// aborts it without further text; the executor's error text goes to the messages.
TEST_F(ScriptRunTest, MessagesOfTheRunDecideItsResult)
{
    use_script(script_file(L"run.py"));
    // The executor still returns S_OK here, so the failure can only come from the tool looking
    // through the messages after the run.
    executor_state.during_run = [](IGPMessages* messages) { messages->AddError(5, bstr(L"bad row").get()); };
    EXPECT_EQ(execute(), E_FAIL);
    EXPECT_TRUE(has_text(m_messages.get(), L"Failed script Join Texts..."));

    m_messages->Clear();
    executor_state.during_run = [](IGPMessages* messages) { messages->AddAbort(bstr(L"stopped by user").get()); };
    EXPECT_EQ(execute(), E_ABORT);
    const auto list = entries(m_messages.get());
    // Just the abort message itself: neither "Failed script" nor a cancel text is added to it.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].text, L"stopped by user");

    m_messages->Clear();
    // Takes the callback out, so that this case depends on the executor's result and error text
    // alone.
    executor_state.during_run = nullptr;
    executor_state.run_result = E_INVALIDARG;
    executor_state.run_error = L"Traceback: boom";
    // The executor's own HRESULT is passed on instead of being replaced by E_FAIL, and it also
    // serves as the code of a message.
    EXPECT_EQ(execute(), E_INVALIDARG);
    EXPECT_TRUE(has_text(m_messages.get(), L"Traceback: boom"));
    EXPECT_TRUE(has_code(m_messages.get(), E_INVALIDARG));
    EXPECT_TRUE(has_text(m_messages.get(), L"Failed script Join Texts..."));
}

// The host's end of run follows its begin on every way out, a refused random number
// generator included; the executor's after run only follows its before run.
TEST_F(ScriptRunTest, TheHostsEndOfRunFollowsAFailingGenerator)
{
    use_script(script_file(L"run.py"));
    executor_state.generator_result = E_ACCESSDENIED;
    // The generator's refusal is returned unchanged, and the script does not run.
    EXPECT_EQ(execute(), E_ACCESSDENIED);
    EXPECT_TRUE(executor_state.runs.empty());
    EXPECT_EQ(framework::python_host::in_process_runs_begun(), 1);
    // Begin and end are paired although the run broke off in between. Losing the end here would
    // leave the host believing that a run is still going on.
    EXPECT_EQ(framework::python_host::in_process_runs_ended(), 1);
    // The generator is set before the executor's BeforeRun, so after the refusal there is nothing
    // for AfterRun to undo and neither is called.
    EXPECT_EQ(executor_state.before, 0);
    EXPECT_EQ(executor_state.after, 0);
    executor_state.generator_result = S_OK;
    EXPECT_EQ(execute(), S_OK);
    // The counter carries on from the first call and is not reset between runs, so 2 means one end
    // for each of the two.
    EXPECT_EQ(framework::python_host::in_process_runs_ended(), 2);
    EXPECT_EQ(executor_state.before, 1);
    EXPECT_EQ(executor_state.after, 1);
}

// ---- library scripts ---------------------------------------------------------------------------------

TEST_F(ScriptRunTest, ALibraryScriptRunsItsEntryWithTheValueTexts)
{
    // Held for the test, so that what the entry kept outlives the run's own load.
    const HMODULE module = LoadLibraryW(text::from_utf8(VORN_SCRIPT_TEST_MODULE).c_str());
    ASSERT_NE(module, nullptr);
    using last_values_entry = const wchar_t* (*)();
    // The cast has to match the exported function's real signature; GetProcAddress returns an
    // untyped address, and the compiler cannot check it.
    const auto last_values = reinterpret_cast<last_values_entry>(GetProcAddress(module, "test_module_last_values"));
    ASSERT_NE(last_values, nullptr);
    const std::wstring library = text::from_utf8(VORN_SCRIPT_TEST_MODULE);

    use_script(library);
    com_ptr<IArray> parameters = list_of({parameter(L"a", string_value(L"one").get()), parameter(L"b", string_value(L"").get(), 0, vorn_gp_parameter_optional)});
    EXPECT_EQ(execute(parameters.get()), S_OK);
    // Both values arrive in order, and the empty one as "#", just as in Python and child runs.
    EXPECT_EQ(std::wstring(last_values()), L"one|#");

    com_ptr<IArray> failing = list_of({parameter(L"a", string_value(L"fail").get())});
    EXPECT_EQ(execute(failing.get()), E_FAIL);
    EXPECT_TRUE(has_text(m_messages.get(), L"Failed script Join Texts..."));

    m_messages->Clear();
    // The entry point is "execute_" plus the tool's name, so renaming the tool to Absent makes it
    // look for execute_Absent in a library that does load.
    m_held->put_Name(bstr(L"Absent").get());
    EXPECT_EQ(execute(parameters.get()), E_FAIL);
    EXPECT_TRUE(has_text(m_messages.get(), L"Cannot find entry point execute_Absent in " + library));

    m_messages->Clear();
    const std::wstring missing = wide(m_folder.path() / "none.dll");
    // The file exists but is no library, so this covers a failing load and not a missing script,
    // which would be reported differently.
    std::ofstream(m_folder.path() / "none.dll") << "not a library";
    use_script(missing);
    EXPECT_EQ(execute(parameters.get()), E_FAIL);
    EXPECT_TRUE(has_text(m_messages.get(), L"Cannot open library " + missing));
    // Not before this point, since the function behind `last_values` and the text it returns
    // belong to the module.
    FreeLibrary(module);
}

// A library named by a relative path is not looked for along the search path.
TEST_F(ScriptRunTest, ALibraryScriptLoadsOnlyByItsFullPath)
{
    const fs::path library(VORN_SCRIPT_TEST_MODULE);
    // Switches into the library's own folder for the rest of the test. The relative path thus
    // names an existing file, and the refusal comes from its being relative.
    const GPSwitchDir directory{String(text::from_utf8(library.parent_path().string()))};
    const std::wstring relative = L"./" + text::from_utf8(library.filename().string());
    use_script(relative);
    EXPECT_EQ(execute(), E_FAIL);
    EXPECT_TRUE(has_text(m_messages.get(), L"Cannot open library " + relative));
}

// ---- the script operations -------------------------------------------------------------------------

// The runner's results are kept when a flag is set or the host's environment does not run in
// the background; elements without the result interface never.
TEST_F(ScriptRunTest, RunScriptInHostFiltersTheRunnersResults)
{
    // The runner adds one element without the interface to each list. In the first row it returns
    // 3 and the tool keeps both real results; in the second it returns 5 and the three with a flag
    // stay; in the third nothing does.
    const struct {
        bool background;
        std::vector<std::array<bool, 3>> flags;
        LONG kept;
    } rows[] = {
        {false, {{false, false, false}, {true, false, false}}, 2},
        {true, {{false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}}, 3},
        {true, {{false, false, false}}, 0},
    };
    // The upper-case extension still counts as Python, so this goes to the runner.
    use_script(script_file(L"tool.PY"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kept);
        runner_state.results = row.flags;
        runner_state.plain_element = true;
        com_ptr<IGPPythonHost> host;
        // The setting is changed through a host object made here, yet it governs the tool's run,
        // so it is shared state and not private to one host.
        ASSERT_EQ(CreatePythonHost(host.put()), S_OK);
        com_ptr<IUnknown> environment;
        ASSERT_EQ(host->get_EnvironmentObject(environment.put()), S_OK);
        com_ptr<IGPEnvironmentSettings> settings = environment.as<IGPEnvironmentSettings>();
        ASSERT_TRUE(settings);
        settings->put_RunInBackground(row.background ? VARIANT_TRUE : VARIANT_FALSE);
        com_ptr<IArray> results;
        unique_bstr location;
        ASSERT_EQ(m_held.as<IGPScriptToolImpl>()->RunScriptInHost(bstr(wide(m_folder.path())).get(), VARIANT_FALSE,
                                                                  VARIANT_FALSE, nullptr, results.put(), location.put()),
                  S_OK);
        ASSERT_TRUE(results);
        // Starts at -1 so that a count that was never written cannot pass for the 0 of the last
        // row.
        LONG count = -1;
        results->get_Count(&count);
        EXPECT_EQ(count, row.kept);
        // Put back at the end of the row, because the shared setting would otherwise carry over to
        // later tests.
        settings->put_RunInBackground(VARIANT_FALSE);
    }
    // Not Python: the location only.
    runner_state.scripts.clear();
    use_script(script_file(L"tool.sh"));
    com_ptr<IArray> results;
    unique_bstr location;
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->RunScriptInHost(bstr(wide(m_folder.path())).get(), VARIANT_FALSE,
                                                              VARIANT_FALSE, nullptr, results.put(), location.put()),
              S_OK);
    // Success with no result list: a caller has to check the pointer as well as the HRESULT.
    EXPECT_FALSE(results);
    EXPECT_NE(wide(location.get()).find(L"tool.sh"), std::wstring::npos);
    EXPECT_TRUE(runner_state.scripts.empty());
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->RunScriptInHost(nullptr, VARIANT_FALSE, VARIANT_FALSE, nullptr, nullptr,
                                                              location.put()),
              E_POINTER);
}

// A rewrite replaces the script through a new file; in a folder that cannot be written the
// old script stays, byte for byte.
TEST_F(ScriptRunTest, RewriteScriptFileKeepsTheScriptWhenTheWriteFails)
{
    const std::wstring path = script_file(L"edit.py", "print('old')\n");
    use_script(path);
    ASSERT_EQ(m_held.as<IGPScriptToolImpl>()->RewriteScriptFile(bstr(L"target").get(), VARIANT_FALSE, VARIANT_FALSE), S_OK);
    EXPECT_EQ(read_file(m_folder.path() / "edit.py"), "print('rewritten')\n");

    // A folder without write permission; permission bits do not stop root, whose script then
    // lies in a file system nothing can be written to.
    const fs::path locked = m_folder.path() / "locked";
    fs::create_directories(locked);
    fs::path kept = locked / "keep.py";
    // Written before the folder loses its write permission; afterwards the file could not be
    // created.
    std::ofstream(kept, std::ios::binary) << "print('kept')\n";
    // Read and execute still let the script be found and read, so the failure comes from writing
    // the new file and not from reading the old one.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    if (::geteuid() == 0)
        kept = "/proc/version";
    // Read from whichever file was chosen above, so the comparison holds for root and for other
    // users.
    const std::string before = read_file(kept);
    use_script(wide(kept));
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->RewriteScriptFile(bstr(L"target").get(), VARIANT_FALSE, VARIANT_FALSE), E_FAIL);
    com_ptr<IErrorInfo> info;
    EXPECT_EQ(GetErrorInfo(0, info.put()), S_OK);
    EXPECT_EQ(read_file(kept), before);
    // Gives write permission back, without which the scratch folder's content could not be
    // deleted.
    fs::permissions(locked, fs::perms::owner_all, fs::perm_options::replace);

    // Anything but S_OK from the runner changes nothing.
    runner_state.rewrite_result = S_FALSE;
    use_script(path);
    // The runner's S_FALSE is passed on as it is, though the fake hands out a text with it.
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->RewriteScriptFile(bstr(L"t").get(), VARIANT_FALSE, VARIANT_FALSE), S_FALSE);
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->RewriteScriptFile(nullptr, VARIANT_FALSE, VARIANT_FALSE), E_POINTER);

    // An embedded script takes the new text in its own form.
    runner_state.rewrite_result = S_OK;
    // The script path set above is still there; the embedded text takes precedence over it as the
    // target of the rewrite.
    fields()->SetEmbeddedScript(L"print('inside')\n");
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->RewriteScriptFile(bstr(L"t").get(), VARIANT_FALSE, VARIANT_FALSE), S_OK);
    // The tool has no password, so its own form is the plain text.
    EXPECT_EQ(wide(fields()->EmbeddedScript()), L"print('rewritten')\n");
}

TEST_F(ScriptRunTest, InspectScriptHandsTheScriptToTheExecutor)
{
    VARIANT value{};
    // A fresh tool has neither an embedded script nor a path, so there is nothing to inspect.
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->InspectScript(&value), E_FAIL);
    use_script(L"/somewhere/tool.py");
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->InspectScript(&value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    ASSERT_EQ(executor_state.inspected.size(), 1u);
    // For a script file the executor is given the path itself, not the content. The file need not
    // exist for this call, as this made-up path shows.
    EXPECT_EQ(executor_state.inspected[0], L"/somewhere/tool.py");
    EXPECT_EQ(m_held.as<IGPScriptToolImpl>()->InspectScript(nullptr), E_POINTER);
}

}  // namespace
