/*
 * Checks how text and binary entries pass through a toolbox storage: which decoding read_text
 * picks, which bytes write_text leaves, and what happens when a stream fails midway. Most tests
 * put raw bytes into a scratch folder and go through the storage bound to it, or write through the
 * storage and look at the raw bytes. The last test uses a scripted storage for failures that a
 * real folder does not give on demand. Failures come back as a code and a composed message, not as
 * exceptions.
 */
#include "toolbox_format/storage/text_entry.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/text.h"
#include "storage_fixtures.h"

namespace {

using namespace lib_utbx;
using storage_test::file_bytes;
using storage_test::put_file;

// The system's own words for an error code. Messages under test start with this text, which
// differs between platforms and so is not spelled out.
std::wstring generic(int code) { return text::from_utf8(std::generic_category().message(code)); }

class TextEntryTest : public ::testing::Test, protected storage_test::folder_fixture {};

TEST_F(TextEntryTest, TheFirstBytesChooseTheDecoding)
{
    // The mark is looked at first, and the `utf16` option counts only when there is none. Either
    // FE FE or FF FF at the start also selects big-endian but is kept as text: FE FE 00 61 gives
    // U+FEFE and "a". The pair 3D D8 00 DE after a little-endian mark is D83D DE00, which joins
    // into U+1F600. Broken sequences become U+FFFD and do not fail the read. Strings with zero
    // bytes need their explicit length.
    const struct {
        const char* name;
        std::string bytes;
        bool utf16;
        std::wstring text;
    } rows[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF{}", false, L"{}"},
        {"UTF-8 mark wins over the UTF-16 option", "\xEF\xBB\xBF{}", true, L"{}"},
        {"UTF-16 little-endian mark", std::string("\xFF\xFE" "a\0b\0", 6), false, L"ab"},
        {"UTF-16 big-endian mark", std::string("\xFE\xFF\0a\0b", 6), false, L"ab"},
        {"FE FE is big-endian from the first byte", std::string("\xFE\xFE\0a", 4), false, L"\uFEFEa"},
        {"FF FF is big-endian from the first byte", "\xFF\xFF", false, L"\uFFFF"},
        {"no mark, UTF-16 option: little-endian", std::string("a\0b\0", 4), true, L"ab"},
        {"no mark, no option: UTF-8", std::string("a\0b\0", 4), false, std::wstring(L"a\0b\0", 4)},
        {"outside the BMP", "\xF0\x9F\x98\x80", false, L"\U0001F600"},
        {"a surrogate pair in UTF-16", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), false, L"\U0001F600"},
        {"an invalid UTF-8 sequence", "abc\xC3(", false, L"abc\uFFFD("},
        {"a lone surrogate in UTF-16", std::string("\xFF\xFE\x00\xD8x\0", 6), false, L"\uFFFDx"},
        {"an odd UTF-16 byte at the end", std::string("\xFF\xFE" "a\0b", 5), false, L"a\uFFFD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        put_file(file("entry.txt"), row.bytes);
        // Starting with a character already in place shows that read_text appends to the text and
        // does not replace it.
        std::wstring text = L">";
        const auto result = read_text(storage(), L"entry.txt", text, row.utf16);
        EXPECT_EQ(result.code, 0) << text::to_utf8(result.message);
        EXPECT_EQ(text, L">" + row.text);
    }
}

TEST_F(TextEntryTest, AnUnknownMarkIsRefused)
{
    // A first byte of FF or FE promises a two-byte mark; a wrong or absent second byte is an
    // error, with no fallback to UTF-8.
    for (const std::string& bytes : {std::string("\xFF\x41"), std::string("\xFE"), std::string("\xFE\x00zz", 4)}) {
        SCOPED_TRACE(bytes.size());
        put_file(file("entry.txt"), bytes);
        std::wstring text = L"kept";
        const auto result = read_text(storage(), L"entry.txt", text, false);
        EXPECT_EQ(result.code, 5);
        EXPECT_EQ(result.message, generic(5) + L" Faied to read file: entry.txt unsupported coding.");
        EXPECT_EQ(text, L"kept");
    }
}

TEST_F(TextEntryTest, AnEmptyEntryLeavesTheText)
{
    put_file(file("empty.txt"), "");
    std::wstring text = L"kept";
    // The UTF-16 option is on, yet an entry of no bytes is a success and not a missing mark.
    const auto result = read_text(storage(), L"empty.txt", text, true);
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.message.empty());
    EXPECT_EQ(text, L"kept");
}

TEST_F(TextEntryTest, AFileUrlPrefixIsDroppedInItsExactCase)
{
    put_file(file("x.py"), "print()");
    std::wstring text;
    // What remains after the prefix is the file's full path. In upper case the prefix is not
    // recognized, so the whole text is taken for a path and cannot be opened.
    EXPECT_EQ(read_text(storage(), L"file://" + storage_test::wide(file("x.py")), text, false).code, 0);
    EXPECT_EQ(text, L"print()");

    const auto upper = read_text(storage(), L"FILE:///x", text, false);
    EXPECT_EQ(upper.code, 1);
    EXPECT_TRUE(upper.message.ends_with(L"Cannot open file :FILE:///x"));
}

TEST_F(TextEntryTest, TextIsWrittenWithoutAMark)
{
    // UTF-16 goes out high byte first: "ab" is 00 61 00 62, and U+1F600 is split into D83D DE00. A
    // surrogate without its partner has no UTF-8 form and is written as U+FFFD, the bytes EF BF
    // BD.
    const struct {
        const char* name;
        std::wstring text;
        bool utf16;
        std::string bytes;
    } rows[] = {
        {"UTF-8", L"ab", false, "ab"},
        {"UTF-16 big-endian", L"ab", true, std::string("\0a\0b", 4)},
        {"outside the BMP in UTF-8", L"\U0001F600", false, "\xF0\x9F\x98\x80"},
        {"outside the BMP in UTF-16", L"\U0001F600", true, std::string("\xD8\x3D\xDE\x00", 4)},
        {"a lone surrogate becomes U+FFFD", std::wstring(L"a") + wchar_t(0xDC00) + L"b", false, "a\xEF\xBF\xBD" "b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(write_text(storage(), L"out.txt", row.text, true, row.utf16).code, 0);
        EXPECT_EQ(file_bytes(file("out.txt")), row.bytes);
    }
}

TEST_F(TextEntryTest, AWriteThatCannotReachItsPlaceIsReported)
{
    utbx::error_type error;
    const auto out = storage().open_write(L"late", error, true);
    ASSERT_NE(out, nullptr);
    *out << "text";
    // A folder takes the entry's place while it is written, so the finished file cannot be
    // moved there: the writer must hear of it.
    std::filesystem::create_directories(file("late") / "inside");
    // The entry reaches its final name only when it is finished, so this result is where a failed
    // move shows up; the earlier writes to the stream give no hint of it.
    EXPECT_FALSE(finish_entry(*out));
    EXPECT_FALSE(finish_entry(*out)) << "a second call answers the first one's result";
    EXPECT_TRUE(std::filesystem::is_directory(file("late") / "inside"));

    const auto good = storage().open_write(L"fine", error, true);
    *good << "text";
    EXPECT_TRUE(finish_entry(*good));
    EXPECT_TRUE(finish_entry(*good));
    EXPECT_EQ(file_bytes(file("fine")), "text");
}

TEST_F(TextEntryTest, BinaryEntriesCopyTheRestOfTheStream)
{
    std::istringstream empty;
    // A source with nothing to read still has to create the entry, as an empty file.
    ASSERT_EQ(write_binary(storage(), L"empty.bin", empty).code, 0);
    EXPECT_TRUE(storage_test::fs::exists(file("empty.bin")));
    EXPECT_EQ(file_bytes(file("empty.bin")), "");

    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    std::istringstream source("skip" + big);
    // Moves past "skip", so the copy must begin at the stream's current position and not at its
    // start.
    source.ignore(4);
    ASSERT_EQ(write_binary(storage(), L"big.bin", source).code, 0);
    EXPECT_EQ(file_bytes(file("big.bin")), big);
}

// Gives `good` bytes, then fails as a device does.
class failing_source final : public std::streambuf {
public:
    // The read area points into m_good, so it is set from the member after the move, not from the
    // parameter. The string must not change while the buffer is in use.
    explicit failing_source(std::string good) : m_good(std::move(good)) { setg(m_good.data(), m_good.data(), m_good.data() + m_good.size()); }

protected:
    // Runs only once the good bytes are used up. An istream reading through this buffer catches
    // the exception and sets badbit, which is why the message expected below says "read error" and
    // not "device gone".
    int_type underflow() override { throw std::runtime_error("device gone"); }

private:
    std::string m_good;
};

TEST_F(TextEntryTest, AFailedCopyLeavesTheOldFile)
{
    put_file(file("image.png"), "old bytes");
    failing_source buffer(std::string(100000, 'n'));
    std::istream source(&buffer);
    const auto result = write_binary(storage(), L"image.png", source);
    EXPECT_EQ(result.code, 5);
    EXPECT_EQ(result.message, generic(5) + L" Faied to write file: image.png - read error");
    EXPECT_EQ(file_bytes(file("image.png")), "old bytes");
    // One directory entry means that the partly written copy was cleaned up as well, not just kept
    // away from the old file.
    EXPECT_EQ(std::distance(storage_test::fs::directory_iterator(folder()), {}), 1);
}

TEST(TextEntryFailures, StreamFailuresBecomeComposedTexts)
{
    using storage_test::failing_storage;
    // The stream is there but has already failed, so no exception text exists and the message ends
    // at the entry's name.
    failing_storage bad_stream(failing_storage::failure::failed_read_stream);
    std::wstring text;
    EXPECT_EQ(read_text(bad_stream, L"a.json", text, false).message, generic(5) + L" Faied to read file: a.json");

    // An exception thrown while opening must not escape; its text is added after a dash.
    failing_storage throwing(failing_storage::failure::throwing_open);
    EXPECT_EQ(read_text(throwing, L"a.json", text, false).message,
              generic(5) + L" Faied to read file: a.json - device gone");
    EXPECT_EQ(write_text(throwing, L"a.json", L"x", true, false).message,
              generic(5) + L" Faied to write text file: a.json - device gone");
    std::istringstream bytes("x");
    EXPECT_EQ(write_binary(throwing, L"a.bin", bytes).message, generic(5) + L" Faied to write file: a.bin - device gone");

    // Opening succeeds here and the buffer then refuses each byte, so the failure has to be
    // noticed from the stream's state.
    failing_storage refusing(failing_storage::failure::refusing_write);
    const auto refused = write_text(refusing, L"a.json", L"x", true, false);
    EXPECT_EQ(refused.code, 5);
    EXPECT_EQ(refused.message, generic(5) + L" Faied to write text file: a.json - write error");
    // Both failed reads were given this text, and neither may leave anything in it.
    EXPECT_TRUE(text.empty());
}

}  // namespace
