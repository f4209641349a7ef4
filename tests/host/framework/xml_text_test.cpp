#include "host/framework/xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// Every character a text may hold reads back as it was written, in element text and in
// attribute values: control characters and a zero (which stored strings may hold) included.
TEST(XmlText, EveryCharacterOfATextReadsBackAsWritten)
{
    std::wstring all;
    for (wchar_t c = 0; c < 0x80; ++c)
        all += c;
    all += L"\u00e9\uFFFD\U0001F600"s;
    framework::xml_node root;
    root.tag = L"Object";
    root.set_attribute(L"name", all);
    root.add_child(L"t").text = all;
    root.add_child(L"e").text = L"\0"s;

    const std::wstring written = framework::write_xml(root);
    framework::xml_node back;
    std::wstring error;
    ASSERT_TRUE(framework::parse_xml(written, back, error)) << std::string(error.begin(), error.end());
    ASSERT_NE(back.attribute(L"name"), nullptr);
    EXPECT_EQ(*back.attribute(L"name"), all);
    ASSERT_EQ(back.children.size(), 2u);
    EXPECT_EQ(back.children[0]->text, all);
    EXPECT_EQ(back.children[1]->text, L"\0"s);
}

// Element content as the reader takes it: runs of plain characters, references, comments and
// character data sections joined into one text; layout between child elements dropped; and
// each malformed form refused with its reason and where it was found.
TEST(XmlText, ContentReadsWholeAndMalformedContentIsRefusedWhereItIs)
{
    struct row {
        const char* name;
        std::wstring text;
        bool ok;
        std::wstring expected;  // the root's text, or the error
    };
    const row rows[] = {
        {"a run", L"<a>plain run of text</a>", true, L"plain run of text"},
        {"references between runs", L"<a>x&amp;y&lt;z&#65;&#x42;</a>", true, L"x&y<zAB"},
        {"comment and character data", L"<a>one<!-- c -->two<![CDATA[<&>]]>three</a>", true, L"onetwo<&>three"},
        {"layout around children", L"<a>\n  <b>t</b>\n</a>", true, L""},
        {"text beside a child", L"<a>text<b/></a>", false, L"mixed content at offset 15"},
        {"no end", L"<a>unterminated", false, L"unterminated element at offset 15"},
        {"another end tag", L"<a>x</b>", false, L"mismatched end tag at offset 7"},
        {"a processing instruction inside", L"<a>x<?pi?></a>", false, L"unexpected markup at offset 4"},
        {"an unknown entity", L"<a>x&bogus;</a>", false, L"unknown entity at offset 11"},
        {"an unterminated reference", L"<a>x&amp</a>", false, L"unterminated entity at offset 4"},
        {"an unterminated comment", L"<a>x<!-- c</a>", false, L"unterminated comment at offset 4"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        framework::xml_node root;
        std::wstring error;
        EXPECT_EQ(framework::parse_xml(r.text, root, error), r.ok);
        EXPECT_EQ(r.ok ? root.text : error, r.expected);
    }
    framework::xml_node root;
    std::wstring error;
    ASSERT_TRUE(framework::parse_xml(L"<a>\n  <b>t</b>\n</a>", root, error));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0]->text, L"t");
}

}  // namespace
