#include "platform/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Text, Utf8OfKnownCharacters)
{
    EXPECT_EQ(text::to_utf8(L"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(text::to_utf8(L"a\u00E9"), "a\xC3\xA9");
    EXPECT_EQ(text::to_utf8(std::wstring(1, static_cast<wchar_t>(0x1F600))), "\xF0\x9F\x98\x80");
    EXPECT_EQ(text::from_utf8("\xE2\x82\xAC"), L"\u20AC");
    EXPECT_EQ(text::from_utf8("\xF0\x9F\x98\x80"), std::wstring(1, static_cast<wchar_t>(0x1F600)));
}

TEST(Text, MalformedUtf8BecomesReplacementCharacter)
{
    const struct {
        const char* name;
        std::string bytes;
        std::wstring expected;
    } rows[] = {
        {"lone continuation", "a\x80z", L"a\uFFFDz"},
        {"truncated three-byte", "\xE2\x82", L"\uFFFD"},
        {"truncated then ascii", "\xE2\x82z", L"\uFFFDz"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead", "\xFF", L"\uFFFD"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text::from_utf8(row.bytes), row.expected);
    }
}

// ASCII is decoded eight bytes at a time: other bytes at every offset around such a block.
TEST(Text, AsciiRunsAroundOtherBytesAtEveryOffset)
{
    for (std::size_t offset = 0; offset <= 17; ++offset) {
        SCOPED_TRACE(offset);
        const std::string bytes =
            std::string(offset, 'a') + "\xC3\xA9" + std::string(17 - offset, 'b') + "\x80" + "cdefghijk";
        const std::wstring expected =
            std::wstring(offset, L'a') + L"\u00E9" + std::wstring(17 - offset, L'b') + L"\uFFFD" + L"cdefghijk";
        EXPECT_EQ(text::from_utf8(bytes), expected);
    }
}

TEST(Text, InvalidWideUnitsEncodeAsReplacement)
{
    const std::wstring lone_surrogate(1, static_cast<wchar_t>(0xD800));
    EXPECT_EQ(text::to_utf8(lone_surrogate), "\xEF\xBF\xBD");
    const std::wstring too_big(1, static_cast<wchar_t>(0x110000));
    EXPECT_EQ(text::to_utf16(too_big), u"\uFFFD");
}

TEST(Text, Utf16SurrogatePairsAndLittleEndianBytes)
{
    const std::wstring emoji(1, static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(text::to_utf16(emoji), u"\U0001F600");
    EXPECT_EQ(text::utf16_length(L"Free"), 4u);
    EXPECT_EQ(text::utf16_length(emoji), 2u);
    EXPECT_EQ(text::to_utf16le(L"Fr"), std::string("F\0r\0", 4));
    EXPECT_EQ(text::from_utf16le(std::string("F\0r\0", 4)), L"Fr");
    EXPECT_EQ(text::from_utf16le(text::to_utf16le(emoji)), emoji);
    EXPECT_EQ(text::from_utf16(u"a\xDC00z"), L"a\uFFFDz");
    EXPECT_EQ(text::from_utf16le(std::string("F\0r", 3)), L"F\uFFFD");
}

// The little-endian forms agree with the unit forms for every kind of unit: plain, pairs,
// lone and reversed surrogates, values above the last code point, an odd last byte.
TEST(Text, LittleEndianFormsAgreeWithTheUnitForms)
{
    const std::vector<std::wstring> wides = {
        L"", L"plain", std::wstring(1, static_cast<wchar_t>(0x1F600)) + L"x", std::wstring(1, static_cast<wchar_t>(0xD800)),
        std::wstring(1, static_cast<wchar_t>(0xDFFF)) + L"a", std::wstring(1, static_cast<wchar_t>(0x110000)),
        std::wstring(1, static_cast<wchar_t>(0xFFFF)) + std::wstring(1, static_cast<wchar_t>(0x10FFFF))};
    for (const std::wstring& wide : wides) {
        std::string expected;
        for (char16_t u : text::to_utf16(wide)) {
            expected.push_back(static_cast<char>(u & 0xFF));
            expected.push_back(static_cast<char>(u >> 8));
        }
        EXPECT_EQ(text::to_utf16le(wide), expected);
    }
    const std::vector<std::u16string> units = {u"", u"ab", u"\xD83D\xDE00", u"\xD83D", u"\xD83Dz", u"\xDE00\xD83D",
                                               u"a\xDBFF\xDFFF", u"\xDC00\xDC00", u"\xFFFF"};
    for (const std::u16string& unit_text : units) {
        std::string bytes;
        for (char16_t u : unit_text) {
            bytes.push_back(static_cast<char>(u & 0xFF));
            bytes.push_back(static_cast<char>(u >> 8));
        }
        EXPECT_EQ(text::from_utf16le(bytes), text::from_utf16(unit_text));
        EXPECT_EQ(text::from_utf16le(bytes + "x"), text::from_utf16(unit_text) + L"\uFFFD") << "an odd last byte";
    }
}

// Units that are no pair each become the replacement character, in units and in bytes alike.
TEST(Text, Utf16UnitsThatAreNoPairAreReplacedOneByOne)
{
    struct row {
        const char* name;
        std::u16string units;
        std::wstring expected;
    };
    const std::wstring face(1, static_cast<wchar_t>(0x1F600));
    const row rows[] = {
        {"empty", u"", L""},
        {"a pair between letters", u"a\xD83D\xDE00z", L"a" + face + L"z"},
        {"a high surrogate last", u"ab\xD83D", L"ab\uFFFD"},
        {"a high surrogate before a letter", u"\xD83Dz", L"\uFFFDz"},
        {"two high surrogates, then a low one", u"\xD83D\xD83D\xDE00", L"\uFFFD" + face},
        {"a low surrogate first", u"\xDE00\xD83D\xDE00", L"\uFFFD" + face},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(text::from_utf16(r.units), r.expected);
        std::string bytes;
        for (const char16_t u : r.units) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        EXPECT_EQ(text::from_utf16le(bytes), r.expected);
        EXPECT_EQ(text::from_utf16le(bytes + 'x'), r.expected + L"\uFFFD") << "an odd byte last";
    }
}

}  // namespace
