/*
 * Builds small graphs of variables and processes through COM interfaces and checks what the model
 * derives, copies, saves and refuses. The helpers in front make string types, values and streams,
 * and small_model wires them into a fixed graph whose connection list is the yardstick for the
 * clone, round-trip and refused-load tests. A stream is written, rewound and then read, because
 * writing and reading share one position. The diagram tests follow XML from a stream to a file on
 * disk and, for the surrogate pair, through a save into a second diagram.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/model/model_builder.h"
#include "platform/com_activation.h"
#include "host/framework/property_bag.h"
#include "host/qorebase/Stream.h"
#include "platform/unique_any.h"
#include "runtime_support/fakes.h"

namespace {

using model_component::add_process;
using model_component::add_process_parameter;
using model_component::add_variable;
using model_component::new_model;

// EXPECT stands here because gtest's ASSERT macros return without a value and so compile only in
// void functions. If creation fails, the test is marked failed and the caller gets an empty
// pointer.
com_ptr<IGPDataType> string_type()
{
    com_ptr<IGPDataType> type;
    EXPECT_EQ(CoCreateInstance(CLSID_GPString, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataType>(), type.put_void()), S_OK);
    return type;
}

// The temporary data type lives until the end of the full expression that calls CreateValue, and
// the BSTR is held by a local, so both outlast the call.
com_ptr<IGPValue> text_value(const wchar_t* text)
{
    com_ptr<IGPValue> value;
    unique_bstr bstr(SysAllocString(text));
    EXPECT_EQ(string_type()->CreateValue(bstr.get(), value.put()), S_OK);
    return value;
}

com_ptr<IStream> memory_stream()
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    return stream;
}

// After a save the position stands behind the last byte, so a load without this step would find
// nothing to read. A failing ASSERT leaves only this helper, not the test that called it.
void rewind(IStream* stream) { ASSERT_EQ(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), S_OK); }

std::wstring value_text(IGPValue* value)
{
    BSTR raw = nullptr;
    if (value == nullptr || FAILED(value->GetAsText(&raw)))
        return L"<none>";
    std::wstring text = raw ? raw : L"";
    SysFreeString(raw);
    return text;
}

// Input 1 -> process 3 -> output 2, with variable 1 also a precondition and the feedback of 2.
struct small_model {
    // Members are initialised in the order of declaration, so model has to stay first: the three
    // below it are added through model.get().
    com_ptr<IMdModel> model = new_model();
    com_ptr<IMdVariable> input = add_variable(model.get(), 1, L"Input", string_type().get(), text_value(L"in").get());
    com_ptr<IMdVariable> output = add_variable(model.get(), 2, L"Output", string_type().get(), text_value(L"out").get());
    com_ptr<IMdProcess> process = add_process(model.get(), 3, L"Copy", nullptr);

    // The numbers 0 and 1 after the type are the direction. The parameter with 0 gives the
    // connection from variable 1 to process 3, the one with 1 gives the connection from process 3
    // to variable 2. They also become parameters 0 and 1, the index that parameter_value takes.
    small_model()
    {
        add_process_parameter(process.get(), L"in_text", string_type().get(), 0, com_query<IGPValue>(input.get()).get());
        add_process_parameter(process.get(), L"out_text", string_type().get(), 1, com_query<IGPValue>(output.get()).get());
        const com_ptr<IArray> preconditions = make_array();
        preconditions->Add(input.get());
        process->putref_Preconditions(preconditions.get());
        // The element is set on the output and names the input, so the connection runs from 2 back
        // to 1.
        com_query<IMdVariableList>(output.get())->putref_FeedbackElement(input.get());
    }

    static com_ptr<IArray> make_array()
    {
        com_ptr<IArray> array;
        EXPECT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), array.put_void()), S_OK);
        return array;
    }
};

// Tuples compare by value, so two lists can be checked with one equality that covers the ends, the
// type and the order.
std::vector<std::tuple<LONG, LONG, LONG>> connection_list(IMdModel* model)
{
    std::vector<std::tuple<LONG, LONG, LONG>> list;
    for (const auto& c : model_component::connections(model))
        list.emplace_back(c.from, c.to, c.type);
    return list;
}

// The order is part of the expectation, since vectors are compared element by element: feedback
// first, then parameters, then preconditions. The pair 1 to 3 stands here twice, once as parameter
// and once as precondition, and only the type tells the two apart.
const std::vector<std::tuple<LONG, LONG, LONG>> expected_connections = {
    {2, 1, md_connection_feedback},
    {1, 3, md_connection_parameter},
    {3, 2, md_connection_parameter},
    {1, 3, md_connection_precondition},
};

// The value of process parameter `index` of the first process.
com_ptr<IGPValue> parameter_value(IMdModel* model, LONG index)
{
    // A new enumerator stands before the first process, so a single Next fetches it. In
    // small_model that is process 3, the only one.
    com_ptr<IEnumMdProcess> processes;
    model->get_Processes(processes.put());
    com_ptr<IMdProcess> process;
    processes->Next(process.put());
    com_ptr<IArray> parameters;
    process->get_Parameters(parameters.put());
    com_ptr<IUnknown> item;
    parameters->get_Element(index, item.put());
    com_ptr<IGPValue> value;
    com_query<IGPParameter>(item.get())->get_Value(value.put());
    return value;
}

// No connection is added by hand in small_model: the four entries come from two bound parameters,
// one precondition and one feedback element.
TEST(MdModel, ConnectionsFollowFromTheBindings)
{
    small_model m;
    EXPECT_EQ(connection_list(m.model.get()), expected_connections);
}

// Checks both halves of independence: the clone's bindings lead to objects inside the clone, and a
// change to the original does not reach it.
TEST(MdModel, ACloneIsAGraphOfItsOwn)
{
    small_model m;
    com_ptr<IClone> copy;
    ASSERT_EQ(com_query<IClone>(m.model.get())->Clone(copy.put()), S_OK);
    const com_ptr<IMdModel> clone = com_query<IMdModel>(copy.get());
    ASSERT_TRUE(clone);
    EXPECT_EQ(connection_list(clone.get()), expected_connections);

    // The clone's process parameter holds the clone's own variable.
    com_ptr<IMdElement> cloned_input;
    ASSERT_EQ(clone->FindElement(1, cloned_input.put()), S_OK);
    const com_ptr<IGPValue> bound = parameter_value(clone.get(), 0);
    // COM promises a stable pointer only for IUnknown. The value and the element are two
    // interfaces of one variable and may have different addresses, so both are taken to IUnknown
    // before they are compared.
    EXPECT_EQ(com_query<IUnknown>(bound.get()).get(), com_query<IUnknown>(cloned_input.get()).get());

    // Changing the original leaves the clone as it was.
    com_query<IGPVariable>(m.input.get())->putref_Value(text_value(L"changed").get());
    com_ptr<IGPValue> clone_value;
    com_query<IGPVariable>(cloned_input.get())->get_Value(clone_value.put());
    EXPECT_EQ(value_text(clone_value.get()), L"in");
    // Starts as true so that a call that left it untouched would fail the check. The original now
    // holds "changed" and the clone still "in", so the two must differ.
    VARIANT_BOOL equal = VARIANT_TRUE;
    com_query<IClone>(m.model.get())->IsEqual(copy.get(), &equal);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST(MdModel, PersistRoundTripKeepsTheGraph)
{
    small_model m;
    // The count is set before saving so that the loaded model has something to show beyond its
    // graph. The local that receives it below starts at 0, so the 4 has to come from the stream.
    com_query<IMdModelIteration>(m.model.get())->put_IterationCount(4);
    const com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(com_query<IPersistStream>(m.model.get())->Save(stream.get(), TRUE), S_OK);
    // The TRUE given to Save asks for the dirty flag to be cleared. IsDirty answers S_OK for
    // changed and S_FALSE for unchanged; both are success codes, so the exact value has to be
    // compared.
    EXPECT_EQ(com_query<IPersistStream>(m.model.get())->IsDirty(), S_FALSE);
    rewind(stream.get());
    const com_ptr<IMdModel> back = new_model();
    ASSERT_EQ(com_query<IPersistStream>(back.get())->Load(stream.get()), S_OK);
    EXPECT_EQ(connection_list(back.get()), expected_connections);
    LONG count = 0;
    com_query<IMdModelIteration>(back.get())->get_IterationCount(&count);
    EXPECT_EQ(count, 4);
    com_ptr<IMdElement> input;
    ASSERT_EQ(back->FindElement(1, input.put()), S_OK);
    com_ptr<IGPValue> value;
    com_query<IGPVariable>(input.get())->get_Value(value.put());
    EXPECT_EQ(value_text(value.get()), L"in");
    // A model that came from a stream must itself be clonable, and its clone equal to it. Here the
    // flag starts as false, because true is the answer expected.
    com_ptr<IClone> copy;
    ASSERT_EQ(com_query<IClone>(back.get())->Clone(copy.put()), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    com_query<IClone>(back.get())->IsEqual(copy.get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
}

// Writes what a real variable chain wrote at the top of a stream, so that inside a model it
// stands deeper than any save could have written.
class recorded_variable final : public runtime_test::fake_object<IPersistStream> {
public:
    explicit recorded_variable(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}
    // The object gives the variable's class as its own, so a saver that writes the class before
    // the data labels the recorded bytes as a variable, and a loader creates a real one to read
    // them.
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_MdVariable;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IStream* stream, BOOL) override
    {
        // The bytes go out in one flat write, without walking the chain they describe. Saving
        // therefore does not meet the nesting that loading will.
        return stream->Write(m_bytes.data(), static_cast<ULONG>(m_bytes.size()), nullptr);
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

private:
    std::vector<unsigned char> m_bytes;
};

// Makes depth variables, each the value of the one before, and returns the outermost. With depth
// 3, variable 1 holds 2 and 2 holds 3. Only the head belongs to the given model; the others are
// made in temporary models and kept alive by the variable that holds them. The head's text "x" is
// replaced as soon as there is a second variable, and the innermost one keeps no value.
com_ptr<IMdVariable> variable_chain(IMdModel* model, int depth)
{
    com_ptr<IMdVariable> head = add_variable(model, 1, L"v", string_type().get(), text_value(L"x").get());
    com_ptr<IMdVariable> current = head;
    for (int i = 1; i < depth; ++i) {
        com_ptr<IMdVariable> next = add_variable(new_model().get(), i + 1, L"v", string_type().get(), nullptr);
        com_query<IGPVariable>(current.get())->putref_Value(com_query<IGPValue>(next.get()).get());
        current = next;
    }
    return head;
}

// Twenty variables are saved on their own, then placed as raw bytes inside the tenth variable of
// another model. The resulting stream nests 10 + 20 = 30 variables, which loading must refuse.
TEST(MdModel, AStreamNestedPastTheLimitIsRefusedAndTheModelKeptAsItWas)
{
    const com_ptr<IMdModel> scratch = new_model();
    const com_ptr<IMdVariable> chain = variable_chain(scratch.get(), 20);
    const com_ptr<IStream> recorded = memory_stream();
    ASSERT_EQ(com_query<IPersistStream>(chain.get())->Save(recorded.get(), TRUE), S_OK);
    // STATFLAG_NONAME leaves the name out of the answer, so there is no string to free. Only the
    // size is needed, to make the buffer large enough for the whole stream.
    STATSTG stat{};
    recorded->Stat(&stat, STATFLAG_NONAME);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    rewind(recorded.get());
    ULONG read = 0;
    recorded->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);

    // A model holding that chain ten levels down.
    const com_ptr<IMdModel> deep = new_model();
    com_ptr<IMdVariable> outer = variable_chain(deep.get(), 10);
    com_ptr<IMdVariable> last = outer;
    // Walks inwards until a value is not itself a variable. The tenth variable was made without a
    // value, so the query gives nothing there and last stays on the tenth.
    for (;;) {
        com_ptr<IGPValue> inner;
        com_query<IGPVariable>(last.get())->get_Value(inner.put());
        const com_ptr<IMdVariable> next = com_query<IMdVariable>(inner.get());
        if (!next)
            break;
        last = next;
    }
    auto* fake = new recorded_variable(std::move(bytes));
    const com_ptr<IUnknown> holder = adopt<IUnknown>(static_cast<IPersistStream*>(fake));
    // The variable's value slot takes any object: the fake stands where a variable would.
    framework::property_bag* bag = com_query<IFrameworkObject>(last.get())->Bag();
    // The fake goes straight into the bag under the name of the value slot, because putref_Value
    // takes an IGPValue and the fake offers only IPersistStream. holder keeps it alive until the
    // save is done.
    bag->set_object(L"Value", holder.get());
    const com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(com_query<IPersistStream>(deep.get())->Save(stream.get(), TRUE), S_OK);

    // The target is filled before the load, so that the check after the failure can show that all
    // four of its connections are still there.
    small_model target;
    rewind(stream.get());
    EXPECT_EQ(com_query<IPersistStream>(target.model.get())->Load(stream.get()), E_FAIL);
    EXPECT_EQ(connection_list(target.model.get()), expected_connections);
}

// States are handed back last in, first out. While second is out, giving back first is refused,
// and the refusal changes nothing: second and then first are still accepted. A state already given
// back is refused as well.
TEST(MdModel, StateValuesAreGivenBackInOrder)
{
    const com_ptr<IMdModelState> state = com_query<IMdModelState>(new_model().get());
    LONG first = 0, second = 0;
    ASSERT_EQ(state->TakeState(&first), S_OK);
    ASSERT_EQ(state->TakeState(&second), S_OK);
    EXPECT_EQ(state->GiveState(first), E_INVALIDARG);
    EXPECT_EQ(state->GiveState(second), S_OK);
    EXPECT_EQ(state->GiveState(first), S_OK);
    EXPECT_EQ(state->GiveState(first), E_INVALIDARG);
}

TEST(MdDiagram, KeepsItsViewAndReadsItsXmlFromAStream)
{
    com_ptr<IMdDiagramView> view;
    ASSERT_EQ(CoCreateInstance(CLSID_MdDiagram, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMdDiagramView>(), view.put_void()),
              S_OK);
    // The interface a model tool holds the diagram by leads to the same view.
    {
        // These pointers live in an inner block so that they are released at its end. A reference
        // kept here would hold the diagram past view.reset() below, and its file would still
        // exist.
        const auto diagram = com_query<IMdDiagram>(view.get());
        ASSERT_TRUE(diagram);
        com_ptr<IMdDiagramView> again;
        ASSERT_EQ(diagram->get_View(again.put()), S_OK);
        EXPECT_EQ(again.get(), view.get());
        EXPECT_EQ(diagram->get_View(nullptr), E_POINTER);
    }
    DOUBLE scale = 0;
    view->get_Scale(&scale);
    EXPECT_EQ(scale, 1.0);
    // A new diagram counts as unchanged, and reading its scale does not alter that. Setting the
    // extent does.
    EXPECT_EQ(com_query<IPersistStream>(view.get())->IsDirty(), S_FALSE);
    view->SetExtent(800, 600);
    EXPECT_EQ(com_query<IPersistStream>(view.get())->IsDirty(), S_OK);
    LONG cx = 0, cy = 0;
    view->GetExtent(&cx, &cy);
    EXPECT_EQ(cx, 800);
    EXPECT_EQ(cy, 600);

    const com_ptr<IStream> stream = memory_stream();
    // Three UTF-16 units with the low byte first: '<', 'D' and U+00E9, which becomes 0xE9 0x00.
    // The last lies outside ASCII, so a conversion to another encoding would change the bytes.
    const unsigned char units[] = {'<', 0, 'D', 0, 0xE9, 0};
    stream->Write(units, sizeof units, nullptr);
    rewind(stream.get());
    ASSERT_EQ(view->LoadXML(stream.get()), S_OK);
    // XML read from a stream comes back as a file of UTF-16 LE units.
    BSTR xml = nullptr;
    view->get_XML(&xml);
    const std::wstring path = xml ? xml : L"";
    SysFreeString(xml);
    // get_XML may return the XML itself or the path of a file. A leading '<' marks XML, so its
    // absence means a path.
    ASSERT_FALSE(path.empty());
    ASSERT_NE(path.front(), L'<');
    // Each wide character becomes one char, which fits a path made of ASCII characters.
    std::string narrow(path.begin(), path.end());
    FILE* in = std::fopen(narrow.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    unsigned char back[sizeof units] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, in), sizeof units);
    std::fclose(in);
    EXPECT_EQ(std::memcmp(back, units, sizeof units), 0);
    // This drops the last reference the test holds to the diagram, which deletes its file.
    view.reset();
    EXPECT_EQ(std::fopen(narrow.c_str(), "rb"), nullptr);  // removed with the diagram
}


// The units of the XML file a diagram read from a stream hands out.
std::string diagram_file_units(IMdDiagramView* view)
{
    BSTR xml = nullptr;
    view->get_XML(&xml);
    const std::wstring path = xml ? xml : L"";
    SysFreeString(xml);
    // The two marker texts differ from any units the test expects, so a failed comparison shows
    // whether no path came back or the file could not be opened.
    if (path.empty() || path.front() == L'<')
        return "<no file>";
    const std::string narrow(path.begin(), path.end());
    FILE* in = std::fopen(narrow.c_str(), "rb");
    if (in == nullptr)
        return "<unreadable>";
    std::string units;
    char buffer[64];
    // Reads up to 64 bytes at a time until nothing is left. The append takes the count, since the
    // units contain zero bytes that would end a plain C string.
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        units.append(buffer, got);
    std::fclose(in);
    return units;
}

// U+1F600 lies above U+FFFF and needs two units. 0x1F600 - 0x10000 is 0xF600; its upper ten bits
// 0x3D give 0xD83D and its lower ten bits 0x200 give 0xDE00, stored as 3D D8 00 DE. With '<' and
// 'D' that makes 8 bytes, and the length is passed to the string because it would otherwise end at
// the first zero.
TEST(MdDiagram, ASurrogatePairInTheStreamIsOneCharacterThatTheDiagramKeeps)
{
    com_ptr<IMdDiagramView> view;
    ASSERT_EQ(CoCreateInstance(CLSID_MdDiagram, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMdDiagramView>(), view.put_void()),
              S_OK);
    // "<D" and U+1F600 as UTF-16 LE units.
    const std::string units("<\0D\0\x3D\xD8\x00\xDE", 8);
    const com_ptr<IStream> stream = memory_stream();
    stream->Write(units.data(), static_cast<ULONG>(units.size()), nullptr);
    rewind(stream.get());
    ASSERT_EQ(view->LoadXML(stream.get()), S_OK);
    EXPECT_EQ(diagram_file_units(view.get()), units);

    // Through the diagram's own stream into another diagram.
    const com_ptr<IStream> saved = memory_stream();
    // FALSE leaves the diagram's dirty flag alone. The second diagram gets its XML from this
    // stream alone, so equal units mean that the saved form kept both halves of the pair.
    ASSERT_EQ(com_query<IPersistStream>(view.get())->Save(saved.get(), FALSE), S_OK);
    rewind(saved.get());
    com_ptr<IMdDiagramView> copy;
    ASSERT_EQ(CoCreateInstance(CLSID_MdDiagram, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMdDiagramView>(), copy.put_void()),
              S_OK);
    ASSERT_EQ(com_query<IPersistStream>(copy.get())->Load(saved.get()), S_OK);
    EXPECT_EQ(diagram_file_units(copy.get()), units);
}

}  // namespace
