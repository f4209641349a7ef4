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

}  // namespace
