// The metadata document: element paths as properties, the element and document
// interfaces, handles that outlive their elements, and its stream form.
#include "framework_fixture.h"


#include "host/framework/metadata_interfaces.h"
#include "host/qorebase/Stream.h"

namespace {

using namespace framework_test;

std::wstring attribute(IMetadataDocument* document, IUnknown* element, const wchar_t* name)
{
    unique_bstr value;
    return document->GetAttribute(element, bstr(name).get(), value.put()) == S_OK ? text_of(value.get()) : L"<none>";
}

std::wstring child_names(IMetadataDocument* document, IUnknown* element)
{
    std::wstring names;
    LONG count = 0;
    document->GetChildCount(element, &count);
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> child;
        document->GetChild(element, i, child.put());
        names += attribute(document, child.get(), L"name") + L";";
    }
    return names;
}

TEST(MetadataDocument, PathsAsPropertiesAndAttributesThroughTheElementInterface)
{
    auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
    ASSERT_EQ(metadata->SetProperty(bstr(L"a/b").get(), *text_variant(L"one").get()), S_OK);
    ASSERT_EQ(metadata->SetProperty(bstr(L"a/c").get(), *text_variant(L"two").get()), S_OK);
    com_ptr<IMetadataElement> element = metadata.as<IMetadataElement>();
    ASSERT_EQ(element->SetAttribute(bstr(L"a/d").get(), bstr(L"name").get(), *text_variant(L"x").get(), 0), S_OK);
    LONG count = 0;
    metadata->get_Count(&count);
    EXPECT_EQ(count, 2) << "elements with text";
    unique_variant value;
    ASSERT_EQ(metadata->GetProperty(bstr(L"a/c").get(), value.get()), S_OK);
    EXPECT_EQ(text_of(value.get()->bstrVal), L"two");
    unique_variant absent;
    EXPECT_EQ(metadata->GetProperty(bstr(L"a/z").get(), absent.get()), E_FAIL);
    EXPECT_EQ(metadata->RemoveProperty(bstr(L"a/b").get()), S_OK);
    EXPECT_EQ(metadata->RemoveProperty(bstr(L"a/b").get()), S_FALSE);

    com_ptr<IMetadataDocument> document = metadata.as<IMetadataDocument>();
    com_ptr<IUnknown> a;
    ASSERT_EQ(document->FindElement(bstr(L"a").get(), a.put()), S_OK);
    LONG children = 0;
    document->GetChildCount(a.get(), &children);
    EXPECT_EQ(children, 2);
    com_ptr<IUnknown> d;
    ASSERT_EQ(document->GetChildByName(a.get(), bstr(L"d").get(), d.put()), S_OK);
    EXPECT_EQ(attribute(document.get(), d.get(), L"name"), L"x");
    com_ptr<IUnknown> missing;
    EXPECT_EQ(document->FindElement(bstr(L"a/q").get(), missing.put()), S_OK);
    EXPECT_FALSE(missing);
}

TEST(MetadataDocument, InsertMoveRemoveAndHandlesThatOutliveTheirElements)
{
    auto document = create<IMetadataDocument>(CLSID_MetadataDocument);
    com_ptr<IUnknown> root;
    ASSERT_EQ(document->FindElement(bstr(L"").get(), root.put()), S_OK);
    for (const wchar_t* name : {L"C", L"A", L"D"}) {
        com_ptr<IUnknown> child;
        ASSERT_EQ(document->InsertChild(root.get(), bstr(L"param").get(), -1, child.put()), S_OK);
        ASSERT_EQ(document->SetElementAttribute(child.get(), bstr(L"name").get(), *text_variant(name).get()), S_OK);
    }
    com_ptr<IUnknown> b;
    ASSERT_EQ(document->InsertChild(root.get(), bstr(L"param").get(), 1, b.put()), S_OK);
    document->SetElementAttribute(b.get(), bstr(L"name").get(), *text_variant(L"B").get());
    EXPECT_EQ(child_names(document.get(), root.get()), L"C;B;A;D;");
    com_ptr<IUnknown> moved;
    ASSERT_EQ(document->MoveChild(root.get(), 2, 0, moved.put()), S_OK);
    EXPECT_EQ(attribute(document.get(), moved.get(), L"name"), L"A");
    EXPECT_EQ(child_names(document.get(), root.get()), L"A;C;B;D;");
    EXPECT_EQ(document->MoveChild(root.get(), 4, 0, moved.put()), E_INVALIDARG);
    com_ptr<IUnknown> found;
    ASSERT_EQ(document->FindChildByAttribute(root.get(), bstr(L"name").get(), bstr(L"B").get(), found.put()), S_OK);
    ASSERT_TRUE(found);

    ASSERT_EQ(document->RemoveChild(root.get(), 2), S_OK);
    unique_bstr name;
    EXPECT_EQ(document->GetElementName(found.get(), name.put()), E_INVALIDARG) << "removed with its element";
    ASSERT_EQ(document->RemoveChildren(root.get()), S_OK);
    EXPECT_EQ(document->GetElementName(moved.get(), name.put()), E_INVALIDARG);
    EXPECT_EQ(document->Reserved12(), E_NOTIMPL);
    EXPECT_EQ(document->Prepare(0), S_OK);

    // A handle of another document is no element of this one.
    auto other = create<IMetadataDocument>(CLSID_MetadataDocument);
    LONG count = 0;
    EXPECT_EQ(other->GetChildCount(root.get(), &count), E_INVALIDARG);
}

TEST(MetadataDocument, StreamFormKeepsTheWholeTree)
{
    auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
    metadata->SetProperty(bstr(L"dataIdInfo/idAbs").get(), *text_variant(L"About").get());
    metadata.as<IMetadataElement>()->SetAttribute(bstr(L"toolbox").get(), bstr(L"alias").get(), *text_variant(L"tl").get(), 0);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    ASSERT_EQ(SaveObject(metadata.get(), stream.get(), TRUE), S_OK);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    com_ptr<IPropertySet> back;
    ASSERT_EQ(LoadObject(back.put_void(), IID_IPropertySet, stream.get(), nullptr), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    back->IsEqual(metadata.get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    com_ptr<IMetadataDocument> document = back.as<IMetadataDocument>();
    com_ptr<IUnknown> toolbox;
    document->FindElement(bstr(L"toolbox").get(), toolbox.put());
    EXPECT_EQ(attribute(document.get(), toolbox.get(), L"alias"), L"tl");
}

}  // namespace
