/*
 * Exercises the cache of loaded tools, which is spread over four maps: contents, an index by
 * handle, resource tables and parsed documents. The tests plant an entry as a load would, then
 * find it by folder or by handle, release it, evict it or move it to another folder, and use the
 * summed map sizes to spot leftovers. Lookups and evictions by folder are made with the cache
 * mutex held, while releases and plain handle lookups are made without it.
 */
#include "toolbox_format/content/tool_cache.h"

#include <gtest/gtest.h>

#include <mutex>

#include "toolbox_format/content/tool_document_cache.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace {

using namespace lib_utbx;

class ToolCacheTest : public ::testing::Test {
protected:
    // The maps outlive the fixture, and the tests expect exact sizes, so an entry left behind
    // would upset the next one.
    ~ToolCacheTest() override
    {
        clear_tool_contents(tool_content_cache(clear_tool_contents));
        clear_tool_resources(tool_resources_cache(clear_tool_resources));
        clear_tool_documents(tool_document_cache(clear_tool_documents));
    }

    // An entry for the folder as the loader leaves it: content, document and resource table.
    static tool_cache_entry& cache_tool(const std::wstring& folder, std::uint32_t count)
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        const std::wstring key = tool_cache_key(folder, tool_content_file);
        // The entry, its document and its table are linked by address, so the maps must keep their
        // elements in place when others are added.
        tool_cache_entry& entry = tool_content_cache(clear_tool_contents)->try_emplace(key).first->second;
        entry.ref_count = count;
        entry.content = tool::make_pyt_content();
        entry.content->path = folder;
        entry.document = &tool_document_cache(clear_tool_documents)->try_emplace(key, document::json).first->second;
        rc_resources& table = (*tool_resources_cache(clear_tool_resources))[tool_cache_key(folder, tool_resources_file)];
        table.set(L"title", L"Clip");
        entry.resources = &table;
        (*tool_handle_index(nullptr))[entry.content->view] = &entry;
        return entry;
    }

    // A fully cached tool counts four, one in each map.
    static std::size_t sizes()
    {
        return tool_content_cache(clear_tool_contents)->size() + tool_handle_index(nullptr)->size() +
               tool_resources_cache(clear_tool_resources)->size() + tool_document_cache(clear_tool_documents)->size();
    }

    static tool_cache_entry* cached(std::wstring_view folder)
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        return find_cached_tool(folder);
    }
};

TEST_F(ToolCacheTest, KeyJoinKeepsAForwardSlash)
{
    EXPECT_EQ(tool_cache_key(L"a\\", L"tool.content"), tool_cache_key(L"a", L"tool.content"));
    EXPECT_EQ(tool_cache_key(L"a", L"tool.content"), L"a\\tool.content");
    EXPECT_EQ(tool_cache_key(L"a/", L"tool.content"), L"a/tool.content");
    cache_tool(L"a", 0);
    EXPECT_NE(cached(L"a\\"), nullptr);
    EXPECT_EQ(cached(L"a/"), nullptr);
}

TEST_F(ToolCacheTest, ReleaseWithEvictAtZeroEmptiesTheFourMaps)
{
    tool_cache_entry& entry = cache_tool(L"/t/box/Clip.tool", 2);
    const utbx::tool_content_view* handle = entry.content->view;
    EXPECT_EQ(find_tool_cache_entry(handle), &entry);
    EXPECT_EQ(release_tool(handle, true), 1);
    EXPECT_EQ(sizes(), 4u);
    // The last release frees the entry; from here on the reference must not be used, only the
    // handle's address as a key.
    EXPECT_EQ(release_tool(handle, true), 0);
    EXPECT_EQ(sizes(), 0u);
    EXPECT_EQ(find_tool_cache_entry(handle), nullptr);
    // A handle the cache no longer knows gives 0 and no failure.
    EXPECT_EQ(release_tool(handle, true), 0);
}

TEST_F(ToolCacheTest, ReleaseWithoutEvictLeavesTheEntryAtZero)
{
    tool_cache_entry& entry = cache_tool(L"/t/box/Clip.tool", 1);
    EXPECT_EQ(release_tool(entry.content->view, false), 0);
    // A release at zero stays at zero; the count is unsigned and would otherwise wrap.
    EXPECT_EQ(release_tool(entry.content->view, false), 0);
    EXPECT_EQ(entry.ref_count, 0u);
    EXPECT_EQ(cached(L"/t/box/Clip.tool"), &entry);
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        EXPECT_TRUE(evict_cached_tool(L"/t/box/Clip.tool"));
        // Evicting a folder that is not cached also reports true.
        EXPECT_TRUE(evict_cached_tool(L"/t/box/None.tool"));
    }
    EXPECT_EQ(sizes(), 0u);
}

TEST_F(ToolCacheTest, AHeldEntryIsDetachedAndFreedByItsLastRelease)
{
    tool_cache_entry& entry = cache_tool(L"/t/box/Clip.tool", 1);
    const utbx::tool_content_view* handle = entry.content->view;
    entry.storage = reinterpret_cast<toolbox_io*>(&entry);
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        // One holder remains, so the entry leaves the folder lookup but is not destroyed.
        evict_cached_tool(L"/t/box/Clip.tool");
        EXPECT_EQ(find_cached_tool(L"/t/box/Clip.tool"), nullptr);
    }
    // The holder still reaches its entry, its document and its texts.
    ASSERT_EQ(find_tool_cache_entry(handle), &entry);
    EXPECT_TRUE(entry.detached);
    EXPECT_EQ(entry.storage, nullptr);
    EXPECT_EQ(entry.resources->resolve(L"$rc:title").second, std::wstring(L"Clip"));
    EXPECT_FALSE(entry.document->root().is_null());
    // A new load of the tool would not meet it.
    tool_cache_entry& fresh = cache_tool(L"/t/box/Clip.tool", 1);
    EXPECT_NE(&fresh, &entry);
    // A detached entry goes at zero even without the evict flag, since no lookup by folder could
    // reach it again. The four entries left belong to the fresh load.
    EXPECT_EQ(release_tool(handle, false), 0);
    EXPECT_EQ(find_tool_cache_entry(handle), nullptr);
    EXPECT_EQ(sizes(), 4u);
}

TEST_F(ToolCacheTest, RelocateMovesTheKeysAndKeepsTheHandle)
{
    tool_cache_entry& entry = cache_tool(L"/t/box/A.tool", 1);
    // An unheld entry sits at the destination and has to make way for the moved one.
    tool_cache_entry& stale = cache_tool(L"/t/box/B.tool", 0);
    const utbx::tool_content_view* handle = entry.content->view;
    const utbx::tool_content_view* stale_handle = stale.content->view;
    document* parsed = entry.document;
    utbx::toolbox_content_view record;
    record.storage = std::make_unique<fs_io>();
    install_tool_cache_hooks();
    {
        std::scoped_lock lock(toolbox_cache_mutex());
        toolbox_hooks().relocate_cached_tool(L"/t/box/A.tool", L"/t/box/B.tool", record);
        EXPECT_EQ(find_cached_tool(L"/t/box/A.tool"), nullptr);
        EXPECT_EQ(find_cached_tool(L"/t/box/B.tool"), &entry);
        // Uses the locked variant because this block already holds the mutex.
        EXPECT_EQ(find_tool_cache_entry_locked(stale_handle), nullptr);
    }
    // The hooks are shared, so the defaults are put back for the tests that follow.
    toolbox_hooks() = default_toolbox_services();
    EXPECT_EQ(find_tool_cache_entry(handle), &entry);
    EXPECT_EQ(entry.content->path, L"/t/box/B.tool");
    EXPECT_EQ(entry.storage, record.storage.get());
    // The same addresses under the new keys show that document and table were moved and not loaded
    // again.
    EXPECT_EQ(&tool_document_cache(clear_tool_documents)->at(L"/t/box/B.tool\\tool.content"), parsed);
    EXPECT_EQ(&tool_resources_cache(clear_tool_resources)->at(L"/t/box/B.tool\\tool.content.rc"), entry.resources);
    EXPECT_EQ(sizes(), 4u);

    tool_cache_entry outside;
    // An entry that is not in the cache is refused.
    EXPECT_FALSE(rekey_cached_tool(&outside));
}

}  // namespace
