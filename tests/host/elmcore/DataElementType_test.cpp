// The data element type bases: making and testing values, the constants they were made
// with, and cloning.
#include "elmcore_fixture.h"

namespace {

using namespace elmcore_test;

using DataElementTypeTest = ElmcoreTest;

// Exercises one sample type object through its several interfaces. It makes values from text and
// says whether a value is of its class, creates data elements, hands back the identifiers it was
// built with, and can be cloned and compared.
TEST_F(DataElementTypeTest, MakesAndTestsElementsOfItsClass)
{
    auto type = create<IGPDataType>(CLSID_SampleType);
    com_ptr<IGPValue> value;
    ASSERT_EQ(type->CreateValue(bstr(L"/data/roads").get(), value.put()), S_OK);
    unique_bstr text;
    value->GetAsText(text.put());
    EXPECT_EQ(text_of(text.get()), L"/data/roads");
    com_ptr<IGPMessage> message;
    EXPECT_EQ(type->ValidateValue(value.get(), message.put()), S_OK);
    EXPECT_FALSE(message);

    com_ptr<IGPValue> text_value;
    ASSERT_EQ(CoCreateInstance(CLSID_GPValue, nullptr, CLSCTX_INPROC_SERVER, IID_IGPValue, text_value.put_void()), S_OK);
    // A value of the wrong class is not a failed call: the result is S_OK and the verdict is in
    // the message. A caller has to look at the message, which stays null for a value that fits.
    ASSERT_EQ(type->ValidateValue(text_value.get(), message.put()), S_OK);
    ASSERT_TRUE(message);
    VARIANT_BOOL error = VARIANT_FALSE;
    message->IsError(&error);
    EXPECT_EQ(error, VARIANT_TRUE);
    unique_bstr description;
    message->get_Description(description.put());
    EXPECT_EQ(text_of(description.get()), L"The value is not a Sample.");

    com_ptr<IDataElement> element;
    ASSERT_EQ(type.as<IDataElementType>()->CreateDataElement(element.put()), S_OK);
    EXPECT_TRUE(element.as<IDEDataset>());
}

TEST_F(DataElementTypeTest, KeepsTheIdentifiersItWasMadeWith)
{
    auto type = create<IDEDatasetType>(CLSID_SampleType);
    CLSID clsid{};
    IID iid{};
    type->get_CategoryClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_Category);
    type->get_CatalogClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_Catalog);
    // The identifiers are spread over interfaces of the same object, so each group is read after a
    // change of interface.
    auto element_type = type.as<IDataElementType>();
    element_type->get_ElementClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_SampleDataset);
    element_type->get_ElementInterfaceID(&iid);
    EXPECT_EQ(iid, uuidof<IDEDataset>());
    unique_bstr display;
    type.as<IGPDataType>()->get_DisplayName(display.put());
    EXPECT_EQ(text_of(display.get()), L"Sample");
}

TEST_F(DataElementTypeTest, ClonesAreEqualButNotIdentical)
{
    auto type = create<IClone>(CLSID_SampleType);
    com_ptr<IClone> copy;
    ASSERT_EQ(type->Clone(copy.put()), S_OK);
    VARIANT_BOOL result = VARIANT_FALSE;
    // Equality compares content, so a fresh clone passes. Identity asks for the same object, so
    // the clone fails.
    type->IsEqual(copy.get(), &result);
    EXPECT_EQ(result, VARIANT_TRUE);
    type->IsIdentical(copy.get(), &result);
    EXPECT_EQ(result, VARIANT_FALSE);
    // Going to another interface and back still names the same object, so identity must not depend
    // on which interface pointer is passed.
    type->IsIdentical(type.as<IGPDataType>().as<IClone>().get(), &result);
    EXPECT_EQ(result, VARIANT_TRUE);
    EXPECT_EQ(copy->Assign(type.get()), S_OK);
    // Assign takes a source of its own class only. A data element also has IClone, but it is
    // refused.
    auto element = create<IClone>(CLSID_SampleDataset);
    EXPECT_EQ(copy->Assign(element.get()), E_INVALIDARG);
}

}  // namespace
