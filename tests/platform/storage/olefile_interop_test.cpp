// What we write is read back by olefile (Debian's python3-olefile, under /usr/bin/python3),
// an independent implementation of the format.
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "platform/storage/objstorage.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "storage_test_support.h"

namespace {

using storage_test::pattern;

constexpr DWORD create_mode = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
constexpr DWORD open_write_mode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;
constexpr DWORD stream_create_mode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;

using run_result = system_test::command_run;

run_result run(const std::string& command) { return system_test::run_command(command); }

// The manifest holds names in hex so that a control character, such as the one before
// "SummaryInformation", cannot disturb its lines. The bytes are taken as unsigned because a
// negative char would give an index outside `digits`.
std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

class OlefileInterop : public ::testing::Test {
protected:
    // Notes the stream as expected only once it is written. The data reaches the file with the
    // caller's Commit. A failed ASSERT leaves this function but not the test that called it.
    void put(IStorage* storage, const std::wstring& name, std::vector<std::uint8_t> bytes)
    {
        com_ptr<IStream> stream;
        ASSERT_EQ(storage->CreateStream(name.c_str(), stream_create_mode, 0, 0, stream.put()), S_OK);
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
        m_expected[name] = std::move(bytes);
    }

    // Runs the checker over the file with the streams this test expects in it.
    void check_with_olefile()
    {
        const std::filesystem::path manifest = m_folder / "manifest.txt";
        std::ofstream lines(manifest, std::ios::binary | std::ios::trunc);
        int i = 0;
        for (const auto& [name, bytes] : m_expected) {
            // The data files are numbered, so a stream's name never has to be a valid file name.
            const std::filesystem::path data = m_folder / ("expected" + std::to_string(i++));
            storage_test::write_bytes(data, bytes);
            lines << hex(text::to_utf8(name)) << '\t' << data.string() << '\n';
        }
        // Closed before the checker starts, so that the buffered lines are on disk when it reads
        // them.
        lines.close();
        const std::string script = VORN_SOURCE_DIR "/tests/platform/storage/olefile_check.py";
        // The paths stand in single quotes for the shell, so none of them may contain one.
        const run_result result =
            run("/usr/bin/python3 '" + script + "' '" + m_file.string() + "' '" + manifest.string() + "'");
        EXPECT_EQ(result.status, 0) << result.output;
    }

    // Must stay ahead of `m_file` and `m_path`: members are initialised in the order of their
    // declaration, and each of these is built from the one before.
    storage_test::temp_folder m_folder;
    std::filesystem::path m_file = m_folder / "exchange.tbx";
    std::wstring m_path = text::from_utf8(m_file.string());
    // This map tells capitals from small letters and the storage does not, so a test that changes
    // the case of a name has to erase the old spelling itself.
    std::map<std::wstring, std::vector<std::uint8_t>> m_expected;
};

TEST_F(OlefileInterop, ReadsStreamsOfEverySizeAndName)
{
    com_ptr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(m_path.c_str(), create_mode, 0, storage.put()), S_OK);
    // Each stream gets its own seed, so contents that ended up under the wrong name would not
    // match.
    std::uint32_t seed = 0;
    for (const std::size_t size : {0u, 1u, 63u, 64u, 65u, 4095u, 4096u, 4097u, 70000u})
        put(storage.get(), L"Size" + std::to_wstring(size), pattern(size, ++seed));
    put(storage.get(), L"Stream1", pattern(300, ++seed));
    put(storage.get(), L"caf\u00E9 \u0436", pattern(50, ++seed));
    put(storage.get(), std::wstring(1, static_cast<wchar_t>(0x1F600)) + L"x", pattern(60, ++seed));
    put(storage.get(), std::wstring(31, L'L'), pattern(70, ++seed));
    put(storage.get(), L"\x05SummaryInformation", pattern(80, ++seed));
    // The sizes fall on both sides of the 4096-byte cutoff: i = 42 gives 4074 bytes, i = 43 gives
    // 4171, and i = 93 wraps round to 21.
    for (int i = 0; i < 300; ++i)
        put(storage.get(), L"Tool" + std::to_wstring(i), pattern(static_cast<std::size_t>(i * 97 % 9000), ++seed));
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    // Lets go of the storage, which was opened for exclusive use, before another process reads the
    // file.
    storage = nullptr;
    check_with_olefile();
}

// A second commit over a file we wrote: the rewritten file is read the same way, and one
// large enough to need more FAT sectors than the header lists.
TEST_F(OlefileInterop, ReadsAFileRewrittenAfterChanges)
{
    com_ptr<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(m_path.c_str(), create_mode, 0, storage.put()), S_OK);
    for (int i = 0; i < 20; ++i)
        put(storage.get(), L"Tool" + std::to_wstring(i), pattern(static_cast<std::size_t>(500 * i), static_cast<std::uint32_t>(i)));
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    storage = nullptr;

    ASSERT_EQ(StgOpenStorage(m_path.c_str(), nullptr, open_write_mode, nullptr, 0, storage.put()), S_OK);
    // Deleted by a name in another case, while `m_expected` needs the exact spelling.
    ASSERT_EQ(storage->DestroyElement(L"tool3"), S_OK);
    m_expected.erase(L"Tool3");
    ASSERT_EQ(storage->RenameElement(L"Tool4", L"Renamed"), S_OK);
    m_expected[L"Renamed"] = std::move(m_expected[L"Tool4"]);
    m_expected.erase(L"Tool4");
    // Replaces "Tool5", since the names differ only in case and the mode includes STGM_CREATE. The
    // file should now hold the new spelling alone, so the old one is erased from the map.
    put(storage.get(), L"TOOL5", pattern(10, 99));
    m_expected.erase(L"Tool5");
    // 9 MiB are 18432 sectors and need 144 FAT sectors, beyond the 109 that fit in the header.
    put(storage.get(), L"Large", pattern(9u << 20, 100));
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    storage = nullptr;
    check_with_olefile();
}

}  // namespace
