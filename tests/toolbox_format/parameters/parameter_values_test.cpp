#include "toolbox_format/parameters/parameter_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime_support/fakes.h"
#include "toolbox_format/parameters/object_text.h"
#include "toolbox_format/parameters/parameters_test_support.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

using namespace lib_utbx;
using namespace parameters_test;
using runtime_test::fake_object;

using keys = std::vector<std::wstring>;

com_ptr<IGPValue> value_of(const com_ptr<IGPDataType>& type, const wchar_t* text)
{
    com_ptr<IGPValue> value;
    EXPECT_EQ(type->CreateValue(text ? bstr(text).get() : nullptr, value.put()), S_OK);
    return value;
}

com_ptr<IGPValue> value_of(REFCLSID type, const wchar_t* text) { return value_of(create<IGPDataType>(type), text); }

std::wstring value_text(IGPValue* value)
{
    unique_bstr text;
    if (value == nullptr || FAILED(value->GetAsText(text.put())))
        return L"<none>";
    return text_of(text.get());
}

// A value of any type that answers "empty" as it is told and has a text all the same, as
// an empty search neighbourhood does.
class scripted_value final : public fake_object<IGPValue> {
public:
    scripted_value(com_ptr<IGPDataType> type, VARIANT_BOOL empty, std::wstring text)
        : m_type(std::move(type)), m_empty(empty), m_text(std::move(text))
    {
    }
    STDMETHODIMP get_DataType(IGPDataType** type) override { return m_type.copy_to(type); }
    STDMETHODIMP IsEmpty(VARIANT_BOOL* empty) override
    {
        *empty = m_empty;
        return S_OK;
    }
    STDMETHODIMP Empty() override { return S_OK; }
    STDMETHODIMP GetAsText(BSTR* text) override
    {
        *text = SysAllocString(m_text.c_str());
        return S_OK;
    }
    STDMETHODIMP SetAsText(BSTR, IGPMessage**) override { return E_NOTIMPL; }

private:
    com_ptr<IGPDataType> m_type;
    VARIANT_BOOL m_empty;
    std::wstring m_text;
};

com_ptr<IGPValue> scripted(const wchar_t* type_name, VARIANT_BOOL empty, const wchar_t* text)
{
    com_ptr<IGPValue> value;
    value.attach(new scripted_value(named_type(type_name), empty, text));
    return value;
}

com_ptr<IGPValue> layer_value(LONG index, bool with_layer)
{
    auto value = value_of(CLSID_GPFeatureLayer, L"roads");
    if (index != -1)
        value.as<IGPLayerValue>()->put_Index(index);
    if (with_layer)
        value.as<IGPLayerValue>()->putref_Layer(create<IUnknown>(CLSID_UID).get());
    return value;
}

com_ptr<IGPValue> dataset_value(const wchar_t* path, const wchar_t* name)
{
    auto value = value_of(CLSID_DEFeatureClass, path);
    if (name != nullptr)
        value.as<IDataElement>()->put_Name(bstr(name).get());
    return value;
}

com_ptr<IGPValue> alternative_value(const wchar_t* alternative)
{
    auto value = value_of(CLSID_GPSQLExpression, L"POP > 10");
    if (alternative != nullptr)
        value.as<IGPAlternativeText>()->put_AlternativeText(bstr(alternative).get());
    return value;
}

com_ptr<IGPValue> appending_value()
{
    auto value = value_of(CLSID_DEFeatureClass, L"C:/out/result");
    auto table = create<IDataElement>(CLSID_DataElement);
    table->put_CatalogPath(bstr(L"C:/out/append").get());
    table->put_Name(bstr(L"Append_Target").get());
    value.as<IGPOutputTableValue>()->putref_OutputTable(table.get());
    return value;
}

keys keys_of(const tnode& record)
{
    keys found;
    for (const auto& child : *record.node())
        found.push_back(child.first);
    return found;
}

class ParameterValuesTest : public ::testing::Test {
protected:
    registry_scope m_registry;
};

// What each kind of value stores, and that what it stores makes an equal value again.
TEST_F(ParameterValuesTest, KeysByValueAndParameterType)
{
    auto table_type = value_table({{create<IGPDataType>(CLSID_GPString), L"Field"}});
    struct value_case {
        const char* name;
        com_ptr<IGPValue> value;
        com_ptr<IGPDataType> parameter_type;
        keys written;
        const wchar_t* text;  // of "value", when written
        bool round_trips;
    };
    const value_case cases[] = {
        {"no value", nullptr, create<IGPDataType>(CLSID_GPString), {}, nullptr, false},
        {"a hash", value_of(CLSID_GPString, L"#"), create<IGPDataType>(CLSID_GPString), {}, nullptr, false},
        {"an empty text", value_of(CLSID_GPString, L""), create<IGPDataType>(CLSID_GPString), {}, nullptr, false},
        {"an empty value", value_of(CLSID_GPString, nullptr), create<IGPDataType>(CLSID_GPString), {}, nullptr, false},
        {"an empty search neighbourhood", scripted(L"GPJWSearchNeighborhood", VARIANT_TRUE, L"Standard 10 10 0 1 1"),
         named_type(L"GPJWSearchNeighborhood"), {L"value"}, L"Standard 10 10 0 1 1", false},
        {"an empty value of another type with a text", scripted(L"GPString", VARIANT_TRUE, L"x"),
         create<IGPDataType>(CLSID_GPString), {}, nullptr, false},
        {"another non-zero answer", scripted(L"GPJWSearchNeighborhood", 1, L"Standard"), named_type(L"GPJWSearchNeighborhood"),
         {}, nullptr, false},
        {"a text that is enough", value_of(CLSID_GPLong, L"12"), create<IGPDataType>(CLSID_GPLong), {L"value"}, L"12", true},
        {"a composite member type",
         value_of(CLSID_GPLong, L"12"), composite({create<IGPDataType>(CLSID_GPString), create<IGPDataType>(CLSID_GPLong)}),
         {L"value_datatype", L"value"}, L"12", true},
        {"a value table member type", value_of(table_type, L"a"),
         composite({create<IGPDataType>(CLSID_GPString), table_type}), {L"value_datatype", L"value"}, L"a", true},
        {"a layer without layer object", layer_value(-1, false), create<IGPDataType>(CLSID_GPFeatureLayer), {L"value"},
         L"roads", true},
        {"a layer index without layer object", layer_value(2, false), create<IGPDataType>(CLSID_GPFeatureLayer), {L"value"},
         L"roads", false},
        {"a layer object", layer_value(2, true), create<IGPDataType>(CLSID_GPFeatureLayer), {L"value", L"value_json"},
         L"roads", true},
        {"a read-write layer without layer object", layer_value(2, false), named_type(L"GPRWLayer"),
         {L"value_datatype", L"value", L"value_json"}, L"roads", true},
        {"a read-write layer whose text is enough", layer_value(-1, false), named_type(L"GPRWLayer"),
         {L"value_datatype", L"value"}, L"roads", true},
        {"a dataset under a layer type", dataset_value(L"C:/data/roads", L"Main roads"),
         create<IGPDataType>(CLSID_GPFeatureLayer), {L"value_datatype", L"value", L"value_json"}, L"C:/data/roads", true},
        {"a dataset named after its path", dataset_value(L"C:/data/roads", nullptr), create<IGPDataType>(CLSID_DEFeatureClass),
         {L"value"}, L"C:/data/roads", true},
        {"a dataset with a name of its own", dataset_value(L"C:/data/roads", L"Main roads"),
         create<IGPDataType>(CLSID_DEFeatureClass), {L"value", L"value_json"}, L"C:/data/roads", true},
        {"a dataset whose name is its catalog path", dataset_value(L"roads", L"roads"), create<IGPDataType>(CLSID_DEFeatureClass),
         {L"value"}, L"roads", false},
        {"a dataset under a composite with a DE member", dataset_value(L"C:/data/roads", L"Main roads"),
         composite({create<IGPDataType>(CLSID_GPString), create<IGPDataType>(CLSID_DEFeatureClass)}),
         {L"value_datatype", L"value", L"value_json"}, L"C:/data/roads", true},
        {"a dataset under a plain type", dataset_value(L"C:/data/roads", L"Main roads"), create<IGPDataType>(CLSID_GPString),
         {L"value_datatype", L"value"}, L"C:/data/roads", false},
        {"an alternative text", alternative_value(L"Population over ten"), create<IGPDataType>(CLSID_GPSQLExpression),
         {L"value"}, L"Population over ten", false},
        {"an empty alternative text", alternative_value(nullptr), create<IGPDataType>(CLSID_GPSQLExpression), {L"value"},
         L"POP > 10", true},
        {"the XML form", value_of(CLSID_GPSpatialReference, L"WGS 1984"), create<IGPDataType>(CLSID_GPSpatialReference),
         {L"value_xml"}, nullptr, true},
        {"the XML form under another type", value_of(CLSID_GPSpatialReference, L"WGS 1984"), create<IGPDataType>(CLSID_GPString),
         {L"value_xml"}, nullptr, true},
        {"an output table", appending_value(), create<IGPDataType>(CLSID_GPString),
         {L"value_datatype", L"value", L"output_table"}, L"C:/out/result", true},
        {"an output table of a dataset the text does not make", appending_value(), create<IGPDataType>(CLSID_DEFeatureClass),
         {L"value", L"value_json", L"output_table"}, L"C:/out/result", true},
        {"no parameter type", value_of(CLSID_GPString, L"abc"), nullptr, {L"value"}, L"abc", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document doc(document::json);
        const tnode& record = doc.root();
        write_parameter_value(c.value.get(), record, c.parameter_type.get());
        EXPECT_EQ(keys_of(record), c.written) << text::to_utf8(json_of(record));
        std::wstring stored;
        EXPECT_EQ(record.get_text(L"value", stored), c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_EQ(stored, c.text);
        }
        com_ptr<IGPValue> read;
        read_parameter_value(c.parameter_type.get(), record, read.put());
        if (c.round_trips) {
            EXPECT_TRUE(equal(read.get(), c.value.get())) << text::to_utf8(json_of(record));
        }
    }
}

// A value-table member type in "value_datatype" keeps its column titles in the record: it is
// read back against no resource table.
TEST_F(ParameterValuesTest, ValueDatatypeHoldsItsTextsInline)
{
    auto table_type = value_table({{create<IGPDataType>(CLSID_GPString), L"Field"}});
    document doc(document::json);
    write_parameter_value(value_of(table_type, L"a").get(), doc.root(),
                          composite({create<IGPDataType>(CLSID_GPString), table_type}).get());
    EXPECT_EQ(json_of(doc.root().child(L"value_datatype")), golden("value_datatype_inline.json"));
}

TEST_F(ParameterValuesTest, ReadersPrecedence)
{
    std::wstring json_of_two;
    ASSERT_TRUE(serialize_json(dataset_value(L"C:/two", L"Two").get(), json_of_two));
    std::wstring xml_of_three;
    ASSERT_TRUE(serialize_xml(value_of(CLSID_DEFeatureClass, L"C:/three").get(), xml_of_three));
    std::wstring xml_of_uid;
    ASSERT_TRUE(serialize_xml(create<IUnknown>(CLSID_UID).get(), xml_of_uid));

    struct read_case {
        const char* name;
        std::vector<std::pair<std::wstring, std::wstring>> record;
        com_ptr<IGPDataType> parameter_type;
        const wchar_t* text;  // of the value made
        const wchar_t* output_table;
    };
    const auto feature_class = create<IGPDataType>(CLSID_DEFeatureClass);
    const read_case cases[] = {
        {"the JSON copy before the text", {{L"value", L"C:/one"}, {L"value_json", json_of_two}, {L"output_table", L"C:/t"}},
         feature_class, L"C:/two", nullptr},
        {"the JSON copy before the XML copy", {{L"value_json", json_of_two}, {L"value_xml", xml_of_three}}, feature_class,
         L"C:/two", nullptr},
        {"the XML copy before the text", {{L"value", L"C:/one"}, {L"value_xml", xml_of_three}}, feature_class, L"C:/three",
         nullptr},
        {"a broken JSON copy leaves the text", {{L"value", L"C:/one"}, {L"value_json", L"{\"clsid\": 1"}}, feature_class,
         L"C:/one", nullptr},
        {"an empty copy is no copy", {{L"value", L"C:/one"}, {L"value_json", L""}, {L"value_xml", L""}}, feature_class, L"C:/one",
         nullptr},
        {"the text with its output table", {{L"value", L"C:/one"}, {L"output_table", L"C:/t"}}, feature_class, L"C:/one",
         L"C:/t"},
        {"an output table the value cannot take", {{L"value", L"12"}, {L"output_table", L"C:/t"}},
         create<IGPDataType>(CLSID_GPLong), L"12", nullptr},
        {"the XML copy needs no data type", {{L"value_xml", xml_of_three}}, nullptr, L"C:/three", nullptr},
        {"an XML copy of something else", {{L"value", L"C:/one"}, {L"value_xml", xml_of_uid}}, feature_class, L"C:/one", nullptr},
        {"an XML copy of a class the process lacks",
         {{L"value", L"C:/one"}, {L"value_xml", L"<Object clsid=\"{6E2C8B0D-1F49-4B7A-8E30-3B9D7C5A2E44}\"/>"}}, feature_class,
         L"C:/one", nullptr},
        {"nothing", {}, feature_class, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document doc(document::json);
        for (const auto& [key, text] : c.record)
            doc.root().put_text(key, text);
        com_ptr<IGPValue> value;
        read_parameter_value(c.parameter_type.get(), doc.root(), value.put());
        EXPECT_EQ(value ? value_text(value.get()) : L"<none>", c.text ? c.text : L"<none>");
        com_ptr<IDataElement> table;
        if (const auto output = value.as<IGPOutputTableValue>())
            output->get_OutputTable(table.put());
        EXPECT_EQ(static_cast<bool>(table), c.output_table != nullptr);
        if (table && c.output_table) {
            unique_bstr path;
            unique_bstr name;
            table->get_CatalogPath(path.put());
            table->get_Name(name.put());
            EXPECT_EQ(text_of(path.get()), c.output_table);
            EXPECT_EQ(text_of(name.get()), L"Append_Target");
        }
    }
}

TEST_F(ParameterValuesTest, DataTypeOfTheValue)
{
    struct type_case {
        const char* name;
        const wchar_t* value_datatype;  // record text, or none
        com_ptr<IGPDataType> parameter_type;
        const wchar_t* made_type;  // of the value made, or none
    };
    const type_case cases[] = {
        {"its own record", LR"({"type": "GPLong"})", create<IGPDataType>(CLSID_GPString), L"GPLong"},
        {"a name the registry does not know: no value", LR"({"type": "GPSurveyNetwork"})", create<IGPDataType>(CLSID_GPString),
         nullptr},
        {"a record that fails: the parameter's", LR"({"type": "GPComposite"})", create<IGPDataType>(CLSID_GPString),
         L"GPString"},
        {"none: the parameter's", nullptr, create<IGPDataType>(CLSID_GPDouble), L"GPDouble"},
        {"no data type at all", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        document doc(document::json);
        if (c.value_datatype != nullptr) {
            ASSERT_TRUE(parse_text(c.value_datatype, false, false, false, doc.root().add_child(L"value_datatype")).ok());
        }
        doc.root().put_text(L"value", L"12");
        // Where the read stops for want of a data type, the out value is not touched.
        com_ptr<IGPValue> sentinel = value_of(CLSID_GPString, L"sentinel");
        IGPValue* value = sentinel.get();
        read_parameter_value(c.parameter_type.get(), doc.root(), &value);
        com_ptr<IGPValue> made;
        if (value != sentinel.get())
            made.attach(value);
        com_ptr<IGPDataType> type;
        if (made)
            made->get_DataType(type.put());
        EXPECT_EQ(made ? name_of(type.get()) : L"<none>", c.made_type ? c.made_type : L"<none>");
        EXPECT_EQ(value == sentinel.get(), c.made_type == nullptr);
    }
}

// The value keys are properties: attributes in an XML document; the data type record is a
// child element.
TEST_F(ParameterValuesTest, XmlDocumentsTakeAttributes)
{
    document doc(document::xml);
    const tnode record = doc.root().add_child(L"param");
    const auto value = dataset_value(L"C:/data/roads", L"Main roads");
    write_parameter_value(value.get(), record, create<IGPDataType>(CLSID_GPFeatureLayer).get());
    std::wstring text;
    EXPECT_TRUE(record.get_text(L"value", text));
    EXPECT_EQ(text, L"C:/data/roads");
    EXPECT_FALSE(record.child(L"value_datatype").is_null());
    com_ptr<IGPValue> read;
    read_parameter_value(create<IGPDataType>(CLSID_GPFeatureLayer).get(), record, read.put());
    EXPECT_TRUE(equal(read.get(), value.get()));
}

}  // namespace
