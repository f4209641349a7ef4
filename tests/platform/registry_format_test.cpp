/*
 * Checks the registry's text form without a store or a file: text is parsed into a key_tree and
 * written out again, and the result is compared with the one form the writer chooses. A second
 * test covers fold_case, the rule by which names are compared without regard to case.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/registry_internal.h"

namespace {

using namespace registry_detail;

// A parse failure is recorded with its line and reason and yields an empty string, so the caller's
// comparison fails as well.
std::string normalised(const std::string& text)
{
    key_tree tree;
    const auto result = read_tree_text(text, tree);
    EXPECT_TRUE(result.ok) << "line " << result.line << ": " << result.reason;
    return result.ok ? write_tree_text(tree) : std::string();
}

constexpr const char* empty_roots =
    "[HKEY_CLASSES_ROOT]\ntime=0\n\n[HKEY_CURRENT_USER]\ntime=0\n\n[HKEY_LOCAL_MACHINE]\ntime=0\n\n";

TEST(RegistryFormat, ReadingAcceptsEquivalentFormsAndWritingPicksOne)
{
    // Hex data is little-endian: 46,00,72,00,65,00,65,00,00,00 is "Free" plus its terminator and
    // becomes sz, and 2a,00,00,00 becomes dword 0000002a. Data that the short form could not
    // reproduce byte for byte stays hex, such as a three-byte dword or a text with a terminator
    // inside.
    const struct {
        const char* name;
        std::string in;
        std::string out_key;  // the HKEY_CURRENT_USER\K section written back
    } rows[] = {
        {"hex of a clean string", "@=hex(1):46,00,72,00,65,00,65,00,00,00", "@=sz:\"Free\"\n"},
        {"hex of a clean multi_sz", "@=hex(7):61,00,00,00,00,00", "@=multi_sz:\"a\"\n"},
        {"hex(3) is binary", "@=hex(3):01", "@=hex:01\n"},
        {"hex of a dword", "@=hex(4):2a,00,00,00", "@=dword:0000002a\n"},
        {"upper-case hex digits", "@=hex:AB", "@=hex:ab\n"},
        {"dword of 3 bytes stays hex", "@=hex(4):01,02,03", "@=hex(4):01,02,03\n"},
        {"empty multi_sz", "@=multi_sz:", "@=multi_sz:\n"},
        {"multi_sz with an empty item stays hex", "@=hex(7):00,00,00,00", "@=hex(7):00,00,00,00\n"},
        {"lone surrogate stays hex", "@=hex(1):00,d8,00,00", "@=hex(1):00,d8,00,00\n"},
        {"embedded terminator stays hex", "@=sz:\"a\\x00b\"", "@=hex(1):61,00,00,00,62,00,00,00\n"},
        {"character above U+FFFF", "@=sz:\"\xF0\x9F\x98\x80\"", "@=sz:\"\xF0\x9F\x98\x80\"\n"},
        {"big type number", "@=hex(ffffffff):", "@=hex(ffffffff):\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The input uses CRLF and names one key only. The output must use LF and still list all
        // three roots, each with time 0.
        const std::string text = "vorn registry 1\r\n[HKEY_CURRENT_USER\\K]\r\n" + row.in + "\r\n";
        const std::string expected = std::string("vorn registry 1\n\n[HKEY_CLASSES_ROOT]\ntime=0\n\n")
            + "[HKEY_CURRENT_USER]\ntime=0\n\n[HKEY_CURRENT_USER\\K]\ntime=0\n" + row.out_key
            + "\n[HKEY_LOCAL_MACHINE]\ntime=0\n\n";
        EXPECT_EQ(normalised(text), expected);
    }
    // Empty text is accepted as an empty tree, although other text must begin with the version
    // line.
    EXPECT_EQ(normalised(""), std::string("vorn registry 1\n\n") + empty_roots);
}

TEST(RegistryFormat, CaseFoldingPairsSimpleLettersOnly)
{
    const struct {
        std::wstring lower;
        std::wstring upper;
    } pairs[] = {
        {L"abc_z", L"ABC_Z"},
        {L"\u00E9\u00FE\u00FF", L"\u00C9\u00DE\u0178"},
        {L"\u0101\u013A\u017E", L"\u0100\u0139\u017D"},
        {L"\u03B1\u03C2\u03C9", L"\u0391\u03A3\u03A9"},
        {L"\u0430\u044F\u0451", L"\u0410\u042F\u0401"},
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(testing::PrintToString(p.upper));
        EXPECT_EQ(fold_case(p.lower), p.upper);
        EXPECT_EQ(fold_case(p.upper), p.upper);
    }
    // These must stay as they are: the division sign lies among the lower-case letters but is no
    // letter, sharp s has no simple one-letter partner here, and dotless i would otherwise fall
    // together with plain i.
    EXPECT_EQ(fold_case(L"\u00F7\u00DF\u0131"), L"\u00F7\u00DF\u0131");
}

}  // namespace
