// The toolbox data element: its fields, streams of both versions and the unversioned
// layout, the XML form, Assign, IsEqual, the identity test and the document versions.
#include "workspaces/DEToolbox.h"

#include "workspaces/workspaces_test_support.h"

namespace {

using namespace workspaces_test;

// Tests the toolbox element through plain snapshots of its four own fields. The fixture's make
// fills a new object, saved writes it for a chosen document version and rewinds the stream, and
// fields_of and path_of read the state back after a load, an assign or an XML read. The path is
// held by the base element, so checking it beside the alias shows whether both halves of an object
// changed or neither did. Streams are also edited byte by byte to imitate older, newer and cut
// data.
struct toolbox_fields {
    std::wstring alias;
    std::wstring display_name;
    std::wstring help_file;
    LONG help_context;
};

// The helpers use EXPECT and not ASSERT because they return values, and a fatal googletest
// assertion can only stand in a function returning void.
class DEToolboxTest : public CountedTest {
protected:
    // Every object made here gets the same Name, so two of them differ only in the path and fields
    // the caller passes. The rows of the IsEqual test rely on that.
    static com_ptr<IDEToolbox> make(const std::wstring& path, const toolbox_fields& fields)
    {
        auto toolbox = create<IDEToolbox>(CLSID_DEToolbox);
        EXPECT_EQ(toolbox.as<IDataElement>()->put_CatalogPath(bstr(path).get()), S_OK);
        EXPECT_EQ(toolbox.as<IDataElement>()->put_Name(bstr(L"Tools").get()), S_OK);
        EXPECT_EQ(toolbox->put_Alias(bstr(fields.alias).get()), S_OK);
        EXPECT_EQ(toolbox->put_DisplayName(bstr(fields.display_name).get()), S_OK);
        EXPECT_EQ(toolbox->put_HelpFile(bstr(fields.help_file).get()), S_OK);
        EXPECT_EQ(toolbox->put_HelpContext(fields.help_context), S_OK);
        return toolbox;
    }

    // The struct starts zeroed, so a failed get_HelpContext shows up as 0. The texts are copied
    // into the struct while the unique_bstr holders are still alive, so the result does not depend
    // on them.
    static toolbox_fields fields_of(IDEToolbox* toolbox)
    {
        unique_bstr alias;
        unique_bstr display_name;
        unique_bstr help_file;
        toolbox_fields fields{};
        EXPECT_EQ(toolbox->get_Alias(alias.put()), S_OK);
        EXPECT_EQ(toolbox->get_DisplayName(display_name.put()), S_OK);
        EXPECT_EQ(toolbox->get_HelpFile(help_file.put()), S_OK);
        EXPECT_EQ(toolbox->get_HelpContext(&fields.help_context), S_OK);
        fields.alias = wide(alias.get());
        fields.display_name = wide(display_name.get());
        fields.help_file = wide(help_file.get());
        return fields;
    }

    // Takes IUnknown so that any interface of an element can be passed; the path is then reached
    // by QueryInterface.
    static std::wstring path_of(IUnknown* element)
    {
        com_ptr<IDataElement> data;
        EXPECT_EQ(element->QueryInterface(data.put()), S_OK);
        unique_bstr path;
        data->get_CatalogPath(path.put());
        return wide(path.get());
    }

    // The document version belongs to the stream, and the element chooses its layout from it.
    // Saving with TRUE also clears the source's modified mark. The rewind matters, since a reader
    // would otherwise start at the end of the data.
    static com_ptr<IStream> saved(IDEToolbox* toolbox, LONG document_version)
    {
        auto stream = blob_stream(document_version);
        EXPECT_EQ(com_ptr<IDEToolbox>(toolbox).as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
        rewind(stream.get());
        return stream;
    }

    // The result starts as VARIANT_TRUE, so an IsEqual that wrote nothing would fail the rows that
    // expect VARIANT_FALSE.
    static VARIANT_BOOL equal(IDEToolbox* a, IDEToolbox* b)
    {
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(com_ptr<IDEToolbox>(a).as<IClone>()->IsEqual(com_ptr<IDEToolbox>(b).as<IClone>().get(), &result), S_OK);
        return result;
    }

    // Each field is non-empty and the help context is not 0, so a lost field can be told from a
    // kept one.
    const toolbox_fields m_full{L"tb", L"My Tools", L"help.chm", 42};
};

TEST_F(DEToolboxTest, CurrentStreamRoundTripsEveryField)
{
    auto toolbox = make(L"\\Tools", m_full);
    auto stream = saved(toolbox.get(), current_document_version);
    SHORT version = 0;
    // Reading the version word moves the stream on by two bytes; the rewind below puts it back in
    // front of Load.
    ASSERT_EQ(AfStreamRead(stream.get(), &version), S_OK);
    EXPECT_EQ(version, 2);
    rewind(stream.get());

    auto back = create<IDEToolbox>(CLSID_DEToolbox);
    ASSERT_EQ(back.as<IPersistStream>()->Load(stream.get()), S_OK);
    const auto fields = fields_of(back.get());
    EXPECT_EQ(fields.alias, L"tb");
    EXPECT_EQ(fields.display_name, L"My Tools");
    EXPECT_EQ(fields.help_file, L"help.chm");
    EXPECT_EQ(fields.help_context, 42);
    EXPECT_EQ(path_of(back.get()), L"\\Tools");
    // A loaded object counts as unmodified, although its fields have just been replaced.
    EXPECT_EQ(back.as<IPersistStream>()->IsDirty(), S_FALSE);
}

TEST_F(DEToolboxTest, OlderDocumentWritesVersionOneWithAliasOnly)
{
    auto toolbox = make(L"\\Tools", m_full);
    // One version below the current one is enough to switch the toolbox to layout 1. Of its four
    // own fields that layout carries the alias alone, so the new object keeps its empty texts and
    // its help context of 0.
    auto stream = saved(toolbox.get(), current_document_version - 1);
    SHORT version = 0;
    ASSERT_EQ(AfStreamRead(stream.get(), &version), S_OK);
    EXPECT_EQ(version, 1);
    rewind(stream.get());

    auto back = create<IDEToolbox>(CLSID_DEToolbox);
    ASSERT_EQ(back.as<IPersistStream>()->Load(stream.get()), S_OK);
    const auto fields = fields_of(back.get());
    EXPECT_EQ(fields.alias, L"tb");
    EXPECT_EQ(fields.display_name, L"");
    EXPECT_EQ(fields.help_file, L"");
    EXPECT_EQ(fields.help_context, 0);
}

TEST_F(DEToolboxTest, BaseOnlyStreamLoadsAndKeepsTheToolboxFields)
{
    // The oldest layout: the dataset element's part alone.
    auto plain = create<IPersistStream>(CLSID_DETool);
    plain.as<IDataElement>()->put_CatalogPath(bstr(L"\\Old").get());
    auto tool_stream = blob_stream();
    ASSERT_EQ(plain->Save(tool_stream.get(), TRUE), S_OK);
    auto bytes = bytes_of(tool_stream.get());
    bytes.erase(bytes.begin(), bytes.begin() + 2);  // the tool's own version word

    // The target is filled first, so what the load leaves alone can be seen: the path becomes
    // \\Old from the stream, while the alias stays tb because the bytes hold no toolbox fields.
    auto toolbox = make(L"\\Tools", m_full);
    ASSERT_EQ(toolbox.as<IPersistStream>()->Load(stream_of(bytes).get()), S_OK);
    EXPECT_EQ(path_of(toolbox.get()), L"\\Old");
    EXPECT_EQ(fields_of(toolbox.get()).alias, L"tb");
    EXPECT_EQ(toolbox.as<IPersistStream>()->IsDirty(), S_FALSE);
}

TEST_F(DEToolboxTest, DamagedStreamsAreRefusedAndChangeNothing)
{
    // The source differs from m_full in the path and in all four fields, so any value that leaks
    // into the target is visible.
    auto source = make(L"\\New", {L"new", L"New", L"new.chm", 7});
    const auto good = bytes_of(saved(source.get(), current_document_version).get());
    struct damaged {
        const char* name;
        std::vector<BYTE> bytes;
    };
    // The version word is stored low byte first: a first byte of 3 makes version 3, and FF FF
    // reads as -1 when signed but as 65535 when unsigned. Both must be refused.
    std::vector<BYTE> newer = good;
    newer[0] = 3;
    std::vector<BYTE> negative = good;
    negative[0] = 0xFF;
    negative[1] = 0xFF;
    // Dropping 2 bytes leaves half of a four-byte LONG at the end. Dropping 8 removes that LONG
    // and 4 bytes of what stands before it, so the cut falls in the help file.
    const damaged rows[] = {
        {"empty", {}},
        {"one byte", {2}},
        {"version 3", newer},
        {"version -1 read unsigned", negative},
        {"help context cut", std::vector<BYTE>(good.begin(), good.end() - 2)},
        {"help file cut", std::vector<BYTE>(good.begin(), good.end() - 8)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto toolbox = make(L"\\Tools", m_full);
        EXPECT_EQ(toolbox.as<IPersistStream>()->Load(stream_of(row.bytes).get()), E_FAIL);
        // The base part comes first in the object's data, so a load that stored it before meeting
        // a cut would show \\New here. Neither the base nor the toolbox's own fields may change on
        // failure.
        EXPECT_EQ(path_of(toolbox.get()), L"\\Tools");
        EXPECT_EQ(fields_of(toolbox.get()).alias, L"tb");
        EXPECT_EQ(fields_of(toolbox.get()).help_context, 42);
    }
}

TEST_F(DEToolboxTest, PutsMarkTheValueModified)
{
    auto toolbox = create<IDEToolbox>(CLSID_DEToolbox);
    auto persist = toolbox.as<IPersistStream>();
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    toolbox->put_HelpContext(3);
    EXPECT_EQ(persist->IsDirty(), S_OK);
    auto stream = blob_stream();
    ASSERT_EQ(persist->Save(stream.get(), FALSE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK) << "kept without the clear flag";
    // This save goes on where the first one ended in the same stream. The content is never read;
    // only the clear flag's effect on IsDirty counts.
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    EXPECT_EQ(toolbox->get_Alias(nullptr), E_POINTER);
    EXPECT_EQ(toolbox->get_HelpContext(nullptr), E_POINTER);
}

TEST_F(DEToolboxTest, XmlRoundTripsAndAnEmptyValueWritesNoToolboxElements)
{
    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    auto toolbox = make(L"\\Tools", m_full);
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(toolbox.get(), nullptr, nullptr, xml.put()), S_OK);
    EXPECT_NE(wide(xml.get()).find(L"DEToolbox"), std::wstring::npos);
    com_ptr<IUnknown> back;
    ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, back.put()), S_OK);
    // The temporary com_ptr lives until the end of the full expression, so the raw pointer stays
    // valid while fields_of runs.
    const auto fields = fields_of(back.as<IDEToolbox>().get());
    EXPECT_EQ(fields.display_name, L"My Tools");
    EXPECT_EQ(fields.help_context, 42);

    auto empty = create<IDEToolbox>(CLSID_DEToolbox);
    // The alias alone does not make the value count as filled: none of the four element names may
    // appear in the XML, even though one field has a text.
    empty->put_Alias(bstr(L"hidden").get());
    unique_bstr empty_xml;
    ASSERT_EQ(serializer->WriteObjectToString(empty.get(), nullptr, nullptr, empty_xml.put()), S_OK);
    for (const wchar_t* element : {L"Alias", L"DisplayName", L"HelpFile", L"HelpContext"})
        EXPECT_EQ(wide(empty_xml.get()).find(element), std::wstring::npos) << element;
}

TEST_F(DEToolboxTest, IsEqualComparesTextsWithoutCaseAndHelpContextExactly)
{
    auto a = make(L"\\Tools", m_full);
    struct row {
        const char* name;
        toolbox_fields other;
        std::wstring other_path;
        VARIANT_BOOL expected;
    };
    // The path is compared by the base, and without case as well: \\TOOLS matches \\Tools. The
    // third row shows that agreeing toolbox fields do not outweigh a differing base, and the
    // fourth that a help context of 43 against 42 is enough to differ.
    const row rows[] = {
        {"same", m_full, L"\\Tools", VARIANT_TRUE},
        {"alias in other case, the base agrees", {L"TB", L"MY TOOLS", L"HELP.CHM", 42}, L"\\TOOLS", VARIANT_TRUE},
        {"alias in other case, the base differs", {L"TB", L"My Tools", L"help.chm", 42}, L"\\Other", VARIANT_FALSE},
        {"other help context", {L"tb", L"My Tools", L"help.chm", 43}, L"\\Tools", VARIANT_FALSE},
        {"other help file", {L"tb", L"My Tools", L"other.chm", 42}, L"\\Tools", VARIANT_FALSE},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto b = make(r.other_path, r.other);
        EXPECT_EQ(equal(a.get(), b.get()), r.expected);
    }
    // Another class and a null are ordinary answers for IsEqual, S_OK with VARIANT_FALSE.
    // IsIdentical differs: it returns E_POINTER for a null.
    VARIANT_BOOL result = VARIANT_TRUE;
    auto tool = create<IClone>(CLSID_DETool);
    EXPECT_EQ(a.as<IClone>()->IsEqual(tool.get(), &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(a.as<IClone>()->IsEqual(nullptr, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
}

TEST_F(DEToolboxTest, CloneAndAssignCopyEveryFieldAndIdentityIsTheObjectItself)
{
    auto toolbox = make(L"\\Tools", m_full);
    auto clone_of = toolbox.as<IClone>();
    com_ptr<IClone> clone;
    ASSERT_EQ(clone_of->Clone(clone.put()), S_OK);
    const auto fields = fields_of(clone.as<IDEToolbox>().get());
    EXPECT_EQ(fields.alias, L"tb");
    EXPECT_EQ(fields.help_context, 42);
    EXPECT_EQ(equal(toolbox.get(), clone.as<IDEToolbox>().get()), VARIANT_TRUE);

    VARIANT_BOOL identical = VARIANT_TRUE;
    EXPECT_EQ(clone_of->IsIdentical(clone.get(), &identical), S_OK);
    EXPECT_EQ(identical, VARIANT_FALSE);
    auto same = toolbox.as<IPersistStream>();
    com_ptr<IClone> through_other;
    ASSERT_EQ(same->QueryInterface(through_other.put()), S_OK);
    EXPECT_EQ(clone_of->IsIdentical(through_other.get(), &identical), S_OK);
    EXPECT_EQ(identical, VARIANT_TRUE);
    EXPECT_EQ(clone_of->IsIdentical(nullptr, &identical), E_POINTER);

    // A tool does not answer IDEToolbox, so the assign ends with E_FAIL. A foreign object that
    // does answer it gets a different code from the base.
    auto tool = create<IClone>(CLSID_DETool);
    EXPECT_EQ(clone_of->Assign(tool.get()), E_FAIL);

    // The target starts with other values everywhere, so the alias and the path read below must
    // both have come from the clone.
    auto target = make(L"\\Target", {L"old", L"Old", L"old.chm", 1});
    ASSERT_EQ(target.as<IClone>()->Assign(clone.get()), S_OK);
    EXPECT_EQ(fields_of(target.get()).alias, L"tb");
    EXPECT_EQ(path_of(target.get()), L"\\Tools");
}

// A toolbox element of another class: it answers IDEToolbox, but the base takes only its own.
class ForeignToolbox final : public IClone, public IDEToolbox {
public:
    // No reference is added, since the object lives on the test's stack. Both bases carry their
    // own IUnknown, so IID_IUnknown must go to the same one each time, here that of IClone, to
    // keep COM identity stable.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IClone)
            *object = static_cast<IClone*>(this);
        else if (iid == uuidof<IDEToolbox>())
            *object = static_cast<IDEToolbox*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return S_OK;
    }
    // Fixed counts that never reach zero: callers may release as they like and nothing deletes the
    // stack object.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Clone(IClone** clone) override { return *clone = nullptr, E_NOTIMPL; }
    STDMETHODIMP Assign(IClone*) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IClone*, VARIANT_BOOL* equal) override { return *equal = VARIANT_FALSE, S_OK; }
    STDMETHODIMP IsIdentical(IClone*, VARIANT_BOOL* identical) override { return *identical = VARIANT_FALSE, S_OK; }
    // Each call allocates a new string that the caller must free. This text and the help context
    // of 9 differ from m_full, so a copied field would be noticed.
    STDMETHODIMP get_Alias(BSTR* alias) override { return *alias = SysAllocString(L"foreign"), S_OK; }
    STDMETHODIMP put_Alias(BSTR) override { return S_OK; }
    STDMETHODIMP get_DisplayName(BSTR* name) override { return *name = SysAllocString(L"Foreign"), S_OK; }
    STDMETHODIMP put_DisplayName(BSTR) override { return S_OK; }
    STDMETHODIMP get_HelpFile(BSTR* file) override { return *file = SysAllocString(L"f.chm"), S_OK; }
    STDMETHODIMP put_HelpFile(BSTR) override { return S_OK; }
    STDMETHODIMP get_HelpContext(LONG* context) override { return *context = 9, S_OK; }
    STDMETHODIMP put_HelpContext(LONG) override { return S_OK; }
};

TEST_F(DEToolboxTest, AnAssignTheBaseRefusesChangesNothing)
{
    auto toolbox = make(L"\\Tools", m_full);
    ForeignToolbox foreign;
    // The foreign object gets past the test for IDEToolbox and is stopped only by the base. The
    // toolbox must therefore not keep the foreign values until the base has accepted the source.
    EXPECT_EQ(toolbox.as<IClone>()->Assign(&foreign), E_INVALIDARG);
    EXPECT_EQ(fields_of(toolbox.get()).alias, L"tb");
    EXPECT_EQ(fields_of(toolbox.get()).help_context, 42);
}

TEST_F(DEToolboxTest, DocumentVersionSupportStartsAtThree)
{
    auto support = create<IDocumentVersionSupport>(CLSID_DEToolbox);
    VARIANT_BOOL supported = VARIANT_TRUE;
    EXPECT_EQ(support->IsSupportedAtVersion(2, &supported), S_OK);
    EXPECT_EQ(supported, VARIANT_FALSE);
    EXPECT_EQ(support->IsSupportedAtVersion(3, &supported), S_OK);
    EXPECT_EQ(supported, VARIANT_TRUE);

    // The path is the value that must survive the conversion: the object made for version 2 has to
    // answer IGPValue and give that path as its text.
    support.as<IDataElement>()->put_CatalogPath(bstr(L"\\Tools").get());
    com_ptr<IUnknown> stand_in;
    ASSERT_EQ(support->ConvertToSupportedObject(2, stand_in.put()), S_OK);
    ASSERT_NE(stand_in, nullptr);
    unique_bstr text;
    ASSERT_EQ(stand_in.as<IGPValue>()->GetAsText(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"\\Tools");
}

TEST_F(DEToolboxTest, AnswersItsInterfacesAndTheDatasetType)
{
    auto toolbox = create<IUnknown>(CLSID_DEToolbox);
    for (const IID* iid : {&uuidof<IDEToolbox2>(), &uuidof<IDEToolbox>(), &uuidof<IDEDataset>(), &IID_IDataElement,
                           &uuidof<IDataElementImpl>(), &IID_IMetadata, &IID_IGPValue, &uuidof<IGPDescribe>(),
                           &IID_IXMLSerialize, &IID_IClone, &IID_IPersist, &IID_IPersistStream,
                           &uuidof<IGeodatabaseVersionSupportImpl>(), &uuidof<IDocumentVersionSupport>()}) {
        com_ptr<IUnknown> answer;
        EXPECT_EQ(toolbox->QueryInterface(*iid, answer.put_void()), S_OK);
    }
    // Both pointers are compared as void*, so the compiler makes no conversion between the
    // interface types and the raw addresses must match.
    com_ptr<IDEToolbox> first;
    com_ptr<IDEToolbox2> second;
    ASSERT_EQ(toolbox->QueryInterface(first.put()), S_OK);
    ASSERT_EQ(toolbox->QueryInterface(second.put()), S_OK);
    EXPECT_EQ(static_cast<void*>(first.get()), static_cast<void*>(second.get())) << "one table";
    LONG type = 0;
    EXPECT_EQ(toolbox.as<IDEDataset>()->get_DatasetType(&type), S_OK);
    EXPECT_EQ(type, 17);
    com_ptr<IUnknown> none;
    // The counterpart of the tool test, where a tool does not answer IDEToolbox: the two elements
    // share the dataset type 17 but not their own interfaces.
    EXPECT_EQ(toolbox->QueryInterface(uuidof<IDETool>(), none.put_void()), E_NOINTERFACE);
}

}  // namespace
