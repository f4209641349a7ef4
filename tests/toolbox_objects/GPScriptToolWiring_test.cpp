// The script tool as the shipped module makes it: the inner tool of a zip-based tool object,
// opened after the module's start-up, running its Python script through the real host module.
#include <optional>

#include "host/framework/framework_classes.h"
#include "platform/environment.h"
#include "platform/errorinfo.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

// The framework finds the Python host through its setting, read once on first need.
const bool python_host_set = [] {
    SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_PYTHON_HOST_MODULE).c_str());
    return true;
}();

std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class GPScriptToolWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        if (const char* before = std::getenv("VORN_KEY_FILE"))
            m_key_before = text::from_utf8(before);
        SetEnvironmentVariableW(L"VORN_KEY_FILE", wpath(process_root() / "script_wiring.key").c_str());
    }
    void TearDown() override { SetEnvironmentVariableW(L"VORN_KEY_FILE", m_key_before ? m_key_before->c_str() : nullptr); }

    // A folder toolbox "Box.tbx" in a fresh folder with the script tool "S" holding `script`.
    com_ptr<IGPTool> open_script_tool(const std::string& script)
    {
        folder = fresh_folder();
        const fs::path box_path = folder / "Box.tbx";
        write_file(box_path / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["S:S.tool"]}}})");
        write_file(box_path / "S.tool" / "tool.content",
                   R"({"type": "ScriptTool", "displayname": "Shown", "params": {"first": {"displayname": "First", )"
                   R"("datatype": {"type": "GPString"}, "value": "given text"}}})");
        write_file(box_path / "S.tool" / "tool.script.execute.py", script);
        return open_tool_in(box_path, L"S", box);
    }

    fs::path folder;
    com_ptr<IWerkbin> box;

private:
    std::optional<std::wstring> m_key_before;
};

TEST_F(GPScriptToolWiringTest, AnArchiveScriptToolRunsItsPythonInProcess)
{
    fs::path out = fresh_folder() / "ran.txt";
    com_ptr<IGPTool> tool = open_script_tool("import sys\nopen(r'" + out.string() + "', 'w').write('|'.join(sys.argv[1:]))\n");
    ASSERT_TRUE(tool);
    com_ptr<IArray> parameters;
    ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
    com_ptr<IGPMessages> messages;
    ASSERT_EQ(CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessages>(), messages.put_void()),
              S_OK);
    EXPECT_EQ(tool->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
    EXPECT_EQ(read_bytes(out), "given text");

    // A failing script fails the run with the tool's text.
    com_ptr<IGPTool> failing = open_script_tool("raise ValueError('broken on purpose')\n");
    ASSERT_TRUE(failing);
    com_ptr<IArray> values;
    ASSERT_EQ(failing->get_ParameterInfo(values.put()), S_OK);
    messages->Clear();
    EXPECT_EQ(failing->Execute(values.get(), nullptr, nullptr, messages.get()), E_FAIL);
    LONG count = 0;
    messages->get_Count(&count);
    bool failed_text = false;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        messages->GetMessage(i, message.put());
        unique_bstr text;
        message->get_Description(text.put());
        failed_text = failed_text || wide(text.get()) == L"Failed script Shown...";
    }
    EXPECT_TRUE(failed_text);
}

// The tool object hands the inspection to its inner tool, which compiles the script in the
// host module; a script that does not compile answers S_FALSE with its line.
TEST_F(GPScriptToolWiringTest, InspectionGoesToTheInnerTool)
{
    com_ptr<IGPTool> tool = open_script_tool("print('inspected')\n");
    ASSERT_TRUE(tool);
    const auto impl = tool.as<IGPScriptToolImpl>();
    ASSERT_TRUE(impl);
    VARIANT value{};
    ASSERT_EQ(impl->InspectScript(&value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    com_ptr<IGPTool> broken = open_script_tool("def (:\n");
    ASSERT_TRUE(broken);
    VARIANT answer{};
    EXPECT_EQ(broken.as<IGPScriptToolImpl>()->InspectScript(&answer), S_FALSE);
    EXPECT_EQ(answer.vt, VT_BSTR);
    VariantClear(&answer);
}

}  // namespace
}  // namespace objects_test
