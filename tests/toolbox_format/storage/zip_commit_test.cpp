#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "toolbox_format/storage/zip_archive.h"
#include "toolbox_format/storage/zip_test_support.h"

namespace {

using namespace lib_utbx::zip;
namespace fs = std::filesystem;
using zip_test::wide;

// Checks an archive with Python's zipfile (every CRC; local headers back to back with
// the sizes and CRC of the directory; the directory, then the end record last) and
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
        crc, csize, size, n, m = struct.unpack('<IIIHH', data[pos + 14:pos + 30])
        if (crc, csize, size) != (info.CRC, info.compress_size, info.file_size):
            sys.exit('local header differs for ' + info.filename)
        pos += 30 + n + m + info.compress_size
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

struct described_entry {
    int flags = 0;
    int method = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    std::string data_hex;
};

std::string unhex(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> split(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, separator))
        fields.push_back(field);
    if (!line.empty() && line.back() == separator)
        fields.emplace_back();
    return fields;
}

class ZipCommitTest : public ::testing::Test {
protected:
    fs::path file(const std::string& name = "a.zip") const { return m_folder.path() / "data" / name; }

    ZipCommitTest() { fs::create_directory(m_folder.path() / "data"); }

    static bool write(archive& a, const std::wstring& name, const std::string& data)
    {
        auto out = a.open_entry_for_write(name);
        if (!out)
            return false;
        out->write(data.data(), static_cast<std::streamsize>(data.size()));
        return out->good();
    }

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

    static std::vector<std::wstring> names(const archive& a)
    {
        std::vector<std::wstring> result;
        a.enumerate({}, [&](const std::wstring& name) {
            result.push_back(name);
            return false;
        });
        return result;
    }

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
        EXPECT_EQ(result.status, 0) << result.output;
        std::vector<std::pair<std::string, described_entry>> entries;
        std::stringstream lines(result.output);
        std::string line;
        while (std::getline(lines, line)) {
            const auto f = split(line, '\t');
            if (f.size() != 6) {
                ADD_FAILURE() << line;
                continue;
            }
            entries.emplace_back(unhex(f[0]), described_entry{std::stoi(f[1]), std::stoi(f[2]), std::stoull(f[3]),
                                                              static_cast<std::uint32_t>(std::stoul(f[4])), f[5]});
        }
        return entries;
    }

    static void expect_independent_readers_accept(const fs::path& path)
    {
        const auto python = zip_test::run("/usr/bin/python3 -m zipfile -t " + zip_test::quoted(path));
        EXPECT_EQ(python.status, 0) << python.output;
        // It names a damaged entry but still exits with 0.
        EXPECT_EQ(python.output.find("corrupted"), std::string::npos) << python.output;
        const auto unzip = zip_test::run("unzip -tq " + zip_test::quoted(path));
        EXPECT_EQ(unzip.status, 0) << unzip.output;
    }

    std::vector<std::string> folder_listing() const
    {
        std::vector<std::string> result;
        for (const auto& e : fs::directory_iterator(file().parent_path()))
            result.push_back(e.path().filename().string());
        return result;
    }

    zip_test::scratch_folder m_folder;
};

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
    ASSERT_EQ(described.size(), entries.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [name, info] = described[i];
        EXPECT_EQ(name, text::to_utf8(entries[i].first));
        EXPECT_EQ(info.method, 8);
        EXPECT_EQ(info.flags, i == 5 ? 0x800 : 0);  // the UTF-8 flag only where it matters
        EXPECT_EQ(info.size, entries[i].second.size());
        EXPECT_EQ(info.crc, zip_test::crc_of(entries[i].second));
    }
    EXPECT_EQ(described.back().first, "tool1.tool/");
    EXPECT_EQ(described.back().second.size, 0u);
    expect_independent_readers_accept(file());
}

TEST_F(ZipCommitTest, ForeignArchivesOpenAndKeepTheirEntries)
{
    for (const std::string mode : {"stored", "deflated", "descriptor", "prefix"}) {
        SCOPED_TRACE(mode);
        const fs::path path = file(mode + ".zip");
        const auto made = zip_test::python(m_folder.path(), foreign_script, zip_test::quoted(path) + " " + mode);
        ASSERT_EQ(made.status, 0) << made.output;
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
            if (!name.ends_with("/")) {
                EXPECT_EQ(read(a, text::from_utf8(name)), data) << name;
            }
        }

        const std::string prefix = mode == "prefix" ? "box/" : "";
        ASSERT_TRUE(a.remove_entry(text::from_utf8(prefix + "empty.txt")));
        ASSERT_TRUE(write(a, text::from_utf8(prefix + "new.txt"), "added"));
        ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
        expected.erase(prefix + "empty.txt");
        expected[prefix + "new.txt"] = "added";

        const auto described = describe(path);
        ASSERT_EQ(described.size(), expected.size());
        for (const auto& [name, info] : described) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(expected.contains(name));
            EXPECT_EQ(info.flags & 0x8, 0);  // sizes now in the headers, no descriptors
            EXPECT_EQ(info.size, expected[name].size());
            EXPECT_EQ(info.crc, zip_test::crc_of(expected[name]));
            EXPECT_EQ(info.method, name.ends_with("new.txt") ? 8 : mode == "stored" ? 0 : 8);
        }
        expect_independent_readers_accept(path);
    }
}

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
    EXPECT_EQ(kept, (std::vector<std::string>{"../evil", "/abs", "a/../b", "C:/x", "ok.txt", "new.txt"}));
    EXPECT_EQ(unhex(described[0].second.data_hex), "data of ../evil");
}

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
    EXPECT_EQ(names(a), (std::vector<std::wstring>{L"b2", L"c", L"d2"}));
    EXPECT_EQ(read(a, L"b2"), "2");
    EXPECT_EQ(read(a, L"d2"), "4");
    const auto described = describe(file());
    ASSERT_EQ(described.size(), 3u);
    EXPECT_EQ(described[0].first, "c");
    EXPECT_EQ(described[1].first, "b2");
    EXPECT_EQ(described[2].first, "d2");
}

TEST_F(ZipCommitTest, FailedCommitLeavesTheFileAndTheArchiveAsTheyWere)
{
    struct row {
        const char* label;
        archive::commit_step step;
        int fail_at;  // the how-many-th time the step is asked
    };
    const row rows[] = {
        {"create", archive::commit_step::create, 1},
        {"first write", archive::commit_step::write, 1},
        {"third write", archive::commit_step::write, 3},
        {"flush", archive::commit_step::flush, 1},
        {"rename", archive::commit_step::rename, 1},
    };
    make_archive(file(), {{L"keep", zip_test::random_bytes(400000, 12)}, {L"gone", "x"}});
    const std::string before = zip_test::file_bytes(file());
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        archive a;
        ASSERT_TRUE(a.open(wide(file())));
        ASSERT_TRUE(write(a, L"new", std::string(1000, 'n')));
        ASSERT_TRUE(a.remove_entry(L"gone"));
        int asked = 0;
        a.set_fault_hook([&](archive::commit_step step) { return step != r.step || ++asked != r.fail_at; });
        EXPECT_FALSE(a.commit());
        EXPECT_EQ(a.last_error().code, 5);
        EXPECT_EQ(zip_test::file_bytes(file()), before);
        EXPECT_EQ(folder_listing(), std::vector<std::string>{"a.zip"});
        EXPECT_EQ(names(a), (std::vector<std::wstring>{L"keep", L"new"}));
        EXPECT_EQ(read(a, L"new"), std::string(1000, 'n'));

        a.discard_pending();
        EXPECT_EQ(names(a), (std::vector<std::wstring>{L"gone", L"keep"}));
        EXPECT_EQ(read(a, L"gone"), "x");
    }
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(a.remove_entry(L"gone"));
    ASSERT_TRUE(a.commit());
    EXPECT_EQ(names(a), std::vector<std::wstring>{L"keep"});
}

TEST_F(ZipCommitTest, UnwritableFolderLeavesTheFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root; the injected failures cover this";
    make_archive(file(), {{L"keep", "k"}});
    const std::string before = zip_test::file_bytes(file());
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    ASSERT_TRUE(write(a, L"new", "n"));
    fs::permissions(file().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(a.commit());
    fs::permissions(file().parent_path(), fs::perms::owner_all);
    EXPECT_EQ(zip_test::file_bytes(file()), before);
    EXPECT_TRUE(a.commit());
}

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
    out.reset();
    EXPECT_TRUE(a.commit());
    EXPECT_EQ(read(a, L"new"), "partial");
}

TEST_F(ZipCommitTest, ModeAndSymbolicLinkAreKept)
{
    make_archive(file("real.zip"), {{L"a", "1"}});
    fs::permissions(file("real.zip"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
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

TEST_F(ZipCommitTest, NoMoreEntriesThanTheFormatCounts)
{
    make_archive(file(), {});
    archive a;
    ASSERT_TRUE(a.open(wide(file())));
    for (int i = 0; i < 0xFFFF; ++i)
        ASSERT_TRUE(a.add_directory(L"f" + std::to_wstring(i)));
    ASSERT_TRUE(a.commit()) << text::to_utf8(a.last_error().message);
    archive full;
    ASSERT_TRUE(full.open(wide(file())));
    EXPECT_EQ(full.size(), 0xFFFFu);

    const std::string before = zip_test::file_bytes(file());
    ASSERT_TRUE(full.add_directory(L"one more"));
    EXPECT_FALSE(full.commit());
    EXPECT_EQ(zip_test::file_bytes(file()), before);
}

}  // namespace
