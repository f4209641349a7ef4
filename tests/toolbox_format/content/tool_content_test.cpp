/*
 * Checks the records that hold a tool's content: the view each one offers to readers, the defaults
 * a new tool gets from its type code, and the way a script's file references follow its folder. A
 * view refers to fields of its record instead of copying them, so later changes show through it
 * and it must not be used after the record is gone.
 */
#include "toolbox_format/content/tool_content.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace {

using namespace lib_utbx;

TEST(ToolContentTest, ViewsHaveTheirKindsEntriesAndReferToTheRecord)
{
    auto function = tool::make_function_content();
    auto model = tool::make_model_content();
    auto script = tool::make_script_content();
    auto pyt = tool::make_pyt_content();
    tool::server_content server;
    EXPECT_EQ(function->view->entries, 15u);
    EXPECT_EQ(model->view->entries, 14u);
    EXPECT_EQ(script->view->entries, 16u);
    EXPECT_EQ(pyt->view->entries, 14u);
    EXPECT_EQ(server.view->entries, 19u);

    // Set after the view was made, so reading them through the view proves there is no copy.
    function->guid = L"{g}";
    function->c_api.push_back({0, L"run"});
    const auto& function_view = static_cast<const utbx::function_content_view&>(*function->view);
    EXPECT_EQ(&function_view.guid, &function->guid);
    EXPECT_EQ(function_view.c_api.front().text, L"run");
    EXPECT_EQ(&function_view.path, &function->path);
    EXPECT_EQ(&function_view.keywords, &function->keywords);
    const auto& server_view = static_cast<const utbx::server_content_view&>(*server.view);
    EXPECT_EQ(&server_view.machine, &server.machine);
    EXPECT_EQ(&server_view.toolname, &server.toolname);
    EXPECT_EQ(server.type, 0);
}

TEST(ToolContentTest, NewToolDefaults)
{
    struct row {
        const char* name;
        // The low part selects the kind and higher bits are options: 0x1001 is kind 1 with 0x1000
        // added, which brings the default guid, while 0x2001 leaves it empty.
        std::int32_t code;
        std::int32_t type;  // 0: no record
        // Null skips the guid check; an empty string demands an empty guid.
        const wchar_t* guid;
    };
    const row rows[] = {
        {"function with default guid", 0x1001, 1, L"{dde51523-07c1-42f0-986a-055ee680eaeb}"},
        {"function", 1, 1, L""},
        {"function, other options", 0x2001, 1, L""},
        {"model", 2, 2, nullptr},
        {"script", 3, 3, nullptr},
        {"server", 5, 5, nullptr},
        {"python", 6, 6, nullptr},
        {"custom", 4, 0, nullptr},
        {"task", 7, 0, nullptr},
        {"custom with options", 0x1004, 0, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto made = new_tool_defaults(r.code, L"Clip", 7, L"Cuts");
        // Kinds 4 and 7 have no record, with or without options, so callers must expect null.
        if (r.type == 0) {
            EXPECT_EQ(made, nullptr);
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->type, r.type);
        EXPECT_EQ(made->displayname, L"Clip");
        EXPECT_EQ(made->helpcontent, 7);
        EXPECT_EQ(made->description, L"Cuts");
        if (r.guid != nullptr) {
            EXPECT_EQ(dynamic_cast<tool::function_content&>(*made).guid, r.guid);
        }
    }
    // A negative help number becomes 0, while 7 above is kept.
    auto script = new_tool_defaults(3, L"", -2, L"");
    EXPECT_EQ(dynamic_cast<tool::script_content&>(*script).execute_script,
              L"# Geoprocessing Script Tool\nlumrapy.AddMessage('Hello World')");
    EXPECT_EQ(script->displayname, L"");
    EXPECT_EQ(script->helpcontent, 0);
    EXPECT_EQ(new_tool_defaults(1, L"", 0, L"")->helpcontent, 0);
}

TEST(ToolContentTest, ScriptSetPathRebasesReferencesIntoTheOldFolder)
{
    auto script = tool::make_script_content();
    // A reference is "file:///" followed by the path, whatever the path starts with.
    script->path = L"C:/box/A.tool";
    // The prefix matches in any letter case and comes out in lower case; the reference below has
    // none and gains it.
    script->execute_script_ref = L"FILE:///C:/box/A.tool/tool.script.execute.py";
    script->validate_script_ref = L"C:/box/A.tool/tool.script.validate.py";
    script->set_path(L"C:/box/B.tool");
    EXPECT_EQ(script->execute_script_ref, L"file:///C:/box/B.tool/tool.script.execute.py");
    EXPECT_EQ(script->validate_script_ref, L"file:///C:/box/B.tool/tool.script.validate.py");
    EXPECT_EQ(script->path, L"C:/box/B.tool");

    script->path = L"/t/box/A.tool";
    // Three slashes of the prefix and one of the path make four.
    script->execute_script_ref = L"file:////t/box/A.tool/run.py";
    script->set_path(L"/t/box/B.tool");
    EXPECT_EQ(script->execute_script_ref, L"file:////t/box/B.tool/run.py");

    script->execute_script_ref = L"file:///elsewhere/run.py";
    // References are compared with the old folder, so one that points elsewhere stays as it is.
    script->set_path(L"/t/box/C.tool");
    EXPECT_EQ(script->execute_script_ref, L"file:///elsewhere/run.py");

    auto pyt = tool::make_pyt_content();
    pyt->set_path(L"/x.tool");
    EXPECT_EQ(pyt->path, L"/x.tool");
}

}  // namespace
