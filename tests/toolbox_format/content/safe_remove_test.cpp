// Setting replaced entries aside: what is empty goes at once, what holds anything moves to a
// free ".bak" name, and the names moved aside are removed only when the operation succeeded.
#include "toolbox_format/content/safe_remove.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "toolbox_format/storage/storage_fixtures.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/zip_io.h"

namespace {

using namespace lib_utbx;
using storage_test::file_bytes;
using storage_test::put_file;
using storage_test::wide;
namespace fs = std::filesystem;

// Drives safe_remove on a folder storage and gathers the names moved aside in m_list, while the
// checks look at the disk directly through m_box.file.
class SafeRemoveTest : public ::testing::Test {
protected:
    std::wstring path(const std::string& name) const { return wide(m_box.file(name)); }
    void set_aside(const std::string& name)
    {
        // Starts from an error that is already set, so the check below also shows that a success
        // clears what the caller passed in.
        std::error_code error = std::make_error_code(std::errc::interrupted);
        safe_remove(m_list, error, m_box.storage(), path(name));
        EXPECT_FALSE(error) << error.message();
    }

    storage_test::folder_fixture m_box;
    backup_list m_list;
};

TEST_F(SafeRemoveTest, MissingAndEmptyEntries)
{
    // An entry that is not there counts as success and leaves no name to undo.
    set_aside("missing");
    EXPECT_TRUE(m_list.empty());

    fs::create_directory(m_box.file("empty"));
    put_file(m_box.file("zero"), "");
    set_aside("empty");
    set_aside("zero");
    EXPECT_FALSE(fs::exists(m_box.file("empty")));
    EXPECT_FALSE(fs::exists(m_box.file("zero")));
    EXPECT_TRUE(m_list.empty());
}

TEST_F(SafeRemoveTest, FullEntriesMoveToTheFirstFreeBakName)
{
    fs::create_directory(m_box.file("pictures"));
    put_file(m_box.file("pictures/a.png"), "a");
    // Takes the first candidate name. Even an empty folder there is not reused or overwritten, so
    // the suffix is added once more: pictures.bak is taken, pictures.bak.bak is free.
    fs::create_directory(m_box.file("pictures.bak"));
    put_file(m_box.file("keys.rc"), "k");

    set_aside("pictures");
    set_aside("keys.rc");
    // Reading the inner file shows that the folder moved with its content.
    EXPECT_EQ(file_bytes(m_box.file("pictures.bak.bak/a.png")), "a");
    EXPECT_EQ(file_bytes(m_box.file("keys.rc.bak")), "k");
    EXPECT_FALSE(fs::exists(m_box.file("pictures")));
    EXPECT_EQ(m_list, (backup_list{path("keys.rc.bak"), path("pictures.bak.bak")}));
}

TEST_F(SafeRemoveTest, SuccessRemovesTheSetAsidesFailureKeepsThem)
{
    // Success has to come first. The failure round leaves one.bak and two.bak on disk; if it ran
    // first, the next round would move its entries to one.bak.bak and two.bak.bak, and the checks
    // on the plain .bak names could mislead.
    for (const bool success : {true, false}) {
        fs::create_directories(m_box.file("one/sub"));
        put_file(m_box.file("one/sub/x"), "x");
        fs::create_directory(m_box.file("two"));
        put_file(m_box.file("two/y"), "y");
        set_aside("one");
        set_aside("two");
        if (success)
            remove_backups(m_list, m_box.storage());
        // Runs on both paths and only forgets the names: after a failure the .bak entries stay on
        // disk although the list is empty, which also gives the next round a clean start.
        drop_backup_list(m_list);
        EXPECT_TRUE(m_list.empty());
        EXPECT_EQ(fs::exists(m_box.file("one.bak/sub/x")), !success);
        EXPECT_EQ(fs::exists(m_box.file("two.bak/y")), !success);
    }
}

// A folder storage whose removals or renames the file system refuses.
class refusing_storage final : public toolbox_io {
public:
    // Keeps a reference to the inner storage, which must outlive this object. Calls other than the
    // refused ones are passed on, so safe_remove sees the real entries and fails at the chosen
    // step.
    refusing_storage(toolbox_io& inner, bool refuse_remove, bool refuse_rename)
        : m_inner(inner), m_refuse_remove(refuse_remove), m_refuse_rename(refuse_rename)
    {
    }
    bool initialize(std::wstring_view path, bool create) override { return m_inner.initialize(path, create); }
    std::wstring path() const override { return m_inner.path(); }
    bool exists(std::wstring_view entry) override { return m_inner.exists(entry); }
    // The refusal is tested first, so the inner storage is not asked and the entry stays
    // untouched.
    bool remove(std::wstring_view entry) override { return !m_refuse_remove && m_inner.remove(entry); }
    std::wstring enumerate(const entry_visitor& visitor, std::wstring_view prefix) override
    {
        return m_inner.enumerate(visitor, prefix);
    }
    std::unique_ptr<std::istream> open_read(std::wstring_view entry, utbx::error_type& error) override
    {
        return m_inner.open_read(entry, error);
    }
    utbx::error_type make_directory(std::wstring_view path, bool replace) override
    {
        return m_inner.make_directory(path, replace);
    }
    utbx::error_type rename(std::wstring_view from, std::wstring_view to) override
    {
        // Returns before the inner call, so the reported failure has moved nothing.
        if (m_refuse_rename)
            return {13, L"rename directory:" + std::wstring(to)};
        return m_inner.rename(from, to);
    }
    std::unique_ptr<std::ostream> open_write(std::wstring_view entry, utbx::error_type& error, bool overwrite) override
    {
        return m_inner.open_write(entry, error, overwrite);
    }
    utbx::error_type commit_changes() override { return m_inner.commit_changes(); }
    void discard_changes() override { m_inner.discard_changes(); }

private:
    toolbox_io& m_inner;
    bool m_refuse_remove;
    bool m_refuse_rename;
};

// A removal or a set-aside rename that fails is reported, and nothing else changes: the
// entry is still there as it was, no ".bak" appears, and the list holds what it held.
TEST_F(SafeRemoveTest, ARefusedRemovalOrRenameIsReportedAndChangesNothing)
{
    struct row {
        const char* label;
        bool folder;
        std::string bytes;  // of the file, or of a file in the folder; empty: nothing in it
        bool refuse_remove;
        bool refuse_rename;
    };
    // Each row refuses the one call its entry needs: something empty is removed, something with
    // content is renamed.
    const row rows[] = {
        {"empty file, removal refused", false, "", true, false},
        {"empty folder, removal refused", true, "", true, false},
        {"file, set-aside rename refused", false, "keys", false, true},
        {"folder, set-aside rename refused", true, "picture", false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // The entry of the previous row is still there, since its removal or rename was refused.
        // On the first row there is nothing to delete, which remove_all does not treat as an
        // error.
        fs::remove_all(m_box.file("entry"));
        if (r.folder) {
            fs::create_directory(m_box.file("entry"));
            if (!r.bytes.empty())
                put_file(m_box.file("entry/inner"), r.bytes);
        } else {
            put_file(m_box.file("entry"), r.bytes);
        }
        refusing_storage storage(m_box.storage(), r.refuse_remove, r.refuse_rename);
        // Holds a name from before the call, so the comparison below catches both an added name
        // and a cleared list.
        backup_list list{path("earlier.bak")};
        std::error_code error;
        safe_remove(list, error, storage, path("entry"));
        // A refused removal is just a false from the storage, and it must still reach the caller
        // as an error code.
        EXPECT_TRUE(error);
        EXPECT_EQ(list, backup_list{path("earlier.bak")});
        EXPECT_FALSE(fs::exists(m_box.file("entry.bak")));
        if (r.folder) {
            EXPECT_TRUE(fs::is_directory(m_box.file("entry")));
            if (!r.bytes.empty()) {
                EXPECT_EQ(file_bytes(m_box.file("entry/inner")), r.bytes);
            }
        } else {
            // The kind is checked besides the bytes, because for the empty file an empty string
            // alone would say little.
            EXPECT_TRUE(fs::is_regular_file(m_box.file("entry")));
            EXPECT_EQ(file_bytes(m_box.file("entry")), r.bytes);
        }
    }
}

// In an archive a removal is pending until the commit, so the archive itself can bring the entry
// back and no set-aside name is needed.
TEST(SafeRemoveArchiveTest, TheArchiveDropsTheEntryUntilTheCommit)
{
    system_test::scratch_folder folder;
    const std::wstring archive = wide(folder.path() / "box.ltbx");
    {
        // The block ends this storage's life before the archive is opened again, so the rounds
        // below start from what was committed to the file.
        zip_io storage;
        ASSERT_TRUE(storage.initialize(archive, true));
        ASSERT_TRUE(write_text(storage, L"t.tool/tool.keywords.rc", L"{}", true, false).ok());
        ASSERT_TRUE(storage.commit_changes().ok());
    }
    // The discard round comes first because it leaves the entry in the archive for the second
    // round. After a commit the entry would be gone, and the discard round would have nothing to
    // bring back.
    for (const bool commit : {false, true}) {
        zip_io storage;
        ASSERT_TRUE(storage.initialize(archive, false));
        backup_list list;
        std::error_code error;
        safe_remove(list, error, storage, L"t.tool/tool.keywords.rc");
        EXPECT_FALSE(error);
        // No ".bak" entry: the archive's own commit or discard settles it.
        EXPECT_TRUE(list.empty());
        // The storage hides the entry at once, before anything is committed.
        EXPECT_FALSE(storage.exists(L"t.tool/tool.keywords.rc"));
        if (commit)
            ASSERT_TRUE(storage.commit_changes().ok());
        else
            storage.discard_changes();
        // Discarding makes the entry visible again, committing makes its absence final.
        EXPECT_EQ(storage.exists(L"t.tool/tool.keywords.rc"), !commit);
        EXPECT_FALSE(storage.exists(L"t.tool/tool.keywords.rc.bak"));
    }
}

}  // namespace
