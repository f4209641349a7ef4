#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "host/framework/event_connection.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/ocidl.h"
#include "platform/unique_any.h"

namespace {

using model_component::add_process;
using model_component::add_process_parameter;
using model_component::add_variable;
using model_component::new_model;

// Makes a new data type object on each call. The check is EXPECT because the fatal ASSERT form
// needs a function that returns void; the same holds for the other helpers here that return a
// pointer.
com_ptr<IGPDataType> string_type()
{
    com_ptr<IGPDataType> type;
    EXPECT_EQ(CoCreateInstance(CLSID_GPString, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataType>(), type.put_void()), S_OK);
    return type;
}

// The text passes through a null-terminated string, so it would end at an embedded null character.
// The BSTR belongs to this function and is freed when it returns.
com_ptr<IGPValue> text_value(const std::wstring& text)
{
    com_ptr<IGPValue> value;
    unique_bstr bstr(SysAllocString(text.c_str()));
    EXPECT_EQ(string_type()->CreateValue(bstr.get(), value.put()), S_OK);
    return value;
}

std::wstring value_text(IGPValue* value)
{
    BSTR raw = nullptr;
    if (value == nullptr || FAILED(value->GetAsText(&raw)))
        return L"<none>";
    // Takes ownership of the BSTR at once. The returned string is built from raw before held is
    // destroyed, so the copy is finished when the memory is freed.
    unique_bstr held(raw);
    return raw != nullptr ? raw : L"";
}

std::wstring variable_text(IMdVariable* variable)
{
    com_ptr<IGPValue> value;
    com_query<IGPVariable>(variable)->get_Value(value.put());
    return value_text(value.get());
}

// One log for all tools, created on first use and kept until the program ends. Entries from an
// earlier test stay in it until someone clears it: chain_model does so when built, and a test
// without a chain has to do it itself.
std::vector<std::wstring>& run_log()
{
    static std::vector<std::wstring> log;
    return log;
}

// A tool that writes its input text followed by "|" and its tag into its output parameter;
// it can be told to fail its run or to report a validation error.
class tag_tool final : public IGPTool {
public:
    tag_tool(std::wstring tag, HRESULT result, bool invalid) : m_tag(std::move(tag)), m_result(result), m_invalid(invalid) {}

    // Answers only for IUnknown and IGPTool. Both give the same pointer, which keeps the object's
    // COM identity stable, and the output is null whenever the request is refused.
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid != uuidof<IUnknown>() && iid != uuidof<IGPTool>())
            return E_NOINTERFACE;
        *object = static_cast<IGPTool*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        // The new count is kept in a local because the member can no longer be read once the
        // object has deleted itself.
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    // Returns S_OK even when the tool is set to be invalid: the finding travels in the messages,
    // not in the result. With tag "1" the added error reads "bad 1". The caller receives the only
    // reference to the messages.
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        LONG count = 0;
        parameters->get_Count(&count);
        m_validated_count = count;
        com_ptr<IGPMessages> found;
        CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessages>(), found.put_void());
        found->Initialize(count);  // one empty message per parameter, as validations give
        if (m_invalid) {
            unique_bstr text(SysAllocString((L"bad " + m_tag).c_str()));
            found->AddError(1, text.get());
        }
        *messages = found.detach();
        return S_OK;
    }
    // Works by position: element 0 is the input and element 1 the output, whatever their names.
    // With input "a" and tag "1" it stores "a|1".
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override
    {
        // Logged before the failure check, so a run that fails still shows that the tool was
        // reached, while its output parameter stays untouched.
        run_log().push_back(m_tag);
        if (FAILED(m_result))
            return m_result;
        com_ptr<IUnknown> first;
        com_ptr<IUnknown> second;
        parameters->get_Element(0, first.put());
        parameters->get_Element(1, second.put());
        com_ptr<IGPValue> input;
        com_query<IGPParameter>(first.get())->get_Value(input.put());
        // A variable never reaches the tool: it gets the variable's value.
        EXPECT_FALSE(com_query<IGPVariable>(input.get()));
        // Storing the output is the last step, and its result becomes the tool's result. The
        // temporary value lives until the whole statement ends, so the pointer passed is valid
        // during the call.
        return com_query<IGPParameterEdit>(second.get())->putref_Value(text_value(value_text(input.get()) + L"|" + m_tag).get());
    }

// Fills in the remaining IGPTool operations so that the class is not abstract. Each answers
// E_NOTIMPL, so these tests also show that running and validating succeed without a working answer
// from them.
#define UNUSED_TOOL_OPERATION(name, ...) \
    STDMETHOD(name)(__VA_ARGS__) override { return E_NOTIMPL; }
    UNUSED_TOOL_OPERATION(get_Name, BSTR*)
    UNUSED_TOOL_OPERATION(put_Name, BSTR)
    UNUSED_TOOL_OPERATION(get_DisplayName, BSTR*)
    UNUSED_TOOL_OPERATION(put_DisplayName, BSTR)
    UNUSED_TOOL_OPERATION(get_Description, BSTR*)
    UNUSED_TOOL_OPERATION(put_Description, BSTR)
    UNUSED_TOOL_OPERATION(get_Category, BSTR*)
    UNUSED_TOOL_OPERATION(put_Category, BSTR)
    UNUSED_TOOL_OPERATION(get_Toolbox, IWerkbin**)
    UNUSED_TOOL_OPERATION(get_ToolType, LONG*)
    UNUSED_TOOL_OPERATION(get_IsValid, VARIANT_BOOL*)
    UNUSED_TOOL_OPERATION(get_IsDeleted, VARIANT_BOOL*)
    UNUSED_TOOL_OPERATION(get_CanEdit, VARIANT_BOOL*)
    UNUSED_TOOL_OPERATION(get_KindFlag, LONG*)
    UNUSED_TOOL_OPERATION(get_ParameterInfo, IArray**)
    UNUSED_TOOL_OPERATION(get_KindObject, IUnknown**)
    UNUSED_TOOL_OPERATION(CommitToToolbox)
    UNUSED_TOOL_OPERATION(ReservedOperation)
    UNUSED_TOOL_OPERATION(GetOutputLayerFile, IGPParameter*, IUnknown**)
    UNUSED_TOOL_OPERATION(get_PathName, BSTR*)
    UNUSED_TOOL_OPERATION(get_RelativePaths, VARIANT_BOOL*)
    UNUSED_TOOL_OPERATION(put_RelativePaths, VARIANT_BOOL)
    UNUSED_TOOL_OPERATION(get_HelpFile, BSTR*)
    UNUSED_TOOL_OPERATION(put_HelpFile, BSTR)
    UNUSED_TOOL_OPERATION(get_HelpContext, LONG*)
    UNUSED_TOOL_OPERATION(put_HelpContext, LONG)
#undef UNUSED_TOOL_OPERATION

    LONG m_validated_count = -1;

private:
    // Private, so the object can be neither placed on the stack nor deleted from outside; it goes
    // only through Release.
    ~tag_tool() = default;
    // Starts at 1 for the creator, who must take the new object with attach. Taking it in a way
    // that adds a reference would leave the count one too high, and the object would never be
    // deleted.
    std::atomic<ULONG> m_refs{1};
    std::wstring m_tag;
    // Execute returns this only if it is a failure code; with any success code it carries on and
    // writes the output.
    HRESULT m_result;
    bool m_invalid;
};

com_ptr<IGPTool> make_tool(const std::wstring& tag, HRESULT result = S_OK, bool invalid = false)
{
    com_ptr<IGPTool> tool;
    tool.attach(new tag_tool(tag, result, invalid));
    return tool;
}

// A sink that notes the events as "start <id>" and "end <id> <result>", and can cancel a
// tracker when a process ends.
class event_sink final : public IMdModelEvents {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid != uuidof<IUnknown>() && iid != uuidof<IMdModelEvents>())
            return E_NOINTERFACE;
        *object = static_cast<IMdModelEvents*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }
    STDMETHOD(OnProcessStarting)(IUnknown* element) override
    {
        events.push_back(L"start " + std::to_wstring(id_of(element)));
        return S_OK;
    }
    // Records only whether the process succeeded, not its exact code; tests check the code on the
    // run's own result.
    STDMETHOD(OnProcessEnded)(IUnknown* element, HRESULT result) override
    {
        events.push_back(L"end " + std::to_wstring(id_of(element)) + (SUCCEEDED(result) ? L" ok" : L" failed"));
        // Cancels from inside the end event, so the request is already in place when the model
        // decides whether to start the next process.
        if (cancel_on_end)
            cancel_on_end->Cancel();
        return S_OK;
    }
    STDMETHOD(OnProcessChanged)(IUnknown*) override { return S_OK; }

    // Gives 0 for an object that is not an element, which is why the test models use ids above 0.
    // The lookup test also passes null and relies on the query then giving an empty pointer.
    static LONG id_of(IUnknown* element)
    {
        LONG id = 0;
        if (const com_ptr<IMdElement> as_element = com_query<IMdElement>(element))
            as_element->get_ID(&id);
        return id;
    }

    std::vector<std::wstring> events;
    // Empty unless a test sets it. It has to be the same tracker that is passed to the run, or the
    // cancel would not reach that run.
    com_ptr<ITrackCancel> cancel_on_end;

private:
    std::atomic<ULONG> m_refs{1};
};

// Variable 1 "A" -> process 11 -> variable 2 "B" -> process 10 -> variable 3 "C"; the later
// process is added first, so a run has to order them.
struct chain_model {
    // Members are initialised in the order they are declared, so the model has to stay ahead of
    // the variables and processes that are added to it.
    com_ptr<IMdModel> model = new_model();
    com_ptr<IMdVariable> a = add_variable(model.get(), 1, L"A", string_type().get(), text_value(L"a").get());
    // B and C start without a value, so any text found in them later was written by a run.
    com_ptr<IMdVariable> b = add_variable(model.get(), 2, L"B", string_type().get(), nullptr);
    com_ptr<IMdVariable> c = add_variable(model.get(), 3, L"C", string_type().get(), nullptr);
    com_ptr<IMdProcess> second = add_process(model.get(), 10, L"Second", nullptr);
    com_ptr<IMdProcess> first = add_process(model.get(), 11, L"First", nullptr);
    com_ptr<event_sink> sink;
    // Given out by Advise in the constructor; Unadvise needs it to name this connection.
    DWORD cookie = 0;

    // The two arguments shape only the first process's tool: what its run returns and whether its
    // validation reports an error. The second tool always succeeds.
    explicit chain_model(HRESULT first_result = S_OK, bool first_invalid = false)
    {
        run_log().clear();
        bind(first.get(), a.get(), b.get(), make_tool(L"1", first_result, first_invalid).get());
        bind(second.get(), b.get(), c.get(), make_tool(L"2").get());
        sink.attach(new event_sink);
        com_ptr<IConnectionPoint> point;
        EXPECT_EQ(com_query<IConnectionPointContainer>(model.get())->FindConnectionPoint(uuidof<IMdModelEvents>(), point.put()), S_OK);
        EXPECT_EQ(point->Advise(static_cast<IMdModelEvents*>(sink.get()), &cookie), S_OK);
    }

    // The order of the two additions matters, because tag_tool reads parameter 0 and writes
    // parameter 1. The fourth argument gives the direction, 0 for input and 1 for output. The
    // variable itself is passed as the value, and that forms the link between processes.
    static void bind(IMdProcess* process, IMdVariable* in, IMdVariable* out, IGPTool* tool)
    {
        add_process_parameter(process, L"in_text", string_type().get(), 0, com_query<IGPValue>(in).get());
        add_process_parameter(process, L"out_text", string_type().get(), 1, com_query<IGPValue>(out).get());
        com_query<IMdProcessTool>(process)->putref_Tool(tool);
    }

    // Only the tracker and the messages differ between tests, and both may be null; the other
    // arguments are the same for every run.
    HRESULT run(ITrackCancel* cancel = nullptr, IGPMessages* messages = nullptr)
    {
        return com_query<IMdModelRun>(model.get())->RunModel(cancel, -1, nullptr, messages, VARIANT_TRUE);
    }
};

com_ptr<IGPMessages> new_messages()
{
    com_ptr<IGPMessages> messages;
    EXPECT_EQ(CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessages>(), messages.put_void()), S_OK);
    return messages;
}

// Process 10 was added first, yet 11 has to start first because it makes B, which 10 reads. The
// texts follow the same path: A holds "a", B becomes "a|1" and C becomes "a|1|2".
TEST(MdModelRun, RunsProcessesInTheOrderTheirInputsAreMadeAndFillsTheVariables)
{
    chain_model m;
    EXPECT_EQ(m.run(), S_OK);
    EXPECT_EQ(run_log(), (std::vector<std::wstring>{L"1", L"2"}));
    EXPECT_EQ(variable_text(m.b.get()), L"a|1");
    EXPECT_EQ(variable_text(m.c.get()), L"a|1|2");
    EXPECT_EQ(m.sink->events, (std::vector<std::wstring>{L"start 11", L"end 11 ok", L"start 10", L"end 10 ok"}));
}

TEST(MdModelRun, AFailingProcessEndsTheRunWithItsResult)
{
    chain_model m(E_ACCESSDENIED);
    EXPECT_EQ(m.run(), E_ACCESSDENIED);
    EXPECT_EQ(run_log(), (std::vector<std::wstring>{L"1"}));
    EXPECT_EQ(variable_text(m.b.get()), L"<none>");
    EXPECT_EQ(m.sink->events, (std::vector<std::wstring>{L"start 11", L"end 11 failed"}));
}

// The first process is allowed to finish; its end event then cancels the tracker, and the second
// never starts. The run reports E_ABORT even though no tool failed.
TEST(MdModelRun, ACancelBetweenProcessesStopsTheRunWithAbort)
{
    chain_model m;
    com_ptr<ITrackCancel> cancel;
    ASSERT_EQ(CoCreateInstance(CLSID_CancelTracker, nullptr, CLSCTX_INPROC_SERVER, uuidof<ITrackCancel>(), cancel.put_void()), S_OK);
    m.sink->cancel_on_end = cancel;
    EXPECT_EQ(m.run(cancel.get()), E_ABORT);
    EXPECT_EQ(run_log(), (std::vector<std::wstring>{L"1"}));
}

// Closes a ring: process 11 now needs C, which 10 makes, and 10 needs B, which 11 makes. No order
// satisfies both, so the run has to fail before any tool is called, and the log stays empty.
TEST(MdModelRun, ProcessesWaitingOnEachOtherAreRefusedBeforeAnyRuns)
{
    chain_model m;
    // The first process now also reads what the second makes.
    add_process_parameter(m.first.get(), L"loop", string_type().get(), 0, com_query<IGPValue>(m.c.get()).get());
    // Passed to the run so that the refusal can be seen as an error message as well as in the
    // result.
    const com_ptr<IGPMessages> messages = new_messages();
    EXPECT_EQ(m.run(nullptr, messages.get()), E_FAIL);
    EXPECT_TRUE(run_log().empty());
    VARIANT_BOOL errors = VARIANT_FALSE;
    messages->get_HasErrors(&errors);
    EXPECT_EQ(errors, VARIANT_TRUE);
}

// Goes through both ways of ending a connection, each on a fresh chain. In either case the model
// itself must still run with S_OK; only the events stop.
TEST(MdModelRun, ASinkLetGoOrTornDownHearsNoMore)
{
    for (const bool teardown : {false, true}) {
        chain_model m;
        if (teardown) {
            EXPECT_EQ(com_query<IMdModelRun>(m.model.get())->Teardown(), S_OK);
        } else {
            com_ptr<IConnectionPoint> point;
            com_query<IConnectionPointContainer>(m.model.get())->FindConnectionPoint(uuidof<IMdModelEvents>(), point.put());
            EXPECT_EQ(point->Unadvise(m.cookie), S_OK);
            // The cookie is spent after the first call, so a repeat has to be answered as an
            // unknown connection.
            EXPECT_EQ(point->Unadvise(m.cookie), CONNECT_E_NOCONNECTION);
        }
        EXPECT_EQ(m.run(), S_OK);
        EXPECT_TRUE(m.sink->events.empty());
    }
}

// Follows one helper through refused calls, a connection, a disconnection, a new connection and
// its own release. After each refused call the helper must be as it was, since the steps that
// follow depend on its state.
TEST(MdModelRun, ThePlatformConnectionHelperRelaysEventsWithoutHoldingTheSink)
{
    chain_model m;
    com_ptr<IConnectionPoint> point;
    com_query<IConnectionPointContainer>(m.model.get())->FindConnectionPoint(uuidof<IMdModelEvents>(), point.put());
    // Removes the sink that chain_model connected, so the events checked below can come only
    // through the helper.
    ASSERT_EQ(point->Unadvise(m.cookie), S_OK);
    com_ptr<event_sink> sink;
    sink.attach(new event_sink);
    // A plain pointer that holds no reference, so that the count checked later is not disturbed;
    // sink has to outlive it.
    IUnknown* sink_unknown = static_cast<IMdModelEvents*>(sink.get());
    com_ptr<IEventConnectionHelper> helper;
    ASSERT_EQ(CoCreateInstance(CLSID_EventConnectionHelper, nullptr, 23, uuidof<IEventConnectionHelper>(), helper.put_void()),
              S_OK);
    EXPECT_EQ(helper->Connect(nullptr, uuidof<IMdModelEvents>(), m.model.get()), E_POINTER);
    // An outgoing interface the model has no point for is refused.
    EXPECT_EQ(helper->Connect(sink_unknown, uuidof<IMdModel>(), m.model.get()), E_NOINTERFACE);
    ASSERT_EQ(helper->Connect(sink_unknown, uuidof<IMdModelEvents>(), m.model.get()), S_OK);
    // One helper carries one connection at a time, so a second Connect is refused even with the
    // same arguments.
    EXPECT_EQ(helper->Connect(sink_unknown, uuidof<IMdModelEvents>(), m.model.get()), E_UNEXPECTED);
    // The model holds a forwarder, not the sink.
    EXPECT_EQ(sink->AddRef(), 2u);
    // The AddRef above returned 2: the test's own reference and the one it had just added. A third
    // would mean that the helper or the model was holding the sink. This gives the added one back.
    sink->Release();
    EXPECT_EQ(m.run(), S_OK);
    EXPECT_EQ(sink->events, (std::vector<std::wstring>{L"start 11", L"end 11 ok", L"start 10", L"end 10 ok"}));

    const auto other = new_model();
    // Naming a model the helper is not connected to is refused and leaves the real connection in
    // place, as the successful Disconnect on the next line shows.
    EXPECT_EQ(helper->Disconnect(other.get()), E_POINTER);
    EXPECT_EQ(helper->Disconnect(m.model.get()), S_OK);
    EXPECT_EQ(helper->Disconnect(m.model.get()), E_UNEXPECTED);
    // Drops the four events of the earlier run, so an empty list afterwards proves that the
    // disconnected sink heard nothing.
    sink->events.clear();
    EXPECT_EQ(m.run(), S_OK);
    EXPECT_TRUE(sink->events.empty());

    // A helper let go while connected stops its forwarder: the sink may be gone next.
    ASSERT_EQ(helper->Connect(sink_unknown, uuidof<IMdModelEvents>(), m.model.get()), S_OK);
    // Gives up the helper without calling Disconnect, while the test still holds the sink and can
    // see whether an event gets through.
    helper = nullptr;
    EXPECT_EQ(m.run(), S_OK);
    EXPECT_TRUE(sink->events.empty());
}

// The count of 2 comes from "bad 1" for the first process and one message for the process without
// a tool. The second process is valid and adds nothing, and the empty messages each tool returns
// are left out.
TEST(MdModelRun, ValidationMarksEachProcessAndGathersTheMessages)
{
    chain_model m(S_OK, true);
    const com_ptr<IMdProcess> untooled = add_process(m.model.get(), 12, L"Untooled", nullptr);
    com_ptr<IGPMessages> messages;
    ASSERT_EQ(com_query<IMdModelRun>(m.model.get())->ValidateModel(-1, nullptr, messages.put()), S_OK);
    LONG count = 0;
    messages->get_Count(&count);
    EXPECT_EQ(count, 2);  // the first tool's error and the missing tool; no empty messages
    // The answer starts as false, so a process that could not be asked would count as invalid.
    const auto valid = [](IMdProcess* process) {
        VARIANT_BOOL answer = VARIANT_FALSE;
        process->get_IsValid(&answer);
        return answer == VARIANT_TRUE;
    };
    EXPECT_FALSE(valid(m.first.get()));
    EXPECT_TRUE(valid(m.second.get()));
    EXPECT_FALSE(valid(untooled.get()));
    // Validating must not execute any tool.
    EXPECT_TRUE(run_log().empty());
}

TEST(MdModelRun, ToolboxPathAndRunFlagAreSetButNotStored)
{
    const com_ptr<IMdModel> model = new_model();
    const com_ptr<IMdModelPath> path = com_query<IMdModelPath>(model.get());
    ASSERT_TRUE(path);
    unique_bstr folder(SysAllocString(L"/data/tools.tbx"));
    EXPECT_EQ(path->put_ToolboxPath(folder.get()), S_OK);
    EXPECT_EQ(path->put_RunFlag(VARIANT_TRUE), S_OK);
    BSTR raw = nullptr;
    EXPECT_EQ(path->get_ToolboxPath(&raw), S_OK);
    unique_bstr got(raw);
    EXPECT_STREQ(raw, L"/data/tools.tbx");
    VARIANT_BOOL flag = VARIANT_FALSE;
    path->get_RunFlag(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    // Starts as true, so the check passes only if the model really answers false: setting the path
    // and the flag does not count as a change to the model.
    VARIANT_BOOL changed = VARIANT_TRUE;
    com_query<IMdChangedState>(model.get())->get_Changed(&changed);
    EXPECT_EQ(changed, VARIANT_FALSE);

    com_ptr<IClone> copy;
    ASSERT_EQ(com_query<IClone>(model.get())->Clone(copy.put()), S_OK);
    // flag still holds true from the read above, so finding false shows that the copy answered
    // with its own, unset flag.
    com_query<IMdModelPath>(copy.get())->get_RunFlag(&flag);
    EXPECT_EQ(flag, VARIANT_FALSE);
}

// The search covers variables and processes alike. "b" does not match "B", and an empty name
// matches nothing; both give S_FALSE and no element, which id_of turns into 0.
TEST(MdModelRun, ElementsAreFoundByTheirExactName)
{
    chain_model m;
    const com_ptr<IMdModelRun> run = com_query<IMdModelRun>(m.model.get());
    for (const auto& [name, id] : std::vector<std::pair<const wchar_t*, LONG>>{{L"B", 2}, {L"First", 11}, {L"b", 0}, {L"", 0}}) {
        unique_bstr text(SysAllocString(name));
        com_ptr<IMdElement> element;
        EXPECT_EQ(run->FindElementByName(text.get(), element.put()), id != 0 ? S_OK : S_FALSE) << name;
        EXPECT_EQ(event_sink::id_of(element.get()), id) << name;
    }
}

}  // namespace

namespace {

com_ptr<IMdVariableTest> new_variable_test()
{
    com_ptr<IMdVariableTest> helper;
    EXPECT_EQ(CoCreateInstance(CLSID_MdVariableTest, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMdVariableTest>(), helper.put_void()),
              S_OK);
    return helper;
}

// The object must answer for IGPParameter, since the query result is used without a check.
std::wstring name_of(IUnknown* parameter)
{
    BSTR raw = nullptr;
    com_query<IGPParameter>(parameter)->get_Name(&raw);
    unique_bstr held(raw);
    return raw != nullptr ? raw : L"";
}

// B sits in the middle of the chain: First writes it through "out_text" and Second reads it
// through "in_text". Each process is therefore asked for both directions, and only one of the two
// finds a parameter.
TEST(MdVariableTest, FindsTheProcessParametersJoinedToAVariable)
{
    chain_model m;
    const com_ptr<IMdVariableTest> helper = new_variable_test();
    const com_ptr<IGPVariable> b = com_query<IGPVariable>(m.b.get());

    struct joined_case {
        IMdProcess* process;
        // True asks for the parameters that write the variable, false for those that read it.
        VARIANT_BOOL makers;
        HRESULT result;
        const wchar_t* name;
    };
    for (const joined_case& c : std::vector<joined_case>{{m.first.get(), VARIANT_TRUE, S_OK, L"out_text"},
                                                        {m.first.get(), VARIANT_FALSE, S_FALSE, nullptr},
                                                        {m.second.get(), VARIANT_FALSE, S_OK, L"in_text"},
                                                        {m.second.get(), VARIANT_TRUE, S_FALSE, nullptr}}) {
        com_ptr<IArray> found;
        EXPECT_EQ(helper->GetConnectedProcessParameters(b.get(), c.process, c.makers, found.put()), c.result);
        if (c.name == nullptr) {
            // When nothing is joined, the result is S_FALSE with no array at all, not an empty
            // array.
            EXPECT_FALSE(found);
            continue;
        }
        LONG count = 0;
        found->get_Count(&count);
        ASSERT_EQ(count, 1);
        com_ptr<IUnknown> item;
        found->get_Element(0, item.put());
        EXPECT_EQ(name_of(item.get()), c.name);
    }

    // Despite the word source, the parameter found is one that reads B. Both processes have an
    // "in_text", but First's is bound to A, so this is the one on Second.
    com_ptr<IGPParameter> source;
    EXPECT_EQ(helper->GetSourceParameter(b.get(), VARIANT_TRUE, source.put()), S_OK);
    EXPECT_EQ(name_of(source.get()), L"in_text");
    com_ptr<IMdProcess> target;
    EXPECT_EQ(helper->GetTargetProcess(b.get(), 1, target.put()), S_OK);
    EXPECT_EQ(event_sink::id_of(target.get()), 10);
    // The last variable is taken by no process.
    EXPECT_EQ(helper->GetTargetProcess(com_query<IGPVariable>(m.c.get()).get(), 1, target.put()), S_FALSE);
    // The pointer held process 10 from the call before, so S_FALSE has to come with an emptied
    // output.
    EXPECT_FALSE(target);
}

TEST(MdVariableTest, AcceptsIntermediateVariablesAndMarksElements)
{
    chain_model m;
    const com_ptr<IMdVariableTest> helper = new_variable_test();
    const com_ptr<IGPVariable> b = com_query<IGPVariable>(m.b.get());
    // Starts as true, so the first check shows that false was really written; after that the
    // answer follows the variable's intermediate flag.
    VARIANT_BOOL accepts = VARIANT_TRUE;
    m.b->put_Intermediate(VARIANT_FALSE);
    EXPECT_EQ(helper->AcceptsVariable(b.get(), nullptr, &accepts), S_OK);
    EXPECT_EQ(accepts, VARIANT_FALSE);
    m.b->put_Intermediate(VARIANT_TRUE);
    helper->AcceptsVariable(b.get(), nullptr, &accepts);
    EXPECT_EQ(accepts, VARIANT_TRUE);

    EXPECT_EQ(helper->MarkElement(m.b.get()), S_OK);
    VARIANT_BOOL marked = VARIANT_FALSE;
    // Null is passed for the properties that are not wanted; only the mark is read back.
    com_query<IMdElement>(m.b.get())->GetProperties(nullptr, nullptr, nullptr, &marked, nullptr, nullptr, nullptr);
    EXPECT_EQ(marked, VARIANT_TRUE);
    EXPECT_EQ(helper->MarkElement(nullptr), E_INVALIDARG);

    const com_ptr<IGPValue> value = text_value(L"kept");
    com_ptr<IGPValue> updated;
    EXPECT_EQ(helper->GetUpdatedValue(value.get(), nullptr, updated.put()), S_OK);
    // With no second argument, the very same object comes back, not an equal copy.
    EXPECT_EQ(updated.get(), value.get());
}

TEST(MdVariableTest, ComparesParametersByNameKindDirectionAndDataType)
{
    chain_model m;
    // The helper itself is a temporary, released at the end of this statement; compare keeps the
    // object alive through its own reference.
    const com_ptr<IMdParameterCompare> compare = com_query<IMdParameterCompare>(new_variable_test().get());
    ASSERT_TRUE(compare);
    com_ptr<IArray> first_parameters;
    com_ptr<IArray> second_parameters;
    m.first->get_Parameters(first_parameters.put());
    m.second->get_Parameters(second_parameters.put());
    const auto parameter = [](IArray* list, LONG index) {
        com_ptr<IUnknown> item;
        list->get_Element(index, item.put());
        return com_query<IGPParameter>(item.get());
    };
    const auto equal = [&](IGPParameter* a, IGPParameter* b) {
        VARIANT_BOOL answer = VARIANT_FALSE;
        EXPECT_EQ(compare->ParametersEqual(a, b, &answer), S_OK);
        return answer == VARIANT_TRUE;
    };
    // Same name, direction and data type; only the bound variable differs.
    EXPECT_TRUE(equal(parameter(first_parameters.get(), 0).get(), parameter(second_parameters.get(), 0).get()));
    // Within one process, "in_text" and "out_text" share a data type but differ in name and
    // direction, and that is enough to make them unequal.
    EXPECT_FALSE(equal(parameter(first_parameters.get(), 0).get(), parameter(first_parameters.get(), 1).get()));
    VARIANT_BOOL answer = VARIANT_TRUE;
    // answer starts as true here, so the check below shows that a refused comparison still writes
    // false.
    EXPECT_EQ(compare->ParametersEqual(nullptr, parameter(first_parameters.get(), 0).get(), &answer), E_POINTER);
    EXPECT_EQ(answer, VARIANT_FALSE);
}

}  // namespace

namespace {

// The list is lent a model and a parent manager, has to hand both back, and has to forget them
// once null is set. A clone starts without the model.
TEST(MdModel, ItsEnvironmentListTakesALentModelAndParentThatACloneDoesNotKeep)
{
    const com_ptr<IMdModel> model = new_model();
    com_ptr<IMdModelSettings> settings;
    ASSERT_EQ(model->get_Settings(settings.put()), S_OK);
    com_ptr<IMdEnvironments> environments;
    ASSERT_EQ(settings->get_Environments(environments.put()), S_OK);
    const com_ptr<IMdModelContext> context = com_query<IMdModelContext>(environments.get());
    const com_ptr<IMdEnvironmentsParent> parenting = com_query<IMdEnvironmentsParent>(environments.get());
    ASSERT_TRUE(context && parenting);
    com_ptr<IGPEnvironmentManager> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_GPEnvironmentManager, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPEnvironmentManager>(),
                               manager.put_void()),
              S_OK);

    EXPECT_EQ(context->putref_Model(model.get()), S_OK);
    EXPECT_EQ(parenting->putref_Parent(manager.get()), S_OK);
    com_ptr<IUnknown> lent;
    EXPECT_EQ(context->get_Model(lent.put()), S_OK);
    // Both sides are queried for IUnknown first, because COM promises equal pointers for the same
    // object only on that interface.
    EXPECT_EQ(com_query<IUnknown>(lent.get()).get(), com_query<IUnknown>(model.get()).get());
    com_ptr<IGPEnvironmentManager> parent;
    EXPECT_EQ(parenting->get_Parent(parent.put()), S_OK);
    EXPECT_EQ(com_query<IUnknown>(parent.get()).get(), com_query<IUnknown>(manager.get()).get());

    com_ptr<IClone> copy;
    ASSERT_EQ(com_query<IClone>(environments.get())->Clone(copy.put()), S_OK);
    com_query<IMdModelContext>(copy.get())->get_Model(lent.put());
    EXPECT_FALSE(lent);

    // Taken back after the pass.
    context->putref_Model(nullptr);
    parenting->putref_Parent(nullptr);
    context->get_Model(lent.put());
    parenting->get_Parent(parent.put());
    EXPECT_FALSE(lent);
    EXPECT_FALSE(parent);
}

}  // namespace

namespace {

// A process on its own: "in_text" with a plain value, "out_text" and "opt" (optional).
com_ptr<IMdProcess> lone_process(IGPTool* tool, HRESULT* made = nullptr)
{
    com_ptr<IMdProcess> process;
    const HRESULT hr =
        CoCreateInstance(CLSID_MdProcess, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMdProcess>(), process.put_void());
    if (made != nullptr)
        *made = hr;
    // The input is a plain value instead of a variable, so the process can run without any model
    // around it.
    add_process_parameter(process.get(), L"in_text", string_type().get(), 0, text_value(L"x").get());
    add_process_parameter(process.get(), L"out_text", string_type().get(), 1, nullptr);
    if (tool != nullptr)
        com_query<IMdProcessTool>(process.get())->putref_Tool(tool);
    return process;
}

std::wstring process_value(IMdProcess* process, const wchar_t* name)
{
    com_ptr<IGPValue> value;
    unique_bstr text(SysAllocString(name));
    com_query<IMdProcess2>(process)->GetParameterValue(text.get(), value.put());
    return value_text(value.get());
}

// This tool reports a validation error yet runs well, which shows that Execute does not depend on
// an earlier validation. The output goes from "x" to "x|t" and is stored on the process's own
// parameter.
TEST(MdProcess, ValidatesAndRunsItsOwnToolWithItsOwnValues)
{
    com_ptr<IGPTool> tool = make_tool(L"t", S_OK, true);
    com_ptr<IMdProcess> process = lone_process(tool.get());
    const com_ptr<IMdElement> element = com_query<IMdElement>(process.get());
    com_ptr<IGPMessages> messages;
    EXPECT_EQ(element->Validate(VARIANT_TRUE, nullptr, messages.put()), S_OK);
    ASSERT_TRUE(messages);
    VARIANT_BOOL errors = VARIANT_FALSE;
    messages->get_HasErrors(&errors);
    EXPECT_EQ(errors, VARIANT_TRUE);
    // No chain_model is built here to clear the shared log, so the test has to do it.
    run_log().clear();
    EXPECT_EQ(element->Execute(nullptr, nullptr, new_messages().get()), S_OK);
    EXPECT_EQ(run_log(), std::vector<std::wstring>{L"t"});
    EXPECT_EQ(process_value(process.get(), L"out_text"), L"x|t");

    // A failed run gives its result; a process without tool fails.
    com_ptr<IMdProcess> failing = lone_process(make_tool(L"f", E_ABORT, false).get());
    // The tool's own code comes back unchanged, and the call works with no messages object.
    EXPECT_EQ(com_query<IMdElement>(failing.get())->Execute(nullptr, nullptr, nullptr), E_ABORT);
    com_ptr<IMdProcess> untooled = lone_process(nullptr);
    EXPECT_EQ(com_query<IMdElement>(untooled.get())->Execute(nullptr, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(com_query<IMdElement>(untooled.get())->Validate(VARIANT_FALSE, nullptr, messages.put()), E_FAIL);
    // A variable does neither.
    com_ptr<IMdModel> model = new_model();
    com_ptr<IMdVariable> variable = add_variable(model.get(), 1, L"V", string_type().get(), nullptr);
    EXPECT_EQ(com_query<IMdElement>(variable.get())->Execute(nullptr, nullptr, nullptr), E_NOTIMPL);
}

// Name lookups are exact here too: "IN_TEXT" finds nothing and sets nothing, and both calls say so
// with S_FALSE instead of a failure code.
TEST(MdProcess, ThePublisherInterfaceListsFindsAndSetsParametersByName)
{
    com_ptr<IMdProcess> process = lone_process(nullptr);
    const com_ptr<IMdProcess2> second = com_query<IMdProcess2>(process.get());
    ASSERT_TRUE(second);
    com_ptr<IArray> all, outputs;
    ASSERT_EQ(second->get_ToolParameters(all.put()), S_OK);
    ASSERT_EQ(second->get_OutputParameters(outputs.put()), S_OK);
    LONG count = 0;
    all->get_Count(&count);
    EXPECT_EQ(count, 2);
    outputs->get_Count(&count);
    EXPECT_EQ(count, 1);
    unique_bstr in_name(SysAllocString(L"in_text")), other_case(SysAllocString(L"IN_TEXT"));
    com_ptr<IUnknown> found;
    EXPECT_EQ(second->FindElementByName(in_name.get(), found.put()), S_OK);
    EXPECT_TRUE(com_query<IMdProcessParameter>(found.get()));
    EXPECT_EQ(second->FindElementByName(other_case.get(), found.put()), S_FALSE);
    EXPECT_EQ(second->SetParameterValue(in_name.get(), text_value(L"y").get()), S_OK);
    EXPECT_EQ(process_value(process.get(), L"in_text"), L"y");
    EXPECT_EQ(second->SetParameterValue(other_case.get(), text_value(L"z").get()), S_FALSE);

    // The feature service parameter is added once, as an optional text input.
    EXPECT_EQ(second->AddFeatureServiceParameter(), S_OK);
    // The second call finds the parameter already there and reports S_FALSE.
    EXPECT_EQ(second->AddFeatureServiceParameter(), S_FALSE);
    unique_bstr special(SysAllocString(md_feature_service_parameter));
    ASSERT_EQ(second->FindElementByName(special.get(), found.put()), S_OK);
    LONG type = -1;
    com_query<IGPParameter>(found.get())->get_ParameterType(&type);
    EXPECT_EQ(type, 1);

    // The relative location and the mark go with the process; an empty text clears it.
    unique_bstr location(SysAllocString(L"..\\tools"));
    EXPECT_EQ(second->put_RelativeToolboxLocation(location.get()), S_OK);
    EXPECT_EQ(second->put_PublishMark(VARIANT_TRUE), S_OK);
    com_ptr<IClone> copy;
    ASSERT_EQ(com_query<IClone>(process.get())->Clone(copy.put()), S_OK);
    unique_bstr read;
    VARIANT_BOOL mark = VARIANT_FALSE;
    com_query<IMdProcess2>(copy.get())->get_RelativeToolboxLocation(read.put());
    // mark starts as false, so true can only have come from the copy.
    com_query<IMdProcess2>(copy.get())->get_PublishMark(&mark);
    EXPECT_EQ(std::wstring(read.get() ? read.get() : L""), L"..\\tools");
    EXPECT_EQ(mark, VARIANT_TRUE);
    EXPECT_EQ(second->put_RelativeToolboxLocation(nullptr), S_OK);
    second->get_RelativeToolboxLocation(read.put());
    // A cleared location reads back as a null BSTR, not as an empty one.
    EXPECT_EQ(read.get(), nullptr);
}

// A stored process keeps its tool by name: the tool object itself need not be loadable.
TEST(MdProcess, AStoredProcessKeepsItsToolByNameAndTheProcessInMemoryKeepsTheTool)
{
    // tag_tool answers for no storage interface, so saving could not succeed if the process tried
    // to write the tool object itself.
    com_ptr<IGPTool> tool = make_tool(L"t", S_OK, false);
    com_ptr<IMdProcess> process = lone_process(tool.get());
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    ASSERT_EQ(SaveObject(process.get(), stream.get(), FALSE), S_OK);
    com_ptr<IGPTool> kept;
    com_query<IMdProcessTool>(process.get())->get_Tool(kept.put());
    // Saving must leave the process in memory as it was, still holding the same tool object.
    EXPECT_EQ(kept.get(), tool.get());
    LARGE_INTEGER start{};
    // Writing left the stream position behind the saved data; without going back to the start, the
    // load would have nothing to read.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    com_ptr<IMdProcess> loaded;
    ASSERT_EQ(LoadObject(loaded.put_void(), uuidof<IMdProcess>(), stream.get(), nullptr), S_OK);
    com_query<IMdProcessTool>(loaded.get())->get_Tool(kept.put());
    // kept held the original tool until now, so an empty pointer shows that the loaded process has
    // no tool object. Its plain input value did come through the stream.
    EXPECT_FALSE(kept);
    EXPECT_EQ(process_value(loaded.get(), L"in_text"), L"x");
}

// The setting passed to the reset is a different object that shares only the name "w", so the
// match is by name. The list's own setting loses its value "/w", and an unknown name gives
// S_FALSE.
TEST(MdProcess, AnEnvironmentListResetsOneSettingByName)
{
    com_ptr<IMdProcess> process = lone_process(nullptr);
    com_ptr<IMdEnvironments> environments;
    ASSERT_EQ(process->get_Environments(environments.put()), S_OK);
    ASSERT_EQ(environments->AddEnvironment(model_component::new_environment(L"w", string_type().get(), text_value(L"/w").get()).get()),
              S_OK);
    const com_ptr<IMdEnvironmentReset> reset = com_query<IMdEnvironmentReset>(environments.get());
    ASSERT_TRUE(reset);
    com_ptr<IGPEnvironment> other = model_component::new_environment(L"w", string_type().get(), nullptr);
    EXPECT_EQ(reset->ResetEnvironment(other.get()), S_OK);
    com_ptr<IGPEnvironment> held;
    // Reads index 0, so it relies on the setting added above being first in the list.
    environments->get_Environment(0, held.put());
    com_ptr<IGPValue> value;
    held->get_Value(value.put());
    EXPECT_FALSE(value);
    com_ptr<IGPEnvironment> missing = model_component::new_environment(L"none", string_type().get(), nullptr);
    EXPECT_EQ(reset->ResetEnvironment(missing.get()), S_FALSE);
    // The state of a setting is false at first and copied with it.
    VARIANT_BOOL set = VARIANT_TRUE;
    ASSERT_EQ(com_query<IGPEnvironmentState>(held.get())->get_IsSet(&set), S_OK);
    EXPECT_EQ(set, VARIANT_FALSE);
    ASSERT_EQ(com_query<IGPEnvironmentState>(held.get())->put_IsSet(VARIANT_TRUE), S_OK);
    com_ptr<IGPEnvironment> copy;
    ASSERT_EQ(held->Clone(copy.put()), S_OK);
    // set is still false from the earlier read, so true shows that the state was copied with the
    // setting.
    com_query<IGPEnvironmentState>(copy.get())->get_IsSet(&set);
    EXPECT_EQ(set, VARIANT_TRUE);
}

}  // namespace
