/*
 * Runs fs_io against real files in a temporary folder and checks both what it answers and what is
 * on disk afterwards. The cases follow a storage from binding to a root, through resolving entry
 * paths and refusing those that lead out by dots or links, to creating, renaming, removing,
 * reading and writing. Writes reach their target when the stream is destroyed, or at
 * commit_changes if begin_changes was called before, so many tests use inner scopes to fix that
 * moment. The last cases cover the two ways of listing entries.
 */
#include "toolbox_format/storage/fs_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text.h"
#include "storage_fixtures.h"
#include "toolbox_format/storage/text_entry.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using storage_test::file_bytes;
using storage_test::put_file;
using storage_test::wide;

class FsIoTest : public ::testing::Test, protected storage_test::folder_fixture {
protected:
    // Lists files and folders directly in the test folder by name. Tests compare the full list, so
    // a temporary file left behind by a write makes them fail.
    std::vector<std::wstring> names_in_folder() const
    {
        std::vector<std::wstring> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            names.push_back(wide(entry.path().filename()));
        // Directory iteration has no defined order, so the names are sorted to be comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FsIoTest, InitializeBindsToWhateverExists)
{
    put_file(file("plain.txt"), "x");
    // Binding accepts a plain file as well as a folder, even with creation turned off.
    fs_io on_file;
    EXPECT_TRUE(on_file.initialize(wide(file("plain.txt")), false));
    EXPECT_EQ(on_file.path(), wide(file("plain.txt")));

    fs_io missing;
    EXPECT_FALSE(missing.initialize(wide(file("new.tbx")), false));
    // A failed initialize leaves the object unbound with an empty path, and the same object can be
    // bound by a later call.
    EXPECT_EQ(missing.path(), L"");
    EXPECT_TRUE(missing.initialize(wide(file("new.tbx")), true));
    EXPECT_TRUE(fs::is_directory(file("new.tbx")));

    fs_io orphan;
    // Only the last folder of the path is created. With its parent missing the call fails and
    // leaves nothing half made.
    EXPECT_FALSE(orphan.initialize(wide(file("no/parent.tbx")), true));
    EXPECT_FALSE(fs::exists(file("no")));
    // The explicit length keeps the NUL inside the string; a plain literal would end at it and
    // arrive as the valid name "a".
    EXPECT_FALSE(orphan.initialize(std::wstring(L"a\0b", 3), true));
}

TEST_F(FsIoTest, EntriesResolveAgainstTheRoot)
{
    fs::create_directory(file("a.tool"));
    put_file(file("a.tool/tool.content"), "{}");
    EXPECT_TRUE(storage().exists(L""));
    EXPECT_TRUE(storage().exists(L"a.tool/tool.content"));
    // Backslashes separate folders too, so entry names written in the Windows style find the same
    // file.
    EXPECT_TRUE(storage().exists(L"a.tool\\tool.content"));
    EXPECT_TRUE(storage().exists(wide(file("a.tool/tool.content"))));
    EXPECT_FALSE(storage().exists(L"a.tool/missing"));

    // The link's target doesn't exist, so std::filesystem::exists would say false. The storage
    // answers for the entry itself, which is there.
    fs::create_symlink(file("nowhere"), file("dangling"));
    EXPECT_TRUE(storage().exists(L"dangling"));
}

TEST_F(FsIoTest, PathsThatLeaveTheRootNameNothing)
{
    fs::create_directory(file("inner"));
    put_file(file("inner/secret.txt"), "secret");
    fs_io inner;
    ASSERT_TRUE(inner.initialize(wide(file("inner")), false));
    put_file(file("outside.txt"), "keep");

    // Covers climbing with either separator, a climb hidden behind a folder name
    // (a/../../outside.txt reduces to ../outside.txt), rooted and drive paths, and an embedded
    // NUL. The last one has length 12: ten characters, the NUL and the x. Cut at the NUL it would
    // name a real file.
    const std::wstring paths[] = {L"../outside.txt", L"..\\outside.txt", L"a/../../outside.txt", L"..",
                                  L"\\outside.txt", L"C:\\outside.txt", std::wstring(L"secret.txt\0x", 12)};
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(text::to_utf8(path));
        utbx::error_type error;
        EXPECT_FALSE(inner.exists(path));
        EXPECT_FALSE(inner.remove(path));
        EXPECT_EQ(inner.open_read(path, error), nullptr);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(inner.open_write(path, error, true), nullptr);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(inner.make_directory(path, true).code, 1);
        // A rename has two paths, and each is tried in turn with the bad one, so checking only the
        // source or only the target isn't enough.
        EXPECT_EQ(inner.rename(path, L"moved").code, 1);
        EXPECT_EQ(inner.rename(L"secret.txt", path).code, 1);
        // The callback accepts the first entry it sees, so an empty result proves that nothing was
        // visited.
        EXPECT_EQ(inner.enumerate([](const std::wstring&) { return true; }, path), L"");
    }
    EXPECT_EQ(file_bytes(file("outside.txt")), "keep");
    EXPECT_EQ(file_bytes(file("inner/secret.txt")), "secret");
    // Not reduced to secret.txt by cancelling a..b against the dots: that folder doesn't exist
    // here, and the entry counts as absent. A single dot, as in the next check, is harmless.
    EXPECT_TRUE(inner.exists(L"a..b/../secret.txt") == false);
    EXPECT_TRUE(inner.exists(L"./secret.txt"));
}

// The toolbox code joins names to the root's full path: such a path that climbs out again in
// its lexical normal form is refused with its own text, while a full path spelled elsewhere
// (a tool referred to beside the toolbox) is used as given.
TEST_F(FsIoTest, FullPathsUnderTheRootThatClimbOutAreRefused)
{
    // T.tool has to exist, or the climbing paths below would fail in the file system anyway
    // instead of reaching outside.txt.
    fs::create_directories(file("inner/T.tool"));
    put_file(file("inner/secret.txt"), "secret");
    fs_io inner;
    ASSERT_TRUE(inner.initialize(wide(file("inner")), false));
    put_file(file("outside.txt"), "keep");
    const std::wstring root = wide(file("inner"));

    // The first path steps from inner/T.tool up two levels and lands beside inner. The last one
    // leads to inner2, whose name begins with the root's own, so comparing the paths as plain
    // strings without a separator would let it through.
    const std::wstring paths[] = {root + L"/T.tool/../../outside.txt", root + L"/../outside.txt",
                                  root + L"\\T.tool\\..\\..\\outside.txt", root + L"/T.tool/../../inner2/x"};
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(text::to_utf8(path));
        // The message quotes the path as the caller wrote it, with its dots and backslashes, not
        // the reduced form.
        const std::wstring refused = L"entry path leads outside the toolbox folder: " + path;
        utbx::error_type error;
        EXPECT_FALSE(inner.exists(path));
        EXPECT_FALSE(inner.remove(path));
        EXPECT_EQ(inner.open_read(path, error), nullptr);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.message, refused);
        EXPECT_EQ(inner.open_write(path, error, true), nullptr);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.message, refused);
        EXPECT_EQ(inner.make_directory(path, true).message, refused);
        EXPECT_EQ(inner.rename(path, root + L"/moved").message, refused);
        EXPECT_EQ(inner.rename(root + L"/secret.txt", path).message, refused);
        EXPECT_EQ(inner.enumerate([](const std::wstring&) { return true; }, path), L"");
    }
    EXPECT_EQ(file_bytes(file("outside.txt")), "keep");
    EXPECT_EQ(file_bytes(file("inner/secret.txt")), "secret");
    // Shows that no refused call created anything beside the root, such as inner2.
    EXPECT_EQ(names_in_folder(), (std::vector<std::wstring>{L"inner", L"outside.txt"}));

    // Steps that stay inside are fine, and so is a full path spelled outside the root.
    EXPECT_TRUE(inner.exists(root + L"/T.tool/../secret.txt"));
    utbx::error_type error;
    // This full path never mentions the root, so it isn't held to it and opens normally.
    const auto elsewhere = inner.open_read(wide(file("outside.txt")), error);
    ASSERT_NE(elsewhere, nullptr) << text::to_utf8(error.message);
}

// A received folder toolbox may bring links along. No read, write, walk or folder made goes
// through a link that leads out of the toolbox folder; removing or renaming the link itself
// never touches its target; links that stay inside work as before.
TEST_F(FsIoTest, LinksThatLeadOutOfTheToolboxAreNeitherReadNorWritten)
{
    const std::string refused = "entry path leads outside the toolbox folder: ";
    // One operation on a freshly built folder tree, with the result it must give and what must be
    // left outside. The operation returns an error_type whatever it calls, so one loop can judge
    // all rows.
    struct row {
        const char* name;
        std::function<utbx::error_type(fs_io&)> operation;
        std::string expected;  // the error text's start, empty for success
        std::vector<std::string> outside_after;  // the outside folder's files with their bytes, and folders
    };
    // Returns a function that opens the entry and drops the stream again; being able to open it
    // counts as success, and the path is copied because the function runs later.
    const auto read = [](const std::wstring& path) {
        return [path](fs_io& box) {
            utbx::error_type error;
            const auto in = box.open_read(path, error);
            return in ? utbx::error_type{} : error;
        };
    };
    const auto write = [](const std::wstring& path) {
        return [path](fs_io& box) {
            utbx::error_type error;
            auto out = box.open_write(path, error, true);
            if (out)
                *out << "written";
            return error;
        };
    };
    // Turns the plain bool of remove into an error_type. Its text "false" is what the matching
    // rows expect as the start of the message.
    const auto as_bool = [](bool ok) { return ok ? utbx::error_type{} : utbx::error_type{1, L"false"}; };
    const std::vector<std::string> untouched = {"secret.txt=secret"};
    const std::wstring root = wide(file("box"));
    // The line drawn here is between going through a link and acting on the link. Reading
    // Out.tool/secret.txt follows the link and is refused, while removing or renaming Out.tool
    // changes only the box. Replacing Out.tool by a new folder is refused as well.
    const row rows[] = {
        {"read a file link", read(L"T.tool/secret.txt"), refused, untouched},
        {"read through a folder link", read(L"Out.tool/secret.txt"), refused, untouched},
        {"read through a folder link, full path", read(root + L"/Out.tool/secret.txt"), refused, untouched},
        {"write a file link", write(L"T.tool/secret.txt"), refused, untouched},
        {"write through a folder link", write(L"Out.tool/new.txt"), refused, untouched},
        {"make a folder through a folder link", [](fs_io& box) { return box.make_directory(L"Out.tool/sub", false); },
         refused, untouched},
        {"replace a folder link", [](fs_io& box) { return box.make_directory(L"Out.tool", true); }, refused, untouched},
        {"move a file out through a folder link",
         [](fs_io& box) { return box.rename(L"Out.tool/secret.txt", L"T.tool/taken.txt"); }, refused, untouched},
        {"move a file in through a folder link",
         [](fs_io& box) { return box.rename(L"T.tool/tool.content", L"Out.tool/planted.txt"); }, refused, untouched},
        {"remove through a folder link", [&](fs_io& box) { return as_bool(box.remove(L"Out.tool/secret.txt")); }, "false",
         untouched},
        {"walk through a folder link",
         [&](fs_io& box) {
             int visits = 0;
             // The comma expression counts the visit and returns false, so the walk would go on to
             // further entries.
             box.enumerate([&](const std::wstring&) { return ++visits, false; }, L"Out.tool");
             // enumerate returns a path and no error, so a refused walk can be recognised only by
             // the absence of visits.
             return visits == 0 ? utbx::error_type{} : utbx::error_type{1, L"visited"};
         },
         "", untouched},
        {"remove the folder link itself", [&](fs_io& box) { return as_bool(box.remove(L"Out.tool")); }, "", untouched},
        {"remove the file link itself", [](fs_io& box) { return box.rename(L"T.tool/secret.txt", L""); }, "", untouched},
        {"rename the folder link itself", [](fs_io& box) { return box.rename(L"Out.tool", L"Other.tool"); }, "",
         untouched},
        {"read through a link inside", read(L"In.tool/tool.content"), "", untouched},
        {"write through a link inside", write(L"In.tool/new.txt"), "", untouched},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Rows rename, remove and create entries, so both folders are rebuilt for each. remove_all
        // deletes symbolic links without following them, so clearing the box can't reach into
        // outside.
        fs::remove_all(file("box"));
        fs::remove_all(file("outside"));
        fs::create_directories(file("box/T.tool"));
        fs::create_directories(file("outside"));
        put_file(file("box/T.tool/tool.content"), "{}");
        put_file(file("outside/secret.txt"), "secret");
        // Sets up the three kinds of link the rows use: a file link leading out, a folder link
        // leading out, and a folder link that stays inside the box.
        fs::create_symlink(file("outside/secret.txt"), file("box/T.tool/secret.txt"));
        fs::create_directory_symlink(file("outside"), file("box/Out.tool"));
        fs::create_directory_symlink(file("box/T.tool"), file("box/In.tool"));
        // Bound anew for each row, after the box has been recreated.
        fs_io box;
        ASSERT_TRUE(box.initialize(root, false));

        const utbx::error_type result = r.operation(box);
        if (r.expected.empty()) {
            EXPECT_EQ(result.code, 0) << text::to_utf8(result.message);
        } else {
            EXPECT_NE(result.code, 0);
            // The refusal ends with the path, which differs by row, so only the start of the
            // message is compared.
            EXPECT_TRUE(text::to_utf8(result.message).starts_with(r.expected)) << text::to_utf8(result.message);
        }
        std::vector<std::string> outside;
        for (const auto& entry : fs::recursive_directory_iterator(file("outside"))) {
            const std::string name = fs::relative(entry.path(), file("outside")).generic_string();
            // Folders are written with a slash and files with their bytes, so a new, missing or
            // changed entry shows. A file planted by the move would appear as planted.txt={}.
            outside.push_back(entry.is_directory() ? name + "/" : name + "=" + file_bytes(entry.path()));
        }
        std::sort(outside.begin(), outside.end());
        EXPECT_EQ(outside, r.outside_after);
    }
}

TEST_F(FsIoTest, RemoveTakesEverythingAndAcceptsNothing)
{
    fs::create_directories(file("a.tool/images"));
    put_file(file("a.tool/images/x.png"), "png");
    EXPECT_TRUE(storage().remove(L"a.tool"));
    EXPECT_FALSE(fs::exists(file("a.tool")));
    // Removing what isn't there succeeds: the wanted state already holds.
    EXPECT_TRUE(storage().remove(L"never.tool"));
}

TEST_F(FsIoTest, MakeDirectoryRefusesWhatExistsUnlessReplacing)
{
    const std::wstring not_empty =
        text::from_utf8(std::make_error_code(std::errc::directory_not_empty).message()) + L" directory is not empty: ";
    fs::create_directory(file("empty.tool"));
    // Without replacing, an existing folder is refused even when it is empty, and with the same
    // "not empty" text.
    const auto existing = storage().make_directory(L"empty.tool", false);
    EXPECT_EQ(existing.code, 41);
    EXPECT_EQ(existing.message, not_empty + wide(file("empty.tool")));

    put_file(file("file.tool"), "x");
    // A plain file that occupies the name is refused with the same code.
    EXPECT_EQ(storage().make_directory(L"file.tool", false).code, 41);

    // Puts something into the folder first, so that the replacing call has to empty it and not
    // merely accept it.
    put_file(file("empty.tool/old.txt"), "x");
    const auto replaced = storage().make_directory(L"empty.tool", true);
    EXPECT_EQ(replaced.code, 0);
    EXPECT_TRUE(replaced.message.empty());
    EXPECT_TRUE(fs::is_empty(file("empty.tool")));

    EXPECT_EQ(storage().make_directory(L"new.tool", false).code, 0);
    EXPECT_TRUE(fs::is_directory(file("new.tool")));

    const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
    const auto orphan = storage().make_directory(L"no/parent.tool", false);
    // The parent isn't created on the way. The failure carries the system's own code and
    // description, unlike the fixed 41 for an existing folder.
    EXPECT_EQ(orphan.code, missing.value());
    EXPECT_EQ(orphan.message, text::from_utf8(missing.message()) + L" create directory: " + wide(file("no/parent.tool")));
}

TEST_F(FsIoTest, RenameMovesRefusesAnExistingTargetAndRemovesWithoutOne)
{
    fs::create_directory(file("a.tool"));
    put_file(file("a.tool/tool.content"), "{}");
    fs::create_directory(file("b.tool"));
    // An existing target is neither overwritten nor merged into. The source has to survive the
    // refusal, since the next rename moves it.
    const auto exists = storage().rename(L"a.tool", L"b.tool");
    EXPECT_EQ(exists.code, 1);
    EXPECT_EQ(exists.message, L"rename directory exist:" + wide(file("b.tool")));

    EXPECT_EQ(storage().rename(L"a.tool", L"c.tool").code, 0);
    EXPECT_EQ(file_bytes(file("c.tool/tool.content")), "{}");
    EXPECT_FALSE(fs::exists(file("a.tool")));

    // An empty new name means removal, and as with remove a source that doesn't exist is no error.
    EXPECT_EQ(storage().rename(L"c.tool", L"").code, 0);
    EXPECT_FALSE(fs::exists(file("c.tool")));
    EXPECT_EQ(storage().rename(L"never.tool", L"").code, 0);

    const auto missing = storage().rename(L"never.tool", L"d.tool");
    // With a real target name a missing source is an error and passes on the system's code; only
    // the renaming without a target tolerates it.
    EXPECT_EQ(missing.code, ENOENT);
    EXPECT_TRUE(missing.message.ends_with(L" rename directory:" + wide(file("d.tool"))));

    put_file(file("x.txt"), "x");
    // Full paths work on both sides, and a file may change its folder in the move.
    EXPECT_EQ(storage().rename(wide(file("x.txt")), wide(file("b.tool/x.txt"))).code, 0);
    EXPECT_EQ(file_bytes(file("b.tool/x.txt")), "x");
}

TEST_F(FsIoTest, AWriteReplacesTheFileOnlyWhenItCompletes)
{
    put_file(file("toolbox.content"), "old content");
    // Narrows the permissions to the owner, so that a replacement created with default permissions
    // would be noticed after the write.
    fs::permissions(file("toolbox.content"), fs::perms::owner_read | fs::perms::owner_write);
    utbx::error_type error;
    {
        auto out = storage().open_write(L"toolbox.content", error, false);
        ASSERT_NE(out, nullptr);
        *out << "new";
        // Even flushed data must not be visible in the target yet; the exchange happens when the
        // stream is destroyed at the end of this scope.
        out->flush();
        EXPECT_EQ(file_bytes(file("toolbox.content")), "old content");
    }
    EXPECT_EQ(file_bytes(file("toolbox.content")), "new");
    EXPECT_EQ(fs::status(file("toolbox.content")).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // The temporary file has to be gone once the write is complete.
    EXPECT_EQ(names_in_folder(), std::vector<std::wstring>{L"toolbox.content"});

    {
        auto out = storage().open_write(L"toolbox.content", error, true);
        ASSERT_NE(out, nullptr);
        *out << "half of a new content";
        // A stream in a failed state when it is destroyed must not replace the target, or half a
        // file would take the place of a good one.
        out->setstate(std::ios::badbit);
    }
    EXPECT_EQ(file_bytes(file("toolbox.content")), "new");

    try {
        auto out = storage().open_write(L"toolbox.content", error, true);
        *out << "interrupted";
        // Here the stream itself is in good order and is destroyed by the unwinding exception. The
        // write must still be dropped, because the caller never finished it.
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(file_bytes(file("toolbox.content")), "new");
    EXPECT_EQ(names_in_folder(), std::vector<std::wstring>{L"toolbox.content"});
}

namespace {
// Writes an entry and finishes it: the stream is destroyed on return, which completes the write or
// hands it to the held changes. The function returns void because ASSERT_NE needs that, and a
// failed assertion leaves only this helper, not the calling test.
void write_entry(toolbox_io& storage, std::wstring_view entry, const std::string& bytes)
{
    utbx::error_type error;
    auto out = storage.open_write(entry, error, true);
    ASSERT_NE(out, nullptr);
    *out << bytes;
}

std::string read_entry(toolbox_io& storage, std::wstring_view entry)
{
    utbx::error_type error;
    auto in = storage.open_read(entry, error);
    return in ? std::string(std::istreambuf_iterator<char>(*in), {}) : "<none>";
}
}  // namespace

TEST_F(FsIoTest, HeldChangesWaitForTheCommit)
{
    put_file(file("a.txt"), "old a");
    put_file(file("b.txt"), "old b");
    fs::create_directories(file("t.tool"));
    put_file(file("t.tool/x"), "x");
    // From here until the commit, writes and removals are only recorded. The four changes cover an
    // overwritten file, a removed file, a removed folder with content and a new file.
    storage().begin_changes();
    write_entry(storage(), L"a.txt", "new a");
    EXPECT_TRUE(storage().remove(L"b.txt"));
    EXPECT_TRUE(storage().remove(L"t.tool"));
    write_entry(storage(), L"c.txt", "new c");

    // Nothing has reached the files; the storage answers as if it had.
    EXPECT_EQ(file_bytes(file("a.txt")), "old a");
    EXPECT_TRUE(fs::exists(file("b.txt")));
    EXPECT_FALSE(fs::exists(file("c.txt")));
    EXPECT_EQ(read_entry(storage(), L"a.txt"), "new a");
    EXPECT_EQ(read_entry(storage(), L"c.txt"), "new c");
    EXPECT_FALSE(storage().exists(L"b.txt"));
    // The removal of t.tool has to hide what lies below it as well, though x is still on disk.
    EXPECT_FALSE(storage().exists(L"t.tool/x"));
    EXPECT_EQ(read_entry(storage(), L"b.txt"), "<none>");
    // holds answers false for the new bytes while the change is pending, although a read of the
    // same entry already returns them.
    EXPECT_FALSE(storage().holds(L"a.txt", "new a"));

    ASSERT_EQ(storage().commit_changes().code, 0);
    EXPECT_EQ(file_bytes(file("a.txt")), "new a");
    EXPECT_EQ(file_bytes(file("c.txt")), "new c");
    // The full list shows that both removals took place and no temporary file is left.
    EXPECT_EQ(names_in_folder(), (std::vector<std::wstring>{L"a.txt", L"c.txt"}));

    // After the commit changes reach the files at once again.
    write_entry(storage(), L"a.txt", "newer a");
    EXPECT_EQ(file_bytes(file("a.txt")), "newer a");
}

TEST_F(FsIoTest, DiscardDropsHeldChangesAndTheirTemporaryFiles)
{
    put_file(file("a.txt"), "old a");
    put_file(file("b.txt"), "old b");
    // Abandoning changes can happen in two ways, by an explicit discard or by destroying the
    // storage without a commit, and both must leave the folder the same.
    for (const bool by_destructor : {false, true}) {
        SCOPED_TRACE(by_destructor);
        {
            // Declared in its own scope so that its destructor has run before the folder is
            // checked.
            fs_io held;
            ASSERT_TRUE(held.initialize(wide(folder()), false));
            held.begin_changes();
            write_entry(held, L"a.txt", "new a");
            write_entry(held, L"fresh.txt", "new");
            EXPECT_TRUE(held.remove(L"b.txt"));
            if (!by_destructor)
                held.discard_changes();
        }
        EXPECT_EQ(file_bytes(file("a.txt")), "old a");
        EXPECT_EQ(file_bytes(file("b.txt")), "old b");
        // Neither fresh.txt nor a temporary file may remain, and b.txt must still be listed.
        EXPECT_EQ(names_in_folder(), (std::vector<std::wstring>{L"a.txt", L"b.txt"}));
    }
}

TEST_F(FsIoTest, AHeldWriteWhoseFolderWentFailsTheCommit)
{
    fs::create_directories(file("t.tool"));
    storage().begin_changes();
    write_entry(storage(), L"t.tool/a.txt", "a");
    // Deletes the folder directly, behind the storage's back, so that the held write loses its
    // place after it was accepted.
    fs::remove_all(file("t.tool"));
    const utbx::error_type error = storage().commit_changes();
    // The write itself had succeeded, so the commit is the last point at which the loss can be
    // reported.
    EXPECT_NE(error.code, 0);
    EXPECT_NE(error.message.find(L"commit file: "), std::wstring::npos);
}

// A write, made at once or held until the commit, whose file fails under it: the write or
// the commit says so, and the old file (or what took its place) stays as it was, with no
// temporary file left. A write that gets that far flushes its file to the device once.
TEST_F(FsIoTest, AFailingWriteOrCommitLeavesTheOldFile)
{
    using storage_test::stream_faults;
    // What must stand under the target's name once the write and the commit are both over.
    enum class after { old_file, new_file, folder };
    struct row {
        const char* label;
        bool held;
        // The faults given to the faulty stream for this row; the default is none.
        stream_faults faults;
        bool full_folder;  // the target becomes a folder with a file in it once the write is open
        bool write_ok;
        bool commit_ok;
        // Flushes the file should have received. A write that stops short never gets to its flush
        // and expects 0, while a refused flush still counts as 1.
        int flushes;
        after state;
    };
    // A direct write reports its failure at once, and the commit that follows has nothing to do
    // and succeeds. A held write also reports stream faults at once, but a target that can't be
    // replaced shows only at the commit: compare the two rows with a full folder, where write_ok
    // and commit_ok swap.
    const row rows[] = {
        {"write", false, {}, false, true, true, 1, after::new_file},
        {"write short", false, {.short_at = 2}, false, false, true, 0, after::old_file},
        {"write, flush refused", false, {.fail_commit = true}, false, false, true, 1, after::old_file},
        {"write onto a full folder", false, {}, true, false, true, 1, after::folder},
        {"held write", true, {}, false, true, true, 1, after::new_file},
        {"held write short", true, {.short_at = 2}, false, false, true, 0, after::old_file},
        {"held write, flush refused", true, {.fail_commit = true}, false, false, true, 1, after::old_file},
        {"held write onto a full folder", true, {}, true, true, false, 1, after::folder},
    };
    // Larger than one buffer: two writes reach the file.
    const std::wstring text(100000, L'n');
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // The previous row may have left a folder with a file in it under this name, which a plain
        // remove would refuse.
        fs::remove_all(file("toolbox.content"));
        put_file(file("toolbox.content"), "old content");
        // A copy for this row, since the count of flushes is read back from it after the run.
        stream_faults faults = r.faults;
        const auto inner = storage_test::faulty_stream::hook(faults);
        // The hook is called once the write has its stream, so turning the target into a folder
        // here hits a write that is already under way. It then passes the stream on to the wrapper
        // that adds the faults.
        storage().set_stream_hook([&](com_ptr<IStream> stream) {
            if (r.full_folder)
                storage_test::turn_into_full_folder(file("toolbox.content"));
            return inner(std::move(stream));
        });
        if (r.held)
            storage().begin_changes();
        const utbx::error_type written = write_text(storage(), L"toolbox.content", text, true, false);
        EXPECT_EQ(written.ok(), r.write_ok) << text::to_utf8(written.message);
        // Called for the direct rows too, where no changes are held and it has to succeed.
        const utbx::error_type committed = storage().commit_changes();
        EXPECT_EQ(committed.ok(), r.commit_ok) << text::to_utf8(committed.message);
        if (!r.commit_ok) {
            EXPECT_NE(committed.message.find(L"commit file: "), std::wstring::npos);
        }
        EXPECT_EQ(faults.commits, r.flushes);
        switch (r.state) {
        case after::old_file:
            EXPECT_EQ(file_bytes(file("toolbox.content")), "old content");
            break;
        case after::new_file:
            // Compares all 100000 bytes, so a file missing its last buffer would fail.
            EXPECT_EQ(file_bytes(file("toolbox.content")), std::string(text.size(), 'n'));
            break;
        case after::folder:
            // The folder that took the target's place keeps its own file; the failed replacement
            // must not clear it away.
            EXPECT_EQ(file_bytes(file("toolbox.content/inside")), "inside");
            break;
        }
        EXPECT_EQ(names_in_folder(), std::vector<std::wstring>{L"toolbox.content"});
        // The hook refers to faults and inner, which end with this pass of the loop, so it must be
        // taken out before they do.
        storage().set_stream_hook({});
    }
}

TEST_F(FsIoTest, AWriteThatCannotStartSaysSo)
{
    utbx::error_type error;
    // Missing parent folders are not created for a write; the failure comes at the open, before
    // the caller has produced any data.
    EXPECT_EQ(storage().open_write(L"no/parent.txt", error, true), nullptr);
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, L"Cannot save file :no/parent.txt");

    fs::create_directory(file("folder"));
    // An existing folder can't be the target of a write, and the refused attempt must leave it in
    // place.
    EXPECT_EQ(storage().open_write(L"folder", error, true), nullptr);
    EXPECT_EQ(error.message, L"Cannot save file :folder");
    EXPECT_TRUE(fs::is_directory(file("folder")));
}

TEST_F(FsIoTest, OpenReadGivesTheBytesOrSaysWhatItCannotOpen)
{
    // The length is given because the first byte is a NUL. With ff as the last byte, the content
    // also shows that nothing is decoded or translated on reading.
    put_file(file("a.bin"), std::string("\0\x01\xff", 3));
    utbx::error_type error;
    auto in = storage().open_read(L"a.bin", error);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*in), {}), std::string("\0\x01\xff", 3));

    EXPECT_EQ(storage().open_read(L"missing.bin", error), nullptr);
    EXPECT_EQ(error.code, 1);
    EXPECT_TRUE(error.message.ends_with(L"Cannot open file :missing.bin"));
    fs::create_directory(file("folder"));
    // A folder is refused at the open, so the caller doesn't receive a stream that fails on its
    // first read.
    EXPECT_EQ(storage().open_read(L"folder", error), nullptr);
    EXPECT_EQ(error.code, 1);
}

TEST_F(FsIoTest, AStorageWithoutRootUsesPathsAsGiven)
{
    put_file(file("cache.json"), "{}");
    // Never initialized, so there is no root to join paths to or to confine them in, and a full
    // path goes to the file system as it stands.
    fs_io unbound;
    utbx::error_type error;
    auto in = unbound.open_read(wide(file("cache.json")), error);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*in), {}), "{}");
    EXPECT_TRUE(unbound.exists(wide(file("cache.json"))));
    // A commit without begin_changes has nothing to carry out and reports success.
    EXPECT_EQ(unbound.commit_changes().code, 0);
}

TEST_F(FsIoTest, EnumerateWalksEveryDepthAndStopsWhereAsked)
{
    fs::create_directories(file("a.tool/images"));
    fs::create_directories(file("set/b.tool"));
    put_file(file("a.tool/tool.content"), "{}");
    put_file(file("a.tool/images/x.png"), "png");
    put_file(file("toolbox.content"), "{}");

    std::vector<std::wstring> order;
    // Returning false asks for the next entry, so this walk runs to its end and returns an empty
    // string.
    EXPECT_EQ(storage().enumerate([&order](const std::wstring& path) {
        order.push_back(path);
        return false;
    }, L""), L"");
    const std::set<std::wstring> expected{wide(file("a.tool")),         wide(file("a.tool/images")),
                                          wide(file("a.tool/images/x.png")), wide(file("a.tool/tool.content")),
                                          wide(file("set")),            wide(file("set/b.tool")),
                                          wide(file("toolbox.content"))};
    EXPECT_EQ(std::set<std::wstring>(order.begin(), order.end()), expected);
    // The set comparison would hide an entry reported twice; the count doesn't.
    EXPECT_EQ(order.size(), expected.size());
    const auto position = [&order](const fs::path& path) { return std::find(order.begin(), order.end(), wide(path)); };
    // A folder has to be reported before what it contains, though the order among neighbours is
    // left open.
    EXPECT_LT(position(file("a.tool")), position(file("a.tool/images/x.png")));

    // Which .tool folder comes first depends on the file system, so the expected one is taken from
    // the recorded walk. The callback's true then ends the second walk and makes that path the
    // result.
    const auto first_tool = *std::find_if(order.begin(), order.end(), [](const std::wstring& p) { return p.ends_with(L".tool"); });
    EXPECT_EQ(storage().enumerate([](const std::wstring& path) { return path.ends_with(L".tool"); }, L""), first_tool);

    std::vector<std::wstring> below;
    storage().enumerate([&below](const std::wstring& path) {
        below.push_back(path);
        return false;
    }, L"a.tool/images");
    // The starting folder isn't reported itself, only what lies below it.
    EXPECT_EQ(below, std::vector<std::wstring>{wide(file("a.tool/images/x.png"))});

    int calls = 0;
    // A start that doesn't exist, or that is a file, gives an empty walk and no error. The
    // callback would return true at once, so both the result and the counter would betray a visit.
    EXPECT_EQ(storage().enumerate([&calls](const std::wstring&) { return ++calls > 0; }, L"missing"), L"");
    EXPECT_EQ(storage().enumerate([&calls](const std::wstring&) { return ++calls > 0; }, L"toolbox.content"), L"");
    EXPECT_EQ(calls, 0);
}

TEST_F(FsIoTest, EnumerateRootListsTheRootAlone)
{
    fs::create_directories(file("a.tool/images"));
    put_file(file("a.tool/tool.content"), "{}");
    put_file(file("toolbox.content"), "{}");
    // A link to a folder is listed under its own name and not entered, and a link without a target
    // is listed as well.
    fs::create_directory_symlink(file("a.tool"), file("linked.tool"));
    fs::create_symlink(file("nowhere"), file("dangling.png"));

    std::vector<std::wstring> order;
    EXPECT_EQ(storage().enumerate_root([&order](const std::wstring& path) {
        order.push_back(path);
        return false;
    }), L"");
    std::sort(order.begin(), order.end());
    // The missing images and tool.content entries show that the listing stays on the first level,
    // unlike enumerate.
    EXPECT_EQ(order, (std::vector<std::wstring>{wide(file("a.tool")), wide(file("dangling.png")),
                                                wide(file("linked.tool")), wide(file("toolbox.content"))}));
    // One entry at this level ends in .content, so the result doesn't depend on the listing order.
    EXPECT_EQ(storage().enumerate_root([](const std::wstring& path) { return path.ends_with(L".content"); }),
              wide(file("toolbox.content")));

    fs_io missing;
    // Binds to a folder created on the spot, which the next line removes again. Listing a root
    // that has since vanished must give an empty result, without a call or an exception.
    ASSERT_TRUE(missing.initialize(wide(file("gone")), true));
    fs::remove(file("gone"));
    int calls = 0;
    EXPECT_EQ(missing.enumerate_root([&calls](const std::wstring&) { return ++calls > 0; }), L"");
    EXPECT_EQ(calls, 0);
}

}  // namespace
