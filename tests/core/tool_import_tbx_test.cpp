// A function tool of a legacy ".tbx" toolbox imported into archive and folder toolboxes: the
// tool converted, written with its parameters, and loaded again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/GPFunctionTool.h"
#include "core/Werkbin.h"
#include "core/tool_factory.h"
#include "function_fakes.h"
#include "host/framework/GPSampleFunctionFactory.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "toolbox_format/content/tool_fixtures.h"
#include "toolbox_format/content/tool_import.h"
#include "toolbox_format/content/tool_loader.h"
#include "toolbox_format/content/tool_params.h"

namespace {

namespace fs = std::filesystem;
using namespace core_test;

// Adapts CreateFunctionTool to the one-argument shape that RegisterToolKind takes.
GPTool* make_function_tool(IGPToolCache* owner) { return CreateFunctionTool(owner, nullptr); }

// The bool parameter is passed to m_target.open, so the same import runs against both forms of
// target toolbox.
class ToolImportTbxTest : public ::testing::TestWithParam<bool> {
protected:
    // The kind is registered in the first member's initializer, so it is in place before a toolbox
    // exists; the constructor it replaced is kept for the destructor.
    ToolImportTbxTest() : m_previous(RegisterToolKind(vorn_tool_kind_function, &make_function_tool)) {}
    ~ToolImportTbxTest() override
    {
        // Members are destroyed only after this body, so the toolbox is let go by hand: it must be
        // gone before its kind's constructor is swapped out, and before m_folder, which holds its
        // file.
        m_box = nullptr;
        RegisterToolKind(vorn_tool_kind_function, m_previous);
    }

    // Tools.tbx with the sample factory's EchoText as its function tool "Echo", stored in the
    // file; the tool object the toolbox made.
    com_ptr<IGPTool> legacy_tool()
    {
        const std::wstring file = system_test::wide(m_folder.path() / "Tools.tbx");
        // attach takes over the reference the new object starts with and adds none of its own.
        m_box.attach(static_cast<IWerkbin3*>(new Werkbin()));
        EXPECT_EQ(m_box.as<IGPFileSystemToolbox>()->CreateNew(bstr(file.c_str()).get()), S_OK);
        com_ptr<IGPTool> tool;
        EXPECT_EQ(m_box->CreateTool(vorn_tool_kind_function, bstr(L"Echo").get(), bstr(L"Echo text").get(),
                                    bstr(L"Echoes its text").get(), bstr(L"Samples").get(), nullptr, tool.put()),
                  S_OK);
        com_ptr<IGPFunctionFactory> factory = make_framework<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
        com_ptr<IGPFunction> function;
        EXPECT_EQ(factory->GetFunction(bstr(L"EchoText").get(), function.put()), S_OK);
        EXPECT_EQ(tool.as<IGPFunctionTool>()->put_Function(function.get()), S_OK);
        // The function was set after CreateTool had run, so the tool is committed again with it.
        EXPECT_EQ(tool->CommitToToolbox(), S_OK);
        EXPECT_TRUE(fs::exists(m_folder.path() / "Tools.tbx"));
        return tool;
    }

    tool_constructor m_previous;
    system_test::scratch_folder m_folder;
    content_test::tool_box_fixture m_target;
    com_ptr<IWerkbin> m_box;
};

TEST_P(ToolImportTbxTest, AFunctionToolOfALegacyToolboxImportsWithItsParameters)
{
    // The import updates this view in place: the new entry is read from record->tools later
    // without opening the target again.
    utbx::toolbox_content_view* record = m_target.open({}, GetParam());
    ASSERT_NE(record, nullptr);
    com_ptr<IGPTool> tool = legacy_tool();
    ASSERT_TRUE(tool);
    const utbx::tool_properties properties;
    const utbx::error_type result = lib_utbx::import_tool_into_toolbox(*record, tool.get(), L"", properties);
    ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    // The entry takes the tool's own name and category.
    unique_bstr name, category, display, description;
    tool->get_Name(name.put());
    tool->get_Category(category.put());
    tool->get_DisplayName(display.put());
    tool->get_Description(description.put());
    ASSERT_EQ(record->tools.size(), 1u);
    EXPECT_EQ(record->tools[0].name, wide(name.get()));
    EXPECT_EQ(record->tools[0].toolset, wide(category.get()));

    utbx::error_type loaded;
    // Read back by path, the box path plus "/" and the tool's name, so the checks below look at
    // what was written and not at `record`.
    const utbx::tool_content_view* handle =
        lib_utbx::load_tool(m_target.box_path() + L"/" + wide(name.get()), L"", loaded);
    ASSERT_NE(handle, nullptr) << text::to_utf8(loaded.message);
    EXPECT_EQ(handle->type, 1);
    EXPECT_EQ(handle->displayname, wide(display.get()));
    EXPECT_EQ(handle->description, wide(description.get()));
    ASSERT_NE(lib_utbx::load_name_content(handle, loaded), nullptr);
    std::vector<std::wstring> names;
    EXPECT_EQ(lib_utbx::make_params(handle,
                                    [&](IGPParameter* parameter, const wchar_t*) {
                                        unique_bstr name;
                                        parameter->get_Name(name.put());
                                        names.push_back(wide(name.get()));
                                        // False lets the walk go on; the count compared below
                                        // needs each parameter to arrive here.
                                        return false;
                                    })
                  .code,
              0);
    com_ptr<IArray> original;
    ASSERT_EQ(tool->get_ParameterInfo(original.put()), S_OK);
    LONG count = 0;
    original->get_Count(&count);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(count));
    // Rules out the empty match, where 0 names would equal a count of 0.
    EXPECT_FALSE(names.empty());
    lib_utbx::release_tool(handle, false);
    lib_utbx::release_tool(handle, false);
}

// Bool() runs the test twice, with false and with true.
INSTANTIATE_TEST_SUITE_P(FolderAndArchive, ToolImportTbxTest, ::testing::Bool());

}  // namespace
