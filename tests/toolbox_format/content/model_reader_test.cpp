/*
 * Checks that a model tool's stored files turn into a model and diagram, and that saving these
 * again gives the same text. The fixture writes a small toolbox to a folder or an archive, loads
 * its tool into a handle, and pairs the handle with a fake tool object that carries a model into a
 * save. A test loads first, since reading, loading a diagram and saving again all work on the
 * handle that load leaves behind. Fake name objects, toolboxes and system tools stand behind
 * global hooks, which the fixture or a scoped helper puts back, so one test's settings do not
 * reach the next.
 */
#include <gtest/gtest.h>

#include "com/class_ids.h"
#include "fake_tool_object.h"
#include "host/framework/python_host_script.h"
#include "model_reference_fakes.h"
#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_fixture.h"
#include "host/model/model_builder.h"
#include "platform/debug_output.h"
#include "tool_fixtures.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_format/content/model_content_internal.h"
#include "toolbox_format/content/relative_path.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_save.h"
#include "toolbox_format/parameters/parameters_test_support.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/zip_io.h"

namespace {

using namespace lib_utbx;
using content_test::fake_tool;
using content_test::tool_files;
using model_component::add_process;
using model_component::add_process_parameter;
using model_component::add_variable;
using model_component::new_environment;
using model_component::new_model;

com_ptr<IGPDataType> string_type() { return framework_test::create<IGPDataType>(CLSID_GPString); }

// Makes a string value through the data type's CreateValue, the way a text becomes a value
// elsewhere. The check is EXPECT because a fatal ASSERT can only be used in a function returning
// void; on failure the test is marked failed and whatever CreateValue left is returned.
com_ptr<IGPValue> text_value(const wchar_t* text)
{
    com_ptr<IGPValue> value;
    unique_bstr bstr(SysAllocString(text));
    EXPECT_EQ(string_type()->CreateValue(bstr.get(), value.put()), S_OK);
    return value;
}


// Name objects of tools and toolboxes as the reader fills them: their texts and kind.
class fake_name final : public runtime_test::fake_object<IGPToolName, IDatasetName, IName> {
public:
    // The kind given here becomes the prefix of the name string, so a test can tell from the text
    // which registered class made the object.
    explicit fake_name(std::wstring kind) : kind(std::move(kind)) {}
    STDMETHODIMP put_ToolType(LONG type) override { tool_type = type; return S_OK; }
    STDMETHODIMP get_ToolType(LONG* type) override { *type = tool_type; return S_OK; }
    STDMETHODIMP putref_ToolboxName(IName* name) override { toolbox = com_ptr<IName>(name); return S_OK; }
    STDMETHODIMP get_ToolboxName(IName** name) override { return toolbox.copy_to(name); }
    // Shares its field with put_NameString, so the later of the two calls wins. A null BSTR is a
    // valid empty string in COM and is stored as one.
    STDMETHODIMP put_Name(BSTR text) override { name = text ? text : L""; return S_OK; }
    STDMETHODIMP get_Name(BSTR* text) override { *text = SysAllocString(name.c_str()); return S_OK; }
    STDMETHODIMP put_NameString(BSTR text) override { name = text ? text : L""; return S_OK; }
    // Puts the kind before the text: a "toolbox" object given "/data/box.ltbx" answers
    // "toolbox:/data/box.ltbx". An object that was never given a text answers "toolbox:".
    STDMETHODIMP get_NameString(BSTR* text) override { *text = SysAllocString((kind + L":" + name).c_str()); return S_OK; }
    // The members from here on refuse every call and leave their output untouched. Code that
    // starts to depend on one of them gets E_NOTIMPL until the fake is extended.
    STDMETHODIMP get_DisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DisplayName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Category(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Category(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_UID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_UID(IUID*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Type(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_WorkspaceName(IWorkspaceName*) override { return E_NOTIMPL; }
    STDMETHODIMP Open(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_SubsetNames(IEnumDatasetName**) override { return E_NOTIMPL; }

    std::wstring kind;
    std::wstring name;
    LONG tool_type = 0;
    com_ptr<IName> toolbox;
};

// Collects the debug output of the running test. It lives outside the fixture because the sink is
// a plain function without a context argument, so the fixture has to clear it for each test.
std::wstring captured_debug;
void capture_debug(LPCWSTR text) { captured_debug += text; }

// Builds the files of one tool named Clip. Both rc and model text are spliced in as they are: rc
// follows the title entry inside "map", so it has to begin with a comma, as in `,
// "model.element5": "Five"`. A non-empty pw adds a "pw" key to the content.
tool_files model_tool(const std::string& model = "", const std::string& rc = "", const std::string& pw = "")
{
    tool_files files = {
        {"Clip.tool/tool.content",
         R"({"type": "ModelTool", "displayname": "$rc:title")" + (pw.empty() ? std::string() : ", \"pw\": \"" + pw + "\"") + "}"},
        {"Clip.tool/tool.content.rc", R"({"map": {"title": "Clip")" + rc + "}}"}};
    // With an empty model text the file is left out altogether, which is the starting point of
    // tests that save a model of their own.
    if (!model.empty())
        files["Clip.tool/tool.model"] = model;
    return files;
}

// A toolbox of one model tool, in both storages; the model component's model of the loaded
// tool and the tool object that carries it to a save.
class ModelReaderTest : public ::testing::TestWithParam<bool> {
protected:
    ModelReaderTest()
    {
        // Knows a single setting, "workspace", and answers null for other names. Tests that need
        // the host's full catalogue replace this source after the fixture is built.
        model_environments_source() = [](std::wstring_view name) -> com_ptr<IGPEnvironment> {
            if (name != L"workspace")
                return {};
            return new_environment(std::wstring(name), string_type().get(), nullptr);
        };
        // The previous sink is kept so that the destructor can put it back.
        m_sink = set_debug_output_sink(&capture_debug);
        captured_debug.clear();
    }
    ~ModelReaderTest() override
    {
        set_debug_output_sink(m_sink);
        model_environments_source() = nullptr;
        // Both hooks return to the values they had when the fixture was built, whatever a test
        // assigned in between, including null.
        decrypt_text_hook = m_decrypt;
        encrypt_text_hook = m_encrypt;
        // Runs here rather than in a member's destructor because the tool and handle are raw
        // pointers, and they have to go while m_box still exists.
        release();
    }

    // Brings the fixture back to its unloaded state. Pointers are nulled after their release, so
    // calling it again, or before anything was loaded, does nothing beyond closing the box.
    void release()
    {
        // The tool object goes first because it points at the handle released below.
        if (m_tool != nullptr)
            m_tool->Release();
        m_tool = nullptr;
        // Each load is balanced by two releases of the handle; a change to how load sets up the
        // tool has to keep this count in step.
        if (m_handle != nullptr)
            release_tool(m_handle, false), release_tool(m_handle, false);
        m_handle = nullptr;
        m_box.close();
    }

    // Replaces whatever was loaded before, so a test may call it repeatedly, as the table tests do
    // for each row. The returned reference, m_handle and m_tool are valid only until the next load
    // or release.
    fake_tool& load(const tool_files& files)
    {
        // Comes before the box is reopened, since the old handle was loaded from the files of the
        // previous toolbox.
        release();
        m_box.open(files, GetParam());
        utbx::error_type error;
        m_handle = load_tool(m_box.tool_path("Clip"), L"", error);
        EXPECT_TRUE(error.ok()) << text::to_utf8(error.message);
        load_name_content(m_handle, error);
        // The fixture owns this reference and gives it back through Release, never delete.
        m_tool = new fake_tool;
        m_tool->handle = m_handle;
        m_tool->display_name = m_handle->displayname;
        // An empty array, so a model that names a tool parameter finds none to match it.
        m_tool->parameters = framework_test::create<IArray>(CLSID_Array);
        return *m_tool;
    }

    // Reads the model of the loaded tool. The output is assigned on failure too, so a model left
    // from an earlier read is replaced and a test can check that a failed read gives null.
    utbx::error_type read(com_ptr<IMdModel>& model)
    {
        com_ptr<IUnknown> made;
        utbx::error_type result = load_model(m_handle, m_tool->parameters.get(), made.put());
        model = com_query<IMdModel>(made.get());
        return result;
    }

    std::string stored(const std::string& file) const
    {
        // Has to follow the same choice as m_box.open in load: true means an archive, false a
        // folder.
        std::unique_ptr<toolbox_io> storage =
            GetParam() ? std::unique_ptr<toolbox_io>(new zip_io) : std::unique_ptr<toolbox_io>(new fs_io);
        if (!storage->initialize(m_box.box_path(), false))
            return "<no toolbox>";
        std::wstring text;
        if (read_text(*storage, text::from_utf8("Clip.tool/" + file), text, false).failed())
            return "<none>";
        return text::to_utf8(text);
    }

    // What a second tool object holding `model` (and `diagram`, when given) writes when saved:
    // its model files, then its diagram.
    utbx::error_type save_again(IUnknown* model, tool::model_content& record, IUnknown* diagram = nullptr) const
    {
        // A fresh tool object without a handle: what gets written can only come from the model and
        // diagram passed in, not from state of the first tool.
        auto* second = new fake_tool;
        second->parameters = framework_test::create<IArray>(CLSID_Array);
        second->model_object = com_query<IUnknown>(model);
        if (diagram != nullptr)
            second->diagram_object = com_query<IUnknown>(diagram);
        // The path of the first tool is reused so that both saves write relative tool paths from
        // the same place; otherwise the two texts could differ for that reason alone.
        record.path = m_handle->path;
        rc_resources texts;
        rc_context context{&texts, false};
        utbx::error_type result = save_model_files(com_query<IGPModelTool>(second->unknown()).get(), record, context);
        // The diagram is written only after the model files succeeded, so the error returned is
        // the first one that occurred.
        if (result.ok() && diagram != nullptr)
            result = write_model_diagram(com_query<IGPModelTool>(second->unknown()).get(), record);
        second->Release();
        return result;
    }

    // Members are destroyed in reverse order, so the registry scope, declared first, outlasts the
    // toolbox and everything else in the fixture.
    parameters_test::registry_scope m_registry;
    content_test::tool_box_fixture m_box;
    utbx::tool_content_view* m_handle = nullptr;
    fake_tool* m_tool = nullptr;
    debug_output_sink m_sink = nullptr;
    // The initializers copy the global hooks while the fixture is being built, before a test body
    // can change them.
    text_hook m_decrypt = decrypt_text_hook;
    text_hook m_encrypt = encrypt_text_hook;
};

// The name string of the toolbox name a tool name gives; a failure, and a text no toolbox
// has, when it gives none.
std::wstring toolbox_name_string(IGPToolName* name)
{
    com_ptr<IName> toolbox;
    name->get_ToolboxName(toolbox.put());
    if (!toolbox) {
        ADD_FAILURE() << "the tool name gives no toolbox name";
        return L"<no toolbox name>";
    }
    // Stays null if the call gives no text; it is then read as an empty string, and SysFreeString
    // accepts null.
    BSTR raw = nullptr;
    toolbox->get_NameString(&raw);
    const std::wstring text = raw ? raw : L"";
    SysFreeString(raw);
    return text;
}

// A model with processes, variables, a diagram and messages.
struct full_model {
    com_ptr<IMdModel> model = new_model();
    com_ptr<IMdDiagramView> diagram = framework_test::create<IMdDiagramView>(CLSID_MdDiagram);

    full_model()
    {
        // The ids are fixed by hand and distinct across variables and processes, since an element
        // is looked up by its id alone.
        const auto input = add_variable(model.get(), 1, L"Input", string_type().get(), text_value(L"in").get());
        const auto output = add_variable(model.get(), 2, L"Output", string_type().get(), text_value(L"out").get());
        com_query<IGPVariable>(output.get())->put_Derived(VARIANT_TRUE);
        com_query<IMdVariableConnection>(output.get())->put_SymbologyLayer(model_detail::make_bstr(L"layer.lyrx").get());
        const auto process = add_process(model.get(), 3, L"Copy", nullptr);
        // Passing the variable itself as the value ties the parameter to that element. The
        // parameter "plain" below gets a free-standing value instead, so both forms go through the
        // writer and the reader.
        add_process_parameter(process.get(), L"in_text", string_type().get(), 0, com_query<IGPValue>(input.get()).get());
        add_process_parameter(process.get(), L"out_text", string_type().get(), 1, com_query<IGPValue>(output.get()).get());
        add_process_parameter(process.get(), L"plain", string_type().get(), 0, text_value(L"fixed").get());
        auto messages = framework_test::create<IGPMessages>(CLSID_GPMessages);
        // The line break inside the message is deliberate: the message file has one message per
        // line, and the round trip checks what becomes of the break.
        messages->AddMessage(model_detail::make_bstr(L"Started\nand done").get());
        com_query<IMdElement>(process.get())->putref_Messages(messages.get());
        com_query<IMdModelIteration>(model.get())->put_IterationCount(3);
        com_ptr<IMdModelSettings> settings;
        model->get_Settings(settings.put());
        settings->put_AddOutputsToMap(VARIANT_FALSE);
        com_ptr<IMdEnvironments> environments;
        settings->get_Environments(environments.put());
        environments->AddEnvironment(new_environment(L"workspace", string_type().get(), text_value(L"/data").get()).get());
        // 0.75 has an exact binary form, so its text comes back as the same digits.
        diagram->put_Scale(0.75);
        diagram->SetExtent(800, 600);
        diagram->SetOrigin(5, 6);
        diagram->SetOffset(10, 20);
        diagram->put_XML(model_detail::make_bstr(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><Diagram a=\"1\"/>").get());
    }
};

// Goes the full circle: objects to files, files to new objects, and those to text again. Comparing
// the two texts covers every stored property at once, while the few direct searches guard against
// both saves leaving the same thing out.
TEST_P(ModelReaderTest, AModelIsWrittenReadAndWrittenAgainUnchanged)
{
    fake_tool& tool = load(model_tool());
    full_model original;
    tool.model_object = com_query<IUnknown>(original.model.get());
    tool.diagram_object = com_query<IUnknown>(original.diagram.get());
    // Marks the model as changed, so that the save has a reason to write it.
    tool.set_property(L"is_model_tool_dirty", true);
    tool_change_flags flags = 0;
    install_model_savers();
    const utbx::error_type saved = save_tool_content(tool.unknown(), flags);
    ASSERT_TRUE(saved.ok()) << text::to_utf8(saved.message);
    const std::string model_text = stored("tool.model");
    const std::string diagram_text = stored("tool.model.diagram");
    ASSERT_NE(model_text, "<none>");
    // Numbers are stored as JSON strings, hence the quotes around 3.
    EXPECT_NE(model_text.find("\"iteration_count\": \"3\""), std::string::npos);
    EXPECT_NE(diagram_text.find("\"scale\": \"0.75\""), std::string::npos);

    // Read back from the stored files, then written again.
    com_ptr<IMdModel> back;
    const utbx::error_type read_result = read(back);
    ASSERT_TRUE(read_result.ok()) << text::to_utf8(read_result.message);
    ASSERT_TRUE(back);
    const auto diagram = framework_test::create<IMdDiagramView>(CLSID_MdDiagram);
    ASSERT_TRUE(load_model_diagram(m_handle, diagram.get()).ok());
    // Filling an object from its files calls the same setters as an edit would. Both must report
    // S_FALSE afterwards, or a model that was merely opened would look changed.
    EXPECT_EQ(com_query<IPersistStream>(diagram.get())->IsDirty(), S_FALSE);
    EXPECT_EQ(com_query<IPersistStream>(back.get())->IsDirty(), S_FALSE);

    tool::model_content record;
    const utbx::error_type again = save_again(back.get(), record, diagram.get());
    ASSERT_TRUE(again.ok()) << text::to_utf8(again.message);
    EXPECT_EQ(text::to_utf8(record.model_text), model_text);
    EXPECT_EQ(text::to_utf8(record.diagram_text), diagram_text);
    EXPECT_EQ(text::to_utf8(record.diagram_xml), stored("tool.model.diagram.xml"));
    // The break between "Started" and "and done" comes out as a no-break space, which keeps the
    // message on one line of the file.
    EXPECT_EQ(record.messages_text, L"3\n|0 0 Started\u00A0and done\n");
}

// Two variables share id 5. Reading goes on with a warning, and the id keeps pointing at the first
// of them.
TEST_P(ModelReaderTest, ADuplicateIdIsReportedAndTheFirstElementKept)
{
    load(model_tool(R"({"version": "1.0", "variables": [
        {"id": "5", "title": "$rc:model.element5", "datatype": {"type": "GPString"}, "value": "first"},
        {"id": "5", "title": "$rc:model.element5", "datatype": {"type": "GPString"}, "value": "second"}],
        "iteration_type": "Conditional"})", R"(, "model.element5": "Five")"));
    com_ptr<IMdModel> model;
    const utbx::error_type result = read(model);
    ASSERT_EQ(result.code, 0);
    // A warning leaves the code at 0 but fills the message, so code and message are checked
    // separately.
    EXPECT_EQ(result.message, L" ignore element - duplicate id:5");
    // Only the start and the end of the debug line are compared; the text before " ms" is not
    // fixed.
    EXPECT_TRUE(captured_debug.starts_with(L"\n==== load_model(): "));
    EXPECT_TRUE(captured_debug.ends_with(L" msWARNING: ignore element - duplicate id:5"));
    int variables = 0;
    com_ptr<IEnumMdVariable> list;
    model->get_Variables(list.put());
    for (com_ptr<IMdVariable> v; list->Next(v.put()) == S_OK;)
        ++variables;
    // Both variables are in the list. What the duplicate loses is the lookup: FindElement below
    // gives the one whose value is "first".
    EXPECT_EQ(variables, 2);
    com_ptr<IMdElement> found;
    ASSERT_EQ(model->FindElement(5, found.put()), S_OK);
    com_ptr<IGPValue> value;
    com_query<IGPVariable>(found.get())->get_Value(value.put());
    BSTR raw = nullptr;
    value->GetAsText(&raw);
    EXPECT_EQ(std::wstring(raw), L"first");
    SysFreeString(raw);
    LONG type = 0;
    com_query<IMdModelIteration>(model.get())->get_IterationType(&type);
    // The stored word "Conditional" is read as type 1.
    EXPECT_EQ(type, 1);
}

// Three elements that are each flawed in another way: a title that is no "$rc:" reference, a
// parameter name the tool does not have, and the id 0. None of them makes the read fail.
TEST_P(ModelReaderTest, ElementsThatCannotBeReferredToAreLeftOut)
{
    load(model_tool(R"({"variables": [
        {"id": "1", "title": "plain text", "datatype": {"type": "GPString"}},
        {"id": "2", "title": "$rc:model.element2", "param_name": "no_such_parameter"}],
        "processes": [{"id": "0", "title": "$rc:model.element2"}]})", R"(, "model.element2": "Two")"));
    com_ptr<IMdModel> model;
    ASSERT_TRUE(read(model).ok());
    com_ptr<IMdElement> found;
    EXPECT_EQ(model->FindElement(1, found.put()), S_OK);  // in the model, but without title or states
    BSTR title = nullptr;
    found->GetProperties(nullptr, &title, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(title, nullptr);
    SysFreeString(title);
    // The tool's parameter array is empty, so "no_such_parameter" matches nothing and the variable
    // is not added.
    EXPECT_EQ(model->FindElement(2, found.put()), S_FALSE);
    com_ptr<IEnumMdProcess> processes;
    model->get_Processes(processes.put());
    com_ptr<IMdProcess> process;
    // The only process has id 0, so the enumeration ends at once.
    EXPECT_EQ(processes->Next(process.put()), S_FALSE);
}

// The decrypted model text starts with the tool's password, followed by the JSON. "enc:secret{}"
// decrypts to "secret{}", whose start matches, leaving "{}" as an empty model.
TEST_P(ModelReaderTest, PasswordsAreChecked)
{
    encrypt_text_hook = [](std::wstring_view text) { return L"enc:" + std::wstring(text); };
    // A text without the "enc:" mark passes unchanged, so the plain "pw" value of the content file
    // works with this hook.
    decrypt_text_hook = [](std::wstring_view text) {
        return text.starts_with(L"enc:") ? std::wstring(text.substr(4)) : std::wstring(text);
    };
    load(model_tool("enc:secret{}", "", "secret"));
    com_ptr<IMdModel> model;
    EXPECT_TRUE(read(model).ok());
    // Decrypts to "wrong{}", which does not begin with the password, so the read ends with code 3
    // and no model.
    load(model_tool("enc:wrong{}", "", "secret"));
    const utbx::error_type wrong = read(model);
    EXPECT_EQ(wrong.code, 3);
    EXPECT_EQ(wrong.message, L"invalid password");
    EXPECT_FALSE(model);
    // A text made under another key does not decrypt: the key setting is named, not the password.
    load(model_tool("other key{}", "", "secret"));
    // Swapped after load, so the load still ran with the lenient hook and only the read meets an
    // empty decryption result.
    decrypt_text_hook = [](std::wstring_view text) {
        return text.starts_with(L"enc:") ? std::wstring(text.substr(4)) : std::wstring();
    };
    const utbx::error_type other_key = read(model);
    EXPECT_EQ(other_key.code, 1);
    EXPECT_NE(other_key.message.find(L"VORN_KEY_FILE"), std::wstring::npos);
    EXPECT_FALSE(model);
    decrypt_text_hook = nullptr;
    // Loading works without a decrypt hook; it is the read of the model text that reports the
    // missing service.
    load(model_tool("enc:secret{}", "", "secret"));
    const utbx::error_type unavailable = read(model);
    EXPECT_EQ(unavailable.code, 1);
    EXPECT_EQ(unavailable.message, L"password service unavailable");
}

// With no toolbox opener installed, each process ends up with a tool name object, and the table
// checks how its path is split: the part after the last separator is the tool, the rest the
// toolbox. Either slash separates, so a path of separators alone gives two empty texts.
TEST_P(ModelReaderTest, ToolReferences)
{
    struct row {
        const char* name;
        const char* keys;
        const wchar_t* toolbox;  // the toolbox name's path; null for a Python toolbox name
        const wchar_t* tool;
    };
    const row rows[] = {
        {"relative", R"("path": "..\\other.ltbx\\Clip")", nullptr, L"Clip"},
        {"same toolbox", R"("path": "Clip")", L"toolbox:@box", L"Clip"},
        {"capital PYT", R"("path": "/data/Tools.PYT/Buffer", "tool_type": "PythonScriptTool")", L"python:/data/Tools.PYT", L"Buffer"},
        {"separators only", R"("path": "\\/")", L"toolbox:", L""},
        {"no keys", "", L"toolbox:", L""},
        {"absolute", R"("path": "/data/box.ltbx/Clip")", L"toolbox:/data/box.ltbx", L"Clip"},
    };
    // The three classes are registered for this test's scope only. The cast goes through
    // IGPToolName because the fake implements several COM interfaces, and a direct conversion to
    // IUnknown would be ambiguous.
    const runtime_test::registered_class tool_names(CLSID_GPToolName, [] { return static_cast<IUnknown*>(static_cast<IGPToolName*>(new fake_name(L"tool"))); });
    const runtime_test::registered_class toolbox_names(CLSID_WerkbinName, [] { return static_cast<IUnknown*>(static_cast<IGPToolName*>(new fake_name(L"toolbox"))); });
    const runtime_test::registered_class python_names(CLSID_GPPythonToolboxName, [] { return static_cast<IUnknown*>(static_cast<IGPToolName*>(new fake_name(L"python"))); });
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The leading comma is added only when there are keys; for the row without any it would
        // make the JSON invalid.
        const std::string keys = *r.keys ? std::string(", ") + r.keys : std::string();
        load(model_tool(R"({"processes": [{"id": "4", "title": "$rc:model.element4")" + keys + "}]}",
                        R"(, "model.element4": "Four")"));
        com_ptr<IMdModel> model;
        const utbx::error_type result = read(model);
        ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
        com_ptr<IEnumMdProcess> processes;
        model->get_Processes(processes.put());
        com_ptr<IMdProcess> process;
        ASSERT_EQ(processes->Next(process.put()), S_OK);
        com_ptr<IGPToolName> name;
        process->get_ToolName(name.put());
        ASSERT_TRUE(name);
        LONG kind = 0;
        name->get_ToolType(&kind);
        // The type follows the "tool_type" key: 6 for PythonScriptTool, and 1 when the key is
        // absent.
        EXPECT_EQ(kind, std::string(r.keys).find("PythonScriptTool") != std::string::npos ? 6 : 1);
        BSTR tool_text = nullptr;
        com_query<IDatasetName>(name.get())->get_Name(&tool_text);
        EXPECT_EQ(std::wstring(tool_text), r.tool);
        SysFreeString(tool_text);
        const std::wstring path = toolbox_name_string(name.get());
        // "@box" stands for the fixture's own toolbox, whose path is known only at run time: a
        // bare "Clip" names a tool of the same toolbox. A null toolbox marks the relative row,
        // which is worked out in the last branch.
        if (r.toolbox != nullptr && std::wstring(r.toolbox) == L"toolbox:@box")
            EXPECT_EQ(path, L"toolbox:" + m_box.box_path());
        else if (r.toolbox != nullptr)
            EXPECT_EQ(path, r.toolbox);
        else  // climbs from the tool's toolbox, against which the writer made it
            EXPECT_EQ(path, L"toolbox:" + parent_path(m_box.box_path()) + L"/other.ltbx") << text::to_utf8(path);
    }
}

// The toolboxes the opener below finds, and the paths it was handed.
std::vector<std::wstring> opened_paths;
// Notes the path before deciding, so a toolbox that does not open still shows up as having been
// asked for. The one it knows holds the tool Clip and nothing else; the new object passes to the
// caller.
bool open_known_toolbox(std::wstring_view path, IWerkbin** toolbox)
{
    opened_paths.emplace_back(path);
    if (path != L"/data/box.ltbx")
        return false;
    *toolbox = new content_test::ref_toolbox({L"/data/box.ltbx", L"box", false}, {L"Clip"});
    return true;
}

// The Python host's system tools: "analysis.Buffer" of a system toolbox.
HRESULT find_system_tool(BSTR name, IGPTool** tool)
{
    // S_FALSE means the name is not known, as opposed to a failed call.
    if (std::wstring(name) != L"analysis.Buffer")
        return S_FALSE;
    *tool = new content_test::ref_tool(L"Buffer", {L"/system/Analysis.ltbx", L"analysis", true});
    return S_OK;
}

// Installs the opener and the host's system tools for one test.
struct reference_sources {
    // Starts with an empty list of paths, since the list is global and would otherwise hold those
    // of an earlier test.
    reference_sources()
    {
        opened_paths.clear();
        model_toolboxes_opener() = &open_known_toolbox;
        framework::python_host::set_system_tool_finder(&find_system_tool);
    }
    ~reference_sources()
    {
        model_toolboxes_opener() = nullptr;
        framework::python_host::set_system_tool_finder(nullptr);
    }
};

// Needs no toolbox on disk, so it is a plain test and does not run once per storage. Python
// toolboxes are refused whatever the case of the extension, and so are UNC paths with either
// slash, web addresses and the empty path.
TEST(ModelReferences, OnlyLocalToolboxesThatRunNoCodeOpenAtLoad)
{
    const std::pair<const wchar_t*, bool> rows[] = {
        {L"/data/box.ltbx", true},          {L"relative/box.tbx", true},     {L"/data/Tools.PYT", false},
        {L"/data/tools.pyt", false},        {L"//server/share/a.tbx", false}, {L"\\\\server\\share\\a.tbx", false},
        {L"https://host/services", false},  {L"", false},
    };
    for (const auto& [path, opens] : rows)
        EXPECT_EQ(model_reference_opens_at_load(path), opens) << text::to_utf8(path);
}

// Each row tells whether the opener was asked, and whether the process then holds the tool itself
// or just a name for it. A system tool comes from the host, so the opener stays out of it.
TEST_P(ModelReaderTest, ReferencedToolsAreOpenedWhereTheyMayBe)
{
    struct row {
        const char* name;
        const char* keys;
        const wchar_t* opened;  // the path the opener was handed; null when it was not asked
        bool tool;              // the process holds the tool itself
        const wchar_t* toolbox; // else the path its tool name's toolbox name gives
    };
    // The toolbox text shows where the name came from. For the missing Erase it is the bare
    // "/data/box.ltbx", given by the opened toolbox itself; for a toolbox that did not open it has
    // the "toolbox:" prefix of a name object made from the path.
    const row rows[] = {
        {"a local toolbox with the tool", R"("path": "/data/box.ltbx/Clip")", L"/data/box.ltbx", true, nullptr},
        {"a local toolbox without it", R"("path": "/data/box.ltbx/Erase")", L"/data/box.ltbx", false, L"/data/box.ltbx"},
        {"a toolbox that does not open", R"("path": "/data/none.ltbx/Clip")", L"/data/none.ltbx", false, L"toolbox:/data/none.ltbx"},
        {"a Python toolbox", R"("path": "/data/Tools.pyt/Buffer")", nullptr, false, L"python:/data/Tools.pyt"},
        {"a UNC path", R"("path": "\\\\server\\share\\box.ltbx\\Clip")", nullptr, false, nullptr},
        {"a system tool the host lists", R"("system_tool": "analysis.Buffer")", nullptr, true, nullptr},
    };
    const reference_sources sources;
    const runtime_test::registered_class tool_names(CLSID_GPToolName, [] { return static_cast<IUnknown*>(static_cast<IGPToolName*>(new fake_name(L"tool"))); });
    const runtime_test::registered_class toolbox_names(CLSID_WerkbinName, [] { return static_cast<IUnknown*>(static_cast<IGPToolName*>(new fake_name(L"toolbox"))); });
    const runtime_test::registered_class python_names(CLSID_GPPythonToolboxName, [] { return static_cast<IUnknown*>(static_cast<IGPToolName*>(new fake_name(L"python"))); });
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared for every row, so the comparison below also proves that the opener was asked
        // exactly once.
        opened_paths.clear();
        load(model_tool(std::string(R"({"processes": [{"id": "4", "title": "$rc:model.element4", )") + r.keys + "}]}",
                        R"(, "model.element4": "Four")"));
        com_ptr<IMdModel> model;
        ASSERT_TRUE(read(model).ok());
        com_ptr<IEnumMdProcess> processes;
        model->get_Processes(processes.put());
        com_ptr<IMdProcess> process;
        ASSERT_EQ(processes->Next(process.put()), S_OK);
        if (r.opened != nullptr)
            EXPECT_EQ(opened_paths, std::vector<std::wstring>{r.opened});
        else
            EXPECT_TRUE(opened_paths.empty());
        com_ptr<IGPTool> tool;
        com_query<IMdProcessTool>(process.get())->get_Tool(tool.put());
        EXPECT_EQ(static_cast<bool>(tool), r.tool);
        // Rows without a toolbox text have no name to compare, so they end here.
        if (r.toolbox == nullptr)
            continue;
        com_ptr<IGPToolName> name;
        process->get_ToolName(name.put());
        ASSERT_TRUE(name);
        EXPECT_EQ(toolbox_name_string(name.get()), r.toolbox);
    }
}

// A process of a system tool is stored as "system_tool", one of another toolbox as "path";
// read back with the tools opened, both are written again as they were.
TEST_P(ModelReaderTest, SystemToolsAndPathsAreWrittenAgainAsTheyWere)
{
    const reference_sources sources;
    fake_tool& tool = load(model_tool());
    const auto model = new_model();
    const auto system = add_process(model.get(), 1, L"Buffer", nullptr);
    com_ptr<IGPTool> buffer;
    // Uses the same finder the host will use on reading, so the tool written and the tool read
    // back come from one source.
    ASSERT_EQ(find_system_tool(model_detail::make_bstr(L"analysis.Buffer").get(), buffer.put()), S_OK);
    com_query<IMdProcessTool>(system.get())->putref_Tool(buffer.get());
    const auto local = add_process(model.get(), 2, L"Clip", nullptr);
    com_ptr<IGPTool> clip;
    clip.attach(new content_test::ref_tool(L"Clip", {L"/data/box.ltbx", L"box", false}));
    com_query<IMdProcessTool>(local.get())->putref_Tool(clip.get());
    tool.model_object = com_query<IUnknown>(model.get());
    tool.set_property(L"is_model_tool_dirty", true);
    install_model_savers();
    tool_change_flags flags = 0;
    ASSERT_TRUE(save_tool_content(tool.unknown(), flags).ok());
    const std::string stored_text = stored("tool.model");
    // The stored name joins the toolbox's alias and the tool's name with a dot: "analysis" and
    // "Buffer". The next check makes sure that the system toolbox's path is not stored anywhere.
    EXPECT_NE(stored_text.find(R"("system_tool": "analysis.Buffer")"), std::string::npos) << stored_text;
    EXPECT_EQ(stored_text.find("Analysis.ltbx"), std::string::npos) << stored_text;
    EXPECT_NE(stored_text.find(R"("path": ")"), std::string::npos) << stored_text;

    com_ptr<IMdModel> back;
    ASSERT_TRUE(read(back).ok());
    // The list covers the save as well as the read: a single entry means that saving opened
    // nothing, and that the system tool was found without the opener.
    EXPECT_EQ(opened_paths, std::vector<std::wstring>{L"/data/box.ltbx"});
    tool::model_content record;
    const utbx::error_type again = save_again(back.get(), record);
    ASSERT_TRUE(again.ok()) << text::to_utf8(again.message);
    EXPECT_EQ(text::to_utf8(record.model_text), stored_text);
}

// Does the work of text_value for a data type chosen by the caller, which lets a setting hold a
// workspace or a number.
com_ptr<IGPValue> typed_value(REFCLSID type, const wchar_t* text)
{
    com_ptr<IGPValue> value;
    EXPECT_EQ(framework_test::create<IGPDataType>(type)->CreateValue(model_detail::make_bstr(text).get(), value.put()), S_OK);
    return value;
}

// Fetches a setting from the host's catalogue and gives it a value. An unknown name marks the test
// as failed and returns null rather than dereferencing it.
com_ptr<IGPEnvironment> host_setting(const wchar_t* name, IGPValue* value)
{
    com_ptr<IGPEnvironment> setting = host_model_environment(name);
    EXPECT_TRUE(setting) << text::to_utf8(name);
    if (setting)
        setting->putref_Value(value);
    return setting;
}

// The settings of the host's catalogue survive a save and a load: the model's own, and a
// process's apart from those the model sets itself.
TEST_P(ModelReaderTest, EnvironmentsOfTheHostsCatalogueSurviveARoundTrip)
{
    // Takes the place of the fixture's one-setting source; the destructor resets the global
    // afterwards.
    model_environments_source() = &host_model_environment;
    fake_tool& tool = load(model_tool());
    const auto model = new_model();
    const auto scratch = add_variable(model.get(), 1, L"Scratch", string_type().get(), text_value(L"/tmp/s").get());
    const auto process = add_process(model.get(), 2, L"Run", nullptr);
    com_ptr<IMdModelSettings> settings;
    model->get_Settings(settings.put());
    com_ptr<IMdEnvironments> own;
    settings->get_Environments(own.put());
    own->AddEnvironment(host_setting(L"workspace", typed_value(CLSID_DEWorkspace, L"/data/work").get()).get());
    own->AddEnvironment(host_setting(L"cellSize", text_value(L"MAXOF").get()).get());
    com_ptr<IMdEnvironments> local;
    process->get_Environments(local.put());
    local->AddEnvironment(host_setting(L"workspace", typed_value(CLSID_DEWorkspace, L"/other").get()).get());
    // The value is the variable Scratch itself, not a text, so it is stored as a reference to
    // element 1 and not as a copy of "/tmp/s".
    local->AddEnvironment(host_setting(L"scratchWorkspace", com_query<IGPValue>(scratch.get()).get()).get());
    local->AddEnvironment(host_setting(L"outputZValue", typed_value(CLSID_GPDouble, L"2.5").get()).get());
    tool.model_object = com_query<IUnknown>(model.get());
    tool.set_property(L"is_model_tool_dirty", true);
    install_model_savers();
    tool_change_flags flags = 0;
    ASSERT_TRUE(save_tool_content(tool.unknown(), flags).ok());
    const std::string stored_text = stored("tool.model");
    // The model sets "workspace" itself, so the process's own is not written.
    const std::size_t processes = stored_text.find("\"processes\"");
    // The model's own settings are written after the processes, so the last "environments" in the
    // text is the model's and the part between the two positions belongs to the processes. If the
    // writer changed this order, the split would have to change with it.
    const std::size_t top = stored_text.rfind("\"environments\"");
    ASSERT_NE(processes, std::string::npos);
    ASSERT_NE(top, std::string::npos);
    const std::string process_part = stored_text.substr(processes, top - processes);
    EXPECT_EQ(process_part.find("\"workspace\""), std::string::npos) << stored_text;
    EXPECT_NE(process_part.find("\"scratchWorkspace\": {\n"), std::string::npos) << stored_text;
    EXPECT_NE(process_part.find("\"element_id\": \"1\""), std::string::npos) << stored_text;
    EXPECT_NE(process_part.find("\"outputZValue\""), std::string::npos) << stored_text;
    EXPECT_NE(stored_text.find("\"workspace\"", top), std::string::npos) << stored_text;
    EXPECT_NE(stored_text.find("\"cellSize\"", top), std::string::npos) << stored_text;

    com_ptr<IMdModel> back;
    ASSERT_TRUE(read(back).ok());
    tool::model_content record;
    const utbx::error_type again = save_again(back.get(), record);
    ASSERT_TRUE(again.ok()) << text::to_utf8(again.message);
    EXPECT_EQ(text::to_utf8(record.model_text), stored_text);
}

// Of four settings only "workspace" is taken. Names have to match exactly, so "Workspace" is
// skipped like the unknown ones, and the read still succeeds.
TEST_P(ModelReaderTest, SettingsTheHostDoesNotKnowAreSkipped)
{
    model_environments_source() = &host_model_environment;
    load(model_tool(R"({"environments": {"workspace": {"value": "/data"}, "notASetting": {"value": "x"},
        "Workspace": {"value": "/case"}, "extent/text": {"value": "y"}}})"));
    com_ptr<IMdModel> model;
    ASSERT_TRUE(read(model).ok());
    com_ptr<IMdModelSettings> settings;
    model->get_Settings(settings.put());
    com_ptr<IMdEnvironments> own;
    settings->get_Environments(own.put());
    LONG count = 0;
    own->get_Count(&count);
    ASSERT_EQ(count, 1);
    com_ptr<IGPEnvironment> workspace;
    own->get_Environment(0, workspace.put());
    BSTR raw = nullptr;
    workspace->get_Name(&raw);
    EXPECT_EQ(std::wstring(raw), L"workspace");
    SysFreeString(raw);
}

// A diagram whose XML starts with a declaration goes to the diagram through a stream of
// UTF-16 units; a character outside the BMP arrives whole and is written back as it was.
TEST_P(ModelReaderTest, ADiagramKeepsCharactersOutsideTheBasicPlane)
{
    // The four escaped bytes are one character in UTF-8 and two units in UTF-16. Code that
    // converted units one by one would break it into two invalid halves.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Diagram title=\"smile \xF0\x9F\x98\x80\"/>";
    tool_files files = model_tool(R"({"version": "1.0"})");
    // The diagram's numbers and its XML are two separate files, and both are needed here. The XML
    // is stored as plain UTF-8 text, not inside the JSON.
    files["Clip.tool/tool.model.diagram"] = R"({"version": "1.0", "scale": "1"})";
    files["Clip.tool/tool.model.diagram.xml"] = xml;
    load(files);
    const auto diagram = framework_test::create<IMdDiagramView>(CLSID_MdDiagram);
    ASSERT_TRUE(load_model_diagram(m_handle, diagram.get()).ok());
    EXPECT_EQ(diagram_xml_text(diagram.get()), text::from_utf8(xml));

    // Kept by the diagram's own stream as well.
    const com_ptr<IStream> stream = framework_test::create<IStream>(CLSID_MemoryBlobStream);
    ASSERT_EQ(com_query<IPersistStream>(diagram.get())->Save(stream.get(), FALSE), S_OK);
    // Saving leaves the stream position at the end, so without going back to the start the load
    // would find nothing to read.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    const auto copy = framework_test::create<IMdDiagramView>(CLSID_MdDiagram);
    ASSERT_EQ(com_query<IPersistStream>(copy.get())->Load(stream.get()), S_OK);
    EXPECT_EQ(diagram_xml_text(copy.get()), text::from_utf8(xml));
}

// Runs every TEST_P once per storage: false is reported as "Folder" and true as "Archive", so a
// failing test's name tells which storage it used.
INSTANTIATE_TEST_SUITE_P(Storages, ModelReaderTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Archive" : "Folder"; });

}  // namespace
