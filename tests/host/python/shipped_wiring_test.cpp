// The Python host as a process with the shipped module meets it: the toolbox module loaded
// as a host loads it, a folder toolbox with a script tool whose validation code sets a
// value, and the framework bringing in the Python host for that validation.
#include "python_fixture.h"

#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "vorn_toolbox/class_ids.h"

namespace {

using namespace python_test;

constexpr const char* validation_code = R"PY(
class ToolValidator:
    def __init__(self):
        self.params = None

    def updateParameters(self):
        self.params[1].value = self.params[0].valueAsText + " validated"
)PY";

class ShippedWiringTest : public PythonHostTest {};

TEST_F(ShippedWiringTest, ValidationCodeOfAFolderToolboxSetsTheValueTheToolHandsOut)
{
    ASSERT_NE(LoadLibraryW(wide(VORN_TOOLBOX_MODULE).c_str()), nullptr);
    const auto box = folder() / "Demo.ltbx";
    write("Demo.ltbx/toolbox.content",
          R"({"version": "1.0", "alias": "demo", "toolsets": {"<root>": {"tools": ["Check:Check.tool"]}}})");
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
    EXPECT_NE(GetModuleHandleW(wide(VORN_PYTHON_HOST_MODULE).c_str()), nullptr);
}

}  // namespace
