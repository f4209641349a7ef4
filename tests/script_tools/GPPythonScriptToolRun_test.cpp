// The Python script tool's calls into Python: PYTHONPATH, the working directory, validation
// with the runner's update and messages, runs with their cancel, output and host rules, and
// the frame put back whatever a call gives.
#include <algorithm>

#include "host/cartocore/ScopedEnableInGPTContext.h"
#include "host/framework/parameter_controls.h"
#include "python_tool_fixture.h"
#include "runtime_support/GPSwitchDir.h"
#include "vorn_toolbox/class_ids.h"

namespace {

using namespace python_tool_test;

// What each call saw goes to "calls.log" beside the module: the real PYTHONPATH (read from
// the process's environment, not Python's copy taken at start) and the working directory.
constexpr const char* run_module = R"PY(
import ctypes
import os

import lumrapy

_libc = ctypes.CDLL(None)
_libc.getenv.restype = ctypes.c_char_p
LOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "calls.log")


def _log(text):
    with open(LOG, "a") as log:
        log.write(text + "\n")


def _python_path():
    value = _libc.getenv(b"PYTHONPATH")
    return value.decode() if value is not None else "<unset>"


class Tool:
    def getParameterInfo(self):
        first = lumrapy.Parameter(name="in_text", displayName="Input", datatype="GPString", value="hello")
        second = lumrapy.Parameter(name="out_text", datatype="GPString", parameterType="Derived",
                                   direction="Output")
        return [first, second]

    def updateParameters(self, parameters):
        _log("update " + os.getcwd())
        if parameters[0].valueAsText == "raise":
            raise ValueError("bad input text")

    def updateMessages(self, parameters):
        if parameters[0].valueAsText == "wrong":
            parameters[0].setErrorMessage("wrong input")

    def execute(self, parameters, messages):
        _log("execute " + _python_path())
        messages.addMessage("ran " + parameters[0].valueAsText)


class Outputs:
    def getParameterInfo(self):
        return [lumrapy.Parameter(name="out_file", datatype="DEFile", direction="Output",
                                  value=os.path.join(os.path.dirname(LOG), "existing.txt"))]

    def execute(self, parameters, messages):
        _log("execute outputs")


class Keeper(Outputs):
    keepsOutputs = True
)PY";

// A plain copy of one message, usable after the COM objects it came from are released.
struct message_row {
    LONG type;
    std::wstring text;
};

// Copies the messages in list order. A null list or a failing count gives no rows, just like an
// empty list, so tests that loop over the rows assert their number first.
std::vector<message_row> rows_of(IGPMessages* messages)
{
    std::vector<message_row> rows;
    LONG count = 0;
    if (messages == nullptr || FAILED(messages->get_Count(&count)))
        return rows;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        messages->GetMessage(i, message.put());
        // The type starts at -1, so a get_Type that fails to write it does not pass for a real
        // type.
        LONG type = -1;
        unique_bstr text;
        message->get_Type(&type);
        message->get_Description(text.put());
        rows.push_back({type, wide(text.get())});
    }
    return rows;
}

// Matches the whole description exactly and ignores the message's type.
bool has_text(IGPMessages* messages, const std::wstring& text)
{
    const auto rows = rows_of(messages);
    return std::any_of(rows.begin(), rows.end(), [&](const message_row& row) { return row.text == text; });
}

// Changes the value object that get_Value hands out and puts nothing back, so it relies on that
// object being the parameter's own. The ASSERT macros return from the function they stand in, so a
// failure here ends this helper while the calling test goes on.
void set_text(IArray* parameters, LONG index, const wchar_t* text)
{
    com_ptr<IUnknown> element;
    ASSERT_EQ(parameters->get_Element(index, element.put()), S_OK);
    com_ptr<IGPValue> value;
    ASSERT_EQ(element.as<IGPParameter>()->get_Value(value.put()), S_OK);
    com_ptr<IGPMessage> problem;
    ASSERT_EQ(value->SetAsText(bstr(text).get(), problem.put()), S_OK);
}

// Tests either run the Python classes of the module that SetUp writes, picked by the tool's name,
// or put a fake_runner in place of the real runner to control what a call returns. With the
// module, calls() tells what Python saw; with the fake, its hooks and counters do.
class GPPythonScriptToolRunTest : public PythonScriptToolTest {
protected:
    void SetUp() override { m_module = write("box/toolbox.pyt", run_module); }

    // A tool of class `name` of the module, owned by a toolbox at `toolbox` when given.
    com_ptr<IGPPythonScriptTool> module_tool(const wchar_t* name = L"Tool", const std::wstring& toolbox = {})
    {
        // The owner is a member so that it lives as long as the fixture. Without a toolbox
        // argument the tool gets whatever owner an earlier call left, which is null in a test that
        // never gave one.
        if (!toolbox.empty())
            m_owner.attach(new path_toolbox(toolbox));
        com_ptr<IGPPythonScriptTool> tool = new_tool(m_owner.get());
        EXPECT_EQ(tool->put_ToolboxPath(bstr(m_module).get()), S_OK);
        EXPECT_EQ(tool.as<IGPTool>()->put_Name(bstr(name).get()), S_OK);
        return tool;
    }
    com_ptr<IArray> parameters_of(IGPPythonScriptTool* tool)
    {
        com_ptr<IArray> parameters;
        // What follows << is evaluated on failure only, so a passing call leaves the error info
        // untouched.
        EXPECT_EQ(com_query<IGPTool>(tool)->get_ParameterInfo(parameters.put()), S_OK) << text::to_utf8(take_error_text());
        return parameters;
    }
    // S_OK is expected even when validation finds errors: those come back in the message list, as
    // with the input "raise", and not in the result code.
    com_ptr<IGPMessages> validate(IGPPythonScriptTool* tool, IArray* parameters, VARIANT_BOOL update = VARIANT_TRUE)
    {
        com_ptr<IGPMessages> messages;
        EXPECT_EQ(com_query<IGPTool>(tool)->Validate(parameters, update, nullptr, messages.put()), S_OK);
        return messages;
    }
    // Returns the lines of the log, oldest first. The module ends every line with a line feed, and
    // after the last one start equals the log's size, so no empty line is added: "update
    // /x\nexecute y\n" gives two lines.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::string log = read("box/calls.log");
        std::size_t start = 0;
        while (start < log.size()) {
            const std::size_t end = log.find('\n', start);
            lines.push_back(log.substr(start, end - start));
            start = end == std::string::npos ? log.size() : end + 1;
        }
        return lines;
    }
    // Zero begun and zero ended also balance, so tests that expect a run, or expect none, check
    // the number begun as well.
    void expect_balanced_runs()
    {
        EXPECT_EQ(framework::python_host::in_process_runs_begun(), framework::python_host::in_process_runs_ended());
    }

    // Full path of the module; calls.log is written to the same folder.
    std::wstring m_module;
    com_ptr<IGPToolCache> m_owner;
};

TEST_F(GPPythonScriptToolRunTest, ParametersComeFromTheRunnerOnceAndAsFreshClones)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> first = parameters_of(tool.get());
    com_ptr<IArray> second = parameters_of(tool.get());
    ASSERT_TRUE(first && second);
    LONG count = 0;
    first->get_Count(&count);
    EXPECT_EQ(count, 2);
    com_ptr<IUnknown> a;
    com_ptr<IUnknown> b;
    first->get_Element(0, a.put());
    second->get_Element(0, b.put());
    // Different objects for the same definition mean that one caller's edits do not show in the
    // parameters another caller received.
    EXPECT_NE(a.get(), b.get());

    // A class the module lacks gives the runner's text as error info, and nothing is kept.
    com_ptr<IGPPythonScriptTool> missing = module_tool(L"NoSuchTool");
    com_ptr<IArray> none;
    EXPECT_TRUE(FAILED(missing.as<IGPTool>()->get_ParameterInfo(none.put())));
    EXPECT_FALSE(take_error_text().empty());
    EXPECT_FALSE(none);
}

// A tool aggregated by an outer tool takes its definitions from the outer tool.
TEST_F(GPPythonScriptToolRunTest, AnAggregatedToolAsksTheOuterToolForItsParameters)
{
    // The outer tool of a COM aggregation: it counts how often it is asked for definitions and
    // holds the inner tool.
    struct outer_tool final : runtime_test::fake_object<IGPTool> {
        int asked = 0;
        com_ptr<IUnknown> inner;
        STDMETHODIMP QueryInterface(REFIID iid, void** object) override
        {
            // Under the rules of aggregation the outer object answers for IUnknown, which is the
            // identity of the whole, and here for IGPTool too. Other interfaces come from the
            // inner tool.
            if (iid == uuidof<IGPTool>() || iid == IID_IUnknown)
                return fake_object::QueryInterface(iid, object);
            // inner is still null while CreateInstance runs, so a query made during construction
            // must get E_NOINTERFACE and not follow a null pointer.
            return inner ? inner->QueryInterface(iid, object) : E_NOINTERFACE;
        }
        STDMETHODIMP get_ParameterInfo(IArray** parameters) override
        {
            ++asked;
            com_ptr<IArray> list = make_framework<IArray>(CLSID_Array);
            list->Add(make_framework<IGPParameter>(CLSID_GPParameter).get());
            *parameters = list.detach();
            return S_OK;
        }
        STDMETHODIMP get_Name(BSTR* n) override { return (*n = SysAllocString(L"Outer")) ? S_OK : E_OUTOFMEMORY; }
        STDMETHODIMP get_Toolbox(IWerkbin** t) override { return *t = nullptr, S_OK; }
        STDMETHODIMP get_HelpContext(LONG* c) override { return *c = 0, S_OK; }
// The rest of the interface answers E_NOTIMPL, so apart from the definitions the inner tool can
// learn only a name, a null toolbox and a help context from the outer one.
#define NOT_USED(sig) STDMETHODIMP sig override { return E_NOTIMPL; }
        NOT_USED(put_Name(BSTR))
        NOT_USED(get_DisplayName(BSTR*))
        NOT_USED(put_DisplayName(BSTR))
        NOT_USED(get_Description(BSTR*))
        NOT_USED(put_Description(BSTR))
        NOT_USED(get_Category(BSTR*))
        NOT_USED(put_Category(BSTR))
        NOT_USED(get_ToolType(LONG*))
        NOT_USED(get_IsValid(VARIANT_BOOL*))
        NOT_USED(get_IsDeleted(VARIANT_BOOL*))
        NOT_USED(get_CanEdit(VARIANT_BOOL*))
        NOT_USED(get_KindFlag(LONG*))
        NOT_USED(get_KindObject(IUnknown**))
        NOT_USED(CommitToToolbox())
        NOT_USED(Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages**))
        NOT_USED(Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*))
        NOT_USED(ReservedOperation())
        NOT_USED(GetOutputLayerFile(IGPParameter*, IUnknown**))
        NOT_USED(get_PathName(BSTR*))
        NOT_USED(get_RelativePaths(VARIANT_BOOL*))
        NOT_USED(put_RelativePaths(VARIANT_BOOL))
        NOT_USED(get_HelpFile(BSTR*))
        NOT_USED(put_HelpFile(BSTR))
        NOT_USED(put_HelpContext(LONG))
#undef NOT_USED
    };
    auto* outer = new outer_tool;
    GPPythonScriptTool* inner = nullptr;
    ASSERT_NE(GPPythonScriptTool::CreateInstance(nullptr, outer->unknown(), &inner), nullptr);
    // The outer object must hold the inner one by its own unknown. Other interfaces of an
    // aggregated object count their references on the outer object, so holding one of those would
    // make the outer tool keep itself alive.
    outer->inner.attach(inner->GetOwnUnknown());
    com_ptr<IArray> parameters;
    // The call goes straight to the inner object; through the outer tool's IGPTool the outer
    // method would answer and nothing would be tested.
    ASSERT_EQ(inner->get_ParameterInfo(parameters.put()), S_OK) << text::to_utf8(take_error_text());
    LONG count = 0;
    parameters->get_Count(&count);
    // The outer tool's list has one definition, so a count of 1 together with asked at 1 shows
    // where the list came from.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(outer->asked, 1);
    // The inner tool goes first, while the outer object it refers to still exists; the last line
    // then drops the reference the test has held since new.
    outer->inner = nullptr;
    outer->Release();
}

// Kept as the tools have always done it: PYTHONPATH that was unset stays extended, by the
// same text however often; a set PYTHONPATH gets its value back after every call, the
// nested question of Execute included.
TEST_F(GPPythonScriptToolRunTest, PythonPathIsExtendedByTheNormalizedToolboxPathAndPutBack)
{
    // The step into "old" and back cancels out, so boxes/old/../Demo.tbx has to become
    // boxes/Demo.tbx.
    const std::wstring toolbox = wide(folder() / "boxes" / "old" / ".." / "Demo.tbx");
    const std::string normalized = (folder() / "boxes" / "Demo.tbx").string();
    com_ptr<IGPPythonScriptTool> tool = module_tool(L"Tool", toolbox);
    com_ptr<IArray> parameters = parameters_of(tool.get());
    EXPECT_EQ(object_of(tool.get())->GetNormalizedToolboxPath(), text::from_utf8(normalized));
    {
        // The variable is unset for this block only, and the check after the block shows the
        // former value is back.
        system_test::scoped_variable unset(L"PYTHONPATH", nullptr);
        validate(tool.get(), parameters.get());
        // The colon comes first because the extension is appended to a value that was not there.
        EXPECT_EQ(python_path(), ":" + normalized);
        // The second call finds the extension already in place; adding it again would give the
        // path twice.
        validate(tool.get(), parameters.get());
        EXPECT_EQ(python_path(), ":" + normalized) << "not longer";
    }
    const std::string stub = VORN_PYTHON_STUB_DIR;
    EXPECT_EQ(python_path(), stub);
    // The second round starts from the value the first one put back, so anything a call left
    // behind would add up here.
    for (int round = 0; round < 2; ++round) {
        validate(tool.get(), parameters.get());
        EXPECT_EQ(python_path(), stub);
        const com_ptr<IGPMessages> messages = make_framework<IGPMessages>(CLSID_GPMessages);
        EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
        EXPECT_EQ(python_path(), stub);
    }
    // Inside the run, the value is the one extension of this call, not the nested one's.
    const auto lines = calls();
    ASSERT_FALSE(lines.empty());
    // The last log line is the one execute wrote. Had the nested extension stayed in force, the
    // normalized path would stand in it twice.
    EXPECT_EQ(lines.back(), "execute " + stub + ":" + normalized);
    expect_balanced_runs();
}

TEST_F(GPPythonScriptToolRunTest, TheWorkingDirectoryStaysForAModuleFileAndComesBackAfterARaise)
{
    const std::wstring before = CurrentDirectory();
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters = parameters_of(tool.get());
    validate(tool.get(), parameters.get());
    ASSERT_FALSE(calls().empty());
    // The toolbox path names a file here, so Python must see the directory the test itself runs
    // in.
    EXPECT_EQ(calls().back(), "update " + text::to_utf8(before));
    set_text(parameters.get(), 0, L"raise");
    // The update now raises inside Python, and the directory must be unchanged on this way out
    // too.
    com_ptr<IGPMessages> messages = validate(tool.get(), parameters.get());
    EXPECT_EQ(CurrentDirectory(), before);
}

// A toolbox path that is a folder becomes the working directory for the call; a fake runner
// tells where it ran, since the real one loads modules from files only.
TEST_F(GPPythonScriptToolRunTest, AFolderToolboxPathIsTheWorkingDirectoryOfTheCall)
{
    const std::wstring before = CurrentDirectory();
    // The runner's hook writes to this variable by reference, so it is declared before the tool
    // and outlives it.
    std::wstring seen;
    com_ptr<IGPPythonScriptTool> tool;
    {
        // The fake class is registered only while new_tool runs. That is enough because the tool
        // creates its runner as it is built and keeps it; the other tests with a fake runner use
        // the same pattern.
        runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [&] {
            auto* runner = new fake_runner;
            runner->update = [&](IArray*) {
                seen = CurrentDirectory();
                return S_OK;
            };
            return runner->unknown();
        });
        tool = new_tool();
    }
    // The current directory is reported with symbolic links resolved, so the expected path is
    // resolved too. Otherwise a temporary folder reached through a link would make the comparison
    // fail.
    const fs::path box = fs::canonical(folder()) / "box";
    ASSERT_EQ(tool->put_ToolboxPath(bstr(wide(box)).get()), S_OK);
    com_ptr<IArray> parameters = parameters_of(tool.get());
    validate(tool.get(), parameters.get());
    EXPECT_EQ(seen, wide(box));
    EXPECT_EQ(CurrentDirectory(), before);
}

TEST_F(GPPythonScriptToolRunTest, ARaisingUpdateGivesItsTextToEveryParameter)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters = parameters_of(tool.get());
    set_text(parameters.get(), 0, L"raise");
    com_ptr<IGPMessages> messages = validate(tool.get(), parameters.get());
    const auto rows = rows_of(messages.get());
    // The module defines two parameters, hence two messages. Without this check the loop below
    // would pass on an empty list.
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_EQ(row.type, vorn_gp_message_error);
        EXPECT_EQ(row.text, L"ValueError: bad input text");
    }
    com_ptr<IGPMessage> first;
    messages->GetMessage(0, first.put());
    // Starts at 0 so that the expected 1 can only have come from get_ErrorCode.
    LONG code = 0;
    first->get_ErrorCode(&code);
    EXPECT_EQ(code, 1);
}

// Without a string list in the error info the text is the fallback, and a tool without
// parameters still gets one message.
TEST_F(GPPythonScriptToolRunTest, AFailedUpdateWithoutTextGivesTheFallbackOnceForNoParameters)
{
    com_ptr<IGPPythonScriptTool> tool;
    {
        runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [] {
            auto* runner = new fake_runner;
            // The hook fails without setting any error info, so there is no text to pass on.
            runner->update = [](IArray*) { return E_FAIL; };
            return runner->unknown();
        });
        tool = new_tool();
    }
    com_ptr<IArray> parameters = parameters_of(tool.get());
    com_ptr<IGPMessages> messages = validate(tool.get(), parameters.get());
    const auto rows = rows_of(messages.get());
    // One message per parameter would give none here, since the fake runner supplies no
    // definitions in this test; the failure must still be reported once.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, L"UpdateParameters error");
}

TEST_F(GPPythonScriptToolRunTest, ValidationCopiesDependenciesAndFillsADerivedOutput)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters = parameters_of(tool.get());
    const com_ptr<IEnumBSTR> names = make_framework<IEnumBSTR>(CLSID_StrArray);
    ASSERT_TRUE(names);
    // The dependency is written in capitals while the parameter is called "in_text", so the lookup
    // has to ignore case.
    ASSERT_EQ(names.as<IEnumBSTRAdd>()->Add(bstr(L"IN_TEXT").get()), S_OK);
    com_ptr<IUnknown> element;
    ASSERT_EQ(parameters->get_Element(1, element.put()), S_OK);
    ASSERT_EQ(element.as<IGPParameterEdit>()->putref_ParameterDependencies(names.get()), S_OK);
    set_text(parameters.get(), 0, L"abc");
    com_ptr<IGPMessages> messages = validate(tool.get(), parameters.get());
    ASSERT_TRUE(messages);
    com_ptr<IGPValue> value;
    // element is the very parameter that was validated, so its value shows what Validate wrote
    // into it: the derived "out_text" has taken the "abc" of the parameter it depends on.
    ASSERT_EQ(element.as<IGPParameter>()->get_Value(value.put()), S_OK);
    unique_bstr text;
    ASSERT_EQ(value->GetAsText(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"abc");

    // Without update nothing is derived.
    set_text(parameters.get(), 0, L"xyz");
    // The input now says "xyz", but with update off the output must keep the "abc" of the earlier
    // validation.
    validate(tool.get(), parameters.get(), VARIANT_FALSE);
    ASSERT_EQ(element.as<IGPParameter>()->get_Value(value.put()), S_OK);
    ASSERT_EQ(value->GetAsText(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"abc");
}

TEST_F(GPPythonScriptToolRunTest, ExecuteRunsTheClassAndItsMessagesArrive)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters = parameters_of(tool.get());
    const com_ptr<IGPMessages> messages = make_framework<IGPMessages>(CLSID_GPMessages);
    // Set beforehand so that the check after the run can tell that Execute cleared it; unset and
    // empty both count as cleared.
    SetEnvironmentVariableW(L"GP_PROXY_OPS", L"TRUE");
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
    // The text joins the class's "ran " to the default value "hello", so it proves that the
    // parameters reached Python and the messages came back.
    EXPECT_TRUE(has_text(messages.get(), L"ran hello"));
    EXPECT_EQ(python_path(), VORN_PYTHON_STUB_DIR);
    const char* proxy = ::getenv("GP_PROXY_OPS");
    EXPECT_TRUE(proxy == nullptr || std::string(proxy).empty());
    // Execute validates first, and that opens no run at the host, so the count is exactly one.
    EXPECT_EQ(framework::python_host::in_process_runs_begun(), 1);
    expect_balanced_runs();
}

TEST_F(GPPythonScriptToolRunTest, AValidationErrorStopsTheRunWithSFalse)
{
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters = parameters_of(tool.get());
    // This input makes updateMessages set an error on the first parameter, while updateParameters
    // still succeeds.
    set_text(parameters.get(), 0, L"wrong");
    const com_ptr<IGPMessages> messages = make_framework<IGPMessages>(CLSID_GPMessages);
    // S_FALSE is a success code, so a caller that tests with FAILED alone does not notice that the
    // tool never ran.
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_FALSE);
    EXPECT_TRUE(has_text(messages.get(), L"wrong input"));
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    // Update lines are allowed, because validation did call Python.
    for (const auto& line : calls())
        EXPECT_EQ(line.rfind("execute", 0), std::string::npos) << line;
    EXPECT_EQ(framework::python_host::in_process_runs_begun(), 0);
}

// Messages of type 100 and 200 stop the run as errors do; only messages that are not
// informational reach the caller.
TEST_F(GPPythonScriptToolRunTest, AMessageOfTypeTwoHundredStopsTheRun)
{
    for (const LONG type : {100, 200}) {
        SCOPED_TRACE(type);
        // This pointer owns nothing: the runner stays alive through the tool, so it may be used
        // only as long as the tool exists.
        fake_runner* runner = nullptr;
        com_ptr<IGPPythonScriptTool> tool;
        {
            runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [&] {
                runner = new fake_runner;
                runner->update_messages = [type](IGPMessages* messages) {
                    // The message is added as a warning and then given the type under test. An
                    // added message goes to the end of the list, so it is found at count - 1.
                    messages->AddWarning(bstr(L"stopping").get());
                    com_ptr<IGPMessage> last;
                    LONG count = 0;
                    messages->get_Count(&count);
                    messages->GetMessage(count - 1, last.put());
                    return last->put_Type(type);
                };
                return runner->unknown();
            });
            tool = new_tool();
        }
        com_ptr<IArray> parameters = parameters_of(tool.get());
        const com_ptr<IGPMessages> messages = make_framework<IGPMessages>(CLSID_GPMessages);
        EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_FALSE);
        EXPECT_EQ(runner->runs, 0);
        const auto rows = rows_of(messages.get());
        // The caller's list must hold the stopping message and nothing else.
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].text, L"stopping");
    }
}

TEST_F(GPPythonScriptToolRunTest, ACancelBeforeOrAfterTheRunGivesEAbortWithItsMessage)
{
    const com_ptr<ITrackCancel> cancel = make_framework<ITrackCancel>(CLSID_CancelTracker);
    fake_runner* runner = nullptr;
    com_ptr<IGPPythonScriptTool> tool;
    {
        runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [&] {
            runner = new fake_runner;
            return runner->unknown();
        });
        tool = new_tool();
    }
    com_ptr<IArray> parameters = parameters_of(tool.get());

    // With the tracker cancelled beforehand, Execute must give up before it reaches the runner, as
    // the run count of 0 shows.
    cancel->Cancel();
    com_ptr<IGPMessages> messages = make_framework<IGPMessages>(CLSID_GPMessages);
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), cancel.get(), nullptr, messages.get()), E_ABORT);
    EXPECT_TRUE(has_text(messages.get(), L"Canceled function"));
    EXPECT_EQ(runner->runs, 0);

    // Without the reset the second Execute would also stop early and the check after the run would
    // never be reached.
    cancel->Reset();
    // The hook returns the result of Cancel itself, so the E_ABORT expected below comes from
    // looking at the tracker after the run, not from the runner failing.
    runner->run = [&](IGPMessages*) { return cancel->Cancel(); };
    // A new list is used so that the message found below cannot be the one from the first attempt.
    messages = make_framework<IGPMessages>(CLSID_GPMessages);
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), cancel.get(), nullptr, messages.get()), E_ABORT);
    EXPECT_TRUE(has_text(messages.get(), L"Canceled function"));
    EXPECT_EQ(runner->runs, 1);
    // The runner's own begin and end must pair up as the host's do, although the run was cancelled
    // in between.
    EXPECT_EQ(runner->begun, runner->ended);
    expect_balanced_runs();
}

// An existing output stops the run before Python is called, and the proxy setting is reset;
// a class that keeps its outputs runs and leaves the file.
TEST_F(GPPythonScriptToolRunTest, AnExistingOutputIsDeletedUnlessTheClassKeepsOutputs)
{
    // Both classes name this file as the default value of their output parameter, so it has to
    // exist before either tool runs.
    write("box/existing.txt", "kept");
    {
        com_ptr<IGPPythonScriptTool> tool = module_tool(L"Outputs");
        com_ptr<IArray> parameters = parameters_of(tool.get());
        const com_ptr<IGPMessages> messages = make_framework<IGPMessages>(CLSID_GPMessages);
        SetEnvironmentVariableW(L"GP_PROXY_OPS", L"TRUE");
        EXPECT_TRUE(FAILED(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get())));
        const char* proxy = ::getenv("GP_PROXY_OPS");
        EXPECT_TRUE(proxy == nullptr || std::string(proxy).empty()) << "reset on the deletion's failure";
        // Both blocks share calls.log, so an empty log here also means that the line checked in
        // the second block was written by Keeper.
        EXPECT_TRUE(calls().empty()) << "Python was not called";
        EXPECT_TRUE(fs::exists(folder() / "box" / "existing.txt"));
        EXPECT_EQ(framework::python_host::in_process_runs_begun(), 0);
    }
    {
        // Keeper inherits everything from Outputs and adds only keepsOutputs = True, so that flag
        // alone accounts for the different outcome.
        com_ptr<IGPPythonScriptTool> tool = module_tool(L"Keeper");
        com_ptr<IArray> parameters = parameters_of(tool.get());
        const com_ptr<IGPMessages> messages = make_framework<IGPMessages>(CLSID_GPMessages);
        EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK)
            << text::to_utf8(take_error_text());
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls().back(), "execute outputs");
        EXPECT_TRUE(fs::exists(folder() / "box" / "existing.txt"));
    }
    expect_balanced_runs();
}

// The host's end of the run follows its begin on every path: a refused random number
// generator and a failed begin included.
TEST_F(GPPythonScriptToolRunTest, TheHostsRunIsClosedOnEveryPath)
{
    fake_runner* runner = nullptr;
    com_ptr<IGPPythonScriptTool> tool;
    {
        runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [&] {
            runner = new fake_runner;
            // The refusal comes after the host's run has begun and before the runner runs: one run
            // begun, none carried out, and the run must still be ended.
            runner->random_generator = [] { return E_INVALIDARG; };
            return runner->unknown();
        });
        tool = new_tool();
    }
    com_ptr<IArray> parameters = parameters_of(tool.get());
    // The message list is null here, and the refusal must still come back as the result code.
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(runner->runs, 0);
    EXPECT_EQ(framework::python_host::in_process_runs_begun(), 1);
    expect_balanced_runs();

    // Clears the hook so that the next failure can come from the host's begin alone.
    runner->random_generator = nullptr;
    framework::python_host::set_begin_in_process_run_result(E_FAIL);
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(runner->runs, 0);
    // The host counts a begin that failed as well, so the total is 2, and the balance below
    // requires an end for that one too.
    EXPECT_EQ(framework::python_host::in_process_runs_begun(), 2);
    expect_balanced_runs();
    EXPECT_EQ(runner->begun, runner->ended);
}

// The environment's background switch is off while the runner runs and back afterwards.
TEST_F(GPPythonScriptToolRunTest, TheRunSwitchesTheBackgroundSettingOffForItsLength)
{
    const com_ptr<IGPEnvironmentManager> environment = make_framework<IGPEnvironmentManager>(CLSID_GPEnvironmentManager);
    const com_ptr<IGPEnvironmentSettings> settings = environment.as<IGPEnvironmentSettings>();
    ASSERT_TRUE(settings);
    ASSERT_EQ(settings->put_RunInBackground(VARIANT_TRUE), S_OK);
    // Starts at the opposite of the expected value, so the check passes only if the hook really
    // ran and read the setting; after, further down, is set up the same way.
    VARIANT_BOOL during = VARIANT_TRUE;
    com_ptr<IGPPythonScriptTool> tool;
    {
        runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [&] {
            auto* runner = new fake_runner;
            // The setting is read from inside the run through the same environment object that is
            // passed to Execute. The hook holds references to locals declared before the tool, so
            // they outlive it.
            runner->run = [&](IGPMessages*) { return settings->get_RunInBackground(&during); };
            return runner->unknown();
        });
        tool = new_tool();
    }
    com_ptr<IArray> parameters = parameters_of(tool.get());
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, environment.get(), nullptr), S_OK);
    EXPECT_EQ(during, VARIANT_FALSE);
    VARIANT_BOOL after = VARIANT_FALSE;
    ASSERT_EQ(settings->get_RunInBackground(&after), S_OK);
    EXPECT_EQ(after, VARIANT_TRUE);
}

// Without the Python host the definitions cannot be prepared nor a run opened: both fail
// with a clear error and no Python runs.
TEST_F(GPPythonScriptToolRunTest, WithoutAHostTheCallsThatNeedItFailCleanly)
{
    framework::python_host::set_provider_available(false);
    com_ptr<IGPPythonScriptTool> tool = module_tool();
    com_ptr<IArray> parameters;
    // The two calls fail with different codes: E_FAIL with a text for the definitions,
    // E_UNEXPECTED for Execute.
    EXPECT_EQ(tool.as<IGPTool>()->get_ParameterInfo(parameters.put()), E_FAIL);
    EXPECT_EQ(take_error_text(), L"The Python script tool has no Python host");
    EXPECT_FALSE(parameters);
    EXPECT_EQ(tool.as<IGPTool>()->Execute(nullptr, nullptr, nullptr, nullptr), E_UNEXPECTED);
    take_error_text();
    for (const auto& line : calls())
        EXPECT_EQ(line.rfind("execute", 0), std::string::npos) << line;

    // Once a host can be had, the same tool works.
    framework::python_host::set_provider_available(true);
    // The failed attempt must not be remembered: the same tool object has to ask again and now get
    // its definitions.
    EXPECT_EQ(tool.as<IGPTool>()->get_ParameterInfo(parameters.put()), S_OK) << text::to_utf8(take_error_text());
    const com_ptr<IGPMessages> messages = make_framework<IGPMessages>(CLSID_GPMessages);
    EXPECT_EQ(tool.as<IGPTool>()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
    EXPECT_TRUE(has_text(messages.get(), L"ran hello"));
}

// Without a runner every call that needs one fails with a clear error.
TEST_F(GPPythonScriptToolRunTest, WithoutARunnerEachCallFailsCleanly)
{
    com_ptr<IGPPythonScriptTool> tool;
    {
        // The return type is spelled out because a lambda that returns only nullptr would give
        // std::nullptr_t, not an interface pointer.
        runtime_test::registered_class missing(CLSID_GPPythonToolRunner, []() -> IUnknown* { return nullptr; });
        tool = new_tool();
    }
    // The tool itself is still created without a runner; the calls that need one are where the
    // failure shows.
    ASSERT_EQ(object_of(tool.get())->ToolRunner(), nullptr);
    com_ptr<IArray> parameters;
    EXPECT_EQ(tool.as<IGPTool>()->get_ParameterInfo(parameters.put()), E_FAIL);
    EXPECT_EQ(take_error_text(), L"The Python script tool has no tool runner");
    unique_bstr layer;
    EXPECT_EQ(tool->GetSymbologyLayer(bstr(L"any").get(), layer.put()), E_FAIL);
    // Starts true so that the check below proves the output is set to false even though the call
    // fails.
    VARIANT_BOOL keeps = VARIANT_TRUE;
    EXPECT_EQ(tool->get_KeepsOutputs(&keeps), E_FAIL);
    EXPECT_EQ(keeps, VARIANT_FALSE);
    com_ptr<IGPMessages> messages;
    // Validate and Execute report a missing runner as E_UNEXPECTED, while the calls above give
    // E_FAIL.
    EXPECT_EQ(tool.as<IGPTool>()->Validate(nullptr, VARIANT_TRUE, nullptr, messages.put()), E_UNEXPECTED);
    EXPECT_EQ(tool.as<IGPTool>()->Execute(nullptr, nullptr, nullptr, nullptr), E_UNEXPECTED);
    take_error_text();
}

// Each definition without a control gets the framework's default by its data type and value;
// one that has a control keeps it.
TEST_F(GPPythonScriptToolRunTest, DefinitionsWithoutAControlGetTheDefaultOne)
{
    const com_ptr<IGPDataTypeFactory> types = make_framework<IGPDataTypeFactory>(CLSID_GPSimpleDataTypeFactory);
    // These helpers build the data types for the table: a plain type by name, a list of one member
    // type, and a composite of several types.
    const auto simple = [&](const wchar_t* name) {
        com_ptr<IGPDataType> type;
        EXPECT_EQ(types->GetDataType(bstr(name).get(), type.put()), S_OK);
        return type;
    };
    const auto multivalue_of = [&](IGPDataType* member) {
        com_ptr<IGPMultiValueType> type = make_framework<IGPMultiValueType>(CLSID_GPMultiValueType);
        type->putref_MemberDataType(member);
        return type.as<IGPDataType>();
    };
    const auto composite_of = [&](std::initializer_list<IGPDataType*> members) {
        com_ptr<IGPCompositeDataType> type = make_framework<IGPCompositeDataType>(CLSID_GPCompositeDataType);
        for (IGPDataType* member : members)
            type->AddDataType(member);
        return type.as<IGPDataType>();
    };
    // Makes a UID object from a class id by way of its text form. That text is 38 characters with
    // its braces, so with the terminator it takes 39 of the 40 units. VariantClear frees the
    // string allocated here.
    const auto uid_of = [](const CLSID& clsid) {
        com_ptr<IUID> uid = make_framework<IUID>(CLSID_UID);
        wchar_t text[40] = {};
        StringFromGUID2(clsid, text, 40);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(text);
        uid->put_Value(value);
        VariantClear(&value);
        return uid;
    };
    const com_ptr<IGPDataType> text_type = simple(L"GPString");
    const com_ptr<IGPDataType> long_type = simple(L"GPLong");
    const com_ptr<IGPDataType> list_type = multivalue_of(text_type.get());
    const com_ptr<IGPDataType> pair_type = composite_of({text_type.get(), long_type.get()});
    const CLSID own_control = guid_from_literal("0C1D2E3F-4A5B-4C6D-8E7F-901A2B3C4D5E");
    // One definition to prepare and the control expected for it. plain_value makes the value from
    // the text type whatever the definition's own type is, a null given means the definition
    // brings no control, and GUID_NULL as expected means no default applies.
    const struct row {
        const char* name;
        com_ptr<IGPDataType> type;
        bool with_value;
        bool plain_value;
        const CLSID* given;
        CLSID expected;
    } rows[] = {
        {"a plain type with a value", text_type, true, false, nullptr, CLSID_GPSingleValueControl},
        {"a plain type without a value", text_type, false, false, nullptr, GUID_NULL},
        {"a list holding a list of values", list_type, true, false, nullptr, CLSID_GPMultiValueControl},
        {"a list holding one plain value", list_type, true, true, nullptr, GUID_NULL},
        {"a composite of plain members", pair_type, true, false, nullptr, CLSID_GPCompositeControl},
        {"a composite with a composite member", composite_of({pair_type.get()}), true, false, nullptr, GUID_NULL},
        {"a control of its own", text_type, true, false, &own_control, own_control},
    };
    com_ptr<IArray> definitions = make_framework<IArray>(CLSID_Array);
    for (const row& r : rows) {
        const com_ptr<IGPParameterEdit> edit = make_framework<IGPParameterEdit>(CLSID_GPParameter);
        edit->putref_DataType(r.type.get());
        com_ptr<IGPValue> value;
        if (r.with_value)
            (r.plain_value ? text_type : r.type)->CreateValue(nullptr, value.put());
        // For the row without a value this passes null.
        edit->putref_Value(value.get());
        if (r.given != nullptr)
            edit->putref_ControlCLSID(uid_of(*r.given).get());
        definitions->Add(edit.get());
    }
    com_ptr<IGPPythonScriptTool> tool;
    {
        runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [&] {
            auto* runner = new fake_runner;
            // The runner hands out the list built above, which is declared before the tool and so
            // outlives the hook that refers to it.
            runner->definitions = [&](IArray** out) { return definitions.copy_to(out); };
            return runner->unknown();
        });
        tool = new_tool();
    }
    com_ptr<IArray> parameters = parameters_of(tool.get());
    // Definitions were added in table order, so index i names the same case in both.
    for (LONG i = 0; i < static_cast<LONG>(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].name);
        com_ptr<IUnknown> element;
        ASSERT_EQ(parameters->get_Element(i, element.put()), S_OK);
        com_ptr<IUID> control;
        ASSERT_EQ(element.as<IGPParameter>()->get_ControlCLSID(control.put()), S_OK);
        // A control object must be there even where GUID_NULL is expected, so "no default" means
        // an empty class id and not a missing object.
        ASSERT_TRUE(control);
        CLSID clsid{};
        ASSERT_EQ(control.as<IUIDClassID>()->get_ClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, rows[i].expected);
    }
}

// Validation runs in the tool context, except for the raster analysis toolbox's module,
// written with either separator.
TEST_F(GPPythonScriptToolRunTest, ValidationRunsInTheToolContextSaveForTheRasterAnalysisModule)
{
    // The last two rows name the same module, once with slashes and once with a drive, backslashes
    // and different capitals, so the match must ignore case as well as the kind of separator.
    const struct {
        const wchar_t* path;
        bool in_context;
    } rows[] = {
        {L"/apps/Resources/LumToolBox/Toolboxes/Other.tbx/toolbox.module.py", true},
        {L"/apps/Resources/LumToolBox/Toolboxes/Raster Analysis Tools.tbx/toolbox.module.py", false},
        {L"C:\\apps\\resources\\lumtoolbox\\toolboxes\\raster analysis tools.tbx\\TOOLBOX.MODULE.PY", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.path));
        // Starts at the opposite of what the row expects, so a hook that was never called fails
        // the test.
        bool seen = !row.in_context;
        com_ptr<IGPPythonScriptTool> tool;
        {
            runtime_test::registered_class fake(CLSID_GPPythonToolRunner, [&] {
                auto* runner = new fake_runner;
                runner->update_messages = [&](IGPMessages*) {
                    // The context is asked for during validation, from within the runner's message
                    // update.
                    seen = ScopedEnableInGPTContext::IsInGPTContext();
                    return S_OK;
                };
                return runner->unknown();
            });
            tool = new_tool();
        }
        // The path need not exist, because the fake runner loads no module.
        ASSERT_EQ(tool->put_ToolboxPath(bstr(row.path).get()), S_OK);
        com_ptr<IArray> parameters = parameters_of(tool.get());
        validate(tool.get(), parameters.get());
        EXPECT_EQ(seen, row.in_context);
        // Whichever way the row went, the context must not stay switched on after the call.
        EXPECT_FALSE(ScopedEnableInGPTContext::IsInGPTContext());
    }
}

}  // namespace
