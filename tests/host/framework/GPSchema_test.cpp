// The framework's schema object with the fields and extents it holds: every kind by its
// class, answering exactly its interfaces, with the defaults of a new schema; fields go
// through JSON and extents through XML whole.
#include "framework_fixture.h"

#include "host/framework/bag_codecs.h"

namespace {

using namespace framework_test;

// Checks the schema classes from one table of names, classes and interfaces, then the objects a
// schema can hold. The table test makes each kind through the common base and asks it for the
// interfaces of all kinds. The defaults test reads new feature, raster and container schemas.
// Fields and extents are tested on their own, by writing one object as JSON or XML, reading the
// result into another and comparing.
const class_kind kinds[] = {VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_TEST_CLASS_KIND)};

TEST(GPSchema, EveryKindAnswersTheBaseAndItsOwnInterfaceOnly)
{
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        com_ptr<IGPSchema> schema;
        // Asked for by the base interface, so the loop below has to find the kind's own interface
        // by query.
        ASSERT_EQ(CoCreateInstance(kind.clsid, nullptr, 23, uuidof<IGPSchema>(), schema.put_void()), S_OK);
        for (const auto& other : kinds) {
            com_ptr<IUnknown> answer;
            // True only where both loops stand on the same table row, so a kind that answered for
            // another one fails here, named by other.name.
            EXPECT_EQ(schema->QueryInterface(other.iid, answer.put_void()) == S_OK, &other == &kind) << other.name;
        }
        // Both start as true, since the expected default is false and an unwritten variable would
        // otherwise pass.
        VARIANT_BOOL clone = VARIANT_TRUE, generate = VARIANT_TRUE;
        schema->get_CloneDependency(&clone);
        schema->get_GenerateOutputCatalogPath(&generate);
        EXPECT_EQ(clone, VARIANT_FALSE);
        EXPECT_EQ(generate, VARIANT_FALSE);
    }
}

TEST(GPSchema, NewSchemasHaveEveryRuleUnset)
{
    auto feature = create<IGPFeatureSchema>(CLSID_GPFeatureSchema);
    // No variable starts at its expected value. The geometry type begins at -5 because its default
    // is 0; the rules can begin at 0 because an unset rule is -1.
    LONG feature_rule = 0, feature_type = 0, geometry_rule = 0, geometry_type = -5, extent_rule = 0, fields_rule = 0;
    feature->get_FeatureTypeRule(&feature_rule);
    feature->get_FeatureType(&feature_type);
    feature->get_GeometryTypeRule(&geometry_rule);
    feature->get_GeometryType(&geometry_type);
    feature->get_ExtentRule(&extent_rule);
    feature->get_FieldsRule(&fields_rule);
    EXPECT_EQ(feature_rule, -1);
    EXPECT_EQ(feature_type, 1);
    EXPECT_EQ(geometry_rule, -1);
    EXPECT_EQ(geometry_type, 0);
    EXPECT_EQ(extent_rule, -1);
    EXPECT_EQ(fields_rule, -1);
    com_ptr<IEnvelope> extent;
    com_ptr<IFields> fields;
    feature->get_Extent(extent.put());
    feature->get_AdditionalFields(fields.put());
    // An unset extent or field list is a null pointer, not an empty object, so callers must test
    // it before use.
    EXPECT_FALSE(extent);
    EXPECT_FALSE(fields);

    auto raster = create<IGPRasterSchema>(CLSID_GPRasterSchema);
    LONG cell_rule = 0, raster_rule = 0, format = -5;
    // Starts at -1, as the default cell size is 0.
    double cell_size = -1;
    raster->get_CellSizeRule(&cell_rule);
    raster->get_RasterRule(&raster_rule);
    raster->get_RasterFormat(&format);
    raster->get_CellSize(&cell_size);
    EXPECT_EQ(cell_rule, -1);
    EXPECT_EQ(raster_rule, -1);
    EXPECT_EQ(format, vorn_gp_raster_format_img);
    EXPECT_EQ(cell_size, 0.0);

    com_ptr<IArray> values;
    create<IGPContainerSchema>(CLSID_GPContainerSchema)->get_Values(values.put());
    // A new container schema has no array at all, rather than one without elements.
    EXPECT_FALSE(values);
}

TEST(GPSchema, FieldsKeepTheirOrderAndTravelAsJson)
{
    auto fields = create<IFieldsEdit>(CLSID_Fields);
    // The refused null field takes no place; the count of 2 below confirms it.
    EXPECT_EQ(fields->AddField(nullptr), E_INVALIDARG);
    for (const wchar_t* name : {L"POP", L"NAME"}) {
        auto field = create<IFieldEdit>(CLSID_Field);
        field->put_Name(bstr(name).get());
        field->put_Type(4);
        field->put_Length(50);
        fields->AddField(field.as<IField>().get());
    }
    LONG count = 0;
    fields.as<IFields>()->get_FieldCount(&count);
    ASSERT_EQ(count, 2);
    com_ptr<IField> second;
    // Index 1 is the last of the two fields and holds the one added second; index 2 equals the
    // count and is out of range.
    ASSERT_EQ(fields.as<IFields>()->get_Field(1, second.put()), S_OK);
    unique_bstr name;
    second->get_Name(name.put());
    EXPECT_EQ(text_of(name.get()), L"NAME");
    com_ptr<IField> none;
    EXPECT_EQ(fields.as<IFields>()->get_Field(2, none.put()), E_INVALIDARG);

    auto json = create<IJSONObject>(CLSID_JSONObject);
    ASSERT_EQ(second.as<IJSONSerialize>()->ToJSONObject(json.get(), nullptr), S_OK);
    auto again = create<IField>(CLSID_Field);
    // The target is a new field that has had nothing put into it, so whatever equal() finds to
    // match has come through the JSON object.
    ASSERT_EQ(again.as<IJSONSerialize>()->FromJSONObject(json.get(), nullptr), S_OK);
    EXPECT_TRUE(equal(again.get(), second.get()));
}

TEST(GPSchema, ExtentTravelsAsXml)
{
    auto extent = create<IEnvelope>(CLSID_Envelope);
    // The order is xmin, ymin, xmax, ymax. 0.1 has no exact binary form, so it survives only if
    // the text carries enough digits, and 1e300 is far beyond the range of a float.
    extent->PutCoords(-10.5, 0.1, 20, 1e300);
    auto xml = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr text;
    ASSERT_EQ(xml->WriteObjectToString(extent.get(), nullptr, nullptr, text.put()), S_OK);
    com_ptr<IUnknown> read;
    ASSERT_EQ(xml->ReadObjectFromString(text.get(), nullptr, nullptr, read.put()), S_OK);
    // None of the expected coordinates is 0, so a value that was not read back shows.
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    ASSERT_TRUE(read.as<IEnvelope>());
    read.as<IEnvelope>()->QueryCoords(&xmin, &ymin, &xmax, &ymax);
    EXPECT_EQ(xmin, -10.5);
    // Compared exactly and not within a tolerance, because the text form must give back the same
    // double.
    EXPECT_EQ(ymin, 0.1);
    EXPECT_EQ(xmax, 20);
    EXPECT_EQ(ymax, 1e300);
}

}  // namespace
