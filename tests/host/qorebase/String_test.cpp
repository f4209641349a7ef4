/*
 * Checks the text types of the host: searching, cutting, replacing and formatting in String,
 * ownership of a single BSTR in BString, order and bounds in StringArray, and conversions in
 * Variant. Two themes run through the tests. Out-of-range positions and counts are clamped or
 * answered with -1 in String, whereas StringArray throws. Texts may hold zeros, so lengths are
 * carried along explicitly. Taking the address of a BString or a Variant empties it first, because
 * the address is meant for an out-parameter.
 */
#include "host/qorebase/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/qorebase/Variant.h"
#include "platform/string_table.h"
#include "platform/unique_any.h"

namespace {

using namespace std::string_literals;

TEST(String, Searches)
{
    // The same word starts at 0 and at 16 in different case, which separates the exact searches
    // from those that ignore case. The dots are at 7 and 23.
    const String text(L"Toolbox.TBX and toolbox.tbx");
    struct row {
        const char* name;
        int result;
        int expected;
    };
    // Results are worked out while the table is built. The ordering rows store whether the sign is
    // right, as 1, because the size of a comparison result carries no meaning.
    const std::vector<row> rows = {
        {"Find text", text.Find(L"toolbox"), 16},
        {"Find from a start", text.Find(L"o", 3), 5},
        {"Find with a negative start", text.Find(L"T", -3), 0},
        {"Find missing", text.Find(L"TOOLBOX"), -1},
        {"Find past the end", text.Find(L"x", 100), -1},
        {"Find empty at start", text.Find(L"", 4), 4},
        {"Find character", text.Find(L'.'), 7},
        {"Find character from a start", text.Find(L'.', 8), 23},
        {"FindNoCase", text.FindNoCase(L"TOOLBOX.tbx"), 0},
        {"FindNoCase from a start", text.FindNoCase(L"TOOLBOX", 1), 16},
        {"FindNoCase missing", text.FindNoCase(L"zip"), -1},
        {"FindNoCase longer than the text", String(L"ab").FindNoCase(L"abc"), -1},
        {"ReverseFind", text.ReverseFind(L'o'), 21},
        {"ReverseFind missing", text.ReverseFind(L'/'), -1},
        {"CompareNoCase equal", String(L"Tool").CompareNoCase(L"tOOL"), 0},
        {"CompareNoCase before", String(L"abc").CompareNoCase(L"ABD") < 0, 1},
        {"CompareNoCase prefix first", String(L"ab").CompareNoCase(L"ABC") < 0, 1},
        {"CompareNoCase after", String(L"b").CompareNoCase(L"A") > 0, 1},
        {"GetLength", text.GetLength(), 27},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.result, r.expected);
    }
}

TEST(String, MidAndReplace)
{
    const String text(L"abcdef");
    EXPECT_EQ(text.Mid(2), L"cdef");
    EXPECT_EQ(text.Mid(2, 3), L"cde");
    EXPECT_EQ(text.Mid(4, 10), L"ef");
    // A negative start is moved to 0 without shortening the count, so two characters come back and
    // not one.
    EXPECT_EQ(text.Mid(-1, 2), L"ab");
    EXPECT_EQ(text.Mid(6), L"");
    EXPECT_EQ(text.Mid(1, -1), L"");

    String path(L"a\\b\\\\c");
    // The return value is the number of replacements: one single and one double backslash make
    // three.
    EXPECT_EQ(path.Replace(L"\\", L"/"), 3);
    EXPECT_EQ(path, L"a/b//c");
    String repeated(L"aaaa");
    EXPECT_EQ(repeated.Replace(L"aa", L"a"), 2);  // never inside a replacement
    EXPECT_EQ(repeated, L"aa");
    // An empty search text matches nothing; treating it as a match at every position would give
    // the search no way to advance.
    EXPECT_EQ(repeated.Replace(L"", L"x"), 0);
    EXPECT_EQ(repeated.Replace(L'a', L'b'), 2);
    EXPECT_EQ(repeated, L"bb");
}

TEST(String, FormatTakesOurStringTypes)
{
    String name(L"Model");
    BString alias(L"tb");
    BString none;
    String text;
    // The string objects go straight to %s without a conversion, and a BString that holds null
    // prints as nothing.
    text.Format(L"%s (%d) %s/%s|%s", name, 2, alias, L"x", none);
    EXPECT_EQ(text, L"Model (2) tb/x|");
    text += L" end";
    text += L'!';
    text += String(L"?");
    EXPECT_EQ(text, L"Model (2) tb/x| end!?");
    text.Empty();
    EXPECT_TRUE(text.IsEmpty());
}

const string_table_entry test_strings[] = {
    {5001, L"Toolbox text"},
};

TEST(String, LoadStringFromTheModuleTable)
{
    ASSERT_TRUE(register_string_table(test_strings, test_strings));
    String text(L"old");
    EXPECT_TRUE(text.LoadStringW(5001, nullptr));
    EXPECT_EQ(text, L"Toolbox text");
    // A failed load empties the string, so the text from the earlier load cannot be mistaken for
    // the result.
    EXPECT_FALSE(text.LoadStringW(5999, nullptr));
    EXPECT_TRUE(text.IsEmpty());
    unregister_string_table(test_strings);
}

TEST(String, MakeBSTRKeepsZeros)
{
    // The length is given because a bare pointer would end the text at the inner zero.
    const String text(L"a\0b", 3);
    unique_bstr copy(text.MakeBSTR());
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_EQ(std::wstring(copy.get(), SysStringLen(copy.get())), L"a\0b"s);
}

TEST(BString, OwnsOneText)
{
    BString text(L"first");
    BString copy = text;
    // The copy needs its own allocation; with a shared one, both destructors would free the same
    // text.
    EXPECT_NE(copy.get(), text.get());
    EXPECT_EQ(std::wstring(copy.get()), L"first");

    // The out-parameter slot frees what was held (the sanitizer sees a leak otherwise).
    BSTR* slot = &text;
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(L"from a call");
    EXPECT_EQ(std::wstring(text), L"from a call");

    text = String(L"string");
    text = std::wstring(L"wide");
    text = copy;
    text = L"literal";
    // The new text has to be copied before the old one is freed, since here both are the same
    // memory.
    text = text.get();  // may point into itself
    EXPECT_EQ(std::wstring(text), L"literal");

    BString empty;
    EXPECT_TRUE(empty.IsEmpty());
    empty = L"";
    EXPECT_TRUE(empty.IsEmpty());
    // An empty text is still an allocated BSTR, unlike the null of a fresh BString, although
    // IsEmpty answers true for both.
    EXPECT_NE(empty.get(), nullptr);
    EXPECT_FALSE(text.IsEmpty());

    // Detach gives up ownership, so the new holder frees the text and the BString must no longer
    // point at it.
    unique_bstr taken(text.Detach());
    EXPECT_EQ(text.get(), nullptr);
}

TEST(StringArray, KeepsOrder)
{
    StringArray list;
    list.Add(L"one");
    list.Add(L"two");
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(1), L"two");
    EXPECT_THROW(list.GetAt(2), std::out_of_range);
    EXPECT_THROW(list.GetAt(-1), std::out_of_range);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
}

TEST(Variant, ToTextAndToBool)
{
    struct row {
        const char* name;
        Variant value;
        const wchar_t* text;
        bool flag;
    };
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 12;
    VARIANT unknown;
    VariantInit(&unknown);
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = nullptr;
    // True is stored as -1 in a VARIANT, which is why the bool row reads as that text. A text that
    // names no truth value counts as false, and an interface pointer gives an empty text instead
    // of an error.
    const std::vector<row> rows = {
        {"empty", Variant(), L"", false},
        {"number", Variant(number), L"12", true},
        {"text true", Variant(L"True"), L"True", true},
        {"text false", Variant(L"false"), L"false", false},
        {"text that is no bool", Variant(L"maybe"), L"maybe", false},
        {"bool", Variant(true), L"-1", true},
        {"interface", Variant(unknown), L"", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.value.ToString(), r.text);
        EXPECT_EQ(r.value.ToBool(), r.flag);
    }

    Variant value(L"text");
    VARIANT* slot = &value;  // cleared for an out-parameter
    EXPECT_EQ(slot->vt, VT_EMPTY);
}

}  // namespace
