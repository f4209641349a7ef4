/*
 * Writes models built in memory and compares the resulting JSON, messages text and diagram text
 * with exact expected strings, and parses messages text back. The fixture puts a component model
 * behind a fake tool; a test adds variables, processes and settings to that model, and `written`
 * runs write_model over it and returns compact JSON or the error text. Titles do not appear in the
 * JSON but collect in the fixture's `texts`, which persist over several writes of one test. The
 * lookup for known environments is a global that the fixture sets before each test and takes away
 * after it.
 */
#include "toolbox_format/content/model_content.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_tool_object.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_fixture.h"
#include "host/model/model_builder.h"
#include "platform/debug_output.h"
#include "tool_fixtures.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_save.h"
#include "toolbox_format/parameters/parameters_test_support.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/tree_text.h"
#include "toolbox_format/content/model_content_internal.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using content_test::fake_tool;
using content_test::tool_files;
using model_component::add_process;
using model_component::add_process_parameter;
using model_component::add_variable;
using model_component::new_environment;
using model_component::new_model;

// Each call creates a new data type object, so two parameters or variables in a test do not share
// one instance.
com_ptr<IGPDataType> string_type() { return framework_test::create<IGPDataType>(CLSID_GPString); }

// A failed creation marks the test as failed but does not stop it; the value returned may then be
// null.
com_ptr<IGPValue> text_value(const wchar_t* text)
{
    com_ptr<IGPValue> value;
    unique_bstr bstr(SysAllocString(text));
    EXPECT_EQ(string_type()->CreateValue(bstr.get(), value.put()), S_OK);
    return value;
}

// Asks the variable itself for its value interface. A parameter or setting that is given this
// pointer refers to the variable and is written as its "element_id", whereas a value from
// text_value is written as text.
com_ptr<IGPValue> variable_value(const com_ptr<IMdVariable>& variable) { return com_query<IGPValue>(variable.get()); }

// Adds the messages in the order of the list, each with its type number and its description.
com_ptr<IGPMessages> messages_of(std::initializer_list<std::pair<LONG, const wchar_t*>> items)
{
    auto list = framework_test::create<IGPMessages>(CLSID_GPMessages);
    for (const auto& [type, text] : items) {
        auto message = framework_test::create<IGPMessage>(CLSID_GPMessage);
        message->put_Type(type);
        unique_bstr bstr(SysAllocString(text));
        message->put_Description(bstr.get());
        list->Add(message.get());
    }
    return list;
}

// A tool parameter with a name and a display name.
com_ptr<IGPParameter> tool_parameter(const wchar_t* name, const wchar_t* display, LONG direction)
{
    // The parameter is filled through its editing interface and returned as the plain parameter
    // interface of the same object.
    auto edit = framework_test::create<IGPParameterEdit>(CLSID_GPParameter);
    unique_bstr n(SysAllocString(name)), d(SysAllocString(display));
    edit->put_Name(n.get());
    edit->put_DisplayName(d.get());
    edit->put_Direction(direction);
    edit->putref_DataType(string_type().get());
    // Neither this value nor the variable's own shows in the JSON of a variable that stands for a
    // parameter.
    edit->putref_Value(text_value(L"bound").get());
    return com_query<IGPParameter>(edit.get());
}

// A model tool over a model of the component; the environments the reader knows.
class ModelContentTest : public ::testing::Test {
protected:
    ModelContentTest()
    {
        install_model_savers();
        // Knows two names and answers an empty pointer for others. The slash in "extent/text"
        // matters: the name has to stay a single JSON key and must not be split into a path.
        model_environments_source() = [](std::wstring_view name) -> com_ptr<IGPEnvironment> {
            if (name != L"workspace" && name != L"extent/text")
                return {};
            return new_environment(std::wstring(name), string_type().get(), nullptr);
        };
        // Takes precedence over the tool's built-in model part, so write_model sees a model of the
        // component.
        tool->model_object = com_query<IUnknown>(model.get());
        // Starts as an empty list to which a test may add parameters.
        tool->parameters = framework_test::create<IArray>(CLSID_Array);
    }
    // The global lookup is reset so that it does not reach into other tests. The Release matches
    // the `new` that created the tool.
    ~ModelContentTest() override
    {
        model_environments_source() = nullptr;
        tool->Release();
    }

    // The JSON text write_model gives, compact; the error's text instead when it fails.
    std::string written(std::wstring* messages = nullptr)
    {
        // A new tree for each call, so a second write in the same test does not meet the keys of
        // the first.
        document tree(document::json);
        std::wostringstream stream;
        rc_context context{&texts, false};
        // The path names nothing on disk, and the models written here do not need it.
        const utbx::error_type result =
            write_model(com_query<IGPModelTool>(tool->unknown()).get(), L"/nowhere/box/Clip.tool", tree.root(), context, stream);
        // Copied before the result is examined, so a caller gets what was written to the stream
        // even when the write fails.
        if (messages != nullptr)
            *messages = stream.str();
        // A failure with code 1 and the message "unexpected" becomes "error 1: unexpected", which
        // cannot be mistaken for JSON.
        if (result.failed())
            return "error " + std::to_string(result.code) + ": " + text::to_utf8(result.message);
        std::string json = text::to_utf8(tree.root().to_json(L"", false));
        // Trailing newlines are cut so that the expected strings can end at the closing brace.
        while (!json.empty() && json.back() == '\n')
            json.pop_back();
        return json;
    }

    // Declared first, so it is set up before the tool and the model are created and goes away
    // after them.
    parameters_test::registry_scope registry;
    // A raw pointer, because the tool's destructor is private; the fixture's destructor gives back
    // the one reference.
    fake_tool* tool = new fake_tool;
    com_ptr<IMdModel> model = new_model();
    rc_resources texts;
};

// Default values are left out: a fixed iteration has no "iteration_type", and a count of 1 has no
// "iteration_count". Empty variable and process lists are written as empty strings, not as empty
// arrays.
TEST_F(ModelContentTest, IterationForms)
{
    struct row {
        const char* name;
        LONG type;
        LONG count;
        const char* expected;
    };
    const row rows[] = {
        {"conditional, count 1", 1, 1, R"({"version":"1.0","iteration_type":"Conditional","variables":"","processes":""})"},
        {"fixed, count 5", 0, 5, R"({"version":"1.0","iteration_count":"5","variables":"","processes":""})"},
        {"fixed, count 1", 0, 1, R"({"version":"1.0","variables":"","processes":""})"},
    };
    // The rows share one model. Each sets both the type and the count, so nothing of the row
    // before remains.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const com_ptr<IMdModelIteration> iteration = com_query<IMdModelIteration>(model.get());
        iteration->put_IterationType(r.type);
        iteration->put_IterationCount(r.count);
        EXPECT_EQ(written(), r.expected);
    }
}

TEST_F(ModelContentTest, AVariableNamedAsAParameterDisplayNameIsWrittenAsThatParameter)
{
    // The display name "Input Features" equals the variable's name below, and through it the
    // variable is tied to "in_features".
    tool->parameters->Add(tool_parameter(L"in_features", L"Input Features", 0).get());
    const auto variable = add_variable(model.get(), 3, L"Input Features", string_type().get(), text_value(L"x").get());
    com_query<IMdVariableList>(variable.get())->putref_FeedbackElement(nullptr);
    EXPECT_EQ(written(),
              R"({"version":"1.0","variables":[{"id":"3","title":"$rc:model.element3","param_name":"in_features"}],"processes":""})");
    // The JSON carries only the key, built from the element's id 3; the title itself has gone into
    // the resources.
    EXPECT_EQ(*texts.find(L"$rc:model.element3"), L"Input Features");
}

TEST_F(ModelContentTest, AListVariableWritesItsValuesAndItsCurrentIndex)
{
    const auto variable = add_variable(model.get(), 2, L"Names", string_type().get(), nullptr);
    const auto list = com_query<IMdVariableList>(variable.get());
    list->put_ListType(1);
    list->AddListValue(text_value(L"a").get(), VARIANT_FALSE);
    // The VARIANT_TRUE given with "b" comes out as "altered":"true" on that value, while "a",
    // added with VARIANT_FALSE, carries no such key.
    list->AddListValue(text_value(L"b").get(), VARIANT_TRUE);
    com_query<IMdElement>(variable.get())->SetStates(VARIANT_FALSE, VARIANT_FALSE, VARIANT_TRUE, VARIANT_TRUE);
    list->put_CurrentIndex(2);
    EXPECT_EQ(written(), R"({"version":"1.0","variables":[{"id":"2","title":"$rc:model.element2","current":"2",)"
                         R"("datatype":{"type":"GPString"},"list_type":"List","values":[{"value":"a"},{"value":"b","altered":"true"}]}],)"
                         R"("processes":""})");
    // The key "current" has two forms: with index 2 it holds "2", and with index 0, the states
    // being unchanged, it holds "true".
    list->put_CurrentIndex(0);
    EXPECT_NE(written().find(R"("current":"true")"), std::string::npos);
}

// Puts several rules into one process: ids for variables, text for plain values, parameters
// without a value left out, and settings shared out between process and model.
TEST_F(ModelContentTest, ProcessGoldens)
{
    const auto v4 = add_variable(model.get(), 4, L"a", string_type().get(), text_value(L"a").get());
    const auto v7 = add_variable(model.get(), 7, L"b", string_type().get(), text_value(L"b").get());
    const auto v9 = add_variable(model.get(), 9, L"c", string_type().get(), text_value(L"c").get());
    const auto process = add_process(model.get(), 12, L"Run", nullptr);
    com_ptr<IGPValue> many;
    parameters_test::multivalue(string_type())->CreateValue(nullptr, many.put());
    const auto values = com_query<IGPMultiValue>(many.get());
    values->AddValue(variable_value(v4).get());
    values->AddValue(variable_value(v7).get());
    values->AddValue(variable_value(v9).get());
    // The three values are variables, so the parameter is written as one "element_id" list of "4",
    // "7" and "9".
    add_process_parameter(process.get(), L"items", parameters_test::multivalue(string_type()).get(), 0, many.get());
    // Direction 1 is written as "direction":"out"; parameters with direction 0 carry no such key.
    // The slash in the name must not split the key.
    add_process_parameter(process.get(), L"out/put", string_type().get(), 1, text_value(L"result").get());
    // A parameter without a value does not appear in "params" at all.
    add_process_parameter(process.get(), L"empty", string_type().get(), 0, nullptr);
    auto preconditions = framework_test::create<IArray>(CLSID_Array);
    preconditions->Add(v4.get());
    process->putref_Preconditions(preconditions.get());

    // The model sets "workspace" itself: only the process's other setting is written there.
    com_ptr<IMdModelSettings> settings;
    model->get_Settings(settings.put());
    com_ptr<IMdEnvironments> own;
    settings->get_Environments(own.put());
    own->AddEnvironment(new_environment(L"workspace", string_type().get(), text_value(L"/data").get()).get());
    com_ptr<IMdEnvironments> process_settings;
    process->get_Environments(process_settings.put());
    process_settings->AddEnvironment(new_environment(L"workspace", string_type().get(), text_value(L"/other").get()).get());
    // The setting's value is variable 7 itself, so an id is written here too.
    process_settings->AddEnvironment(new_environment(L"extent/text", string_type().get(), variable_value(v7).get()).get());
    settings->put_OverwriteOutput(VARIANT_TRUE);

    const std::string text = written();
    const std::size_t at = text.find(R"("processes":)");
    // Without a match, substr would throw on the position, so the test stops here instead.
    ASSERT_NE(at, std::string::npos);
    // Compared from "processes" onward, which leaves the variables out of the expected text. A
    // single precondition is a plain "4".
    EXPECT_EQ(text.substr(at), R"("processes":[{"id":"12","title":"$rc:model.element12","precondition_id":"4",)"
                               R"("params":{"items":{"element_id":["4","7","9"]},"out/put":{"direction":"out","value":"result"}},)"
                               R"("environments":{"extent/text":{"element_id":"7"}}}],"overwrite_output":"true",)"
                               R"("environments":{"workspace":{"value":"/data"}}})");

    preconditions->Add(v9.get());
    process->putref_Preconditions(preconditions.get());
    // With a second precondition the same key changes from a single text to a list.
    EXPECT_NE(written().find(R"("precondition_id":["4","9"])"), std::string::npos);
}

// A cell that holds no variable counts as id "0". Row 0 has the text x and variable 5, row 1 the
// text y and variable 6, which read row by row gives 0, 5, 0, 6.
TEST_F(ModelContentTest, AValueTableOfVariablesWritesItsCellIdsRowsFirst)
{
    const auto v5 = add_variable(model.get(), 5, L"a", string_type().get(), text_value(L"a").get());
    const auto v6 = add_variable(model.get(), 6, L"b", string_type().get(), text_value(L"b").get());
    const auto type = parameters_test::value_table({{string_type(), L"A"}, {string_type(), L"B"}});
    com_ptr<IGPValue> value;
    type->CreateValue(nullptr, value.put());
    const auto table = com_query<IGPValueTable>(value.get());
    table->SetValue(0, 0, text_value(L"x").get());
    table->SetValue(0, 1, variable_value(v5).get());
    table->SetValue(1, 0, text_value(L"y").get());
    table->SetValue(1, 1, variable_value(v6).get());
    document tree(document::json);
    write_model_value(value.get(), tree.root(), type.get());
    const std::string text = text::to_utf8(tree.root().to_json(L"", false));
    // rfind with start position 0 can match only at the beginning, so this checks a prefix and
    // leaves whatever follows the id list open.
    EXPECT_EQ(text.rfind(R"({"element_id":["0","5","0","6"])", 0), 0u) << text;
}

TEST_F(ModelContentTest, ErrorTextsAndTheStateGivenBackOnEveryWayOut)
{
    // A model that counts its state values.
    struct spy final : runtime_test::fake_object<IMdModel, IMdModelState> {
        LONG taken = 0, given = 0;
        HRESULT valid = S_OK;
        // Counts up from 1 and does not reuse a value given back, so `taken` is the number of
        // calls.
        STDMETHODIMP TakeState(LONG* state) override { *state = ++taken; return S_OK; }
        STDMETHODIMP GiveState(LONG) override { ++given; return S_OK; }
        STDMETHODIMP AddElement(IUnknown*) override { return E_NOTIMPL; }
        STDMETHODIMP LoadEnded() override { return S_OK; }
        STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
        STDMETHODIMP put_Name(BSTR) override { return E_NOTIMPL; }
        STDMETHODIMP get_IsValid(VARIANT_BOOL* v) override { *v = VARIANT_TRUE; return S_OK; }
        STDMETHODIMP put_IsValid(VARIANT_BOOL) override { return E_NOTIMPL; }
        // Both enumerators fail with E_NOTIMPL, which leaves "variables" and "processes" out of
        // the JSON instead of failing the write; an empty component model writes both keys with
        // empty strings.
        STDMETHODIMP get_Variables(IEnumMdVariable** e) override { *e = nullptr; return E_NOTIMPL; }
        STDMETHODIMP get_Processes(IEnumMdProcess** e) override { *e = nullptr; return E_NOTIMPL; }
        STDMETHODIMP get_Settings(IMdModelSettings** s) override { *s = nullptr; return E_NOTIMPL; }
        STDMETHODIMP FindElement(LONG, IMdElement** e) override { *e = nullptr; return S_FALSE; }
    };
    // Kept as a raw pointer to read the counters while the tool owns the object, so it must not be
    // used once `model_object` is replaced.
    auto* counting = new spy;
    // The spy reaches IUnknown through both of its interfaces, so the cast picks one to avoid an
    // ambiguous conversion.
    tool->model_object = adopt<IUnknown>(static_cast<IMdModel*>(counting));
    EXPECT_EQ(written(), R"({"version":"1.0"})");
    tool->parameters_changed = false;
    const com_ptr<IArray> kept = tool->parameters;
    tool->parameters = nullptr;
    EXPECT_EQ(written(), R"({"version":"1.0"})");  // no list is no failure
    // Two writes so far, each taking one state value and giving it back.
    EXPECT_EQ(counting->taken, 2);
    EXPECT_EQ(counting->given, 2);

    tool->model_object = nullptr;
    tool->model_object = com_query<IUnknown>(model.get());
    tool->parameters = kept;
    // A variable without a data type.
    add_variable(model.get(), 1, L"v", nullptr, nullptr);
    EXPECT_EQ(written(), "error 1: unexpected. get_DataType() failed.");
    // The failed write gave its state value back: the next one taken is the first again.
    LONG state = 0;
    com_query<IMdModelState>(model.get())->TakeState(&state);
    EXPECT_EQ(state, 1);
    com_query<IMdModelState>(model.get())->GiveState(state);
}

TEST_F(ModelContentTest, NoModelIsUnexpected)
{
    tool->model_object = nullptr;
    auto* bare = new fake_tool;
    document tree(document::json);
    std::wostringstream stream;
    rc_context context{&texts, false};
    // Answers IUnknown but no model interface, which stands for a tool whose model cannot be used.
    struct empty_model final : runtime_test::fake_object<IUnknown> {};
    bare->model_object = adopt<IUnknown>(new empty_model);
    EXPECT_EQ(write_model(com_query<IGPModelTool>(bare->unknown()).get(), L"", tree.root(), context, stream).message, L"unexpected");
    // A null tool gives the same message as an unusable model.
    EXPECT_EQ(write_model(nullptr, L"", tree.root(), context, stream).message, L"unexpected");
    // This tool is not the fixture's, so its reference is given back here.
    bare->Release();
}

TEST_F(ModelContentTest, MessagesTextFormat)
{
    const auto process = add_process(model.get(), 8, L"Run", nullptr);
    // The second break is a lone newline and the first a carriage return with one; each becomes a
    // single no-break space, so a message keeps to one line.
    com_query<IMdElement>(process.get())->putref_Messages(messages_of({{0, L""}, {0, L"Done"}, {1, L"two\r\nlines\nthree"}}).get());
    const auto quiet = add_process(model.get(), 9, L"Quiet", nullptr);
    // A process whose only message is empty leaves nothing in the text, not even its id 9.
    com_query<IMdElement>(quiet.get())->putref_Messages(messages_of({{0, L""}}).get());
    std::wstring messages;
    written(&messages);
    EXPECT_EQ(messages, L"8\n|\n|0 0 Done\n|1 0 two\u00A0lines\u00A0three\n");
    const model_messages_map back = parse_model_messages(messages);
    // Stops the test when the id is missing, since at() below would throw.
    ASSERT_EQ(back.count(8), 1u);
    LONG count = 0;
    back.at(8)->get_Count(&count);
    // The bare "|" line gives no message, so two remain.
    EXPECT_EQ(count, 2);
    com_ptr<IGPMessage> last;
    back.at(8)->GetMessage(1, last.put());
    BSTR raw = nullptr;
    last->get_Description(&raw);
    // Reading turns each no-break space into a newline, so the carriage return of the original
    // does not come back.
    EXPECT_EQ(std::wstring(raw), L"two\nlines\nthree");
    // The getter filled a plain BSTR, so it is freed by hand.
    SysFreeString(raw);
}

// Skipped are the line before an id, the one with "x" for a number and the one that ends after its
// first number. "kept" and, after the repeated id 12, "joins the first" remain.
TEST(ModelMessages, LinesThatDoNotParseAreSkipped)
{
    const model_messages_map map = parse_model_messages(L"|0 0 before any id\n12\n|x 0 bad number\n|0\n|0 1 kept\n\n12\n|0 2 joins the first\n");
    ASSERT_EQ(map.size(), 1u);
    LONG count = 0;
    map.at(12)->get_Count(&count);
    EXPECT_EQ(count, 2);  // an id met again goes on with its first messages object
    EXPECT_TRUE(read_model_messages(0).empty());
}

TEST_F(ModelContentTest, DiagramKeysAndXmlEncodings)
{
    auto view = framework_test::create<IMdDiagramView>(CLSID_MdDiagram);
    // The extent becomes "cx" and "cy", and the offset below "dx" and "dy". The scale of 1 and the
    // zero "x" and "y" are written although the test sets none of them.
    view->SetExtent(800, 600);
    view->SetOffset(10, 20);
    tool->diagram_object = com_query<IUnknown>(view.get());
    tool::model_content content;
    ASSERT_TRUE(write_model_diagram(com_query<IGPModelTool>(tool->unknown()).get(), content).ok());
    // Unlike the compact form used for models, this text is indented by four spaces and ends with
    // a newline.
    EXPECT_EQ(content.diagram_text, L"{\n    \"version\": \"1.0\",\n    \"scale\": \"1\",\n    \"cx\": \"800\",\n    \"cy\": \"600\",\n"
                                    L"    \"x\": \"0\",\n    \"y\": \"0\",\n    \"dx\": \"10\",\n    \"dy\": \"20\"\n}\n");

    // Has to outlive the loop below, because the rows hold only paths into it.
    system_test::scratch_folder folder;
    const auto write_file = [&](const std::string& name, const std::wstring& text) {
        // The file starts with the UTF-16 little-endian byte order mark, and each character
        // follows with its low byte first: "<" becomes 3C 00.
        std::string bytes = "\xFF\xFE";
        for (const wchar_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
        storage_test::put_file(folder.path() / name, bytes);
        return system_test::wide((folder.path() / name).string());
    };
    struct row {
        const char* name;
        std::wstring answer;
        std::wstring expected;
    };
    // The view's XML answer may be the text itself or the path of a file holding it. Only text
    // read from a file gets its UTF-16 declaration changed to UTF-8; a declaration without an
    // encoding stays as it is, and a missing file gives an empty text.
    const row rows[] = {
        {"the text itself", L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Diagram/>",
         L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Diagram/>"},
        {"a file declaring UTF-16", write_file("a.xml", L"<?xml version=\"1.0\" encoding=\"UTF-16\"?><Diagram/>"),
         L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Diagram/>"},
        {"a file without it", write_file("b.xml", L"<?xml version=\"1.0\"?><Diagram/>"), L"<?xml version=\"1.0\"?><Diagram/>"},
        {"a missing file", system_test::wide((folder.path() / "none.xml").string()), L""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        view->put_XML(lib_utbx::model_detail::make_bstr(r.answer).get());
        EXPECT_EQ(diagram_xml_text(view.get()), r.expected);
    }

    // Must be emptied for `no_diagram` to count, since the fake tool looks at `diagram_object`
    // first.
    tool->diagram_object = nullptr;
    tool->no_diagram = true;
    // An old text is put in so that the check below shows it being cleared, not merely left unset.
    content.diagram_text = L"old";
    ASSERT_TRUE(write_model_diagram(com_query<IGPModelTool>(tool->unknown()).get(), content).ok());
    EXPECT_TRUE(content.diagram_text.empty());
    EXPECT_TRUE(content.diagram_xml.empty());
}

}  // namespace
