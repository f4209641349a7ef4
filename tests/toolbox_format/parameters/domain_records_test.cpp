#include "toolbox_format/parameters/domain_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/framework/framework_domains.h"
#include "host/framework/framework_object.h"
#include "runtime_support/fakes.h"
#include "toolbox_format/parameters/object_text.h"
#include "toolbox_format/parameters/domain_and_schema_fixtures.h"
#include "toolbox_format/parameters/parameters_test_support.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/tree_text.h"

namespace {

using namespace lib_utbx;
using namespace lib_utbx::domain;
using namespace parameters_test;
using runtime_test::fake_object;
using runtime_test::registered_class;
using framework_test::text_variant;

const std::wstring prefix = L"p.domain.";

std::wstring golden_domain(const char* file) { return golden(std::string("domains/") + file); }

// Domain records written and read with the process registry loading a file that names every
// framework type.
class DomainRecordsTest : public ::testing::Test {
protected:
    struct written {
        utbx::error_type result;
        std::wstring json;
    };

    written write(IGPDomain* domain, rc_resources& table, bool inline_text = false)
    {
        document doc(document::json);
        const rc_context texts{&table, inline_text};
        written out;
        out.result = add_domain(prefix, domain, doc.root(), &texts);
        out.json = json_of(doc.root());
        return out;
    }

    // Parses JSON text into the document and reads the domain of its root.
    bool read(const std::wstring& json, com_ptr<IGPDomain>& domain, const rc_resources* texts = nullptr)
    {
        m_doc = std::make_unique<document>(document::json);
        EXPECT_TRUE(parse_text(json, false, false, false, m_doc->root()).ok()) << text::to_utf8(json);
        return read_domain(texts, m_doc->root(), domain.put());
    }

    registry_scope m_registry;
    std::unique_ptr<document> m_doc;
};

TEST_F(DomainRecordsTest, EveryKindWritesItsGoldenRecordAndReadsBackEqual)
{
    for (const auto& c : golden_cases()) {
        SCOPED_TRACE(c.file);
        const com_ptr<IGPDomain> original = c.make();
        rc_resources table;
        const written out = write(original.get(), table);
        EXPECT_TRUE(out.result.ok()) << text::to_utf8(out.result.message);
        EXPECT_EQ(out.json, golden_domain(c.file));
        EXPECT_EQ(texts_list(table.entries().begin(), table.entries().end()), c.texts);

        com_ptr<IGPDomain> read_back;
        ASSERT_TRUE(read(golden_domain(c.file), read_back, &table));
        ASSERT_TRUE(read_back);
        EXPECT_TRUE(equal(read_back.get(), original.get()));
        rc_resources again;
        EXPECT_EQ(write(read_back.get(), again).json, golden_domain(c.file));
    }
}

TEST_F(DomainRecordsTest, NewDomainsOfEveryKindReadBackEqual)
{
#define VORN_TEST_DOMAIN_CLASS(name, clsid) CLSID_##name,
    const CLSID classes[] = {VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_TEST_DOMAIN_CLASS)};
#undef VORN_TEST_DOMAIN_CLASS
    for (const CLSID& clsid : classes) {
        SCOPED_TRACE(class_text(clsid));
        const auto fresh = create<IGPDomain>(clsid);
        rc_resources table;
        const written out = write(fresh.get(), table);
        com_ptr<IGPDomain> read_back;
        ASSERT_TRUE(read(out.json, read_back));
        EXPECT_TRUE(equal(read_back.get(), fresh.get())) << text::to_utf8(out.json);
    }
}

TEST_F(DomainRecordsTest, XmlKeepsPropertiesAsAttributesAndTheStringAsElementText)
{
    document doc(document::xml);
    const tnode parameter = doc.root().add_child(L"param");
    const rc_context texts{nullptr, false};
    ASSERT_TRUE(add_domain(prefix, string_domain(L"a < b").get(), parameter.add_child(L"domain"), &texts).ok());
    ASSERT_TRUE(add_domain(prefix, numeric().get(), parameter.add_child(L"numeric"), &texts).ok());
    EXPECT_EQ(doc.root().to_xml(L""), golden(std::string("domains/string_and_numeric.xml")));

    document again(document::xml);
    ASSERT_TRUE(again.root().load_xml(golden(std::string("domains/string_and_numeric.xml")), false).ok());
    com_ptr<IGPDomain> text_domain;
    com_ptr<IGPDomain> number_domain;
    ASSERT_TRUE(read_domain(nullptr, again.root().child(L"param/domain"), text_domain.put()));
    ASSERT_TRUE(read_domain(nullptr, again.root().child(L"param/numeric"), number_domain.put()));
    EXPECT_TRUE(equal(text_domain.get(), string_domain(L"a < b").get()));
    EXPECT_TRUE(equal(number_domain.get(), numeric().get()));
}

// The first writer in the table's order takes an object that several would.
class map_and_string final : public fake_object<IGPDomain, IGPMapDomain, IGPStringDomain> {
public:
    STDMETHODIMP MemberOf(IGPValue*, IGPMessage**) override { return S_OK; }
    STDMETHODIMP get_MapTypeCount(LONG* count) override
    {
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP get_MapType(LONG, LONG* type) override
    {
        *type = 9;
        return S_OK;
    }
    STDMETHODIMP AddMapType(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_Text(BSTR* text) override
    {
        *text = SysAllocString(L"string");
        return S_OK;
    }
    STDMETHODIMP put_Text(BSTR) override { return E_NOTIMPL; }
};

TEST_F(DomainRecordsTest, WritersAreTriedInTheTablesOrder)
{
    std::vector<std::wstring_view> order;
    for (const handler& entry : handlers())
        order.push_back(entry.type_key);
    EXPECT_EQ(order, (std::vector<std::wstring_view>{
                         L"GPMapDomain", L"null", L"GPWorkspaceDomain", L"GPStringDomain", L"GPTablesDomain",
                         L"GPCompositeDomain", L"GPCodedValueDomain", L"GPFeatureClassDomain", L"GPFieldDomain",
                         L"GPRangeDomain", L"GPFileDomain", L"GPLayerDomain", L"GPNumericDomain", L"GPLayersAndTablesDomain",
                         L"GPLocatorsDomain", L"GPJWSearchNeighborhoodDomain", L"GPDatasetDomain", L"GPKVGeoDataDomain",
                         L"GPKVNeighborhoodDomain", L"GPKVRemapDomain", L"GPSceneServiceSubLayerDomain",
                         L"GPSceneServiceLayerDomain", L"GPBrowseFiltersDomain", L"xmlserialize"}));

    com_ptr<IGPDomain> both;
    both.attach(new map_and_string);
    rc_resources table;
    EXPECT_EQ(write(both.get(), table).json, L"{\n    \"type\": \"GPMapDomain\",\n    \"maptype\": [\n        \"9\"\n    ]\n}\n");
}

TEST_F(DomainRecordsTest, NullDomainIsItsOwnRecord)
{
    rc_resources table;
    EXPECT_EQ(write(nullptr, table).json, L"{\n    \"type\": \"null\"\n}\n");
    com_ptr<IGPDomain> read_back;
    EXPECT_TRUE(read(L"{\"type\": \"null\", \"items\": [\"ignored\"]}", read_back));
    EXPECT_FALSE(read_back);
}

TEST_F(DomainRecordsTest, OtherDomainsGoThroughTheirXml)
{
    // The object base starts without a reference; each maker adds the first.
    auto make_xml_only = [] {
        IGPDomain* made = new xml_only_domain;
        made->AddRef();
        return made;
    };
    registered_class registration(xml_only_class, make_xml_only);
    com_ptr<IGPDomain> original;
    original.attach(make_xml_only());
    rc_resources table;
    const written out = write(original.get(), table);
    ASSERT_TRUE(out.result.ok());
    EXPECT_NE(out.json.find(L"\"type\": \"xmlserialize\""), std::wstring::npos) << text::to_utf8(out.json);
    EXPECT_NE(out.json.find(L"<Object clsid=\\\"" + text::from_utf8(class_text(xml_only_class))), std::wstring::npos)
        << text::to_utf8(out.json);
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(out.json, read_back));
    EXPECT_TRUE(equal(read_back.get(), original.get()));

    // The XML of a framework domain reads as that domain.
    std::wstring framework_xml;
    ASSERT_TRUE(serialize_xml(string_domain(L"from XML").get(), framework_xml));
    document framework_record(document::json);
    framework_record.root().put_text(L"type", L"xmlserialize");
    put_value(framework_record.root().add_child(L"xml"), framework_xml);
    com_ptr<IGPDomain> framework_domain;
    ASSERT_TRUE(read_domain(nullptr, framework_record.root(), framework_domain.put()));
    EXPECT_TRUE(equal(framework_domain.get(), string_domain(L"from XML").get()));

    // Without its class in the process, or as an object that is no domain, nothing is read.
    const std::wstring xml = m_doc->root().find_text(L"xml").text;
    std::wstring no_domain = xml;
    const std::wstring own = text::from_utf8(class_text(xml_only_class));
    no_domain.replace(no_domain.find(own), own.size(), text::from_utf8(class_text(CLSID_GPValue)));
    for (const std::wstring& text : {no_domain, std::wstring(L"<Object"), std::wstring()}) {
        document doc(document::json);
        doc.root().put_text(L"type", L"xmlserialize");
        put_value(doc.root().add_child(L"xml"), text);
        com_ptr<IGPDomain> none;
        EXPECT_FALSE(read_domain(nullptr, doc.root(), none.put())) << text::to_utf8(text);
        EXPECT_FALSE(none);
    }
}

// A domain of no kind, without an XML form.
class opaque_domain final : public fake_object<IGPDomain> {
public:
    STDMETHODIMP MemberOf(IGPValue*, IGPMessage**) override { return S_OK; }
};

TEST_F(DomainRecordsTest, AnObjectNoWriterTakesLeavesTheNodeAsItWas)
{
    com_ptr<IGPDomain> plain;
    plain.attach(new opaque_domain);
    document doc(document::json);
    doc.root().put_text(L"before", L"kept");
    const rc_context texts{nullptr, false};
    const utbx::error_type result = add_domain(prefix, plain.get(), doc.root(), &texts);
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.message, L"domain::add_domain()");
    EXPECT_EQ(json_of(doc.root()), L"{\n    \"before\": \"kept\"\n}\n");
}

TEST_F(DomainRecordsTest, OnlyTheExactTypeIsRead)
{
    const wchar_t* records[] = {
        L"{\"type\": \"gpstringdomain\", \"text\": \"x\"}",
        L"{\"type\": \"GPString\", \"text\": \"x\"}",
        L"{\"type\": \"GPStringDomain \", \"text\": \"x\"}",
        L"{\"type\": \"\", \"text\": \"x\"}",
        L"{\"text\": \"x\"}",
        L"{\"type\": \"NULL\"}",
    };
    for (const wchar_t* record : records) {
        SCOPED_TRACE(text::to_utf8(record));
        com_ptr<IGPDomain> sentinel = string_domain(L"left as it was");
        IGPDomain* out = sentinel.get();
        m_doc = std::make_unique<document>(document::json);
        ASSERT_TRUE(parse_text(record, false, false, false, m_doc->root()).ok());
        EXPECT_FALSE(read_domain(nullptr, m_doc->root(), &out));
        EXPECT_EQ(out, sentinel.get());
    }
}

// ---- coded values ---------------------------------------------------------------------------

TEST_F(DomainRecordsTest, CodedValueKeysInlineAndAsReferences)
{
    rc_resources inline_table;
    const written inline_written = write(coded_values().get(), inline_table, true);
    EXPECT_NE(inline_written.json.find(L"\"code\": \"First\""), std::wstring::npos) << text::to_utf8(inline_written.json);
    EXPECT_NE(inline_written.json.find(L"\"code\": \"Second\""), std::wstring::npos);
    EXPECT_EQ(texts_list(inline_table.entries().begin(), inline_table.entries().end()), coded_texts)
        << "the table gets the texts in both modes";

    // "A/B" and "A¦B" would share a key; the second takes the next free number.
    auto clash = make<IGPCodedValueDomain>(CLSID_GPCodedValueDomain);
    for (const auto& [value, code] : {std::pair{L"A/B", L"slash"}, {L"A\u00A6B", L"bar"}, {L"A/B", L"slash again"}})
        clash->AddStringCode(bstr(value).get(), bstr(code).get());
    rc_resources table;
    const written out = write(as_domain(clash).get(), table);
    EXPECT_EQ(texts_list(table.entries().begin(), table.entries().end()),
              (texts_list{{L"$rc:p.domain.A\u00A6B", L"slash"}, {L"$rc:p.domain.A\u00A6B1", L"bar"},
                          {L"$rc:p.domain.A\u00A6B2", L"slash again"}}));
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(out.json, read_back, &table));
    EXPECT_TRUE(equal(read_back.get(), as_domain(clash).get()));
}

TEST_F(DomainRecordsTest, CodedValueOfUnitsWritesTheUnitNames)
{
    auto d = make<IGPCodedValueDomain>(CLSID_GPCodedValueDomain);
    auto meters = value_of(CLSID_GPLinearUnit, L"5 Meters");
    meters.as<IGPLinearUnit>()->put_Units(9);
    auto unnamed = value_of(CLSID_GPTimeUnit, L"3 Fortnights");
    unnamed.as<IGPTimeUnit>()->put_Units(77);
    d->AddCode(meters.get(), bstr(L"m").get());
    d->AddCode(unnamed.get(), bstr(L"f").get());
    rc_resources table;
    EXPECT_EQ(write(as_domain(d).get(), table).json, golden_domain("coded_value_units.json"));
    EXPECT_TRUE(table.empty()) << "only string codes go into the table";
}

TEST_F(DomainRecordsTest, CodedValueItemsAsTheyAreRead)
{
    rc_resources texts;
    texts.set(L"p.domain.Known", L"Resolved");
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(LR"({"type": "GPCodedValueDomain", "items": [
        {"value": "untyped", "code": "$rc:p.domain.Known"},
        {"type": "GPString", "value": "typed", "code": "$rc:p.domain.Missing"},
        {"value": "", "code": ""},
        {"code": ""},
        {"value": "", "code": "only a code"},
        {"type": "GPLong", "value": "12", "code": "twelve"},
        {"type": "GPNoSuchType", "value": "kept as text", "code": "unknown type"}]})",
                     read_back, &texts));
    auto expected = make<IGPCodedValueDomain>(CLSID_GPCodedValueDomain);
    expected->AddStringCode(bstr(L"untyped").get(), bstr(L"Resolved").get());
    expected->AddStringCode(bstr(L"typed").get(), bstr(L"$rc:p.domain.Missing").get());
    expected->AddStringCode(bstr(L"").get(), bstr(L"only a code").get());
    expected->AddCode(value_of(CLSID_GPLong, L"12").get(), bstr(L"twelve").get());
    expected->AddStringCode(bstr(L"kept as text").get(), bstr(L"unknown type").get());
    EXPECT_TRUE(equal(read_back.get(), as_domain(expected).get()));
}

// ---- the other kinds' rules -----------------------------------------------------------------

TEST_F(DomainRecordsTest, NumericAndRangeDefaults)
{
    rc_resources table;
    EXPECT_EQ(write(as_domain(make<IGPNumericDomain>(CLSID_GPNumericDomain)).get(), table).json,
              L"{\n    \"type\": \"GPNumericDomain\",\n    \"allowempty\": \"false\"\n}\n");
    auto bounded = make<IGPNumericDomain>(CLSID_GPNumericDomain);
    bounded->put_LowValue(-2);
    bounded->SetHigh(VARIANT_FALSE, 5);
    EXPECT_EQ(write(as_domain(bounded).get(), table).json, golden_domain("numeric_bounds.json"));

    // A bound that is empty, or does not convert to a double, is written as 0.
    auto d = make<IGPRangeDomain>(CLSID_GPRangeDomain);
    unique_variant empty;
    d->put_MinValue(*empty.get());
    d->put_MaxValue(*text_variant(L"not a number").get());
    EXPECT_EQ(write(as_domain(d).get(), table).json, L"{\n    \"type\": \"GPRangeDomain\",\n    \"min\": \"0\",\n    \"max\": \"0\"\n}\n");
    auto converts = make<IGPRangeDomain>(CLSID_GPRangeDomain);
    converts->put_MaxValue(*text_variant(L"12.5").get());
    EXPECT_NE(write(as_domain(converts).get(), table).json.find(L"\"max\": \"12.5\""), std::wstring::npos);
}

TEST_F(DomainRecordsTest, RemoveFirstReadersKeepOnlyTheListedKinds)
{
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(L"{\"type\": \"GPKVNeighborhoodDomain\", \"neighbourtype\": [\"Circle\", \"circle\", \"\"]}", read_back));
    auto shapes = read_back.as<IGPKVNeighborhoodDomain>();
    LONG count = 0;
    LONG shape = 0;
    shapes->get_ShapeCount(&count);
    shapes->get_Shape(0, &shape);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(shape, 2);
    ASSERT_TRUE(read(L"{\"type\": \"GPKVRemapDomain\"}", read_back));
    read_back.as<IGPKVRemapDomain>()->get_RemapTypeCount(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(DomainRecordsTest, ValuesWithoutANameAreLost)
{
    rc_resources table;
    const written out = write(listed(CLSID_GPLayerDomain, &IGPLayerDomain::AddGeometryType, {8, 4}).get(), table);
    EXPECT_EQ(out.json, L"{\n    \"type\": \"GPLayerDomain\",\n    \"geometrytype\": [\n        \"\",\n        \"Polygon\"\n    ]\n}\n");
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(out.json, read_back));
    EXPECT_TRUE(equal(read_back.get(), listed(CLSID_GPLayerDomain, &IGPLayerDomain::AddGeometryType, {4}).get()));
}

// The fourth flag has a key of its own only when it differs from "musthaverelates", which
// records without that key give it.
TEST_F(DomainRecordsTest, LayersAndTablesFourthFlag)
{
    for (const bool relates : {false, true}) {
        for (const bool related_tables : {false, true}) {
            SCOPED_TRACE(std::to_string(relates) + std::to_string(related_tables));
            auto d = make<IGPLayersAndTablesDomain>(CLSID_GPLayersAndTablesDomain);
            d->put_MustHaveRelates(relates ? VARIANT_TRUE : VARIANT_FALSE);
            d->put_MustHaveRelatedTables(related_tables ? VARIANT_TRUE : VARIANT_FALSE);
            rc_resources table;
            const written out = write(as_domain(d).get(), table);
            EXPECT_EQ(out.json.find(L"musthaverelatedtables") != std::wstring::npos, relates != related_tables);
            com_ptr<IGPDomain> read_back;
            ASSERT_TRUE(read(out.json, read_back));
            EXPECT_TRUE(equal(read_back.get(), as_domain(d).get())) << text::to_utf8(out.json);
        }
    }
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(L"{\"type\": \"GPLayersAndTablesDomain\", \"musthaverelates\": \"true\"}", read_back));
    VARIANT_BOOL related_tables = VARIANT_FALSE;
    read_back.as<IGPLayersAndTablesDomain>()->get_MustHaveRelatedTables(&related_tables);
    EXPECT_EQ(related_tables, VARIANT_TRUE);
}

TEST_F(DomainRecordsTest, GuidNamesAnotherRegisteredClassOfTheKind)
{
    const CLSID other = guid_from_literal("3a9b6d20-44c1-4e8f-9b2d-6c0e1f7a5d83");
    registered_class registration(other, [other] {
        IUnknown* made = nullptr;
        framework::create_domain(uuidof<IGPFieldDomain>(), other, IID_IUnknown, reinterpret_cast<void**>(&made));
        return made;
    });
    com_ptr<IGPFieldDomain> original;
    ASSERT_EQ(framework::create_domain(uuidof<IGPFieldDomain>(), other, uuidof<IGPFieldDomain>(), original.put_void()), S_OK);
    original->AddKeyField(bstr(L"ID").get());
    rc_resources table;
    const written out = write(as_domain(original).get(), table);
    EXPECT_NE(out.json.find(L"\"guid\": \"{3A9B6D20-44C1-4E8F-9B2D-6C0E1F7A5D83}\""), std::wstring::npos)
        << text::to_utf8(out.json);
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(out.json, read_back));
    CLSID clsid = GUID_NULL;
    read_back.as<IClassID>()->GetCLSID(&clsid);
    EXPECT_EQ(clsid, other);
    EXPECT_TRUE(equal(read_back.get(), as_domain(original).get()));

    const std::wstring guids[] = {
        L"{3A9B6D20-44C1-4E8F-9B2D-6C0E1F7A5D8}",                           // malformed
        L"3A9B6D20-44C1-4E8F-9B2D-6C0E1F7A5D83",                            // no braces
        L"",                                                                  // empty
        text::from_utf8(class_text(guid_from_literal("5D4E3C2B-1A09-4F8E-8D7C-6B5A49382716"))),  // not registered
        text::from_utf8(class_text(CLSID_GPStringDomain)),                    // registered, another kind
    };
    for (const auto& guid : guids) {
        SCOPED_TRACE(text::to_utf8(guid));
        com_ptr<IGPDomain> none;
        EXPECT_FALSE(read(L"{\"type\": \"GPFieldDomain\", \"guid\": \"" + guid + L"\"}", none));
        EXPECT_FALSE(none);
    }
}

TEST_F(DomainRecordsTest, EmptyBrowseFilters)
{
    auto empty = make<IGPBrowseFiltersDomain>(CLSID_GPBrowseFiltersDomain);
    rc_resources table;
    const written out = write(as_domain(empty).get(), table);
    EXPECT_EQ(out.json, L"{\n    \"type\": \"GPBrowseFiltersDomain\",\n    \"filters\": \"\"\n}\n");
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(out.json, read_back));
    com_ptr<IArray> filters;
    read_back.as<IGPBrowseFiltersDomain>()->get_Filters(filters.put());
    EXPECT_FALSE(filters) << "no filter collection is set";
}

// ---- composites -----------------------------------------------------------------------------

TEST_F(DomainRecordsTest, CompositesNestOnlySoDeep)
{
    // A composite that holds itself ends at the nesting bound instead of the stack's.
    auto self = make<IGPCompositeDomain>(CLSID_GPCompositeDomain);
    self->AddDomain(as_domain(self).get());
    rc_resources table;
    EXPECT_TRUE(write(as_domain(self).get(), table).result.ok());
    self.as<IFrameworkObject>()->Bag()->erase(L"Domains");

    std::wstring deep = L"{\"type\": \"null\"}";
    for (int i = 0; i < 100; ++i)
        deep = L"{\"type\": \"GPCompositeDomain\", \"items\": [" + deep + L"]}";
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read(deep, read_back));
    int depth = 0;
    for (com_ptr<IGPDomain> level = read_back; level; ++depth) {
        com_ptr<IGPDomain> member;
        if (const auto composite = level.as<IGPCompositeDomain>())
            composite->get_Domain(0, member.put());
        level = member;
    }
    EXPECT_EQ(depth, 32);
}

// ---- a string domain in a folder toolbox's tool.content ----------------------------------------

TEST_F(DomainRecordsTest, StringDomainSavesToJsonAndReadsBack)
{
    system_test::scratch_folder folder;
    fs_io storage;
    ASSERT_TRUE(storage.initialize(system_test::wide(folder.path()), false));
    document doc(document::json);
    const tnode param = doc.root().add_child(L"params").add_child(L"mode");
    param.put_text(L"type", L"optional");
    rc_resources table;
    const rc_context texts{&table, false};
    ASSERT_TRUE(add_domain(L"mode.domain.", string_domain(L"Quick / \u00e9").get(), param.add_child(L"domain"), &texts).ok());
    ASSERT_TRUE(doc.save(storage, L"tool.content").ok());

    const std::string check = "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
                              "assert d['params']['mode']['domain'] == {'type': 'GPStringDomain', 'text': 'Quick / \\u00e9'}, d\" '" +
                              (folder.path() / "tool.content").string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);

    document loaded(document::json);
    ASSERT_TRUE(tnode::load(storage, L"tool.content", false, false, loaded.root()).ok());
    com_ptr<IGPDomain> read_back;
    ASSERT_TRUE(read_domain(&table, loaded.root().child(L"params/mode/domain"), read_back.put()));
    EXPECT_TRUE(equal(read_back.get(), string_domain(L"Quick / \u00e9").get()));
}

}  // namespace
