/*
 * Tests function tools, which take their texts, parameters, validation and execution from a
 * function object. The function arrives in one of three ways: through put_Function, through
 * SetFunction from an aggregating object, or from a name object in a stream, which is opened on
 * first use. Fake functions count the calls that reach them and script the validation messages,
 * while the sample factory's EchoText serves where a name must survive a stream. Timing clock,
 * event log sink and class registrations are process-wide, so tests that replace them put them
 * back.
 */
#include "core/GPFunctionTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/tool_factory.h"
#include "function_fakes.h"
#include "host/evlogic/EventLog.h"
#include "host/framework/GPSampleFunctionFactory.h"
#include "host/framework/property_bag.h"
#include "core/GPTool_internal.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Stream.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "test_werkbin.h"

namespace {

using namespace core_test;

// Holds one tool for a test and checks at the end that the test's reference was the last one.
// Tests that make several tools in a loop release each themselves and set tool to null, which
// makes TearDown skip its own release.
class GPFunctionToolTest : public CountedTest {
protected:
    void TearDown() override
    {
        // tool_object is a second pointer to the same object and owns nothing, so it is only
        // cleared. The base TearDown comes last, when the tool is gone.
        tool_object = nullptr;
        if (tool != nullptr) {
            EXPECT_EQ(static_cast<IGPTool*>(tool)->Release(), 0u);
        }
        tool = nullptr;
        CountedTest::TearDown();
    }

    // The new pointer overwrites the old one without a release. Whoever calls this again within
    // one test must first release the previous tool and clear the pointer.
    IGPTool* make(IGPFunction* function = nullptr)
    {
        tool = CreateFunctionTool(nullptr, nullptr, &tool_object);
        EXPECT_NE(tool, nullptr);
        if (function != nullptr) {
            EXPECT_EQ(tool_object->put_Function(function), S_OK);
        }
        return static_cast<IGPTool*>(tool);
    }
    // These give borrowed pointers: no reference is added, and they are good only as long as tool
    // is.
    IGPTool* as_tool() { return static_cast<IGPTool*>(tool); }
    IPersistStream* persist() { return static_cast<IPersistStream*>(tool); }

    // A stream of a function tool whose name object is `name`.
    static com_ptr<IStream> stream_with_name(IUnknown* name)
    {
        // The order is the one Load reads: a SHORT version, the common part, then the name object
        // with its class. The function itself is not in the stream, only the name from which it
        // can be opened.
        PlainTool common;
        com_ptr<IStream> stream = memory_stream();
        EXPECT_EQ(AfStreamWrite(stream.get(), SHORT{1}), S_OK);
        EXPECT_EQ(static_cast<IPersistStream*>(&common)->Save(stream.get(), TRUE), S_OK);
        EXPECT_EQ(SaveObject(name, stream.get(), TRUE), S_OK);
        rewind(stream.get());
        return stream;
    }

    // The metadata title that a new tool of a function "Clip" with `metadata_file` reads.
    static std::wstring title_another_tool_reads(const std::wstring& metadata_file)
    {
        // A fresh function and a fresh tool share nothing with the tool under test except the file
        // path, so the title can only have come through the file.
        auto* again = new FakeFunction(L"Clip");
        again->metadata_file = metadata_file;
        GPFunctionTool* other = nullptr;
        com_ptr<IGPTool> second;
        second.attach(static_cast<IGPTool*>(CreateFunctionTool(nullptr, nullptr, &other)));
        // The result is kept so that the reference to the function is given up before the check.
        const HRESULT put = other->put_Function(again);
        again->Release();
        EXPECT_EQ(put, S_OK);
        com_ptr<IPropertySet> read;
        EXPECT_EQ(second.as<IMetadata>()->get_Metadata(read.put()), S_OK);
        unique_variant title;
        // The order of the conditions matters: the property is read only if there is a property
        // set, and its type is looked at only if the read succeeded. A missing title becomes a
        // visible text in the failed comparison instead of a crash.
        if (!read || read->GetProperty(bstr(L"dataIdInfo/idCitation/resTitle").get(), title.get()) != S_OK ||
            title.get()->vt != VT_BSTR)
            return L"(no title)";
        return wide(title.get()->bstrVal);
    }

    // Owns the single reference from CreateFunctionTool, while tool_object below is the same
    // object under its own class.
    GPTool* tool = nullptr;
    GPFunctionTool* tool_object = nullptr;
};

TEST_F(GPFunctionToolTest, NeverSetToolAnswersUnexpected)
{
    make();
    VARIANT_BOOL valid = VARIANT_FALSE;
    com_ptr<IArray> parameters;
    // Valid here means not known to be broken. A tool that was never given a function is still
    // valid, although calls that need the function answer E_UNEXPECTED.
    EXPECT_EQ(as_tool()->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    EXPECT_EQ(as_tool()->get_ParameterInfo(parameters.put()), E_UNEXPECTED);
    EXPECT_EQ(persist()->Save(memory_stream().get(), TRUE), E_UNEXPECTED);
    com_ptr<IGPFunction> function;
    EXPECT_EQ(tool_object->get_Function(function.put()), E_UNEXPECTED);
    // Without a function there is no help, and no object is supplied.
    unique_bstr help;
    EXPECT_EQ(as_tool()->get_HelpFile(help.put()), E_FAIL);
    com_ptr<IUnknown> object;
    // Unlike the help file, a missing kind object is no failure: the call succeeds with null.
    EXPECT_EQ(as_tool()->get_KindObject(object.put()), S_OK);
    EXPECT_FALSE(object);
}

// The name object of a loaded tool comes from the stream; a fake name cannot be loaded, so
// the states after a load are driven with the framework's name object and the sample
// factory, or with a missing factory class.
TEST_F(GPFunctionToolTest, LoadedToolIsValidBeforeItsFunctionOpensAndBrokenAfterAFailedOpen)
{
    com_ptr<IGPFunctionFactory> factory = make_framework<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
    com_ptr<IGPFunctionName> good;
    ASSERT_EQ(factory->GetFunctionName(bstr(L"EchoText").get(), good.put()), S_OK);
    // Starts as a working name, and then only its name string is changed. The display name
    // therefore still answers, and the failure appears when the factory class has to be created.
    com_ptr<IGPFunctionName> missing;
    ASSERT_EQ(factory->GetFunctionName(bstr(L"EchoText").get(), missing.put()), S_OK);
    // A factory class that is not in the process.
    ASSERT_EQ(missing.as<IName>()->put_NameString(bstr(L"{0D9E4C5B-1111-4A2B-9C3D-5E6F708192A3}/EchoText").get()), S_OK);

    // first_use is the result of the first call that needs the open function; the last two columns
    // are the tool's state after that call.
    const struct {
        const char* name;
        IGPFunctionName* stored;
        HRESULT first_use;
        VARIANT_BOOL valid_after;
        HRESULT save_after;
    } rows[] = {
        {"function opens", good.get(), S_OK, VARIANT_TRUE, S_OK},
        {"factory missing", missing.get(), REGDB_E_CLASSNOTREG, VARIANT_FALSE, E_UNEXPECTED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        make();
        // Load reads the name object and does not open the function, so it succeeds for the
        // missing factory as well.
        ASSERT_EQ(persist()->Load(stream_with_name(row.stored).get()), S_OK);
        VARIANT_BOOL valid = VARIANT_FALSE;
        EXPECT_EQ(as_tool()->get_IsValid(&valid), S_OK);
        EXPECT_EQ(valid, VARIANT_TRUE);
        // The name object answers while the function is not open.
        unique_bstr text;
        EXPECT_EQ(as_tool()->get_DisplayName(text.put()), S_OK);
        EXPECT_EQ(wide(text.get()), L"Echo Text");

        com_ptr<IArray> parameters;
        // This call makes the tool open its function. The missing class is reported once with its
        // own code, REGDB_E_CLASSNOTREG; the tool then remembers the failure, and the repeated
        // call below gets E_FAIL.
        EXPECT_EQ(as_tool()->get_ParameterInfo(parameters.put()), row.first_use);
        EXPECT_EQ(as_tool()->get_IsValid(&valid), S_OK);
        EXPECT_EQ(valid, row.valid_after);
        EXPECT_EQ(persist()->Save(memory_stream().get(), TRUE), row.save_after);
        if (row.valid_after == VARIANT_FALSE) {
            EXPECT_EQ(as_tool()->get_ParameterInfo(parameters.put()), E_FAIL) << "broken for good";
        }
        // Clearing the pointer after the release lets the next round call make() and keeps
        // TearDown from releasing a dead tool.
        EXPECT_EQ(as_tool()->Release(), 0u);
        tool = nullptr;
    }
}

TEST_F(GPFunctionToolTest, TextsComeFromTheFunctionAndHelpSettersChangeNothing)
{
    auto* function = new FakeFunction(L"Clip");
    make(function);
    function->Release();
    unique_bstr text;
    EXPECT_EQ(as_tool()->get_Name(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Clip");
    EXPECT_EQ(as_tool()->get_Description(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"From the full name");
    EXPECT_EQ(as_tool()->get_Category(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Full\\Category");

    // S_FALSE tells the caller that nothing was stored. The reads that follow still give the
    // function's own file and context, not "other.chm" and 7.
    EXPECT_EQ(as_tool()->put_HelpFile(bstr(L"other.chm").get()), S_FALSE);
    EXPECT_EQ(as_tool()->put_HelpContext(7), S_FALSE);
    EXPECT_EQ(as_tool()->get_HelpFile(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"function.chm");
    LONG context = 0;
    EXPECT_EQ(as_tool()->get_HelpContext(&context), S_OK);
    EXPECT_EQ(context, 42);

    LONG kind = 0;
    // Starts as TRUE so that the expected FALSE must have been written by the tool. The background
    // flag below starts the opposite way for the same reason.
    VARIANT_BOOL can_edit = VARIANT_TRUE;
    EXPECT_EQ(as_tool()->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_function);
    EXPECT_EQ(as_tool()->get_CanEdit(&can_edit), S_OK);
    EXPECT_EQ(can_edit, VARIANT_FALSE);
    VARIANT_BOOL background = VARIANT_FALSE;
    com_ptr<IGPToolBackgroundImpl> impl;
    ASSERT_EQ(as_tool()->QueryInterface(impl.put()), S_OK);
    EXPECT_EQ(impl->get_CanRunInBackground(&background), S_OK);
    EXPECT_EQ(background, VARIANT_TRUE);
}

// The first-generation function validates by itself; the second generation updates its
// parameters and messages around the tool helper's validation.
TEST_F(GPFunctionToolTest, ValidationTakesTheSecondGenerationPathWhenOffered)
{
    // The counters show that the two ways exclude each other. The first generation has its own
    // validation called once and no updates; the second has one parameter update and one message
    // update, and its own validation is not called.
    for (bool second : {false, true}) {
        SCOPED_TRACE(second);
        auto* function = new FakeFunction();
        function->second_generation = second;
        function->validation = {vorn_gp_message_warning};
        make(function);
        com_ptr<IArray> parameters = new_array();
        com_ptr<IGPMessages> messages;
        EXPECT_EQ(as_tool()->Validate(parameters.get(), VARIANT_TRUE, nullptr, messages.put()), S_OK);
        EXPECT_TRUE(messages);
        EXPECT_EQ(function->validated, second ? 0 : 1);
        EXPECT_EQ(function->updated, second ? 1 : 0);
        EXPECT_EQ(function->update_messages, second ? 1 : 0);
        // Released only now, because the counters are read from the function after the validation.
        function->Release();
        messages = nullptr;
        EXPECT_EQ(as_tool()->Release(), 0u);
        tool = nullptr;
    }
}

TEST_F(GPFunctionToolTest, RunsExecuteOnlyAfterAValidationWithoutErrors)
{
    // Warnings do not stop a run, and validation messages of a good run are not passed on: the
    // warning row ends with "ran" alone. One error stops it, whatever stands beside it. The caller
    // then gets a summary first and all validation messages after it, here two, the warning
    // included.
    const struct {
        const char* name;
        std::vector<LONG> validation;
        bool cancelled;
        HRESULT result;
        int executed;
        std::vector<std::wstring> messages;
    } rows[] = {
        {"clean", {vorn_gp_message_informative}, false, S_OK, 1, {L"ran"}},
        {"warnings only", {vorn_gp_message_warning, vorn_gp_message_informative}, false, S_OK, 1, {L"ran"}},
        {"an error", {vorn_gp_message_warning, vorn_gp_message_error}, false, E_FAIL, 0,
         {L"Failed to execute. Parameters are not valid.", L"check 1", L"check 2"}},
        {"cancelled", {vorn_gp_message_informative}, true, E_ABORT, 0, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* function = new FakeFunction();
        function->validation = row.validation;
        make(function);
        // Cancelling before Execute shows that the tracker is asked before the function runs:
        // nothing is executed, and E_ABORT comes without a message.
        com_ptr<ITrackCancel> cancel = make_framework<ITrackCancel>(CLSID_CancelTracker);
        if (row.cancelled)
            cancel->Cancel();
        com_ptr<IGPMessages> messages = new_messages();
        EXPECT_EQ(as_tool()->Execute(new_array().get(), cancel.get(), nullptr, messages.get()), row.result);
        EXPECT_EQ(function->executed, row.executed);
        EXPECT_EQ(message_texts(messages.get()), row.messages);
        if (row.result == E_FAIL) {
            com_ptr<IGPMessage> first;
            LONG code = 0;
            ASSERT_EQ(messages->GetMessage(0, first.put()), S_OK);
            first->get_ErrorCode(&code);
            EXPECT_EQ(code, 622);
        }
        function->Release();
        EXPECT_EQ(as_tool()->Release(), 0u);
        tool = nullptr;
    }
}

// Without a tool helper for the run nothing runs.
TEST_F(GPFunctionToolTest, RunWithoutAToolHelperFails)
{
    auto* function = new FakeFunction();
    make(function);
    // While this object lives, creating the tool helper yields null. It is set up after the tool
    // has its function, so only the run is affected. Validation also goes through the helper,
    // which is why the function's validated count stays at 0.
    runtime_test::registered_class no_helper(CLSID_GPToolHelper, [] { return static_cast<IUnknown*>(nullptr); });
    com_ptr<IGPMessages> messages = new_messages();
    EXPECT_EQ(as_tool()->Execute(new_array().get(), nullptr, nullptr, messages.get()), E_FAIL);
    EXPECT_EQ(function->validated, 0);
    EXPECT_EQ(function->executed, 0);
    function->Release();
}

// Replaces the timing clock with a steady one and, after start(), collects what is logged. Clock
// and sink are shared by the whole process, so only one of these may be alive at a time.
class TimingLog {
public:
    TimingLog()
    {
        // The count is static and would otherwise go on from the previous TimingLog. The elapsed
        // times do not depend on it, being differences.
        s_now = 0;
        m_previous_clock = GPFunctionTool::SetTimingClock(&TimingLog::clock);
    }
    ~TimingLog()
    {
        // The sink holds a pointer to this object, so it has to be gone before the object is.
        GPFunctionTool::SetTimingClock(m_previous_clock);
        EventLog::SetSink({});
    }
    void start()
    {
        // Texts are filtered by their prefix but types are not, so the two lists can differ in
        // length and the type check covers other log lines too.
        EventLog::SetSink([this](const std::wstring& text, int type) {
            if (text.starts_with(L"GPEventTiming"))
                lines.push_back(text);
            types.push_back(type);
        });
    }

    std::vector<std::wstring> lines;
    std::vector<int> types;

private:
    // Each reading is 250 ms after the one before.
    static ULONGLONG clock() { return s_now += 250; }
    // Static because clock() has no object to keep the count in.
    static inline ULONGLONG s_now = 0;
    GPFunctionTool::timing_clock m_previous_clock;
};

TEST_F(GPFunctionToolTest, TimingLinesOnlyWithTheLogOnAndInOrder)
{
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        TimingLog log;
        if (on)
            log.start();
        auto* function = new FakeFunction();
        make(function);
        function->Release();
        com_ptr<IGPMessages> messages = new_messages();
        EXPECT_EQ(as_tool()->Execute(new_array().get(), nullptr, nullptr, messages.get()), S_OK);
        // Times are counted from the start, not from the line before. The clock is read five
        // times, giving 250, 500, 750, 1000 and 1250, so the lines show 0.25, 0.5, 0.75 and 1.0
        // seconds. One more reading anywhere in Execute would shift all later numbers.
        const std::vector<std::wstring> expected = on ? std::vector<std::wstring>{
            L"GPEventTiming START: GPFunctionTool::Execute",
            L"GPEventTiming GPFunctionTool::Execute after ValidateValues (elapsed time 0.250000)",
            L"GPEventTiming GPFunctionTool::Execute before function execute (elapsed time 0.500000)",
            L"GPEventTiming GPFunctionTool::Execute after function execute (elapsed time 0.750000)",
            L"GPEventTiming END: GPFunctionTool::Execute (elapsed time 1.000000)",
        } : std::vector<std::wstring>{};
        EXPECT_EQ(log.lines, expected);
        for (int type : log.types) {
            EXPECT_EQ(type, 2);
        }
        // Checked with the log on and off: timing must not change what the run itself reports.
        EXPECT_EQ(message_texts(messages.get()), std::vector<std::wstring>{L"ran"});
        EXPECT_EQ(as_tool()->Release(), 0u);
        tool = nullptr;
    }
}

// The sample factory's function, through a tool of kind 1 made by the tool factory, round
// trip of the stream included.
TEST_F(GPFunctionToolTest, SampleFunctionValidatesRunsAndRoundTrips)
{
    com_ptr<IGPFunctionFactory> factory = make_framework<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
    com_ptr<IGPFunction> function;
    ASSERT_EQ(factory->GetFunction(bstr(L"EchoText").get(), function.put()), S_OK);
    GPTool* made = CreateToolByType(nullptr, vorn_tool_kind_function);
    ASSERT_NE(made, nullptr);
    com_ptr<IGPTool> sample;
    sample.attach(static_cast<IGPTool*>(made));
    ASSERT_EQ(sample.as<IGPFunctionTool>()->put_Function(function.get()), S_OK);

    com_ptr<IArray> parameters;
    ASSERT_EQ(sample->get_ParameterInfo(parameters.put()), S_OK);
    com_ptr<IUnknown> element;
    ASSERT_EQ(parameters->get_Element(0, element.put()), S_OK);
    com_ptr<IGPParameter> input = element.as<IGPParameter>();
    com_ptr<IGPDataType> type;
    ASSERT_EQ(input->get_DataType(type.put()), S_OK);
    com_ptr<IGPValue> value;
    ASSERT_EQ(type->CreateValue(bstr(L"hello").get(), value.put()), S_OK);
    // The value is set on the parameter inside the tool's own array, so the same array carries
    // "hello" into Validate and Execute.
    ASSERT_EQ(input.as<IGPParameterEdit>()->putref_Value(value.get()), S_OK);

    com_ptr<IGPMessages> validation;
    EXPECT_EQ(sample->Validate(parameters.get(), VARIANT_TRUE, nullptr, validation.put()), S_OK);
    com_ptr<IGPMessages> messages = new_messages();
    EXPECT_EQ(sample->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
    EXPECT_EQ(message_texts(messages.get()), std::vector<std::wstring>{L"Echo: hello"});

    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(sample.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
    rewind(stream.get());
    SHORT version = 0;
    ASSERT_EQ(AfStreamRead(stream.get(), &version), S_OK);
    EXPECT_EQ(version, 1);
    // Reading the version moved the position by one SHORT, and Load has to start from that version
    // again.
    rewind(stream.get());

    GPTool* loaded = CreateToolByType(nullptr, vorn_tool_kind_function);
    ASSERT_NE(loaded, nullptr);
    com_ptr<IGPTool> copy;
    copy.attach(static_cast<IGPTool*>(loaded));
    ASSERT_EQ(copy.as<IPersistStream>()->Load(stream.get()), S_OK);
    unique_bstr name;
    EXPECT_EQ(copy->get_Name(name.put()), S_OK);
    EXPECT_EQ(wide(name.get()), L"EchoText");
    com_ptr<IGPFunction> reopened;
    // Here the function is opened from the name object that came with the stream, since nobody
    // gave this tool a function.
    EXPECT_EQ(copy.as<IGPFunctionTool>()->get_Function(reopened.put()), S_OK);
    EXPECT_TRUE(reopened);
}

// The parameters of a run are written to the event log before and after it; a password
// value never is.
TEST_F(GPFunctionToolTest, ParameterDumpOfARunMasksAPasswordValue)
{
    std::vector<std::wstring> lines;
    // The sink refers to the local list by reference, so it is taken down right after the run,
    // before the lines are looked at.
    EventLog::SetSink([&](const std::wstring& text, int) { lines.push_back(text); });
    auto* function = new FakeFunction(L"Login");
    make(function);
    function->Release();

    com_ptr<IGPParameterEdit> password = make_framework<IGPParameterEdit>(CLSID_GPParameter);
    // The data type marks the value as a password. The parameter's name does not have to be
    // hidden, and the last check depends on finding it.
    com_ptr<IGPDataType> type = make_framework<IGPDataType>(CLSID_GPEncryptedString);
    com_ptr<IGPValue> value;
    ASSERT_EQ(type->CreateValue(bstr(L"s3cret-word").get(), value.put()), S_OK);
    password->put_Name(bstr(L"password").get());
    password->putref_DataType(type.get());
    password->putref_Value(value.get());
    com_ptr<IArray> parameters = new_array();
    parameters->Add(password.get());

    com_ptr<IGPMessages> messages = new_messages();
    EXPECT_EQ(as_tool()->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
    EventLog::SetSink({});
    // Without this flag the test would also pass if nothing were logged at all.
    bool dumped = false;
    for (const std::wstring& line : lines) {
        EXPECT_EQ(line.find(L"s3cret-word"), std::wstring::npos) << std::string(line.begin(), line.end());
        dumped = dumped || line.find(L"password") != std::wstring::npos;
    }
    EXPECT_TRUE(dumped) << "the parameter is listed";
}

TEST_F(GPFunctionToolTest, BackgroundRunsAskTheFunctionsOwnSettingFirst)
{
    // A function that offers no setting leaves the tool's default, TRUE. One that offers it
    // decides, and here it says FALSE.
    for (bool offers : {false, true}) {
        SCOPED_TRACE(offers);
        auto* function = new FakeFunction();
        function->offers_background = offers;
        function->background = VARIANT_FALSE;
        make(function);
        function->Release();
        com_ptr<IGPToolBackgroundImpl> background;
        ASSERT_EQ(as_tool()->QueryInterface(background.put()), S_OK);
        // 2 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a getter that writes nothing is
        // noticed.
        VARIANT_BOOL can_run = 2;
        EXPECT_EQ(background->get_CanRunInBackground(&can_run), S_OK);
        EXPECT_EQ(can_run, offers ? VARIANT_FALSE : VARIANT_TRUE);
        EXPECT_EQ(background->put_CanRunInBackground(VARIANT_FALSE), S_OK) << "nothing to pass it to";
        // An interface pointer still held here would keep the count checked on the next line above
        // zero.
        background = nullptr;
        EXPECT_EQ(as_tool()->Release(), 0u);
        tool = nullptr;
    }
}

// The aggregating object gives the tool its function without touching the stored fields.
TEST_F(GPFunctionToolTest, FunctionObjectSetFromOutsideKeepsTheStoredFields)
{
    make();
    auto* function = new FakeFunction(L"Outside");
    // SetFunction only stores the object. The stored name stays empty and the tool stays
    // unmodified, yet get_Name answers "Outside" because it asks the function.
    tool_object->SetFunction(function);
    function->Release();
    EXPECT_EQ(tool->StoredName(), L"");
    EXPECT_EQ(persist()->IsDirty(), S_FALSE);
    com_ptr<IGPFunction> held;
    EXPECT_EQ(tool_object->get_Function(held.put()), S_OK);
    EXPECT_EQ(held.get(), static_cast<IGPFunction*>(function));
    unique_bstr name;
    EXPECT_EQ(as_tool()->get_Name(name.put()), S_OK);
    EXPECT_EQ(wide(name.get()), L"Outside");
}

// Aggregated, the tool's interfaces reach the outer object; its own unknown answers them.
TEST_F(GPFunctionToolTest, AggregatedToolAnswersThroughItsOuterObject)
{
    auto* outer = new FakeFunctionName(L"outer");
    GPFunctionTool* object = nullptr;
    GPTool* made = CreateFunctionTool(nullptr, outer->unknown(), &object);
    ASSERT_NE(made, nullptr);
    // Both pointers must name the same object, as the fixture also assumes for its two members.
    EXPECT_EQ(static_cast<GPTool*>(object), made);
    com_ptr<IGPFunctionTool> inner;
    // The tool's own unknown has to be asked here, since QueryInterface on its other interfaces
    // goes to the outer object. The next query shows this: IName is found because the outer object
    // has it.
    ASSERT_EQ(object->GetOwnUnknown()->QueryInterface(inner.put()), S_OK);
    com_ptr<IName> through_outer;
    EXPECT_EQ(inner->QueryInterface(through_outer.put()), S_OK) << "the outer object's interface";
    // In COM aggregation these pointers count on the outer object, so they go first. The tool's
    // own unknown has a separate count, which must then drop to 0 before the outer object is
    // released.
    through_outer = nullptr;
    inner = nullptr;
    EXPECT_EQ(object->GetOwnUnknown()->Release(), 0u);
    outer->Release();
}

// Copying a function tool that has a localizer gives the copy a clone of it, and the
// localized file.
class GPFunctionToolCopyTest : public WerkbinFixture {};

TEST_F(GPFunctionToolCopyTest, CopyIntoAToolboxClonesTheLocalizer)
{
    // The sample function is used because the copy is loaded from a stream, and a fake name could
    // not be loaded from one.
    com_ptr<IGPFunctionFactory> factory = make_framework<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
    com_ptr<IGPFunction> function;
    ASSERT_EQ(factory->GetFunction(bstr(L"EchoText").get(), function.put()), S_OK);
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(CreateFunctionTool(nullptr, nullptr)));
    ASSERT_EQ(tool.as<IGPFunctionTool>()->put_Function(function.get()), S_OK);
    com_ptr<IFrameworkObject> localizer = make_framework<IFrameworkObject>(CLSID_GPToolLocalizer);
    localizer->Bag()->set_text(L"DisplayName", L"Echo lokal");
    com_ptr<IGPToolLocalizeImpl> localize = tool.as<IGPToolLocalizeImpl>();
    ASSERT_EQ(localize->putref_Localizer(localizer.get()), S_OK);
    ASSERT_EQ(localize->put_LocalizedFile(bstr(L"Strings").get()), S_OK);

    com_ptr<IGPTool> copy;
    ASSERT_EQ(tool.as<IGPToolEdit>()->CopyTo(box->werkbin(), copy.put()), S_OK);
    ASSERT_TRUE(copy);
    com_ptr<IGPToolLocalizeImpl> copied = copy.as<IGPToolLocalizeImpl>();
    com_ptr<IUnknown> copied_localizer;
    ASSERT_EQ(copied->get_Localizer(copied_localizer.put()), S_OK);
    ASSERT_TRUE(copied_localizer);
    // Compared as IUnknown, the one interface whose pointer identifies a COM object. Other
    // interface pointers of the same object may differ.
    EXPECT_NE(copied_localizer.get(), com_ptr<IUnknown>(localizer.as<IUnknown>()).get());
    unique_bstr text;
    EXPECT_EQ(copy->get_DisplayName(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Echo lokal");
    EXPECT_EQ(copied->get_LocalizedFile(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Strings");
    com_ptr<IGPFunction> reopened;
    EXPECT_EQ(copy.as<IGPFunctionTool>()->get_Function(reopened.put()), S_OK);
}

// The metadata of a function tool lives in the function's metadata file: written only when
// system metadata may be edited, without the help path, which stays in memory.
TEST_F(GPFunctionToolTest, MetadataGoesToTheFunctionsFileWithoutTheHelpPath)
{
    system_test::scratch_folder folder;
    const std::filesystem::path file = folder.path() / "Clip.xml";
    auto* function = new FakeFunction(L"Clip");
    // The path is set before make(), so the tool knows its metadata file from the moment it gets
    // the function. The function is still readable after the release below because the tool holds
    // it.
    function->metadata_file = text::from_utf8(file.string());
    make(function);
    function->Release();

    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(GeoprocessingUtil::LoadMetadataTemplate(metadata.put()), S_OK);
    ASSERT_EQ(gptool_detail::set_text_property(metadata.get(), L"dataIdInfo/idCitation/resTitle", L"Clipping"), S_OK);
    // Refusing to write the file is no error for the caller: the edit succeeds and stays in
    // memory.
    EXPECT_EQ(static_cast<IMetadata*>(tool)->put_Metadata(metadata.get()), S_OK);
    EXPECT_FALSE(std::filesystem::exists(file)) << "system metadata may not be edited by default";

    // The setting holds until the end of the test, so the same call now writes the file.
    ScopedSetting editable(L"VORN_EDIT_SYSTEM_METADATA", L"1");
    EXPECT_EQ(static_cast<IMetadata*>(tool)->put_Metadata(metadata.get()), S_OK);
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream in(file);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("Clipping"), std::string::npos);
    // The help path is left out of what is written, while the property set handed in still has it
    // after the call.
    EXPECT_EQ(written.find("lumToolboxHelpPath"), std::string::npos);
    unique_variant help;
    EXPECT_EQ(metadata->GetProperty(bstr(L"tool/lumToolboxHelpPath").get(), help.get()), S_OK) << "kept in memory";

    // Another tool of the same function reads its metadata from that file.
    EXPECT_EQ(title_another_tool_reads(function->metadata_file), L"Clipping");
}

// A metadata file that cannot be written fails the edit; the stored file stays as it was and
// is what another tool of the function reads.
TEST_F(GPFunctionToolTest, MetadataFileThatCannotBeWrittenFailsTheEdit)
{
    system_test::scratch_folder folder;
    const std::filesystem::path file = folder.path() / "Clip.xml";
    const std::string stored =
        "<metadata><dataIdInfo><idCitation><resTitle>Stored</resTitle></idCitation></dataIdInfo></metadata>";
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // the tool looks at it.
    std::ofstream(file, std::ios::binary) << stored;
    // The save writes beside the file first; a folder in that place makes the write fail.
    std::filesystem::create_directory(folder.path() / "Clip.xml.saving");
    auto* function = new FakeFunction(L"Clip");
    function->metadata_file = text::from_utf8(file.string());
    make(function);
    function->Release();
    ScopedSetting editable(L"VORN_EDIT_SYSTEM_METADATA", L"1");

    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(GeoprocessingUtil::LoadMetadataTemplate(metadata.put()), S_OK);
    ASSERT_EQ(gptool_detail::set_text_property(metadata.get(), L"dataIdInfo/idCitation/resTitle", L"Edited"), S_OK);
    // Here the file may be edited, so a failed write is reported, unlike an edit that was not
    // allowed to reach the file.
    EXPECT_EQ(static_cast<IMetadata*>(tool)->put_Metadata(metadata.get()), E_FAIL);
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), stored);
    unique_variant help;
    // The help path is taken out for the save and must come back on the failing way too, or the
    // caller's metadata would lose it.
    EXPECT_EQ(metadata->GetProperty(bstr(L"tool/lumToolboxHelpPath").get(), help.get()), S_OK) << "put back";

    EXPECT_EQ(title_another_tool_reads(function->metadata_file), L"Stored");
}

// A function without a metadata file still gives its tool metadata: the template's, with the
// help path.
TEST_F(GPFunctionToolTest, MetadataWithoutAFileStartsFromTheTemplate)
{
    system_test::scratch_folder folder;
    auto* function = new FakeFunction(L"Clip");
    // The folder exists but the file does not, so the tool has a path from which nothing can be
    // read.
    function->metadata_file = text::from_utf8((folder.path() / "none.xml").string());
    make(function);
    function->Release();
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(static_cast<IMetadata*>(tool)->get_Metadata(metadata.put()), S_OK);
    ASSERT_TRUE(metadata);
    unique_variant help;
    EXPECT_EQ(metadata->GetProperty(bstr(L"tool/lumToolboxHelpPath").get(), help.get()), S_OK);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "none.xml")) << "reading writes nothing";
}

TEST_F(GPFunctionToolTest, OutputLayerComesFromTheFunctionsRenderer)
{
    auto* function = new FakeFunction();
    make(function);
    function->Release();  // the tool holds it
    com_ptr<IGPParameter> parameter = make_framework<IGPParameter>(CLSID_GPParameter);
    com_ptr<IUnknown> layer;
    // No renderer is a normal case: the call succeeds and gives null.
    EXPECT_EQ(as_tool()->GetOutputLayerFile(parameter.get(), layer.put()), S_OK);
    EXPECT_FALSE(layer) << "no renderer";
    auto* renderer = new FakeFunctionName(L"layer");
    // The com_ptr adds its own reference, so the one from new can be released right after.
    function->layer = com_ptr<IUnknown>(renderer->unknown());
    renderer->Release();
    EXPECT_EQ(as_tool()->GetOutputLayerFile(parameter.get(), layer.put()), S_OK);
    EXPECT_EQ(layer.get(), renderer->unknown());
    layer = nullptr;
    function->layer = nullptr;
    // A missing parameter is refused with E_POINTER, which sets it apart from the missing renderer
    // above.
    EXPECT_EQ(as_tool()->GetOutputLayerFile(nullptr, layer.put()), E_POINTER);
}

}  // namespace
