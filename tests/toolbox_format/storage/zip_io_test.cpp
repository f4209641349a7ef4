/*
 * Runs one set of storage tests against both a plain folder and an archive, then tests what the
 * archive storage does alone. A change goes through the storage interface, is committed, and is
 * then read back both from the same object and from a new one bound to the same root, which
 * separates what is held in memory from what reached the disk. Archive tests also compare the file
 * byte for byte to show that refused, discarded or empty changes leave it alone. Each test works
 * in its own scratch folder, so none depends on another.
 */
#include "toolbox_format/storage/zip_io.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/zip_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using zip_test::file_bytes;
using zip_test::put_file;
using zip_test::wide;

// An error result as a comparable value.
using outcome = std::pair<int, std::wstring>;
// Pairs the code with the message so that one comparison checks both and prints both on a
// mismatch.
outcome of(const utbx::error_type& e) { return {e.code, e.message}; }

// Writes one whole entry and returns whether it was finished without error. A refused open also
// fails the test here, so use this only where the open should succeed; on an archive the entry
// still waits for a commit.
bool write(toolbox_io& storage, std::wstring_view path, const std::string& data, bool overwrite = false)
{
    utbx::error_type error;
    const auto out = storage.open_write(path, error, overwrite);
    if (!out) {
        ADD_FAILURE() << text::to_utf8(error.message);
        return false;
    }
    out->write(data.data(), static_cast<std::streamsize>(data.size()));
    return finish_entry(*out);
}

// Gives no value when the open is refused and an empty string for an empty entry, so callers can
// tell the two apart. A read error fails the test but still returns the data read so far.
std::optional<std::string> read(toolbox_io& storage, std::wstring_view path)
{
    utbx::error_type error;
    const auto in = storage.open_read(path, error);
    if (!in)
        return std::nullopt;
    const zip_test::read_result result = zip_test::read_all(*in);
    EXPECT_FALSE(result.bad);
    return result.data;
}

std::vector<std::wstring> visited(toolbox_io& storage, std::wstring_view prefix)
{
    std::vector<std::wstring> names;
    // Returning false asks for the next name; a callback that returns true ends the walk and makes
    // that name the result of enumerate.
    storage.enumerate([&names](const std::wstring& name) {
        names.push_back(name);
        return false;
    }, prefix);
    return names;
}

// The entry's own name: the last step of a path text, a folder's trailing '/' aside.
std::wstring own_name(std::wstring path)
{
    // Without this, "a.tool/images/" would give an empty name instead of "images".
    if (path.ends_with(L'/'))
        path.pop_back();
    // With no '/' the search gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    return path.substr(path.find_last_of(L'/') + 1);
}

// Takes the first part from the standard library at run time, so the expected message follows the
// platform's own wording.
std::wstring not_empty_text()
{
    return text::from_utf8(std::make_error_code(std::errc::directory_not_empty).message()) +
           L" directory is not empty: ";
}

// Has two unrelated ZIP readers test the whole archive, so a mistake shared by this library's
// writer and reader still shows.
void expect_independent_readers_accept(const fs::path& path)
{
    const auto python = zip_test::run("/usr/bin/python3 -m zipfile -t " + zip_test::quoted(path));
    EXPECT_EQ(python.status, 0) << python.output;
    // The output is searched as well as the status, so a damaged member that is only reported in
    // the text still fails.
    EXPECT_EQ(python.output.find("corrupted"), std::string::npos) << python.output;
    const auto unzip = zip_test::run("unzip -tq " + zip_test::quoted(path));
    EXPECT_EQ(unzip.status, 0) << unzip.output;
}

// The contract both storages keep. Every change is committed before it is checked: an
// archive shows renames only from the commit on, a folder at once.
template <class Storage>
class StorageContractTest : public ::testing::Test {
protected:
    static constexpr bool is_archive = std::is_same_v<Storage, zip_io>;

    // Creates the root, as the scratch folder does not hold it yet. A failed assertion here keeps
    // the test body from running.
    void SetUp() override { ASSERT_TRUE(m_storage.initialize(wide(root()), true)); }

    // An archive is a single file and the other storage a folder, both directly inside the scratch
    // folder, so "../" from either root leads to the same place.
    fs::path root() const { return m_folder.path() / (is_archive ? "box.ltbx" : "box"); }
    std::wstring root_text() const { return wide(root()); }
    toolbox_io& storage() { return m_storage; }

    // The assertion returns from this helper alone; the calling test goes on after a failed
    // commit, with the failure recorded.
    void commit()
    {
        const utbx::error_type result = m_storage.commit_changes();
        ASSERT_EQ(result.code, 0) << text::to_utf8(result.message);
    }

    // A new storage on the same root, which sees only what reached the disk.
    std::unique_ptr<toolbox_io> reopen() const
    {
        auto fresh = std::make_unique<Storage>();
        // Passes false for creating, so a root that never reached the disk is reported rather than
        // made anew.
        EXPECT_TRUE(fresh->initialize(root_text(), false));
        return fresh;
    }

    // Declared before the storage, so the storage is destroyed first and never outlives its
    // folder.
    zip_test::scratch_folder m_folder;
    Storage m_storage;
};

using storage_kinds = ::testing::Types<fs_io, zip_io>;
// Each test below runs once for each storage. Members of the fixture need this-> there because the
// base class depends on the type parameter.
TYPED_TEST_SUITE(StorageContractTest, storage_kinds);

TYPED_TEST(StorageContractTest, WrittenEntriesReadBack)
{
    toolbox_io& storage = this->storage();
    ASSERT_EQ(storage.make_directory(L"tool1.tool", false).code, 0);
    // Covers a large entry, an empty one, a backslash as separator, and data with a zero byte,
    // which needs the explicit length 3.
    const std::pair<std::wstring, std::string> rows[] = {
        {L"toolbox.content", "{}"},
        {L"tool1.tool/tool.content", zip_test::random_bytes(100000, 3)},
        {L"tool1.tool\\empty.txt", ""},
        {L"tool1.tool/bytes.bin", std::string("\0\x01\xff", 3)},
    };
    for (const auto& [path, data] : rows)
        ASSERT_TRUE(write(storage, path, data));
    // Replaces an entry that is itself still uncommitted in the archive; the loop below therefore
    // expects the second text for this path.
    ASSERT_TRUE(write(storage, L"toolbox.content", "{\"v\": 2}", true));
    this->commit();

    const auto fresh = this->reopen();
    for (const auto& [path, data] : rows) {
        SCOPED_TRACE(text::to_utf8(path));
        const std::string expected = path == L"toolbox.content" ? "{\"v\": 2}" : data;
        EXPECT_EQ(read(storage, path), expected);
        EXPECT_EQ(read(*fresh, path), expected);
    }
    // Written with a backslash and read with a slash: both spellings must reach the same entry.
    EXPECT_EQ(read(storage, L"tool1.tool/empty.txt"), "");
    EXPECT_EQ(read(storage, L"missing.txt"), std::nullopt);
}

TYPED_TEST(StorageContractTest, ExistsAndEnumerateSeeFilesAndFolders)
{
    toolbox_io& storage = this->storage();
    ASSERT_EQ(storage.make_directory(L"a.tool", false).code, 0);
    ASSERT_EQ(storage.make_directory(L"a.tool/images", false).code, 0);
    ASSERT_TRUE(write(storage, L"a.tool/tool.content", "{}"));
    ASSERT_TRUE(write(storage, L"a.tool/images/x.png", "png"));
    ASSERT_TRUE(write(storage, L"toolbox.content", "{}"));
    this->commit();

    // The last path is absolute and lies under the root, which has to resolve like the relative
    // form.
    const std::wstring present[] = {L"a.tool", L"a.tool/images/x.png", L"a.tool\\tool.content",
                                    this->root_text() + L"/a.tool/tool.content"};
    for (const std::wstring& path : present) {
        SCOPED_TRACE(text::to_utf8(path));
        EXPECT_TRUE(storage.exists(path));
    }
    EXPECT_FALSE(storage.exists(L"missing"));
    EXPECT_FALSE(storage.exists(L"a.tool/missing"));

    // Compares last steps without regard to order, since the storages may differ in path text and
    // order. A multiset keeps duplicates, so a name offered twice still fails. The folder asked
    // for is not itself among the names.
    std::multiset<std::wstring> names;
    for (const std::wstring& path : visited(storage, L"a.tool"))
        names.insert(own_name(path));
    EXPECT_EQ(names, (std::multiset<std::wstring>{L"images", L"tool.content", L"x.png"}));
    const std::wstring png = storage.enumerate([](const std::wstring& path) { return path.ends_with(L".png"); }, L"");
    EXPECT_TRUE(png.ends_with(L"x.png")) << text::to_utf8(png);
    // A missing folder and a plain file both have nothing under them; neither is an error.
    EXPECT_EQ(visited(storage, L"missing"), std::vector<std::wstring>{});
    EXPECT_EQ(visited(storage, L"toolbox.content"), std::vector<std::wstring>{});
}

TYPED_TEST(StorageContractTest, MakeDirectoryRefusesWhatExistsUnlessReplacing)
{
    toolbox_io& storage = this->storage();
    ASSERT_EQ(storage.make_directory(L"a.tool", false).code, 0);
    ASSERT_TRUE(write(storage, L"a.tool/old.txt", "old"));
    ASSERT_TRUE(write(storage, L"file.tool", "x"));
    this->commit();

    // An existing file is refused with the same code and wording as an existing folder.
    for (const std::wstring path : {L"a.tool", L"file.tool"}) {
        SCOPED_TRACE(text::to_utf8(path));
        const utbx::error_type existing = storage.make_directory(path, false);
        EXPECT_EQ(existing.code, 41);
        EXPECT_TRUE(existing.message.starts_with(not_empty_text())) << text::to_utf8(existing.message);
        EXPECT_TRUE(existing.message.ends_with(path)) << text::to_utf8(existing.message);
    }

    // Replacing a folder empties it, and replacing a file turns it into a folder.
    const utbx::error_type replaced = storage.make_directory(L"a.tool", true);
    EXPECT_EQ(replaced.code, 0);
    EXPECT_TRUE(replaced.message.empty());
    EXPECT_EQ(storage.make_directory(L"file.tool", true).code, 0);
    this->commit();
    const auto fresh = this->reopen();
    for (toolbox_io* each : {&storage, fresh.get()}) {
        EXPECT_TRUE(each->exists(L"a.tool"));
        EXPECT_FALSE(each->exists(L"a.tool/old.txt"));
        EXPECT_EQ(visited(*each, L"a.tool"), std::vector<std::wstring>{});
        // The name still exists but cannot be read as a file, which shows that a folder took its
        // place.
        EXPECT_EQ(read(*each, L"file.tool"), std::nullopt);
        EXPECT_TRUE(each->exists(L"file.tool"));
    }
}

TYPED_TEST(StorageContractTest, RenameMovesFilesAndFoldersAndRemovesWithoutATarget)
{
    toolbox_io& storage = this->storage();
    ASSERT_EQ(storage.make_directory(L"a.tool", false).code, 0);
    ASSERT_EQ(storage.make_directory(L"taken.tool", false).code, 0);
    ASSERT_TRUE(write(storage, L"a.tool/tool.content", "{}"));
    ASSERT_TRUE(write(storage, L"a.tool/x.txt", "x"));
    this->commit();

    // The folder is renamed by its own name alone, and the entries inside must follow it.
    EXPECT_EQ(storage.rename(L"a.tool", L"b.tool").code, 0);
    this->commit();
    EXPECT_FALSE(storage.exists(L"a.tool"));
    EXPECT_EQ(read(storage, L"b.tool/tool.content"), "{}");

    EXPECT_EQ(storage.rename(L"b.tool\\x.txt", L"b.tool\\y.txt").code, 0);
    this->commit();
    EXPECT_FALSE(storage.exists(L"b.tool/x.txt"));
    EXPECT_EQ(read(storage, L"b.tool/y.txt"), "x");

    // An existing target is refused rather than merged, even when it is an empty folder, and the
    // source stays readable.
    EXPECT_EQ(storage.rename(L"b.tool", L"taken.tool").code, 1);
    this->commit();
    EXPECT_EQ(read(storage, L"b.tool/tool.content"), "{}");

    const auto fresh = this->reopen();
    EXPECT_EQ(read(*fresh, L"b.tool/tool.content"), "{}");
    EXPECT_EQ(read(*fresh, L"b.tool/y.txt"), "x");

    // An empty target means removal: the folder and its contents go, while other folders stay.
    EXPECT_EQ(storage.rename(L"b.tool", L"").code, 0);
    this->commit();
    EXPECT_FALSE(storage.exists(L"b.tool"));
    EXPECT_FALSE(storage.exists(L"b.tool/tool.content"));
    EXPECT_TRUE(storage.exists(L"taken.tool"));
}

TYPED_TEST(StorageContractTest, RemoveTakesAFileOrAFolderWithEverythingInIt)
{
    toolbox_io& storage = this->storage();
    ASSERT_EQ(storage.make_directory(L"a.tool", false).code, 0);
    ASSERT_EQ(storage.make_directory(L"a.tool/images", false).code, 0);
    ASSERT_TRUE(write(storage, L"a.tool/images/x.png", "png"));
    ASSERT_TRUE(write(storage, L"top.txt", "top"));
    ASSERT_TRUE(write(storage, L"keep.txt", "keep"));
    this->commit();

    EXPECT_TRUE(storage.remove(L"top.txt"));
    // A single call takes the nested "a.tool/images/x.png" as well, with no need to empty the
    // folder first.
    EXPECT_TRUE(storage.remove(L"a.tool"));
    this->commit();
    const auto fresh = this->reopen();
    for (toolbox_io* each : {&storage, fresh.get()}) {
        EXPECT_FALSE(each->exists(L"top.txt"));
        EXPECT_FALSE(each->exists(L"a.tool"));
        EXPECT_FALSE(each->exists(L"a.tool/images/x.png"));
        EXPECT_EQ(read(*each, L"keep.txt"), "keep");
    }
}

TYPED_TEST(StorageContractTest, PathsThatLeaveTheRootNameNothing)
{
    toolbox_io& storage = this->storage();
    ASSERT_TRUE(write(storage, L"secret.txt", "secret"));
    this->commit();
    // A real file beside the root gives the escaping paths something to hit, so a storage that
    // followed "../outside.txt" would be seen to read, replace or remove it.
    put_file(this->m_folder.path() / "outside.txt", "keep");

    // The last path has 12 characters: the 10 of "secret.txt", a NUL and an x. Cutting it at the
    // NUL would wrongly reach the existing entry.
    const std::wstring paths[] = {L"../outside.txt", L"..\\outside.txt", L"a/../../outside.txt", L"..",
                                  L"\\outside.txt",  L"C:\\outside.txt", std::wstring(L"secret.txt\0x", 12)};
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(text::to_utf8(path));
        utbx::error_type error;
        EXPECT_FALSE(storage.exists(path));
        EXPECT_FALSE(storage.remove(path));
        EXPECT_EQ(storage.open_read(path, error), nullptr);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(storage.open_write(path, error, true), nullptr);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(storage.make_directory(path, true).code, 1);
        EXPECT_EQ(storage.rename(path, L"moved").code, 1);
        // The path is tried as a rename target too; the refusal must leave secret.txt under its
        // old name, as the last check confirms.
        EXPECT_EQ(storage.rename(L"secret.txt", path).code, 1);
        // The callback accepts whatever it is given, so an empty result means that it was offered
        // nothing.
        EXPECT_EQ(storage.enumerate([](const std::wstring&) { return true; }, path), L"");
    }
    // Commits first, so that a change wrongly recorded above would take effect before the files
    // are checked.
    this->commit();
    EXPECT_EQ(file_bytes(this->m_folder.path() / "outside.txt"), "keep");
    EXPECT_EQ(read(*this->reopen(), L"secret.txt"), "secret");
}

// The archive storage alone.
class ZipIoTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name = "box.ltbx") const { return m_folder.path() / name; }

    // An archive at file() holding `entries`, each entry's data being its own name.
    void make_archive(const std::vector<std::wstring>& names)
    {
        // Builds the file through the archive class directly, so the setup does not rest on the
        // storage under test.
        ASSERT_TRUE(zip::create_empty_archive(wide(file())));
        zip::archive a;
        ASSERT_TRUE(a.open(wide(file())));
        for (const std::wstring& name : names) {
            if (name.ends_with(L'/')) {
                ASSERT_TRUE(a.add_directory(name));
                continue;
            }
            // The stream is destroyed at the end of each turn, so no entry is still open when the
            // commit comes.
            auto out = a.open_entry_for_write(name);
            ASSERT_NE(out, nullptr);
            *out << text::to_utf8(name);
        }
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    }

    // Binds storage() to file(); false when initialize refused.
    bool bind(bool create = false) { return m_storage.initialize(wide(file()), create); }

    // Opens the file afresh, so changes pending in m_storage do not appear. The expected lists are
    // in name order, where "tool10" comes before "tool2" because '1' sorts before '2'.
    std::vector<std::wstring> names_on_disk() const
    {
        zip::archive a;
        EXPECT_TRUE(a.open(wide(file())));
        std::vector<std::wstring> names;
        a.enumerate({}, [&names](const std::wstring& name) {
            names.push_back(name);
            return false;
        });
        return names;
    }

    zip_io& storage() { return m_storage; }

    zip_test::scratch_folder m_folder;
    // Starts without an archive; tests call bind() once the file is in place.
    zip_io m_storage;
};

TEST_F(ZipIoTest, InitializeAcceptsAnEmptyArchiveOnlyWhenCreating)
{
    // The states the file can be in before initialize: the flag for creating decides the outcome
    // for the first three, but not for the last two.
    enum class start { missing, empty_archive, zero_bytes, not_an_archive, toolbox };
    const struct {
        const char* name;
        start file;
        bool create;
        bool result;
    } rows[] = {
        {"missing, not created", start::missing, false, false},
        {"missing, created", start::missing, true, true},
        {"empty archive, not creating", start::empty_archive, false, false},
        {"empty archive, creating", start::empty_archive, true, true},
        {"0-byte file, not creating", start::zero_bytes, false, false},
        {"0-byte file, creating", start::zero_bytes, true, true},
        {"not an archive, creating", start::not_an_archive, true, false},
        {"a toolbox", start::toolbox, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without the file left by the row before.
        fs::remove(file());
        std::string before;
        switch (row.file) {
        case start::missing: break;
        case start::empty_archive: ASSERT_TRUE(zip::create_empty_archive(wide(file()))); break;
        case start::zero_bytes: put_file(file(), ""); break;
        case start::not_an_archive: put_file(file(), std::string(100, 'x')); break;
        case start::toolbox: make_archive({L"toolbox.content"}); break;
        }
        if (fs::exists(file()))
            before = file_bytes(file());

        zip_io storage;
        EXPECT_EQ(storage.initialize(wide(file()), row.create), row.result);
        // A refused initialize must leave the path empty, not set to the file that was tried.
        EXPECT_EQ(storage.path(), row.result ? wide(file()) : L"");
        if (row.file == start::missing && row.result) {
            // An empty archive is just the 22-byte end record that closes every ZIP file, here
            // without a comment.
            EXPECT_EQ(fs::file_size(file()), 22u);
        } else if (row.file == start::missing) {
            EXPECT_FALSE(fs::exists(file()));
        } else {
            // Binding alone must not rewrite an existing file, not even a 0-byte one that is
            // accepted for creating.
            EXPECT_EQ(file_bytes(file()), before);
        }
        utbx::error_type error;
        EXPECT_EQ(storage.open_read(L"toolbox.content", error) != nullptr, row.result && row.file == start::toolbox);
        if (!row.result) {
            // After a refusal the storage answers as if initialize had never been called.
            EXPECT_EQ(error.message, L"call initialize()");
        }
    }
}

TEST_F(ZipIoTest, EntryPathsMapOntoArchiveNames)
{
    const std::wstring root = wide(file());
    // Here toolbox.content lies at the top, so paths map straight onto stored names. In the second
    // layout it lies in "box/", and that prefix is put before the paths: "t.tool\tool.content"
    // becomes "box/t.tool/tool.content".
    const std::vector<std::wstring> top{L"toolbox.content", L"t.tool/tool.content"};
    const std::vector<std::wstring> boxed{L"box/toolbox.content", L"box/t.tool/tool.content"};
    const std::wstring tool = L"t.tool/tool.content";
    const std::wstring boxed_tool = L"box/t.tool/tool.content";
    // Absolute paths count only when they continue the archive's own path at a separator, so root
    // + "x/..." names nothing. Among several toolbox.content entries the one with the fewest steps
    // above it sets the prefix: "z/" wins over "a/b/".
    const struct {
        const char* name;
        std::vector<std::wstring> layout;
        std::wstring path;
        std::wstring stored;  // empty: names nothing
    } rows[] = {
        {"separators become /", top, L"t.tool\\tool.content", tool},
        {"absolute under the archive", top, root + L"\\t.tool\\tool.content", tool},
        {"absolute with empty steps", top, root + L"//t.tool/./tool.content", tool},
        {"absolute in plain steps", top, root + L"/t.tool/tool.content", tool},
        {"absolute with a dot step first", top, root + L"/./t.tool/tool.content", tool},
        {"absolute with a backslash below the archive", top, root + L"/t.tool\\tool.content", tool},
        {"absolute with a step up below the archive", top, root + L"/x/../t.tool/tool.content", L""},
        {"absolute with a drive form below the archive", top, root + L"/C:/tool.content", L""},
        {"absolute beside the archive", top, root + L"x/t.tool/tool.content", L""},
        {"absolute in the archive's folder", top, root.substr(0, root.rfind(L'/')) + L"/t.tool/tool.content", L""},
        {"absolute above the archive", top, root.substr(0, root.rfind(L'/')), L""},
        {"the inner prefix", boxed, L"t.tool\\tool.content", boxed_tool},
        {"absolute with the inner prefix", boxed, root + L"/t.tool/tool.content", boxed_tool},
        {"the content at the inner prefix", boxed, L"toolbox.content", L"box/toolbox.content"},
        {"the prefix in any letter case", {L"BOX/TOOLBOX.CONTENT", L"BOX/" + tool}, tool, L"BOX/" + tool},
        {"the shallowest content wins", {L"a/b/toolbox.content", L"z/toolbox.content", L"z/" + tool}, tool,
         L"z/" + tool},
        {"a longer name is not the content", {L"a/mytoolbox.content", L"box/toolbox.content", boxed_tool}, tool,
         boxed_tool},
        {"no content: no prefix", {boxed_tool}, boxed_tool, boxed_tool},
        {"names are case-sensitive", {L"toolbox.content", L"T.tool/tool.content"}, tool, L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(file());
        make_archive(row.layout);
        // A new storage for each row, so no prefix found for an earlier layout can carry over.
        zip_io storage;
        ASSERT_TRUE(storage.initialize(root, false));
        EXPECT_EQ(storage.exists(row.path), !row.stored.empty());
        const auto expected = row.stored.empty() ? std::nullopt : std::optional(text::to_utf8(row.stored));
        // Each entry holds its own stored name, so the data read shows which entry the path
        // reached.
        EXPECT_EQ(read(storage, row.path), expected);
    }
}

TEST_F(ZipIoTest, EnumerateOffersTheNamesUnderAFolderInNameOrder)
{
    // The entries are added out of order to show that the listing sorts them, and "t10.tool" is
    // there to show that "t1.tool" matches whole steps, not just leading letters.
    make_archive({L"box/toolbox.content", L"box/t1.tool/", L"box/t1.tool/tool.content", L"box/t1.tool/images/x.png",
                  L"box/t1.tool/a.txt", L"box/t10.tool/tool.content", L"box/t2.tool/tool.content"});
    ASSERT_TRUE(bind());
    // The names offered are the full stored ones, inner prefix included, and the folder's own
    // entry is left out.
    EXPECT_EQ(visited(storage(), L"t1.tool"),
              (std::vector<std::wstring>{L"box/t1.tool/a.txt", L"box/t1.tool/images/x.png",
                                         L"box/t1.tool/tool.content"}));
    EXPECT_EQ(visited(storage(), L"t1.tool/"), visited(storage(), L"t1.tool"));
    // An empty path covers the whole archive, so the folder entry "box/t1.tool/" is counted here.
    // The archive's own path means the same.
    EXPECT_EQ(visited(storage(), L"").size(), 7u);
    EXPECT_EQ(visited(storage(), wide(file())), visited(storage(), L""));
    EXPECT_EQ(storage().enumerate([](const std::wstring& name) { return name.ends_with(L"tool.content"); }, L"t2.tool"),
              L"box/t2.tool/tool.content");
}

TEST_F(ZipIoTest, RenameMovesEveryNameUnderTheFolderAtTheCommit)
{
    // "tool10.tool" begins with the same letters as the folder to be renamed and must stay as it
    // is.
    make_archive({L"toolbox.content", L"tool1.tool/", L"tool1.tool/tool.content", L"tool1.tool/images/x.png",
                  L"tool10.tool/tool.content"});
    ASSERT_TRUE(bind());

    EXPECT_EQ(storage().rename(L"tool1.tool", L"tool2.tool").code, 0);
    EXPECT_TRUE(storage().exists(L"tool1.tool/tool.content")) << "the old names resolve until the commit";
    EXPECT_FALSE(storage().exists(L"tool2.tool/tool.content"));
    ASSERT_EQ(storage().commit_changes().code, 0);
    EXPECT_EQ(names_on_disk(), (std::vector<std::wstring>{L"tool10.tool/tool.content", L"tool2.tool/",
                                                          L"tool2.tool/images/x.png", L"tool2.tool/tool.content",
                                                          L"toolbox.content"}));
    // The data still spells the old name, so the rename moved the entry and did not touch its
    // content.
    EXPECT_EQ(read(storage(), L"tool2.tool/images/x.png"), "tool1.tool/images/x.png");

    const std::string before = file_bytes(file());
    // Renaming what does not exist counts as success and records nothing, so the commit leaves the
    // bytes alone.
    const utbx::error_type nothing = storage().rename(L"none.tool", L"other.tool");
    EXPECT_EQ(nothing.code, 0);
    EXPECT_TRUE(nothing.message.empty());
    ASSERT_EQ(storage().commit_changes().code, 0);
    EXPECT_EQ(file_bytes(file()), before) << "nothing was pending";

    const utbx::error_type taken = storage().rename(L"tool2.tool", L"tool10.tool");
    EXPECT_EQ(of(taken), outcome(1, L"Failed to renametool2.tool to tool10.tool"));
    ASSERT_EQ(storage().commit_changes().code, 0);
    EXPECT_EQ(file_bytes(file()), before) << "a refused rename records nothing";

    // Removal takes the folder's own entry together with all the names under it.
    EXPECT_EQ(storage().rename(L"tool2.tool", L"").code, 0);
    ASSERT_EQ(storage().commit_changes().code, 0);
    EXPECT_EQ(names_on_disk(), (std::vector<std::wstring>{L"tool10.tool/tool.content", L"toolbox.content"}));
}

TEST_F(ZipIoTest, NamesThatCannotBeStoredAreRefused)
{
    make_archive({L"toolbox.content", L"tool1.tool/tool.content"});
    ASSERT_TRUE(bind());
    const std::string before = file_bytes(file());
    // Covers empty, dot and parent steps, paths outside the archive, drive and network forms, and
    // text that cannot be stored: a NUL, a lone surrogate, a value beyond Unicode, and 70000
    // characters, more than the 65535 a header can count.
    const std::wstring names[] = {
        L"", L".", L"./a.txt", L"a/./b.txt", L"a//b.txt", L"a.txt/", L"a\\", L"..", L"a/../b.txt",
        L"/elsewhere/a.txt", wide(file()) + L"/../a.txt", wide(file()) + L"x/a.txt", L"C:a.txt", L"C:\\a.txt",
        L"\\\\server\\share\\a.txt", std::wstring(L"a\0b", 3), std::wstring(1, wchar_t(0xD800)),
        std::wstring(1, wchar_t(0x110000)), std::wstring(70000, L'a'),
    };
    for (const std::wstring& name : names) {
        SCOPED_TRACE(text::to_utf8(name.substr(0, 40)));
        utbx::error_type error;
        // Overwriting is allowed here, so a refusal can only come from the name and not from an
        // entry already there.
        EXPECT_EQ(storage().open_write(name, error, true), nullptr);
        EXPECT_EQ(of(error), outcome(1, L"Failed to open:" + wide(file()) + name));
        // A trailing separator is wrong for a file but fine for a folder, so the folder checks
        // below do not apply to these two.
        if (name == L"a.txt/" || name == L"a\\")
            continue;  // a folder's name
        EXPECT_EQ(storage().make_directory(name, false).code, 1);
        // An empty target would not be refused: it asks rename to remove the folder.
        if (!name.empty()) {
            EXPECT_EQ(storage().rename(L"tool1.tool", name).code, 1);
        }
    }
    // None of the refused calls may leave a pending change, so this commit must not alter the
    // file.
    ASSERT_EQ(storage().commit_changes().code, 0);
    EXPECT_EQ(file_bytes(file()), before);
}

TEST_F(ZipIoTest, WritesKeepWhatExistsUnlessOverwriting)
{
    make_archive({L"toolbox.content", L"tool1.tool/tool.content"});
    ASSERT_TRUE(bind());
    utbx::error_type error;
    EXPECT_EQ(storage().open_write(L"tool1.tool\\tool.content", error, false), nullptr);
    EXPECT_EQ(of(error), outcome(1, L"Failed to open:" + wide(file()) + L"tool1.tool\\tool.content"));
    // The folder has no entry of its own; it exists only through the name of the file inside it,
    // and that is enough to refuse the write.
    EXPECT_EQ(storage().open_write(L"tool1.tool", error, true), nullptr) << "a folder is not a file";
    EXPECT_EQ(read(storage(), L"tool1.tool/tool.content"), "tool1.tool/tool.content");

    // Replaces the same entry without a commit, so the read that follows must come from the
    // pending data.
    EXPECT_TRUE(write(storage(), L"tool1.tool\\tool.content", "new", true));
    EXPECT_EQ(read(storage(), L"tool1.tool/tool.content"), "new") << "a finished entry reads before the commit";
}

TEST_F(ZipIoTest, CommitThenReopenSeesTheChangesAndDiscardForgetsThem)
{
    make_archive({L"toolbox.content", L"old.tool/", L"old.tool/tool.content", L"gone.txt"});
    ASSERT_TRUE(bind());
    const std::string before = file_bytes(file());
    // One batch with each kind of change: overwrite, new file, new folder, removal and rename. It
    // is run twice from the same starting point, first to be discarded and then to be committed.
    const auto change = [this] {
        ASSERT_TRUE(write(storage(), L"toolbox.content", "{\"v\": 2}", true));
        ASSERT_TRUE(write(storage(), L"new.tool/tool.content", zip_test::random_bytes(70000, 5)));
        ASSERT_EQ(storage().make_directory(L"empty.tool", false).code, 0);
        ASSERT_TRUE(storage().remove(L"gone.txt"));
        ASSERT_EQ(storage().rename(L"old.tool", L"moved.tool").code, 0);
    };
    change();
    storage().discard_changes();
    EXPECT_EQ(names_on_disk(), (std::vector<std::wstring>{L"gone.txt", L"old.tool/", L"old.tool/tool.content",
                                                          L"toolbox.content"}));
    EXPECT_EQ(read(storage(), L"toolbox.content"), "toolbox.content");
    EXPECT_FALSE(storage().exists(L"new.tool"));
    EXPECT_TRUE(storage().exists(L"gone.txt"));
    // A commit after a discard has nothing left to write, so the file stays identical.
    ASSERT_EQ(storage().commit_changes().code, 0);
    EXPECT_EQ(file_bytes(file()), before);

    change();
    // Bound before the commit and kept open across it, to check both that pending changes stay
    // hidden and that the finished file is picked up later without a new initialize.
    zip_io other;
    ASSERT_TRUE(other.initialize(wide(file()), false));
    EXPECT_FALSE(other.exists(L"new.tool/tool.content")) << "nothing reaches the file before the commit";
    ASSERT_EQ(storage().commit_changes().code, 0);

    const std::vector<std::wstring> expected{L"empty.tool/", L"moved.tool/", L"moved.tool/tool.content",
                                             L"new.tool/tool.content", L"toolbox.content"};
    EXPECT_EQ(names_on_disk(), expected);
    zip_io reopened;
    ASSERT_TRUE(reopened.initialize(wide(file()), false));
    EXPECT_EQ(read(reopened, L"toolbox.content"), "{\"v\": 2}");
    // Relies on random_bytes giving the same data for the same size and seed as when the entry was
    // written.
    EXPECT_EQ(read(reopened, L"new.tool/tool.content"), zip_test::random_bytes(70000, 5));
    EXPECT_EQ(read(reopened, L"moved.tool/tool.content"), "old.tool/tool.content");
    EXPECT_TRUE(reopened.exists(L"empty.tool"));
    EXPECT_EQ(read(other, L"new.tool/tool.content"), zip_test::random_bytes(70000, 5))
        << "another storage notices the new file";
    expect_independent_readers_accept(file());
}

// Gives a few bytes, then fails as a device does.
class failing_source final : public std::streambuf {
protected:
    int_type underflow() override
    {
        // The second call throws. The read functions of an istream catch this and set badbit, so a
        // reader sees a broken stream and not a normal end of data.
        if (m_given)
            throw std::runtime_error("device gone");
        m_given = true;
        // Offers the whole array: the 15 characters of the text and its terminating zero, 16 bytes
        // in all.
        setg(m_bytes, m_bytes, m_bytes + sizeof m_bytes);
        return traits_type::to_int_type(m_bytes[0]);
    }

private:
    char m_bytes[16] = "partial content";
    bool m_given = false;
};

TEST_F(ZipIoTest, AFailedWriteIsReportedAndNeverCommitted)
{
    make_archive({L"toolbox.content", L"image.png"});
    ASSERT_TRUE(bind());
    const std::string before = file_bytes(file());

    failing_source buffer;
    std::istream source(&buffer);
    // The source breaks after its first bytes, so the copy has already begun an entry when the
    // error is reported.
    EXPECT_EQ(write_binary(storage(), L"new.png", source).code, 5);

    utbx::error_type error;
    {
        // The block ends the stream's life before the entry is read again and the commit is tried.
        const auto out = storage().open_write(L"toolbox.content", error, true);
        ASSERT_NE(out, nullptr);
        *out << "half";
        // Marks the stream as broken after some data went in, as a failed write would;
        // finish_entry must then report false.
        out->setstate(std::ios::badbit);
        EXPECT_FALSE(finish_entry(*out));
    }
    // The failed overwrite hides the old content too: the entry reads as missing until the changes
    // are discarded.
    EXPECT_EQ(read(storage(), L"toolbox.content"), std::nullopt);
    // One failed entry blocks the whole commit. The message names new.png, the first of the two
    // that failed, and the file keeps its old bytes.
    const utbx::error_type refused = storage().commit_changes();
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.message.find(L"new.png"), std::wstring::npos) << text::to_utf8(refused.message);
    EXPECT_EQ(file_bytes(file()), before);

    // Discarding forgets the failed entries, so the old content is readable again and the same
    // storage can write and commit normally.
    storage().discard_changes();
    EXPECT_EQ(read(storage(), L"toolbox.content"), "toolbox.content");
    EXPECT_EQ(write_text(storage(), L"toolbox.content", L"{}", true, false).code, 0);
    ASSERT_EQ(storage().commit_changes().code, 0);
    EXPECT_EQ(names_on_disk(), (std::vector<std::wstring>{L"image.png", L"toolbox.content"}));
    EXPECT_EQ(read(storage(), L"toolbox.content"), "{}");
}

// Never calls bind(), so the storage has no archive. Calls that report an error must ask for
// initialize, and the others must return false or an empty text.
TEST_F(ZipIoTest, WithoutAnArchiveEveryOperationFails)
{
    const outcome call_initialize{1, L"call initialize()"};
    utbx::error_type error;
    EXPECT_EQ(storage().path(), L"");
    EXPECT_FALSE(storage().exists(L"toolbox.content"));
    EXPECT_FALSE(storage().remove(L"toolbox.content"));
    EXPECT_EQ(storage().enumerate([](const std::wstring&) { return true; }, L""), L"");
    EXPECT_EQ(storage().open_read(L"toolbox.content", error), nullptr);
    EXPECT_EQ(of(error), call_initialize);
    EXPECT_EQ(storage().open_write(L"toolbox.content", error, true), nullptr);
    EXPECT_EQ(of(error), call_initialize);
    EXPECT_EQ(of(storage().make_directory(L"a.tool", false)), call_initialize);
    EXPECT_EQ(of(storage().rename(L"a.tool", L"b.tool")), call_initialize);
    // The commit answers with a message of its own rather than the one shared by the other calls.
    EXPECT_EQ(of(storage().commit_changes()), outcome(1, L"zip_io::commit_changes() internal error"));
    // Has no result to check; the call must simply return when there is no archive and nothing to
    // discard.
    storage().discard_changes();
}

}  // namespace
