/*
 * Checks the IStream that SHCreateStreamOnFileW and SHCreateStreamOnFileEx open over a file: how
 * the mode picks between creating and opening, which errors come back, and how reading, writing,
 * seeking, resizing, copying and Stat behave. Each test works in a temporary folder of its own and
 * compares what the stream reports with the file's bytes, read separately through the standard
 * library. Output values often start from a wrong value, so a call that forgets to write them is
 * noticed. The copy tests also follow the positions of both streams, because a copy has to
 * continue where each one stands.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

#include "kernel_copy_calls.h"
#include "platform/com_memory.h"
#include "platform/stream_factory.h"
#include "platform/text.h"
#include "platform/unknwn.h"

namespace {

namespace fs = std::filesystem;

// Seek takes its distance as a signed 64-bit union, which has to be filled through QuadPart;
// negative distances are allowed.
LARGE_INTEGER offset(LONGLONG value)
{
    LARGE_INTEGER result;
    result.QuadPart = value;
    return result;
}

// The unsigned counterpart, for the sizes and byte counts of SetSize, CopyTo and LockRegion.
ULARGE_INTEGER count(ULONGLONG value)
{
    ULARGE_INTEGER result;
    result.QuadPart = value;
    return result;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class FileStreamTest : public ::testing::Test {
protected:
    FileStreamTest()
    {
        // mkdtemp replaces the six X in place, so the pattern must be a writable string, and it
        // holds the folder's real name afterwards.
        std::string pattern = (fs::temp_directory_path() / "file_stream_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        m_folder = pattern;
    }
    ~FileStreamTest() override
    {
        // The overload with an error code does not throw for a file system error, which a
        // destructor must not let out.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path file(const std::string& name) const { return m_folder / name; }
    static std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }

    static void put_file(const fs::path& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string file_bytes(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A helper that returns a value cannot use ASSERT, so a failed open is recorded here and an
    // empty pointer returned; callers test the pointer before they use it.
    static com_ptr<IStream> open(const fs::path& path, DWORD mode)
    {
        com_ptr<IStream> stream;
        EXPECT_EQ(SHCreateStreamOnFileW(wide(path).c_str(), mode, stream.put()), S_OK);
        return stream;
    }

    // Reads from the current position until a read comes back short. The small buffer forces
    // several reads: for seven remaining bytes the first fills the buffer and the second returns
    // 0, which ends the loop. A read at the end must therefore still give S_OK.
    static std::string read_rest(IStream* stream)
    {
        std::string result;
        char buffer[7];
        ULONG read = 0;
        do {
            EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
            result.append(buffer, read);
        } while (read == sizeof buffer);
        return result;
    }

    fs::path m_folder;
};

TEST_F(FileStreamTest, OpenHonoursTheDisposition)
{
    // With STGM_CREATE the file is made or emptied whatever the create argument says. Without it,
    // the argument decides: TRUE asks for a new file and refuses one that is there, FALSE opens
    // what exists. Rows that fail must leave the old bytes alone or, where there was no file, make
    // none.
    const struct {
        const char* name;
        bool exists;
        DWORD mode;
        BOOL create;
        HRESULT expected;
        const char* left;  // the file's bytes afterwards; null: no file
    } rows[] = {
        {"create makes a new file", false, STGM_CREATE | STGM_READWRITE, FALSE, S_OK, ""},
        {"create truncates", true, STGM_CREATE | STGM_WRITE, FALSE, S_OK, ""},
        {"create ignores the flag", true, STGM_CREATE | STGM_WRITE, TRUE, S_OK, ""},
        {"new file asked for", false, STGM_FAILIFTHERE | STGM_READWRITE, TRUE, S_OK, ""},
        {"new file asked for, one is there", true, STGM_FAILIFTHERE | STGM_READWRITE, TRUE,
         STG_E_FILEALREADYEXISTS, "old"},
        {"open existing", true, STGM_READ, FALSE, S_OK, "old"},
        {"open existing with sharing flags", true, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, FALSE, S_OK, "old"},
        {"open missing", false, STGM_READ, FALSE, STG_E_FILENOTFOUND, nullptr},
        {"open missing for writing", false, STGM_WRITE, FALSE, STG_E_FILENOTFOUND, nullptr},
        {"unknown access", true, 3, FALSE, STG_E_INVALIDFLAG, "old"},
        {"transacted", true, STGM_TRANSACTED | STGM_READ, FALSE, STG_E_INVALIDFLAG, "old"},
        {"delete on release", true, STGM_DELETEONRELEASE | STGM_READ, FALSE, STG_E_INVALIDFLAG, "old"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = file("data.bin");
        // Rows share one path, so what the previous row left has to go first; removing a missing
        // file is no error here.
        fs::remove(path);
        if (row.exists)
            put_file(path, "old");
        // Any pointer that is not null will do: a failing call has to replace it with null for the
        // comparison below to hold.
        IStream* stream = reinterpret_cast<IStream*>(this);
        EXPECT_EQ(SHCreateStreamOnFileEx(wide(path).c_str(), row.mode, 0, row.create, nullptr, &stream),
                  row.expected);
        EXPECT_EQ(stream != nullptr, SUCCEEDED(row.expected));
        // Released before the file is read, so the check sees the state after the stream is gone.
        if (stream)
            stream->Release();
        EXPECT_EQ(fs::exists(path), row.left != nullptr);
        // A null here means no file is expected, so there are no bytes to compare.
        if (row.left) {
            EXPECT_EQ(file_bytes(path), row.left);
        }
    }
}

TEST_F(FileStreamTest, PathsThatAreNoFileAreRefused)
{
    put_file(file("plain"), "x");
    fs::create_directory(file("folder"));
    // The errors tell the cases apart: a missing parent folder counts as a file not found, while a
    // plain file in a folder's place is a path not found. A folder is refused for reading and for
    // writing alike.
    const struct {
        const char* name;
        fs::path path;
        DWORD mode;
        HRESULT expected;
    } rows[] = {
        {"folder for reading", file("folder"), STGM_READ, STG_E_ACCESSDENIED},
        {"folder for writing", file("folder"), STGM_CREATE | STGM_WRITE, STG_E_ACCESSDENIED},
        {"missing folder", file("missing") / "data.bin", STGM_CREATE | STGM_WRITE, STG_E_FILENOTFOUND},
        {"file as a folder", file("plain") / "data.bin", STGM_READ, STG_E_PATHNOTFOUND},
        {"empty path", fs::path(), STGM_READ, STG_E_FILENOTFOUND},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IStream> stream;
        EXPECT_EQ(SHCreateStreamOnFileW(wide(row.path).c_str(), row.mode, stream.put()), row.expected);
        EXPECT_FALSE(stream);
    }
}

TEST_F(FileStreamTest, BadArgumentsAreRefused)
{
    const auto path = wide(file("data.bin"));
    IStream* stream = reinterpret_cast<IStream*>(this);
    EXPECT_EQ(SHCreateStreamOnFileEx(nullptr, STGM_READ, 0, FALSE, nullptr, &stream), E_INVALIDARG);
    EXPECT_EQ(stream, nullptr);
    // A valid stream passed where the function takes a template: it must be refused for being
    // there at all, so null is the only value accepted.
    auto memory = adopt(SHCreateMemStream(nullptr, 0));
    EXPECT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_CREATE | STGM_WRITE, 0, FALSE, memory.get(), &stream),
              E_INVALIDARG);
    EXPECT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_CREATE | STGM_WRITE, 0, FALSE, nullptr, nullptr),
              E_INVALIDARG);
    // The refused calls asked for STGM_CREATE, so the absence of the file shows that arguments are
    // checked before anything is made on disk.
    EXPECT_FALSE(fs::exists(file("data.bin")));
}

TEST_F(FileStreamTest, BytesRoundTripThroughAUtf8Name)
{
    // The literal is split because a hex escape takes every hex digit that follows, and the "e" of
    // "es" would be read as part of \xA9.
    const auto path = file("donn\xC3\xA9" "es \xE2\x82\xAC.bin");
    // The length is given because the text starts with a zero byte. The line ending and the bytes
    // above 0x7F would show any text conversion on the way.
    const std::string bytes("\0\x01\xFFz\r\n\x80", 7);
    {
        // The inner block releases the writing stream before the same file is opened for reading.
        auto stream = open(path, STGM_CREATE | STGM_WRITE);
        ASSERT_TRUE(stream);
        ULONG written = 0;
        ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
        EXPECT_EQ(written, bytes.size());
        EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
        // Read while the stream is still open: after Commit the bytes must be in the file, not
        // waiting for the release.
        EXPECT_EQ(file_bytes(path), bytes);
    }
    EXPECT_EQ(text::to_utf8(wide(path)), path.string());
    auto stream = open(path, STGM_READ);
    ASSERT_TRUE(stream);
    EXPECT_EQ(read_rest(stream.get()), bytes);
    ULONG read = 99;
    char extra[4];
    // At the end of the file a read succeeds with 0 bytes; the 99 shows that the count was
    // written.
    EXPECT_EQ(stream->Read(extra, sizeof extra, &read), S_OK);
    EXPECT_EQ(read, 0u);
}

TEST_F(FileStreamTest, AccessOutsideTheModeIsDenied)
{
    const auto path = file("data.bin");
    put_file(path, "abc");
    {
        auto reader = open(path, STGM_READ);
        ASSERT_TRUE(reader);
        ULONG written = 99;
        EXPECT_EQ(reader->Write("x", 1, &written), STG_E_ACCESSDENIED);
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(reader->SetSize(count(0)), STG_E_ACCESSDENIED);
        auto target = adopt(SHCreateMemStream(nullptr, 0));
        ULARGE_INTEGER copied{};
        // The memory stream is still empty, so no write reaches the read-only side and its refusal
        // does not come up.
        EXPECT_EQ(target->CopyTo(reader.get(), count(1), nullptr, &copied), S_OK);  // nothing to copy
        ASSERT_EQ(target->Write("x", 1, nullptr), S_OK);
        // The write left the position behind the byte; without going back, the next copy would
        // again find nothing and succeed.
        ASSERT_EQ(target->Seek(offset(0), STREAM_SEEK_SET, nullptr), S_OK);
        // Now there is one byte to hand over, so the target's refusal has to come back as the
        // result of the copy.
        EXPECT_EQ(target->CopyTo(reader.get(), count(1), nullptr, &copied), STG_E_ACCESSDENIED);
        EXPECT_EQ(copied.QuadPart, 0u);
    }
    {
        auto writer = open(path, STGM_WRITE);
        ASSERT_TRUE(writer);
        char buffer[1];
        ULONG read = 99;
        EXPECT_EQ(writer->Read(buffer, 1, &read), STG_E_ACCESSDENIED);
        EXPECT_EQ(read, 0u);
    }
    // Neither the refused write nor the refused resize may have touched the file.
    EXPECT_EQ(file_bytes(path), "abc");
}

TEST_F(FileStreamTest, SeekWriteAndSizeLikeAMemoryStream)
{
    const auto path = file("data.bin");
    put_file(path, "abc");
    auto stream = open(path, STGM_READWRITE);
    ASSERT_TRUE(stream);
    ULARGE_INTEGER at{};
    // Two past the end of three bytes gives 5. The seek itself does not grow the file; the write
    // that follows does, and the gap at 3 and 4 reads as zeros, six bytes in all.
    ASSERT_EQ(stream->Seek(offset(2), STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 5u);
    ASSERT_EQ(stream->Write("z", 1, nullptr), S_OK);
    EXPECT_EQ(file_bytes(path), std::string("abc\0\0z", 6));

    // From 6, seven back would be -1. The seek is refused and, as the query two calls later shows,
    // the position stays at 6.
    EXPECT_EQ(stream->Seek(offset(-7), STREAM_SEEK_CUR, &at), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(offset(0), 7, nullptr), STG_E_INVALIDFUNCTION);
    ASSERT_EQ(stream->Seek(offset(0), STREAM_SEEK_CUR, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 6u);

    ASSERT_EQ(stream->SetSize(count(2)), S_OK);
    EXPECT_EQ(file_bytes(path), "ab");
    // Growing again must bring zeros, not the bytes that were cut off before.
    ASSERT_EQ(stream->SetSize(count(4)), S_OK);
    EXPECT_EQ(file_bytes(path), std::string("ab\0\0", 4));
    ASSERT_EQ(stream->Seek(offset(1), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(read_rest(stream.get()), std::string("b\0\0", 3));

    // The largest position a signed 64-bit offset can hold is accepted, but two bytes written
    // there would end beyond it, so the write fails whole with a count of 0.
    ASSERT_EQ(stream->Seek(offset(std::numeric_limits<LONGLONG>::max()), STREAM_SEEK_SET, nullptr), S_OK);
    ULONG written = 99;
    EXPECT_EQ(stream->Write("xy", 2, &written), STG_E_MEDIUMFULL);
    EXPECT_EQ(written, 0u);
    // A size above the signed range cannot be expressed as a file offset and is refused before the
    // file changes.
    EXPECT_EQ(stream->SetSize(count(std::numeric_limits<ULONGLONG>::max())), STG_E_MEDIUMFULL);
    EXPECT_EQ(file_bytes(path), std::string("ab\0\0", 4));
}

TEST_F(FileStreamTest, CopyToAMemoryStreamCounts)
{
    const auto path = file("data.bin");
    put_file(path, "0123456789");
    auto source = open(path, STGM_READ);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->Seek(offset(3), STREAM_SEEK_SET, nullptr), S_OK);
    auto target = adopt(SHCreateMemStream(nullptr, 0));
    ULARGE_INTEGER read{};
    ULARGE_INTEGER written{};
    // Asks for more than there is: from position 3 of ten bytes only 7 remain, and both counts
    // must say 7 while the call still succeeds.
    ASSERT_EQ(source->CopyTo(target.get(), count(100), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 7u);
    EXPECT_EQ(written.QuadPart, 7u);
    // The copy left the target's position at its end, so it is rewound before reading.
    ASSERT_EQ(target->Seek(offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(read_rest(target.get()), "3456789");
}

// Each way a copy between two file streams can take: the kernel's copy_file_range, its
// sendfile where the first is refused, Read and Write where both are, and a copy that
// changes ways midway, each piece landing where the last one stopped.
TEST_F(FileStreamTest, CopyToAnotherFileStreamTakesTheKernelCopiesOrReadAndWrite)
{
    // The flags say which ways must have carried bytes. They are compared with the counters after
    // each copy, so a silent fall back to another way fails even when the bytes are right.
    struct row {
        platform_test::kernel_copy_plan plan;
        bool by_range;
        bool by_sendfile;
        bool by_read_and_write;
    };
    const row rows[] = {
        {{"copy_file_range"}, true, false, false},
        {{"sendfile where copy_file_range is refused", 1, EXDEV}, false, true, false},
        {{"read and write where both are refused", 1, ENOSYS, 1, EINVAL}, false, false, true},
        {{"every way in turn", 3, EOPNOTSUPP, 3, EINVAL, 40000}, true, true, true},
    };
    std::string data;
    // The i / 13 term shifts the letters, so the pattern repeats only every 169 bytes; a piece
    // landing a little off does not match by chance.
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>('a' + (i * 7 + i / 13) % 26);
    const auto source_path = file("source.bin");
    put_file(source_path, data);
    for (const row& r : rows) {
        SCOPED_TRACE(r.plan.name);
        const auto target_path = file("target.bin");
        put_file(target_path, "head");
        auto source = open(source_path, STGM_READ);
        auto target = open(target_path, STGM_WRITE);
        ASSERT_TRUE(source && target);
        // The two positions differ on purpose: a copy that used one offset for both files, or
        // started at 0, would give other bytes.
        ASSERT_EQ(source->Seek(offset(5), STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(target->Seek(offset(2), STREAM_SEEK_SET, nullptr), S_OK);
        const std::size_t wanted = 250000;
        // Lives until the end of this pass, so every row starts with counters of its own.
        platform_test::kernel_copy_calls calls(r.plan);
        ULARGE_INTEGER read{};
        ULARGE_INTEGER written{};
        ASSERT_EQ(source->CopyTo(target.get(), count(wanted), &read, &written), S_OK);
        EXPECT_EQ(read.QuadPart, wanted);
        EXPECT_EQ(written.QuadPart, wanted);
        EXPECT_EQ(calls.range_bytes > 0, r.by_range);
        EXPECT_EQ(calls.sendfile_bytes > 0, r.by_sendfile);
        // Whatever the two kernel copies did not carry must have gone through Read and Write,
        // since the full count was reported.
        EXPECT_EQ(calls.range_bytes + calls.sendfile_bytes < wanted, r.by_read_and_write);
        // Both positions moved past the copy, whichever way its pieces took.
        ASSERT_EQ(target->Write("!", 1, nullptr), S_OK);
        char next = 0;
        ASSERT_EQ(source->Read(&next, 1, nullptr), S_OK);
        // The source stood at 5 and moved 250000 on, so the next byte is data[250005].
        EXPECT_EQ(next, data[5 + wanted]);
        // "he" lies before the starting position and stays, the copy overwrites the old "ad", and
        // the mark follows directly: 250003 bytes.
        EXPECT_EQ(file_bytes(target_path), "he" + data.substr(5, wanted) + "!");
    }
}

TEST_F(FileStreamTest, CopyToAnotherFileStreamCopiesTheRangeAndMovesBoth)
{
    std::string data;
    // The i / 26 term changes the letters from one run of 26 to the next, so the pattern repeats
    // only every 676 bytes.
    for (int i = 0; i < 300000; ++i)
        data += static_cast<char>('a' + (i * 31 + i / 26) % 26);
    const auto source_path = file("source.bin");
    const auto target_path = file("target.bin");
    put_file(source_path, data);
    put_file(target_path, "head");
    auto source = open(source_path, STGM_READ);
    auto target = open(target_path, STGM_WRITE);
    ASSERT_TRUE(source && target);
    ASSERT_EQ(source->Seek(offset(5), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(target->Seek(offset(2), STREAM_SEEK_SET, nullptr), S_OK);
    ULARGE_INTEGER read{};
    ULARGE_INTEGER written{};
    ASSERT_EQ(source->CopyTo(target.get(), count(200000), &read, &written), S_OK);
    EXPECT_EQ(read.QuadPart, 200000u);
    EXPECT_EQ(written.QuadPart, 200000u);
    // Both positions moved: the next bytes follow on either side.
    ASSERT_EQ(source->CopyTo(target.get(), count(1000000), &read, &written), S_OK);
    // The first copy moved the source from 5 to 200005, so 99995 of its 300000 bytes are left, far
    // fewer than the million asked for.
    EXPECT_EQ(read.QuadPart, data.size() - 200005);
    EXPECT_EQ(written.QuadPart, data.size() - 200005);
    ASSERT_EQ(target->Write("!", 1, nullptr), S_OK);
    EXPECT_EQ(file_bytes(target_path), "he" + data.substr(5) + "!");

    // A target opened for reading only refuses, as a write to it would.
    auto reader = open(target_path, STGM_READ);
    // The source stands at its end after the copies; without the rewind there would be nothing to
    // write and so nothing to refuse.
    ASSERT_EQ(source->Seek(offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    EXPECT_EQ(source->CopyTo(reader.get(), count(10), &read, &written), STG_E_ACCESSDENIED);
    EXPECT_EQ(written.QuadPart, 0u);
}

TEST_F(FileStreamTest, StatNamesTheFileUnlessToldNot)
{
    const auto path = file("data.bin");
    put_file(path, "abcd");
    // The sharing flag has no part in reading; it is there so that Stat can be seen to return the
    // whole mode, not just the access bits.
    auto stream = open(path, STGM_READ | STGM_SHARE_DENY_WRITE);
    ASSERT_TRUE(stream);

    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    ASSERT_NE(stat.pwcsName, nullptr);
    EXPECT_EQ(std::wstring(stat.pwcsName), wide(path));
    // The name is allocated for the caller, who frees it with CoTaskMemFree.
    CoTaskMemFree(stat.pwcsName);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(stat.cbSize.QuadPart, 4u);
    EXPECT_EQ(stat.grfMode, STGM_READ | STGM_SHARE_DENY_WRITE);
    // FILETIME counts steps of 100 nanoseconds from 1601, so a present-day time has a high half
    // that is not zero.
    EXPECT_NE(stat.mtime.dwHighDateTime, 0u);

    // A wrong pointer is put in so that the null below proves that STATFLAG_NONAME clears the
    // field instead of skipping it.
    stat.pwcsName = reinterpret_cast<LPOLESTR>(&stat);
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.pwcsName, nullptr);
    EXPECT_EQ(stream->Stat(nullptr, STATFLAG_NONAME), STG_E_INVALIDPOINTER);
}

TEST_F(FileStreamTest, CloneIsNotOffered)
{
    const auto path = file("data.bin");
    put_file(path, "abcd");
    auto stream = open(path, STGM_READ);
    ASSERT_TRUE(stream);
    // Borrowed without a reference, only to start from a pointer that is not null; the refused
    // call has to clear it.
    IStream* clone = stream.get();
    EXPECT_EQ(stream->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(stream->LockRegion(count(0), count(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
}

}  // namespace
