/*
 * Checks the edits that change a toolbox's files and its cached record together: setting
 * properties, renaming and deleting the toolbox, and adding, moving, renaming and deleting its
 * tools. The fixture opens one folder toolbox, and the tests compare the result, the record and
 * the files after an edit, some of them after a fresh open as well. Failures are forced through
 * content.script, whose switches make a step fail and whose counters show saves, commits, discards
 * and the cached tools moved or evicted. Renaming or deleting a toolbox is refused while a second
 * holder has it open, so a test that opens it again may have to release it first.
 */
#include "toolbox_format/storage/toolbox_edits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>

#include "toolbox_format/storage/error_text.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_life_fixtures.h"

namespace {

using namespace toolbox_test;

// A folder toolbox with a tool stored in it (Clip), a reference to a tool beside it (Ref) and
// a reference to Clip's folder under another name (Alias), opened once.
class ToolboxEditsTest : public toolbox_fixture {
protected:
    ToolboxEditsTest()
    {
        // An entry without ':' is a tool stored in the toolbox, while name:path is a reference
        // whose path starts from the toolbox's folder. Tools listed under <root> get an empty
        // toolset.
        box = folder_toolbox("Box.tbx",
                             R"({"version": "1.0", "displayname": "Box", "toolsets": {"<root>": {"tools":
                                 ["Clip", "Ref:../Shared/Ref.tool", "Alias:Clip.tool"]}}})",
                             {{"Clip.tool/tool.content", "{}"}});
        fs::create_directories(file("Shared/Ref.tool"));
        record = open(box);
        EXPECT_TRUE(last.ok()) << text::to_utf8(last.message);
    }

    std::vector<std::wstring> names() const
    {
        std::vector<std::wstring> result;
        // A tool outside the root toolset is written name@toolset, as in Buffer@Analysis, so one
        // comparison covers both name and place.
        for (const auto& tool : record->tools)
            result.push_back(tool.name + (tool.toolset.empty() ? L"" : L"@" + tool.toolset));
        return result;
    }
    // What a fresh open of the toolbox lists.
    std::vector<std::wstring> names_on_disk()
    {
        // The path is copied before the cache is emptied, since the record that holds it may not
        // outlive that. The pointer is then replaced by the one open() returns.
        const std::wstring where = record->path;
        forget_cached_toolboxes();
        record = open(where);
        EXPECT_TRUE(last.ok()) << text::to_utf8(last.message);
        return names();
    }

    std::wstring box;
    // Points to the record in the cache, which the fixture does not own.
    utbx::toolbox_content_view* record = nullptr;
    const utbx::tool_properties no_properties;
};

TEST_F(ToolboxEditsTest, UncachedRecordsAreRefused)
{
    // stray has a storage and looks usable but was never put in the cache. Every edit must turn it
    // down, as must a property change on the shared empty record.
    utbx::toolbox_content_view stray;
    stray.storage = std::make_unique<lib_utbx::fs_io>();
    const utbx::error_type expected{1, L"unexpected toolbox content"};
    for (const utbx::error_type& result :
         {lib_utbx::set_toolbox_properties(&stray, {}), lib_utbx::rename_toolbox(&stray, L"x.tbx"),
          lib_utbx::delete_toolbox(&stray), lib_utbx::add_tool(&stray, 0, L"a:b", no_properties),
          lib_utbx::rename_or_delete_tool(&stray, L"a", L"", nullptr),
          lib_utbx::set_toolbox_properties(&lib_utbx::empty_toolbox_record(), {})}) {
        EXPECT_EQ(result.code, expected.code);
        EXPECT_EQ(result.message, expected.message);
    }
}

TEST_F(ToolboxEditsTest, PropertiesAreWrittenOnlyWhenTheyChange)
{
    // Both values are what the record already holds, the name from the file and 0 for the help
    // context the file does not set, so nothing is saved.
    EXPECT_TRUE(lib_utbx::set_toolbox_properties(record, {{lib_utbx::toolbox_displayname, std::wstring(L"Box")},
                                                          {lib_utbx::toolbox_helpcontext, 0}})
                    .ok());
    EXPECT_EQ(content.script.saves, 0);

    EXPECT_TRUE(lib_utbx::set_toolbox_properties(record, {{lib_utbx::toolbox_displayname, std::wstring(L"New")}}).ok());
    EXPECT_EQ(content.script.saves, 1);
    EXPECT_EQ(content.script.commits, 1);
    EXPECT_NE(file_bytes(file("Box.tbx/toolbox.content")).find("\"New\""), std::string::npos);

    // A failed save is the result; the value stays in the record.
    content.script.fail_save_at = 1;
    const utbx::error_type failed =
        lib_utbx::set_toolbox_properties(record, {{lib_utbx::toolbox_alias, std::wstring(L"box")}});
    EXPECT_EQ(failed.code, 5);
    EXPECT_EQ(record->alias, L"box");
    // Still the one commit of the earlier change: a failed save must not be followed by a commit.
    EXPECT_EQ(content.script.commits, 1);

    record->writable = false;
    EXPECT_EQ(lib_utbx::set_toolbox_properties(record, {{lib_utbx::toolbox_alias, std::wstring(L"x")}}).message,
              L"readonly toolbox");
}

TEST_F(ToolboxEditsTest, AnEditEndsInACommitOrDropsWhatIsPending)
{
    lib_utbx::toolbox_io& storage = *record->storage;
    const std::string before = file_bytes(file("Box.tbx/toolbox.content"));
    struct row {
        const char* name;
        utbx::error_type result;
        bool fail_commit;
        int code;
        int commits;
        int discards;
    };
    // commits counts attempts. A failed step never gets to the commit, which gives 0 and 1; a
    // failed commit is counted and then followed by a discard, which gives 1 and 1.
    const row rows[] = {
        {"success", {}, false, 0, 1, 0},
        {"failed step", {5, L"step refused"}, false, 5, 0, 1},
        {"failed commit", {}, true, 5, 1, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        content.script.commits = content.script.discards = 0;
        content.script.fail_commit = r.fail_commit;
        // The write has to come after begin_changes(), so that it is pending and a discard can
        // still take it back.
        storage.begin_changes();
        ASSERT_TRUE(lib_utbx::write_text(storage, L"toolbox.content", L"{}", true, false).ok());
        // The outcome of the earlier steps is handed in, and this call decides between commit and
        // discard. Its own result is the step's error or, failing that, the commit's.
        const utbx::error_type result = lib_utbx::finish_storage_edit(storage, r.result);
        EXPECT_EQ(result.code, r.code);
        EXPECT_EQ(content.script.commits, r.commits);
        EXPECT_EQ(content.script.discards, r.discards);
        EXPECT_EQ(file_bytes(file("Box.tbx/toolbox.content")), r.code == 0 ? "{}" : before);
        // The success row leaves "{}" in the file, so the old bytes are put back for the next row
        // to start from.
        put_file(file("Box.tbx/toolbox.content"), before);
    }
    content.script.fail_commit = false;
    EXPECT_EQ(lib_utbx::readonly_toolbox_error().message, L"readonly toolbox");
}

TEST_F(ToolboxEditsTest, RenameToABareNameMovesToolsStorageAndCacheKey)
{
    // A bare name is taken to lie in the folder where the toolbox already is.
    const utbx::error_type result = lib_utbx::rename_toolbox(record, L"Moved.tbx");
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
    const std::wstring moved = path("Moved.tbx");
    // On success the message is not an error text but the full new path.
    EXPECT_EQ(result.message, moved);
    EXPECT_EQ(record->path, moved);
    EXPECT_EQ(record->storage->path(), moved);
    EXPECT_TRUE(fs::exists(file("Moved.tbx/Clip.tool/tool.content")));
    // Tools whose folders moved with the toolbox follow it; the one beside it stays.
    EXPECT_EQ(record->tools[0].folder, moved + L"/Clip.tool");
    EXPECT_EQ(record->tools[1].folder, path("Shared/Ref.tool"));
    EXPECT_EQ(record->tools[2].folder, moved + L"/Clip.tool");
    // Clip and Alias both lie in the toolbox's Clip.tool and are moved, while Ref lies outside, so
    // there are two moves for three tools.
    EXPECT_EQ(content.script.relocated.size(), 2u);
    EXPECT_EQ(content.script.relocated[0], std::make_pair(box + L"/Clip.tool", moved + L"/Clip.tool"));
    // The cached tools are moved onto the storage the record keeps, already bound to the new
    // place.
    ASSERT_EQ(content.script.relocated_onto.size(), 2u);
    for (const auto& [storage, place] : content.script.relocated_onto) {
        EXPECT_EQ(storage, record->storage.get());
        EXPECT_EQ(place, moved);
    }
    // The record is cached under its new path only.
    EXPECT_EQ(open(moved), record);
    // One from the fixture's open and one from the line above: the rename kept both the record and
    // its count.
    EXPECT_EQ(record->refcount, 2u);
    EXPECT_EQ(cached_count(), 1u);
}

// Another toolbox whose path differs only in letter case is another file here: it does not
// stand in the way of a rename, and both stay cached.
TEST_F(ToolboxEditsTest, RenameBesideAToolboxOfAnotherLetterCase)
{
    const std::wstring other = folder_toolbox("moved.tbx", R"({"version": "1.0", "alias": "other"})");
    utbx::toolbox_content_view* held = open(other);
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    const utbx::error_type result = lib_utbx::rename_toolbox(record, L"Moved.tbx");
    ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
    // Both paths give the same lower-cased cache key, so the cache has to tell the two records
    // apart by more than that key.
    EXPECT_EQ(cached_count(), 2u);
    EXPECT_EQ(open(path("Moved.tbx")), record);
    EXPECT_EQ(open(other), held);
    EXPECT_EQ(held->alias, L"other");
}

// The names a folder holds, sorted: what a listing shows, whatever case the file system folds.
std::vector<std::string> listed(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory_iterator gives the entries in no set order, so an exact comparison needs them
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// A new spelling in letter case only renames. An archive reached under both spellings (a hard
// link here, as a file system that folds case reaches one file by either name) shows the
// move through a temporary name: a rename straight onto the same file changes nothing.
TEST_F(ToolboxEditsTest, ACaseOnlyRenameRenames)
{
    const utbx::error_type moved = lib_utbx::rename_toolbox(record, path("BOX.tbx"));
    ASSERT_TRUE(moved.ok()) << text::to_utf8(moved.message);
    EXPECT_EQ(moved.message, path("BOX.tbx"));
    EXPECT_EQ(record->path, path("BOX.tbx"));
    EXPECT_EQ(record->tools[0].folder, path("BOX.tbx") + L"/Clip.tool");
    // The listing shows the spelling that is really stored. Asking whether BOX.tbx exists would
    // prove nothing on a file system that ignores case.
    EXPECT_EQ(listed(file("")), (std::vector<std::string>{"BOX.tbx", "Shared"}));
    EXPECT_EQ(open(path("BOX.tbx")), record);
    // The open above added a second holder, which would make the next rename fail for its count
    // instead of for the folder in its way.
    lib_utbx::release_toolbox(record, false);

    // Another file under the new spelling stands in the way.
    fs::create_directories(file("Box.tbx"));
    EXPECT_EQ(lib_utbx::rename_toolbox(record, path("Box.tbx")).message, L"toolbox exists:");
    EXPECT_EQ(record->path, path("BOX.tbx"));

    const std::wstring archive = path("Arc.ltbx");
    ASSERT_TRUE(lib_utbx::create_toolbox(archive, {}).ok());
    utbx::toolbox_content_view* zipped = open(archive);
    ASSERT_TRUE(last.ok()) << text::to_utf8(last.message);
    fs::create_hard_link(file("Arc.ltbx"), file("ARC.ltbx"));
    // One entry under two spellings: moving it away takes both.
    lib_utbx::toolbox_services& hooks = lib_utbx::toolbox_hooks();
    // A copy of the hook is kept before it is replaced, because calling hooks.rename_path from the
    // new one would call itself without end.
    const auto plain_rename = hooks.rename_path;
    hooks.rename_path = [&](const fs::path& from, const fs::path& to, std::error_code& error) {
        plain_rename(from, to, error);
        // Only a move away from Arc.ltbx takes the second link along. The later move from the
        // temporary name to ARC.ltbx has another source, so its result stays.
        if (!error && from.filename() == "Arc.ltbx")
            fs::remove(file("ARC.ltbx"));
    };
    const utbx::error_type renamed = lib_utbx::rename_toolbox(zipped, path("ARC.ltbx"));
    ASSERT_TRUE(renamed.ok()) << text::to_utf8(renamed.message);
    EXPECT_EQ(zipped->path, path("ARC.ltbx"));
    // POSIX rename does nothing when both names are links to one file, so a direct rename would
    // leave Arc.ltbx in this list. A temporary name left behind would show here too.
    EXPECT_EQ(listed(file("")), (std::vector<std::string>{"ARC.ltbx", "BOX.tbx", "Box.tbx", "Shared"}));
    EXPECT_EQ(open(path("ARC.ltbx")), zipped);
    EXPECT_EQ(zipped->storage->path(), path("ARC.ltbx"));
}

TEST_F(ToolboxEditsTest, RenameRefusals)
{
    fs::create_directories(file("Taken.tbx"));
    EXPECT_EQ(lib_utbx::rename_toolbox(record, box).message, L"the same path");
    EXPECT_EQ(lib_utbx::rename_toolbox(record, L"Taken.tbx").message, L"toolbox exists:");
    content.script.fail_rename = true;
    const utbx::error_type refused = lib_utbx::rename_toolbox(record, L"Other.tbx");
    EXPECT_EQ(refused.code, 1);
    // The text of the system error that the script injects is passed on after the fixed prefix.
    EXPECT_EQ(refused.message, L"toolbox rename failed: " +
                                   lib_utbx::describe_error(std::make_error_code(std::errc::device_or_resource_busy)));
    // A refused rename must leave the record at its old path, or the record and the files would no
    // longer match.
    EXPECT_EQ(record->path, box);
    // A second holder is enough for both rename and delete to be refused.
    open(box);
    EXPECT_EQ(lib_utbx::rename_toolbox(record, L"Other.tbx").message, L"refcount is not 0");
    EXPECT_EQ(lib_utbx::delete_toolbox(record).message, L"Failed. refcount is not 0");
    // Back to one holder, so that the next refusal comes from the read-only flag and not from the
    // count.
    lib_utbx::release_toolbox(record, false);
    record->writable = false;
    EXPECT_EQ(lib_utbx::rename_toolbox(record, L"Other.tbx").message, L"readonly toolbox");
    EXPECT_TRUE(fs::exists(file("Box.tbx/toolbox.content")));
}

TEST_F(ToolboxEditsTest, DeleteRemovesTheToolboxAndItsCachedTools)
{
    EXPECT_TRUE(lib_utbx::delete_toolbox(record).ok());
    EXPECT_FALSE(fs::exists(file("Box.tbx")));
    EXPECT_EQ(cached_count(), 0u);
    // All three listed tools are dropped from the cache, the two references included, not just the
    // one stored in the toolbox.
    EXPECT_EQ(content.script.evicted.size(), 3u);
}

TEST_F(ToolboxEditsTest, DeleteThatCannotRemoveStillCounts)
{
    content.script.fail_remove = true;
    const utbx::error_type result = lib_utbx::delete_toolbox(record);
    // Code 0 with a message: the delete counts as done, and the text names the folder that could
    // not be removed.
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.message, L"cannot remove folder: " + box);
    EXPECT_EQ(cached_count(), 0u);
    // The folder is still on disk, yet opening it is refused because its path is on the deleted
    // list.
    open(box);
    EXPECT_EQ(last.code, 1);
    EXPECT_EQ(last.message, L"toolbox deleted");
    // Reached through a path in another letter case (a link here), it is the same toolbox.
    fs::create_directory_symlink(file("Box.tbx"), file("BOX.TBX"));
    open(path("BOX.TBX"));
    EXPECT_EQ(last.message, L"toolbox deleted");
    // This removes the link only; the folder it points to is still needed for the retry below.
    fs::remove(file("BOX.TBX"));
    {
        std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
        ASSERT_EQ(lib_utbx::deleted_toolboxes().size(), 1u);
        EXPECT_FALSE(lib_utbx::deleted_toolboxes().front().record->writable);
    }
    // The retry at unload removes it.
    lib_utbx::deleted_toolbox_list list;
    {
        std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
        // Splicing moves the entries to a local list and leaves the shared one empty. The lock is
        // held for that alone and is released before any files are removed.
        list.splice(list.end(), lib_utbx::deleted_toolboxes());
    }
    lib_utbx::clear_deleted_toolboxes(list);
    EXPECT_FALSE(fs::exists(file("Box.tbx")));
}

TEST_F(ToolboxEditsTest, AddRefusals)
{
    // Kind 0 adds a reference, given as name:path, while kind 3 adds a tool stored in the toolbox
    // under the name given. Names are compared without regard to case, so CLIP and clip both clash
    // with Clip.
    const struct {
        const char* name;
        std::int32_t kind;
        std::wstring text;
        int code;
        std::wstring message;
    } rows[] = {
        {"reference without colon", 0, L"Shared", 1, L"invalid tool reference name"},
        {"empty reference", 0, L"", 1, L"invalid tool reference name"},
        {"reference without a name", 0, L":../x.tool", 1, L"invalid tool reference name"},
        {"absolute reference", 0, L"Abs:/etc/x.tool", 1, L"invalid tool reference name"},
        {"reference name taken", 0, L"CLIP:../y.tool", 52, L"tool already exists"},
        {"tool name taken", 3, L"clip", 52, L"tool already exists"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const utbx::error_type result = lib_utbx::add_tool(record, row.kind, row.text, no_properties);
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(result.message, row.message);
    }
    EXPECT_EQ(names(), (std::vector<std::wstring>{L"Clip", L"Ref", L"Alias"}));
    // All of these are refused before anything is saved.
    EXPECT_EQ(content.script.saves, 0);
}

// Only a drive letter (an ASCII letter) before ':' or a leading separator roots a reference;
// any other text before a ':' is a name in the toolbox's folder. A host runs in its user's
// locale, in which letters outside ASCII count as letters too.
TEST_F(ToolboxEditsTest, AReferenceIsRootedOnlyByADriveLetterOrASeparator)
{
    const std::string old_locale = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // The first ':' ends the name and the rest is the path: Colon:::x.tool has the name Colon and
    // the path ::x.tool. For Lower:d:x.tool the path is d:x.tool, which a drive letter roots even
    // though no separator follows.
    const struct {
        const char* name;
        std::wstring text;
        bool added;
        std::string folder;
    } rows[] = {
        {"drive letter", L"Drive:D:\\x.tool", false, ""},
        {"lower-case drive letter", L"Lower:d:x.tool", false, ""},
        {"digit before ':'", L"Digit:1:x.tool", true, "1:x.tool"},
        {"colon before ':'", L"Colon:::x.tool", true, "::x.tool"},
        {"letter outside ASCII before ':'", L"Accent:\u00e9:x.tool", true, "\xC3\xA9" ":x.tool"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const utbx::error_type result = lib_utbx::add_tool(record, 0, row.text, no_properties);
        EXPECT_EQ(result.ok(), row.added) << text::to_utf8(result.message);
        // Only after a successful add is the last tool the one from this row; otherwise back()
        // would be an older one.
        if (row.added && result.ok()) {
            EXPECT_EQ(record->tools.back().folder, path("Box.tbx/" + row.folder));
        }
    }
    std::setlocale(LC_CTYPE, old_locale.c_str());
}

TEST_F(ToolboxEditsTest, AddedToolsAreListedAndWritten)
{
    utbx::tool_properties in_toolset;
    in_toolset.toolset = L"Analysis";
    ASSERT_TRUE(lib_utbx::add_tool(record, 3, L"Buffer", in_toolset).ok());
    // The reference comes under another name but leads to the same folder as Ref. That is allowed,
    // since only names have to be unique.
    ASSERT_TRUE(lib_utbx::add_tool(record, 0, L"Far:../Shared/Ref.tool", no_properties).ok());
    EXPECT_TRUE(fs::exists(file("Box.tbx/Buffer.tool/tool.content")));
    // The ".." is resolved against the toolbox's folder, so Box.tbx/../Shared/Ref.tool is stored
    // as Shared/Ref.tool.
    EXPECT_EQ(record->tools.back().folder, path("Shared/Ref.tool"));
    EXPECT_TRUE(record->tools.back().reference);
    // One commit for each add, for the reference as well as for the stored tool.
    EXPECT_EQ(content.script.commits, 2);
    // A fresh open lists toolset by toolset, so Far in the root comes before Buffer in Analysis
    // although it was added after it.
    EXPECT_EQ(names_on_disk(), (std::vector<std::wstring>{L"Clip", L"Ref", L"Alias", L"Far", L"Buffer@Analysis"}));
}

TEST_F(ToolboxEditsTest, FailedAddLeavesRecordAndFolderAsTheyWere)
{
    const struct {
        const char* name;
        bool fail_save;
        bool fail_commit;
        bool fail_create;
    } rows[] = {
        {"save fails", true, false, false},
        {"commit fails", false, true, false},
        {"tool creation fails", false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The switches are set anew for each row, so that exactly one step fails in it.
        content.script.fail_save_at = row.fail_save ? 1 : 0;
        content.script.fail_commit = row.fail_commit;
        content.script.fail_create_tool = row.fail_create;
        EXPECT_TRUE(lib_utbx::add_tool(record, 3, L"Buffer", no_properties).failed());
        // Whichever step fails, nothing of Buffer may remain, neither its entry in the record nor
        // its folder.
        EXPECT_EQ(names(), (std::vector<std::wstring>{L"Clip", L"Ref", L"Alias"}));
        EXPECT_FALSE(fs::exists(file("Box.tbx/Buffer.tool")));
    }
    content.script.fail_commit = false;
    // The fresh open checks the content file too, which the checks in the loop do not read.
    EXPECT_EQ(names_on_disk(), (std::vector<std::wstring>{L"Clip", L"Ref", L"Alias"}));
}

TEST_F(ToolboxEditsTest, ToolChangeRefusals)
{
    // An empty new name asks for deletion, and a null toolset asks for no move, while L"" names
    // the root toolset. A request that would change nothing has code 0, so only its message tells
    // it from a change that was made.
    const struct {
        const char* name;
        std::wstring tool;
        std::wstring new_name;
        const wchar_t* toolset;
        int code;
        std::wstring message;
    } rows[] = {
        {"unknown tool", L"None", L"", nullptr, 1, L"cannot find tool: None"},
        {"same name in other case", L"Clip", L"CLIP", nullptr, 0, L"nothing to rename"},
        {"same toolset", L"Clip", L"Clip", L"", 0, L"nothing to rename"},
        {"reference beside the toolbox", L"Ref", L"", nullptr, 1, L"cannot rename or delete reference tools"},
        {"reference to another tool's folder", L"Alias", L"", nullptr, 1, L"cannot rename or delete reference tools"},
        {"new name with a separator", L"Clip", L"a/b", nullptr, 1, L"invalid tool name: a/b"},
        {"new name taken", L"Clip", L"alias", nullptr, 52, L"tool already exists"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const utbx::error_type result = lib_utbx::rename_or_delete_tool(record, row.tool, row.new_name, row.toolset);
        EXPECT_EQ(result.code, row.code);
        EXPECT_EQ(result.message, row.message);
    }
    EXPECT_TRUE(fs::exists(file("Box.tbx/Clip.tool/tool.content")));
    record->writable = false;
    EXPECT_EQ(lib_utbx::rename_or_delete_tool(record, L"Clip", L"", nullptr).message, L"readonly toolbox");
    EXPECT_EQ(content.script.saves, 0);
}

TEST_F(ToolboxEditsTest, MoveRenameAndDeleteATool)
{
    // The tool is found without regard to case. Its name stays the same and only the toolset is
    // new, so this moves the entry and leaves the folder in place.
    ASSERT_TRUE(lib_utbx::rename_or_delete_tool(record, L"clip", L"Clip", L"Tools").ok());
    EXPECT_EQ(record->tools[0].toolset, L"Tools");

    ASSERT_TRUE(lib_utbx::rename_or_delete_tool(record, L"Clip", L"Cut", nullptr).ok());
    EXPECT_EQ(record->tools[0].name, L"Cut");
    EXPECT_EQ(record->tools[0].folder, box + L"/Cut.tool");
    EXPECT_TRUE(fs::exists(file("Box.tbx/Cut.tool/tool.content")));
    EXPECT_FALSE(fs::exists(file("Box.tbx/Clip.tool")));
    // Just one entry: the move to another toolset relocated nothing, the rename did.
    ASSERT_EQ(content.script.relocated.size(), 1u);
    EXPECT_EQ(content.script.relocated[0], std::make_pair(box + L"/Clip.tool", box + L"/Cut.tool"));
    EXPECT_EQ(content.script.relocated_onto.at(0).first, record->storage.get());

    ASSERT_TRUE(lib_utbx::rename_or_delete_tool(record, L"Cut", L"", nullptr).ok());
    EXPECT_FALSE(fs::exists(file("Box.tbx/Cut.tool")));
    EXPECT_EQ(record->deleted_tool_folders, std::vector<std::wstring>{box + L"/Cut.tool"});
    // Alias still refers to Clip.tool, which is gone by now, and is listed all the same: changing
    // a tool does not drop the references to its folder.
    EXPECT_EQ(names_on_disk(), (std::vector<std::wstring>{L"Ref", L"Alias"}));
}

TEST_F(ToolboxEditsTest, FailedToolChangesAreRolledBack)
{
    const struct {
        const char* name;
        std::wstring new_name;
        const wchar_t* toolset;
        bool fail_save;
        // A folder storage removes a folder at once: only an archive can keep it when the
        // commit after the removal fails.
        bool folder_kept;
    } rows[] = {
        {"move, save fails", L"Clip", L"Tools", true, true},
        {"move, commit fails", L"Clip", L"Tools", false, true},
        {"rename, save fails", L"Cut", nullptr, true, true},
        {"rename, commit fails", L"Cut", L"Tools", false, true},
        {"delete, save fails", L"", nullptr, true, true},
        {"delete, commit fails", L"", nullptr, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Exactly one of the two switches is on in each row, so the error comes from the step the
        // row names.
        content.script.fail_save_at = row.fail_save ? 1 : 0;
        content.script.fail_commit = !row.fail_save;
        // The counter runs on over the rows, so it is compared with its value before the call.
        const int discards = content.script.discards;
        EXPECT_TRUE(lib_utbx::rename_or_delete_tool(record, L"Clip", row.new_name, row.toolset).failed());
        EXPECT_EQ(names(), (std::vector<std::wstring>{L"Clip", L"Ref", L"Alias"}));
        EXPECT_EQ(record->tools[0].folder, box + L"/Clip.tool");
        EXPECT_GT(content.script.discards, discards);
        // The folder is noted as deleted only once the deletion has gone through.
        EXPECT_TRUE(record->deleted_tool_folders.empty());
        EXPECT_EQ(fs::exists(file("Box.tbx/Clip.tool/tool.content")), row.folder_kept);
        EXPECT_FALSE(fs::exists(file("Box.tbx/Cut.tool")));
    }
    content.script.fail_commit = false;
    // The list comes from the content file, whose change was discarded, so Clip is still there
    // although the last row removed its folder.
    EXPECT_EQ(names_on_disk(), (std::vector<std::wstring>{L"Clip", L"Ref", L"Alias"}));
}

TEST(ToolboxEditHelpersTest, ReadOnlyAndAbsentTool)
{
    system_test::scratch_folder folder;
    const fs::path writable = folder.path() / "w";
    const fs::path locked = folder.path() / "r";
    put_file(writable, "x");
    put_file(locked, "x");
    fs::permissions(locked, fs::perms::owner_read);
    // An empty path counts as not read-only, while a path where nothing exists counts as
    // read-only, as the last check shows.
    EXPECT_FALSE(lib_utbx::is_read_only(L""));
    EXPECT_FALSE(lib_utbx::is_read_only(wide(writable)));
    EXPECT_TRUE(lib_utbx::is_read_only(wide(locked)));
    EXPECT_TRUE(lib_utbx::is_read_only(wide(folder.path() / "missing")));

    utbx::toolbox_content_view record;
    record.tools.push_back({L"Buffer", L"", L"/b/Buffer.tool"});
    // The name differs from the listed one in case only, which is enough for code 52, the code for
    // a tool that already exists.
    EXPECT_EQ(lib_utbx::ensure_tool_absent(record, L"bUFFER").code, 52);
    EXPECT_TRUE(lib_utbx::ensure_tool_absent(record, L"Clip").ok());
}

}  // namespace
