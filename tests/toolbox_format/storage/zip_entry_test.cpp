/*
 * Holds the ZIP name and time helpers to fixed tables of expected results. Names are asked about
 * twice, once for writing and once for listing, because a stored folder name may be listed though
 * it may not be written as an entry name. Text conversion must refuse malformed input rather than
 * patch it, and DOS stamps must clamp to the years they can hold. The tests share no state, so
 * their order does not matter.
 */
#include "toolbox_format/storage/zip_entry.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace lib_utbx::zip;

TEST(ZipEntryName, RulesForNewAndStoredNames)
{
    struct row {
        const char* label;
        std::wstring name;
        bool valid;   // may be written
        bool listed;  // may be listed when read from a file
    };
    // The two answers differ for "box/" alone. The last two rows bracket the length limit: 0xFFFF
    // characters fit a 16-bit length field, 0x10000 do not.
    const row rows[] = {
        {"plain", L"tool.content", true, true},
        {"nested", L"box/tool1.tool/tool.content", true, true},
        {"non-ASCII and beyond the BMP", L"caf\u00e9/\U0001F600.txt", true, true},
        {"dots inside a step", L"a..b/.hidden", true, true},
        {"steps of dots beside a letter, and three dots", L"x./.y/.../a.", true, true},
        {"folder", L"box/", false, true},
        {"empty", L"", false, false},
        {"lone slash", L"/", false, false},
        {"dot", L".", false, false},
        {"dot step", L"a/./b", false, false},
        {"parent step", L"a/../b", false, false},
        {"leading parent", L"../x", false, false},
        {"absolute", L"/abs", false, false},
        {"doubled slash", L"a//b", false, false},
        {"folder of a parent", L"../", false, false},
        {"two trailing slashes", L"a//", false, false},
        {"backslash", L"a\\..\\b", false, false},
        {"drive root", L"C:/x", false, false},
        {"drive relative", L"C:x", false, false},
        {"NUL", std::wstring(L"a\0b", 3), false, false},
        {"lone surrogate", std::wstring(L"a") + static_cast<wchar_t>(0xD800), false, false},
        {"beyond Unicode", std::wstring(L"a") + static_cast<wchar_t>(0x110000), false, false},
        {"longer than a header holds", std::wstring(0x10000, L'a'), false, false},
        {"as long as a header holds", std::wstring(0xFFFF, L'a'), true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(is_valid_entry_name(r.name), r.valid);
        EXPECT_EQ(is_safe_stored_name(r.name), r.listed);
    }
}

TEST(ZipEntryName, Utf8ConversionRefusesWhatHasNoForm)
{
    EXPECT_EQ(utf16_to_utf8(L"caf\u00e9"), std::string("caf\xC3\xA9"));
    EXPECT_FALSE(utf16_to_utf8(std::wstring(1, static_cast<wchar_t>(0xDC00))));
    EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80"), std::wstring(L"\U0001F600"));
    EXPECT_EQ(utf8_to_utf16("\xEF\xBF\xBD"), std::wstring(L"\uFFFD"));  // a real replacement character
    // In order: a lead byte with nothing after it, an overlong '/', an encoded surrogate, a value
    // above U+10FFFF, and a byte that UTF-8 never uses.
    for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xFFz"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(utf8_to_utf16(bad));
    }
}

TEST(ZipEntryName, StoredNamesDecodeByTheirFlag)
{
    struct row {
        const char* label;
        std::string bytes;
        std::uint16_t flags;
        std::optional<std::wstring> text;
    };
    // Without the flag, bytes that form valid UTF-8 are still read as UTF-8, and code page 437 is
    // the fallback. With the flag there is no fallback, so the same stray 0x82 gives no text.
    const row rows[] = {
        {"ASCII", "a/b.txt", 0, L"a/b.txt"},
        {"UTF-8 with the flag", "caf\xC3\xA9", flag_utf8_names, L"caf\u00e9"},
        {"UTF-8 without the flag", "caf\xC3\xA9", 0, L"caf\u00e9"},
        {"code page 437 without the flag", "caf\x82 \xE9\xB0\xFF", 0, L"caf\u00e9 \u0398\u2591\u00a0"},
        {"not UTF-8 with the flag", "caf\x82", flag_utf8_names, std::nullopt},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(stored_text_to_utf16(r.bytes, r.flags), r.text);
    }
}

std::tm local_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(ZipEntryTime, DosStampFields)
{
    // Seconds are stored halved, so 8 becomes 4, and the year counts from 1980, so 2024 becomes
    // 44.
    const dos_stamp stamp = dos_stamp_from(local_time(2024, 1, 31, 13, 45, 8));
    EXPECT_EQ(stamp.date & 0x1F, 31);
    EXPECT_EQ((stamp.date >> 5) & 0xF, 1);
    EXPECT_EQ(stamp.date >> 9, 44);
    EXPECT_EQ(stamp.time & 0x1F, 4);
    EXPECT_EQ((stamp.time >> 5) & 0x3F, 45);
    EXPECT_EQ(stamp.time >> 11, 13);

    // A year before 1980 gives the earliest stamp, 1 January 1980 at midnight, not just a changed
    // year.
    const dos_stamp before = dos_stamp_from(local_time(1970, 6, 1, 12, 0, 0));
    EXPECT_EQ(before.date, 1 + 1 * 32);
    EXPECT_EQ(before.time, 0);
    // The year field ends at 127, which is 2107; later times become 31 December 2107, 23:59:58,
    // with 58 stored as 29.
    const dos_stamp after = dos_stamp_from(local_time(2200, 6, 1, 12, 0, 0));
    EXPECT_EQ(after.date, 31 + 12 * 32 + 127 * 512);
    EXPECT_EQ(after.time, 29 + 59 * 32 + 23 * 2048);
}

TEST(ZipEntryTime, NewEntryGetsAPlausibleStamp)
{
    entry e;
    set_dos_time(e);
    EXPECT_GE(e.date >> 9, 2024 - 1980);
    EXPECT_GE((e.date >> 5) & 0xF, 1);
    EXPECT_LE((e.date >> 5) & 0xF, 12);
}

}  // namespace
