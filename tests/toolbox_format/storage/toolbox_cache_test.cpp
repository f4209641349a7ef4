/*
 * Checks what the toolbox cache is built on: the record of an open toolbox, the key and hash that
 * find it, the objects that modules share through numbered slots, and the list of deleted
 * toolboxes whose files are still to be removed. The locale test puts a short-lived entry into the
 * shared deleted list while it holds the cache mutex. The unload test works on a list of its own,
 * and so leaves the shared one alone.
 */
#include "toolbox_format/storage/toolbox_cache.h"

#include <array>
#include <clocale>
#include <mutex>

#include <gtest/gtest.h>

#include "runtime_support/shared_globals.h"
#include "toolbox_life_fixtures.h"

namespace {

using namespace toolbox_test;

TEST(ToolboxRecordTest, ViewIsBoundToTheOwnFields)
{
    // A new record is writable and browsable with no holders, and giving a second record an alias
    // must not show in the first.
    utbx::toolbox_content_view record;
    EXPECT_TRUE(record.writable);
    EXPECT_TRUE(record.browsable);
    EXPECT_EQ(record.refcount, 0u);
    record.alias = L"a";
    record.tools.push_back({L"t", L"", L"/x/t.tool"});
    utbx::toolbox_content_view other;
    other.alias = L"b";
    EXPECT_EQ(record.alias, L"a");
    EXPECT_EQ(record.tools.size(), 1u);
}

TEST(ToolboxRecordTest, MoveAssignmentKeepsCountAndDeletedFolders)
{
    utbx::toolbox_content_view source;
    source.path = L"/new";
    source.alias = L"alias";
    source.helpcontext = 4;
    source.writable = false;
    source.dark_icon = L"/new/toolbox.icon.dark.png";
    source.tools.push_back({L"t", L"s", L"/new/t.tool"});
    source.refcount = 9;
    source.deleted_tool_folders = {L"/new/gone.tool"};
    source.storage = std::make_unique<lib_utbx::fs_io>();
    // The raw pointer is taken before the move because source gives up its storage; comparing it
    // later shows that the same object changed hands.
    lib_utbx::toolbox_io* storage = source.storage.get();

    utbx::toolbox_content_view target;
    target.refcount = 2;
    target.deleted_tool_folders = {L"/old/x.tool"};
    target.storage = std::make_unique<lib_utbx::fs_io>();
    target = std::move(source);

    EXPECT_EQ(target.path, L"/new");
    EXPECT_EQ(target.alias, L"alias");
    EXPECT_EQ(target.helpcontext, 4);
    EXPECT_FALSE(target.writable);
    EXPECT_EQ(target.dark_icon, L"/new/toolbox.icon.dark.png");
    ASSERT_EQ(target.tools.size(), 1u);
    EXPECT_EQ(target.storage.get(), storage);
    // The count and the deleted folders stay those of the target, 2 and not 9. A record filled
    // anew by move assignment thus keeps the number of its holders.
    EXPECT_EQ(target.refcount, 2u);
    EXPECT_EQ(target.deleted_tool_folders, std::vector<std::wstring>{L"/old/x.tool"});
}

TEST(ToolboxCacheTest, KeyIsLowerCasedAndHashedAsUtf16)
{
    EXPECT_EQ(lib_utbx::toolbox_cache_key(L"D:\\Data\\Box.LTBX"), L"d:\\data\\box.ltbx");
    const lib_utbx::toolbox_key_hash hash;
    // No byte is mixed in for an empty key, so the result is the start value itself.
    EXPECT_EQ(hash(L""), static_cast<std::size_t>(0xcbf29ce484222325ULL));
    // "a" is the units 61 00.
    std::uint64_t expected = 0xcbf29ce484222325ULL;
    // Each unit goes in low byte first; a byte is XORed in before the multiplication, and swapping
    // the two steps would give another hash.
    for (unsigned byte : {0x61u, 0x00u})
        expected = (expected ^ byte) * 0x100000001b3ULL;
    EXPECT_EQ(hash(L"a"), static_cast<std::size_t>(expected));
    // A character outside the BMP hashes as its surrogate pair.
    expected = 0xcbf29ce484222325ULL;
    // U+1F600 less 0x10000 is 0xF600, which splits into the pair D83D DE00 and so into the bytes
    // 3D D8 00 DE. A 32-bit wchar_t must be split in this way to hash like a 16-bit one.
    for (unsigned byte : {0x3Du, 0xD8u, 0x00u, 0xDEu})
        expected = (expected ^ byte) * 0x100000001b3ULL;
    EXPECT_EQ(hash(L"\U0001F600"), static_cast<std::size_t>(expected));
}

// The key and the deleted list fold alike under any locale: only ASCII letters, so a
// Unicode ctype cannot make one of them see two toolboxes where the other sees one.
TEST(ToolboxCacheTest, KeyAndDeletedListFoldAlikeInEveryLocale)
{
    // The name is copied because later setlocale calls may overwrite the string this pointer
    // refers to.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    const struct {
        const char* name;
        std::wstring a;
        std::wstring b;
        bool same;
    } rows[] = {
        {"ASCII letters fold", L"/X/Box.TBX", L"/x/box.tbx", true},
        {"letters outside ASCII stay", L"/x/\u00C4.tbx", L"/x/\u00E4.tbx", false},
        {"dotted capital I stays", L"/x/\u0130.tbx", L"/x/i.tbx", false},
    };
    for (const char* locale : {"C", "C.UTF-8"}) {
        // A locale that the system does not have is passed over, so fewer rows may run there.
        if (std::setlocale(LC_CTYPE, locale) == nullptr)
            continue;
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(locale) + ": " + row.name);
            EXPECT_EQ(lib_utbx::toolbox_cache_key(row.a) == lib_utbx::toolbox_cache_key(row.b), row.same);
            lib_utbx::deleted_toolbox_list& deleted = lib_utbx::deleted_toolboxes();
            std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
            // The entry exists only for this one check, with the cache mutex held throughout. It
            // is popped again so that the next row is not compared with it.
            deleted.emplace_back().record = std::make_unique<utbx::toolbox_content_view>();
            deleted.back().record->path = row.a;
            EXPECT_EQ(lib_utbx::is_deleted_toolbox(row.b), row.same);
            deleted.pop_back();
        }
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(ToolboxCacheTest, SecondModuleUsesTheFirstModulesContainer)
{
    std::array<void*, 16> table{};
    const auto get = [&](std::uint8_t slot) { return table[slot]; };
    const auto set = [&](std::uint8_t slot, void* value) { table[slot] = value; };
    int first = 0;
    int second = 0;
    bool is_own = false;
    // table plays the shared slots. The first call finds slot 0 null, stores its own object there
    // and reports it as its own; the second finds that address and returns it, leaving the
    // caller's object unused.
    EXPECT_EQ(lib_utbx::toolbox_detail::attach_shared_object(0, &first, is_own, get, set), &first);
    EXPECT_TRUE(is_own);
    EXPECT_EQ(lib_utbx::toolbox_detail::attach_shared_object(0, &second, is_own, get, set), &first);
    EXPECT_FALSE(is_own);
    EXPECT_EQ(table[0], &first);
}

TEST(ToolboxCacheTest, ModuleCachePublishedInSlotZeroAndDeletedListInSlotSix)
{
    lib_utbx::toolbox_cache_map& cache = lib_utbx::toolbox_cache();
    lib_utbx::deleted_toolbox_list& deleted = lib_utbx::deleted_toolboxes();
    // Slot 0 is only checked for being set, since it holds the object that wraps map and lock,
    // whose address need not be that of the map.
    EXPECT_NE(lib_utbx::shared_global(0), nullptr);
    EXPECT_EQ(lib_utbx::shared_global(6), &deleted);
    // Map and lock travel in one shared object.
    EXPECT_EQ(&lib_utbx::toolbox_cache(), &cache);
}

class DeletedToolboxesTest : public toolbox_fixture {};

TEST_F(DeletedToolboxesTest, UnloadRemovesOnlyWhatIsStillTheDeletedToolbox)
{
    const auto entry_for = [&](const std::wstring& box) {
        lib_utbx::deleted_toolbox entry;
        entry.record = std::make_unique<utbx::toolbox_content_view>();
        entry.record->path = box;
        entry.record->storage = std::make_unique<lib_utbx::fs_io>();
        // The stamp is taken while the toolbox still stands as it was, so that clearing can later
        // tell it from another one at the same path.
        lib_utbx::stamp_deleted_toolbox(entry);
        return entry;
    };
    const std::wstring kept = folder_toolbox("Kept.tbx", "{}");
    const std::wstring replaced = folder_toolbox("Replaced.tbx", "{}");
    lib_utbx::deleted_toolbox_list list;
    list.push_back(entry_for(kept));
    list.push_back(entry_for(replaced));
    // Nothing exists at this path; its entry must leave the list all the same.
    list.push_back(entry_for(path("Gone.tbx")));
    // Another toolbox now stands where the second one was.
    fs::remove_all(file("Replaced.tbx"));
    folder_toolbox("Replaced.tbx", "{\"new\": 1}");
    // A folder made anew within the clock's resolution could carry the old time, so it is pushed
    // an hour ahead to differ for certain.
    fs::last_write_time(file("Replaced.tbx"), fs::last_write_time(file("Replaced.tbx")) + std::chrono::hours(1));

    lib_utbx::clear_deleted_toolboxes(list);
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(fs::exists(file("Kept.tbx")));
    EXPECT_TRUE(fs::exists(file("Replaced.tbx/toolbox.content")));
}

}  // namespace
