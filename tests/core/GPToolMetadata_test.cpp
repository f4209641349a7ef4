// The tool's metadata: synchronisation of its identity and parameter list, dialog
// references, illustration paths and the side file of a Python toolbox tool.
#include "core/core_test_support.h"

#include <filesystem>
#include <cstdio>
#include <fstream>

#include <unistd.h>

#include "host/framework/python_host_script.h"
#include "host/model/model_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/FileSystem.h"
#include "platform/crt_time.h"
#include "server_tools/GPTask.h"

namespace {

using namespace core_test;

// Builds a parameter through its edit interface and hands it back as IGPParameter. The display
// name is "The " plus the name and the data type is GPString, so parameter(L"B", optional, output)
// should end up in metadata as displayname "The B", type "Optional", direction "Output", datatype
// "GPString".
com_ptr<IGPParameter> parameter(const wchar_t* name, LONG type = vorn_gp_parameter_required,
                                LONG direction = vorn_gp_direction_input)
{
    com_ptr<IGPParameterEdit> edit;
    EXPECT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, 23, uuidof<IGPParameterEdit>(), edit.put_void()), S_OK);
    edit->put_Name(bstr(name).get());
    edit->put_DisplayName(bstr(std::wstring(L"The ") + name).get());
    edit->put_ParameterType(type);
    edit->put_Direction(direction);
    com_ptr<IGPDataType> data_type;
    CoCreateInstance(CLSID_GPString, nullptr, 23, uuidof<IGPDataType>(), data_type.put_void());
    edit->putref_DataType(data_type.get());
    return edit.as<IGPParameter>();
}

// Keeps the order of the braces. Tests rely on that order, since synchronisation is expected to
// arrange the "param" elements by it.
com_ptr<IArray> parameters(std::initializer_list<com_ptr<IGPParameter>> items)
{
    com_ptr<IArray> list;
    EXPECT_EQ(CoCreateInstance(CLSID_Array, nullptr, 23, IID_IArray, list.put_void()), S_OK);
    for (const auto& item : items)
        list->Add(item.get());
    return list;
}

// Parses the text into a metadata document and returns its IPropertySet side. A tool given this
// pointer through put_Metadata works on the same document, so a test can keep the pointer and read
// the tool's changes from it without asking the tool again.
com_ptr<IPropertySet> document_of(const wchar_t* xml)
{
    com_ptr<IPropertySet> metadata;
    EXPECT_EQ(CoCreateInstance(CLSID_MetadataDocument, nullptr, 23, IID_IPropertySet, metadata.put_void()), S_OK);
    EXPECT_EQ(metadata.as<IMetadataXml>()->put_Xml(bstr(xml).get()), S_OK);
    return metadata;
}

std::wstring property(IPropertySet* metadata, const wchar_t* key)
{
    unique_variant value;
    // The type has to be checked before bstrVal is read: in a VARIANT of another type that member
    // of the union holds something else.
    if (FAILED(metadata->GetProperty(bstr(key).get(), value.get())) || value.get()->vt != VT_BSTR)
        return L"<none>";
    return wide(value.get()->bstrVal);
}

// The attribute of the element at `path`; "<none>" when either is missing.
std::wstring attribute(IPropertySet* metadata, const wchar_t* path, const wchar_t* name)
{
    // The com_ptr made here takes a reference of its own, so the caller's pointer is only borrowed
    // and stays valid after the temporary is gone.
    auto document = com_ptr<IPropertySet>(metadata).as<IMetadataDocument>();
    com_ptr<IUnknown> element;
    document->FindElement(bstr(path).get(), element.put());
    unique_bstr value;
    // FindElement's own result is not looked at; a null element is what tells that the path leads
    // nowhere. The order of the test matters, as GetAttribute is to be asked only with an element
    // in hand.
    if (!element || document->GetAttribute(element.get(), bstr(name).get(), value.put()) != S_OK)
        return L"<none>";
    return wide(value.get());
}

// "name:dialog reference" of each "param" element, in order.
std::wstring parameter_list(IPropertySet* metadata, GPTool& tool)
{
    auto document = com_ptr<IPropertySet>(metadata).as<IMetadataDocument>();
    com_ptr<IUnknown> list;
    document->FindElement(bstr(L"tool/parameters").get(), list.put());
    if (!list)
        return L"<none>";
    LONG count = 0;
    document->GetChildCount(list.get(), &count);
    std::wstring out;
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> child;
        document->GetChild(list.get(), i, child.put());
        unique_bstr name;
        document->GetAttribute(child.get(), bstr(L"name").get(), name.put());
        unique_bstr reference;
        // The name comes from the document but the reference is read through the tool, so the tool
        // must have been given this same metadata. A parameter without a reference contributes an
        // empty text: elements A (with "about A") and B (with none) give "A:about A B: ".
        tool.get_ParameterDialogReference(name.get(), reference.put());
        out += wide(name.get()) + L":" + wide(reference.get()) + L" ";
    }
    return out;
}

// Fixture that gives each test a fixed clock and a freshly reset script host, so that expressions,
// provider counts and times set by one test do not reach the next.
class ToolMetadataTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        framework::python_host::reset_script();
        const long long fixed = 1767225600;  // 2026-01-01 00:00:00 UTC
        platform::set_fixed_time(&fixed);
    }
    // Undoes SetUp in the opposite order, with the base class last, so the base still runs its own
    // teardown after the clock and the script host have been put back.
    void TearDown() override
    {
        platform::set_fixed_time(nullptr);
        framework::python_host::reset_script();
        CountedTest::TearDown();
    }

    // A failed get_Metadata is recorded but does not stop the test, so the result can be null.
    // Callers that go on to read from it first check it with ASSERT_TRUE.
    static com_ptr<IPropertySet> metadata_of(GPTool& tool)
    {
        com_ptr<IPropertySet> metadata;
        EXPECT_EQ(tool.get_Metadata(metadata.put()), S_OK);
        return metadata;
    }
};

// Checks what a tool writes about itself for three kinds of surroundings. The alias "LUM" adds "
// (Coverage Tools)" to the display name, another alias leaves the name bare, and a tool without a
// toolbox gets no alias attribute at all, not an empty one.
TEST_F(ToolMetadataTest, SynchronisationWritesTheToolsIdentity)
{
    struct row {
        const char* name;
        const wchar_t* alias;
        bool with_toolbox;
        const wchar_t* display_attribute;
        const wchar_t* alias_attribute;
    };
    const row rows[] = {
        {"alias LUM", L"LUM", true, L"Clip It (Coverage Tools)", L"LUM"},
        {"other alias", L"analysis", true, L"Clip It", L"analysis"},
        {"no toolbox", L"", false, L"Clip It", L"<none>"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<FakeToolbox> toolbox;
        // attach takes over the reference that a new object starts with; this pattern is used for
        // the tools and toolboxes throughout, so that no extra reference is left behind.
        toolbox.attach(new FakeToolbox);
        toolbox->alias = r.alias;
        com_ptr<TestTool> tool;
        tool.attach(new TestTool(r.with_toolbox ? toolbox->cache() : nullptr));
        tool->SetStored(L"clip", L"Clip It", 1);
        // Neither put_Metadata nor Synchronize has been called: asking for the metadata is enough
        // to get a document with the identity already written.
        auto metadata = metadata_of(*tool);
        ASSERT_TRUE(metadata);

        std::tm local{};
        const long long fixed = _time64(nullptr);
        // The expected date goes through local time, as the fixed moment is midnight UTC. In a
        // zone west of Greenwich the date is 20251231, elsewhere 20260101, and a literal would
        // hold in only some zones.
        _localtime64_s(&local, &fixed);
        wchar_t date[32];
        std::wcsftime(date, 32, L"%Y%m%d", &local);
        EXPECT_EQ(property(metadata.get(), L"Vorn/ModDate"), date);
        // Just the length is tested, because the hour, too, depends on the zone of the machine.
        EXPECT_EQ(property(metadata.get(), L"Vorn/ModTime").size(), 6u);
        EXPECT_EQ(property(metadata.get(), L"dataIdInfo/idCitation/resTitle"), L"Clip It");
        EXPECT_EQ(property(metadata.get(), L"distInfo/distributor/distorFormat/formatName"), L"LumToolbox Tool");
        EXPECT_EQ(property(metadata.get(), L"Vorn/ProcessingInstructions"), L"toolbox");
        EXPECT_NE(property(metadata.get(), L"tool/lumToolboxHelpPath"), L"<none>");
        EXPECT_EQ(attribute(metadata.get(), L"tool", L"name"), L"clip");
        EXPECT_EQ(attribute(metadata.get(), L"tool", L"displayname"), r.display_attribute);
        EXPECT_EQ(attribute(metadata.get(), L"tool", L"toolboxalias"), r.alias_attribute);
        EXPECT_EQ(parameter_list(metadata.get(), *tool), L"") << "no parameters: an empty list";
        // Releases the tool while the metadata and the toolbox are still held; at the end of the
        // scope the metadata would go first.
        tool = nullptr;
    }
}

// With editing refused by the toolbox, the tool still returns a document, but one with the help
// path and no modification date. Writing a dialog reference then answers S_FALSE, which SUCCEEDED
// would accept, so callers have to compare with S_OK to learn that nothing was stored.
TEST_F(ToolMetadataTest, AToolThatMayNotBeEditedGetsOnlyTheHelpPath)
{
    com_ptr<FakeToolbox> toolbox;
    toolbox.attach(new FakeToolbox);
    toolbox->can_edit_tools = VARIANT_FALSE;
    com_ptr<TestTool> tool;
    tool.attach(new TestTool(toolbox->cache()));
    auto metadata = metadata_of(*tool);
    ASSERT_TRUE(metadata);
    EXPECT_NE(property(metadata.get(), L"tool/lumToolboxHelpPath"), L"<none>");
    EXPECT_EQ(property(metadata.get(), L"Vorn/ModDate"), L"<none>");
    EXPECT_EQ(tool->put_ParameterDialogReference(bstr(L"a").get(), bstr(L"x").get()), S_FALSE);
}

// Starts from elements c, a, D and parameters A, B, E, C. Expected is A, B, C: the existing a and
// c are moved and renamed to the parameter's spelling with their references kept, B is made new, D
// goes because no parameter bears its name, and the derived E gets no element.
TEST_F(ToolMetadataTest, ParameterElementsFollowTheParametersAndKeepWhatTheyHold)
{
    // The expression has to be known to the script host before Synchronize runs, since that is
    // when the attribute is written.
    framework::python_host::set_parameter_expression(L"B", L"b + 1");
    com_ptr<TestTool> tool;
    tool.attach(new TestTool);
    tool->parameter_info = parameters({parameter(L"A"), parameter(L"B", vorn_gp_parameter_optional, vorn_gp_direction_output),
                                       parameter(L"E", vorn_gp_parameter_derived), parameter(L"C")});
    auto metadata = document_of(
        L"<metadata><tool><parameters>"
        L"<param name=\"c\"><dialogReference>about C</dialogReference></param>"
        L"<param name=\"a\"><dialogReference>&lt;b&gt;about&lt;/b&gt; A</dialogReference></param>"
        L"<param name=\"D\"/></parameters></tool></metadata>");
    ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);
    ASSERT_EQ(tool->Synchronize(0, 0), S_OK);
    // One request for four parameters: the provider is shared over the whole run, and put_Metadata
    // has not asked for one.
    EXPECT_EQ(framework::python_host::providers_requested(), 1) << "one provider per synchronisation";

    // The stored reference of A contains bold tags; the tool returns the text without them, hence
    // "about A".
    EXPECT_EQ(parameter_list(metadata.get(), *tool), L"A:about A B: C:about C ");
    // The path leads to the first "param" element, so this also shows that A now stands in front
    // of c.
    EXPECT_EQ(attribute(metadata.get(), L"tool/parameters/param", L"displayname"), L"The A");
    // Every attribute of B, in the order written, and no other.
    unique_bstr xml;
    metadata.as<IMetadataXml>()->get_Xml(xml.put());
    EXPECT_NE(wide(xml.get()).find(L"<param name=\"B\" displayname=\"The B\" type=\"Optional\" direction=\"Output\" "
                                   L"datatype=\"GPString\" expression=\"b + 1\"/>"),
              std::wstring::npos)
        << wide(xml.get());

    // A second run finds everything in place.
    ASSERT_EQ(tool->Synchronize(0, 0), S_OK);
    EXPECT_EQ(parameter_list(metadata.get(), *tool), L"A:about A B: C:about C ");

    tool->parameter_info = nullptr;
    ASSERT_EQ(tool->SynchronizeParametersMetadata(), S_OK);
    EXPECT_EQ(parameter_list(metadata.get(), *tool), L"");
}

// A parameter list over a real one that refuses its count, or one of its elements.
class RefusingArray final : public runtime_test::fake_object<IArray> {
public:
    // A refused_element of -1 refuses none, as callers count their indexes from 0. The inner array
    // is moved in and kept alive by this object.
    RefusingArray(com_ptr<IArray> inner, bool refuse_count, LONG refused_element)
        : m_inner(std::move(inner)), m_refuse_count(refuse_count), m_refused_element(refused_element)
    {
    }
    // On refusal the caller's count is left as it was, so code that ignores the result would go on
    // with whatever it had put there.
    STDMETHODIMP get_Count(LONG* count) override { return m_refuse_count ? E_UNEXPECTED : m_inner->get_Count(count); }
    STDMETHODIMP get_Element(LONG index, IUnknown** element) override
    {
        // The output is set to null before failing, as COM expects of an out pointer, so the
        // caller has nothing to release.
        if (index == m_refused_element) {
            *element = nullptr;
            return E_OUTOFMEMORY;
        }
        return m_inner->get_Element(index, element);
    }
    // The tool should only read the parameter list; a change made through this wrapper would fail
    // instead of reaching the inner array.
    STDMETHODIMP Add(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Remove(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveAll() override { return E_NOTIMPL; }

private:
    com_ptr<IArray> m_inner;
    bool m_refuse_count;
    LONG m_refused_element;
};

// Parameters that cannot be read are no empty parameter list: the synchronisation fails
// with the reason and every "param" element, dialog references included, stays.
TEST_F(ToolMetadataTest, AParameterListThatCannotBeReadLeavesTheElements)
{
    // Each row fails at a later stage: asking for the list, asking for its count, and reading
    // element 1 after element 0 has been delivered. The last one catches code that edits the
    // document while it is still reading.
    const struct {
        const char* name;
        HRESULT list_result;  // what get_ParameterInfo answers
        bool refuse_count;
        LONG refused_element;
        HRESULT expected;
    } rows[] = {
        {"list refused", E_FAIL, false, -1, E_FAIL},
        {"count refused", S_OK, true, -1, E_UNEXPECTED},
        {"second element refused", S_OK, false, 1, E_OUTOFMEMORY},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<TestTool> tool;
        tool.attach(new TestTool);
        // The order B, A, N differs from the document's A, B and has one name more, so even a
        // partly done synchronisation would show as a moved or an added element.
        auto* list = new RefusingArray(parameters({parameter(L"B"), parameter(L"A"), parameter(L"N")}),
                                       row.refuse_count, row.refused_element);
        tool->parameter_info = com_ptr<IArray>(static_cast<IArray*>(list));
        // new gave one reference and the com_ptr in parameter_info took a second; this drops the
        // first, leaving the tool as the owner.
        list->Release();
        tool->parameter_info_result = row.list_result;
        auto metadata = document_of(
            L"<metadata><tool><parameters>"
            L"<param name=\"A\"><dialogReference>about A</dialogReference></param>"
            L"<param name=\"B\"><dialogReference>about B</dialogReference></param>"
            L"</parameters></tool></metadata>");
        ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);
        // The text is taken after put_Metadata, so the comparison below covers just what
        // SynchronizeParametersMetadata does.
        unique_bstr before;
        metadata.as<IMetadataXml>()->get_Xml(before.put());

        EXPECT_EQ(tool->SynchronizeParametersMetadata(), row.expected);
        unique_bstr after;
        metadata.as<IMetadataXml>()->get_Xml(after.put());
        EXPECT_EQ(wide(after.get()), wide(before.get())) << "the document is as it was";
        EXPECT_EQ(parameter_list(metadata.get(), *tool), L"A:about A B:about B ");
        EXPECT_EQ(tool->Synchronize(0, 0), row.expected) << "and the metadata synchronisation says so";
        EXPECT_EQ(parameter_list(metadata.get(), *tool), L"A:about A B:about B ");
    }
}

// The lookup ignores case, but the parameter's spelling wins: after synchronisation "in_features"
// is written as "IN_Features" and still has its reference.
TEST_F(ToolMetadataTest, ParameterNamesMatchIgnoringCase)
{
    com_ptr<TestTool> tool;
    tool.attach(new TestTool);
    tool->parameter_info = parameters({parameter(L"IN_Features")});
    auto metadata = document_of(L"<metadata><tool><parameters><param name=\"x\"/><param name=\"in_features\">"
                                L"<dialogReference>kept</dialogReference></param></parameters></tool></metadata>");
    ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);
    // Starts from a value that is not the answer, so the 1 must come from the call. It is the
    // zero-based place in the list, after the element "x" at 0.
    LONG index = 7;
    com_ptr<IUnknown> element;
    ASSERT_EQ(tool->FindMetadataParameter(L"IN_Features", element.put(), &index), S_OK);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(element);
    ASSERT_EQ(tool->Synchronize(0, 0), S_OK);
    EXPECT_EQ(parameter_list(metadata.get(), *tool), L"IN_Features:kept ");
}

// S_OK does not mean that a parameter was found. With an empty name or without metadata the call
// succeeds with index -1 and a null element, so callers must look at the outputs.
TEST_F(ToolMetadataTest, FindingAParameterSetsItsOutputsFirst)
{
    com_ptr<TestTool> tool;
    tool.attach(new TestTool);
    LONG index = 7;
    // A borrowed, non-null pointer as a stale value. The method must overwrite it without
    // releasing it, as it would any out parameter.
    IUnknown* element = tool->tool();
    EXPECT_EQ(tool->FindMetadataParameter(L"", &element, &index), S_OK);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(element, nullptr);
    index = 7;
    // The element pointer is optional, the index pointer is not: leaving out both gives E_POINTER.
    EXPECT_EQ(tool->FindMetadataParameter(L"a", nullptr, &index), S_OK) << "no metadata";
    EXPECT_EQ(index, -1);
    EXPECT_EQ(tool->FindMetadataParameter(L"a", nullptr, nullptr), E_POINTER);
}

// Both calls need a "tool" element to put the list under. Lacking one, they answer S_FALSE and
// leave the document without a list instead of making the parent.
TEST_F(ToolMetadataTest, WithoutAToolElementTheParameterListIsNotMade)
{
    com_ptr<TestTool> tool;
    tool.attach(new TestTool);
    tool->parameter_info = parameters({parameter(L"A")});
    auto metadata = document_of(L"<metadata><other/></metadata>");
    ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);
    EXPECT_EQ(tool->SynchronizeParametersMetadata(), S_FALSE);
    EXPECT_EQ(tool->AddParameterToMetadata(parameter(L"A").get()), S_FALSE);
    EXPECT_EQ(parameter_list(metadata.get(), *tool), L"<none>");
}

// Adding does not look for an element of the same name: A added twice gives two elements, unlike
// synchronisation, which matches by name. A missing "parameters" element is made on the way. A
// derived parameter is passed over with S_OK, so the result does not tell whether an element was
// added.
TEST_F(ToolMetadataTest, AddedParametersAreAppendedDerivedOnesNot)
{
    com_ptr<TestTool> tool;
    tool.attach(new TestTool);
    auto metadata = document_of(L"<metadata><tool/></metadata>");
    ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);
    EXPECT_EQ(tool->AddParameterToMetadata(parameter(L"A").get()), S_OK);
    EXPECT_EQ(tool->AddParameterToMetadata(parameter(L"A").get()), S_OK);
    EXPECT_EQ(tool->AddParameterToMetadata(parameter(L"E", vorn_gp_parameter_derived).get()), S_OK);
    EXPECT_EQ(parameter_list(metadata.get(), *tool), L"A: A: ");

    // The expression "f" is set on purpose although the provider is then withdrawn: an empty
    // attribute shows that the missing provider, not a missing expression, is the cause. The
    // parameter is added all the same.
    framework::python_host::set_parameter_expression(L"F", L"f");
    framework::python_host::set_provider_available(false);
    EXPECT_EQ(tool->AddParameterToMetadata(parameter(L"F").get()), S_OK);
    unique_bstr xml;
    metadata.as<IMetadataXml>()->get_Xml(xml.put());
    EXPECT_NE(wide(xml.get()).find(L"name=\"F\" displayname=\"The F\" type=\"Required\" direction=\"Input\" "
                                   L"datatype=\"GPString\" expression=\"\""),
              std::wstring::npos)
        << "without a host the expression is empty";
}

// A reference is stored inside a fixed frame of DIV, P and SPAN markup and read back as bare text.
// The parameter is found ignoring case, so "B" writes to the element "b".
TEST_F(ToolMetadataTest, DialogReferencesAreWrappedAndReadBackBare)
{
    com_ptr<TestTool> tool;
    tool.attach(new TestTool);
    auto metadata = document_of(L"<metadata><tool><parameters><param name=\"a\"/><param name=\"b\"/>"
                                L"</parameters></tool></metadata>");
    ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);
    ASSERT_EQ(tool->put_ParameterDialogReference(bstr(L"B").get(), bstr(L"Hello").get()), S_OK);
    EXPECT_EQ(property(metadata.get(), L"tool/parameters/param/dialogReference"), L"<none>") << "only b's";
    unique_bstr text;
    ASSERT_EQ(tool->get_ParameterDialogReference(bstr(L"b").get(), text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Hello");
    unique_bstr xml;
    // The frame is text of the element and not child elements of it, so its angle brackets appear
    // escaped in the XML.
    metadata.as<IMetadataXml>()->get_Xml(xml.put());
    EXPECT_NE(wide(xml.get()).find(L"&lt;DIV STYLE=\"text-align:Left;\"&gt;&lt;DIV&gt;&lt;P&gt;&lt;SPAN&gt;Hello"
                                   L"&lt;/SPAN&gt;&lt;/P&gt;&lt;/DIV&gt;&lt;/DIV&gt;"),
              std::wstring::npos);

    // Something shaped like a tag within the given text does not survive the round trip: "a<b>c"
    // comes back as "ac".
    ASSERT_EQ(tool->put_ParameterDialogReference(bstr(L"a").get(), bstr(L"a<b>c").get()), S_OK);
    ASSERT_EQ(tool->get_ParameterDialogReference(bstr(L"a").get(), text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"ac");
    // A null text is accepted and empties the reference.
    ASSERT_EQ(tool->put_ParameterDialogReference(bstr(L"a").get(), nullptr), S_OK);
    ASSERT_EQ(tool->get_ParameterDialogReference(bstr(L"a").get(), text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"");

    // Writing to an unknown parameter answers S_FALSE, while reading one answers S_OK and does not
    // touch the output. A caller of the getter therefore has to initialise its string first.
    EXPECT_EQ(tool->put_ParameterDialogReference(bstr(L"missing").get(), bstr(L"x").get()), S_FALSE);
    unique_bstr untouched(SysAllocString(L"as given"));
    // A plain copy of the pointer; the string still belongs to "untouched". Comparing the pointers
    // afterwards shows that it was not even replaced by an equal text.
    BSTR held = untouched.get();
    EXPECT_EQ(tool->get_ParameterDialogReference(bstr(L"missing").get(), &held), S_OK);
    EXPECT_EQ(held, untouched.get()) << "nothing found: the caller's text stays";
    EXPECT_EQ(tool->get_ParameterDialogReference(bstr(L"a").get(), nullptr), E_POINTER);
}

// Within the tool element, at any depth used here, the src of illustration elements loses the base
// folder and gets backslashes: "/data/tools/img/a.png" becomes "img\a.png". Element names match
// ignoring case, addresses (http, https, ftp, www in either case) stay, an "illust" without src
// does no harm, and "other" is left alone.
TEST_F(ToolMetadataTest, IllustrationPathsBecomeRelativeExceptAddresses)
{
    com_ptr<TestTool> tool;
    tool.attach(new TestTool);
    auto metadata = document_of(
        L"<metadata><tool>"
        L"<toolIllust src=\"/data/tools/img/a.png\"/>"
        L"<usage><ILLUST src=\"/data/tools/b.png\"/><link src=\"HTTP://host/x.png\"/></usage>"
        L"<link src=\"Https://host/y\"/><illust src=\"ftp:z\"/><illust src=\"FTPS:z\"/><illust src=\"WWW.host\"/>"
        L"<illust/><other src=\"/data/tools/c.png\"/>"
        L"</tool><illust src=\"/data/tools/d.png\"/></metadata>");
    ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);
    ASSERT_EQ(tool->ConvertMetadataPaths(String(L"/data/tools/")), S_OK);
    EXPECT_EQ(attribute(metadata.get(), L"tool/toolIllust", L"src"), L"img\\a.png");
    EXPECT_EQ(attribute(metadata.get(), L"tool/usage/ILLUST", L"src"), L"b.png");
    EXPECT_EQ(attribute(metadata.get(), L"tool/usage/link", L"src"), L"HTTP://host/x.png");
    EXPECT_EQ(attribute(metadata.get(), L"tool/link", L"src"), L"Https://host/y");
    EXPECT_EQ(attribute(metadata.get(), L"tool/other", L"src"), L"/data/tools/c.png");
    EXPECT_EQ(attribute(metadata.get(), L"illust", L"src"), L"/data/tools/d.png") << "outside the tool element";
    // These three sit in sibling elements of the same name, where a path would reach just the
    // first, so the whole text is searched instead.
    unique_bstr xml;
    metadata.as<IMetadataXml>()->get_Xml(xml.put());
    for (const wchar_t* kept : {L"\"ftp:z\"", L"\"FTPS:z\"", L"\"WWW.host\""})
        EXPECT_NE(wide(xml.get()).find(kept), std::wstring::npos) << kept;

    // The way back to full paths must pass over addresses too, or the link would be turned into a
    // file path.
    ASSERT_EQ(tool->MakeMetadataPathsFull(), S_OK);
    EXPECT_EQ(attribute(metadata.get(), L"tool/usage/link", L"src"), L"HTTP://host/x.png");

    com_ptr<FakeToolbox> toolbox;
    toolbox.attach(new FakeToolbox);
    // For a tool that may not be edited this conversion answers S_OK, unlike
    // put_ParameterDialogReference, which answers S_FALSE in that state.
    toolbox->can_edit_tools = VARIANT_FALSE;
    com_ptr<TestTool> locked;
    locked.attach(new TestTool(toolbox->cache()));
    EXPECT_EQ(locked->ConvertMetadataPaths(String(L"/data/")), S_OK) << "what get_CanEditMetadata answered";
}

// Saves synchronised metadata, reads it with an independent XML parser, then loads it into a
// second, equal tool. Synchronising that one must leave a document equal to the first.
TEST_F(ToolMetadataTest, SynchronisedMetadataRoundTripsThroughAMetadataFile)
{
    com_ptr<TestTool> tool;
    tool.attach(new TestTool);
    tool->SetStored(L"clip", L"Clip It", 1);
    tool->parameter_info = parameters({parameter(L"in_features"), parameter(L"out_features")});
    ASSERT_EQ(tool->Synchronize(0, 0), S_OK);
    // Comes after Synchronize because the "param" element must exist already; for an unknown name
    // the call would store nothing and answer S_FALSE.
    ASSERT_EQ(tool->put_ParameterDialogReference(bstr(L"in_features").get(), bstr(L"The features & more").get()), S_OK);

    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("tool_metadata_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::wstring file = (folder / "clip.xml").wstring();
    ASSERT_EQ(GeoprocessingUtil::SaveMetadataFile(file, metadata_of(*tool).get()), S_OK);

    // Python's XML reader sees the same document.
    const std::string command = "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as e; r = e.parse(sys.argv[1]).getroot(); "
                                "print(r.find('tool').get('name'), [p.get('name') for p in r.iter('param')], "
                                "r.find('tool/parameters/param/dialogReference').text)\" '" +
                                (folder / "clip.xml").string() + "'";
    // The shell runs the script in double quotes, so the script itself uses single quotes only,
    // and the file path is passed as an argument.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    // fread returns 0 at the end of the output, which ends the loop; the length is passed to
    // append since the buffer has no terminator.
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // A file that Python cannot parse makes it exit with an error, so a status of 0 already shows
    // that the XML is well formed.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, "clip ['in_features', 'out_features'] <DIV STYLE=\"text-align:Left;\"><DIV><P><SPAN>The features & more"
                   "</SPAN></P></DIV></DIV>\n");

    com_ptr<IPropertySet> loaded;
    ASSERT_EQ(GeoprocessingUtil::LoadMetadataFile(file, loaded.put()), S_OK);
    com_ptr<TestTool> again;
    again.attach(new TestTool);
    again->SetStored(L"clip", L"Clip It", 1);
    // Shares the first tool's array, so both tools synchronise against the very same parameters.
    again->parameter_info = tool->parameter_info;
    ASSERT_EQ(again->put_Metadata(loaded.get()), S_OK);
    ASSERT_EQ(again->Synchronize(0, 0), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    // Equality depends on the fixed clock: both synchronisations stamp the same date and time,
    // which would differ with a running one.
    metadata_of(*tool)->IsEqual(loaded.get(), &equal);
    EXPECT_EQ(equal, VARIANT_TRUE);
    EXPECT_EQ(parameter_list(loaded.get(), *again), L"in_features:The features & more out_features: ");
    std::filesystem::remove_all(folder);
}

// A Python toolbox in a folder of its own, with a tool's side file beside its ".pyt".
class SideFileTest : public ToolMetadataTest {
protected:
    void SetUp() override
    {
        ToolMetadataTest::SetUp();
        m_folder = std::filesystem::temp_directory_path() / ("side_file_" + std::to_string(::getpid()));
        // Clears what an earlier run with the same process id may have left, since a stray side
        // file would change the results.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        m_toolbox.attach(new FakeToolbox((m_folder / "Tools.pyt").wstring()));
        m_toolbox->offers_python = true;
        // The ".pyt" has to be on disk before age() is used, which measures from its write time.
        write("Tools.pyt", "# tools");
    }
    void TearDown() override
    {
        // The toolbox is let go before its folder is deleted.
        m_toolbox = nullptr;
        std::filesystem::remove_all(m_folder);
        ToolMetadataTest::TearDown();
    }

    // Makes missing parent folders, so a name may contain a subfolder. The stream is a temporary
    // that closes at the end of the statement, so the write time is settled before age() changes
    // it.
    void write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories((m_folder / name).parent_path());
        std::ofstream(m_folder / name, std::ios::binary) << text;
    }
    // The default name follows the pattern toolbox, tool, ".pyt.xml": toolbox "Tools.pyt" with
    // tool "Clip" gives "Tools.Clip.pyt.xml". The summary differs from the tool's own, so tests
    // can see which document is in use.
    void write_side(const std::string& name = "Tools.Clip.pyt.xml")
    {
        write(name, "<metadata><tool><summary>from the side file</summary></tool></metadata>");
    }
    // Moves the write time of `name` by `offset` against the ".pyt".
    void age(const std::string& name, std::filesystem::file_time_type::duration offset)
    {
        // A positive offset makes the file newer than the ".pyt", a negative one older. Setting it
        // explicitly avoids relying on two files written one right after the other having
        // different times.
        std::filesystem::last_write_time(m_folder / name, std::filesystem::last_write_time(m_folder / "Tools.pyt") + offset);
    }

    // The tool starts with metadata whose summary is "own"; it reads otherwise once the side file
    // has been taken.
    com_ptr<TestTool> tool(const wchar_t* name = L"Clip")
    {
        com_ptr<TestTool> made;
        made.attach(new TestTool(m_toolbox->cache()));
        made->SetStored(name, name, 1);
        made->put_Metadata(document_of(L"<metadata><tool><summary>own</summary></tool></metadata>").get());
        return made;
    }

    std::wstring summary(TestTool& t) { return property(metadata_of(t).get(), L"tool/summary"); }

    std::filesystem::path m_folder;
    com_ptr<FakeToolbox> m_toolbox;
};

// FindMetadataFile answers S_OK whether or not it takes a file, so the summary is what decides.
// The last step goes through Synchronize to show that it does the lookup as well.
TEST_F(SideFileTest, TheSideFileIsTakenOnlyWhenThePytIsNewer)
{
    using namespace std::chrono_literals;
    auto t = tool();
    EXPECT_EQ(GPTool::FindMetadataFile(t->tool()), S_OK);
    EXPECT_EQ(summary(*t), L"own") << "no side file";

    write_side();
    age("Tools.Clip.pyt.xml", 1h);
    EXPECT_EQ(GPTool::FindMetadataFile(t->tool()), S_OK);
    EXPECT_EQ(summary(*t), L"own") << "the side file is newer";

    age("Tools.Clip.pyt.xml", -1h);
    EXPECT_EQ(t->Synchronize(0, 0), S_OK);
    EXPECT_EQ(summary(*t), L"from the side file");

    // The side file is still older than the ".pyt", so only this flag can keep it out. A new tool
    // is needed because the first has already taken the side file's content.
    m_toolbox->offers_python = false;
    auto other = tool();
    EXPECT_EQ(GPTool::FindMetadataFile(other->tool()), S_OK);
    EXPECT_EQ(summary(*other), L"own") << "not a Python toolbox";
}

TEST_F(SideFileTest, FileTimesCompareInFull)
{
    // The ".pyt" is newer by less than 2^32 units of 100 ns, but the low 32 bits of its time
    // read as a smaller signed number than those of the side file's.
    write_side();
    age("Tools.Clip.pyt.xml", std::chrono::hours(-2));
    const String side_path((m_folder / "Tools.Clip.pyt.xml").wstring());
    const LONGLONG side = FileStat::GetFileTime(side_path, FileStat::write_time);
    // Keeps the upper half of the side file's time and sets the lower to 0x800003E8, close to the
    // smallest signed 32-bit number. If the side file's lower half is 0x10000000, this is already
    // later; if it is 0xF0000000, it is earlier, and the next step adds 2^32, leaving a lead of
    // 0x900003E8 units, below 2^32.
    LONGLONG pyt = (side & ~0xFFFFFFFFLL) + 0x80000000LL + 1000;
    if (pyt <= side)
        pyt += 0x100000000LL;
    // Checks the premise: a comparison of just the lower halves as signed numbers would take the
    // ".pyt" for the older file.
    ASSERT_LT(static_cast<int32_t>(pyt), static_cast<int32_t>(side));
    // Sets the time as a distance from the side file's, each unit being 100 ns, so no conversion
    // between the two clocks' starting points is needed.
    std::filesystem::last_write_time(m_folder / "Tools.pyt",
                                     std::filesystem::last_write_time(m_folder / "Tools.Clip.pyt.xml") +
                                         std::chrono::nanoseconds((pyt - side) * 100));
    // Reads the time back, as the file system may round it; the ".pyt" must still be the newer
    // one.
    ASSERT_GT(FileStat::GetFileTime(String((m_folder / "Tools.pyt").wstring()), FileStat::write_time), side);
    auto t = tool();
    EXPECT_EQ(GPTool::FindMetadataFile(t->tool()), S_OK);
    EXPECT_EQ(summary(*t), L"from the side file");
}

// Both files exist and are older than the ".pyt", so only the check of the name keeps them out.
// Plain joining of "../x" would give "Tools.../x.pyt.xml", the first file; cutting a name down to
// its last part "x" would give the second.
TEST_F(SideFileTest, AToolNameThatIsNoCleanComponentBuildsNoPath)
{
    write_side("Tools.../x.pyt.xml");
    age("Tools.../x.pyt.xml", -std::chrono::hours(1));
    write_side("Tools.x.pyt.xml");
    age("Tools.x.pyt.xml", -std::chrono::hours(1));
    for (const wchar_t* name : {L"../x", L"a/x", L"a\\x", L".."}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        auto t = tool(name);
        EXPECT_EQ(GPTool::FindMetadataFile(t->tool()), S_OK);
        EXPECT_EQ(summary(*t), L"own");
    }
}

// A task: its process's tool is the next one inward. Only the process is answered.
class TaskTool final : public PlainTool, public IGPTask {
public:
    // Without an inner tool the task wraps itself.
    explicit TaskTool(IGPTool* inner) : PlainTool(nullptr, vorn_tool_kind_task), m_inner(inner) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // The cast is needed because IGPTask is a second base with its own place in the object;
        // the caller must get that pointer. Other interfaces, and a null output, are left to
        // PlainTool.
        if (object != nullptr && iid == uuidof<IGPTask>())
            return AnswerInterface(static_cast<IGPTask*>(this), object);
        return PlainTool::NonDelegatingQueryInterface(iid, object);
    }
    // A process of the model component holding the tool.
    STDMETHODIMP get_Process(IMdProcess** process) override
    {
        // Makes a new process at each call and points it at the inner tool, or at this task if
        // there is none. The caller receives its reference through the query; the local one ends
        // with the function.
        com_ptr<IMdProcessTool> made;
        HRESULT hr = CoCreateInstance(CLSID_MdProcess, nullptr, CLSCTX_INPROC_SERVER, uuidof<IMdProcessTool>(),
                                      made.put_void());
        if (FAILED(hr))
            return hr;
        made->putref_Tool(m_inner ? m_inner.get() : tool());
        return made.query(process);
    }
    STDMETHODIMP Initialize(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Process(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Mode(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP putref_Process(IMdProcess*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ParameterSettings(IPropertySet**) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameterSetting(BSTR, VARIANT_BOOL*, IGPParameter**, IGPDomain**) override { return E_NOTIMPL; }
    STDMETHODIMP SetParameterSetting(BSTR, VARIANT_BOOL, IGPParameter*, IGPDomain*) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameterRenderer(BSTR, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP SetParameterRenderer(BSTR, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TaskFlag(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_TaskFlag(VARIANT_BOOL) override { return E_NOTIMPL; }
    // PlainTool and IGPTask both declare this method. One override here serves both, so the call
    // has the same effect through either interface; the setter below does likewise.
    STDMETHODIMP get_ParameterDialogReference(BSTR name, BSTR* text) override
    {
        return PlainTool::get_ParameterDialogReference(name, text);
    }
    STDMETHODIMP put_ParameterDialogReference(BSTR name, BSTR text) override
    {
        return PlainTool::put_ParameterDialogReference(name, text);
    }

private:
    // Null when the task wraps itself. Storing its own pointer here would make the object hold a
    // reference to itself and never be freed.
    com_ptr<IGPTool> m_inner;
};

// Two tasks are nested around the tool, so a single step inward would stop at the middle one. The
// side file bears the innermost tool's name and its content goes to that tool's metadata, not to
// the metadata of the task that was synchronised.
TEST_F(SideFileTest, ATaskLooksForTheSideFileOfItsInnermostTool)
{
    write_side();
    age("Tools.Clip.pyt.xml", -std::chrono::hours(1));
    auto inner = tool();
    com_ptr<TaskTool> middle;
    middle.attach(new TaskTool(inner->tool()));
    com_ptr<TaskTool> outer;
    outer.attach(new TaskTool(middle->tool()));
    EXPECT_EQ(outer->Synchronize(0, 0), S_OK);
    EXPECT_EQ(summary(*inner), L"from the side file");
    EXPECT_NE(property(metadata_of(*outer).get(), L"tool/summary"), L"from the side file");
}

TEST_F(ToolMetadataTest, ATaskThatWrapsItselfEndsTheStepping)
{
    com_ptr<TaskTool> task;
    task.attach(new TaskTool(nullptr));
    EXPECT_EQ(task->Synchronize(0, 0), S_OK);
    EXPECT_EQ(attribute(metadata_of(*task).get(), L"tool", L"name"), L"");
}

}  // namespace
