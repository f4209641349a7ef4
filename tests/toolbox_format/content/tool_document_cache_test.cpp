#include "toolbox_format/content/tool_document_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "toolbox_format/content/runtime_seam.h"

namespace {

using namespace lib_utbx;
using content_detail::release_tool_documents;
using content_detail::run_exit_callbacks;
using content_detail::set_shared_global;
using content_detail::shared_global;

void fill(tool_document_map& map, const wchar_t* key)
{
    put_value(map.try_emplace(key, document::json).first->second.root().add_child(L"type"), L"ScriptTool");
}

// Puts the slot back as a test found it.
class slot_guard {
public:
    slot_guard() : m_saved(shared_global(tool_document_cache_slot)) {}
    ~slot_guard() { set_shared_global(tool_document_cache_slot, m_saved); }

private:
    void* m_saved;
};

TEST(ToolDocumentCacheTest, EveryCallGivesThePublishedMap)
{
    const slot_guard guard;
    tool_document_map* first = tool_document_cache(clear_tool_documents);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(tool_document_cache(clear_tool_documents), first);
    EXPECT_EQ(shared_global(tool_document_cache_slot), first);
}

TEST(ToolDocumentCacheTest, AMapThatAnotherModulePublishedIsUsed)
{
    const slot_guard guard;
    tool_document_map* own = tool_document_cache(clear_tool_documents);
    tool_document_map other_module;
    set_shared_global(tool_document_cache_slot, &other_module);
    tool_document_map* found = tool_document_cache(clear_tool_documents);
    EXPECT_EQ(found, &other_module);
    fill(*found, L"/t/box.tbx/Clip.tool/tool.content");
    EXPECT_EQ(other_module.size(), 1u);

    // That module unloads and empties the slot: this module's own map takes over.
    set_shared_global(tool_document_cache_slot, nullptr);
    EXPECT_EQ(tool_document_cache(clear_tool_documents), own);
    EXPECT_EQ(shared_global(tool_document_cache_slot), own);
}

TEST(ToolDocumentCacheTest, ReleaseEmptiesTheSlotOnlyWhileItHoldsTheMap)
{
    const slot_guard guard;
    tool_document_map mine;
    tool_document_map theirs;

    fill(mine, L"a");
    set_shared_global(tool_document_cache_slot, &mine);
    release_tool_documents(&mine, clear_tool_documents);
    EXPECT_EQ(shared_global(tool_document_cache_slot), nullptr);
    EXPECT_TRUE(mine.empty());

    fill(mine, L"b");
    set_shared_global(tool_document_cache_slot, &theirs);
    release_tool_documents(&mine, clear_tool_documents);
    EXPECT_EQ(shared_global(tool_document_cache_slot), &theirs);
    EXPECT_TRUE(mine.empty());

    fill(mine, L"c");
    set_shared_global(tool_document_cache_slot, &mine);
    release_tool_documents(&mine, nullptr);
    EXPECT_EQ(shared_global(tool_document_cache_slot), nullptr);
    EXPECT_EQ(mine.size(), 1u);
}

// Run in a child process: the exit callbacks end the module's caches for the rest of the
// process, and the other tests must not depend on running before this one.
TEST(ToolDocumentCacheTest, TheExitCallbackEmptiesTheMapAndHandsTheSlotBack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_shared_global(tool_document_cache_slot, nullptr);
            tool_document_map* own = tool_document_cache(clear_tool_documents);
            bool ok = shared_global(tool_document_cache_slot) == own;
            fill(*own, L"/t/box.tbx/Clip.tool/tool.content");

            run_exit_callbacks();
            ok = ok && shared_global(tool_document_cache_slot) == nullptr && own->empty();
            // A late call still gets a live map but publishes nothing any more.
            ok = ok && tool_document_cache(clear_tool_documents) == own &&
                 shared_global(tool_document_cache_slot) == nullptr;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
