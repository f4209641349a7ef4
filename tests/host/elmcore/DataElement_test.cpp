// The data element bases: text form, describe properties, the stream part and its damage,
// cloning and comparison, and the XML form through the framework's serializer.
#include "elmcore_fixture.h"

namespace {

using namespace elmcore_test;

// Runs sample data elements through text, streams, cloning and XML, with helpers that build an
// element from a path and read its state back. An element gets its path from SetAsText, and
// saved() and stream_of() turn it into bytes and back into a stream, so that a test can cut or
// change the bytes between the two. The helper equal() compares by content through IClone.
class DataElementTest : public ElmcoreTest {
protected:
    com_ptr<IDataElement> sample(const wchar_t* path)
    {
        auto element = create<IDataElement>(CLSID_SampleDataset);
        com_ptr<IGPMessage> message;
        EXPECT_EQ(element.as<IGPValue>()->SetAsText(bstr(path).get(), message.put()), S_OK);
        return element;
    }
    std::wstring name(IDataElement* element)
    {
        unique_bstr text;
        element->get_Name(text.put());
        return text_of(text.get());
    }
    std::wstring path(IDataElement* element)
    {
        unique_bstr text;
        element->get_CatalogPath(text.put());
        return text_of(text.get());
    }
    std::string saved(IUnknown* object)
    {
        com_ptr<IStream> stream;
        EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
        // The second argument asks Save to clear the dirty flag, which a test below relies on.
        EXPECT_EQ(com_ptr<IUnknown>(object).as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
        STATSTG stat{};
        stream->Stat(&stat, STATFLAG_NONAME);
        std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
        // Saving leaves the position at the end of the stream, so it has to go back to the start
        // or Read would return no bytes.
        stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        return bytes;
    }
    static com_ptr<IStream> stream_of(const std::string& bytes)
    {
        com_ptr<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
        // SHCreateMemStream returns a reference that the caller owns, and the com_ptr built from
        // the raw pointer adds its own. This drops the extra one, which would otherwise keep the
        // stream alive for good.
        stream->Release();
        return stream;
    }
    static bool equal(IUnknown* a, IUnknown* b)
    {
        // Starts as false, so a comparison that fails to run counts as unequal.
        VARIANT_BOOL result = VARIANT_FALSE;
        com_ptr<IUnknown>(a).as<IClone>()->IsEqual(com_ptr<IUnknown>(b).as<IClone>().get(), &result);
        return result == VARIANT_TRUE;
    }
};

TEST_F(DataElementTest, TextIsTheCatalogPathAndNamesTheLastComponent)
{
    auto element = sample(L"/data/base.gdb/roads");
    EXPECT_EQ(name(element.get()), L"roads");
    EXPECT_EQ(path(element.get()), L"/data/base.gdb/roads");
    // Setting the text counts as a change that has not been saved yet.
    EXPECT_EQ(element.as<IPersistStream>()->IsDirty(), S_OK);
    VARIANT_BOOL empty = VARIANT_TRUE;
    element.as<IGPValue>()->IsEmpty(&empty);
    EXPECT_EQ(empty, VARIANT_FALSE);

    com_ptr<IGPDataType> type;
    ASSERT_EQ(element.as<IGPValue>()->get_DataType(type.put()), S_OK);
    unique_bstr type_name;
    type->get_Name(type_name.put());
    EXPECT_EQ(text_of(type_name.get()), L"DESample");

    // Property names are matched in any letter case, as the mixed spellings show. Only the column
    // that fits the type is compared: text for VT_BSTR, number for VT_I4.
    const struct {
        const wchar_t* property;
        VARTYPE type;
        const wchar_t* text;
        LONG number;
    } rows[] = {
        {L"name", VT_BSTR, L"roads", 0},
        {L"CATALOGPATH", VT_BSTR, L"/data/base.gdb/roads", 0},
        {L"dataType", VT_BSTR, L"DESample", 0},
        {L"DatasetType", VT_I4, nullptr, 17},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.property));
        unique_variant value;
        ASSERT_EQ(element.as<IGPDescribe>()->GetPropertyValue(bstr(row.property).get(), value.get()), S_OK);
        // The type has to be asserted before the value is read, because bstrVal and lVal share the
        // same storage in the variant.
        ASSERT_EQ(value.get()->vt, row.type);
        if (row.type == VT_BSTR)
            EXPECT_EQ(text_of(value.get()->bstrVal), row.text);
        else
            EXPECT_EQ(value.get()->lVal, row.number);
    }
    unique_variant none;
    // An unknown property fails and leaves the variant empty, so there is nothing in it for the
    // caller to use.
    EXPECT_EQ(element.as<IGPDescribe>()->GetPropertyValue(bstr(L"extent").get(), none.get()), E_INVALIDARG);
    EXPECT_EQ(none.get()->vt, VT_EMPTY);
}

TEST_F(DataElementTest, StreamPartReadsBackWithItsMetadata)
{
    auto element = sample(L"/data/rivers");
    com_ptr<IPropertySet> metadata;
    // This is the element's own property set, not a copy: the summary set on it below is saved
    // with the element, although the set is never put back.
    element.as<IMetadata>()->get_Metadata(metadata.put());
    unique_variant summary;
    summary.get()->vt = VT_BSTR;
    summary.get()->bstrVal = SysAllocString(L"Rivers");
    metadata->SetProperty(bstr(L"tool/summary").get(), *summary.get());
    element.as<IGeodatabaseVersionSupportImpl>()->put_GeodatabaseRelease(31);
    const std::string bytes = saved(element.get());
    // S_FALSE means clean: the save above cleared the flag.
    EXPECT_EQ(element.as<IPersistStream>()->IsDirty(), S_FALSE);

    auto back = create<IDataElement>(CLSID_SampleDataset);
    ASSERT_EQ(back.as<IPersistStream>()->Load(stream_of(bytes).get()), S_OK);
    EXPECT_EQ(path(back.get()), L"/data/rivers");
    EXPECT_EQ(name(back.get()), L"rivers");
    LONG release = 0;
    back.as<IGeodatabaseVersionSupportImpl>()->get_GeodatabaseRelease(&release);
    EXPECT_EQ(release, 31);
    com_ptr<IPropertySet> loaded;
    back.as<IMetadata>()->get_Metadata(loaded.put());
    unique_variant value;
    ASSERT_EQ(loaded->GetProperty(bstr(L"tool/summary").get(), value.get()), S_OK);
    EXPECT_EQ(text_of(value.get()->bstrVal), L"Rivers");
}

TEST_F(DataElementTest, DamagedStreamPartFailsAndChangesNothing)
{
    const std::string bytes = saved(sample(L"/data/lakes").get());
    auto target = sample(L"/kept/path");
    // Tries every shorter prefix, from no bytes up to one byte less than the whole, so no part of
    // the stream may be optional at the end. All loads go to the same target, so a load that
    // changed it before failing shows in the path check at the end.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(FAILED(target.as<IPersistStream>()->Load(stream_of(bytes.substr(0, cut)).get())));
    }
    // A reader that took the part's first word for a version of its own and reads on from
    // there is refused, so that it can seek back and read the part from its start.
    EXPECT_LE(static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8), 2);
    EXPECT_EQ(target.as<IPersistStream>()->Load(stream_of(bytes.substr(2)).get()), E_FAIL);
    std::string newer = bytes;
    // The version word is stored low byte first and was just checked to be at most 2, so its high
    // byte is 0 and this makes the word exactly 2. Load has to refuse that version even though the
    // rest of the bytes are intact.
    newer[0] = 2;
    EXPECT_EQ(target.as<IPersistStream>()->Load(stream_of(newer).get()), E_FAIL);
    EXPECT_EQ(path(target.get()), L"/kept/path");
}

TEST_F(DataElementTest, CloneAssignAndComparison)
{
    auto element = sample(L"/Data/Roads");
    com_ptr<IPropertySet> metadata;
    element.as<IMetadata>()->get_Metadata(metadata.put());
    com_ptr<IClone> copy;
    ASSERT_EQ(element.as<IClone>()->Clone(copy.put()), S_OK);
    EXPECT_TRUE(equal(element.get(), copy.get()));
    com_ptr<IPropertySet> copied_metadata;
    copy.as<IMetadata>()->get_Metadata(copied_metadata.put());
    // The clone has a property set of its own, so a later change to the metadata of one does not
    // reach the other.
    EXPECT_NE(copied_metadata.get(), metadata.get());

    // Paths that differ only in letter case count as equal.
    EXPECT_TRUE(equal(element.get(), sample(L"/data/roads").get()));
    EXPECT_FALSE(equal(element.get(), sample(L"/data/rivers").get()));

    // Path and name are the same as those of the first element, so only the class can make the two
    // unequal. Assign refuses the other class too, and the path read afterwards shows that the
    // copy was left as it was.
    auto other = create<IDataElement>(CLSID_OtherDataset);
    other->put_CatalogPath(bstr(L"/Data/Roads").get());
    other->put_Name(bstr(L"Roads").get());
    EXPECT_FALSE(equal(element.get(), other.get()));
    EXPECT_EQ(copy->Assign(other.as<IClone>().get()), E_INVALIDARG);
    EXPECT_EQ(path(copy.as<IDataElement>().get()), L"/Data/Roads");
    auto text_value = create<IClone>(CLSID_GPValue);
    EXPECT_EQ(copy->Assign(text_value.get()), E_INVALIDARG);

    VARIANT_BOOL identical = VARIANT_FALSE;
    element.as<IClone>()->IsIdentical(element.as<IGPValue>().as<IClone>().get(), &identical);
    EXPECT_EQ(identical, VARIANT_TRUE);
    element.as<IClone>()->IsIdentical(copy.get(), &identical);
    EXPECT_EQ(identical, VARIANT_FALSE);
    EXPECT_EQ(element.as<IClone>()->IsIdentical(nullptr, &identical), E_POINTER);
}

TEST_F(DataElementTest, XmlFormGoesThroughTheFrameworkSerializer)
{
    // The path holds characters that have a meaning in XML, so it comes back whole only if they
    // are escaped on writing and restored on reading.
    auto element = sample(L"/data/a <b> & c");
    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(element.get(), nullptr, nullptr, xml.put()), S_OK);
    EXPECT_NE(text_of(xml.get()).find(L"CatalogPath"), std::wstring::npos);
    com_ptr<IUnknown> back;
    // No class is passed in: the reader has to find from the text which object to create.
    ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, back.put()), S_OK);
    EXPECT_TRUE(equal(element.get(), back.get()));
    EXPECT_EQ(name(back.as<IDataElement>().get()), L"a <b> & c");
}

}  // namespace
