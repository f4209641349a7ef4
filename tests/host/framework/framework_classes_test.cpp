// The framework's coclasses: creatable by class identifier, with the defaults readers rely
// on and exactly the value interfaces their capabilities give.
#include "framework_fixture.h"

#include <algorithm>
#include <set>
#include <vector>

#include "host/framework/GPSampleFunctionFactory.h"
#include "host/framework/bag_codecs.h"
#include "host/framework/framework_values.h"

namespace {

using namespace framework_test;

TEST(FrameworkClasses, EveryClassIsCreatableByItsIdentifier)
{
    const CLSID classes[] = {
        CLSID_Array, CLSID_PropertySet, CLSID_UID, CLSID_EnumBSTR, CLSID_StrArray, CLSID_StringList, CLSID_MemoryBlobStream,
        CLSID_XMLSerializer, CLSID_XMLFlags, CLSID_JSONObject, CLSID_GPParameter, CLSID_GPValue, CLSID_GPMessages,
        CLSID_GPMessage, CLSID_GPEnvironmentManager, CLSID_CancelTracker, CLSID_GPToolHelper, CLSID_GPUtilities, CLSID_GPToolboxSettings,
        CLSID_GPMultiValueType, CLSID_GPMultiValue, CLSID_GPCompositeDataType, CLSID_GPValueTableType, CLSID_GPDefaultDataType,
        CLSID_GPUnknownDataType, CLSID_WorkspaceName, CLSID_DataElement, CLSID_GPFunctionName,
        CLSID_GPSampleFunctionFactory, CLSID_GPString, CLSID_DEFeatureClass, CLSID_XMLFileStream, CLSID_XMLReader,
        CLSID_GPPlaceholderToolExtension, CLSID_FMEDatasetType, CLSID_GPBrowseFilter, CLSID_Fields, CLSID_Field,
        CLSID_Envelope, CLSID_MetadataDocument, CLSID_GPToolLocalizer, CLSID_GPLocalizedParameter,
        CLSID_GPPythonHostProvider, CLSID_GPSimpleDataTypeFactory, CLSID_EventConnectionHelper,
#define VORN_TEST_KIND_CLASS(name, clsid) CLSID_##name,
        VORN_FRAMEWORK_DOMAIN_CLASSES(VORN_TEST_KIND_CLASS) VORN_FRAMEWORK_SCHEMA_CLASSES(VORN_TEST_KIND_CLASS)
#undef VORN_TEST_KIND_CLASS
    };
    for (const CLSID& clsid : classes) {
        SCOPED_TRACE(text::to_utf8(framework::guid_text(clsid)));
        com_ptr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, 23, IID_IUnknown, object.put_void()), S_OK);
        EXPECT_TRUE(object);
        IUnknown* outer = object.get();
        com_ptr<IUnknown> aggregated;
        EXPECT_EQ(CoCreateInstance(clsid, outer, 23, IID_IUnknown, aggregated.put_void()), CLASS_E_NOAGGREGATION);
    }
}

TEST(FrameworkClasses, ParameterDefaultsMatchWhatWritersLeaveOut)
{
    auto parameter = create<IGPParameter>(CLSID_GPParameter);
    auto second = parameter.as<IGPParameter2>();
    VARIANT_BOOL enabled = VARIANT_FALSE, add_to_map = VARIANT_FALSE, managed = VARIANT_TRUE, altered = VARIANT_TRUE;
    LONG direction = -5, type = -5, order = 0;
    unique_bstr display_name;
    com_ptr<IEnumBSTR> dependencies;
    parameter->get_Enabled(&enabled);
    parameter->get_Direction(&direction);
    parameter->get_ParameterType(&type);
    parameter->get_DisplayOrder(&order);
    parameter->get_Altered(&altered);
    parameter->get_DisplayName(display_name.put());
    parameter->get_ParameterDependencies(dependencies.put());
    second->get_AddToMap(&add_to_map);
    second->get_Managed(&managed);
    EXPECT_EQ(enabled, VARIANT_TRUE);
    EXPECT_EQ(direction, 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(order, -1);
    EXPECT_EQ(altered, VARIANT_FALSE);
    EXPECT_EQ(add_to_map, VARIANT_TRUE);
    EXPECT_EQ(managed, VARIANT_FALSE);
    EXPECT_EQ(display_name.get(), nullptr);
    EXPECT_FALSE(dependencies);

    // An empty display name stays distinct from none.
    parameter.as<IGPParameterEdit>()->put_DisplayName(bstr(L"").get());
    parameter->get_DisplayName(display_name.put());
    EXPECT_NE(display_name.get(), nullptr);
}

TEST(FrameworkClasses, ValueCapabilitiesAnswerExactlyTheirInterfaces)
{
    struct optional_interface {
        framework::value_capability capability;
        IID iid;
    };
    const optional_interface interfaces[] = {
        {framework::value_xml_form, uuidof<IGPXMLFormValue>()},
        {framework::value_alternative_text, uuidof<IGPAlternativeText>()},
        {framework::value_layer, uuidof<IGPLayerValue>()},
        {framework::value_output_table, uuidof<IGPOutputTableValue>()},
        {framework::value_dataset, uuidof<IDEDataset>()},
        {framework::value_json, IID_IJSONSerialize},
        {framework::value_xml, IID_IXMLSerialize},
        {framework::value_multivalue, uuidof<IGPMultiValue>()},
        {framework::value_table, uuidof<IGPValueTable>()},
        {framework::value_linear_unit, uuidof<IGPLinearUnit>()},
        {framework::value_areal_unit, uuidof<IGPArealUnit>()},
        {framework::value_time_unit, uuidof<IGPTimeUnit>()},
        {framework::value_names_dataset, uuidof<IGPDatasetValue>()},
        {framework::value_names_record_set, uuidof<IGPValueExtension>()},
        {framework::value_names_either, uuidof<IGPCompositeDataValue>()},
        {framework::value_raster_data, uuidof<IGPRasterDataValue>()},
        {framework::value_data_file, uuidof<IGPDataFileValue>()},
        {framework::value_record_data, uuidof<IGPRecordDataValue>()},
    };
    // A simple type answers the kind of the values it makes.
    const optional_interface type_kinds[] = {
        {framework::value_raster_data, uuidof<IGPRasterDataType>()},
        {framework::value_data_file, uuidof<IGPDataFileType>()},
        {framework::value_record_data, uuidof<IGPRecordDataType>()},
        {framework::value_xml_form, uuidof<IGPXMLFormType>()},
    };
    std::size_t count = 0;
    const auto* catalogue = framework::data_type_catalogue(count);
    for (std::size_t t = 0; t < count; ++t) {
        SCOPED_TRACE(text::to_utf8(catalogue[t].name));
        auto type = create<IGPDataType>(*catalogue[t].clsid);
        unique_bstr name;
        type->get_Name(name.put());
        EXPECT_EQ(text_of(name.get()), catalogue[t].name);
        com_ptr<IGPValue> value;
        ASSERT_EQ(type->CreateValue(bstr(L"a").get(), value.put()), S_OK);
        const auto capabilities = catalogue[t].capabilities;
        for (const auto& candidate : interfaces) {
            com_ptr<IUnknown> answer;
            const HRESULT hr = value->QueryInterface(candidate.iid, answer.put_void());
            EXPECT_EQ(hr == S_OK, (capabilities & candidate.capability) != 0) << candidate.capability;
        }
        for (const auto& kind : type_kinds) {
            com_ptr<IUnknown> answer;
            const HRESULT hr = type->QueryInterface(kind.iid, answer.put_void());
            EXPECT_EQ(hr == S_OK, (capabilities & kind.capability) != 0) << kind.capability;
        }
        com_ptr<IUnknown> element;
        const bool data_element = (capabilities & (framework::value_dataset | framework::value_data_element)) != 0;
        EXPECT_EQ(value->QueryInterface(IID_IDataElement, element.put_void()) == S_OK, data_element);
    }
    // The compound kinds answer their own interfaces, and only they.
    auto multi = create<IGPDataType>(CLSID_GPMultiValueType);
    com_ptr<IGPValue> value;
    multi->CreateValue(nullptr, value.put());
    EXPECT_TRUE(value.as<IGPMultiValue>());
    EXPECT_FALSE(value.as<IGPValueTable>());
    EXPECT_TRUE(multi.as<IGPMultiValueType>());
    EXPECT_FALSE(multi.as<IGPValueTableType>());
    EXPECT_FALSE(multi.as<IGPRasterDataType>()) << "only simple types answer a value kind";

    // A multivalue made by its own class takes its member type through its edit interface.
    auto list = create<IGPMultiValueEdit>(CLSID_GPMultiValue);
    ASSERT_TRUE(list);
    auto member = create<IGPDataType>(CLSID_GPDataFile);
    ASSERT_EQ(list->putref_MemberDataType(member.get()), S_OK);
    com_ptr<IGPDataType> listed_member;
    ASSERT_EQ(list.as<IGPMultiValue>()->get_MemberDataType(listed_member.put()), S_OK);
    EXPECT_EQ(listed_member.get(), member.get());
}

// The stand-in for an unknown name answers the name it was given, in every stored form too.
TEST(FrameworkClasses, UnknownDataTypeKeepsTheNameItIsGiven)
{
    auto type = create<IGPDataType>(CLSID_GPUnknownDataType);
    auto edit = type.as<IGPUnknownDataType>();
    ASSERT_TRUE(edit);
    EXPECT_FALSE(create<IGPDataType>(CLSID_GPString).as<IGPUnknownDataType>()) << "only the stand-in takes a name";
    EXPECT_EQ(edit->put_Name(bstr(L"").get()), E_INVALIDARG);
    EXPECT_EQ(edit->put_Name(nullptr), E_INVALIDARG);
    ASSERT_EQ(edit->put_Name(bstr(L"GPSurveyNetwork").get()), S_OK);

    com_ptr<IClone> copy;
    ASSERT_EQ(type.as<IClone>()->Clone(copy.put()), S_OK);
    auto xml = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr text;
    ASSERT_EQ(xml->WriteObjectToString(type.get(), nullptr, nullptr, text.put()), S_OK);
    com_ptr<IUnknown> read;
    ASSERT_EQ(xml->ReadObjectFromString(text.get(), nullptr, nullptr, read.put()), S_OK);
    for (IUnknown* object : {static_cast<IUnknown*>(type.get()), static_cast<IUnknown*>(copy.get()), read.get()}) {
        unique_bstr name;
        ASSERT_EQ(com_ptr<IUnknown>(object).as<IGPDataType>()->get_Name(name.put()), S_OK);
        EXPECT_EQ(text_of(name.get()), L"GPSurveyNetwork");
    }
}

// One class makes both FME dataset types: directly the source type, and either name through
// its factory interface.
TEST(FrameworkClasses, FmeClassIsTheFactoryOfItsTwoNames)
{
    auto type = create<IGPDataType>(CLSID_FMEDatasetType);
    unique_bstr name;
    type->get_Name(name.put());
    EXPECT_EQ(text_of(name.get()), L"FMESourceDatasetType");

    auto factory = create<IGPDataTypeFactory>(CLSID_FMEDatasetType);
    com_ptr<IUID> uid;
    ASSERT_EQ(factory->get_CLSID(uid.put()), S_OK);
    unique_variant value;
    uid->get_Value(value.get());
    EXPECT_EQ(text_of(value.get()->bstrVal), L"{D90E477E-AFD9-47B2-9ABA-A6439EA709A3}");

    com_ptr<IGPDataType> made;
    EXPECT_EQ(factory->GetDataType(bstr(L"GPString").get(), made.put()), E_FAIL);
    EXPECT_FALSE(made);
    std::vector<std::wstring> listed;
    com_ptr<IEnumGPDataType> types;
    ASSERT_EQ(factory->GetDataTypes(types.put()), S_OK);
    for (com_ptr<IGPDataType> next; types->Next(next.put()) == S_OK;) {
        next->get_Name(name.put());
        listed.push_back(text_of(name.get()));
        ASSERT_EQ(factory->GetDataType(name.get(), made.put()), S_OK);
        CLSID clsid{};
        made.as<IPersist>()->GetClassID(&clsid);
        EXPECT_EQ(clsid, CLSID_FMEDatasetType);
        EXPECT_TRUE(equal(made.get(), next.get()));
    }
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"FMESourceDatasetType", L"FMEDestDatasetType"}));
}

// The framework's factory of its simple types lists each once and makes each by name, as the
// class of that name would; the extensions' types and the compound kinds are not its own.
TEST(FrameworkClasses, SimpleTypeFactoryMakesEveryOwnSimpleType)
{
    auto factory = create<IGPDataTypeFactory>(CLSID_GPSimpleDataTypeFactory);
    com_ptr<IUID> uid;
    ASSERT_EQ(factory->get_CLSID(uid.put()), S_OK);
    unique_variant value;
    uid->get_Value(value.get());
    EXPECT_EQ(text_of(value.get()->bstrVal), L"{E001DEFC-E935-4000-8B3B-CE497A5BD87C}");

    std::vector<std::wstring> listed;
    com_ptr<IEnumGPDataType> types;
    ASSERT_EQ(factory->GetDataTypes(types.put()), S_OK);
    unique_bstr name;
    for (com_ptr<IGPDataType> next; types->Next(next.put()) == S_OK;) {
        next->get_Name(name.put());
        listed.push_back(text_of(name.get()));
        SCOPED_TRACE(text::to_utf8(listed.back()));
        com_ptr<IGPDataType> made;
        ASSERT_EQ(factory->GetDataType(name.get(), made.put()), S_OK);
        EXPECT_TRUE(equal(made.get(), next.get()));
    }
    EXPECT_EQ(listed.size(), std::set<std::wstring>(listed.begin(), listed.end()).size());

    const struct {
        const wchar_t* name;
        const CLSID* clsid;  // null: not made by this factory
    } cases[] = {
        {L"GPString", &CLSID_GPString},
        {L"GPDouble", &CLSID_GPDouble},
        {L"DEFeatureClass", &CLSID_DEFeatureClass},
        {L"GPKVGeoData", nullptr},
        {L"GPMultiValue", nullptr},
        {L"FMESourceDatasetType", nullptr},
        {L"gpstring", nullptr},
        {L"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text::to_utf8(c.name));
        com_ptr<IGPDataType> made;
        const bool listed_here = std::find(listed.begin(), listed.end(), std::wstring(c.name)) != listed.end();
        EXPECT_EQ(listed_here, c.clsid != nullptr);
        if (c.clsid == nullptr) {
            EXPECT_EQ(factory->GetDataType(bstr(c.name).get(), made.put()), E_FAIL);
            EXPECT_FALSE(made);
            continue;
        }
        ASSERT_EQ(factory->GetDataType(bstr(c.name).get(), made.put()), S_OK);
        CLSID clsid{};
        made.as<IPersist>()->GetClassID(&clsid);
        EXPECT_EQ(clsid, *c.clsid);
        EXPECT_TRUE(equal(made.get(), create<IGPDataType>(*c.clsid).get()));
    }
}

TEST(FrameworkClasses, PropertySetKeepsTypesAndIgnoresCase)
{
    auto set = create<IPropertySet>(CLSID_PropertySet);
    VARIANT number;
    VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 42;
    set->SetProperty(bstr(L"Count").get(), number);
    set->SetProperty(bstr(L"DATABASE").get(), *text_variant(L"/data/x.gdb").get());
    unique_variant value;
    ASSERT_EQ(set->GetProperty(bstr(L"count").get(), value.put()), S_OK);
    EXPECT_EQ(value.get()->vt, VT_I4);
    EXPECT_EQ(value.get()->lVal, 42);
    EXPECT_EQ(set->GetProperty(bstr(L"missing").get(), value.put()), E_FAIL);
    LONG count = 0;
    set->get_Count(&count);
    EXPECT_EQ(count, 2);
}

TEST(FrameworkClasses, MessagesKeepOneMessagePerParameter)
{
    auto messages = create<IGPMessages>(CLSID_GPMessages);
    ASSERT_EQ(messages->Initialize(1), S_OK);
    ASSERT_EQ(messages->ReplaceError(0, 32659, bstr(L"bad").get()), S_OK);
    VARIANT_BOOL errors = VARIANT_FALSE;
    messages->get_HasErrors(&errors);
    EXPECT_EQ(errors, VARIANT_TRUE);
    com_ptr<IGPMessage> message;
    ASSERT_EQ(messages->GetMessage(0, message.put()), S_OK);
    LONG code = 0;
    message->get_ErrorCode(&code);
    EXPECT_EQ(code, 32659);
    EXPECT_EQ(messages->ReplaceError(1, 1, bstr(L"x").get()), E_INVALIDARG);
}

TEST(FrameworkClasses, SampleFunctionOpensFromItsStoredName)
{
    auto factory = create<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
    com_ptr<IGPFunctionName> name;
    ASSERT_EQ(factory->GetFunctionName(bstr(L"EchoText").get(), name.put()), S_OK);

    com_ptr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()), S_OK);
    ASSERT_EQ(name.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    auto stored = create<IPersistStream>(CLSID_GPFunctionName);
    ASSERT_EQ(stored->Load(stream.get()), S_OK);

    com_ptr<IUnknown> opened;
    ASSERT_EQ(stored.as<IName>()->Open(opened.put()), S_OK);
    auto function = opened.as<IGPFunction>();
    ASSERT_TRUE(function);
    com_ptr<IArray> parameters;
    ASSERT_EQ(function->get_ParameterInfo(parameters.put()), S_OK);

    // Required input missing: validation reports it on parameter 0.
    com_ptr<IGPMessages> messages;
    EXPECT_EQ(function->Validate(parameters.get(), VARIANT_TRUE, nullptr, messages.put()), S_OK);
    VARIANT_BOOL errors = VARIANT_FALSE;
    messages->get_HasErrors(&errors);
    EXPECT_EQ(errors, VARIANT_TRUE);

    com_ptr<IUnknown> first;
    parameters->get_Element(0, first.put());
    com_ptr<IGPValue> input;
    first.as<IGPParameter>()->get_Value(input.put());
    input->SetAsText(bstr(L"hello").get(), nullptr);
    auto run_messages = create<IGPMessages>(CLSID_GPMessages);
    auto cancel = create<ITrackCancel>(CLSID_CancelTracker);
    ASSERT_EQ(function->Execute(parameters.get(), cancel.get(), nullptr, run_messages.get()), S_OK);
    com_ptr<IGPMessage> message;
    run_messages->GetMessage(0, message.put());
    unique_bstr text;
    message->get_Description(text.put());
    EXPECT_EQ(text_of(text.get()), L"Echo: hello");
    cancel->Cancel();
    EXPECT_EQ(function->Execute(parameters.get(), cancel.get(), nullptr, run_messages.get()), E_ABORT);
}

TEST(FrameworkClasses, UidRefusesTextThatIsNoIdentifier)
{
    auto uid = create<IUID>(CLSID_UID);
    EXPECT_EQ(uid->put_Value(*text_variant(L"not a guid").get()), E_INVALIDARG);
    ASSERT_EQ(uid->put_Value(*text_variant(L"{78ff7fa1-fb2f-11d1-94a2-080009eebecb}").get()), S_OK);
    CLSID clsid{};
    ASSERT_EQ(uid.as<IUIDClassID>()->get_ClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_UID);
}

}  // namespace
