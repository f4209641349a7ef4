// The framework's domain object: every kind by its class, answering exactly its interfaces,
// with the defaults that readers which leave a key out rely on, and its state through the
// codecs and cloning.
#include "framework_fixture.h"

#include <limits>
#include <vector>

#include "host/framework/bag_codecs.h"
#include "host/framework/framework_domains.h"

namespace {

using namespace framework_test;

// Checks the domain classes against one table, in which each row gives a kind's name, class and
// interface. The first test walks the table in a nested loop, so each kind is also asked for the
// interfaces of the others. The later tests take single kinds and look at their defaults, at
// create_domain with a foreign class identifier, and at a nested composite that is cloned and sent
// through XML. A kind added to the macro list joins the table tests by itself.
const class_kind kinds[] = {VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_TEST_CLASS_KIND)};

// Reads a counted list through two plain function pointers, which lambdas without captures convert
// to. A failed count leaves n at 0 and gives an empty list; a failed element read leaves -100 in
// its place, so it shows up in the comparison.
std::vector<LONG> int_list(IUnknown* domain, HRESULT (*count)(IUnknown*, LONG*), HRESULT (*at)(IUnknown*, LONG, LONG*))
{
    LONG n = 0;
    count(domain, &n);
    std::vector<LONG> values;
    for (LONG i = 0; i < n; ++i) {
        LONG value = -100;
        at(domain, i, &value);
        values.push_back(value);
    }
    return values;
}

TEST(GPDomain, EveryKindAnswersItsOwnInterfaceOnly)
{
    const IID companions[] = {uuidof<IGPDomainPortalTypes>(), uuidof<IGPDomainRasterFields>(), uuidof<IGPDomainSingleBand>()};
    // Runs parallel to companions: entry i is the one class that may answer companion interface i.
    // The two arrays must be extended together.
    const CLSID companion_of[] = {CLSID_GPFeatureClassDomain, CLSID_GPFieldDomain, CLSID_GPKVGeoDataDomain};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        com_ptr<IUnknown> domain;
        ASSERT_EQ(CoCreateInstance(kind.clsid, nullptr, 23, kind.iid, domain.put_void()), S_OK);
        EXPECT_TRUE(domain.as<IGPDomain>());
        CLSID clsid = GUID_NULL;
        ASSERT_TRUE(domain.as<IClassID>());
        EXPECT_EQ(domain.as<IClassID>()->GetCLSID(&clsid), S_OK);
        EXPECT_EQ(clsid, kind.clsid);
        for (const auto& other : kinds) {
            // A fresh pointer for each query, so no earlier answer is carried over.
            com_ptr<IUnknown> answer;
            // Comparing addresses works because both loops walk the same array by reference. The
            // query must succeed on the diagonal and fail everywhere else.
            EXPECT_EQ(domain->QueryInterface(other.iid, answer.put_void()) == S_OK, &other == &kind) << other.name;
        }
        for (std::size_t i = 0; i < std::size(companions); ++i) {
            com_ptr<IUnknown> answer;
            EXPECT_EQ(domain->QueryInterface(companions[i], answer.put_void()) == S_OK, companion_of[i] == kind.clsid) << i;
        }
        com_ptr<IGPMessage> message;
        // Even without a value to test, each kind answers S_OK and hands out no message.
        EXPECT_EQ(domain.as<IGPDomain>()->MemberOf(nullptr, message.put()), S_OK);
        EXPECT_FALSE(message);
    }
    auto filter = create<IGPBrowseFilter>(CLSID_GPBrowseFilter);
    EXPECT_TRUE(filter);
    // The filter is an object that a domain holds, not a domain itself.
    EXPECT_FALSE(filter.as<IGPDomain>());
}

TEST(GPDomain, NewDomainsHoldTheDefaultsReadersLeaveInPlace)
{
    auto numeric = create<IGPNumericDomain>(CLSID_GPNumericDomain);
    // The variables start with values other than the expected defaults, so a getter that fails or
    // writes nothing is noticed.
    VARIANT_BOOL allow_empty = VARIANT_TRUE, inclusive = VARIANT_TRUE, high_allow = VARIANT_TRUE;
    double low = -1, high = 0;
    numeric->get_AllowEmpty(&allow_empty);
    numeric->get_LowInclusive(&inclusive);
    numeric->get_LowValue(&low);
    numeric->GetHigh(&high_allow, &high);
    EXPECT_EQ(allow_empty, VARIANT_FALSE);
    EXPECT_EQ(inclusive, VARIANT_FALSE);
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high_allow, VARIANT_FALSE);
    // With no upper bound set, the value is the largest double rather than 0, which would read as
    // a real limit.
    EXPECT_EQ(high, std::numeric_limits<double>::max());

    auto range = create<IGPRangeDomain>(CLSID_GPRangeDomain);
    unique_variant bound;
    range->get_MinValue(bound.get());
    // The type is checked before dblVal is read, since that member means something only for VT_R8.
    EXPECT_EQ(bound.get()->vt, VT_R8);
    EXPECT_EQ(bound.get()->dblVal, 0.0);

    unique_bstr text;
    create<IGPStringDomain>(CLSID_GPStringDomain)->get_Text(text.put());
    ASSERT_NE(text.get(), nullptr) << "a new string domain has an empty text, not none";
    EXPECT_EQ(SysStringLen(text.get()), 0u);

    auto shapes = create<IUnknown>(CLSID_GPKVNeighborhoodDomain);
    auto count_shapes = [](IUnknown* d, LONG* n) { return com_ptr<IUnknown>(d).as<IGPKVNeighborhoodDomain>()->get_ShapeCount(n); };
    auto shape_at = [](IUnknown* d, LONG i, LONG* v) { return com_ptr<IUnknown>(d).as<IGPKVNeighborhoodDomain>()->get_Shape(i, v); };
    EXPECT_EQ(int_list(shapes.get(), count_shapes, shape_at), (std::vector<LONG>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Removes by value, not by position: 3 disappears and 4 stays, whereas position 3 would have
    // taken out the 4.
    shapes.as<IGPKVNeighborhoodDomain>()->RemoveShape(3);
    // A value that is not in the list is ignored, so the list below lacks only the 3.
    shapes.as<IGPKVNeighborhoodDomain>()->RemoveShape(42);
    EXPECT_EQ(int_list(shapes.get(), count_shapes, shape_at), (std::vector<LONG>{1, 2, 4, 5, 6, 7, 8}));

    auto geodata = create<IGPKVGeoDataDomain>(CLSID_GPKVGeoDataDomain);
    LONG types = 0, fields = 0, geometries = 0;
    geodata->get_DataTypeCount(&types);
    geodata->get_FieldTypeCount(&fields);
    geodata->get_GeometryTypeCount(&geometries);
    EXPECT_EQ(types, 2);
    EXPECT_EQ(fields, 4);
    EXPECT_EQ(geometries, 3);
    // A new domain is filled already, so a caller who wants other data types has to clear the two
    // defaults first.
    geodata->ClearDataTypes();
    geodata->get_DataTypeCount(&types);
    EXPECT_EQ(types, 0);
}

// A class that extends a kind: the kind's interfaces, the class's own identifier.
TEST(GPDomain, AnotherClassOfAKind)
{
    const CLSID other = guid_from_literal("0F3C1E52-6A8D-4B71-9E24-5D8B0C7A1F36");
    com_ptr<IGPFieldDomain> domain;
    // The first identifier picks the kind, the second is the class the object will report, and the
    // third is the interface returned.
    ASSERT_EQ(framework::create_domain(uuidof<IGPFieldDomain>(), other, uuidof<IGPFieldDomain>(), domain.put_void()), S_OK);
    CLSID clsid = GUID_NULL;
    domain.as<IClassID>()->GetCLSID(&clsid);
    EXPECT_EQ(clsid, other);
    // The companion interface follows the kind, so it is present although the class is not
    // CLSID_GPFieldDomain.
    EXPECT_TRUE(domain.as<IGPDomainRasterFields>());

    com_ptr<IUnknown> none;
    // IID_IGPValue names no domain kind, so nothing is made and the result stays empty.
    EXPECT_EQ(framework::create_domain(IID_IGPValue, other, IID_IUnknown, none.put_void()), E_INVALIDARG);
    EXPECT_FALSE(none);
}

// Members, values and filters are objects of the bag: they clone and go through XML whole.
TEST(GPDomain, CompositeOfCodedValuesAndFiltersSurvivesCloneAndXml)
{
    auto coded = create<IGPCodedValueDomain>(CLSID_GPCodedValueDomain);
    // The text code is wrapped in a value object; its data type is checked further down and must
    // be GPString.
    ASSERT_EQ(coded->AddStringCode(bstr(L"A/B").get(), bstr(L"first").get()), S_OK);
    com_ptr<IGPValue> number;
    create<IGPDataType>(CLSID_GPLong)->CreateValue(bstr(L"7").get(), number.put());
    coded->AddCode(number.get(), bstr(L"seven").get());
    auto browse = create<IGPBrowseFiltersDomain>(CLSID_GPBrowseFiltersDomain);
    auto filters = create<IArray>(CLSID_Array);
    auto filter = create<IGPBrowseFilter>(CLSID_GPBrowseFilter);
    filter->put_Text(bstr(L"*.lyrx").get());
    filters->Add(filter.get());
    // Held by reference: the filter stays reachable from here through the array, the browse domain
    // and the composite, which the last check relies on.
    browse->putref_Filters(filters.get());
    auto composite = create<IGPCompositeDomain>(CLSID_GPCompositeDomain);
    composite->AddDomain(coded.as<IGPDomain>().get());
    composite->AddDomain(nullptr);
    composite->AddDomain(browse.as<IGPDomain>().get());

    LONG count = 0;
    composite->get_DomainCount(&count);
    // Three calls give three members, the null one included, so the browse domain keeps index 2.
    EXPECT_EQ(count, 3);
    com_ptr<IGPDomain> second;
    EXPECT_EQ(composite->get_Domain(1, second.put()), S_OK);
    EXPECT_FALSE(second) << "a null member keeps its place";
    com_ptr<IGPValue> first_value;
    coded->get_Value(0, first_value.put());
    com_ptr<IGPDataType> first_type;
    first_value->get_DataType(first_type.put());
    unique_bstr type_name;
    first_type->get_Name(type_name.put());
    EXPECT_EQ(text_of(type_name.get()), L"GPString");

    com_ptr<IClone> copy;
    ASSERT_EQ(composite.as<IClone>()->Clone(copy.put()), S_OK);
    EXPECT_TRUE(equal(copy.get(), composite.get()));
    auto xml = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr text;
    ASSERT_EQ(xml->WriteObjectToString(composite.get(), nullptr, nullptr, text.put()), S_OK);
    com_ptr<IUnknown> read;
    ASSERT_EQ(xml->ReadObjectFromString(text.get(), nullptr, nullptr, read.put()), S_OK);
    // The object read back is built from text alone, so equality here means that codes, null
    // member and filters all went through the XML.
    EXPECT_TRUE(equal(read.get(), composite.get()));
    EXPECT_TRUE(read.as<IGPCompositeDomain>());

    // Changes the original through the shared filter, while the object read from XML has a filter
    // of its own. This has to come last, since the equality checks above need both sides
    // untouched.
    filter->put_Text(bstr(L"*.shp").get());
    EXPECT_FALSE(equal(read.get(), composite.get())) << "the filter text is part of the state";
}

}  // namespace
