// The tool data element: its stream, XML type, identity test and document versions.
#include "workspaces/DETool.h"

#include "workspaces/workspaces_test_support.h"

namespace {

using namespace workspaces_test;

// Checks the tool element by saving it as bytes and as XML and loading the result into a new
// object. The byte form is then altered or cut to show that a refused load leaves its target as it
// was. The catalog path is the one field set, so it is the witness for what a load has stored. The
// last test covers identity, document versions and the interfaces that set a tool apart from a
// toolbox.
class DEToolTest : public CountedTest {};

TEST_F(DEToolTest, StreamRoundTripsAndRefusesNewerOrShortData)
{
    auto tool = create<IPersistStream>(CLSID_DETool);
    tool.as<IDataElement>()->put_CatalogPath(bstr(L"\\Tools\\Buffer").get());
    auto stream = blob_stream();
    ASSERT_EQ(tool->Save(stream.get(), TRUE), S_OK);
    // The stream opens with a two-byte version, low byte first, so version 1 is stored as 01 00.
    const auto good = bytes_of(stream.get());
    ASSERT_GE(good.size(), 2u);
    EXPECT_EQ(good[0], 1);
    EXPECT_EQ(good[1], 0);

    auto back = create<IPersistStream>(CLSID_DETool);
    ASSERT_EQ(back->Load(stream_of(good).get()), S_OK);
    unique_bstr path;
    back.as<IDataElement>()->get_CatalogPath(path.put());
    EXPECT_EQ(wide(path.get()), L"\\Tools\\Buffer");

    // Changing one byte turns the version into 0x0002, which is too new, or into 0x8001, which is
    // negative as a signed 16-bit value. The other two inputs lack the last byte or all bytes.
    auto newer = good;
    newer[0] = 2;
    auto negative = good;
    negative[1] = 0x80;
    for (const auto& bytes : {newer, negative, std::vector<BYTE>(good.begin(), good.end() - 1), std::vector<BYTE>{}}) {
        auto target = create<IPersistStream>(CLSID_DETool);
        EXPECT_EQ(target->Load(stream_of(bytes).get()), E_FAIL);
        // A path other than empty would mean that the load stored data before it failed.
        unique_bstr untouched;
        target.as<IDataElement>()->get_CatalogPath(untouched.put());
        EXPECT_EQ(wide(untouched.get()), L"");
    }
}

TEST_F(DEToolTest, XmlNamesTheToolType)
{
    auto tool = create<IUnknown>(CLSID_DETool);
    tool.as<IDataElement>()->put_CatalogPath(bstr(L"\\Tools\\Buffer").get());
    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(tool.get(), nullptr, nullptr, xml.put()), S_OK);
    EXPECT_NE(wide(xml.get()).find(L"DETool"), std::wstring::npos);
    com_ptr<IUnknown> back;
    ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, back.put()), S_OK);
    // as<> gives null for an interface the object lacks, so this proves that the XML led back to a
    // tool.
    EXPECT_NE(back.as<IDETool>(), nullptr);
    EXPECT_EQ(tool.as<IXMLSerialize>()->Serialize(nullptr), E_POINTER);
}

TEST_F(DEToolTest, IdentityVersionsAndInterfaces)
{
    auto tool = create<IClone>(CLSID_DETool);
    com_ptr<IClone> clone;
    ASSERT_EQ(tool->Clone(clone.put()), S_OK);
    VARIANT_BOOL identical = VARIANT_TRUE;
    EXPECT_EQ(tool->IsIdentical(clone.get(), &identical), S_OK);
    EXPECT_EQ(identical, VARIANT_FALSE);
    com_ptr<IClone> again;
    ASSERT_EQ(tool.as<IDataElement>()->QueryInterface(again.put()), S_OK);
    EXPECT_EQ(tool->IsIdentical(again.get(), &identical), S_OK);
    EXPECT_EQ(identical, VARIANT_TRUE);

    auto support = tool.as<IDocumentVersionSupport>();
    // Before each question the flag holds the opposite of the expected answer, so a call that
    // writes nothing is caught.
    VARIANT_BOOL supported = VARIANT_TRUE;
    support->IsSupportedAtVersion(2, &supported);
    EXPECT_EQ(supported, VARIANT_FALSE);
    support->IsSupportedAtVersion(3, &supported);
    EXPECT_EQ(supported, VARIANT_TRUE);

    LONG type = 0;
    EXPECT_EQ(tool.as<IDEDataset>()->get_DatasetType(&type), S_OK);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(tool.as<IDEToolbox>(), nullptr);
    unique_bstr type_name;
    tool.as<IDataElementImpl>()->get_TypeName(type_name.put());
    EXPECT_EQ(wide(type_name.get()), L"DETool");
}

}  // namespace
