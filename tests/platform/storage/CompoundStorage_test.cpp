// StgCreateDocfile, StgOpenStorage, the root storage and its streams, through their COM
// interfaces, with the modes the library uses.
#include "platform/storage/CompoundStorage.h"

#include <cstring>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/com_memory.h"
#include "platform/storage/compound_file_reader.h"
#include "platform/storage/objstorage.h"
#include "platform/storage/storage_file_io.h"
#include "platform/text.h"
#include "platform/file_call_faults.h"
#include "storage_test_support.h"

namespace {

using storage_test::pattern;
using storage_test::read_bytes;

// STGM_TRANSACTED holds changes back from the file until Commit. STGM_CREATE allows an existing
// file to be replaced; without it creation fails with STG_E_FILEALREADYEXISTS.
constexpr DWORD create_mode = STGM_TRANSACTED | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;  // 0x11012
// The open modes carry no STGM_CREATE, because StgOpenStorage refuses that flag.
constexpr DWORD open_write_mode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READWRITE;          // 0x10042
constexpr DWORD open_read_mode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;                // 0x10040
// Streams have to be opened with STGM_SHARE_EXCLUSIVE and without STGM_TRANSACTED; other
// combinations are refused, as BadArgumentsAreRefused shows. STGM_CREATE here replaces a stream of
// the same name.
constexpr DWORD stream_create_mode = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;          // 0x1012
constexpr DWORD stream_read_mode = STGM_SHARE_EXCLUSIVE | STGM_READ;                               // 0x10

std::wstring wide(const std::filesystem::path& path) { return text::from_utf8(path.string()); }

// Creates or replaces a stream and returns it still open, positioned after the bytes written.
// While the caller holds the result, the name cannot be opened, replaced, renamed or destroyed;
// ignoring the result closes the stream at once.
com_ptr<IStream> make_stream(IStorage* storage, const std::wstring& name, const std::vector<std::uint8_t>& bytes)
{
    com_ptr<IStream> stream;
    EXPECT_EQ(storage->CreateStream(name.c_str(), stream_create_mode, 0, 0, stream.put()), S_OK);
    if (stream && !bytes.empty()) {
        ULONG written = 0;
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        EXPECT_EQ(written, bytes.size());
    }
    return stream;
}

// Sizes the buffer from the whole stream but reads from the current position, so the caller has to
// rewind first or the byte count will not match. Afterwards the position is at the end.
std::vector<std::uint8_t> read_stream(IStream* stream)
{
    STATSTG stat{};
    // STATFLAG_NONAME keeps Stat from allocating a name that would have to be freed here.
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    EXPECT_EQ(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read), S_OK);
    EXPECT_EQ(read, bytes.size());
    return bytes;
}

// Opens the stream afresh, so reading starts at 0, and closes it on return, so the same name can
// be opened again.
std::vector<std::uint8_t> read_stream(IStorage* storage, const std::wstring& name)
{
    com_ptr<IStream> stream;
    EXPECT_EQ(storage->OpenStream(name.c_str(), nullptr, stream_read_mode, 0, stream.put()), S_OK);
    // A failed open has already been recorded by the expectation; the empty result spares the
    // caller a null dereference.
    return stream ? read_stream(stream.get()) : std::vector<std::uint8_t>{};
}

// A directory entry that owns its name, unlike STATSTG, so entries can outlive the enumeration and
// whole lists can be compared with ==.
struct listed {
    std::wstring name;
    DWORD type;
    ULONGLONG size;
    friend bool operator==(const listed&, const listed&) = default;
};

std::vector<listed> list(IStorage* storage)
{
    com_ptr<IEnumSTATSTG> elements;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, elements.put()), S_OK);
    std::vector<listed> out;
    STATSTG stat{};
    ULONG fetched = 0;
    // The end is reported as S_FALSE, which is also a success code, so the loop compares with S_OK
    // and does not use SUCCEEDED.
    while (elements && elements->Next(1, &stat, &fetched) == S_OK) {
        out.push_back({stat.pwcsName, stat.type, stat.cbSize.QuadPart});
        // The caller owns the name that Next allocates. It has been copied into the entry above,
        // so it can be freed now.
        CoTaskMemFree(stat.pwcsName);
    }
    return out;
}

class CompoundStorageTest : public ::testing::Test {
protected:
    // The injector is set through a free function and outlives the fixture object. Clearing it
    // here covers a test that stopped at a failed ASSERT with a fault still installed.
    void TearDown() override { storage_io::set_fault_injector({}); }

    com_ptr<IStorage> create(DWORD mode = create_mode)
    {
        com_ptr<IStorage> storage;
        EXPECT_EQ(StgCreateDocfile(m_path.c_str(), mode, 0, storage.put()), S_OK);
        return storage;
    }

    // A failed open records an error and returns a null pointer without stopping the test, so
    // callers that cannot go on have to check.
    com_ptr<IStorage> open(DWORD mode = open_write_mode)
    {
        com_ptr<IStorage> storage;
        EXPECT_EQ(StgOpenStorage(m_path.c_str(), nullptr, mode, nullptr, 0, storage.put()), S_OK);
        return storage;
    }

    // Keeps just the result code; a storage that did open is released again on return.
    HRESULT try_open(DWORD mode = open_read_mode)
    {
        com_ptr<IStorage> storage;
        return StgOpenStorage(m_path.c_str(), nullptr, mode, nullptr, 0, storage.put());
    }

    // The toolbox's layout: "Version", "Contents", and a few tool streams of growing size.
    void write_toolbox()
    {
        // Each make_stream result is dropped, which closes that stream before the commit. Tool0 to
        // Tool4 hold 0, 1000, 4000, 9000 and 16000 bytes, so there is an empty stream as well as
        // sizes on both sides of the format's 4096-byte limit for small streams.
        com_ptr<IStorage> storage = create();
        make_stream(storage.get(), L"Version", pattern(6, 1));
        make_stream(storage.get(), L"Contents", pattern(5000, 2));
        for (int i = 0; i < 5; ++i)
            make_stream(storage.get(), L"Tool" + std::to_wstring(i), pattern(1000 * i * i, 10 + i));
        ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
    }

    // The order of these members matters: m_file is built from m_folder and m_path from m_file,
    // and members are initialised in declaration order.
    storage_test::temp_folder m_folder;
    std::filesystem::path m_file = m_folder / "tools.tbx";
    std::wstring m_path = wide(m_file);
};

TEST_F(CompoundStorageTest, StreamsRoundTripWithTheModesTheLibraryUses)
{
    write_toolbox();
    for (const DWORD mode : {open_read_mode, open_write_mode, DWORD{STGM_READ | STGM_SHARE_DENY_WRITE}}) {
        SCOPED_TRACE(mode);
        com_ptr<IStorage> storage = open(mode);
        ASSERT_TRUE(storage);
        EXPECT_EQ(read_stream(storage.get(), L"Version"), pattern(6, 1));
        EXPECT_EQ(read_stream(storage.get(), L"Contents"), pattern(5000, 2));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(read_stream(storage.get(), L"Tool" + std::to_wstring(i)), pattern(1000 * i * i, 10 + i));
    }
    // The committed file is the sole entry, so neither the commit nor the opens left a temporary
    // file behind.
    EXPECT_EQ(m_folder.names(), std::vector<std::string>{"tools.tbx"});
}

TEST_F(CompoundStorageTest, NamesDifferingOnlyInCaseAreOneName)
{
    write_toolbox();
    com_ptr<IStorage> storage = open();
    com_ptr<IStream> stream;
    ASSERT_EQ(storage->OpenStream(L"VERSION", nullptr, stream_read_mode, 0, stream.put()), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    // The lookup ignores case, but the name comes back as it was spelled at creation.
    EXPECT_STREQ(stat.pwcsName, L"Version");
    CoTaskMemFree(stat.pwcsName);
    // An open stream keeps its name busy, and the replacement below would be refused with
    // STG_E_ACCESSDENIED.
    stream = nullptr;

    // Without STGM_CREATE an existing name is a collision, even when it is spelled in another
    // case.
    EXPECT_EQ(storage->CreateStream(L"version", STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, stream.put()), STG_E_FILEALREADYEXISTS);
    EXPECT_EQ(stream.get(), nullptr);
    // With STGM_CREATE the old element is replaced and the new spelling is taken over, so
    // "Version" disappears from the list and "VERSION" appears once.
    stream = make_stream(storage.get(), L"VERSION", pattern(3, 7));
    stream = nullptr;
    const std::vector<listed> names = list(storage.get());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const listed& e) { return e.name == L"VERSION"; }), 1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const listed& e) { return e.name == L"Version"; }), 0);
    EXPECT_EQ(read_stream(storage.get(), L"version"), pattern(3, 7));
}

TEST_F(CompoundStorageTest, ChangesReachTheFileOnlyAtCommit)
{
    write_toolbox();
    const std::vector<std::uint8_t> before = read_bytes(m_file);
    // Each change returns its storage uncommitted, so the loop can run it twice: once to abandon
    // it and once to commit it.
    const struct {
        const char* name;
        std::function<com_ptr<IStorage>()> change;
    } rows[] = {
        {"created over the file",
         [this] {
             com_ptr<IStorage> s = create();
             make_stream(s.get(), L"Other", pattern(10, 1));
             return s;
         }},
        {"opened and changed",
         [this] {
             com_ptr<IStorage> s = open();
             make_stream(s.get(), L"Tool9", pattern(9000, 9));
             EXPECT_EQ(s->DestroyElement(L"Tool1"), S_OK);
             EXPECT_EQ(s->RenameElement(L"Tool2", L"Tool7"), S_OK);
             return s;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Assigning null to the returned temporary drops the last reference, so the changes are
        // discarded.
        row.change() = nullptr;  // released without Commit
        EXPECT_EQ(read_bytes(m_file), before);
        com_ptr<IStorage> committed = row.change();
        ASSERT_EQ(committed->Commit(STGC_DEFAULT), S_OK);
        committed = nullptr;
        EXPECT_NE(read_bytes(m_file), before);
        // The next row compares with the same saved bytes, so writing the toolbox again has to
        // produce an identical file, byte for byte.
        write_toolbox();
        EXPECT_EQ(m_folder.names(), std::vector<std::string>{"tools.tbx"});
    }
}

TEST_F(CompoundStorageTest, ANewFileThatIsNeverCommittedIsNotMade)
{
    com_ptr<IStorage> storage = create();
    make_stream(storage.get(), L"Stream1", pattern(100, 1));
    // The folder is still empty after the release: creating the storage and filling a stream do
    // not put a file at the path.
    storage = nullptr;
    EXPECT_TRUE(m_folder.names().empty());
}

TEST_F(CompoundStorageTest, DirectModeWritesAtTheLastRelease)
{
    // Without STGM_TRANSACTED the storage is in direct mode, where no Commit is needed.
    com_ptr<IStorage> storage = create(STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE);
    make_stream(storage.get(), L"Stream1", pattern(100, 1));
    // Revert succeeds but discards nothing in direct mode; the stream is still there in the file
    // read back below.
    EXPECT_EQ(storage->Revert(), S_OK);
    storage = nullptr;
    // The temporary storage lives until the end of the full expression. Were it released before
    // the read, its streams would answer STG_E_REVERTED.
    EXPECT_EQ(read_stream(open(open_read_mode).get(), L"Stream1"), pattern(100, 1));
}

TEST_F(CompoundStorageTest, RevertDiscardsChangesAndRevertsOpenStreams)
{
    write_toolbox();
    com_ptr<IStorage> storage = open();
    // Kept open across the Revert on purpose of the check below: the object can still be called,
    // but its stream no longer exists.
    com_ptr<IStream> added = make_stream(storage.get(), L"Added", pattern(10, 1));
    EXPECT_EQ(storage->DestroyElement(L"Contents"), S_OK);
    ASSERT_EQ(storage->Revert(), S_OK);
    ULONG written = 0;
    EXPECT_EQ(added->Write("x", 1, &written), STG_E_REVERTED);
    const std::vector<listed> names = list(storage.get());
    // Seven is the committed toolbox: Version, Contents and five tools. The destroyed Contents is
    // back and Added is gone.
    EXPECT_EQ(names.size(), 7u);
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const listed& e) { return e.name == L"Added"; }), 0);
    EXPECT_EQ(read_stream(storage.get(), L"Contents"), pattern(5000, 2));
}

TEST_F(CompoundStorageTest, StreamsOfAReleasedStorageAreReverted)
{
    write_toolbox();
    com_ptr<IStorage> storage = open(open_read_mode);
    com_ptr<IStream> stream;
    ASSERT_EQ(storage->OpenStream(L"Contents", nullptr, stream_read_mode, 0, stream.put()), S_OK);
    // The stream does not keep its storage going. Calls on it remain valid, yet both Read and Stat
    // report STG_E_REVERTED.
    storage = nullptr;
    char byte = 0;
    ULONG read = 0;
    EXPECT_EQ(stream->Read(&byte, 1, &read), STG_E_REVERTED);
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), STG_E_REVERTED);
}

TEST_F(CompoundStorageTest, ReadOnlyStorageRefusesChanges)
{
    write_toolbox();
    com_ptr<IStorage> storage = open(open_read_mode);
    com_ptr<IStream> stream;
    EXPECT_EQ(storage->CreateStream(L"New", stream_create_mode, 0, 0, stream.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->OpenStream(L"Version", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, stream.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->DestroyElement(L"Version"), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->RenameElement(L"Version", L"Other"), STG_E_ACCESSDENIED);
    // Commit is refused although nothing has changed, so the result depends on the mode and not on
    // pending work.
    EXPECT_EQ(storage->Commit(STGC_DEFAULT), STG_E_ACCESSDENIED);
    // Reading is allowed, but the stream gives no way round the storage's mode: writing and
    // resizing are refused as well.
    ASSERT_EQ(storage->OpenStream(L"Version", nullptr, stream_read_mode, 0, stream.put()), S_OK);
    ULONG written = 0;
    EXPECT_EQ(stream->Write("x", 1, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(stream->SetSize(ULARGE_INTEGER{{0, 0}}), STG_E_ACCESSDENIED);
}

TEST_F(CompoundStorageTest, AStreamIsOpenedOnceAtATime)
{
    write_toolbox();
    com_ptr<IStorage> storage = open();
    com_ptr<IStream> first;
    com_ptr<IStream> second;
    ASSERT_EQ(storage->OpenStream(L"Contents", nullptr, stream_read_mode, 0, first.put()), S_OK);
    // Two readers already conflict, because opening a stream is exclusive; the name is matched
    // without regard to case here too.
    EXPECT_EQ(storage->OpenStream(L"contents", nullptr, stream_read_mode, 0, second.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->CreateStream(L"Contents", stream_create_mode, 0, 0, second.put()), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->DestroyElement(L"Contents"), STG_E_ACCESSDENIED);
    EXPECT_EQ(storage->RenameElement(L"Contents", L"Other"), STG_E_ACCESSDENIED);
    // A clone counts as another holder of the same open stream, so the name stays busy until both
    // pointers are released.
    ASSERT_EQ(first->Clone(second.put()), S_OK);
    first = nullptr;
    EXPECT_EQ(storage->DestroyElement(L"Contents"), STG_E_ACCESSDENIED);  // the clone is still open
    second = nullptr;
    EXPECT_EQ(storage->DestroyElement(L"Contents"), S_OK);
}

TEST_F(CompoundStorageTest, BadArgumentsAreRefused)
{
    write_toolbox();
    com_ptr<IStorage> storage = open();
    com_ptr<IStorage> other;
    com_ptr<IStream> stream;
    // The calls capture by reference and share other and stream, which have to stay null after
    // each refusal. Two limits are easy to miss: a name of 32 characters is one too long, since
    // the format keeps 31 and a terminator, and renaming Tool0 to TOOL1 collides with Tool1
    // because case is ignored.
    const struct {
        const char* name;
        HRESULT expected;
        std::function<HRESULT()> call;
    } rows[] = {
        {"create without write access", STG_E_INVALIDFLAG,
         [&] { return StgCreateDocfile(m_path.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READ, 0, other.put()); }},
        {"create with conversion", STG_E_INVALIDFLAG,
         [&] { return StgCreateDocfile(m_path.c_str(), create_mode | STGM_CONVERT, 0, other.put()); }},
        {"create with both access bits", STG_E_INVALIDFLAG, [&] { return StgCreateDocfile(m_path.c_str(), create_mode | 3, 0, other.put()); }},
        {"create without a name", STG_E_INVALIDNAME, [&] { return StgCreateDocfile(nullptr, create_mode, 0, other.put()); }},
        {"create without out-pointer", STG_E_INVALIDPOINTER, [&] { return StgCreateDocfile(m_path.c_str(), create_mode, 0, nullptr); }},
        {"open with create", STG_E_INVALIDFLAG,
         [&] { return StgOpenStorage(m_path.c_str(), nullptr, open_write_mode | STGM_CREATE, nullptr, 0, other.put()); }},
        {"open with an unknown share mode", STG_E_INVALIDFLAG,
         [&] { return StgOpenStorage(m_path.c_str(), nullptr, STGM_READ | 0x50, nullptr, 0, other.put()); }},
        {"open with a priority storage", STG_E_UNIMPLEMENTEDFUNCTION,
         [&] { return StgOpenStorage(m_path.c_str(), storage.get(), open_read_mode, nullptr, 0, other.put()); }},
        {"stream not exclusive", STG_E_INVALIDFLAG,
         [&] { return storage->CreateStream(L"S", STGM_CREATE | STGM_SHARE_DENY_NONE | STGM_READWRITE, 0, 0, stream.put()); }},
        {"transacted stream", STG_E_INVALIDFUNCTION,
         [&] { return storage->CreateStream(L"S", stream_create_mode | STGM_TRANSACTED, 0, 0, stream.put()); }},
        {"stream name too long", STG_E_INVALIDNAME,
         [&] { return storage->CreateStream(std::wstring(32, L'n').c_str(), stream_create_mode, 0, 0, stream.put()); }},
        {"stream name with a separator", STG_E_INVALIDNAME,
         [&] { return storage->CreateStream(L"a/b", stream_create_mode, 0, 0, stream.put()); }},
        {"open stream with create", STG_E_INVALIDFLAG,
         [&] { return storage->OpenStream(L"Version", nullptr, stream_create_mode, 0, stream.put()); }},
        {"open a missing stream", STG_E_FILENOTFOUND,
         [&] { return storage->OpenStream(L"Missing", nullptr, stream_read_mode, 0, stream.put()); }},
        {"open a stream by a too long name", STG_E_INVALIDNAME,
         [&] { return storage->OpenStream(std::wstring(40, L'n').c_str(), nullptr, stream_read_mode, 0, stream.put()); }},
        {"destroy a missing element", STG_E_FILENOTFOUND, [&] { return storage->DestroyElement(L"Missing"); }},
        {"rename a missing element", STG_E_FILENOTFOUND, [&] { return storage->RenameElement(L"Missing", L"Other"); }},
        {"rename onto another element", STG_E_ACCESSDENIED, [&] { return storage->RenameElement(L"Tool0", L"TOOL1"); }},
        {"rename to an invalid name", STG_E_INVALIDNAME, [&] { return storage->RenameElement(L"Tool0", L"a!b"); }},
        {"commit with unknown flags", STG_E_INVALIDFLAG, [&] { return storage->Commit(0x100); }},
        {"sub-storage", STG_E_UNIMPLEMENTEDFUNCTION, [&] { return storage->CreateStorage(L"Sub", create_mode, 0, 0, other.put()); }},
    };
    // The rows run in order against one open storage, so a call that wrongly succeeded could also
    // disturb the rows after it.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.expected);
        EXPECT_EQ(other.get(), nullptr);
        EXPECT_EQ(stream.get(), nullptr);
    }
}

TEST_F(CompoundStorageTest, FilesThatCannotBeOpenedAreRefused)
{
    write_toolbox();
    // Starting from a valid file leaves the signature intact, so the damaged copy is recognised as
    // a compound file and then found corrupt. The text and empty files fail earlier, with
    // STG_E_FILEALREADYEXISTS.
    std::vector<std::uint8_t> damaged = read_bytes(m_file);
    damaged[0x4C] = 0x7F;  // the first FAT sector far outside the file
    storage_test::write_bytes(m_folder / "damaged.tbx", damaged);
    storage_test::write_bytes(m_folder / "text.tbx", {'n', 'o', 't', ' ', 'o', 'l', 'e'});
    storage_test::write_bytes(m_folder / "empty.tbx", {});
    std::filesystem::create_directory(m_folder / "folder.tbx");
    // A plain blocking open of a pipe for reading waits for a writer, so the pipe has to be
    // refused without getting stuck on it.
    ASSERT_EQ(mkfifo((m_folder / "pipe.tbx").c_str(), 0600), 0);
    const struct {
        const char* name;
        HRESULT expected;
    } rows[] = {
        {"missing.tbx", STG_E_FILENOTFOUND}, {"damaged.tbx", STG_E_DOCFILECORRUPT}, {"text.tbx", STG_E_FILEALREADYEXISTS},
        {"empty.tbx", STG_E_FILEALREADYEXISTS}, {"folder.tbx", STG_E_ACCESSDENIED}, {"pipe.tbx", STG_E_ACCESSDENIED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (const DWORD mode : {open_read_mode, open_write_mode}) {
            com_ptr<IStorage> storage;
            EXPECT_EQ(StgOpenStorage(wide(m_folder / row.name).c_str(), nullptr, mode, nullptr, 0, storage.put()), row.expected);
            EXPECT_EQ(storage.get(), nullptr);
        }
    }
}

TEST_F(CompoundStorageTest, CreateChecksThePathAtOnce)
{
    write_toolbox();
    std::filesystem::create_directory(m_folder / "folder.tbx");
    // The errors come from StgCreateDocfile itself, although in transacted mode the file would not
    // be written until Commit. A caller thus learns of a bad path before doing any work.
    const struct {
        std::filesystem::path path;
        DWORD mode;
        HRESULT expected;
    } rows[] = {
        {m_file, create_mode & ~STGM_CREATE, STG_E_FILEALREADYEXISTS},
        {m_folder / "missing" / "a.tbx", create_mode, STG_E_PATHNOTFOUND},
        {m_file / "a.tbx", create_mode, STG_E_PATHNOTFOUND},  // a file where a folder should be
        {m_folder / "folder.tbx", create_mode, STG_E_ACCESSDENIED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.string());
        com_ptr<IStorage> storage;
        EXPECT_EQ(StgCreateDocfile(wide(row.path).c_str(), row.mode, 0, storage.put()), row.expected);
    }
}

TEST_F(CompoundStorageTest, EnumerationListsElementsInTheFormatsOrder)
{
    write_toolbox();
    com_ptr<IStorage> storage = open();
    // A rename that changes just the case does not collide with the element itself.
    EXPECT_EQ(storage->RenameElement(L"Tool3", L"tool3"), S_OK);
    // Shorter names come first and equal lengths are ordered without regard to case. So Version
    // with 7 letters precedes Contents with 8, and tool3 keeps its place between Tool2 and Tool4.
    const std::vector<listed> expected = {
        {L"Tool0", STGTY_STREAM, 0},    {L"Tool1", STGTY_STREAM, 1000},     {L"Tool2", STGTY_STREAM, 4000},
        {L"tool3", STGTY_STREAM, 9000}, {L"Tool4", STGTY_STREAM, 16000},    {L"Version", STGTY_STREAM, 6},
        {L"Contents", STGTY_STREAM, 5000},
    };
    EXPECT_EQ(list(storage.get()), expected);

    com_ptr<IEnumSTATSTG> elements;
    ASSERT_EQ(storage->EnumElements(0, nullptr, 0, elements.put()), S_OK);
    // Five of the seven elements are skipped, and the clone takes over that position.
    EXPECT_EQ(elements->Skip(5), S_OK);
    com_ptr<IEnumSTATSTG> clone;
    ASSERT_EQ(elements->Clone(clone.put()), S_OK);
    STATSTG stats[3] = {};
    ULONG fetched = 0;
    // Three are asked for and two remain, so the answer is S_FALSE with fetched at 2. Just those
    // two entries hold names to free.
    EXPECT_EQ(clone->Next(3, stats, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_STREQ(stats[1].pwcsName, L"Contents");
    CoTaskMemFree(stats[0].pwcsName);
    CoTaskMemFree(stats[1].pwcsName);
    // Reading through the clone did not move the original, which still has two elements left,
    // fewer than the five to skip.
    EXPECT_EQ(elements->Skip(5), S_FALSE);
    EXPECT_EQ(elements->Reset(), S_OK);
    // The count pointer may be null when one element is asked for, but not for two, as the caller
    // could not tell how many arrived.
    EXPECT_EQ(elements->Next(2, stats, nullptr), STG_E_INVALIDPARAMETER);
}

TEST_F(CompoundStorageTest, StatDescribesStorageAndStream)
{
    write_toolbox();
    com_ptr<IStorage> storage = open();
    STATSTG stat{};
    ASSERT_EQ(storage->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.type, DWORD{STGTY_STORAGE});
    // The storage reports the mode it was opened with, and its name is the whole path as passed
    // in.
    EXPECT_EQ(stat.grfMode, open_write_mode);
    EXPECT_EQ(std::wstring(stat.pwcsName), m_path);
    CoTaskMemFree(stat.pwcsName);
    com_ptr<IStream> stream;
    ASSERT_EQ(storage->OpenStream(L"contents", nullptr, stream_read_mode, 0, stream.put()), S_OK);
    // stat still holds the pointer freed above, so Stat has to set pwcsName to null itself and not
    // just leave it alone.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stat.type, DWORD{STGTY_STREAM});
    EXPECT_EQ(stat.cbSize.QuadPart, 5000u);
    EXPECT_EQ(stat.grfMode, stream_read_mode);
}

TEST_F(CompoundStorageTest, StreamSeekWriteSizeAndCopy)
{
    com_ptr<IStorage> storage = create();
    com_ptr<IStream> a = make_stream(storage.get(), L"A", {1, 2, 3});
    ULARGE_INTEGER at{};
    LARGE_INTEGER move{};
    // The write left the stream at its end, 3, so moving 2 beyond the end gives 5. Seeking past
    // the end is allowed and does not grow the stream until something is written.
    move.QuadPart = 2;
    ASSERT_EQ(a->Seek(move, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 5u);
    ASSERT_EQ(a->Write("\x09", 1, nullptr), S_OK);  // the gap fills with zeros
    // A position before the start is refused, and so is an unknown origin.
    move.QuadPart = -1;
    EXPECT_EQ(a->Seek(move, STREAM_SEEK_SET, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(a->Seek(move, 7, &at), STG_E_INVALIDFUNCTION);
    // The refused seeks did not move the position: it is still 6 after the write, and 6 - 6 = 0.
    // That also rewinds the stream for read_stream.
    move.QuadPart = -6;
    ASSERT_EQ(a->Seek(move, STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 0u);
    EXPECT_EQ(read_stream(a.get()), (std::vector<std::uint8_t>{1, 2, 3, 0, 0, 9}));

    // Copying into another stream of the same storage, in pieces.
    com_ptr<IStream> b = make_stream(storage.get(), L"B", pattern(200000, 5));
    // make_stream left b at its end, where CopyTo would find nothing to copy.
    move.QuadPart = 0;
    ASSERT_EQ(b->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read{}, written{};
    // The limit is larger than the source, so copying stops at the end of b. Stream a stands at 6
    // after read_stream, so the bytes are appended and its size becomes 200006.
    ASSERT_EQ(b->CopyTo(a.get(), ULARGE_INTEGER{{0xFFFFFFFF, 0}}, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 200000u);
    EXPECT_EQ(written.QuadPart, 200000u);
    // Shrinking keeps the front: the 6 old bytes and the first 100000 copied ones. The seek that
    // follows is needed because a still stands where the copy ended.
    ASSERT_EQ(a->SetSize(ULARGE_INTEGER{{6 + 100000, 0}}), S_OK);
    ASSERT_EQ(a->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    std::vector<std::uint8_t> expected = {1, 2, 3, 0, 0, 9};
    const std::vector<std::uint8_t> copied = pattern(200000, 5);
    expected.insert(expected.end(), copied.begin(), copied.begin() + 100000);
    EXPECT_EQ(read_stream(a.get()), expected);

    com_ptr<IStream> clone;
    // The clone shares the bytes but has a position of its own. Its write at offset 1 is seen
    // through a, which is rewound separately.
    ASSERT_EQ(a->Clone(clone.put()), S_OK);
    move.QuadPart = 1;
    ASSERT_EQ(clone->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(clone->Write("\x07", 1, nullptr), S_OK);
    ASSERT_EQ(a->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 0u);
    EXPECT_EQ(read_stream(a.get())[1], 7);
    move.QuadPart = 10;
    ASSERT_EQ(b->Seek(move, STREAM_SEEK_END, nullptr), S_OK);  // past the end: nothing to copy
    ASSERT_EQ(b->CopyTo(a.get(), ULARGE_INTEGER{{100, 0}}, &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 0u);
    EXPECT_EQ(a->LockRegion({}, {}, LOCK_WRITE), STG_E_INVALIDFUNCTION);
}

// A commit that fails at any step leaves the old file byte for byte, removes its temporary
// file, and leaves the storage usable for another commit.
TEST_F(CompoundStorageTest, AFailedCommitLeavesTheOldFile)
{
    write_toolbox();
    // The mode is set explicitly so that the end of each row can tell whether the replacing file
    // took it over.
    ASSERT_EQ(chmod(m_file.c_str(), 0640), 0);
    const std::vector<std::uint8_t> before = read_bytes(m_file);
    // A fault applies to its step once the count passed to the injector has reached after. With 0
    // the first attempt fails; with 1 the first write goes through and a later one fails.
    const struct {
        const char* name;
        storage_io::commit_step step;
        std::uint64_t after;
        int error;
        HRESULT expected;
    } rows[] = {
        {"temporary file cannot be made", storage_io::commit_step::create_temporary, 0, EACCES, STG_E_ACCESSDENIED},
        {"first write fails", storage_io::commit_step::write, 0, EIO, STG_E_WRITEFAULT},
        {"disk full midway", storage_io::commit_step::write, 1, ENOSPC, STG_E_MEDIUMFULL},
        {"sync fails", storage_io::commit_step::sync, 0, EIO, STG_E_WRITEFAULT},
        {"rename fails", storage_io::commit_step::rename, 0, EACCES, STG_E_ACCESSDENIED},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IStorage> storage = open();
        // More than the write buffer, so that "midway" comes after a first successful write.
        make_stream(storage.get(), L"Tool9", pattern(3u << 20, 9));
        // The lambda refers to row, so it has to be removed before the iteration ends. It returns
        // an errno value, or 0 to let the step proceed.
        storage_io::set_fault_injector([&row](storage_io::commit_step step, std::uint64_t written) {
            return step == row.step && written >= row.after ? row.error : 0;
        });
        EXPECT_EQ(storage->Commit(STGC_DEFAULT), row.expected);
        storage_io::set_fault_injector({});
        EXPECT_EQ(read_bytes(m_file), before);
        EXPECT_EQ(m_folder.names(), std::vector<std::string>{"tools.tbx"});

        // The storage still holds its changes after the failure, so the same object can commit
        // them once the fault is gone.
        ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);
        storage = nullptr;
        EXPECT_EQ(read_stream(open(open_read_mode).get(), L"Tool9"), pattern(3u << 20, 9));
        // Commit renames a new file over the old one, so the permission bits survive only if they
        // are carried over to the new file.
        struct stat st {};
        ASSERT_EQ(stat(m_file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // Puts the old content back, since the next row compares with before again.
        storage_test::write_bytes(m_file, before);
    }
}

TEST_F(CompoundStorageTest, ACommitIntoAFolderReplacedByAFileFails)
{
    const std::filesystem::path folder = m_folder / "box";
    std::filesystem::create_directory(folder);
    // Redirecting the fixture's members makes write_toolbox and open work inside the subfolder.
    m_file = folder / "tools.tbx";
    m_path = wide(m_file);
    write_toolbox();
    const std::vector<std::uint8_t> before = read_bytes(m_file);
    com_ptr<IStorage> storage = open();
    make_stream(storage.get(), L"Tool9", pattern(100, 9));
    // The storage was opened under the old path. Its parent is now a plain file, so no temporary
    // file can be made there; the original lives on under "moved".
    std::filesystem::rename(folder, m_folder / "moved");
    storage_test::write_bytes(folder, {'x'});
    // Any failure code will do here; what counts is that both the moved file and the new one stay
    // untouched.
    EXPECT_TRUE(FAILED(storage->Commit(STGC_DEFAULT)));
    EXPECT_EQ(read_bytes(m_folder / "moved" / "tools.tbx"), before);
    EXPECT_EQ(read_bytes(folder), std::vector<std::uint8_t>{'x'});
}

// The system taking fewer bytes than asked, a failing flush and a rename that the target
// refuses: each commit either writes the whole new file, flushed once before its rename, or
// fails and leaves what was at the path as it was.
TEST_F(CompoundStorageTest, CommitThroughShortWritesAndRefusedFlushesAndRenames)
{
    write_toolbox();
    const std::vector<std::uint8_t> before = read_bytes(m_file);
    const std::vector<std::uint8_t> tool = pattern(3u << 20, 9);
    const std::filesystem::path target = m_file;
    constexpr std::size_t any = std::numeric_limits<std::size_t>::max();
    // write_limit caps how much a single write takes, and failing_write picks the call that fails,
    // with 0 for none. A limit of 4093 needs hundreds of writes for 3 MiB, yet the sequence names
    // "write" once, so repeated calls are merged. A write that takes nothing has to end as an
    // error, because retrying it would go on forever.
    const struct {
        const char* name;
        std::size_t write_limit;
        int failing_write;
        int write_error;
        int fsync_error;
        bool target_becomes_folder;
        HRESULT expected;
        std::vector<std::string> sequence;
    } rows[] = {
        {"every write takes a little", 4093, 0, 0, 0, false, S_OK, {"write", "fsync", "rename"}},
        {"a short write, then the disk is full", 1000, 2, ENOSPC, 0, false, STG_E_MEDIUMFULL, {"write"}},
        {"a write takes nothing", 0, 0, 0, 0, false, STG_E_WRITEFAULT, {"write"}},
        {"the flush fails", any, 0, 0, EIO, false, STG_E_WRITEFAULT, {"write", "fsync"}},
        {"the target became a folder with a file in it", any, 0, 0, 0, true, HRESULT_FROM_WIN32(ERROR_DIRECTORY), {"write", "fsync", "rename"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        storage_test::write_bytes(m_file, before);
        com_ptr<IStorage> storage = open();
        make_stream(storage.get(), L"Tool9", tool);
        // The swap happens after the storage was opened, so the commit meets it at the rename. The
        // file inside keeps the folder from being empty and shows afterwards that it was not
        // replaced.
        if (row.target_becomes_folder) {
            std::filesystem::remove(target);
            std::filesystem::create_directory(target);
            storage_test::write_bytes(target / "inside", {'x'});
        }
        {
            // The block ends the faults right after the commit, so the checks below use ordinary
            // file calls.
            platform_test::file_call_plan plan;
            plan.write_limit = row.write_limit;
            plan.failing_write = row.failing_write;
            plan.write_error = row.write_error;
            plan.fsync_error = row.fsync_error;
            platform_test::file_call_faults faults(plan);
            EXPECT_EQ(storage->Commit(STGC_DEFAULT), row.expected);
            EXPECT_EQ(faults.sequence(), row.sequence);
        }
        storage = nullptr;
        if (row.target_becomes_folder) {
            EXPECT_EQ(read_bytes(target / "inside"), std::vector<std::uint8_t>{'x'});
            EXPECT_EQ(m_folder.names(), std::vector<std::string>{"tools.tbx"}) << "no temporary file left";
            // The next use of this path needs it free for a plain file again.
            std::filesystem::remove_all(target);
        } else if (SUCCEEDED(row.expected)) {
            EXPECT_EQ(read_stream(open(open_read_mode).get(), L"Tool9"), tool);
        } else {
            EXPECT_EQ(read_bytes(m_file), before);
            EXPECT_EQ(m_folder.names(), std::vector<std::string>{"tools.tbx"}) << "no temporary file left";
        }
    }
}

TEST_F(CompoundStorageTest, AnUnwritableFolderMakesTheFileReadOnly)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root";
    write_toolbox();
    // The file itself stays writable. Commit, however, makes a temporary file beside it and
    // renames that, which needs write access to the folder, so opening for writing is refused up
    // front.
    ASSERT_EQ(chmod(m_folder.path().c_str(), 0555), 0);
    EXPECT_EQ(try_open(open_write_mode), STG_E_ACCESSDENIED);
    EXPECT_EQ(try_open(open_read_mode), S_OK);
    com_ptr<IStorage> storage;
    EXPECT_EQ(StgCreateDocfile(m_path.c_str(), create_mode, 0, storage.put()), STG_E_ACCESSDENIED);
}

// Storages inside a file from elsewhere cannot be opened here, but they are listed and
// survive a commit of the root.
TEST_F(CompoundStorageTest, SubStoragesSurviveACommit)
{
    // The tree is built by hand and written directly, because CreateStorage is not implemented and
    // could not produce a nested storage.
    compound_file::element root = compound_file::make_root();
    compound_file::element inner;
    inner.name = L"Inner";
    // Lookups go by key and not by name, so the key has to be derived from the name before the
    // element is inserted.
    inner.key = compound_file::make_key(inner.name);
    inner.is_storage = true;
    inner.insert(storage_test::stream_element(L"Deep", pattern(7000, 1)));
    root.insert(std::move(inner));
    storage_test::write_bytes(m_file, storage_test::write_to_memory(root));

    com_ptr<IStorage> storage = open();
    EXPECT_EQ(list(storage.get()), (std::vector<listed>{{L"Inner", STGTY_STORAGE, 0}}));
    com_ptr<IStorage> sub;
    EXPECT_EQ(storage->OpenStorage(L"Inner", nullptr, STGM_SHARE_EXCLUSIVE, nullptr, 0, sub.put()), STG_E_UNIMPLEMENTEDFUNCTION);
    com_ptr<IStream> stream;
    // To OpenStream a storage of that name counts as missing, not as an element of the wrong kind.
    EXPECT_EQ(storage->OpenStream(L"Inner", nullptr, stream_read_mode, 0, stream.put()), STG_E_FILENOTFOUND);
    // Adding a stream gives the commit a real change, so the whole tree, with Inner in it, is
    // written anew.
    make_stream(storage.get(), L"Top", pattern(10, 2));
    ASSERT_EQ(storage->Commit(STGC_DEFAULT), S_OK);

    // The file is read back with the low-level reader, since the interface offers no way into
    // Inner to check its stream.
    compound_file::element back;
    ASSERT_EQ(compound_file::read(read_bytes(m_file), back), S_OK);
    const compound_file::element* kept = back.find(compound_file::make_key(L"Inner"));
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->children.size(), 1u);
    EXPECT_EQ(*kept->children[0].bytes, pattern(7000, 1));
}

}  // namespace
