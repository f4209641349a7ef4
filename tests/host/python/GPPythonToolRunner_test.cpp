// The tool runner of the embedded interpreter: parameter definitions from getParameterInfo,
// the calls of updateParameters, updateMessages and execute over views of the framework's
// parameters and messages, exits, kept views and calls from two threads.
#include "python_fixture.h"

#include <thread>
#include <vector>

namespace {

using namespace python_test;

// The text of the first parameter steers this toolbox, so a test picks a case by setting it:
// "exit" plus a number, "interrupt", "keep", "use kept" and "fail" each take their own branch in
// execute, and "raise" does so in updateParameters. The kept list belongs to the module, not the
// tool, so it can carry views from one call to the next.
constexpr const char* runner_toolbox = R"PY(
import sys

import lumrapy

kept = []


class Tool:
    def getParameterInfo(self):
        text = lumrapy.Parameter(name="in_text", displayName="Input Text", datatype="GPString", value="hello")
        count = lumrapy.Parameter(name="count", displayName="Count", datatype="Long", parameterType="Optional")
        result = lumrapy.Parameter(name="out_text", datatype="GPString", parameterType="Derived",
                                   direction="Output", symbology="/layers/out.lyr")
        return [text, count, result]

    def updateParameters(self, parameters):
        if parameters[0].valueAsText == "raise":
            raise ValueError("bad input text")
        parameters[2].value = parameters[0].valueAsText.upper()
        parameters[1].enabled = False

    def updateMessages(self, parameters):
        if parameters[1].valueAsText == "":
            parameters[1].setWarningMessage("no count given")
        parameters[0].setErrorMessage("always wrong")

    def execute(self, parameters, messages):
        text = parameters[0].valueAsText
        messages.addMessage("running with " + text)
        lumrapy.AddWarning("stub warning " + text)
        if text.startswith("exit"):
            sys.exit(int(text[4:]))
        if text == "interrupt":
            raise KeyboardInterrupt()
        if text == "keep":
            kept.extend([parameters[0], messages])
        if text == "use kept":
            for view in kept:
                try:
                    view.valueAsText if view is kept[0] else view.addMessage("lost")
                except RuntimeError as error:
                    messages.addMessage("kept: " + str(error))
        if text == "fail":
            lumrapy.AddError("stub error")
            raise RuntimeError("execute failed")


class BadType:
    def getParameterInfo(self):
        return [lumrapy.Parameter(name="shape", datatype="NoSuchType")]


class Keeper:
    keepsOutputs = True
)PY";

struct message_row {
    LONG type;
    std::wstring text;
};

// The messages are copied into plain rows, so the tests can compare type and text without further
// COM calls.
std::vector<message_row> messages_of(IGPMessages* messages)
{
    std::vector<message_row> rows;
    LONG count = 0;
    messages->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        messages->GetMessage(i, message.put());
        message_row row{};
        message->get_Type(&row.type);
        unique_bstr text;
        message->get_Description(text.put());
        row.text = text_of(text.get());
        rows.push_back(row);
    }
    return rows;
}

class ToolRunnerTest : public PythonHostTest {
protected:
    void SetUp() override
    {
        // Without a runner the rest of the test would use a null pointer, so the set-up stops
        // here. The toolbox file is written anew for each test.
        ASSERT_TRUE(m_runner);
        m_toolbox = write("Runner.pyt", runner_toolbox);
    }

    com_ptr<IArray> definitions(const wchar_t* tool = L"Tool")
    {
        com_ptr<IArray> parameters;
        unique_bstr error;
        // Failures are only recorded here, with the runner's error text. The result may then be
        // null, so tests check it before use.
        EXPECT_EQ(m_runner->GetParameterDefinitions(bstr(m_toolbox).get(), bstr(tool).get(), parameters.put(),
                                                    error.put()),
                  S_OK)
            << text::to_utf8(text_of(error.get()));
        return parameters;
    }
    static com_ptr<IGPParameter> parameter(IArray* parameters, LONG index)
    {
        com_ptr<IUnknown> element;
        parameters->get_Element(index, element.put());
        return com_query<IGPParameter>(element.get());
    }
    static std::wstring value_text(IArray* parameters, LONG index)
    {
        com_ptr<IGPValue> value;
        parameter(parameters, index)->get_Value(value.put());
        unique_bstr text;
        if (value)
            value->GetAsText(text.put());
        return text_of(text.get());
    }
    // The text is set on the parameter's existing value, so the parameter keeps the same value
    // object. A failed ASSERT leaves only this helper; the calling test goes on.
    static void set_text(IArray* parameters, LONG index, const std::wstring& text)
    {
        com_ptr<IGPValue> value;
        parameter(parameters, index)->get_Value(value.put());
        com_ptr<IGPMessage> message;
        ASSERT_TRUE(value);
        ASSERT_EQ(value->SetAsText(bstr(text).get(), message.put()), S_OK);
    }
    HRESULT run(IArray* parameters, IGPMessages* messages)
    {
        return m_runner->Run(bstr(m_toolbox).get(), bstr(L"Tool").get(), parameters, messages);
    }

    com_ptr<IGPPythonToolRunner> m_runner = make<IGPPythonToolRunner>(CLSID_GPPythonToolRunner);
    std::wstring m_toolbox;
};

TEST_F(ToolRunnerTest, DefinitionsBecomeFrameworkParameters)
{
    const auto parameters = definitions();
    ASSERT_TRUE(parameters);
    LONG count = 0;
    parameters->get_Count(&count);
    ASSERT_EQ(count, 3);
    // Three translations are covered. The datatype "Long" comes back as GPLong, a parameter
    // without a displayName shows its name, and the Python words for direction and kind become the
    // framework's constants.
    const struct {
        const wchar_t* name;
        const wchar_t* display;
        const wchar_t* type;
        LONG direction;
        LONG kind;
        const wchar_t* value;
    } rows[] = {
        {L"in_text", L"Input Text", L"GPString", vorn_gp_direction_input, vorn_gp_parameter_required, L"hello"},
        {L"count", L"Count", L"GPLong", vorn_gp_direction_input, vorn_gp_parameter_optional, L""},
        {L"out_text", L"out_text", L"GPString", vorn_gp_direction_output, vorn_gp_parameter_derived, L""},
    };
    for (LONG i = 0; i < count; ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(text::to_utf8(r.name));
        const auto made = parameter(parameters.get(), i);
        ASSERT_TRUE(made);
        unique_bstr name, display, type_name;
        made->get_Name(name.put());
        made->get_DisplayName(display.put());
        com_ptr<IGPDataType> type;
        made->get_DataType(type.put());
        ASSERT_TRUE(type);
        type->get_Name(type_name.put());
        // Starting at -1 makes a getter that writes nothing fail the comparison, since 0 could
        // pass for a real value.
        LONG direction = -1, kind = -1;
        made->get_Direction(&direction);
        made->get_ParameterType(&kind);
        EXPECT_EQ(text_of(name.get()), r.name);
        EXPECT_EQ(text_of(display.get()), r.display);
        EXPECT_EQ(text_of(type_name.get()), r.type);
        EXPECT_EQ(direction, r.direction);
        EXPECT_EQ(kind, r.kind);
        EXPECT_EQ(value_text(parameters.get(), i), r.value);
    }
    // The symbology path given in Python is asked for by toolbox, tool and parameter name, apart
    // from the parameter objects themselves.
    unique_bstr layer;
    EXPECT_EQ(m_runner->GetSymbologyLayer(bstr(m_toolbox).get(), bstr(L"Tool").get(), bstr(L"out_text").get(),
                                          layer.put()),
              S_OK);
    EXPECT_EQ(text_of(layer.get()), L"/layers/out.lyr");
}

TEST_F(ToolRunnerTest, AnUnknownDataTypeFailsNamingIt)
{
    com_ptr<IArray> parameters;
    unique_bstr error;
    EXPECT_EQ(m_runner->GetParameterDefinitions(bstr(m_toolbox).get(), bstr(L"BadType").get(), parameters.put(),
                                                error.put()),
              E_FAIL);
    // No partly filled array may come back. The message has to name both the unknown type and the
    // parameter that uses it, so that the author of a tool can find the place.
    EXPECT_FALSE(parameters);
    EXPECT_NE(text_of(error.get()).find(L"NoSuchType"), std::wstring::npos) << text::to_utf8(text_of(error.get()));
    EXPECT_NE(text_of(error.get()).find(L"shape"), std::wstring::npos);
}

TEST_F(ToolRunnerTest, UpdateParametersChangesTheFrameworksParameters)
{
    const auto parameters = definitions();
    ASSERT_TRUE(parameters);
    // The script's changes must arrive in the array passed in: "hello" is put in upper case into
    // the derived output at index 2, and the optional count at index 1 is disabled.
    EXPECT_EQ(m_runner->UpdateParameters(bstr(m_toolbox).get(), bstr(L"Tool").get(), parameters.get()), S_OK);
    EXPECT_EQ(value_text(parameters.get(), 2), L"HELLO");
    // The variable starts as true, so false has to come from the parameter.
    VARIANT_BOOL enabled = VARIANT_TRUE;
    parameter(parameters.get(), 1)->get_Enabled(&enabled);
    EXPECT_EQ(enabled, VARIANT_FALSE);
}

TEST_F(ToolRunnerTest, ARaisingUpdateParametersGivesAStringListWithTheExceptionFirst)
{
    const auto parameters = definitions();
    ASSERT_TRUE(parameters);
    set_text(parameters.get(), 0, L"raise");
    EXPECT_EQ(m_runner->UpdateParameters(bstr(m_toolbox).get(), bstr(L"Tool").get(), parameters.get()), E_FAIL);
    com_ptr<IErrorInfo> info;
    // The details travel as the thread's COM error object, which GetErrorInfo hands over and
    // clears. It has to be read on the thread that made the call, and it also serves as a string
    // list: the exception's own line first, the traceback after it.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    const auto list = info.as<IStringArray>();
    ASSERT_TRUE(list);
    unique_bstr first, second;
    ASSERT_EQ(list->get_Element(0, first.put()), S_OK);
    EXPECT_EQ(text_of(first.get()), L"ValueError: bad input text");
    ASSERT_EQ(list->get_Element(1, second.put()), S_OK);
    EXPECT_NE(text_of(second.get()).find(L"Traceback"), std::wstring::npos);
}

TEST_F(ToolRunnerTest, UpdateMessagesReplacesTheMessagesOfEachParameter)
{
    const auto parameters = definitions();
    auto messages = make<IGPMessages>(CLSID_GPMessages);
    ASSERT_TRUE(parameters && messages);
    // One slot for each of the three parameters, and the result stays lined up with them: row i
    // belongs to parameter i.
    messages->Initialize(3);
    EXPECT_EQ(m_runner->UpdateMessages(bstr(m_toolbox).get(), bstr(L"Tool").get(), nullptr, parameters.get(),
                                       messages.get()),
              S_OK);
    const auto rows = messages_of(messages.get());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].type, vorn_gp_message_error);
    EXPECT_EQ(rows[0].text, L"always wrong");
    EXPECT_EQ(rows[1].type, vorn_gp_message_warning);
    EXPECT_EQ(rows[1].text, L"no count given");
    // The tool says nothing about the third parameter, yet its slot remains, with an empty text.
    // Dropping it would break the match between rows and parameters.
    EXPECT_EQ(rows[2].text, L"");
}

TEST_F(ToolRunnerTest, ExecuteWritesToTheRunsMessages)
{
    const auto parameters = definitions();
    auto messages = make<IGPMessages>(CLSID_GPMessages);
    ASSERT_TRUE(parameters && messages);
    // The tool writes once through the messages object it was given and once through
    // lumrapy.AddWarning. Both must end up in the messages of this run, in the order of the calls.
    EXPECT_EQ(run(parameters.get(), messages.get()), S_OK);
    const auto rows = messages_of(messages.get());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, L"running with hello");
    EXPECT_EQ(rows[1].type, vorn_gp_message_warning);
    EXPECT_EQ(rows[1].text, L"stub warning hello");

    // A new message object keeps the rows of the first run out of the count. The failing run gives
    // four: the two from before, the tool's own error, and the exception with its text, which is
    // also left as the thread's error description.
    auto failed = make<IGPMessages>(CLSID_GPMessages);
    set_text(parameters.get(), 0, L"fail");
    EXPECT_EQ(run(parameters.get(), failed.get()), E_FAIL);
    const auto failure = messages_of(failed.get());
    ASSERT_EQ(failure.size(), 4u);
    EXPECT_EQ(failure[2].type, vorn_gp_message_error);
    EXPECT_EQ(failure[2].text, L"stub error");
    EXPECT_NE(failure[3].text.find(L"RuntimeError: execute failed"), std::wstring::npos);
    EXPECT_NE(take_error_description().find(L"execute failed"), std::wstring::npos);
}

TEST_F(ToolRunnerTest, ExitsAndInterruptsNeverEndTheProcess)
{
    const auto parameters = definitions();
    ASSERT_TRUE(parameters);
    // SystemExit and KeyboardInterrupt derive from BaseException, so Python code that catches
    // Exception lets them through; the runner has to turn them into results. For "exit3" the
    // script takes the part after the first four characters, 3, as the exit code.
    const struct {
        const wchar_t* text;
        HRESULT hr;
        const wchar_t* error;
    } rows[] = {
        {L"exit0", S_OK, L""},
        {L"exit3", E_FAIL, L"exit code 3"},
        {L"interrupt", E_FAIL, L"KeyboardInterrupt"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.text));
        auto messages = make<IGPMessages>(CLSID_GPMessages);
        set_text(parameters.get(), 0, r.text);
        // This discards an error left by an earlier row, so the description taken after the run
        // belongs to this row.
        take_error_description();
        EXPECT_EQ(run(parameters.get(), messages.get()), r.hr);
        EXPECT_NE(take_error_description().find(r.error), std::wstring::npos);
    }
}

TEST_F(ToolRunnerTest, AViewKeptPastItsCallRaisesInPython)
{
    auto parameters = definitions();
    auto messages = make<IGPMessages>(CLSID_GPMessages);
    // This run stores two views in the module's list, the first parameter and the messages object.
    set_text(parameters.get(), 0, L"keep");
    ASSERT_EQ(run(parameters.get(), messages.get()), S_OK);
    // The objects the views named are gone before the next call.
    messages = nullptr;
    parameters = nullptr;
    // The second run gets new objects. Using the stored views must raise RuntimeError in Python
    // instead of reaching the released ones; the script catches it and reports it through the
    // valid messages of this run.
    auto fresh = definitions();
    auto later = make<IGPMessages>(CLSID_GPMessages);
    set_text(fresh.get(), 0, L"use kept");
    ASSERT_EQ(run(fresh.get(), later.get()), S_OK);
    const auto rows = messages_of(later.get());
    int raised = 0;
    for (const auto& row : rows)
        if (row.text.find(L"kept: this view is no longer valid") == 0)
            ++raised;
    // One for each stored view. This also shows that the module, and with it the list, stayed
    // loaded between the two runs.
    EXPECT_EQ(raised, 2);
}

TEST_F(ToolRunnerTest, KeepsOutputsIsTheToolsOwnElseFalse)
{
    // The variable starts as true, so the first check fails unless the runner writes false. Tool
    // does not define keepsOutputs and gets false, while Keeper defines it as True.
    VARIANT_BOOL keeps = VARIANT_TRUE;
    EXPECT_EQ(m_runner->KeepsOutputs(bstr(m_toolbox).get(), bstr(L"Tool").get(), &keeps), S_OK);
    EXPECT_EQ(keeps, VARIANT_FALSE);
    EXPECT_EQ(m_runner->KeepsOutputs(bstr(m_toolbox).get(), bstr(L"Keeper").get(), &keeps), S_OK);
    EXPECT_EQ(keeps, VARIANT_TRUE);
}

TEST_F(ToolRunnerTest, TwoThreadsRunAtOnceEachWithItsOwnMessages)
{
    // The toolbox is used once on the main thread before the workers start, so they do not compete
    // over its first load.
    const auto warm = definitions();
    ASSERT_TRUE(warm);
    constexpr int runs = 20;
    const std::wstring texts[] = {L"left", L"right"};
    std::vector<com_ptr<IGPMessages>> messages;
    for (int i = 0; i < 2; ++i)
        messages.push_back(make<IGPMessages>(CLSID_GPMessages));
    // There are 2 times 20 slots, filled with a failure so that a run that stores no result is
    // noticed.
    std::vector<HRESULT> results(2 * runs, E_UNEXPECTED);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The loop variable is captured by value because it changes while the first thread runs.
        // The rest is captured by reference and stays alive until the threads are joined.
        threads.emplace_back([&, t] {
            // Each thread has its own runner, parameters and messages; only the toolbox file, and
            // the interpreter behind the runners, are shared.
            auto runner = make<IGPPythonToolRunner>(CLSID_GPPythonToolRunner);
            com_ptr<IArray> parameters;
            unique_bstr error;
            runner->GetParameterDefinitions(bstr(m_toolbox).get(), bstr(L"Tool").get(), parameters.put(), error.put());
            com_ptr<IGPValue> value;
            parameter(parameters.get(), 0)->get_Value(value.put());
            com_ptr<IGPMessage> ignored;
            value->SetAsText(bstr(texts[t]).get(), ignored.put());
            // Thread 0 fills results 0 to 19 and thread 1 results 20 to 39. The ranges do not
            // overlap and the vector is not resized, so no lock is needed.
            for (int i = 0; i < runs; ++i)
                results[t * runs + i] =
                    runner->Run(bstr(m_toolbox).get(), bstr(L"Tool").get(), parameters.get(), messages[t].get());
        });
    }
    // Results and messages are read only after both threads have ended.
    for (auto& thread : threads)
        thread.join();
    for (const HRESULT hr : results)
        EXPECT_EQ(hr, S_OK);
    for (int t = 0; t < 2; ++t) {
        const auto rows = messages_of(messages[t].get());
        // A run writes two messages, so each thread must have 40. Both contain the input text, so
        // a row in the wrong list shows up as "left" among "right" or the other way round.
        ASSERT_EQ(rows.size(), 2u * runs);
        for (const auto& row : rows)
            EXPECT_NE(row.text.find(texts[t]), std::wstring::npos) << text::to_utf8(row.text);
    }
}

}  // namespace
