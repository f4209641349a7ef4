// The name base: texts and their dirty flag, the name texts' stream part and the XML form.
#include "elmcore_fixture.h"

namespace {

using namespace elmcore_test;

using GPNameTest = ElmcoreTest;

// Drives a sample name class, made through the class table, first through its setters and then
// through a memory stream and XML. Each setter marks the name changed, and a save that asks for it
// clears the mark again. The stream test saves one name, loads it as a second object, then cuts
// the same stream and reads the texts part alone. Results are compared as texts, so the way each
// form is stored stays free.
TEST_F(GPNameTest, TextsMarkDirtyAndTheHelpTopicIsOptional)
{
    auto name = create<IGPName>(CLSID_SampleName);
    EXPECT_EQ(name.as<IPersistStream>()->IsDirty(), S_FALSE);
    ASSERT_EQ(name.as<IName>()->put_NameString(bstr(L"Buffer").get()), S_OK);
    EXPECT_EQ(name.as<IPersistStream>()->IsDirty(), S_OK);
    unique_bstr text;
    name->get_Name(text.put());
    EXPECT_EQ(text_of(text.get()), L"Buffer");
    EXPECT_EQ(name->get_HelpTopic(text.put()), S_FALSE);
    EXPECT_EQ(text.get(), nullptr);
    name->get_Category(text.put());
    // text_of turns a null string into an empty one, so this line accepts either for an unset
    // category, while an unset help topic must be null with S_FALSE.
    EXPECT_EQ(text_of(text.get()), L"");
}

TEST_F(GPNameTest, StreamPartAndXmlFormReadBack)
{
    auto name = create<IGPName>(CLSID_SampleName);
    name->put_Name(bstr(L"Buffer").get());
    name->put_DisplayName(bstr(L"Buffer \u00e9").get());
    name->put_Description(bstr(L"Makes <zones>").get());

    com_ptr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    ASSERT_EQ(SaveObject(name.get(), stream.get(), TRUE), S_OK);
    EXPECT_EQ(name.as<IPersistStream>()->IsDirty(), S_FALSE);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    com_ptr<IGPName> back;
    ASSERT_EQ(LoadObject(back.put_void(), IID_IGPName, stream.get(), nullptr), S_OK);
    unique_bstr text;
    back->get_DisplayName(text.put());
    EXPECT_EQ(text_of(text.get()), L"Buffer \u00e9");

    // A short stream leaves the name as it was.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ULARGE_INTEGER size{};
    // The 30 bytes kept are the 16-byte class identifier, the 2-byte version and 12 bytes of the
    // texts, so the cut falls inside the texts.
    size.QuadPart = 30;
    stream->SetSize(size);
    back->put_Name(bstr(L"kept").get());
    GPName::name_texts texts;
    LARGE_INTEGER after_identity{};
    // 16 bytes of identifier and 2 of version come first; ReadNameTexts expects the stream to
    // stand right behind them.
    after_identity.QuadPart = 18;
    stream->Seek(after_identity, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(GPName::ReadNameTexts(stream.get(), texts), STG_E_READFAULT);
    back->get_Name(text.put());
    EXPECT_EQ(text_of(text.get()), L"kept");

    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(name.get(), nullptr, nullptr, xml.put()), S_OK);
    com_ptr<IUnknown> from_xml;
    ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, from_xml.put()), S_OK);
    from_xml.as<IGPName>()->get_Description(text.put());
    EXPECT_EQ(text_of(text.get()), L"Makes <zones>");
}

}  // namespace
