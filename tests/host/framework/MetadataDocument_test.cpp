// The metadata document: element paths as properties, the element and document
// interfaces, handles that outlive their elements, its XML and stream forms, clones, and
// what it refuses.
#include "framework_fixture.h"

#include "host/framework/metadata_interfaces.h"
#include "host/qorebase/Stream.h"

namespace {

using namespace framework_test;

// Records a failure without stopping the test, since a function with a return value cannot use
// ASSERT.
com_ptr<IUnknown> child(IMetadataDocument* document, IUnknown* parent, LONG index)
{
    com_ptr<IUnknown> element;
    EXPECT_EQ(document->GetChild(parent, index, element.put()), S_OK);
    return element;
}

std::wstring name_of(IMetadataDocument* document, IUnknown* element)
{
    unique_bstr name;
    document->GetElementName(element, name.put());
    return text_of(name.get());
}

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

std::wstring xml_of(IMetadataDocument* document)
{
    unique_bstr text;
    EXPECT_EQ(com_ptr<IMetadataDocument>(document).as<IMetadataXml>()->get_Xml(text.put()), S_OK);
    return text_of(text.get());
}

TEST(MetadataDocument, PropertiesAreElementTextsByPath)
{
    auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
    auto document = metadata.as<IMetadataDocument>();
    ASSERT_TRUE(document);
    // Setting a property creates the elements its path lacks: this call makes "tool" and
    // "summary", and the next one finds "tool" and adds only "usage". The root is not part of a
    // path.
    ASSERT_EQ(metadata->SetProperty(bstr(L"tool/summary").get(), *text_variant(L"Buffers").get()), S_OK);
    ASSERT_EQ(metadata->SetProperty(bstr(L"tool/usage").get(), *text_variant(L"Often").get()), S_OK);
    ASSERT_EQ(metadata.as<IMetadataElement>()->SetAttribute(bstr(L"tool").get(), bstr(L"name").get(),
                                                             *text_variant(L"buffer").get(), 0),
              S_OK);
    // The text is compared exactly: two spaces of indentation per level, an element's text on the
    // line of its tags, and a line break at the end. Children keep the order in which they were
    // made.
    EXPECT_EQ(xml_of(document.get()), L"<metadata>\n  <tool name=\"buffer\">\n    <summary>Buffers</summary>\n"
                                      L"    <usage>Often</usage>\n  </tool>\n</metadata>\n");
    LONG count = 0;
    metadata->get_Count(&count);
    // Only "summary" and "usage" count as properties. "tool" has an attribute and children but no
    // text of its own.
    EXPECT_EQ(count, 2);

    unique_variant value;
    EXPECT_EQ(metadata->GetProperty(bstr(L"tool/summary").get(), value.get()), S_OK);
    EXPECT_EQ(text_of(value.get()->bstrVal), L"Buffers");
    unique_variant missing;
    // An absent element is reported as S_OK with an empty variant, so a caller must look at vt
    // before reading bstrVal.
    EXPECT_EQ(metadata->GetProperty(bstr(L"tool/missing").get(), missing.get()), S_OK);
    EXPECT_EQ(missing.get()->vt, VT_EMPTY);
    // An empty path component is refused outright and not skipped, so "tool//x" is not taken for
    // "tool/x".
    EXPECT_EQ(metadata->SetProperty(bstr(L"tool//x").get(), *text_variant(L"x").get()), E_INVALIDARG);
    EXPECT_EQ(metadata->RemoveProperty(bstr(L"tool/usage").get()), S_OK);
    // Removing what is already gone gives S_FALSE, which is a success code: a check with FAILED
    // would not notice it.
    EXPECT_EQ(metadata->RemoveProperty(bstr(L"tool/usage").get()), S_FALSE);
    metadata->get_Count(&count);
    EXPECT_EQ(count, 1);
}

TEST(MetadataDocument, ElementsAreInsertedMovedAndRemovedThroughHandles)
{
    auto document = create<IMetadataDocument>(CLSID_MetadataDocument);
    com_ptr<IUnknown> root;
    // The empty path names the root element, whose handle the calls below use as parent.
    ASSERT_EQ(document->FindElement(bstr(L"").get(), root.put()), S_OK);
    com_ptr<IUnknown> made;
    // Index -1 appends, so the children are now a, b, c.
    for (const wchar_t* name : {L"a", L"b", L"c"})
        ASSERT_EQ(document->InsertChild(root.get(), bstr(name).get(), -1, made.put()), S_OK);
    ASSERT_EQ(document->InsertChild(root.get(), bstr(L"first").get(), 0, made.put()), S_OK);
    // An insert index beyond the end also appends instead of failing. After this the order is
    // first, a, b, c, last.
    ASSERT_EQ(document->InsertChild(root.get(), bstr(L"last").get(), 99, made.put()), S_OK);
    // The element is taken from index 3 and ends up at index 1: first, a, b, c, last becomes
    // first, c, a, b, last. The call hands back a handle to the moved element.
    ASSERT_EQ(document->MoveChild(root.get(), 3, 1, made.put()), S_OK);
    EXPECT_EQ(name_of(document.get(), made.get()), L"c");
    std::wstring order;
    LONG count = 0;
    document->GetChildCount(root.get(), &count);
    for (LONG i = 0; i < count; ++i)
        order += name_of(document.get(), child(document.get(), root.get(), i).get()) + L" ";
    EXPECT_EQ(order, L"first c a b last ");

    // The handle to "c" is taken before the removal, because afterwards index 1 names "a".
    com_ptr<IUnknown> removed = child(document.get(), root.get(), 1);
    ASSERT_EQ(document->RemoveChild(root.get(), 1), S_OK);
    EXPECT_EQ(document->SetElementAttribute(removed.get(), bstr(L"x").get(), *text_variant(L"1").get()), E_INVALIDARG)
        << "a removed element's handle changes nothing";
    EXPECT_EQ(xml_of(document.get()).find(L"x=\"1\""), std::wstring::npos);
    // Four children remain, so index 4 is one past the end. Unlike InsertChild, RemoveChild and
    // MoveChild refuse such an index, and for a move this holds for the target as well.
    EXPECT_EQ(document->RemoveChild(root.get(), 4), E_INVALIDARG);
    EXPECT_EQ(document->MoveChild(root.get(), 0, 4, made.put()), E_INVALIDARG);

    auto other = create<IMetadataDocument>(CLSID_MetadataDocument);
    // A handle is tied to the document that gave it out, so even a live root handle means nothing
    // to another document.
    EXPECT_EQ(other->GetChildCount(root.get(), &count), E_INVALIDARG) << "a handle of another document";
    // Only the children go. The root handle stays valid, as the count through it shows.
    EXPECT_EQ(document->RemoveChildren(root.get()), S_OK);
    document->GetChildCount(root.get(), &count);
    EXPECT_EQ(count, 0);
}

TEST(MetadataDocument, AttributesTextsAndSearches)
{
    auto document = create<IMetadataDocument>(CLSID_MetadataDocument);
    ASSERT_EQ(document.as<IMetadataXml>()->put_Xml(bstr(L"<metadata><tool><parameters><param name=\"a\"/><param name=\"b\">"
                                     L"<dialogReference>x</dialogReference></param></parameters></tool></metadata>")
                                    .get()),
              S_OK);
    com_ptr<IUnknown> parameters;
    ASSERT_EQ(document->FindElement(bstr(L"tool/parameters").get(), parameters.put()), S_OK);
    ASSERT_TRUE(parameters);
    com_ptr<IUnknown> b;
    // Searches the children of the given parent, so the handle to "parameters" is needed first.
    // Both children are called "param", and the attribute value picks the second.
    ASSERT_EQ(document->FindChildByAttribute(parameters.get(), bstr(L"name").get(), bstr(L"b").get(), b.put()), S_OK);
    ASSERT_TRUE(b);
    com_ptr<IUnknown> reference;
    ASSERT_EQ(document->GetChildByName(b.get(), bstr(L"dialogReference").get(), reference.put()), S_OK);
    unique_variant text;
    ASSERT_EQ(document->GetElementText(reference.get(), text.get()), S_OK);
    EXPECT_EQ(text_of(text.get()->bstrVal), L"x");
    unique_bstr value;
    EXPECT_EQ(document->GetAttribute(b.get(), bstr(L"name").get(), value.put()), S_OK);
    EXPECT_EQ(text_of(value.get()), L"b");
    // A missing attribute gives S_FALSE and a null string, although value held "b" just before, so
    // a stale text cannot pass for the answer.
    EXPECT_EQ(document->GetAttribute(b.get(), bstr(L"type").get(), value.put()), S_FALSE);
    EXPECT_EQ(value.get(), nullptr);
    com_ptr<IUnknown> missing;
    // Looking for an element that is not there succeeds with a null handle; the pointer, not the
    // result, tells whether it exists.
    EXPECT_EQ(document->FindElement(bstr(L"tool/summary").get(), missing.put()), S_OK);
    EXPECT_FALSE(missing);
    EXPECT_EQ(document->Prepare(0), S_OK);
}

TEST(MetadataDocument, BadXmlIsRefusedAndTheDocumentKept)
{
    auto document = create<IMetadataDocument>(CLSID_MetadataDocument);
    auto xml = document.as<IMetadataXml>();
    ASSERT_EQ(xml->put_Xml(bstr(L"<metadata><a>1</a></metadata>").get()), S_OK);
    std::wstring deep;
    for (int i = 0; i < max_metadata_depth + 5; ++i)
        deep += L"<x>";
    const struct {
        const char* name;
        std::wstring text;
    } rows[] = {
        {"not xml", L"<metadata><a>"},
        {"other root", L"<root/>"},
        {"empty", L""},
        {"too deep", L"<metadata>" + deep},
    };
    // The rows share one document, so comparing after each refusal shows that neither this text
    // nor an earlier one left anything behind. put_Xml may therefore give up the old tree only
    // once the new text has been accepted.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(xml->put_Xml(bstr(row.text.c_str()).get()), E_FAIL);
        // The text went in as "<a>1</a>" without line breaks and comes out indented, because the
        // XML is written from the tree and not kept as given.
        EXPECT_EQ(xml_of(document.get()), L"<metadata>\n  <a>1</a>\n</metadata>\n");
    }
}

TEST(MetadataDocument, StreamAndCloneKeepTheWholeTree)
{
    auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
    // SetAttribute creates the path as SetProperty does, so this tree holds three nested elements
    // without text and one attribute. A stream form that kept only the properties would lose them.
    metadata.as<IMetadataElement>()->SetAttribute(bstr(L"tool/parameters/param").get(), bstr(L"name").get(),
                                                   *text_variant(L"in_features").get(), 0);
    metadata->SetProperty(bstr(L"Vorn/ModDate").get(), *text_variant(L"20260101").get());

    com_ptr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    ASSERT_EQ(SaveObject(metadata.get(), stream.get(), TRUE), S_OK);
    // Saving leaves the position behind the written bytes, so without going back to the start the
    // load would find nothing to read.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    com_ptr<IPropertySet> back;
    ASSERT_EQ(LoadObject(back.put_void(), IID_IPropertySet, stream.get(), nullptr), S_OK);
    EXPECT_TRUE(equal(back.get(), metadata.get()));

    com_ptr<IClone> copy;
    ASSERT_EQ(metadata.as<IClone>()->Clone(copy.put()), S_OK);
    EXPECT_TRUE(equal(copy.get(), metadata.get()));
    // Changes the copy alone. Had the clone shared its tree with the original, both would have
    // changed and still be equal.
    copy.as<IPropertySet>()->SetProperty(bstr(L"Vorn/ModDate").get(), *text_variant(L"20270101").get());
    EXPECT_FALSE(equal(copy.get(), metadata.get())) << "the copy has its own tree";
}


TEST(MetadataDocument, PathsAsPropertiesAndAttributesThroughTheElementInterface)
{
    auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
    ASSERT_EQ(metadata->SetProperty(bstr(L"a/b").get(), *text_variant(L"one").get()), S_OK);
    ASSERT_EQ(metadata->SetProperty(bstr(L"a/c").get(), *text_variant(L"two").get()), S_OK);
    com_ptr<IMetadataElement> element = metadata.as<IMetadataElement>();
    // "a/d" gets an attribute but no text, so it exists as an element and yet does not add to the
    // count of 2 below.
    ASSERT_EQ(element->SetAttribute(bstr(L"a/d").get(), bstr(L"name").get(), *text_variant(L"x").get(), 0), S_OK);
    LONG count = 0;
    metadata->get_Count(&count);
    EXPECT_EQ(count, 2) << "elements with text";
    unique_variant value;
    ASSERT_EQ(metadata->GetProperty(bstr(L"a/c").get(), value.get()), S_OK);
    EXPECT_EQ(text_of(value.get()->bstrVal), L"two");
    unique_variant absent;
    EXPECT_EQ(metadata->GetProperty(bstr(L"a/z").get(), absent.get()), S_OK);
    EXPECT_EQ(absent.get()->vt, VT_EMPTY);
    EXPECT_EQ(metadata->RemoveProperty(bstr(L"a/b").get()), S_OK);
    EXPECT_EQ(metadata->RemoveProperty(bstr(L"a/b").get()), S_FALSE);

    com_ptr<IMetadataDocument> document = metadata.as<IMetadataDocument>();
    com_ptr<IUnknown> a;
    ASSERT_EQ(document->FindElement(bstr(L"a").get(), a.put()), S_OK);
    LONG children = 0;
    document->GetChildCount(a.get(), &children);
    // With "b" removed, "c" and "d" are left. This counts elements, with or without text, whereas
    // get_Count on the property set counts only those with text.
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
    // The elements share the name "param", so the "name" attribute set after each insert is what
    // tells them apart. Appending gives C, A, D.
    for (const wchar_t* name : {L"C", L"A", L"D"}) {
        com_ptr<IUnknown> child;
        ASSERT_EQ(document->InsertChild(root.get(), bstr(L"param").get(), -1, child.put()), S_OK);
        ASSERT_EQ(document->SetElementAttribute(child.get(), bstr(L"name").get(), *text_variant(name).get()), S_OK);
    }
    com_ptr<IUnknown> b;
    // Inserting at 1 pushes the later children back: C, A, D becomes C, B, A, D.
    ASSERT_EQ(document->InsertChild(root.get(), bstr(L"param").get(), 1, b.put()), S_OK);
    document->SetElementAttribute(b.get(), bstr(L"name").get(), *text_variant(L"B").get());
    EXPECT_EQ(child_names(document.get(), root.get()), L"C;B;A;D;");
    com_ptr<IUnknown> moved;
    // Taking A from index 2 and putting it at 0 turns C, B, A, D into A, C, B, D.
    ASSERT_EQ(document->MoveChild(root.get(), 2, 0, moved.put()), S_OK);
    EXPECT_EQ(attribute(document.get(), moved.get(), L"name"), L"A");
    EXPECT_EQ(child_names(document.get(), root.get()), L"A;C;B;D;");
    // Four children have the indexes 0 to 3, so the source index 4 is refused.
    EXPECT_EQ(document->MoveChild(root.get(), 4, 0, moved.put()), E_INVALIDARG);
    com_ptr<IUnknown> found;
    ASSERT_EQ(document->FindChildByAttribute(root.get(), bstr(L"name").get(), bstr(L"B").get(), found.put()), S_OK);
    ASSERT_TRUE(found);

    // After the move B stands at index 2, so this removes the very element that found refers to.
    ASSERT_EQ(document->RemoveChild(root.get(), 2), S_OK);
    unique_bstr name;
    // The handle object itself is still alive, since found holds a reference, but it no longer
    // leads to an element and is refused.
    EXPECT_EQ(document->GetElementName(found.get(), name.put()), E_INVALIDARG) << "removed with its element";
    ASSERT_EQ(document->RemoveChildren(root.get()), S_OK);
    // Removing all children at once cuts off their handles in the same way as removing a single
    // one.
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
    // "toolbox" carries only an attribute, so a property lookup could not show whether it was
    // kept. It is read back through the document interface at the end.
    metadata.as<IMetadataElement>()->SetAttribute(bstr(L"toolbox").get(), bstr(L"alias").get(), *text_variant(L"tl").get(), 0);
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    ASSERT_EQ(SaveObject(metadata.get(), stream.get(), TRUE), S_OK);
    // The load reads from the current position, which the save has left at the end.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    com_ptr<IPropertySet> back;
    ASSERT_EQ(LoadObject(back.put_void(), IID_IPropertySet, stream.get(), nullptr), S_OK);
    // This local hides the equal() helper used elsewhere, so the comparison is made through
    // IsEqual directly.
    VARIANT_BOOL equal = VARIANT_FALSE;
    back->IsEqual(metadata.get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    com_ptr<IMetadataDocument> document = back.as<IMetadataDocument>();
    com_ptr<IUnknown> toolbox;
    document->FindElement(bstr(L"toolbox").get(), toolbox.put());
    EXPECT_EQ(attribute(document.get(), toolbox.get(), L"alias"), L"tl");
}

TEST(MetadataDocument, PathsAndTreesDeeperThanTheLimitAreRefused)
{
    auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
    auto document = metadata.as<IMetadataDocument>();
    std::wstring deepest;
    // Builds a path of exactly max_metadata_depth components. The first gets no slash, since a
    // leading one would make an empty component; with a limit of 3 the result would be "x/x/x".
    for (int i = 0; i < max_metadata_depth; ++i)
        deepest += i == 0 ? L"x" : L"/x";
    // One component more than allowed. The path above is accepted, so the limit is inclusive, and
    // the root does not count towards it.
    const std::wstring too_deep = deepest + L"/x";
    EXPECT_EQ(metadata->SetProperty(bstr(deepest.c_str()).get(), *text_variant(L"in").get()), S_OK);
    EXPECT_EQ(metadata->SetProperty(bstr(too_deep.c_str()).get(), *text_variant(L"out").get()), E_INVALIDARG);
    EXPECT_EQ(metadata.as<IMetadataElement>()->SetAttribute(bstr(too_deep.c_str()).get(), bstr(L"a").get(),
                                                             *text_variant(L"1").get(), 0),
              E_INVALIDARG);
    com_ptr<IUnknown> element;
    // A path that is too deep is an invalid argument even for a search, unlike a path of allowed
    // depth that merely finds nothing, which gives S_OK and null.
    EXPECT_EQ(document->FindElement(bstr(too_deep.c_str()).get(), element.put()), E_INVALIDARG);
    ASSERT_EQ(document->FindElement(bstr(deepest.c_str()).get(), element.put()), S_OK);
    ASSERT_TRUE(element);
    com_ptr<IUnknown> below;
    // The limit also holds when no path is involved: the parent already lies at the deepest level,
    // so a child would be one level too deep. The handle stays null.
    EXPECT_EQ(document->InsertChild(element.get(), bstr(L"y").get(), -1, below.put()), E_INVALIDARG);
    EXPECT_FALSE(below);

    // What the document holds at its limit reads back whole from its stream.
    com_ptr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    ASSERT_EQ(SaveObject(metadata.get(), stream.get(), TRUE), S_OK);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    com_ptr<IPropertySet> back;
    ASSERT_EQ(LoadObject(back.put_void(), IID_IPropertySet, stream.get(), nullptr), S_OK);
    unique_variant value;
    // Reading the text at the deepest element shows that the loading side accepts the same depth
    // as the setters. A stricter limit there would make a valid document unreadable.
    ASSERT_EQ(back->GetProperty(bstr(deepest.c_str()).get(), value.get()), S_OK);
    EXPECT_EQ(text_of(value.get()->bstrVal), L"in");
}

TEST(MetadataDocument, ElementsAsXmlNodesAndLoadingXmlText)
{
    auto metadata = create<IPropertySet>(CLSID_MetadataDocument);
    auto load = metadata.as<IXmlPropertyLoad>();
    auto nodes = metadata.as<IXmlPropertyNodes>();
    ASSERT_TRUE(load && nodes);
    ASSERT_EQ(load->LoadXml(bstr(L"<metadata><tool name=\"Clip\"><summary>Cuts &amp; keeps</summary></tool></metadata>").get()),
              S_OK);
    const auto xml_at = [&](const wchar_t* path) -> std::wstring {
        com_ptr<IUnknown> node;
        const HRESULT hr = nodes->GetNode(bstr(path).get(), node.put());
        if (hr != S_OK)
            return L"<hr " + std::to_wstring(hr) + L">";
        if (!node)
            return L"<none>";
        unique_bstr text;
        EXPECT_EQ(node.as<IXMLDOMNode>()->get_xml(text.put()), S_OK);
        return text_of(text.get());
    };
    EXPECT_NE(xml_at(L"/metadata").find(L"<metadata>"), std::wstring::npos);
    // A node writes its element from the left margin, whatever its depth in the document, and ends
    // with a line break. The ampersand is escaped again on the way out.
    EXPECT_EQ(xml_at(L"/metadata/tool/summary"), L"<summary>Cuts &amp; keeps</summary>\n");
    EXPECT_EQ(xml_at(L"/metadata/tool/usage"), L"<none>");
    // Node paths start with a slash and name the root, unlike property paths. "/metadatax" shows
    // that the root's name must match as a whole component, and the trailing and doubled slashes
    // fail because they leave a component empty.
    for (const wchar_t* bad : {L"", L"metadata", L"/other", L"/metadata/", L"/metadata//tool", L"/metadatax"})
        EXPECT_EQ(xml_at(bad), L"<hr " + std::to_wstring(E_INVALIDARG) + L">") << text::to_utf8(bad);

    // A node reads its element as it is now, and fails once the element has left.
    com_ptr<IUnknown> tool;
    ASSERT_EQ(nodes->GetNode(bstr(L"/metadata/tool").get(), tool.put()), S_OK);
    // The node was fetched before this change. Finding the new "usage" in its XML shows that it
    // reads the live tree and not a copy made by GetNode.
    ASSERT_EQ(metadata->SetProperty(bstr(L"tool/usage").get(), *text_variant(L"Often").get()), S_OK);
    unique_bstr text;
    ASSERT_EQ(tool.as<IXMLDOMNode>()->get_xml(text.put()), S_OK);
    EXPECT_NE(text_of(text.get()).find(L"<usage>Often</usage>"), std::wstring::npos);
    EXPECT_EQ(load->LoadXml(bstr(L"<other/>").get()), E_FAIL);
    // A successful load replaces the tree, so the element behind the older node is gone. The node
    // then answers E_FAIL with a null string, where the document's own methods answer E_INVALIDARG
    // for such a handle.
    ASSERT_EQ(load->LoadXml(bstr(L"<metadata/>").get()), S_OK);
    EXPECT_EQ(tool.as<IXMLDOMNode>()->get_xml(text.put()), E_FAIL);
    EXPECT_EQ(text.get(), nullptr);
}

}  // namespace
