/*
 * Commits changes to zip archives on disk and compares the resulting file with the one before, by
 * raw bytes and through other zip programs. A typical test makes an archive with the library,
 * Python or a command-line tool, opens it, queues writes, renames and removals, then commits.
 * stored_records slices the file into raw records for byte comparison, while the fixture's
 * describe runs Python's zipfile and parses its report into described_entry values. Hooks on the
 * archive inject failures at chosen steps, and the tests then check that the file, its folder and
 * the pending changes are as they were. Python 3, unzip, zip, 7z and a shell must be installed.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel_copy_calls.h"
#include "runtime_support/fakes.h"
#include "storage_fixtures.h"
#include "toolbox_format/storage/zip_archive.h"
#include "toolbox_format/storage/zip_test_support.h"

namespace {

using namespace lib_utbx::zip;
namespace fs = std::filesystem;
using zip_test::wide;

// Checks an archive with Python's zipfile (every CRC; local records back to back, each
// with the sizes and CRC of the directory in its header or, with the flag, in the data
// descriptor after its data; the directory, then the end record last) and
// prints one line per entry: name as UTF-8 hex, flags, method, size, CRC, and the data
// as hex when it is short.
constexpr const char* describe_script = R"(
import struct, sys, zipfile
path = sys.argv[1]
data = open(path, 'rb').read()
with zipfile.ZipFile(path) as z:
    bad = z.testzip()
    if bad is not None:
        sys.exit('bad entry ' + bad)
    pos = 0
    for info in sorted(z.infolist(), key=lambda i: i.header_offset):
        if info.header_offset != pos:
            sys.exit('gap before ' + info.filename)
        flags, = struct.unpack('<H', data[pos + 6:pos + 8])
        crc, csize, size, n, m = struct.unpack('<IIIHH', data[pos + 14:pos + 30])
        expected = (info.CRC, info.compress_size, info.file_size)
        if (crc, csize, size) != expected and not (flags & 8 and (crc, csize, size) == (0, 0, 0)):
            sys.exit('local header differs for ' + info.filename)
        pos += 30 + n + m + info.compress_size
        if flags & 8:
            if data[pos:pos + 4] == b'PK\x07\x08':
                pos += 4
            if struct.unpack('<III', data[pos:pos + 12]) != expected:
                sys.exit('data descriptor differs for ' + info.filename)
            pos += 12
    if pos != z.start_dir:
        sys.exit('gap before the directory')
    if data[-22:-18] != b'PK\x05\x06' or len(z.infolist()) != struct.unpack('<H', data[-12:-10])[0]:
        sys.exit('end record not last')
    for info in z.infolist():
        content = z.read(info)
        print(info.filename.encode().hex(), info.flag_bits, info.compress_type, info.file_size, info.CRC,
              content.hex() if len(content) <= 64 else '-', sep='\t')
)";

// Writes a toolbox-like archive the way other programs do; prints name and data as hex.
constexpr const char* foreign_script = R"(
import sys, zipfile
path, mode = sys.argv[1], sys.argv[2]
prefix = 'box/' if mode == 'prefix' else ''
entries = [('toolbox.content', b'{"alias": "box"}'),
           ('tool1.tool/', b''),
           ('tool1.tool/tool.content', b'{"type": "ScriptTool"}' * 40),
           ('tool1.tool/script.py', bytes(range(256)) * 9),
           ('empty.txt', b''),
           ('caf\u00e9.txt', '\u00e9t\u00e9'.encode())]
method = zipfile.ZIP_STORED if mode == 'stored' else zipfile.ZIP_DEFLATED
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(path, 'wb') as raw:
    target = Unseekable(raw) if mode == 'descriptor' else raw
    with zipfile.ZipFile(target, 'w', method) as z:
        for name, content in entries:
            z.writestr(prefix + name, content)
for name, content in entries:
    print((prefix + name).encode().hex(), content.hex(), sep='\t')
)";

// Compares an archive before and after a commit with Python's zipfile: every entry but the
// removed one keeps each header field and its data (encrypted ones read with the password,
// which also checks their check byte), the archive comment stays, and the added entry is
// the only new one.
constexpr const char* compare_script = R"(
import sys, zipfile
old_path, new_path, removed, added, password = sys.argv[1:6]
fields = ('orig_filename', 'comment', 'create_system', 'create_version', 'extract_version', 'reserved',
          'flag_bits', 'volume', 'compress_type', 'date_time', 'CRC', 'compress_size', 'file_size',
          'internal_attr', 'external_attr', 'extra')
problems = []
with zipfile.ZipFile(old_path) as old, zipfile.ZipFile(new_path) as new:
    if new.comment != old.comment:
        problems.append('archive comment %r became %r' % (old.comment, new.comment))
    kept = {i.orig_filename: i for i in new.infolist()}
    for before in old.infolist():
        if before.orig_filename == removed:
            continue
        after = kept.pop(before.orig_filename, None)
        if after is None:
            problems.append('lost ' + before.orig_filename)
            continue
        for field in fields:
            if getattr(before, field) != getattr(after, field):
                problems.append('%s: %s %r became %r' % (before.orig_filename, field, getattr(before, field),
                                                         getattr(after, field)))
        try:
            if new.read(after, password.encode()) != old.read(before, password.encode()):
                problems.append('data of ' + before.orig_filename)
        except Exception as e:
            problems.append('%s: %s' % (before.orig_filename, e))
    if sorted(kept) != [added]:
        problems.append('other entries: %r' % sorted(kept))
print('\n'.join(problems))
sys.exit(1 if problems else 0)
)";

// An archive's records by stored name: each local record whole (header, name, extra field,
// data and descriptor: everything up to the next record), each central header with its
// local-offset field blanked; and the archive comment.
struct stored_record {
    std::string local;
    std::string central;
};
struct stored_form {
    std::map<std::string, stored_record> records;
    std::string comment;
};

// Works backwards from the end record: it gives the directory's place, the directory gives names
// and local offsets, and the sorted offsets give the bounds of the local records. The 32-bit
// offset and 16-bit count are used as they stand, so an archive that keeps these in ZIP64 records
// cannot be sliced here. Names are map keys, so two entries of one name would collapse into one
// record.
stored_form stored_records(const std::string& bytes)
{
    using zip_test::read_u16;
    using zip_test::read_u32;
    stored_form form;
    // The last signature in the file is taken as the end record, so an archive comment must not
    // contain those four bytes. The record's fixed part is 22 bytes; whatever follows it is the
    // comment.
    const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos || end + 22 > bytes.size()) {
        ADD_FAILURE() << "no end record";
        return form;
    }
    form.comment = bytes.substr(end + 22);
    const std::size_t directory = read_u32(bytes, end + 16);
    std::vector<std::pair<std::size_t, std::string>> starts;  // {local offset, name}
    std::size_t at = directory;
    for (std::size_t i = 0; i < read_u16(bytes, end + 10); ++i) {
        // A central header is 46 fixed bytes followed by name, extra field and comment, whose
        // lengths stand at 28, 30 and 32. An 8-byte name with neither of the others gives 54,
        // which is also the step to the next header.
        const std::size_t length = 46u + read_u16(bytes, at + 28) + read_u16(bytes, at + 30) + read_u16(bytes, at + 32);
        std::string central = bytes.substr(at, length);
        // Removing or moving an earlier record shifts the later ones, so a kept entry's offset may
        // rightly change. With the field zeroed, the rest of the header can be compared for
        // equality.
        zip_test::patch_u32(central, 42, 0);
        const std::string name = bytes.substr(at + 46, read_u16(bytes, at + 28));
        starts.emplace_back(read_u32(bytes, at + 42), name);
        form.records[name].central = std::move(central);
        at += length;
    }
    // The directory need not list records in the order they lie in the file. Pairs compare by
    // offset first, so neighbours in the sorted list are neighbours on disk.
    std::sort(starts.begin(), starts.end());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A record ends where the next one starts, and the last one ends at the directory. With
        // offsets 0 and 50 and a directory at 120, the slices are 0 to 50 and 50 to 120. No length
        // field is consulted, so a data descriptor of unusual size is still captured whole.
        const std::size_t next = i + 1 < starts.size() ? starts[i + 1].first : directory;
        form.records[starts[i].second].local = bytes.substr(starts[i].first, next - starts[i].first);
    }
    return form;
}

// One row of describe_script's output after parsing. describe fills it by position, so the fields
// must stay in the order the script prints them.
struct described_entry {
    int flags = 0;
    int method = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    // Hex of the content when it is at most 64 bytes, otherwise a single "-", which unhex turns
    // into an empty string.
    std::string data_hex;
};

// Takes two digits at a time, so "6f6b" gives "ok", and an unpaired last character is dropped. A
// pair that does not start with a hex digit makes std::stoi throw.
std::string unhex(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Splits a script's output row into its columns, keeping empty ones.
std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, separator))
        fields.push_back(field);
    // std::getline reports no field after a final separator, so "ab<TAB>" would give one field
    // instead of two. An empty entry prints its data as nothing after the last tab, and the
    // callers check for exactly 6 or 2 fields.
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

// Gives a test its own scratch folder with a "data" subfolder for the archives. Scripts, source
// files and extracted files go beside "data", so folder_listing shows just the archives and
// whatever a commit leaves next to them.
class ZipCommitTest : public ::testing::Test {
protected:
    // Builds a path and creates nothing; most tests work on the default a.zip.
    fs::path file(const std::string& name = "a.zip") const { return m_folder.path() / "data" / name; }

    // m_folder is a member and so exists before this body runs. The subfolder has to be there
    // before a test creates an archive or lists the folder.
    ZipCommitTest() { fs::create_directory(m_folder.path() / "data"); }

    // Queues an entry as a pending change; the file on disk changes at the next commit. The stream
    // is released on return, which matters because a commit fails while an entry is still open for
    // writing. Empty data still creates an entry.
    static bool write(archive& a, const std::wstring& name, const std::string& data)
    {
        auto out = a.open_entry_for_write(name);
        if (!out)
            return false;
        out->write(data.data(), static_cast<std::streamsize>(data.size()));
        return out->good();
    }

    // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
    // that returns a string. After a failure it is already recorded, and the empty result lets the
    // caller go on.
    static std::string read(archive& a, const std::wstring& name)
    {
        auto in = a.open_entry_for_read(name);
        EXPECT_TRUE(in) << text::to_utf8(name);
        if (!in)
            return {};
        const auto result = zip_test::read_all(*in);
        EXPECT_FALSE(result.bad);
        return result.data;
    }

    // Gathers the listing in the order the archive enumerates it, which the tests expect to be
    // sorted by name whatever the order in the file.
    static std::vector<std::wstring> names(const archive& a)
    {
        std::vector<std::wstring> result;
        a.enumerate({}, [&](const std::wstring& name) {
            result.push_back(name);
            // False lets the enumeration go on to the next name; the tests rely on getting the
            // whole list.
            return false;
        });
        return result;
    }

    // Creates the archive and fills it in one commit, so the entries stand in the file in the
    // order given. A failed ASSERT leaves this helper but not the calling test, which then runs on
    // with the failure recorded.
    void make_archive(const fs::path& path, const std::vector<std::pair<std::wstring, std::string>>& entries)
    {
        ASSERT_TRUE(create_empty_archive(wide(path)));
        archive a;
        ASSERT_TRUE(a.open(wide(path)));
        for (const auto& [name, data] : entries)
            ASSERT_TRUE(write(a, name, data));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    }

    // Python's view of the archive by entry name (UTF-8), in directory order as a list.
    std::vector<std::pair<std::string, described_entry>> describe(const fs::path& path)
    {
        const auto result = zip_test::python(m_folder.path(), describe_script, zip_test::quoted(path));
        // The script exits with a message at the first inconsistency in the layout, so this one
        // status check covers CRCs, gaps, local headers, descriptors and the end record.
        EXPECT_EQ(result.status, 0) << result.output;
        std::vector<std::pair<std::string, described_entry>> entries;
        std::stringstream lines(result.output);
        std::string line;
        while (std::getline(lines, line)) {
            const auto f = split(line, '\t');
            // A row of another width is an error message rather than an entry. It is reported and
            // skipped, so the conversions below are not run on text that is no number.
            if (f.size() != 6) {
                ADD_FAILURE() << line;
                continue;
            }
            // A CRC can be as large as 4294967295, beyond the range of int, so it is read as
            // unsigned long and then narrowed. The name arrives as hex, so tabs or line breaks in
            // it cannot upset the columns.
            entries.emplace_back(unhex(f[0]), described_entry{std::stoi(f[1]), std::stoi(f[2]), std::stoull(f[3]),
                                                              static_cast<std::uint32_t>(std::stoul(f[4])), f[5]});
        }
        return entries;
    }

    // Runs three unrelated implementations, as they differ in what they tolerate, and reports on
    // all three even when the first one fails. No password is passed, so archives with encrypted
    // entries are tested with their own unzip call instead.
    static void expect_independent_readers_accept(const fs::path& path)
    {
        const auto python = zip_test::run("/usr/bin/python3 -m zipfile -t " + zip_test::quoted(path));
        EXPECT_EQ(python.status, 0) << python.output;
        // It names a damaged entry but still exits with 0.
        EXPECT_EQ(python.output.find("corrupted"), std::string::npos) << python.output;
        const auto unzip = zip_test::run("unzip -tq " + zip_test::quoted(path));
        EXPECT_EQ(unzip.status, 0) << unzip.output;
        // 1 would be a warning (headers it cannot account for, say), 2 an error.
        const auto seven = zip_test::run("7z t -bso0 -bsp0 " + zip_test::quoted(path));
        EXPECT_EQ(seven.status, 0) << seven.output;
    }

    // Directory iteration has no defined order, so a test that expects more than one file must
    // sort the result first.
    std::vector<std::string> folder_listing() const
    {
        std::vector<std::string> result;
        for (const auto& e : fs::directory_iterator(file().parent_path()))
            result.push_back(e.path().filename().string());
        return result;
    }

    zip_test::scratch_folder m_folder;
};

// The entries cover an empty file, a single byte, compressible and random data, and a name beyond
// ASCII. The directory is added in a second commit, so the six entries have been both written and
// carried over by the time they are inspected.
TEST_F(ZipCommitTest, WrittenArchivesPassIndependentReaders)
{
    const std::vector<std::pair<std::wstring, std::string>> entries = {
        {L"toolbox.content", R"({"alias":"box"})"},
        {L"empty.txt", ""},
        {L"one", "1"},
        {L"tool1.tool/tool.content", std::string(5000, '{')},
        {L"tool1.tool/big.bin", zip_test::random_bytes(300000, 11)},
        {L"caf\u00e9/\U0001F600.json", "{}"},
    };
    make_archive(file(), entries);
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(a.add_directory(L"tool1.tool"));
    ASSERT_TRUE(a.commit());

    const auto described = describe(file());
    // Six entries and the directory make seven. The carried-over ones come first in their old
    // order, which is why described[i] can be matched with entries[i].
    ASSERT_EQ(described.size(), entries.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [name, info] = described[i];
        EXPECT_EQ(name, text::to_utf8(entries[i].first));
        // Method 8 is deflate, expected here for the empty and the one-byte entry too.
        EXPECT_EQ(info.method, 8);
        EXPECT_EQ(info.flags, i == 5 ? 0x800 : 0);  // the UTF-8 flag only where it matters
        EXPECT_EQ(info.size, entries[i].second.size());
        EXPECT_EQ(info.crc, zip_test::crc_of(entries[i].second));
    }
    // add_directory was given the name without a slash; the stored name ends in one, which is how
    // zip marks a directory.
    EXPECT_EQ(described.back().first, "tool1.tool/");
    EXPECT_EQ(described.back().second.size, 0u);
    expect_independent_readers_accept(file());
}

// Runs one script in four modes: stored, deflated, written to a stream that cannot seek (which
// makes zipfile use data descriptors), and with "box/" before the names. Each archive is listed,
// read, changed by one removal and one addition, and then checked from outside.
TEST_F(ZipCommitTest, ForeignArchivesOpenAndKeepTheirEntries)
{
    // The script has no case named "deflated"; it is what results when none of the other modes
    // applies.
    for (const std::string mode : {"stored", "deflated", "descriptor", "prefix"}) {
        SCOPED_TRACE(mode);
        const fs::path path = file(mode + ".zip");
        const auto made = zip_test::python(m_folder.path(), foreign_script, zip_test::quoted(path) + " " + mode);
        ASSERT_EQ(made.status, 0) << made.output;
        // The map sorts by UTF-8 bytes, which is the same as code point order, so its keys double
        // as the expected sorted listing of the archive.
        std::map<std::string, std::string> expected;  // UTF-8 name to data
        std::stringstream lines(made.output);
        std::string line;
        while (std::getline(lines, line)) {
            const auto f = split(line, '\t');
            ASSERT_EQ(f.size(), 2u) << line;
            expected[unhex(f[0])] = unhex(f[1]);
        }

        archive a;
        ASSERT_TRUE(a.open(wide(path))) << text::to_utf8(a.last_error().message);
        std::vector<std::string> listed;
        for (const std::wstring& name : names(a))
            listed.push_back(text::to_utf8(name));
        std::vector<std::string> wanted;
        for (const auto& [name, data] : expected)
            wanted.push_back(name);
        EXPECT_EQ(listed, wanted);
        for (const auto& [name, data] : expected) {
            // The directory entry is listed but holds no data, so its content is not read.
            if (!name.ends_with("/")) {
                EXPECT_EQ(read(a, text::from_utf8(name)), data) << name;
            }
        }

        // In prefix mode the archive's names keep their "box/", so the changes below must address
        // entries by the full name.
        const std::string prefix = mode == "prefix" ? "box/" : "";
        ASSERT_TRUE(a.remove_entry(text::from_utf8(prefix + "empty.txt")));
        ASSERT_TRUE(write(a, text::from_utf8(prefix + "new.txt"), "added"));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
        // Mirrors the commit in the expectation. Six entries less one plus one is six again, so
        // the names are checked below as well as the count.
        expected.erase(prefix + "empty.txt");
        expected[prefix + "new.txt"] = "added";

        const auto described = describe(path);
        ASSERT_EQ(described.size(), expected.size());
        for (const auto& [name, info] : described) {
            SCOPED_TRACE(name);
            // Must come before expected[name], which would insert an empty value for an unknown
            // name and blur the failure.
            ASSERT_TRUE(expected.contains(name));
            // A kept entry keeps its flags, the data-descriptor flag included; a new one has none.
            EXPECT_EQ(info.flags & 0x8, mode == "descriptor" && !name.ends_with("new.txt") ? 0x8 : 0);
            EXPECT_EQ(info.size, expected[name].size());
            EXPECT_EQ(info.crc, zip_test::crc_of(expected[name]));
            // Kept data is not recompressed: in stored mode the old entries stay at method 0 while
            // the new one is deflated.
            EXPECT_EQ(info.method, name.ends_with("new.txt") ? 8 : mode == "stored" ? 0 : 8);
        }
        expect_independent_readers_accept(path);
    }
}

// Entries whose names climb out of the folder, start at the root or carry a drive letter are
// hidden from the listing, yet a commit must carry them over instead of silently dropping data.
TEST_F(ZipCommitTest, UnsafeStoredNamesSurviveACommitUnlisted)
{
    const auto made = zip_test::python(m_folder.path(), R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ['../evil', '/abs', 'a/../b', 'C:/x', 'ok.txt']:
        z.writestr(name, 'data of ' + name)
)", zip_test::quoted(file()));
    ASSERT_EQ(made.status, 0) << made.output;
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    EXPECT_EQ(names(a), std::vector<std::wstring>{L"ok.txt"});
    ASSERT_TRUE(write(a, L"new.txt", "n"));
    ASSERT_TRUE(a.commit());
    const auto described = describe(file());
    std::vector<std::string> kept;
    for (const auto& [name, info] : described)
        kept.push_back(name);
    // The hidden entries stay at their places in front of ok.txt, and the addition comes last.
    EXPECT_EQ(kept, (std::vector<std::string>{"../evil", "/abs", "a/../b", "C:/x", "ok.txt", "new.txt"}));
    EXPECT_EQ(unhex(described[0].second.data_hex), "data of ../evil");
}

// The order in the file is compared with the sorted listing, which differ on purpose. Of a, b and
// c, a is removed and b renamed, so c is the one record kept as it was and comes first; b2
// follows, then the added d2.
TEST_F(ZipCommitTest, EntriesAreWrittenKeptThenRenamedThenAdded)
{
    make_archive(file(), {{L"a", "1"}, {L"b", "2"}, {L"c", "3"}});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(write(a, L"d", "4"));
    ASSERT_TRUE(a.rename_entry(L"b", L"b2"));
    ASSERT_TRUE(a.rename_entry(L"d", L"d2"));  // a pending addition may be renamed too
    ASSERT_TRUE(a.remove_entry(L"a"));
    ASSERT_TRUE(a.commit());
    // The same archive object is usable right after the commit, without another open, and lists by
    // name.
    EXPECT_EQ(names(a), (std::vector<std::wstring>{L"b2", L"c", L"d2"}));
    EXPECT_EQ(read(a, L"b2"), "2");
    EXPECT_EQ(read(a, L"d2"), "4");
    const auto described = describe(file());
    ASSERT_EQ(described.size(), 3u);
    EXPECT_EQ(described[0].first, "c");
    EXPECT_EQ(described[1].first, "b2");
    EXPECT_EQ(described[2].first, "d2");
}

// Runs one commit per row with one failure in it, then checks four things: the error, the
// untouched file, no leftover beside it, and pending changes that are still there and can still be
// discarded.
TEST_F(ZipCommitTest, FailedCommitLeavesTheFileAndTheArchiveAsTheyWere)
{
    using storage_test::stream_faults;
    // step makes the fault hook answer false, stream swaps in an output stream that misbehaves,
    // and full_folder lets the step proceed after replacing the target so that the real rename
    // fails.
    enum class fault { step, stream, full_folder };
    struct row {
        const char* label;
        fault kind;
        archive::commit_step step = archive::commit_step::create;
        int fail_at = 0;  // the how-many-th time the step is asked
        stream_faults faults{};
    };
    const row rows[] = {
        {"create", fault::step, archive::commit_step::create, 1},
        {"first write", fault::step, archive::commit_step::write, 1},
        {"third write", fault::step, archive::commit_step::write, 3},
        // The stream takes a byte less and says it succeeded.
        {"third write short", fault::stream, {}, 0, {.short_at = 3}},
        {"flush", fault::step, archive::commit_step::flush, 1},
        {"flush refused by the device", fault::stream, {}, 0, {.fail_commit = true}},
        {"rename", fault::step, archive::commit_step::rename, 1},
        // Someone put a folder with a file in it at the archive's path after it was read.
        {"target became a full folder", fault::full_folder, archive::commit_step::rename, 1},
    };
    // Random bytes do not shrink, so the kept record stays near 400000 bytes and gives the commit
    // plenty to write. The rows that fail the third write need a commit with at least three; with
    // fewer, the fault would not fire and the commit would succeed.
    make_archive(file(), {{L"keep", zip_test::random_bytes(400000, 12)}, {L"gone", "x"}});
    const std::string before = zip_test::file_bytes(file());
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        archive a;
        ASSERT_TRUE(a.open(wide(file())));
        ASSERT_TRUE(write(a, L"new", std::string(1000, 'n')));
        ASSERT_TRUE(a.remove_entry(L"gone"));
        int asked = 0;
        // The hook works on the object it is given, as counted.commits below shows, so the row
        // needs a modifiable copy that lives through the commit.
        stream_faults faults = r.faults;
        if (r.kind == fault::stream) {
            a.set_stream_hook(storage_test::faulty_stream::hook(faults));
        } else {
            a.set_fault_hook([&](archive::commit_step step) {
                // The short circuit counts asks of the row's own step and ignores the others. With
                // fail_at 3, the first two asks leave asked at 1 and 2 and pass; the third matches
                // and fails.
                if (step != r.step || ++asked != r.fail_at)
                    return true;
                if (r.kind == fault::step)
                    return false;
                // Done at the rename step, when the new file is already written, and then the hook
                // answers true: the error has to come from the file system itself.
                storage_test::turn_into_full_folder(file());
                return true;
            });
        }
        EXPECT_FALSE(a.commit());
        EXPECT_EQ(a.last_error().code, 5);
        // The commit's temporary file lives in this folder, so a single name shows that it was
        // removed. In the full-folder row, a.zip is the folder now standing there.
        EXPECT_EQ(folder_listing(), std::vector<std::string>{"a.zip"});
        if (r.kind == fault::full_folder) {
            EXPECT_NE(a.last_error().message.find(L"cannot replace"), std::wstring::npos);
            EXPECT_EQ(zip_test::file_bytes(file() / "inside"), "inside");
            // Puts the original bytes back, since the checks below and the next rows expect an
            // ordinary archive at this path.
            fs::remove_all(file());
            zip_test::put_file(file(), before);
        }
        EXPECT_EQ(zip_test::file_bytes(file()), before);
        // The failed commit has not dropped the pending changes: gone is still hidden, and new is
        // still listed and readable.
        EXPECT_EQ(names(a), (std::vector<std::wstring>{L"keep", L"new"}));
        EXPECT_EQ(read(a, L"new"), std::string(1000, 'n'));

        // Discarding returns to what was loaded. Reading gone again shows that its record in the
        // file can still be reached.
        a.discard_pending();
        EXPECT_EQ(names(a), (std::vector<std::wstring>{L"gone", L"keep"}));
        EXPECT_EQ(read(a, L"gone"), "x");
    }
    // A commit that succeeds flushes its new file to the device once, before the rename.
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(a.remove_entry(L"gone"));
    // Left at its defaults it injects nothing and just counts the flushes.
    stream_faults counted;
    a.set_stream_hook(storage_test::faulty_stream::hook(counted));
    bool flushed_before_rename = false;
    // Samples the counter at the moment the rename is asked for. Checking the count after the
    // commit alone would not tell a flush before the rename from one after it.
    a.set_fault_hook([&](archive::commit_step step) {
        if (step == archive::commit_step::rename)
            flushed_before_rename = counted.commits == 1;
        return true;
    });
    ASSERT_TRUE(a.commit());
    EXPECT_EQ(counted.commits, 1);
    EXPECT_TRUE(flushed_before_rename);
    EXPECT_EQ(names(a), std::vector<std::wstring>{L"keep"});
}

// Takes write permission from the folder rather than the file, since a commit creates its new file
// beside the archive and renames it into place.
TEST_F(ZipCommitTest, UnwritableFolderLeavesTheFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root; the injected failures cover this";
    make_archive(file(), {{L"keep", "k"}});
    const std::string before = zip_test::file_bytes(file());
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(write(a, L"new", "n"));
    // Read and execute still allow the folder to be listed and the archive opened, so creating the
    // new file is what fails.
    fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(a.commit());
    // Restored before anything is checked, so that the second commit can write and the folder's
    // contents can be removed afterwards.
    fs::permissions(file().parent_path(), fs::perms::owner_all);
    EXPECT_EQ(zip_test::file_bytes(file()), before);
    // The same pending addition goes through once the obstacle is gone, with no need to queue it
    // again.
    EXPECT_TRUE(a.commit());
}

// An open entry stream blocks the commit, because its data is not complete. The refusal must harm
// neither the file nor the stream.
TEST_F(ZipCommitTest, CommitFailsWhileAnEntryIsBeingWritten)
{
    make_archive(file(), {{L"keep", "k"}});
    const std::string before = zip_test::file_bytes(file());
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    auto out = a.open_entry_for_write(L"new");
    *out << "partial";
    EXPECT_FALSE(a.commit());
    EXPECT_EQ(zip_test::file_bytes(file()), before);
    // Closing the stream completes the entry. The bytes sent before the refused commit are part of
    // it, as the read below shows.
    out.reset();
    EXPECT_TRUE(a.commit());
    EXPECT_EQ(read(a, L"new"), "partial");
}

// A commit replaces the file by a rename, which by itself would put a regular file where the link
// stands and give it the mode of a newly made file. The test opens through the link and checks the
// link and its target separately.
TEST_F(ZipCommitTest, ModeAndSymbolicLinkAreKept)
{
    make_archive(file("real.zip"), {{L"a", "1"}});
    // Mode 0640 differs from the 0644 that a new file commonly gets under a umask of 022, so a
    // match is unlikely to be luck.
    fs::permissions(file("real.zip"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link's target is relative and resolves in the folder that holds the link.
    fs::create_symlink("real.zip", file("link.zip"));
    archive a;
    ASSERT_TRUE(a.open(wide(file("link.zip"))));
    ASSERT_TRUE(write(a, L"b", "2"));
    ASSERT_TRUE(a.commit());
    EXPECT_TRUE(fs::is_symlink(file("link.zip")));
    EXPECT_EQ(fs::status(file("real.zip")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    archive fresh;
    ASSERT_TRUE(fresh.open(wide(file("real.zip"))));
    EXPECT_EQ(names(fresh), (std::vector<std::wstring>{L"a", L"b"}));
}

// The end record counts entries in 16 bits, so 65535 is the most it can express. The test commits
// exactly that many and then tries one more.
TEST_F(ZipCommitTest, NoMoreEntriesThanTheFormatCounts)
{
    make_archive(file(), {});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    for (int i = 0; i < 0xFFFF; ++i)
        ASSERT_TRUE(a.add_directory(L"f" + std::to_wstring(i)));
    ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    // A second object loads the archive from disk, so the size checked is the one that was stored
    // and not the one the writer remembers.
    archive full;
    ASSERT_TRUE(full.open(wide(file())));
    EXPECT_EQ(full.size(), 0xFFFFu);

    const std::string before = zip_test::file_bytes(file());
    // Queueing the entry succeeds; the limit is applied by the commit, which must leave the file
    // alone.
    ASSERT_TRUE(full.add_directory(L"one more"));
    EXPECT_FALSE(full.commit());
    EXPECT_EQ(zip_test::file_bytes(file()), before);
}

// Archives made by zip and 7z carry extra fields, Unix modes, comments, encrypted data and
// unflagged names that this library does not write in the same way. One entry is removed and one
// added, and everything else must match byte for byte, then pass Python and unzip.
TEST_F(ZipCommitTest, ArchivesOfOtherZipToolsKeepEveryKeptRecord)
{
    const fs::path source = m_folder.path() / "source";
    fs::create_directory(source);
    const std::string secret = "the password guards this line\n";
    zip_test::put_file(source / "gone.txt", "removed by the commit");
    zip_test::put_file(source / "run.sh", "#!/bin/sh\necho run\n");
    fs::permissions(source / "run.sh", fs::perms(0755));
    zip_test::put_file(source / "plain.txt", std::string(3000, 'p'));
    // The byte E9 followed by a dot is not valid UTF-8, so this name cannot be taken for UTF-8
    // when it is read back.
    zip_test::put_file(source / "caf\xE9.txt", "Latin-1 name");
    zip_test::put_file(source / "ünï.txt", "UTF-8 name");
    zip_test::put_file(source / "secret.txt", secret);
    // label also forms the file names, such as Info-ZIP.zip and Info-ZIP-original.zip, so it must
    // be usable in a path.
    struct maker {
        const char* label;
        std::string commands;  // run in the source folder; ARCHIVE stands for the archive
        // The listing expected after opening, in sorted order and as decoded wide names.
        std::vector<std::wstring> names;
    };
    const maker makers[] = {
        {"Info-ZIP",
         "zip -q ARCHIVE gone.txt run.sh plain.txt 'caf\xE9.txt' 'ünï.txt' && zip -q -P secret ARCHIVE secret.txt && "
         "printf 'made by hand' | zip -q -z ARCHIVE",
         // Without the UTF-8 flag: code page 437 when not UTF-8, as Info-ZIP on UTF-8 systems writes.
         {L"caf\u0398.txt", L"gone.txt", L"plain.txt", L"run.sh", L"secret.txt", L"\u00fcn\u00ef.txt"}},
        {"7-Zip",
         "7z a -tzip -bso0 -bsp0 ARCHIVE gone.txt run.sh plain.txt 'ünï.txt' && "
         "7z a -tzip -bso0 -bsp0 -psecret ARCHIVE secret.txt",
         {L"gone.txt", L"plain.txt", L"run.sh", L"secret.txt", L"\u00fcn\u00ef.txt"}},
    };
    for (const maker& m : makers) {
        SCOPED_TRACE(m.label);
        const fs::path path = file(std::string(m.label) + ".zip");
        const fs::path original = file(std::string(m.label) + "-original.zip");
        std::string commands = m.commands;
        // Replaces each occurrence and searches again from the start, so the loop ends only if the
        // archive's own path does not contain the word ARCHIVE.
        for (std::size_t at; (at = commands.find("ARCHIVE")) != std::string::npos;)
            commands.replace(at, 7, zip_test::quoted(path));
        // The UTF-8 locale settles how the tools interpret the names on the command line, whatever
        // the environment of the test run.
        const auto made = zip_test::run("export LC_ALL=C.UTF-8 && cd " + zip_test::quoted(source) + " && " + commands);
        ASSERT_EQ(made.status, 0) << made.output;
        // The commit replaces path, so the state before it has to be copied aside for the
        // comparisons.
        fs::copy_file(path, original);

        archive a;
        ASSERT_TRUE(a.open(wide(path))) << text::to_utf8(a.last_error().message);
        EXPECT_EQ(names(a), m.names);
        ASSERT_TRUE(a.remove_entry(L"gone.txt"));
        ASSERT_TRUE(write(a, L"new.txt", "added"));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);

        // The raw comparison covers bytes that a zip library would not report, such as the local
        // extra fields, and the encrypted data as stored.
        const stored_form before = stored_records(zip_test::file_bytes(original));
        const stored_form after = stored_records(zip_test::file_bytes(path));
        EXPECT_EQ(after.comment, before.comment);
        EXPECT_EQ(after.records.size(), before.records.size());  // one removed, one added
        for (const auto& [name, record] : before.records) {
            SCOPED_TRACE(name);
            if (name == "gone.txt")
                continue;
            ASSERT_TRUE(after.records.contains(name));
            EXPECT_EQ(after.records.at(name).local, record.local);
            EXPECT_EQ(after.records.at(name).central, record.central);
        }
        // The arguments are the old and new archive, the removed name, the added name and the
        // password, in the order the script unpacks them.
        const auto compared = zip_test::python(m_folder.path(), compare_script,
                                               zip_test::quoted(original) + " " + zip_test::quoted(path) +
                                                   " gone.txt new.txt secret");
        EXPECT_EQ(compared.status, 0) << compared.output;
        // Passes the password so that the encrypted entry is tested along with the rest.
        const auto tested = zip_test::run("unzip -t -P secret " + zip_test::quoted(path));
        EXPECT_EQ(tested.status, 0) << tested.output;  // 1 would be a warning
        const fs::path out = m_folder.path() / (std::string(m.label) + "-extracted");
        const auto extracted =
            zip_test::run("unzip -q -P secret " + zip_test::quoted(path) + " -d " + zip_test::quoted(out));
        EXPECT_EQ(extracted.status, 0) << extracted.output;
        // The mode travels in the external attributes of the central header, so the extracted
        // script is executable only if the commit kept them.
        EXPECT_EQ(fs::status(out / "run.sh").permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_EQ(zip_test::file_bytes(out / "secret.txt"), secret);

        // Renamed, an entry keeps all but its name: an encrypted one still passes its check.
        ASSERT_TRUE(a.rename_entry(L"secret.txt", L"hidden.txt"));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
        EXPECT_EQ(zip_test::run("unzip -p -P secret " + zip_test::quoted(path) + " hidden.txt").output, secret);
    }
}

TEST_F(ZipCommitTest, KeptRecordsKeepDataDescriptorsOfEveryForm)
{
    // Each archive holds a record whose data descriptor is not the plain one that goes with
    // the directory's values; the other readers accept it as it is, and so must the
    // archive after a commit that keeps the record, and after one that renames it.
    struct row {
        const char* label;
        std::string command;  // makes ARCHIVE
        std::wstring kept;    // the entry of that record
        std::string data;
    };
    // Writes two entries to a stream that cannot seek, then changes the CRC in the first data
    // descriptor it finds, 4 bytes past the signature. XOR with a nonzero constant is sure to give
    // another value, while the directory keeps the right one.
    const std::string patch_crc = R"(
import struct, sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(sys.argv[1], 'wb') as raw, zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('kept.txt', b'first entry data\n' * 3)
    z.writestr('other.txt', b'second\n')
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.index(b'PK\x07\x08') + 4
data[at:at + 4] = struct.pack('<I', struct.unpack('<I', data[at:at + 4])[0] ^ 0x5A5A5A5A)
open(sys.argv[1], 'wb').write(data)
)";
    // The row's shell command needs the script as a file. It goes outside "data", apart from the
    // archives.
    zip_test::put_file(m_folder.path() / "patch_crc.py", patch_crc);
    // Info-ZIP names an entry read from standard input "-", which is why the first row looks for
    // that name.
    const row rows[] = {
        // Written into a pipe, a stream of unknown length: ZIP64 sizes in the local header's
        // extra field and a descriptor of 24 bytes, while the directory holds 32-bit values.
        {"Info-ZIP into a pipe", "printf 'hello world\\n' | zip -q - - | cat > ARCHIVE", L"-", "hello world\n"},
        {"descriptor CRC differs from the directory's",
         "/usr/bin/python3 " + zip_test::quoted(m_folder.path() / "patch_crc.py") + " ARCHIVE", L"kept.txt",
         std::string("first entry data\n").append("first entry data\nfirst entry data\n")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // The first ten characters tell the rows apart: "Info-ZIP i" and "descriptor". The first
        // contains a space, so the path is quoted wherever it enters a command.
        const fs::path path = file(std::string(r.label).substr(0, 10) + ".zip");
        const fs::path original = file(std::string(r.label).substr(0, 10) + "-original.zip");
        std::string command = r.command;
        command.replace(command.find("ARCHIVE"), 7, zip_test::quoted(path));
        const auto made = zip_test::run(command);
        ASSERT_EQ(made.status, 0) << made.output;
        fs::copy_file(path, original);
        // Establishes that the readers accept the unusual descriptor before the commit, so a
        // refusal afterwards points to the commit.
        expect_independent_readers_accept(original);

        archive a;
        ASSERT_TRUE(a.open(wide(path))) << text::to_utf8(a.last_error().message);
        // Reading must succeed although the descriptor disagrees with the directory or has the
        // longer form.
        EXPECT_EQ(read(a, r.kept), r.data);
        ASSERT_TRUE(write(a, L"new.txt", "added"));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
        const stored_form before = stored_records(zip_test::file_bytes(original));
        const stored_form after = stored_records(zip_test::file_bytes(path));
        // Nothing is removed here, so the count grows by the one added entry.
        EXPECT_EQ(after.records.size(), before.records.size() + 1);
        for (const auto& [name, record] : before.records) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(after.records.contains(name));
            EXPECT_EQ(after.records.at(name).local, record.local);
            EXPECT_EQ(after.records.at(name).central, record.central);
        }
        expect_independent_readers_accept(path);

        // Renamed, the record keeps everything after its name, the descriptor included.
        ASSERT_TRUE(a.rename_entry(r.kept, L"renamed.txt"));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
        // Taken from the records before the first commit, so the comparison below spans both
        // commits.
        const std::string& moved = before.records.at(text::to_utf8(r.kept)).local;
        const stored_form renamed = stored_records(zip_test::file_bytes(path));
        ASSERT_TRUE(renamed.records.contains("renamed.txt"));
        // A local record starts with 30 fixed bytes and the name. For "kept.txt" the comparison
        // starts at 38 and for "-" at 31, leaving extra field, data and descriptor, which must end
        // the renamed record unchanged.
        EXPECT_TRUE(renamed.records.at("renamed.txt").local.ends_with(moved.substr(30 + text::to_utf8(r.kept).size())));
        expect_independent_readers_accept(path);
        archive fresh;
        ASSERT_TRUE(fresh.open(wide(path)));
        EXPECT_EQ(read(fresh, L"renamed.txt"), r.data);
        EXPECT_EQ(read(fresh, L"new.txt"), "added");
    }
}

// Two commits in a row on one archive object: the second works from the positions the first one
// left behind. The raw records are compared after each, so an offset gone wrong in between shows
// up as differing bytes.
TEST_F(ZipCommitTest, KeptRecordsAreCopiedByteForByteThroughSuccessiveCommits)
{
    // Written without seeking, so that every record has a data descriptor; large records
    // take several pieces of a copy, small ones share one.
    const auto made = zip_test::python(m_folder.path(), R"(
import random, sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
rng = random.Random(3)
with open(sys.argv[1], 'wb') as raw, zipfile.ZipFile(Unseekable(raw), 'w') as z:
    for i in range(8):
        method = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
        size = 300000 if i in (2, 5) else 200 + i
        z.writestr('e%d.bin' % i, rng.randbytes(size), method)
)", zip_test::quoted(file()));
    ASSERT_EQ(made.status, 0) << made.output;
    // Compares the records of before with those of after, skipping the one named gone. An ASSERT
    // inside ends just this lambda, so the test itself goes on.
    const auto expect_kept = [](const stored_form& before, const stored_form& after, const std::string& gone) {
        for (const auto& [name, record] : before.records) {
            SCOPED_TRACE(name);
            if (name == gone)
                continue;
            ASSERT_TRUE(after.records.contains(name));
            EXPECT_EQ(after.records.at(name).local, record.local);
            EXPECT_EQ(after.records.at(name).central, record.central);
        }
    };
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    // Read before any change and compared at the end, so the content is followed through both
    // commits as well as the stored bytes.
    const std::string e6 = read(a, L"e6.bin");
    const stored_form original = stored_records(zip_test::file_bytes(file()));

    // Taking a record out of the middle leaves kept records on both sides of a gap, and those
    // behind it move towards the start of the file.
    ASSERT_TRUE(a.remove_entry(L"e3.bin"));
    ASSERT_TRUE(write(a, L"new1.txt", "one"));
    ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    const stored_form first = stored_records(zip_test::file_bytes(file()));
    // Eight entries less e3.bin plus new1.txt are eight again.
    EXPECT_EQ(first.records.size(), original.records.size());
    expect_kept(original, first, "e3.bin");
    expect_independent_readers_accept(file());

    // The records' extents are known now: nothing is read before the copy. A rename in the
    // middle splits the span.
    ASSERT_TRUE(a.rename_entry(L"e4.bin", L"renamed.bin"));
    ASSERT_TRUE(write(a, L"new2.txt", "two"));
    ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    const stored_form second = stored_records(zip_test::file_bytes(file()));
    // e4.bin is skipped, as it now has a new name and header; its remaining bytes are compared
    // separately.
    expect_kept(first, second, "e4.bin");
    ASSERT_TRUE(second.records.contains("renamed.bin"));
    // Renamed, a record keeps its data and descriptor after the new name.
    const std::string& moved = first.records.at("e4.bin").local;
    // 30 fixed header bytes plus the 6 characters of "e4.bin" leave what follows the name.
    EXPECT_TRUE(second.records.at("renamed.bin").local.ends_with(moved.substr(30 + 6)));
    expect_independent_readers_accept(file());

    archive fresh;
    ASSERT_TRUE(fresh.open(wide(file())));
    // Eight original entries less e3.bin, with e4.bin under its new name, and two additions make
    // nine, sorted by name rather than by position.
    EXPECT_EQ(names(fresh), (std::vector<std::wstring>{L"e0.bin", L"e1.bin", L"e2.bin", L"e5.bin", L"e6.bin",
                                                       L"e7.bin", L"new1.txt", L"new2.txt", L"renamed.bin"}));
    EXPECT_EQ(read(fresh, L"e6.bin"), e6);
    EXPECT_EQ(read(fresh, L"new2.txt"), "two");
}

// The records a commit keeps reach the new file by the kernel's copy, every byte of them, and
// by sendfile or by Read and Write where the kernel refuses; whichever way, they come out as
// they were and the archive passes the independent readers.
TEST_F(ZipCommitTest, KeptRecordsReachTheNewFileByTheKernelOrTheFallbackAsTheyWere)
{
    struct row {
        platform_test::kernel_copy_plan plan;
        bool by_range;
        bool by_sendfile;
    };
    // The errors are ones the real calls give: EXDEV for a copy across file systems, ENOSYS for a
    // call the kernel lacks, and EINVAL where sendfile does not support the files.
    const row rows[] = {
        {{"copy_file_range"}, true, false},
        {{"sendfile where copy_file_range is refused", 1, EXDEV}, false, true},
        {{"read and write where both are refused", 1, ENOSYS, 1, EINVAL}, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.plan.name);
        // The previous row's commit replaced the archive. With its fixed seed, the script builds
        // the same entries again for each row.
        fs::remove(file());
        // With data descriptors, and records large enough to take several pieces of a copy.
        const auto made = zip_test::python(m_folder.path(), R"(
import random, sys, zipfile
class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
rng = random.Random(7)
with open(sys.argv[1], 'wb') as raw, zipfile.ZipFile(Unseekable(raw), 'w') as z:
    for i in range(6):
        method = zipfile.ZIP_STORED if i % 2 else zipfile.ZIP_DEFLATED
        z.writestr('e%d.bin' % i, rng.randbytes(200000 if i in (1, 4) else 300 + i), method)
)",
                                            zip_test::quoted(file()));
        ASSERT_EQ(made.status, 0) << made.output;
        const stored_form before = stored_records(zip_test::file_bytes(file()));
        // Sums whole local records, headers and descriptors included, except the one to be
        // removed.
        std::size_t kept_bytes = 0;
        for (const auto& [name, record] : before.records) {
            if (name != "e2.bin")
                kept_bytes += record.local.size();
        }
        archive a;
        ASSERT_TRUE(a.open(wide(file())));
        ASSERT_TRUE(a.remove_entry(L"e2.bin"));
        ASSERT_TRUE(write(a, L"added.txt", "added"));
        {
            // The block confines the counters to the commit, so the file reads and external tools
            // that follow are outside the count.
            platform_test::kernel_copy_calls calls(r.plan);
            ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
            // Equality cuts both ways: a smaller count would mean that some kept bytes went
            // another way, a larger one that the added entry or the directory went through this
            // call too.
            EXPECT_EQ(calls.range_bytes, r.by_range ? kept_bytes : 0u);
            EXPECT_EQ(calls.sendfile_bytes, r.by_sendfile ? kept_bytes : 0u);
        }
        const stored_form after = stored_records(zip_test::file_bytes(file()));
        EXPECT_EQ(after.records.size(), before.records.size());
        for (const auto& [name, record] : before.records) {
            SCOPED_TRACE(name);
            if (name == "e2.bin") {
                EXPECT_FALSE(after.records.contains(name));
                continue;
            }
            ASSERT_TRUE(after.records.contains(name));
            EXPECT_EQ(after.records.at(name).local, record.local);
            EXPECT_EQ(after.records.at(name).central, record.central);
        }
        expect_independent_readers_accept(file());
        archive fresh;
        ASSERT_TRUE(fresh.open(wide(file())));
        EXPECT_EQ(read(fresh, L"added.txt"), "added");
    }
}

// After a commit the archive goes on with a listing it has updated itself. Comparing it with a
// newly loaded archive shows whether removals, additions, a rename and another writer's entry were
// all worked in correctly.
TEST_F(ZipCommitTest, AfterACommitTheArchiveListsWhatAFreshLoadLists)
{
    // Few changes and many: names leave and join the order by search or by a merge.
    for (const int count : {3, 100}) {
        SCOPED_TRACE(count);
        const fs::path path = file("changes" + std::to_string(count) + ".zip");
        std::vector<std::pair<std::wstring, std::string>> entries;
        // Starting at 1000 keeps the numbers at four digits (1000 to 1199 for a count of 100), so
        // the names sort in numeric order.
        for (int i = 0; i < 2 * count; ++i)
            entries.emplace_back(L"m" + std::to_wstring(1000 + i), std::to_string(i));
        entries.emplace_back(L"both", "loaded");
        make_archive(path, entries);
        archive a;
        ASSERT_TRUE(a.open(wide(path)));
        // Removes the even-numbered names and adds as many before the loaded names (a...) and
        // after them (z...), so changes fall at both ends of the order and in between.
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(a.remove_entry(L"m" + std::to_wstring(1000 + 2 * i)));
            ASSERT_TRUE(write(a, L"a" + std::to_wstring(1000 + i), "added"));
            ASSERT_TRUE(write(a, L"z" + std::to_wstring(1000 + i), "added"));
        }
        ASSERT_TRUE(a.rename_entry(L"m1001", L"n1001"));
        ASSERT_TRUE(write(a, L"shadow", "mine"));
        {
            // Another writer adds the name of a pending addition, which then stands in front.
            archive other;
            ASSERT_TRUE(other.open(wide(path)));
            ASSERT_TRUE(write(other, L"shadow", "theirs"));
            ASSERT_TRUE(other.commit());
        }
        // Opening again picks up the other writer's file while the pending changes stay queued, so
        // shadow now exists both in the file and among the additions.
        ASSERT_TRUE(a.open(wide(path)));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);

        archive fresh;
        ASSERT_TRUE(fresh.open(wide(path)));
        EXPECT_EQ(names(a), names(fresh));
        EXPECT_EQ(a.size(), fresh.size());
        // Loaded are 2 * count names and both; count are removed, 2 * count added, and shadow
        // comes on top, while the rename changes nothing: 3 * count + 2. That is 11 for 3 and 302
        // for 100, with shadow counted once.
        EXPECT_EQ(a.size(), static_cast<std::size_t>(3 * count + 2));
        EXPECT_EQ(read(a, L"shadow"), "mine");
        // m1001 was made with i = 1, so its content "1" must follow it to the new name.
        EXPECT_EQ(read(a, L"n1001"), "1");
        EXPECT_EQ(read(a, L"z1000"), "added");
        EXPECT_FALSE(a.contains(L"m1000"));
        EXPECT_FALSE(a.contains(L"m1001"));
        // And the next commit starts from there.
        ASSERT_TRUE(a.remove_entry(L"both"));
        ASSERT_TRUE(a.commit());
        archive again;
        ASSERT_TRUE(again.open(wide(path)));
        // A second comparison after a further commit, which would expose positions or order left
        // wrong by the first.
        EXPECT_EQ(names(a), names(again));
        expect_independent_readers_accept(path);
    }
}

// Without the UTF-8 flag the bytes of a name have no declared encoding. The test checks that they
// are decoded for the listing, while a commit writes back the original bytes and leaves the flag
// off.
TEST_F(ZipCommitTest, NamesWithoutTheUtf8FlagReadAsCodePage437AndKeepTheirBytes)
{
    std::string every_high_byte;
    // Covers the 128 bytes above ASCII. The counter is an int because a char could not go past
    // 0xFF to end the loop.
    for (int c = 0x80; c <= 0xFF; ++c)
        every_high_byte += static_cast<char>(c);
    zip_test::put_file(file(), zip_test::build_archive({zip_test::stored("caf\xE9.txt", "latin"),
                                                        zip_test::stored(every_high_byte, "high"),
                                                        zip_test::stored("ok.txt", "ok")})
                                   .bytes);
    // Python's zipfile decodes names without the flag by code page 437 too.
    const auto before = describe(file());
    ASSERT_EQ(before.size(), 3u);
    archive a;
    ASSERT_TRUE(a.open(wide(file()))) << text::to_utf8(a.last_error().message);
    std::vector<std::string> listed;
    for (const std::wstring& name : names(a))
        listed.push_back(text::to_utf8(name));
    std::vector<std::string> expected = {before[0].first, before[1].first, before[2].first};
    // describe gives directory order, while the archive lists by name. Sorting the UTF-8 strings
    // gives the code point order of the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(read(a, text::from_utf8(before[0].first)), "latin");
    EXPECT_EQ(read(a, text::from_utf8(before[1].first)), "high");
    EXPECT_EQ(read(a, L"ok.txt"), "ok");

    ASSERT_TRUE(a.remove_entry(L"ok.txt"));
    ASSERT_TRUE(write(a, L"new.txt", "n"));
    ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    const auto after = describe(file());
    ASSERT_EQ(after.size(), 3u);
    // The two unflagged entries keep places 0 and 1; place 2 went from ok.txt to new.txt.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].first, before[i].first);  // the same bytes: no flag, so decoded alike
        EXPECT_EQ(after[i].second.flags, 0);
    }
    const stored_form form = stored_records(zip_test::file_bytes(file()));
    // Looks for the undecoded bytes as keys, which would be missing if the commit had rewritten
    // the names as UTF-8.
    EXPECT_TRUE(form.records.contains("caf\xE9.txt"));
    EXPECT_TRUE(form.records.contains(every_high_byte));
}

// Learns the temporary name from one commit, occupies the name that follows it, and expects the
// next commit to get past the occupied name without touching the file there.
TEST_F(ZipCommitTest, LeftoverTemporaryFileDoesNotBlockTheCommit)
{
    make_archive(file(), {{L"keep", "k"}});
    // A commit that fails once its new file exists shows the name the next one tries first.
    std::string seen;
    {
        archive a;
        ASSERT_TRUE(a.open(wide(file())));
        ASSERT_TRUE(write(a, L"x", "x"));
        // By the first write the new file exists in the folder, so the listing shows its name.
        // Answering false then fails the commit, which removes the file again.
        a.set_fault_hook([&](archive::commit_step step) {
            if (step != archive::commit_step::write)
                return true;
            for (const std::string& name : folder_listing()) {
                if (name != "a.zip")
                    seen = name;
            }
            return false;
        });
        ASSERT_FALSE(a.commit());
    }
    const std::size_t dash = seen.rfind('-');
    // Pins the form of the name that the next lines take apart. If the naming changed, the test
    // would stop here instead of placing a file that no commit would run into.
    ASSERT_TRUE(seen.starts_with("a.zip.") && seen.ends_with(".tmp") && dash != std::string::npos) << seen;
    // Raises the number after the last dash by one: a.zip.77-4.tmp would become a.zip.77-5.tmp.
    // std::stoul stops at the dot, so the suffix does no harm.
    const std::string next =
        seen.substr(0, dash + 1) + std::to_string(std::stoul(seen.substr(dash + 1)) + 1) + ".tmp";
    zip_test::put_file(file(next), "left by a commit that died");

    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(write(a, L"new", "n"));
    ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    EXPECT_EQ(names(a), (std::vector<std::wstring>{L"keep", L"new"}));
    // The commit may neither overwrite nor clean up a file it did not create.
    EXPECT_EQ(zip_test::file_bytes(file(next)), "left by a commit that died");
    auto listing = folder_listing();
    std::sort(listing.begin(), listing.end());
    // The occupied name is still there, and the temporary file of the successful commit is gone,
    // having become a.zip.
    EXPECT_EQ(listing, (std::vector<std::string>{"a.zip", next}));
}

// The rename to b is valid when it is queued and clashes only once another writer has committed an
// entry of that name. Carrying it out would lose one of the two, so the commit must refuse.
TEST_F(ZipCommitTest, RenameOntoANameThatAppearedMeanwhileFails)
{
    make_archive(file(), {{L"a", "1"}});
    archive mine;
    ASSERT_TRUE(mine.open(wide(file())));
    ASSERT_TRUE(mine.rename_entry(L"a", L"b"));
    {
        archive other;
        ASSERT_TRUE(other.open(wide(file())));
        ASSERT_TRUE(write(other, L"b", "2"));
        ASSERT_TRUE(other.commit());
    }
    const std::string before = zip_test::file_bytes(file());
    EXPECT_FALSE(mine.commit());
    EXPECT_EQ(mine.last_error().code, 5);
    EXPECT_EQ(zip_test::file_bytes(file()), before);
    // The archive now shows the file as the other writer left it: a under its old name, and b with
    // the other writer's data.
    EXPECT_EQ(names(mine), (std::vector<std::wstring>{L"a", L"b"}));
    EXPECT_EQ(read(mine, L"b"), "2");
}

// The archive is opened while intact and damaged before the commit, so the commit itself has to
// notice that the records no longer fit together. Copying them by position without that check
// would write a broken archive over the file.
TEST_F(ZipCommitTest, ArchivesDamagedOnDiskAreRefusedByTheCommit)
{
    using namespace zip_test;
    const raw_archive base = build_archive({stored("first.txt", "first"), stored("second.txt", "second")});
    // damage changes the bytes in place, at offsets recorded when the archive was built, so the
    // length of the file stays the same.
    struct row {
        const char* label;
        std::function<void(std::string&)> damage;
    };
    // The patched fields are the comment length at 32 in a central header and the extra-field
    // length at 28 in a local one. A comment length of 10 makes the last central header end 10
    // bytes inside the end record; an extra length of 1 moves the start and end of the data one
    // byte on.
    const row rows[] = {
        {"central header runs into the end record",
         [&](std::string& b) { patch_u16(b, base.central_offsets[1] + 32, 10); }},
        // The last entry's data ended where the directory starts; one byte of extra field more.
        {"local extra field pushes the data past the directory",
         [&](std::string& b) { patch_u16(b, base.local_offsets[1] + 28, 1); }},
        // Copied whole up to the next record, the first would lose the end of its data.
        {"local extra field pushes the data into the next record",
         [&](std::string& b) { patch_u16(b, base.local_offsets[0] + 28, 1); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        put_file(file(), base.bytes);
        archive a;
        ASSERT_TRUE(a.open(wide(file())));
        ASSERT_TRUE(write(a, L"new", "n"));
        std::string damaged = base.bytes;
        r.damage(damaged);
        put_file(file(), damaged);
        // The damaged file has the same length as the intact one and might be written within the
        // same clock tick. Moving its time two seconds ahead makes it differ from the file that
        // was opened.
        fs::last_write_time(file(), fs::last_write_time(file()) + std::chrono::seconds(2));
        EXPECT_FALSE(a.commit());
        EXPECT_EQ(a.last_error().code, 5);
        // The comparison is with the damaged bytes: a refused commit leaves the file as it found
        // it and does not restore anything.
        EXPECT_EQ(file_bytes(file()), damaged);
        EXPECT_EQ(folder_listing(), std::vector<std::string>{"a.zip"});
    }
}

}  // namespace
