#include "toolbox_format/parameters/datatype_records.h"

#include <gtest/gtest.h>

#include <string>

#include "host/framework/property_bag.h"
#include "toolbox_format/parameters/parameters_test_support.h"

namespace {

using namespace lib_utbx;
using namespace parameters_test;

struct written {
    utbx::error_type result;
    std::wstring json;
};

written write(std::wstring_view prefix, IGPDataType* type, rc_resources& table, bool inline_text = false)
{
    document doc(document::json);
    written out;
    out.result = write_datatype(prefix, type, doc.root(), rc_context{&table, inline_text});
    out.json = json_of(doc.root());
    return out;
}

// A composite of two written for the parameter a: a value table whose column is titled, and
// a multivalue. Members get a.dt.dt1. and a.dt.dt2., the column title a.dt.dt1.title1.
com_ptr<IGPDataType> composite_of_two()
{
    return composite({
        value_table({{create<IGPDataType>(CLSID_GPString), L"Field", L"{78FF7FA1-FB2F-11D1-94A2-080009EEBECB}"}}),
        multivalue(create<IGPDataType>(CLSID_GPFeatureLayer)),
    });
}

TEST(DatatypeRecordsTest, GoldenRecords)
{
    struct golden_case {
        const char* file;
        com_ptr<IGPDataType> type;
        const wchar_t* prefix;
        std::vector<std::pair<std::wstring, std::wstring>> texts;
    };
    const golden_case cases[] = {
        {"composite_of_two.json", composite_of_two(), L"a.dt.", {{L"$rc:a.dt.dt1.title1", L"Field"}}},
        {"value_table_field.json", value_table({{create<IGPDataType>(CLSID_GPLong), L"Field"}, {create<IGPDataType>(CLSID_DEFeatureClass)}}),
         L"v.dt.", {{L"$rc:v.dt.title1", L"Field"}}},
        {"multivalue.json", multivalue(multivalue(create<IGPDataType>(CLSID_GPString))), L"m.dt.", {}},
        {"empty_composite.json", composite({}), L"c.dt.", {}},
        {"simple.json", create<IGPDataType>(CLSID_GPKVGeoData), L"g.dt.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        rc_resources table;
        const written out = write(c.prefix, c.type.get(), table);
        EXPECT_TRUE(out.result.ok()) << text::to_utf8(out.result.message);
        EXPECT_TRUE(out.result.message.empty());
        EXPECT_EQ(out.json, golden(c.file));
        std::vector<std::pair<std::wstring, std::wstring>> held(table.entries().begin(), table.entries().end());
        EXPECT_EQ(held, c.texts);
    }
}

TEST(DatatypeRecordsTest, InlineTextsPutTheTitleItself)
{
    rc_resources table;
    const written out = write(L"a.dt.", composite_of_two().get(), table, true);
    ASSERT_TRUE(out.result.ok());
    EXPECT_NE(out.json.find(L"\"displayname\": \"Field\""), std::wstring::npos) << text::to_utf8(out.json);
    ASSERT_NE(table.find(L"$rc:a.dt.dt1.title1"), nullptr) << "the table gets the text in both modes";
}

TEST(DatatypeRecordsTest, FailuresStopTheWriteAndKeepWhatWasWritten)
{
    auto self = create<IGPDataType>(CLSID_GPCompositeDataType);
    self.as<IGPCompositeDataType>()->AddDataType(self.get());
    struct failure_case {
        const char* name;
        com_ptr<IGPDataType> type;
        const wchar_t* message;
        const wchar_t* kept;
    };
    const failure_case cases[] = {
        {"no data type", nullptr, L"GPDataType cannot be NULL", nullptr},
        {"multivalue without member", create<IGPDataType>(CLSID_GPMultiValueType),
         L"GPMultiValueType member type cannot be NULL", L"\"type\": \"GPMultiValue\""},
        {"null second member", composite({create<IGPDataType>(CLSID_GPString), nullptr}), L"GPDataType cannot be NULL",
         L"\"type\": \"GPString\""},
        {"a composite that holds itself", self, L"GPDataType nesting too deep", L"\"type\": \"GPComposite\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rc_resources table;
        const written out = write(L"p.dt.", c.type.get(), table);
        EXPECT_EQ(out.result.code, 1);
        EXPECT_EQ(out.result.message, c.message);
        if (c.kept != nullptr) {
            EXPECT_NE(out.json.find(c.kept), std::wstring::npos) << text::to_utf8(out.json);
        }
    }
    // Break the cycle, or the composite never goes.
    com_ptr<IFrameworkObject> state = self.as<IFrameworkObject>();
    state->Bag()->erase(L"Members");
}

TEST(DatatypeRecordsTest, NameTests)
{
    struct name_case {
        const char* name;
        com_ptr<IGPDataType> type;
        bool de;
        bool layer;
    };
    const name_case cases[] = {
        {"none", nullptr, false, false},
        {"string", create<IGPDataType>(CLSID_GPString), false, false},
        {"feature class", create<IGPDataType>(CLSID_DEFeatureClass), true, false},
        {"DE alone", named_type(L"DE"), true, false},
        {"lower-case de", named_type(L"deFolder"), false, false},
        {"feature layer", create<IGPDataType>(CLSID_GPFeatureLayer), false, true},
        {"Layer alone", named_type(L"Layer"), false, true},
        {"lower-case layer", named_type(L"GPlayer"), false, false},
        {"DE and Layer", named_type(L"DELayer"), true, true},
        {"composite with one passing member", composite({create<IGPDataType>(CLSID_GPString), create<IGPDataType>(CLSID_DETable)}),
         true, false},
        {"multivalue of a layer", multivalue(create<IGPDataType>(CLSID_GPRasterLayer)), false, true},
        {"value table by its first column only",
         value_table({{create<IGPDataType>(CLSID_GPString)}, {create<IGPDataType>(CLSID_DEFeatureClass)}}), false, false},
        {"value table of a layer", value_table({{create<IGPDataType>(CLSID_GPFeatureLayer)}}), false, true},
        {"value table without columns", value_table({}), false, false},
        {"nested", multivalue(composite({create<IGPDataType>(CLSID_GPLong), create<IGPDataType>(CLSID_DERasterDataset)})), true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(any_datatype_matches(c.type.get(), has_de_name), c.de);
        EXPECT_EQ(any_datatype_matches(c.type.get(), has_layer_name), c.layer);
    }
    // The compounds themselves are not tested.
    EXPECT_FALSE(any_datatype_matches(composite({}).get(), [](IGPDataType*) { return true; }));
}

}  // namespace
