/*
 * Exercises the IStream objects that CreateStreamOnHGlobal and SHCreateMemStream hand out:
 * seeking, reading, writing, resizing, copying, cloning and refusing bad input. The helpers at the
 * top hide the COM calling details, and the tests build their own streams from them, so no stream
 * state passes from one test to another. Order matters inside a test, because position() leaves
 * the stream where it was while contents() rewinds it and leaves it at the end. A check of the
 * position after an operation therefore has to come before contents() is called.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/stream_factory.h"
#include "platform/unknwn.h"

namespace {

// The largest value a signed 64-bit move can hold. It serves both as a position that Seek accepts
// and as a move that overflows once the stream's size is added.
constexpr LONGLONG max_offset = std::numeric_limits<LONGLONG>::max();

// Seek takes its move as a LARGE_INTEGER union, not a plain integer. The move is signed so that it
// can go backwards; sizes and byte counts go through count(), which is unsigned.
LARGE_INTEGER offset(LONGLONG value)
{
    LARGE_INTEGER result;
    result.QuadPart = value;
    return result;
}

ULARGE_INTEGER count(ULONGLONG value)
{
    ULARGE_INTEGER result;
    result.QuadPart = value;
    return result;
}

// TRUE ties the underlying memory to the stream, so the last release frees both. The EXPECT lets a
// failed creation return an empty pointer, which callers can test with ASSERT_TRUE.
com_ptr<IStream> empty_stream()
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    return stream;
}

// The length is passed explicitly, so zero bytes inside the string reach the stream instead of
// ending it.
com_ptr<IStream> stream_of(const std::string& bytes)
{
    return adopt(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
}

// A move of 0 from the current position changes nothing and reports where the stream stands, so
// this can be called between any two steps.
ULONGLONG position(IStream* stream)
{
    ULARGE_INTEGER at{};
    EXPECT_EQ(stream->Seek(offset(0), STREAM_SEEK_CUR, &at), S_OK);
    return at.QuadPart;
}

// STATFLAG_NONAME asks for no name string, so there is nothing for the caller to free.
ULONGLONG size_of(IStream* stream)
{
    STATSTG stat{};
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    return stat.cbSize.QuadPart;
}

// A failing ASSERT leaves only this helper. The test is marked as failed, but its next line still
// runs.
void write(IStream* stream, const std::string& bytes)
{
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
}

// Everything from the start; leaves the position at the end.
std::string contents(IStream* stream)
{
    EXPECT_EQ(stream->Seek(offset(0), STREAM_SEEK_SET, nullptr), S_OK);
    // One byte more than the reported size, so a Read that returned too much would show up as an
    // extra character. For a stream of 3 bytes the buffer holds 4, Read reports 3 and the string
    // is cut back to 3.
    std::string result(static_cast<std::size_t>(size_of(stream)) + 1, '?');
    ULONG read = 0;
    EXPECT_EQ(stream->Read(result.data(), static_cast<ULONG>(result.size()), &read), S_OK);
    result.resize(read);
    return result;
}

TEST(MemoryStream, CreateStreamOnHGlobalAcceptsOnlyANullHandle)
{
    auto stream = empty_stream();
    ASSERT_TRUE(stream);
    EXPECT_EQ(size_of(stream.get()), 0u);

    int block = 0;
    // Starts as a non-null pointer so that the null checked below can only come from the call
    // clearing it. It is never dereferenced.
    IStream* refused = reinterpret_cast<IStream*>(&block);
    EXPECT_EQ(CreateStreamOnHGlobal(&block, TRUE, &refused), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

TEST(MemoryStream, SHCreateMemStreamCopiesTheBytes)
{
    // The explicit length of 3 keeps the zero byte; built from the literal alone the string would
    // end after "a".
    std::string source("a\0b", 3);
    auto stream = stream_of(source);
    ASSERT_TRUE(stream);
    // If the stream merely pointed at the caller's buffer, the contents read below would start
    // with 'x'.
    source[0] = 'x';
    EXPECT_EQ(position(stream.get()), 0u);
    EXPECT_EQ(contents(stream.get()), std::string("a\0b", 3));

    // A null source is an error when bytes are promised, but with a length of 0 it gives a valid
    // empty stream.
    EXPECT_EQ(SHCreateMemStream(nullptr, 4), nullptr);
    auto empty = adopt(SHCreateMemStream(nullptr, 0));
    ASSERT_TRUE(empty);
    EXPECT_EQ(size_of(empty.get()), 0u);
}

TEST(MemoryStream, AnswersItsStreamInterfacesOnly)
{
    auto stream = empty_stream();
    com_ptr<ISequentialStream> sequential;
    EXPECT_EQ(stream->QueryInterface(sequential.put()), S_OK);
    EXPECT_EQ(static_cast<ISequentialStream*>(stream.get()), sequential.get());
    EXPECT_TRUE(stream.as<IUnknown>());
    // Preset to a non-null value, so the null checked afterwards proves that a refused query
    // clears its output.
    IPersist* persist = reinterpret_cast<IPersist*>(stream.get());
    EXPECT_EQ(stream->QueryInterface(&persist), E_NOINTERFACE);
    EXPECT_EQ(persist, nullptr);
}

TEST(MemoryStream, WritePastTheEndFillsTheGapWithZeros)
{
    auto stream = stream_of("ab");
    ULARGE_INTEGER at{};
    // Seeking past the end moves the position alone: the size stays 2 until something is written
    // there. The one byte written at position 5 then makes the size 6, with positions 2 to 4
    // filled with zeros.
    ASSERT_EQ(stream->Seek(offset(5), STREAM_SEEK_SET, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 5u);
    EXPECT_EQ(size_of(stream.get()), 2u);
    write(stream.get(), "z");
    EXPECT_EQ(position(stream.get()), 6u);
    EXPECT_EQ(contents(stream.get()), std::string("ab\0\0\0z", 6));
}

TEST(MemoryStream, ReadAtTheEndIsShortAndSucceeds)
{
    auto stream = stream_of("abc");
    ASSERT_EQ(stream->Seek(offset(1), STREAM_SEEK_SET, nullptr), S_OK);
    char buffer[8] = {};
    // 99 is a value no read here can produce, so it shows whether the count was really set.
    ULONG read = 99;
    // From position 1 of 3 bytes only 2 are left of the 8 asked for. The short read is still S_OK,
    // so callers must look at the count to find the end.
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "bc");
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);

    ASSERT_EQ(stream->Seek(offset(100), STREAM_SEEK_SET, nullptr), S_OK);
    read = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(position(stream.get()), 100u);
}

TEST(MemoryStream, SeekFromEachOriginAndRefusals)
{
    // The rows start at position 4 of a 10-byte stream. Moving 2 from the current position gives
    // 6, and -1 from the end gives 9. A move of -11 from the end would land on -1, and max_offset
    // from the end would pass the signed range, so both are refused and the position stays 4.
    const struct {
        const char* name;
        LONGLONG move;
        DWORD origin;
        HRESULT expected;
        ULONGLONG position;
    } rows[] = {
        {"from start", 3, STREAM_SEEK_SET, S_OK, 3},
        {"forward from current", 2, STREAM_SEEK_CUR, S_OK, 6},
        {"back to the start", -4, STREAM_SEEK_CUR, S_OK, 0},
        {"back from end", -1, STREAM_SEEK_END, S_OK, 9},
        {"past the end", 5, STREAM_SEEK_END, S_OK, 15},
        {"largest position", max_offset, STREAM_SEEK_SET, S_OK, static_cast<ULONGLONG>(max_offset)},
        {"before the start from current", -5, STREAM_SEEK_CUR, STG_E_INVALIDFUNCTION, 4},
        {"negative from start", -1, STREAM_SEEK_SET, STG_E_INVALIDFUNCTION, 4},
        {"before the start from end", -11, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 4},
        {"overflow from end", max_offset, STREAM_SEEK_END, STG_E_INVALIDFUNCTION, 4},
        {"unknown origin", 0, 3, STG_E_INVALIDFUNCTION, 4},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new stream for every row, so that the position reached by one row cannot influence the
        // next.
        auto stream = stream_of("0123456789");
        ASSERT_EQ(stream->Seek(offset(4), STREAM_SEEK_SET, nullptr), S_OK);
        EXPECT_EQ(stream->Seek(offset(row.move), row.origin, nullptr), row.expected);
        EXPECT_EQ(position(stream.get()), row.position);
    }
}

TEST(MemoryStream, SetSizeGrowsWithZerosAndShrinksKeepingThePosition)
{
    auto stream = stream_of("abc");
    ASSERT_EQ(stream->Seek(offset(2), STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(stream->SetSize(count(5)), S_OK);
    EXPECT_EQ(position(stream.get()), 2u);
    EXPECT_EQ(contents(stream.get()), std::string("abc\0\0", 5));

    // contents() has left the position at 5. Shrinking to 1 byte does not pull it back, so it now
    // lies beyond the end.
    ASSERT_EQ(stream->SetSize(count(1)), S_OK);
    EXPECT_EQ(position(stream.get()), 5u);
    EXPECT_EQ(contents(stream.get()), "a");
    // Bytes cut off do not come back when the stream grows again.
    ASSERT_EQ(stream->SetSize(count(3)), S_OK);
    EXPECT_EQ(contents(stream.get()), std::string("a\0\0", 3));
}

TEST(MemoryStream, CopyToCopiesFromThePositionAndCounts)
{
    // The copy starts at position 2 of 10 bytes, so 8 are left. A limit of 5 moves the source to
    // 7, while the largest possible limit is cut to 8 and stops at 10.
    const struct {
        const char* name;
        ULONGLONG limit;
        ULONGLONG copied;
        std::string target;
        ULONGLONG source_position;
    } rows[] = {
        {"part", 5, 5, "23456", 7},
        {"more than is left", std::numeric_limits<ULONGLONG>::max(), 8, "23456789", 10},
        {"nothing", 0, 0, "", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto source = stream_of("0123456789");
        auto target = empty_stream();
        ASSERT_EQ(source->Seek(offset(2), STREAM_SEEK_SET, nullptr), S_OK);
        // Both counts start at 99 so that the row copying nothing must actively set them to 0.
        ULARGE_INTEGER read = count(99);
        ULARGE_INTEGER written = count(99);
        EXPECT_EQ(source->CopyTo(target.get(), count(row.limit), &read, &written), S_OK);
        EXPECT_EQ(read.QuadPart, row.copied);
        EXPECT_EQ(written.QuadPart, row.copied);
        EXPECT_EQ(position(source.get()), row.source_position);
        EXPECT_EQ(position(target.get()), row.copied);
        EXPECT_EQ(contents(target.get()), row.target);
    }
}

TEST(MemoryStream, CopyToLargerThanOneChunk)
{
    std::string bytes(200000, '\0');
    // Multiplying by 7 gives a pattern that repeats only every 256 bytes, so bytes that were
    // swapped or shifted within that span show up in the comparison.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    auto source = stream_of(bytes);
    auto target = empty_stream();
    ULARGE_INTEGER written{};
    ASSERT_EQ(source->CopyTo(target.get(), count(bytes.size()), nullptr, &written), S_OK);
    EXPECT_EQ(written.QuadPart, bytes.size());
    EXPECT_EQ(contents(target.get()), bytes);
}

TEST(MemoryStream, CloneSharesTheBytesWithItsOwnPosition)
{
    auto original = stream_of("abcdef");
    ASSERT_EQ(original->Seek(offset(2), STREAM_SEEK_SET, nullptr), S_OK);
    com_ptr<IStream> clone;
    ASSERT_EQ(original->Clone(clone.put()), S_OK);
    EXPECT_EQ(position(clone.get()), 2u);

    // The clone starts at the original's position 2 and writes bytes 2 and 3. The original has not
    // moved, so its next read returns those same bytes: the data is shared, the position is not.
    write(clone.get(), "XY");
    EXPECT_EQ(position(clone.get()), 4u);
    EXPECT_EQ(position(original.get()), 2u);
    char buffer[2] = {};
    ULONG read = 0;
    ASSERT_EQ(original->Read(buffer, 2, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "XY");

    // The bytes outlive the stream they were made through.
    original = nullptr;
    EXPECT_EQ(contents(clone.get()), "abXYef");
}

TEST(MemoryStream, StatReportsAStreamWithoutAName)
{
    auto stream = stream_of("abcd");
    for (DWORD flags : {STATFLAG_DEFAULT, STATFLAG_NONAME}) {
        SCOPED_TRACE(flags);
        STATSTG stat{};
        // A non-null value that Stat has to overwrite. The name is null with either flag, so a
        // caller has nothing to free.
        stat.pwcsName = reinterpret_cast<LPOLESTR>(&stat);
        ASSERT_EQ(stream->Stat(&stat, flags), S_OK);
        EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
        EXPECT_EQ(stat.cbSize.QuadPart, 4u);
        EXPECT_EQ(stat.grfMode, STGM_READWRITE);
        EXPECT_EQ(stat.pwcsName, nullptr);
    }
}

TEST(MemoryStream, DirectModeAnswersAndNoRegionLocks)
{
    auto stream = stream_of("abcd");
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
    EXPECT_EQ(stream->Revert(), S_OK);
    EXPECT_EQ(stream->LockRegion(count(0), count(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->UnlockRegion(count(0), count(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(contents(stream.get()), "abcd");
}

TEST(MemoryStream, NullPointersAreRefused)
{
    auto stream = stream_of("abcd");
    // The count is preset to 99 to show that Read and Write set it to 0 even when they refuse the
    // buffer.
    ULONG done = 99;
    EXPECT_EQ(stream->Read(nullptr, 1, &done), STG_E_INVALIDPOINTER);
    EXPECT_EQ(done, 0u);
    done = 99;
    EXPECT_EQ(stream->Write(nullptr, 1, &done), STG_E_INVALIDPOINTER);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(stream->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->Clone(nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->CopyTo(nullptr, count(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
    EXPECT_EQ(position(stream.get()), 0u);
    EXPECT_EQ(contents(stream.get()), "abcd");
}

TEST(MemoryStream, HugeSizesFailCleanlyAndChangeNothing)
{
    // Either code counts as a refusal, so the test does not depend on whether a size limit or the
    // allocation fails first.
    const auto refused = [](HRESULT hr) { return hr == STG_E_MEDIUMFULL || hr == E_OUTOFMEMORY; };
    auto stream = stream_of("abcd");
    EXPECT_TRUE(refused(stream->SetSize(count(1ull << 40))));
    EXPECT_TRUE(refused(stream->SetSize(count(std::numeric_limits<ULONGLONG>::max()))));

    // Seeking to these positions succeeds, but writing 2 bytes there must fail. From max_offset
    // the end would pass the signed 64-bit range, and from 0xFFFFFFFF it would be 4294967297, just
    // over what 32 bits hold. The position and the old contents must survive each refusal.
    for (LONGLONG at : {max_offset, max_offset - 1, LONGLONG{1} << 32, LONGLONG{0xFFFFFFFF}}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(stream->Seek(offset(at), STREAM_SEEK_SET, nullptr), S_OK);
        ULONG written = 99;
        EXPECT_TRUE(refused(stream->Write("xy", 2, &written)));
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(position(stream.get()), static_cast<ULONGLONG>(at));
    }
    EXPECT_EQ(contents(stream.get()), "abcd");
}

}  // namespace
