/*
 * Exercises the property accessors of document nodes, writing through a put and reading back
 * through find_text or a typed get. The parameterised tests run once on an XML document and once
 * on a JSON one, with a fresh m_doc for each run, so expectations that differ by kind branch on
 * xml(). The plain tests at the end cover what belongs to one kind or to none: duplicate XML
 * attributes, the shared null node, values stored on a node itself and the state of a new
 * document.
 */
#include "toolbox_format/storage/document.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

#include "platform/oleauto.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

using namespace lib_utbx;

class DocumentTest : public ::testing::TestWithParam<document::document_type> {
protected:
    const tnode& root() const { return m_doc.root(); }
    bool xml() const { return GetParam() == document::xml; }

    document m_doc{GetParam()};
};

// The lambda supplies the suffix of the test names, so a failure reads as Kinds/...xml or
// Kinds/...json instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Kinds, DocumentTest, ::testing::Values(document::xml, document::json),
                         [](const auto& info) { return info.param == document::xml ? "xml" : "json"; });

TEST_P(DocumentTest, PropertiesLiveWhereTheKindSays)
{
    root().put_text(L"a", L"x");
    // An XML property is stored as an attribute below the <xmlattr> node, a JSON property directly
    // as a child. The raw tree is read here so that a put and a find that agree on a wrong place
    // can't pass.
    EXPECT_EQ(root().node()->get_child_optional(make_path(xml() ? L"<xmlattr>/a" : L"a"))->data(), L"x");
    const found_text found = root().find_text(L"a");
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.text, L"x");
}

TEST_P(DocumentTest, AnEmptyTextErasesAnAttributeButKeepsAJsonChild)
{
    root().put_text(L"a", L"x");
    root().put_text(L"a", L"");
    const found_text found = root().find_text(L"a");
    // The text is empty for both kinds, so only the found flag tells an erased attribute from a
    // JSON child that is present but empty.
    EXPECT_EQ(found.found, !xml());
    EXPECT_EQ(found.text, L"");
    if (xml()) {
        EXPECT_EQ(root().to_xml(L"n"), L"<n/>");
    }

    // A null pointer acts like an empty text. The name b is new, so XML has nothing to erase and
    // adds nothing, while JSON gains an empty child.
    root().put_text(L"b", static_cast<const wchar_t*>(nullptr));
    EXPECT_EQ(root().find_text(L"b").found, !xml());
}

TEST_P(DocumentTest, NumbersAndTruthValuesAreFormattedTheSameEverywhere)
{
    // The puts share one output format: up to 17 significant digits and no trailing zeros. 0.1 has
    // no exact binary form and shows its 17th digit, while 2.5 is exact and stays short.
    const struct {
        const char* name;
        void (*put)(const tnode&);
        std::wstring stored;
    } rows[] = {
        {"0.1 with 17 digits", [](const tnode& n) { n.put_double(L"v", 0.1); }, L"0.10000000000000001"},
        {"2.5 stays short", [](const tnode& n) { n.put_double(L"v", 2.5); }, L"2.5"},
        {"100 without a point", [](const tnode& n) { n.put_double(L"v", 100.0); }, L"100"},
        {"1e21 in exponent form", [](const tnode& n) { n.put_double(L"v", 1e21); }, L"1e+21"},
        {"negative integer", [](const tnode& n) { n.put_int(L"v", -5); }, L"-5"},
        {"true as a word", [](const tnode& n) { n.put_bool(L"v", true); }, L"true"},
        {"false as a word", [](const tnode& n) { n.put_bool(L"v", false); }, L"false"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row writes the same name, so a put must replace the value of the row before it or
        // the comparison fails.
        row.put(root());
        EXPECT_EQ(root().find_text(L"v").text, row.stored);
    }
}

// A decimal comma and digit grouping, as a host's user locale may have them.
template <class Char>
class comma_numbers final : public std::numpunct<Char> {
protected:
    Char do_decimal_point() const override { return Char(','); }
    Char do_thousands_sep() const override { return Char('.'); }
    // The character's numeric value is the group size, so this locale would print 1234567 as
    // 1.234.567 and 1234.5 as 1.234,5.
    std::string do_grouping() const override { return "\3"; }
};

class scoped_global_locale {
public:
    // std::locale::global returns the locale it replaces, so one call installs the comma locale
    // and saves the old one. The locale object owns the facets made with new and deletes them with
    // its last copy.
    scoped_global_locale()
        : m_previous(std::locale::global(
              std::locale(std::locale(std::locale::classic(), new comma_numbers<char>), new comma_numbers<wchar_t>)))
    {
    }
    // The global locale is shared by the whole process; without this the tests that run later
    // would inherit the comma.
    ~scoped_global_locale() { std::locale::global(m_previous); }

private:
    std::locale m_previous;
};

TEST_P(DocumentTest, AGlobalLocaleChangesNeitherWritingNorReading)
{
    // Must come before the document below: a stream takes the global locale when it is
    // constructed, and the fixture's m_doc was already built under the previous one.
    const scoped_global_locale comma;
    document fresh(GetParam());
    fresh.root().put_double(L"v", 1234.5).put_int(L"n", 1234567);
    EXPECT_EQ(fresh.root().find_text(L"v").text, L"1234.5");
    EXPECT_EQ(fresh.root().find_text(L"n").text, L"1234567");
    double value = 0;
    EXPECT_TRUE(fresh.root().get_double(L"v", value));
    EXPECT_EQ(value, 1234.5);
}

TEST_P(DocumentTest, GetsConvertStrictly)
{
    // Blanks around a number are accepted but trailing characters are not. 4294967296 is 2^32 and
    // must be refused, not wrapped to 0. Only 1, 0, true and false in lower case are truth values.
    const struct {
        std::wstring text;
        bool is_int;
        std::int32_t as_int;
        bool is_bool;
        bool as_bool;
    } rows[] = {
        {L"12", true, 12, false, false},     {L" 12 ", true, 12, false, false}, {L"12abc", false, 0, false, false},
        {L"1.5", false, 0, false, false},    {L"4294967296", false, 0, false, false},
        {L"-2147483648", true, INT32_MIN, false, false},
        {L"1", true, 1, true, true},         {L"0", true, 0, true, false},      {L"true", false, 0, true, true},
        {L"false", false, 0, true, false},   {L"True", false, 0, false, false}, {L"yes", false, 0, false, false},
        {L"", false, 0, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("text '" + text::to_utf8(row.text) + "'");
        // Clears the value of the previous row, so a row whose text stores nothing, as the empty
        // one does for XML, can't read an old value.
        root().remove_property(L"v");
        root().put_text(L"v", row.text);
        std::int32_t number = 77;
        EXPECT_EQ(root().get_int(L"v", number), row.is_int);
        // A failed conversion must leave the caller's variable alone, which the starting value 77
        // makes visible.
        EXPECT_EQ(number, row.is_int ? row.as_int : 77);
        bool truth = false;
        EXPECT_EQ(root().get_bool(L"v", truth), row.is_bool);
        EXPECT_EQ(truth, row.is_bool && row.as_bool);
    }
}

TEST_P(DocumentTest, DoublesReadInTheClassicLocale)
{
    root().put_text(L"v", L"1e3");
    double value = 0;
    EXPECT_TRUE(root().get_double(L"v", value));
    EXPECT_EQ(value, 1000.0);
    root().put_text(L"w", L"2.5");
    EXPECT_TRUE(root().get_double(L"w", value));
    EXPECT_EQ(value, 2.5);
    EXPECT_FALSE(root().get_double(L"missing", value));
}

TEST_P(DocumentTest, ComStringsAreFreshCopies)
{
    root().put_text(L"a", L"x");
    unique_bstr copy(SysAllocString(L"old"));
    // The wrapper gives up its string before the call, because the call may change the slot.
    // Afterwards reset takes over whatever the slot holds, so there is one owner at a time.
    BSTR slot = copy.release();
    EXPECT_TRUE(root().get_bstr(L"a", &slot));
    copy.reset(slot);
    EXPECT_EQ(std::wstring(copy.get(), SysStringLen(copy.get())), L"x");
    EXPECT_FALSE(root().get_bstr(L"missing", &slot));
    // A failed get leaves the slot as it was, still pointing at the string that copy owns.
    EXPECT_EQ(slot, copy.get());
    EXPECT_FALSE(root().get_bstr(L"a", nullptr));
}

TEST_P(DocumentTest, RemovePropertyErasesEveryOccurrence)
{
    root().put_text(L"a", L"1");
    root().remove_property(L"a");
    EXPECT_FALSE(root().find_text(L"a").found);
}

TEST(DocumentXml, DuplicateAttributesReadTheFirstAndEraseTogether)
{
    document doc(document::xml);
    ASSERT_EQ(doc.root().load_xml(L"<e/>", false).code, 0);
    const tnode e = doc.root().child(L"e");
    // Builds two attributes with the same name. This creates <xmlattr> with a first n, the next
    // line appends a second n beside it, and the write by path after that lands on the first.
    e.add_child(L"<xmlattr>/n");
    put_value(e.child(L"<xmlattr>").add_child(L"n"), L"second");
    put_value(e.child(L"<xmlattr>/n"), L"first");
    std::wstring text;
    EXPECT_TRUE(e.get_text(L"n", text));
    EXPECT_EQ(text, L"first");
    // Erasing has to take both entries; if only the first went, find_text would now see "second".
    // The emptied <xmlattr> node itself stays.
    e.put_text(L"n", L"");
    EXPECT_FALSE(e.find_text(L"n").found);
    EXPECT_FALSE(e.child(L"<xmlattr>").is_null());
}

TEST(DocumentNone, PropertiesOfTheNullNodeChangeNothing)
{
    // The null node is one shared object, so a write that stuck to it would show up in every later
    // lookup that yields it. Puts still return a node, which keeps chained calls working.
    const tnode& null = tnode::null_node();
    null.put_text(L"a", L"x").put_int(L"b", 1).put_double(L"c", 1.5).put_bool(L"d", true).remove_property(L"a");
    put_value(null, 2.0);
    set_xml_attribute(null, L"a", L"x");
    EXPECT_TRUE(null.node()->empty());
    EXPECT_TRUE(null.node()->data().empty());
    const found_text found = null.find_text(L"a");
    EXPECT_FALSE(found.found);
    EXPECT_TRUE(found.text.empty());
    std::wstring text = L"kept";
    EXPECT_FALSE(null.get_text(L"a", text));
    EXPECT_EQ(text, L"kept");
    BSTR value = nullptr;
    EXPECT_FALSE(null.get_value(&value));
    double number = 0;
    EXPECT_FALSE(get_value(null, number));
    // The null node's owner has a format stream too; it must stay empty, so the ignored number
    // puts left no text behind in it.
    EXPECT_TRUE(null.owner()->format_stream().str().empty());
}

TEST(DocumentValues, NodeValuesConvertAndFormat)
{
    document doc(document::json);
    const tnode item = doc.root().add_child(L"");
    put_value(item, 0.1);
    std::wstring text;
    EXPECT_TRUE(get_value(item, text));
    EXPECT_EQ(text, L"0.10000000000000001");
    put_value(item, static_cast<const wchar_t*>(nullptr));
    EXPECT_TRUE(item.node()->data().empty());
    // The text is stored with its blanks. Reading it as an integer skips them and gives 42, while
    // get_value below returns the text unchanged.
    put_value(item, L" 42 ");
    std::int32_t number = 0;
    EXPECT_TRUE(get_value(item, number));
    EXPECT_EQ(number, 42);
    BSTR own = nullptr;
    EXPECT_TRUE(item.get_value(&own));
    EXPECT_EQ(std::wstring(own), L" 42 ");
    // get_value hands out a string that belongs to the caller, who has to free it.
    SysFreeString(own);
}

TEST(DocumentSave, AFreshDocumentIsEmptyAndUsesTheClassicStream)
{
    document doc(document::json);
    EXPECT_TRUE(doc.root().node()->empty());
    EXPECT_EQ(doc.root().owner(), &doc);
    // These settings are what the number tests rely on: 17 digits bring a double back exactly,
    // boolalpha writes words instead of 1 and 0, and the C locale keeps the decimal point.
    EXPECT_EQ(doc.format_stream().precision(), 17);
    EXPECT_TRUE(doc.format_stream().flags() & std::ios::boolalpha);
    EXPECT_EQ(doc.format_stream().getloc().name(), "C");
}

}  // namespace
