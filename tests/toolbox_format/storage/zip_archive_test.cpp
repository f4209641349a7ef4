/*
 * Tests a ZIP archive class against real files in a scratch folder, from creating and opening
 * through pending changes to commit, discard and reload. The usual path is that a helper creates
 * and commits an archive, then a separate archive object opens the same file, so what it reads has
 * come through the disk. Further tests write raw bytes built by the support code, because the
 * archive's own writer would refuse such names or could not produce such damage. An entry's write
 * stream has to be closed before its data can be read or committed, and the helpers rely on that
 * order.
 */
#include "toolbox_format/storage/zip_archive.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolbox_format/storage/zip_test_support.h"

namespace {

using namespace lib_utbx::zip;
namespace fs = std::filesystem;
using zip_test::wide;

// GoogleTest builds a new fixture object for each test, so tests can reuse the same file names
// without sharing an archive object or a folder member.
class ZipArchiveTest : public ::testing::Test {
protected:
    // Only forms the path; nothing is created until a test writes there.
    fs::path file(const std::string& name = "a.zip") const { return m_folder.path() / name; }

    // The stream is destroyed on return, which closes the entry and makes it ready for a commit.
    // The result covers the state after the write itself, not anything that happens while closing.
    static bool write(archive& a, const std::wstring& name, const std::string& data)
    {
        auto out = a.open_entry_for_write(name);
        if (!out)
            return false;
        out->write(data.data(), static_cast<std::streamsize>(data.size()));
        return out->good();
    }

    // Keeps two failures apart: nullopt means no stream was given at all, while a result with
    // `bad` set means a stream opened but ended in error.
    static std::optional<zip_test::read_result> read(archive& a, const std::wstring& name)
    {
        auto in = a.open_entry_for_read(name);
        if (!in)
            return std::nullopt;
        return zip_test::read_all(*in);
    }

    static std::vector<std::wstring> names(const archive& a, std::wstring_view prefix = {})
    {
        std::vector<std::wstring> result;
        // Returning false asks for the next name, so the walk runs to its end; returning true
        // would stop it at that name.
        a.enumerate(prefix, [&](const std::wstring& name) {
            result.push_back(name);
            return false;
        });
        return result;
    }

    // An archive at `path` holding the entries, written and committed by the archive.
    void make_archive(const fs::path& path, const std::vector<std::pair<std::wstring, std::string>>& entries)
    {
        // Creation refuses a path that already exists, so callers must pass a new one. The ASSERT
        // macros need a function returning void and leave only this helper, not the calling test.
        ASSERT_TRUE(create_empty_archive(wide(path)));
        archive a;
        ASSERT_TRUE(a.open(wide(path)));
        for (const auto& [name, data] : entries)
            ASSERT_TRUE(write(a, name, data));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    }

    zip_test::scratch_folder m_folder;
};

TEST_F(ZipArchiveTest, EmptyFilesAndEmptyArchives)
{
    zip_test::put_file(file("zero.zip"), "");
    archive a;
    // A file of zero bytes counts as an archive without entries, although it holds no end record.
    EXPECT_TRUE(a.open(wide(file("zero.zip"))));
    EXPECT_TRUE(a.empty());

    ASSERT_TRUE(create_empty_archive(wide(file("new.zip"))));
    // An empty archive is the end record alone: 4 signature bytes and 18 zero bytes, 22 in all,
    // with entry counts, directory size, offset and comment length all zero.
    EXPECT_EQ(zip_test::file_bytes(file("new.zip")), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // The same object is opened on a second file, and its path must follow.
    EXPECT_TRUE(a.open(wide(file("new.zip"))));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.path(), wide(file("new.zip")));

    // An existing file is never replaced, whatever it holds.
    zip_test::put_file(file("data.bin"), "precious");
    EXPECT_FALSE(create_empty_archive(wide(file("data.bin"))));
    EXPECT_EQ(zip_test::file_bytes(file("data.bin")), "precious");
    // The parent folder does not exist, and creating an archive does not make it.
    EXPECT_FALSE(create_empty_archive(wide(file("missing/x.zip"))));
}

TEST_F(ZipArchiveTest, MissingFileFailsWithoutWaiting)
{
    archive a;
    int waits = 0;
    // Replaces the wait between attempts with a counter, so a retry would show as a nonzero count
    // instead of a slow test.
    a.set_retry_wait([&](std::chrono::milliseconds) { ++waits; });
    EXPECT_FALSE(a.open(wide(file("missing.zip"))));
    EXPECT_EQ(a.last_error().code, 5);
    EXPECT_TRUE(a.path().empty());
    EXPECT_EQ(waits, 0);
    // After the failed open there is no archive to hold pending changes, so additions are refused.
    EXPECT_FALSE(a.open_entry_for_write(L"x"));
    EXPECT_FALSE(a.add_directory(L"x"));
}

TEST_F(ZipArchiveTest, CommittedEntriesReadBackInAFreshArchive)
{
    // The data covers an empty entry, a single byte, a nested path, 1,048,576 random bytes that do
    // not shrink, and 70,000 equal bytes that shrink a lot. The last name also needs UTF-8
    // sequences of two and four bytes.
    const std::vector<std::pair<std::wstring, std::string>> entries = {
        {L"empty.txt", ""},
        {L"one", "1"},
        {L"box/tool1.tool/tool.content", R"({"type":"ScriptTool"})"},
        {L"box/big.bin", zip_test::random_bytes(1 << 20, 7)},
        {L"box/caf\u00e9 \U0001F600.json", std::string(70000, 'x')},
    };
    make_archive(file(), entries);
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    EXPECT_EQ(a.size(), entries.size());
    for (const auto& [name, data] : entries) {
        SCOPED_TRACE(text::to_utf8(name));
        const auto back = read(a, name);
        ASSERT_TRUE(back);
        EXPECT_FALSE(back->bad);
        EXPECT_EQ(back->data, data);
    }
    EXPECT_FALSE(read(a, L"absent"));
}

// Small entries come from reads of the file that reach ahead over the entries after them.
// Whatever order they are read in, each gives its own bytes; a stream still open keeps what it
// was reading; and a file replaced by another program, or by a commit, is read anew.
TEST_F(ZipArchiveTest, EntriesReadAheadComeFromTheFileAsItIsNow)
{
    // Stored as they are (random bytes do not deflate), they reach past several read-aheads.
    const auto entries_of = [](std::uint32_t seed, std::size_t size) {
        std::vector<std::pair<std::wstring, std::string>> entries;
        for (std::uint32_t i = 0; i < 16; ++i)
            entries.push_back({L"e" + std::to_wstring(10 + i), zip_test::random_bytes(size + i, seed + i)});
        return entries;
    };
    const auto first = entries_of(1, 40000);
    make_archive(file(), first);
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < first.size(); ++i)
        order.push_back(i);
    // The test comes before the decrement, so the body sees 15 down to 0 and the unsigned index is
    // not used after it wraps.
    for (std::size_t i = first.size(); i-- > 0;)
        order.push_back(i);
    // With 16 entries this adds 0, 14, 12, 10, 8, 6, 4, 2: one long jump forward, then steps back
    // that skip an entry.
    for (std::size_t i = 0; i < first.size(); i += 2)
        order.push_back((i * 7) % first.size());
    for (const std::size_t i : order) {
        SCOPED_TRACE(i);
        const auto back = read(a, first[i].first);
        ASSERT_TRUE(back);
        EXPECT_FALSE(back->bad);
        EXPECT_TRUE(back->data == first[i].second);  // random bytes: no diff printed
    }

    // Opened now but read only after the file has been replaced and other entries have been read,
    // so the stream must not depend on what the archive holds by then.
    auto held = a.open_entry_for_read(first[1].first);
    ASSERT_TRUE(held);
    // Another program's archive of the same names, other bytes and other sizes, put in place.
    const auto second = entries_of(100, 30000);
    make_archive(file("other.zip"), second);
    // The archive object is not opened again; the next read has to notice the new file by itself.
    fs::rename(file("other.zip"), file());
    // The first of them lies where the held entry's read-ahead reached in the old file.
    for (const std::size_t i : {std::size_t{2}, std::size_t{0}, std::size_t{15}}) {
        SCOPED_TRACE(i);
        const auto back = read(a, second[i].first);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->data == second[i].second);
    }
    const zip_test::read_result kept = zip_test::read_all(*held);
    EXPECT_FALSE(kept.bad);
    EXPECT_TRUE(kept.data == first[1].second);

    ASSERT_TRUE(a.remove_entry(second[3].first));
    ASSERT_TRUE(write(a, second[3].first, "committed"));
    ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    // Checks the rewritten entry and its two neighbours, which the commit had to carry over. The
    // first element must deduce to the same pair type as the others, or the braced list would have
    // no common type.
    for (const auto& [name, data] : {std::pair{second[3].first, std::string("committed")}, second[4], second[2]}) {
        SCOPED_TRACE(text::to_utf8(name));
        const auto back = read(a, name);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->data == data);
    }
}

TEST_F(ZipArchiveTest, EnumerateOffersAPrefixInNameOrder)
{
    // Given out of name order, with a file `b` beside names under `b/`, and `bb/1` to catch a
    // prefix match that ignores the slash.
    make_archive(file(), {{L"b/2", "x"}, {L"a/1", "x"}, {L"b/1", "x"}, {L"bb/1", "x"}, {L"b", "x"}});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(a.add_directory(L"b"));
    // The folder is listed before any commit and under its stored name `b/`. It sorts between `b`
    // and `b/1`, and `bb/1` comes last because `/` is lower than `b`.
    EXPECT_EQ(names(a), (std::vector<std::wstring>{L"a/1", L"b", L"b/", L"b/1", L"b/2", L"bb/1"}));
    EXPECT_EQ(names(a, L"b/"), (std::vector<std::wstring>{L"b/", L"b/1", L"b/2"}));
    // The visitor's first true ends the walk, and that name is the result; an empty string means
    // that no name was accepted.
    EXPECT_EQ(a.enumerate(L"b/", [](const std::wstring& n) { return n.ends_with(L"2"); }), L"b/2");
    EXPECT_EQ(a.enumerate(L"c", [](const std::wstring&) { return true; }), L"");
    EXPECT_EQ(a.find_entry([](const std::wstring& n) { return n.starts_with(L"bb"); }), L"bb/1");
    // A visitor that throws ends the walk; nothing crosses the archive's interface.
    EXPECT_EQ(a.enumerate(L"", [](const std::wstring&) -> bool { throw std::runtime_error("visitor"); }), L"");
    EXPECT_TRUE(a.contains(L"b/"));
    EXPECT_FALSE(a.contains(L"b/3"));
}

TEST_F(ZipArchiveTest, PendingAdditionReadsOnceItsStreamClosed)
{
    make_archive(file(), {});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    auto out = a.open_entry_for_write(L"new.txt");
    ASSERT_TRUE(out);
    *out << "fresh";
    // The name is taken as soon as the stream is opened, although the data cannot be read yet.
    EXPECT_TRUE(a.contains(L"new.txt"));
    EXPECT_FALSE(read(a, L"new.txt"));  // still being written
    EXPECT_FALSE(a.commit());
    EXPECT_FALSE(a.open_entry_for_write(L"new.txt"));  // the name is taken
    // Destroying the stream completes the entry; it then reads from the pending data without a
    // commit.
    out.reset();
    const auto back = read(a, L"new.txt");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->data, "fresh");
    EXPECT_FALSE(back->bad);
}

TEST_F(ZipArchiveTest, RemoveRules)
{
    make_archive(file(), {{L"loaded", "x"}});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    const std::string before = zip_test::file_bytes(file());

    ASSERT_TRUE(write(a, L"added", "y"));
    EXPECT_TRUE(a.remove_entry(L"added"));  // dropped, never reaches the file
    EXPECT_FALSE(a.contains(L"added"));
    EXPECT_FALSE(a.remove_entry(L"added"));

    // Asked twice, so that a refused removal which left a mark behind would show as success the
    // second time.
    EXPECT_FALSE(a.remove_entry(L"absent"));
    EXPECT_FALSE(a.remove_entry(L"absent"));

    // Unlike a dropped addition, a loaded entry is only marked until the commit, so removing it
    // again still succeeds and the file keeps its bytes.
    EXPECT_TRUE(a.remove_entry(L"loaded"));
    EXPECT_TRUE(a.remove_entry(L"loaded"));
    EXPECT_FALSE(a.contains(L"loaded"));
    EXPECT_FALSE(read(a, L"loaded"));
    EXPECT_EQ(zip_test::file_bytes(file()), before);

    // A name removed may be written anew; the commit keeps only the new data.
    ASSERT_TRUE(write(a, L"loaded", "replaced"));
    ASSERT_TRUE(a.commit());
    archive fresh;
    ASSERT_TRUE(fresh.open(wide(file())));
    EXPECT_EQ(fresh.size(), 1u);
    EXPECT_EQ(read(fresh, L"loaded")->data, "replaced");
}

TEST_F(ZipArchiveTest, RenameTakesEffectAtTheCommit)
{
    make_archive(file(), {{L"old/a", "1"}, {L"other", "2"}});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(a.add_directory(L"old"));
    ASSERT_TRUE(a.commit());
    ASSERT_TRUE(a.rename_entry(L"old/a", L"new/a"));
    // Until the commit the old name stays in the index and readable, while the new name is
    // reserved but not listed.
    EXPECT_TRUE(a.contains(L"old/a"));
    EXPECT_FALSE(a.contains(L"new/a"));
    EXPECT_EQ(read(a, L"old/a")->data, "1");

    EXPECT_FALSE(a.rename_entry(L"old/a", L"again"));    // renamed already
    EXPECT_FALSE(a.rename_entry(L"other", L"new/a"));    // target taken by a rename
    EXPECT_FALSE(a.rename_entry(L"other", L"old/"));     // taken, and a folder
    EXPECT_FALSE(a.rename_entry(L"other", L"../x"));     // not safe
    EXPECT_FALSE(a.rename_entry(L"absent", L"x"));
    EXPECT_FALSE(a.open_entry_for_write(L"new/a"));      // reserved for the rename

    ASSERT_TRUE(a.commit());
    EXPECT_FALSE(a.contains(L"old/a"));
    EXPECT_EQ(read(a, L"new/a")->data, "1");
    archive fresh;
    ASSERT_TRUE(fresh.open(wide(file())));
    // The folder entry `old/` is an entry of its own and stays, although the only file under it
    // has moved.
    EXPECT_EQ(names(fresh), (std::vector<std::wstring>{L"new/a", L"old/", L"other"}));
    EXPECT_EQ(read(fresh, L"new/a")->data, "1");
}

TEST_F(ZipArchiveTest, DiscardBringsTheIndexBack)
{
    make_archive(file(), {{L"a", "1"}, {L"b", "2"}});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    // One pending change of every kind, so the discard has to undo an addition, a folder, a
    // removal and a rename together.
    ASSERT_TRUE(write(a, L"c", "3"));
    ASSERT_TRUE(a.add_directory(L"d"));
    ASSERT_TRUE(a.remove_entry(L"a"));
    ASSERT_TRUE(a.rename_entry(L"b", L"e"));
    a.discard_pending();
    EXPECT_EQ(names(a), (std::vector<std::wstring>{L"a", L"b"}));
    const std::string before = zip_test::file_bytes(file());
    EXPECT_TRUE(a.commit());  // nothing pending: the file is not touched
    EXPECT_EQ(zip_test::file_bytes(file()), before);
}

TEST_F(ZipArchiveTest, ChangesOnDiskAreNoticedAndPendingChangesKept)
{
    make_archive(file(), {{L"shared", "v1"}, {L"gone", "x"}});
    archive mine;
    ASSERT_TRUE(mine.open(wide(file())));
    ASSERT_TRUE(write(mine, L"mine", "m"));
    ASSERT_TRUE(write(mine, L"both", "from mine"));
    // The pending removal concerns an entry that the other archive leaves in the file, so it must
    // still apply after the reload.
    ASSERT_TRUE(mine.remove_entry(L"shared"));

    archive theirs;
    ASSERT_TRUE(theirs.open(wide(file())));
    ASSERT_TRUE(write(theirs, L"theirs", "t"));
    ASSERT_TRUE(write(theirs, L"both", "from theirs"));
    ASSERT_TRUE(theirs.remove_entry(L"gone"));
    ASSERT_TRUE(theirs.commit());

    ASSERT_TRUE(mine.open(wide(file())));  // reloads, keeping what is pending
    // The file now holds `both`, `shared` and `theirs`. The pending changes hide `shared`, add
    // `mine` and put their own data over `both`; `gone` is absent because the other archive
    // removed it.
    EXPECT_EQ(names(mine), (std::vector<std::wstring>{L"both", L"mine", L"theirs"}));
    EXPECT_EQ(read(mine, L"both")->data, "from mine");
    ASSERT_TRUE(mine.commit());

    archive fresh;
    ASSERT_TRUE(fresh.open(wide(file())));
    EXPECT_EQ(names(fresh), (std::vector<std::wstring>{L"both", L"mine", L"theirs"}));
    EXPECT_EQ(read(fresh, L"both")->data, "from mine");
    EXPECT_EQ(read(fresh, L"theirs")->data, "t");
}

TEST_F(ZipArchiveTest, UnsafeNamesAreRefusedForWrites)
{
    make_archive(file(), {});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    // This array hides the fixture's `names` helper within the test. The name with a zero
    // character needs its explicit length, and 0xDFFF is a lone surrogate, which has no UTF-8
    // form.
    const std::wstring names[] = {
        L"", L".", L"..", L"../x", L"a/../b", L"a/./b", L"/abs", L"a//b", L"a/", L"C:/x", L"C:x", L"a\\b",
        std::wstring(L"a\0b", 3), std::wstring(1, static_cast<wchar_t>(0xDFFF)),
    };
    for (const std::wstring& name : names) {
        SCOPED_TRACE(text::to_utf8(name));
        EXPECT_FALSE(a.open_entry_for_write(name));
        EXPECT_EQ(a.last_error().code, 5);
        // As a file name `a/` is refused, but as a folder it is valid, so the folder check leaves
        // it out.
        if (name != L"a/") {
            EXPECT_FALSE(a.add_directory(name));
        }
    }
    EXPECT_TRUE(a.add_directory(L"folder/"));  // one trailing "/" may be given
    EXPECT_TRUE(a.contains(L"folder/"));
    // Given with or without the slash it is one and the same entry, so the second call is refused
    // and the size stays 1.
    EXPECT_FALSE(a.add_directory(L"folder"));
    EXPECT_EQ(a.size(), 1u);
}

// read_refused: no stream at all; read_fails: no stream, or one that ends bad.
enum class outcome { open_fails, read_refused, read_fails, reads };

// `expected` describes how far `first.txt` gets; `second.bin` has to read well in every row whose
// archive opens.
struct hostile_case {
    const char* label;
    std::string bytes;
    outcome expected;
};

// A valid archive of two entries, damaged in one way per row.
std::vector<hostile_case> hostile_cases()
{
    using namespace zip_test;
    // The run of equal bytes makes the entry deflate well, while the 500 random bytes keep the
    // compressed size large enough for the row that takes 20 from it.
    const std::string text = std::string(3000, 'a') + random_bytes(500, 9);
    const std::vector<raw_entry> valid = {deflated("first.txt", text), stored("second.bin", random_bytes(100, 10))};
    const raw_archive base = build_archive(valid);
    const std::size_t end = base.end_offset;
    const std::size_t central = base.central_offsets[0];
    const std::size_t local = base.local_offsets[0];

    std::vector<hostile_case> rows;
    // Every row starts from a new copy of the valid bytes, so damage does not add up. The offsets
    // taken from `base` hold for each copy until a change inserts bytes.
    const auto patched = [&](const char* label, outcome expected, auto change) {
        std::string bytes = base.bytes;
        change(bytes);
        rows.push_back({label, std::move(bytes), expected});
    };
    // Writes the same value to the local and the central header, so a row tests the value itself
    // and not a disagreement between the two.
    const auto both_headers = [&](std::string& b, std::size_t local_field, std::size_t central_field, std::uint32_t v) {
        patch_u32(b, local + local_field, v);
        patch_u32(b, central + central_field, v);
    };

    rows.push_back({"valid", base.bytes, outcome::reads});
    rows.push_back({"two bytes", "PK", outcome::open_fails});
    // Only 14 bytes, while an end record needs at least 22.
    rows.push_back({"short file holding the signature", std::string("PK\x05\x06", 4) + std::string(10, '\0'),
                    outcome::open_fails});
    rows.push_back({"truncated end record", base.bytes.substr(0, base.bytes.size() - 4), outcome::open_fails});
    rows.push_back({"no end record", base.bytes.substr(0, end), outcome::open_fails});
    patched("directory offset past the end", outcome::open_fails,
            [&](std::string& b) { patch_u32(b, end + 16, static_cast<std::uint32_t>(b.size())); });
    patched("directory offset into the data", outcome::open_fails, [&](std::string& b) { patch_u32(b, end + 16, 7); });
    patched("other disk", outcome::open_fails, [&](std::string& b) { patch_u16(b, end + 4, 1); });
    // Changes the count for this disk to 3 and leaves the total at 2. The next row sets both to 3,
    // so they agree but a third header is missing.
    patched("entry counts differ", outcome::open_fails, [&](std::string& b) { patch_u16(b, end + 8, 3); });
    patched("more entries claimed than written", outcome::open_fails, [&](std::string& b) {
        patch_u16(b, end + 8, 3);
        patch_u16(b, end + 10, 3);
    });
    patched("central signature damaged", outcome::open_fails,
            [&](std::string& b) { patch_u32(b, base.central_offsets[1], 0x02014B51); });
    patched("name runs past the directory", outcome::open_fails,
            [&](std::string& b) { patch_u16(b, central + 28, 0xFFFF); });
    // Bit 0x800 declares the name as UTF-8, and 0xFF occurs in no UTF-8 text. Offset 46 is where
    // the name starts in a central header.
    patched("name flagged UTF-8 but not UTF-8", outcome::open_fails, [&](std::string& b) {
        patch_u16(b, local + 6, 0x800);
        patch_u16(b, central + 8, 0x800);
        b[central + 46] = static_cast<char>(0xFF);
    });
    patched("central header runs into the end record", outcome::open_fails,
            [&](std::string& b) { patch_u16(b, base.central_offsets[1] + 32, 10); });
    // The last header's name or extra field takes bytes of the end record, which stays
    // where it is.
    patched("central name runs into the end record", outcome::open_fails,
            [&](std::string& b) { patch_u16(b, base.central_offsets[1] + 28, valid[1].name.size() + 10); });
    patched("central extra field runs into the end record", outcome::open_fails,
            [&](std::string& b) { patch_u16(b, base.central_offsets[1] + 30, 10); });
    patched("central header on another disk", outcome::open_fails,
            [&](std::string& b) { patch_u16(b, central + 34, 1); });
    patched("local offset past the data", outcome::open_fails,
            [&](std::string& b) { patch_u32(b, central + 42, 0x7FFFFFFF); });
    patched("huge compressed size", outcome::open_fails, [&](std::string& b) { both_headers(b, 18, 20, 0x7FFFFFF0); });
    // All ones is the ZIP mark for a value held in a ZIP64 field, unlike the merely huge size in
    // the row before.
    patched("ZIP64 sizes", outcome::open_fails, [&](std::string& b) { both_headers(b, 18, 20, 0xFFFFFFFF); });
    patched("ZIP64 directory offset", outcome::open_fails,
            [&](std::string& b) { patch_u32(b, end + 16, 0xFFFFFFFF); });
    // A ZIP64 locator names the disk and offset of the ZIP64 end record and the disk count.
    const auto zip64_locator = [](std::uint64_t record, std::uint32_t disks) {
        std::string locator;
        put32(locator, 0x07064B50);
        put32(locator, 0);
        put32(locator, static_cast<std::uint32_t>(record));
        put32(locator, static_cast<std::uint32_t>(record >> 32));
        put32(locator, disks);
        return locator;
    };
    // The ZIP64 record repeats the true entry count, directory size and directory offset, and the
    // locator gives the place where the record is inserted. Its size field counts what follows
    // that field: 56 bytes in all less 12 gives 44.
    patched("ZIP64 end record and locator", outcome::open_fails, [&](std::string& b) {
        std::string record;
        put32(record, 0x06064B50);
        put32(record, 44);  // the size of the rest, 64 bits
        put32(record, 0);
        put16(record, 45);
        put16(record, 45);
        record += std::string(8, '\0');  // disks
        for (int i = 0; i < 2; ++i) {
            put32(record, 2);  // entries
            put32(record, 0);
        }
        put32(record, static_cast<std::uint32_t>(end - central));
        put32(record, 0);
        put32(record, static_cast<std::uint32_t>(central));
        put32(record, 0);
        b.insert(end, record + zip64_locator(end, 1));
    });
    // Such bytes in front of a plain end record are the directory's last bytes, not a locator.
    patched("ZIP64 locator signature, disk count 0", outcome::reads,
            [&](std::string& b) { b.insert(end, zip64_locator(0, 0)); });
    // The offset leads to the first local header, whose signature is not that of a ZIP64 end
    // record.
    patched("ZIP64 locator pointing at no ZIP64 record", outcome::reads,
            [&](std::string& b) { b.insert(end, zip64_locator(local, 1)); });
    // The second directory entry takes over the first one's offset and compressed size, so both
    // claim the same bytes.
    patched("overlapping entries", outcome::open_fails, [&](std::string& b) {
        patch_u32(b, base.central_offsets[1] + 42, static_cast<std::uint32_t>(local));
        patch_u32(b, base.central_offsets[1] + 20, valid[0].compressed_size);
    });
    patched("local extra field pushes the data past the directory", outcome::read_refused, [&](std::string& b) {
        // The added length is everything from the second local header to the directory, plus one.
        // The first entry's data, which ended where the second began, would now end one byte
        // inside the directory. The directory is intact, so the archive still opens.
        patch_u16(b, local + 28, static_cast<std::uint16_t>(central - base.local_offsets[1] + 1));
    });
    patched("local signature damaged", outcome::read_fails, [&](std::string& b) { patch_u32(b, local, 0x04034B51); });
    // Differs only in case, so the comparison of the two names has to be exact.
    patched("local name differs", outcome::read_fails, [&](std::string& b) { b[local + 30] = 'F'; });
    // Just below the ZIP64 mark, so this is taken as a real size of nearly 4 GiB.
    patched("huge declared size", outcome::read_fails, [&](std::string& b) { both_headers(b, 22, 24, 0xFFFFFFF0); });
    // Deflate can expand by at most about 1032 to 1, so the declared size is one byte more than
    // that limit. For 600 compressed bytes it would be 619,201.
    patched("zip bomb ratio", outcome::read_fails, [&](std::string& b) {
        both_headers(b, 22, 24, valid[0].compressed_size * 1032 + 1);
    });
    patched("CRC mismatch", outcome::read_fails, [&](std::string& b) { both_headers(b, 14, 16, valid[0].crc ^ 1); });
    // Declares 3,499 bytes for a stream that yields 3,500.
    patched("size one short", outcome::read_fails, [&](std::string& b) { both_headers(b, 22, 24, valid[0].size - 1); });
    patched("deflate stream cut short", outcome::read_fails,
            [&](std::string& b) { both_headers(b, 18, 20, valid[0].compressed_size - 20); });
    // Neither method 0, stored, nor method 8, deflate; set in both headers so that they agree.
    patched("unknown method", outcome::read_fails, [&](std::string& b) {
        patch_u16(b, local + 8, 12);
        patch_u16(b, central + 10, 12);
    });
    patched("encrypted", outcome::read_fails, [&](std::string& b) {
        patch_u16(b, local + 6, 1);
        patch_u16(b, central + 8, 1);
    });
    {
        // Stored data near the end holding end-record signatures, one of them with
        // fields that pass every test a forward search would make.
        std::string fake_end;
        put32(fake_end, 0x06054B50);
        fake_end += std::string(18, '\0');
        // The first signature is followed by a disk number of 1. The second starts a complete
        // empty record, but its comment length of 0 does not reach the end of the file. The
        // explicit length 8 keeps the zero bytes in the literal.
        const std::string data = std::string("PK\x05\x06\x01\x00\x02\x00", 8) + fake_end + "tail";
        const raw_archive a = build_archive({deflated("first.txt", text), stored("second.bin", data)});
        rows.push_back({"false end records in the data", a.bytes, outcome::reads});
        // Not where a record without a comment would end, so the real one is preferred.
        const raw_archive c = build_archive(valid, fake_end + "xyz");
        rows.push_back({"false end record in the comment", c.bytes, outcome::reads});
        // A consistent record of an empty archive inside the data, whose comment reaches
        // exactly to the end of the file, as the real one does: the later one wins. Where
        // the data lies does not depend on its bytes, so a first build finds the place.
        const auto with_false_end = [&](std::uint16_t comment_length) {
            std::string record;
            put32(record, 0x06054B50);
            record += std::string(16, '\0');
            put16(record, comment_length);
            return build_archive({deflated("first.txt", text), stored("second.bin", record + "data after it")});
        };
        const raw_archive probe = with_false_end(0);
        // The false record lies before the real one, so the first match is the false one. Its
        // comment length is what remains after its 22 fixed bytes: in a file of 1,000 bytes with
        // the record at 600, that is 378, and 600 + 22 + 378 = 1,000.
        const std::size_t at = probe.bytes.find(std::string("PK\x05\x06", 4));
        const raw_archive e = with_false_end(static_cast<std::uint16_t>(probe.bytes.size() - at - 22));
        rows.push_back({"false end record whose comment reaches the end", e.bytes, outcome::reads});
    }
    return rows;
}

TEST_F(ZipArchiveTest, MalformedAndHostileArchivesFailCleanly)
{
    for (const hostile_case& row : hostile_cases()) {
        SCOPED_TRACE(row.label);
        // All rows use one path. The archive object belongs to the loop body and is gone before
        // the next row overwrites the file.
        const fs::path path = file(std::string("hostile.zip"));
        zip_test::put_file(path, row.bytes);
        archive a;
        const bool opened = a.open(wide(path));
        if (row.expected == outcome::open_fails) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(a.last_error().code, 5);
            EXPECT_FALSE(a.last_error().message.empty());
            EXPECT_TRUE(a.empty());
            continue;
        }
        ASSERT_TRUE(opened) << text::to_utf8(a.last_error().message);
        // Rows that open list both entries, even where reading the first one will fail.
        EXPECT_EQ(a.size(), 2u);
        auto in = a.open_entry_for_read(L"first.txt");
        // Counts both no stream and a stream that ends bad as a failed read; only `read_refused`
        // demands in addition that no stream was given.
        const bool read_ok = in && !zip_test::read_all(*in).bad;
        EXPECT_EQ(read_ok, row.expected == outcome::reads);
        if (row.expected == outcome::read_refused) {
            EXPECT_FALSE(in);
        }
        if (!in) {
            EXPECT_EQ(a.last_error().code, 5);
        }
        // Damage to the first entry must not spoil the second, read through the same archive
        // object.
        const auto second = read(a, L"second.bin");
        ASSERT_TRUE(second);
        EXPECT_FALSE(second->bad);
    }
}

TEST_F(ZipArchiveTest, UnsafeStoredNamesAreNotListed)
{
    using namespace zip_test;
    std::vector<raw_entry> entries;
    for (const char* name : {"../evil", "/abs", "a/../b", "C:/x", "a\\..\\b", "a//b", "ok/", "ok/file"})
        entries.push_back(stored(name, name));
    // The explicit length keeps the zero byte inside the name.
    entries.push_back(stored(std::string("nul\0x", 5), "n"));
    entries.push_back(stored("ok/file", "duplicate"));  // the first of equal names wins
    put_file(file(), build_archive(entries).bytes);
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    // Of the ten stored entries only two names are listed; the others are left out without making
    // the open fail.
    EXPECT_EQ(names(a), (std::vector<std::wstring>{L"ok/", L"ok/file"}));
    EXPECT_EQ(read(a, L"ok/file")->data, "ok/file");
    EXPECT_FALSE(read(a, L"../evil"));
    // A name left out of the index behaves as absent, so it can be neither read, removed nor
    // renamed.
    EXPECT_FALSE(a.remove_entry(L"../evil"));
    EXPECT_FALSE(a.rename_entry(L"/abs", L"x"));
}

}  // namespace
