#include "toolbox_format/parameters/object_text.h"

#include <gtest/gtest.h>

#include <string>

#include "toolbox_format/parameters/parameters_test_support.h"

namespace {

using namespace lib_utbx;
using namespace parameters_test;

com_ptr<IGPValue> unit_value()
{
    com_ptr<IGPValue> value;
    create<IGPDataType>(CLSID_GPLinearUnit)->CreateValue(bstr(L"12.5 Meters").get(), value.put());
    value.as<IGPLinearUnit>()->put_Value(12.5);
    value.as<IGPLinearUnit>()->put_Units(9001);
    return value;
}

TEST(ObjectTextTest, JsonRoundTripFillsTheTargetInPlace)
{
    const auto value = unit_value();
    std::wstring text;
    ASSERT_TRUE(serialize_json(value.get(), text));
    com_ptr<IGPValue> target;
    create<IGPDataType>(CLSID_GPLinearUnit)->CreateValue(nullptr, target.put());
    ASSERT_TRUE(deserialize_json(text, target.get()));
    EXPECT_TRUE(equal(target.get(), value.get()));
}

TEST(ObjectTextTest, JsonFailuresLeaveEverythingAsItWas)
{
    com_ptr<IGPValue> plain;
    create<IGPDataType>(CLSID_GPString)->CreateValue(bstr(L"abc").get(), plain.put());
    std::wstring text = L"kept";
    EXPECT_FALSE(serialize_json(plain.get(), text)) << "a value without the JSON interface";
    EXPECT_FALSE(serialize_json(nullptr, text));
    EXPECT_EQ(text, L"kept");

    const auto target = unit_value();
    const auto before = unit_value();
    EXPECT_FALSE(deserialize_json(L"{\"clsid\": ", target.get()));
    EXPECT_FALSE(deserialize_json(L"[]", target.get()));
    EXPECT_FALSE(deserialize_json(L"{}", plain.get()));
    EXPECT_FALSE(deserialize_json(L"{}", nullptr));
    EXPECT_TRUE(equal(target.get(), before.get()));
}

TEST(ObjectTextTest, XmlCarriesTheDocumentNamespaceAndReadsBack)
{
    const auto value = unit_value();
    std::wstring text;
    ASSERT_TRUE(serialize_xml(value.get(), text));
    EXPECT_NE(text.find(L"xmlns=\"http://www.vorn.com/schemas/Lumorex/2.9.0\""), std::wstring::npos) << text::to_utf8(text);
    com_ptr<IUnknown> read;
    ASSERT_TRUE(deserialize_xml(text, read.put()));
    EXPECT_TRUE(equal(read.get(), value.get()));
}

// Under "IgnoreObjectCreationFailure" a nested object of a class the process lacks reads as
// nothing; the outer object itself must be of a known class.
TEST(ObjectTextTest, XmlReadsOnlyClassesOfTheProcess)
{
    std::wstring text;
    ASSERT_TRUE(serialize_xml(unit_value().get(), text));
    const std::wstring type_class = text::from_utf8(class_text(CLSID_GPLinearUnit));
    const auto at = text.find(type_class);
    ASSERT_NE(at, std::wstring::npos);
    std::wstring foreign_member = text;
    foreign_member.replace(at, type_class.size(), L"{6E2C8B0D-1F49-4B7A-8E30-3B9D7C5A2E44}");
    com_ptr<IUnknown> read;
    ASSERT_TRUE(deserialize_xml(foreign_member, read.put()));
    com_ptr<IGPDataType> type;
    read.as<IGPValue>()->get_DataType(type.put());
    EXPECT_FALSE(type);

    com_ptr<IUnknown> untouched;
    EXPECT_FALSE(deserialize_xml(L"<Object clsid=\"{6E2C8B0D-1F49-4B7A-8E30-3B9D7C5A2E44}\"/>", untouched.put()));
    EXPECT_FALSE(deserialize_xml(L"<Object", untouched.put()));
    EXPECT_FALSE(deserialize_xml(L"", untouched.put()));
    EXPECT_FALSE(untouched);
    EXPECT_FALSE(deserialize_xml(text, nullptr));
    std::wstring kept = L"kept";
    EXPECT_FALSE(serialize_xml(nullptr, kept));
    EXPECT_EQ(kept, L"kept");
}

}  // namespace
