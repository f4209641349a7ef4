#include "toolbox_format/parameters/schema_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime_support/fakes.h"
#include "toolbox_format/parameters/domain_and_schema_fixtures.h"
#include "toolbox_format/parameters/parameters_test_support.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

using namespace lib_utbx;
using namespace parameters_test;
using runtime_test::fake_object;

// Writes `schema` as the "schema" of a parameter record and gives the record.
std::wstring written(IGPSchema* schema, document& doc)
{
    write_schema(schema, doc.root().add_child(L"schema"));
    return json_of(doc.root().child(L"schema"));
}

class SchemaRecordsTest : public ::testing::Test {
protected:
    // Reads the schema of a parameter record whose "schema" is `json`.
    bool read(const std::wstring& json, com_ptr<IGPSchema>& schema)
    {
        m_doc = std::make_unique<document>(document::json);
        EXPECT_TRUE(parse_text(L"{\"schema\": " + json + L"}", false, false, false, m_doc->root()).ok()) << text::to_utf8(json);
        return read_schema(m_doc->root(), schema.put());
    }

    std::unique_ptr<document> m_doc;
};

TEST_F(SchemaRecordsTest, EveryKindWritesItsGoldenRecordAndReadsBack)
{
    struct golden_case {
        const char* file;
        std::function<com_ptr<IGPSchema>()> make;
        // What reading gives back; the container's values are not read.
        std::function<com_ptr<IGPSchema>()> read_as;
    };
    const golden_case cases[] = {
        {"feature.json", feature, feature},
        {"feature_fields_only.json", feature_fields_only, feature_fields_only},
        {"feature_unset.json", [] { return create<IGPSchema>(CLSID_GPFeatureSchema); },
         [] { return create<IGPSchema>(CLSID_GPFeatureSchema); }},
        {"table.json", table, table},
        {"raster.json", raster, raster},
        {"container.json", [] { return container({L"a", L"b", L"c"}); }, [] { return create<IGPSchema>(CLSID_GPContainerSchema); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::wstring golden_text = golden(std::string("schemas/") + c.file);
        document doc(document::json);
        EXPECT_EQ(written(c.make().get(), doc), golden_text);
        com_ptr<IGPSchema> read_back;
        ASSERT_TRUE(read(golden_text, read_back));
        EXPECT_TRUE(equal(read_back.get(), c.read_as().get()));
    }
}

TEST_F(SchemaRecordsTest, RasterFormatsOutsideTheThreeBecomeGrid)
{
    auto schema = create<IGPRasterSchema>(CLSID_GPRasterSchema);
    schema->put_RasterFormat(7);
    document doc(document::json);
    const std::wstring json = written(schema.as<IGPSchema>().get(), doc);
    EXPECT_EQ(json, L"{\n    \"type\": \"GPRasterSchema\",\n    \"rasterformat.rule\": \"GRID\"\n}\n");
    com_ptr<IGPSchema> read_back;
    ASSERT_TRUE(read(json, read_back));
    LONG format = 0;
    read_back.as<IGPRasterSchema>()->get_RasterFormat(&format);
    EXPECT_EQ(format, vorn_gp_raster_format_grid);

    ASSERT_TRUE(read(L"{\"type\": \"GPRasterSchema\", \"rasterformat.rule\": \"img\"}", read_back));
    read_back.as<IGPRasterSchema>()->get_RasterFormat(&format);
    EXPECT_EQ(format, vorn_gp_raster_format_img) << "an unknown name sets nothing";
}

TEST_F(SchemaRecordsTest, CellSizeIsReadWhateverTheRule)
{
    auto min_rule = create<IGPRasterSchema>(CLSID_GPRasterSchema);
    min_rule->put_CellSizeRule(1);
    min_rule->put_CellSize(12.5);
    document doc(document::json);
    EXPECT_EQ(written(min_rule.as<IGPSchema>().get(), doc).find(L"\"cellsize\""), std::wstring::npos)
        << "only AsSpecified writes the size";

    com_ptr<IGPSchema> read_back;
    ASSERT_TRUE(read(L"{\"type\": \"GPRasterSchema\", \"cellsize.rule\": \"Min\", \"cellsize\": \"12.5\"}", read_back));
    EXPECT_TRUE(equal(read_back.get(), min_rule.get()));
    ASSERT_TRUE(read(L"{\"type\": \"GPRasterSchema\", \"cellsize\": \"12.5\"}", read_back));
    EXPECT_TRUE(equal(read_back.get(), create<IGPSchema>(CLSID_GPRasterSchema).get())) << "no rule, no size";
}

TEST_F(SchemaRecordsTest, TableFieldsCountOnlyUnderARule)
{
    auto none_rule = create<IGPTableSchema>(CLSID_GPTableSchema);
    none_rule->put_FieldsRule(5);
    none_rule->putref_AdditionalFields(fields_of({L"A"}).get());
    document doc(document::json);
    const std::wstring json = written(none_rule.as<IGPSchema>().get(), doc);
    EXPECT_NE(json.find(L"\"fields.rule\": \"None\""), std::wstring::npos) << text::to_utf8(json);
    EXPECT_NE(json.find(L"\"fields\": ["), std::wstring::npos);
    com_ptr<IGPSchema> read_back;
    ASSERT_TRUE(read(json, read_back));
    com_ptr<IFields> fields;
    read_back.as<IGPTableSchema>()->get_AdditionalFields(fields.put());
    EXPECT_FALSE(fields) << "the rule None ignores the stored fields";
    LONG rule = 0;
    read_back.as<IGPTableSchema>()->get_FieldsRule(&rule);
    EXPECT_EQ(rule, 5);

    auto unset = create<IGPTableSchema>(CLSID_GPTableSchema);
    unset->putref_AdditionalFields(fields_of({L"A"}).get());
    document other(document::json);
    EXPECT_EQ(written(unset.as<IGPSchema>().get(), other), L"{\n    \"type\": \"GPTableSchema\"\n}\n");
}

TEST_F(SchemaRecordsTest, TypesWithoutANameSetNeitherRuleNorType)
{
    auto schema = create<IGPFeatureSchema>(CLSID_GPFeatureSchema);
    schema->put_FeatureTypeRule(1);
    schema->put_FeatureType(3);
    document doc(document::json);
    const std::wstring json = written(schema.as<IGPSchema>().get(), doc);
    EXPECT_NE(json.find(L"\"featuretype\": \"\""), std::wstring::npos) << text::to_utf8(json);
    com_ptr<IGPSchema> read_back;
    ASSERT_TRUE(read(json, read_back));
    EXPECT_TRUE(equal(read_back.get(), create<IGPSchema>(CLSID_GPFeatureSchema).get()));
}

TEST_F(SchemaRecordsTest, FlagsArePresentOnlyWhenTrueAndReadAsGiven)
{
    com_ptr<IGPSchema> read_back;
    ASSERT_TRUE(read(L"{\"type\": \"GPContainerSchema\", \"clonedependency\": \"false\", \"generateoutputcatalogpath\": \"true\"}",
                     read_back));
    VARIANT_BOOL clone = VARIANT_TRUE;
    VARIANT_BOOL generate = VARIANT_FALSE;
    read_back->get_CloneDependency(&clone);
    read_back->get_GenerateOutputCatalogPath(&generate);
    EXPECT_EQ(clone, VARIANT_FALSE);
    EXPECT_EQ(generate, VARIANT_TRUE);
}

// A schema of no kind: nothing is written, not even the flags.
class kindless_schema final : public fake_object<IGPSchema> {
public:
    STDMETHODIMP get_CloneDependency(VARIANT_BOOL* clone) override
    {
        *clone = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP put_CloneDependency(VARIANT_BOOL) override { return S_OK; }
    STDMETHODIMP get_GenerateOutputCatalogPath(VARIANT_BOOL* generate) override
    {
        *generate = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP put_GenerateOutputCatalogPath(VARIANT_BOOL) override { return S_OK; }
};

TEST_F(SchemaRecordsTest, WhatIsNotASchemaRecordIsNotRead)
{
    com_ptr<IGPSchema> kindless;
    kindless.attach(new kindless_schema);
    document doc(document::json);
    EXPECT_EQ(written(kindless.get(), doc), L"{\n}\n");
    write_schema(nullptr, doc.root());

    const wchar_t* records[] = {
        L"\"\"",
        L"{\"clonedependency\": \"true\"}",
        L"{\"type\": \"GPFeature\"}",
        L"{\"type\": \"gpfeatureschema\"}",
    };
    for (const wchar_t* record : records) {
        SCOPED_TRACE(text::to_utf8(record));
        com_ptr<IGPSchema> none;
        EXPECT_FALSE(read(record, none));
        EXPECT_FALSE(none);
    }
    document empty(document::json);
    com_ptr<IGPSchema> none;
    EXPECT_FALSE(read_schema(empty.root(), none.put())) << "no \"schema\" at all";
}

TEST_F(SchemaRecordsTest, FieldItemsThatDoNotMakeAFieldArePassedOver)
{
    document doc(document::json);
    ASSERT_TRUE(parse_text(golden(std::string("schemas/table.json")), false, false, false, doc.root().add_child(L"schema")).ok());
    const tnode fields = doc.root().child(L"schema/fields");
    put_value(fields.add_child(L""), L"not an object");
    parse_text(L"{\"clsid\": \"{00000000-0000-0000-0000-000000000001}\", \"t:Name\": \"X\"}", false, false, true,
               fields.add_child(L""));
    com_ptr<IGPSchema> read_back;
    ASSERT_TRUE(read_schema(doc.root(), read_back.put()));
    EXPECT_TRUE(equal(read_back.get(), table().get()));

    document no_items(document::json);
    com_ptr<IFields> none;
    EXPECT_FALSE(read_schema_fields(no_items.root(), none.put()));
    EXPECT_EQ(write_schema_fields(nullptr, no_items.root()), 0);
    EXPECT_EQ(write_schema_fields(fields_of({L"A", L"B"}).get(), no_items.root()), 2);
}

}  // namespace
