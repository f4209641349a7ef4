/*
 * Checks how a kind code becomes a tool through the shared table that RegisterToolKind writes and
 * CreateToolByType reads. Entries outlive a test, so a test that swaps in a constructor keeps the
 * returned previous one and puts it back at its end. A tool that is made arrives with one
 * reference, which the test drops by hand and expects to be the last.
 */
#include "core/tool_factory.h"

#include <gtest/gtest.h>

#include "core_test_support.h"
#include "server_tools/GPTask.h"

namespace {

using core_test::TestTool;

GPTool* make_script(IGPToolCache* owner) { return new TestTool(owner, vorn_tool_kind_script); }
GPTool* make_throwing(IGPToolCache*) { throw std::bad_alloc(); }

class ToolFactoryTest : public core_test::CountedTest {};

TEST_F(ToolFactoryTest, KindsWithoutConstructorAndCodesOutsideTheRangeMakeNoTool)
{
    // Every kind from 1 to 7 has its constructor once the library's start-up has run, which
    // other tests of this program do.
    for (LONG kind : {0L, 8L, -1L}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(CreateToolByType(nullptr, kind), nullptr);
    }
    // Null here could also mean an empty slot, so the creation that follows is what shows that
    // kind 8 was not entered.
    EXPECT_EQ(RegisterToolKind(8, &make_script), nullptr);
    EXPECT_EQ(CreateToolByType(nullptr, 8), nullptr);
}

TEST_F(ToolFactoryTest, FunctionModelCustomAndTaskToolsAreRegisteredAtLibraryStart)
{
    const struct {
        LONG kind;
        IID answers;
    } rows[] = {{vorn_tool_kind_function, uuidof<IGPFunctionTool>()},
                {vorn_tool_kind_model, uuidof<IGPModelTool>()},
                {vorn_tool_kind_custom, uuidof<IGPCustomTool>()},
                {vorn_tool_kind_task, uuidof<IGPTask>()}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        GPTool* tool = CreateToolByType(nullptr, row.kind);
        ASSERT_NE(tool, nullptr);
        LONG kind = 0;
        EXPECT_EQ(static_cast<IGPTool*>(tool)->get_ToolType(&kind), S_OK);
        EXPECT_EQ(kind, row.kind);
        com_ptr<IUnknown> own;
        EXPECT_EQ(static_cast<IGPTool*>(tool)->QueryInterface(row.answers, own.put_void()), S_OK);
        // The queried interface holds a second reference to the tool; it goes first, or the
        // Release below would return 1.
        own = nullptr;
        EXPECT_EQ(static_cast<IGPTool*>(tool)->Release(), 0u);
    }
}

TEST_F(ToolFactoryTest, RegisteredKindMakesToolOwnedByToolboxWithOneReference)
{
    const tool_constructor previous = RegisterToolKind(vorn_tool_kind_script, &make_script);
    auto* toolbox = new core_test::FakeToolbox();
    GPTool* tool = CreateToolByType(toolbox->cache(), vorn_tool_kind_script);
    ASSERT_NE(tool, nullptr);
    com_ptr<IWerkbin> owner;
    EXPECT_EQ(static_cast<IGPTool*>(tool)->get_Toolbox(owner.put()), S_OK);
    EXPECT_EQ(owner.get(), static_cast<IWerkbin*>(toolbox));
    owner = nullptr;
    EXPECT_EQ(static_cast<IGPTool*>(tool)->Release(), 0u);
    EXPECT_EQ(toolbox->released, 1);
    toolbox->Release();
    // Getting make_script back proves that it was the entry in use.
    EXPECT_EQ(RegisterToolKind(vorn_tool_kind_script, previous), &make_script);
}

TEST_F(ToolFactoryTest, ThrowingConstructorMakesNoTool)
{
    // The bad_alloc has to end inside CreateToolByType and come out as null; if it escaped, the
    // line that restores the constructor would not run.
    const tool_constructor previous = RegisterToolKind(vorn_tool_kind_model, &make_throwing);
    EXPECT_EQ(CreateToolByType(nullptr, vorn_tool_kind_model), nullptr);
    RegisterToolKind(vorn_tool_kind_model, previous);
}

}  // namespace
