/*
 * Exercises the zip entry streams in both directions without building a whole archive. Bytes
 * written through zostream land in a shared pending_write, whose data and record are then handed
 * to zistream to be read back. Entries made by the helpers with plain zlib check the reader
 * independently of the writer, and altered copies of them check that damage ends in badbit. A
 * pending_write starts out writing and becomes complete or failed when its stream is finished or
 * destroyed, so the tests look at its data and record after that point.
 */
#include "toolbox_format/storage/zip_streams.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "toolbox_format/storage/zip_test_support.h"

namespace {

using namespace lib_utbx::zip;
using zip_test::read_all;

// Writes all the data in one call and returns the finished entry. The inner scope destroys the
// stream before the return, which is what moves the status on from writing; the caller can then
// use both the bytes and the record.
std::shared_ptr<detail::pending_write> write_entry(const std::string& data)
{
    auto target = std::make_shared<detail::pending_write>();
    {
        zostream out(target);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        EXPECT_TRUE(out.good());
        EXPECT_EQ(target->status, detail::pending_write::state::writing);
    }
    return target;
}

// The source starts directly at the entry's data, with no local header before it, so method, sizes
// and CRC reach the reader through the record alone. A test can therefore pair sound bytes with a
// false record, or the reverse.
zip_test::read_result read_entry(const std::string& stored, const entry& record)
{
    std::stringbuf source(stored);
    zistream in(nullptr, source, record);
    return read_all(in);
}

// Carries over just the header fields. The stored bytes are passed to the reader separately, which
// lets the damage table vary the two independently.
entry record_of(const zip_test::raw_entry& raw)
{
    entry e;
    e.method = raw.method;
    e.flags = raw.flags;
    e.crc = raw.crc;
    e.compressed_size = raw.compressed_size;
    e.size = raw.size;
    return e;
}

TEST(ZipStreams, EmptyEntryIsAnEmptyRawDeflateStream)
{
    const auto target = write_entry("");
    EXPECT_EQ(target->status, detail::pending_write::state::complete);
    EXPECT_EQ(target->record.size, 0u);
    EXPECT_EQ(target->record.crc, 0u);
    // The length is given because the literal contains a zero byte; built from the bare pointer,
    // the string would stop after one character.
    EXPECT_EQ(target->data, std::string("\x03\x00", 2));
    EXPECT_EQ(target->record.compressed_size, 2u);
}

TEST(ZipStreams, WrittenEntriesReadBack)
{
    // The lengths 508, 509 and 1017 (2 × 508 + 1) lie on and just past multiples of the 508-byte
    // refill. Random bytes hardly compress while the repeated letters shrink to very little, so
    // both large and tiny compressed sizes are covered.
    const std::string sizes[] = {
        "x",
        std::string(508, 'a'),
        std::string(509, 'b'),
        zip_test::random_bytes(1017, 1),
        zip_test::random_bytes(100000, 2),
        std::string(1 << 20, 'z'),
    };
    for (const std::string& data : sizes) {
        SCOPED_TRACE(data.size());
        const auto target = write_entry(data);
        // Stops here on failure, since the record and data checked below mean nothing for an entry
        // that is not complete.
        ASSERT_EQ(target->status, detail::pending_write::state::complete);
        EXPECT_EQ(target->record.size, data.size());
        EXPECT_EQ(target->record.crc, zip_test::crc_of(data));
        EXPECT_EQ(target->record.compressed_size, target->data.size());
        const auto back = read_entry(target->data, target->record);
        EXPECT_FALSE(back.bad);
        EXPECT_EQ(back.data, data);
    }
}

TEST(ZipStreams, StoredEntryReadsByteForByteAndPutsBack)
{
    const std::string data = zip_test::random_bytes(3000, 3);
    std::stringbuf source(data);
    zistream in(nullptr, source, record_of(zip_test::stored("", data)));
    std::string first(600, '\0');
    ASSERT_TRUE(in.read(first.data(), 600));
    ASSERT_TRUE(in.unget());  // across the refill at 508
    // The unget stepped back from position 600 to 599, so this get must return byte 599 again. get
    // returns the byte as an unsigned value, hence the cast. Reading then resumes at 600, and the
    // two parts join to the full 3000 bytes.
    EXPECT_EQ(in.get(), static_cast<unsigned char>(data[599]));
    const auto rest = read_all(in);
    EXPECT_FALSE(rest.bad);
    EXPECT_EQ(first + rest.data, data);
}

// Each row spoils one thing, in the record or in the source bytes, and leaves the rest as the
// helpers made it. To add a case, copy good or plain, change a single field and give the bytes the
// reader will find.
TEST(ZipStreams, DamagedDataEndsBad)
{
    const std::string data = zip_test::random_bytes(2000, 4) + std::string(3000, 'q');
    struct row {
        const char* label;
        zip_test::raw_entry raw;
        std::string source;  // what the file holds from the data on
    };
    const zip_test::raw_entry good = zip_test::deflated("", data);
    const zip_test::raw_entry plain = zip_test::stored("", data);
    std::vector<row> rows;
    {
        zip_test::raw_entry r = good;
        // The source still holds the whole deflate stream, so the row ends bad only if the reader
        // stops at the declared compressed size instead of reading on.
        r.compressed_size -= 10;
        rows.push_back({"compressed size shorter than the deflate stream", r, good.stored});
    }
    {
        zip_test::raw_entry r = good;
        r.size -= 1;
        rows.push_back({"more output than declared", r, good.stored});
    }
    {
        zip_test::raw_entry r = good;
        r.size += 1;
        rows.push_back({"less output than declared", r, good.stored});
    }
    {
        zip_test::raw_entry r = good;
        r.crc ^= 1;
        rows.push_back({"deflate CRC mismatch", r, good.stored});
    }
    {
        zip_test::raw_entry r = plain;
        r.crc ^= 1;
        rows.push_back({"stored CRC mismatch", r, plain.stored});
    }
    // The record still declares 5000 bytes while the source ends after 1500, so running out of
    // input must not pass for a normal end.
    rows.push_back({"file ends inside stored data", plain, plain.stored.substr(0, 1500)});
    rows.push_back({"file ends inside deflate data", good, good.stored.substr(0, good.stored.size() / 2)});
    {
        std::string corrupt = good.stored;
        corrupt[0] = static_cast<char>(0xFF);  // block type 3 does not exist
        rows.push_back({"invalid deflate data", good, corrupt});
    }
    {
        zip_test::raw_entry r = good;
        r.method = 12;
        rows.push_back({"unknown method", r, good.stored});
    }
    {
        zip_test::raw_entry r = good;
        r.flags = 1;
        rows.push_back({"encrypted", r, good.stored});
    }
    {
        zip_test::raw_entry r = plain;
        // Stored data is not transformed, so its two sizes must agree; here they are 5000
        // compressed against 4999 plain.
        r.size -= 1;
        rows.push_back({"stored sizes differ", r, plain.stored});
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const auto back = read_entry(r.source, record_of(r.raw));
        EXPECT_TRUE(back.bad);
        // Bytes decoded before the damage was noticed may already have been delivered, so the
        // output need not be empty, but it may not exceed the original.
        EXPECT_LE(back.data.size(), data.size());
    }
}

TEST(ZipStreams, EntriesAroundTheOneStepSizeReadFromEitherSourceAndPutBack)
{
    for (const std::size_t size : {65535u, 65536u, 65537u, 200001u}) {
        SCOPED_TRACE(size);
        const std::string data = zip_test::random_bytes(size, static_cast<unsigned>(size));
        for (const zip_test::raw_entry& raw : {zip_test::deflated("", data), zip_test::stored("", data)}) {
            SCOPED_TRACE(raw.method);
            std::stringbuf source(raw.stored);
            zistream from_file(nullptr, source, record_of(raw));
            // This reader gets a view of raw.stored, not a string of its own, so raw has to
            // outlive it; the enclosing loop sees to that.
            zistream from_memory(nullptr, std::string_view(raw.stored), record_of(raw));
            for (zistream* in : {&from_file, &from_memory}) {
                // Reads past the 65536 mark where the size allows it and leaves at least one byte
                // for read_all: size 65535 gives 65534, 65537 gives 65536, and 200001 gives 65537.
                std::string first(65537 < size ? 65537 : size - 1, '\0');
                ASSERT_TRUE(in->read(first.data(), static_cast<std::streamsize>(first.size())));
                ASSERT_TRUE(in->unget());
                EXPECT_EQ(in->get(), static_cast<unsigned char>(data[first.size() - 1]));
                const auto rest = read_all(*in);
                EXPECT_FALSE(rest.bad);
                EXPECT_EQ(first + rest.data, data);
            }
        }
    }
}

// All readers and writers in the rounds share one zlib_streams object. Each round fails first and
// then reads and writes, so state left over from the failure or from an earlier round would show
// as wrong data.
TEST(ZipStreams, KeptZlibStreamsServeLaterEntriesAfterAFailure)
{
    const auto streams = std::make_shared<detail::zlib_streams>();
    const std::string text = std::string(5000, 'a') + zip_test::random_bytes(3000, 8);
    const zip_test::raw_entry good = zip_test::deflated("", text);
    std::string corrupt = good.stored;
    corrupt[0] = static_cast<char>(0xFF);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            // The scope ends the damaged reader before the good one is built on the same streams
            // object.
            zistream damaged(nullptr, std::string_view(corrupt), record_of(good), streams);
            EXPECT_TRUE(read_all(damaged).bad);
        }
        zistream in(nullptr, std::string_view(good.stored), record_of(good), streams);
        const auto back = read_all(in);
        EXPECT_FALSE(back.bad);
        EXPECT_EQ(back.data, text);
        // Written through a kept stream, the bytes are those of a new one.
        auto target = std::make_shared<detail::pending_write>();
        {
            zostream out(target, streams);
            out << text;
        }
        // write_entry passes no shared streams, so its output serves as the reference for
        // byte-for-byte equality.
        EXPECT_EQ(target->data, write_entry(text)->data);
    }
}

TEST(ZipStreams, StoredEntryOfSizeZeroReadsEmpty)
{
    // The source holds seven bytes, but the record declares none, so the reader must end at once
    // and leave them out of the result.
    const auto back = read_entry("ignored", record_of(zip_test::stored("", "")));
    EXPECT_FALSE(back.bad);
    EXPECT_TRUE(back.data.empty());
}

TEST(ZipStreams, AdditionIsIncompleteWhileItsStreamLives)
{
    auto target = std::make_shared<detail::pending_write>();
    // Held by pointer so that the test picks the moment of destruction and can check the status on
    // either side of it.
    auto out = std::make_unique<zostream>(target);
    *out << "some text";
    out->flush();
    EXPECT_EQ(target->status, detail::pending_write::state::writing);
    out.reset();
    EXPECT_EQ(target->status, detail::pending_write::state::complete);
    EXPECT_EQ(read_entry(target->data, target->record).data, "some text");
}

// After the finish the entry is sealed: a late write spoils the stream but not the entry. The last
// checks matter because the stream is destroyed while bad, which must not turn the complete entry
// into a failed one.
TEST(ZipStreams, FinishCompletesTheEntryBeforeTheStreamGoes)
{
    auto target = std::make_shared<detail::pending_write>();
    auto out = std::make_unique<zostream>(target);
    *out << "some text";
    EXPECT_TRUE(lib_utbx::finish_entry(*out));
    EXPECT_EQ(target->status, detail::pending_write::state::complete);
    EXPECT_EQ(read_entry(target->data, target->record).data, "some text");
    out->flush();
    EXPECT_TRUE(out->good()) << "a flush after the finish has nothing to write";
    *out << "more";
    EXPECT_TRUE(out->bad()) << "nothing can be added to a finished entry";
    out.reset();
    EXPECT_EQ(target->status, detail::pending_write::state::complete);
    EXPECT_EQ(read_entry(target->data, target->record).data, "some text");
}

// Covers three ways to abandon an entry: finishing a bad stream, destroying a failed one without
// finishing, and unwinding through an exception. In each, half-written data must not pass for a
// complete entry.
TEST(ZipStreams, AStreamLetGoInAFailedStateLeavesAFailedEntry)
{
    using state = detail::pending_write::state;
    auto finished = std::make_shared<detail::pending_write>();
    {
        zostream out(finished);
        out << "half";
        out.setstate(std::ios::badbit);
        EXPECT_FALSE(out.finish());
        EXPECT_FALSE(out.finish()) << "a second call answers the first one's result";
    }
    EXPECT_EQ(finished->status, state::failed);

    auto dropped = std::make_shared<detail::pending_write>();
    {
        zostream out(dropped);
        out << "half";
        out.setstate(std::ios::failbit);
    }
    EXPECT_EQ(dropped->status, state::failed);

    auto unwound = std::make_shared<detail::pending_write>();
    try {
        zostream out(unwound);
        out << "half";
        // The stream's own state is good here, so the failure has to come from its being destroyed
        // during unwinding, which happens before the catch block is entered.
        throw std::runtime_error("caller failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(unwound->status, state::failed);
}

}  // namespace
