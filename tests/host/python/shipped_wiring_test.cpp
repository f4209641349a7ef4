// The Python host as a process with the shipped module meets it: the toolbox module loaded
// as a host loads it, a folder toolbox with a script tool whose validation code sets a
// value, and the framework bringing in the Python host for that validation; a Python tool
// of a folder toolbox whose parameters, validation and run come from its class.
#include "python_fixture.h"

#include <filesystem>
#include <iterator>
#include <vector>

#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "vorn_toolbox/class_ids.h"

namespace {

using namespace python_test;

// The host has to fill self.params between constructing the class and calling updateParameters:
// __init__ leaves it None, and indexing None would raise. Only params[1] is written, from the text
// of params[0], so a stored "abc" gives "abc validated", a text that no file of the toolbox holds
// as a whole.
constexpr const char* validation_code = R"PY(
class ToolValidator:
    def __init__(self):
        self.params = None

    def updateParameters(self):
        self.params[1].value = self.params[0].valueAsText + " validated"
)PY";

class ShippedWiringTest : public PythonHostTest {};

// Validate is not called here: get_ParameterInfo alone has to run the validation class and hand
// out parameters that already carry the value it set.
TEST_F(ShippedWiringTest, ValidationCodeOfAFolderToolboxSetsTheValueTheToolHandsOut)
{
    // The module is loaded ahead of CoCreateInstance, as a host does it. The handle is compared
    // with null and dropped without FreeLibrary, so the module stays in the process after this
    // test; a later test that loads it again only raises its load count.
    ASSERT_NE(LoadLibraryW(wide(VORN_TOOLBOX_MODULE).c_str()), nullptr);
    const auto box = folder() / "Demo.ltbx";
    write("Demo.ltbx/toolbox.content",
          R"({"version": "1.0", "alias": "demo", "toolsets": {"<root>": {"tools": ["Check:Check.tool"]}}})");
    // The second parameter is stored without a value, so any text it hands out later was put there
    // by the validation code. The JSON does not mention that code, which lies in a file of its own
    // beside tool.content.
    write("Demo.ltbx/Check.tool/tool.content",
          R"({"type": "ScriptTool", "displayname": "Check", "params": {)"
          R"("first": {"displayname": "First", "datatype": {"type": "GPString"}, "value": "abc"}, )"
          R"("second": {"displayname": "Second", "datatype": {"type": "GPString"}}}})");
    write("Demo.ltbx/Check.tool/tool.script.validate.py", validation_code);

    com_ptr<IWorkspaceFactory> factory;
    ASSERT_EQ(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                               factory.put_void()),
              S_OK);
    com_ptr<IWorkspace> workspace;
    ASSERT_EQ(factory->OpenFromFile(bstr(wide(folder().string())).get(), nullptr, workspace.put()), S_OK);
    const auto toolboxes = workspace.as<IToolboxWorkspace>();
    ASSERT_TRUE(toolboxes);
    com_ptr<IWerkbin> toolbox;
    ASSERT_EQ(toolboxes->OpenToolbox(bstr(L"Demo.ltbx").get(), toolbox.put()), S_OK);
    com_ptr<IGPTool> tool;
    ASSERT_EQ(toolbox->OpenTool(bstr(L"Check").get(), tool.put()), S_OK);
    com_ptr<IArray> parameters;
    ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK) << text::to_utf8(take_error_description());
    // get_Count's own result is not checked: count starts at 0, so a call that fails is caught by
    // the comparison with 2, and element 1 is read only once it is known to exist.
    LONG count = 0;
    parameters->get_Count(&count);
    ASSERT_EQ(count, 2);
    com_ptr<IUnknown> element;
    parameters->get_Element(1, element.put());
    com_ptr<IGPValue> value;
    com_query<IGPParameter>(element.get())->get_Value(value.put());
    ASSERT_TRUE(value);
    unique_bstr text;
    value->GetAsText(text.put());
    EXPECT_EQ(text_of(text.get()), L"abc validated");
    // GetModuleHandleW finds a module but never loads one, so a handle here means that the Python
    // host is already in the process, though the test itself loads only the toolbox module.
    EXPECT_NE(GetModuleHandleW(wide(VORN_PYTHON_HOST_MODULE).c_str()), nullptr);
}

// The class gives in_text the value "hello" where the stored definition of the tool has "stored",
// which lets the test tell the two sources apart. The later texts build on it: updateParameters
// makes "hello checked" and execute reports "ran hello". These methods get the parameters as an
// argument, where the validation class above reads them from self.params.
constexpr const char* python_tool_module = R"PY(
import lumrapy


class Toolbox:
    def __init__(self):
        self.label = "Demo"
        self.tools = [Tool]


class Tool:
    def getParameterInfo(self):
        return [lumrapy.Parameter(name="in_text", displayName="Input", datatype="GPString", value="hello"),
                lumrapy.Parameter(name="out_text", datatype="GPString", parameterType="Derived", direction="Output")]

    def updateParameters(self, parameters):
        parameters[1].value = parameters[0].valueAsText + " checked"

    def execute(self, parameters, messages):
        messages.addMessage("ran " + parameters[0].valueAsText)
)PY";

// The Python tool kind comes from the module's start-up: the tool object of a folder toolbox
// makes its inner Python script tool through it.
TEST_F(ShippedWiringTest, APythonToolOfAFolderToolboxValidatesAndRunsItsClass)
{
    ASSERT_NE(LoadLibraryW(wide(VORN_TOOLBOX_MODULE).c_str()), nullptr);
    write("ws/Demo.ltbx/toolbox.content",
          R"({"version": "1.0", "alias": "demo", "toolsets": {"<root>": {"tools": ["Tool:Tool.tool"]}}})");
    write("ws/Demo.ltbx/toolbox.module.py", python_tool_module);
    // The raw string keeps both backslashes and JSON reads each pair as one, so python_class is
    // ..\toolbox.module.py\Tool: up from the Tool.tool folder to the module beside
    // toolbox.content, then the class in it. Moving the module or renaming the class means
    // changing this path too.
    write("ws/Demo.ltbx/Tool.tool/tool.content",
          R"({"type": "PythonScriptTool", "displayname": "Tool", "python_class": "..\\toolbox.module.py\\Tool", )"
          R"("params": {"in_text": {"datatype": {"type": "GPString"}, "value": "stored"}, )"
          R"("out_text": {"datatype": {"type": "GPString"}, "type": "Derived", "direction": "Output"}}})");
    com_ptr<IWorkspaceFactory> factory;
    ASSERT_EQ(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                               factory.put_void()),
              S_OK);
    com_ptr<IWorkspace> workspace;
    ASSERT_EQ(factory->OpenFromFile(bstr(wide((folder() / "ws").string())).get(), nullptr, workspace.put()), S_OK);
    const auto toolboxes = workspace.as<IToolboxWorkspace>();
    ASSERT_TRUE(toolboxes);
    com_ptr<IWerkbin> toolbox;
    ASSERT_EQ(toolboxes->OpenToolbox(bstr(L"Demo.ltbx").get(), toolbox.put()), S_OK);
    com_ptr<IGPTool> tool;
    ASSERT_EQ(toolbox->OpenTool(bstr(L"Tool").get(), tool.put()), S_OK) << text::to_utf8(take_error_description());
    VARIANT_BOOL valid = VARIANT_FALSE;
    ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
    ASSERT_EQ(valid, VARIANT_TRUE) << text::to_utf8(take_error_description());
    LONG kind = 0;
    ASSERT_EQ(tool->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_python_script);
    com_ptr<IArray> parameters;
    ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK) << text::to_utf8(take_error_description());
    LONG count = 0;
    parameters->get_Count(&count);
    ASSERT_EQ(count, 2);
    // The stored value gave way to the class's own.
    com_ptr<IUnknown> first;
    parameters->get_Element(0, first.put());
    com_ptr<IGPValue> first_value;
    com_query<IGPParameter>(first.get())->get_Value(first_value.put());
    ASSERT_TRUE(first_value);
    unique_bstr first_text;
    first_value->GetAsText(first_text.put());
    EXPECT_EQ(text_of(first_text.get()), L"hello");

    com_ptr<IGPMessages> checked;
    // Validation has to write into the array passed in: the second parameter is fetched from that
    // same array afterwards, with no second get_ParameterInfo. The input still holds "hello", so
    // the output becomes "hello checked". The messages returned in checked are not looked at.
    ASSERT_EQ(tool->Validate(parameters.get(), VARIANT_TRUE, nullptr, checked.put()), S_OK);
    com_ptr<IUnknown> element;
    parameters->get_Element(1, element.put());
    com_ptr<IGPValue> value;
    com_query<IGPParameter>(element.get())->get_Value(value.put());
    ASSERT_TRUE(value);
    unique_bstr text;
    value->GetAsText(text.put());
    EXPECT_EQ(text_of(text.get()), L"hello checked");

    com_ptr<IGPMessages> messages = make<IGPMessages>(CLSID_GPMessages);
    ASSERT_TRUE(messages);
    // Execute gets the array that Validate worked on and the message object made by the test.
    // EXPECT instead of ASSERT lets the messages be searched even after a failed run.
    EXPECT_EQ(tool->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK)
        << text::to_utf8(take_error_description());
    bool ran = false;
    LONG messages_count = 0;
    messages->get_Count(&messages_count);
    // Other messages may stand around the tool's own, so one equal text at any position is enough,
    // and ran stays true once set. The message and its text are released at the end of each pass.
    for (LONG i = 0; i < messages_count; ++i) {
        com_ptr<IGPMessage> message;
        messages->GetMessage(i, message.put());
        unique_bstr description;
        message->get_Description(description.put());
        ran = ran || text_of(description.get()) == L"ran hello";
    }
    EXPECT_TRUE(ran);
}

// A ".pyt" in a folder, opened through the shipped module's workspace factory: the map
// serves the Python toolbox, which lists the module's tool classes, and an opened tool gives
// the parameters its class defines through the real runner.
TEST_F(ShippedWiringTest, APythonToolboxOfAFolderListsItsToolsAndAToolGivesItsParameters)
{
    namespace fs = std::filesystem;
    ASSERT_NE(LoadLibraryW(wide(VORN_TOOLBOX_MODULE).c_str()), nullptr);
    // copy_file does not make missing folders and throws when the target's folder is absent, so
    // the folder comes first.
    fs::create_directories(folder() / "pyt");
    fs::copy_file(fs::path(VORN_PYT_FIXTURES) / "Tools.pyt", folder() / "pyt" / "Tools.pyt");
    com_ptr<IWorkspaceFactory> factory;
    ASSERT_EQ(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                               factory.put_void()),
              S_OK);
    com_ptr<IWorkspace> workspace;
    ASSERT_EQ(factory->OpenFromFile(bstr(wide((folder() / "pyt").string())).get(), nullptr, workspace.put()), S_OK);
    const auto toolboxes = workspace.as<IToolboxWorkspace>();
    ASSERT_TRUE(toolboxes);
    com_ptr<IWerkbin> toolbox;
    ASSERT_EQ(toolboxes->OpenToolbox(bstr(L"Tools.pyt").get(), toolbox.put()), S_OK) << text::to_utf8(take_error_description());
    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(toolbox->get_ToolNames(names.put()), S_OK);
    std::vector<std::wstring> listed;
    com_ptr<IGPToolName> name;
    // The enumeration ends at the first result other than S_OK or at a null name. The names are
    // collected in the order given, and the vector comparison below fails on a different order as
    // well as on a missing or repeated tool.
    while (names->Next(name.put()) == S_OK && name) {
        unique_bstr text;
        name.as<IDatasetName>()->get_Name(text.put());
        listed.push_back(text_of(text.get()));
    }
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"Broken", L"Buffer", L"Clip"}));

    com_ptr<IGPTool> tool;
    ASSERT_EQ(toolbox->OpenTool(bstr(L"Buffer").get(), tool.put()), S_OK) << text::to_utf8(take_error_description());
    LONG kind = 0;
    ASSERT_EQ(tool->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_python_script);
    com_ptr<IArray> parameters;
    ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK) << text::to_utf8(take_error_description());
    LONG count = 0;
    parameters->get_Count(&count);
    ASSERT_EQ(count, 2);
    com_ptr<IUnknown> first;
    parameters->get_Element(0, first.put());
    unique_bstr parameter_name;
    com_query<IGPParameter>(first.get())->get_Name(parameter_name.put());
    EXPECT_EQ(text_of(parameter_name.get()), L"in_features");
    com_ptr<IGPValue> value;
    com_query<IGPParameter>(first.get())->get_Value(value.put());
    ASSERT_TRUE(value);
    unique_bstr text;
    value->GetAsText(text.put());
    EXPECT_EQ(text_of(text.get()), L"roads");
}

// Binary mode keeps line ends untouched. A file that cannot be opened gives an empty string and no
// error, so a caller that expects some text to be absent must first make sure that the file
// exists.
std::string file_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A password-protected script tool in an archive toolbox, made through the shipped module:
// the script imported through the Python host's script runner and committed in a process that
// then ends, so that the tool read again comes from the stored bytes alone.
TEST_F(ShippedWiringTest, AProtectedScriptToolOfAnArchiveGivesItsScriptBackInAFreshProcess)
{
    namespace fs = std::filesystem;
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
    // Set before the child starts, so that the child inherits it and both processes use the same
    // tools.key; under a different key the bytes stored by the child could not be decrypted here.
    const system_test::scoped_variable key(L"VORN_KEY_FILE", wide((folder() / "tools.key").string()).c_str());
    // Non-ASCII text and CRLF line ends in the script: the bytes must come back unchanged.
    const std::string script = "# \xc3\xa9t\xc3\xa9\r\nimport os\r\nprint('hello')\n\tpass\n";
    // The last two lines of the script end in a bare LF after two CRLF ones, so converting line
    // ends in either direction would change the bytes. write returns the path that the child
    // passes to ImportScript.
    const std::wstring source = write("source/run.py", script);
    // Both the child and this process load the module by this path. In the child a step that fails
    // exits with its own code, from 2 for the load to 8 for the commit, so the reported exit
    // status tells which step it was. std::_Exit runs no destructors, which is why tool and box
    // are set to null by hand before the final exit with 0.
    const std::wstring module_path = wide(VORN_TOOLBOX_MODULE);

    // Made, imported, protected and committed in a child process that then ends: this process
    // loads the module afterwards, with nothing of the toolbox cached.
    EXPECT_EXIT(
        {
            if (LoadLibraryW(module_path.c_str()) == nullptr)
                std::_Exit(2);
            com_ptr<IWorkspaceFactory> factory;
            com_ptr<IWorkspace> workspace;
            if (CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 uuidof<IWorkspaceFactory>(), factory.put_void()) != S_OK ||
                factory->OpenFromFile(bstr(wide(folder().string())).get(), nullptr, workspace.put()) != S_OK)
                std::_Exit(3);
            const auto toolboxes = workspace.as<IToolboxWorkspace>();
            com_ptr<IWerkbin> box;
            if (!toolboxes || toolboxes->CreateToolbox(bstr(L"Box.ltbx").get(), bstr(L"box").get(), box.put()) != S_OK)
                std::_Exit(4);
            com_ptr<IGPTool> tool;
            if (box->CreateTool(vorn_tool_kind_script, bstr(L"Run").get(), bstr(L"Run it").get(), bstr(L"").get(),
                                bstr(L"").get(), nullptr, tool.put()) != S_OK)
                std::_Exit(5);
            const auto impl = tool.as<IGPScriptToolImpl>();
            if (!impl || impl->ImportScript(bstr(source).get(), nullptr) != S_OK)
                std::_Exit(6);
            if (impl->SetPassword(nullptr, bstr(L"Secret").get()) != S_OK)
                std::_Exit(7);
            if (tool->CommitToToolbox() != S_OK)
                std::_Exit(8);
            tool = nullptr;
            box = nullptr;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // This has to come first: file_bytes gives an empty string for a missing file, and the search
    // for the clear text would then pass without proving anything.
    ASSERT_TRUE(fs::is_regular_file(folder() / "Box.ltbx"));
    EXPECT_EQ(file_bytes(folder() / "Box.ltbx").find("print('hello')"), std::string::npos)
        << "the protected script is not stored in clear";

    HMODULE module = LoadLibraryW(module_path.c_str());
    ASSERT_NE(module, nullptr);
    {
        com_ptr<IWorkspaceFactory> factory;
        ASSERT_EQ(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   uuidof<IWorkspaceFactory>(), factory.put_void()),
                  S_OK);
        com_ptr<IWorkspace> workspace;
        ASSERT_EQ(factory->OpenFromFile(bstr(wide(folder().string())).get(), nullptr, workspace.put()), S_OK);
        const auto toolboxes = workspace.as<IToolboxWorkspace>();
        ASSERT_TRUE(toolboxes);
        com_ptr<IWerkbin> box;
        ASSERT_EQ(toolboxes->OpenToolbox(bstr(L"Box.ltbx").get(), box.put()), S_OK)
            << text::to_utf8(take_error_description());
        com_ptr<IGPTool> tool;
        ASSERT_EQ(box->OpenTool(bstr(L"Run").get(), tool.put()), S_OK) << text::to_utf8(take_error_description());
        const auto impl = tool.as<IGPScriptToolImpl>();
        ASSERT_TRUE(impl);
        VARIANT_BOOL match = VARIANT_FALSE;
        // A wrong password is no failure of the call: CheckPassword returns S_OK both times and
        // the answer is in match. The second text differs only in the case of its first letter,
        // and match still holds VARIANT_TRUE from the first call, so the result has to be written
        // in both cases.
        ASSERT_EQ(impl->CheckPassword(bstr(L"Secret").get(), &match), S_OK);
        EXPECT_EQ(match, VARIANT_TRUE);
        ASSERT_EQ(impl->CheckPassword(bstr(L"secret").get(), &match), S_OK);
        EXPECT_EQ(match, VARIANT_FALSE);
        const fs::path wrong = folder() / "wrong.py";
        // The refused export must not leave even an empty file behind, hence the existence check
        // on a path that nothing else uses.
        EXPECT_EQ(impl->ExportScript(bstr(wide(wrong.string())).get(), bstr(L"secret").get(), VARIANT_TRUE), E_FAIL);
        EXPECT_FALSE(fs::exists(wrong));
        take_error_description();
        const fs::path back = folder() / "back.py";
        ASSERT_EQ(impl->ExportScript(bstr(wide(back.string())).get(), bstr(L"Secret").get(), VARIANT_TRUE), S_OK)
            << text::to_utf8(take_error_description());
        EXPECT_EQ(file_bytes(back), script);
    }
}

}  // namespace
