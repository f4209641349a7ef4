// The system tools the Python host lists, found by the library's finder that start-up gives
// it: toolboxes of the system toolboxes folders by alias, then the tool by name.
#include "core/system_tools.h"

#include "host/framework/framework.h"
#include "platform/environment.h"
#include "runtime_support/outside_objects.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_objects_test_support.h"

namespace {

using namespace objects_test;

std::string toolbox_content(const char* alias)
{
    return std::string(R"({"version": "1.0", "alias": ")") + alias + R"(", "toolsets": {"<root>": {"tools": ["Run:Run.tool"]}}})";
}

TEST(SystemTools, AreFoundByTheAliasOfASystemToolboxAndTheToolName)
{
    load_library();
    // A system toolbox folder of the process's setting.
    const fs::path system = configured_system_toolboxes();
    write_file(system / "Analysis.tbx" / "toolbox.content", toolbox_content("analysis"));
    write_file(system / "Analysis.tbx" / "Run.tool" / "tool.content", R"({"type": "ScriptTool"})");
    write_file(system / "Other.tbx" / "toolbox.content", toolbox_content("other"));
    write_file(system / "Other.tbx" / "Run.tool" / "tool.content", R"({"type": "ScriptTool"})");

    const std::pair<const wchar_t*, HRESULT> rows[] = {
        {L"analysis.Run", S_OK}, {L"ANALYSIS.Run", S_OK}, {L"other.Run", S_OK},  {L"analysis.Missing", S_FALSE},
        {L"none.Run", S_FALSE},  {L"analysisRun", S_FALSE}, {L".Run", S_FALSE}, {L"analysis.", S_FALSE},
    };
    for (const auto& [name, expected] : rows) {
        SCOPED_TRACE(text::to_utf8(name));
        com_ptr<IGPTool> tool;
        EXPECT_EQ(FindSystemTool(bstr(name).get(), tool.put()), expected);
        EXPECT_EQ(static_cast<bool>(tool), expected == S_OK);
    }

    // Through the host, as a model's reader asks; the tool names a system toolbox, so a model
    // that runs it writes it as a system tool again.
    IGPPythonHost* host = lib_utbx::python_host();
    ASSERT_NE(host, nullptr);
    com_ptr<IGPTool> tool;
    ASSERT_EQ(host->GetSystemTool(bstr(L"analysis.Run").get(), tool.put()), S_OK);
    com_ptr<IName> full;
    ASSERT_EQ(tool.as<IDataset>()->get_FullName(full.put()), S_OK);
    com_ptr<IName> toolbox;
    ASSERT_EQ(full.as<IGPToolName>()->get_ToolboxName(toolbox.put()), S_OK);
    VARIANT_BOOL is_system = VARIANT_FALSE;
    ASSERT_EQ(toolbox.as<IWerkbinNameImpl>()->get_IsSystemToolbox(&is_system), S_OK);
    EXPECT_EQ(is_system, VARIANT_TRUE);
}

// What a model's reader finds at start-up: the host's environments and the library's opener.
TEST(SystemTools, StartUpGivesTheModelReaderTheHostsEnvironmentsAndTheOpener)
{
    load_library();
    EXPECT_EQ(lib_utbx::model_environments_source(), &lib_utbx::host_model_environment);
    EXPECT_NE(lib_utbx::model_toolboxes_opener(), nullptr);
    const com_ptr<IGPEnvironment> workspace = lib_utbx::host_model_environment(L"workspace");
    ASSERT_TRUE(workspace);
    EXPECT_FALSE(lib_utbx::host_model_environment(L"noSuchSetting"));
}

}  // namespace
