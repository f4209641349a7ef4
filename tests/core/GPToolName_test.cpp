#include "core/GPToolName.h"

#include <filesystem>
#include <fstream>

#include "com/class_ids.h"
#include "core/WerkbinName.h"
#include "core/core_test_support.h"
#include "host/framework/ObjectStream.h"
#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"
#include "platform/environment.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

// Declared by hand so that the last test can ask the module's own entry point for a class object;
// the C linkage has to match the definition or the link fails.
extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);

namespace {

namespace fs = std::filesystem;
using core_test::bstr;
using core_test::bytes_of;
using core_test::CountedTest;
using core_test::memory_stream;
using core_test::rewind;
using core_test::stream_of;
using core_test::wide;

// A real toolbox name "/data/boxes/Tools.tbx", as documents store it.
com_ptr<IName> toolbox_name()
{
    // The WerkbinName is kept under its concrete type because both its own setters and the final
    // cast to IName need it.
    com_ptr<WerkbinName> name = adopt(new WerkbinName());
    name->put_Name(bstr(L"Tools.tbx").get());
    com_ptr<IWorkspaceName> workspace = CreateWorkspaceName();
    EXPECT_TRUE(workspace);
    EXPECT_EQ(workspace->Initialize(bstr(L"/data/boxes").get(), nullptr, nullptr), S_OK);
    name->putref_WorkspaceName(workspace.get());
    return com_ptr<IName>(static_cast<IName*>(name.get()));
}

com_ptr<IUID> uid_of(const wchar_t* text)
{
    com_ptr<IUID> uid;
    EXPECT_EQ(AfCreateInstance(CLSID_UID, nullptr, 23, IID_IUID, uid.put_void()), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    // The VARIANT owns this string, and VariantClear below frees it once put_Value has run.
    value.bstrVal = SysAllocString(text);
    EXPECT_EQ(uid->put_Value(value), S_OK);
    VariantClear(&value);
    return uid;
}

std::wstring uid_text(IUID* uid)
{
    // A missing UID and one without a string value get different marker texts, so a failed
    // comparison shows which case occurred instead of crashing on a null pointer.
    if (uid == nullptr)
        return L"<none>";
    unique_variant value;
    EXPECT_EQ(uid->get_Value(value.put()), S_OK);
    return value.get()->vt == VT_BSTR ? wide(value.get()->bstrVal) : L"<empty>";
}

// Tests compare this with the text a UID gives back, character by character, so it keeps the
// braces and capital letters of that form.
constexpr wchar_t dialog_id[] = L"{0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}";

// A stream laid out as the given version stores a tool name.
com_ptr<IStream> stored(SHORT version, const std::wstring& name, const std::wstring& localized_file)
{
    // The order of the writes below is the format itself: version, four strings, tool type,
    // toolbox name, UID, the version 1 extras, tool ID, then the localized file. The tests that
    // load from it depend on that order.
    com_ptr<IStream> stream = memory_stream();
    EXPECT_EQ(AfStreamWrite(stream.get(), version), S_OK);
    // The strings stand in the order name, display name, description, category. Apart from the
    // name they are fixed, and the load test expects exactly these texts.
    for (const std::wstring& text : {name, std::wstring(L"Shown"), std::wstring(L"About"), std::wstring(L"Set\\Sub")})
        EXPECT_EQ(WriteString(stream.get(), String(text)), S_OK);
    EXPECT_EQ(AfStreamWrite(stream.get(), LONG{3}), S_OK);
    EXPECT_EQ(SaveObject(toolbox_name().get(), stream.get(), FALSE), S_OK);
    EXPECT_EQ(SaveObject(uid_of(dialog_id).get(), stream.get(), FALSE), S_OK);
    // Version 1 has two more objects between the dialog UID and the tool ID. The second is stored
    // as null, so a loader has to skip an absent object as well as a real one to reach the 42 that
    // follows.
    if (version == 1) {
        EXPECT_EQ(SaveObject(uid_of(L"{11111111-2222-3333-4444-555555555555}").get(), stream.get(), FALSE), S_OK);
        EXPECT_EQ(SaveObject(nullptr, stream.get(), FALSE), S_OK);
    }
    EXPECT_EQ(AfStreamWrite(stream.get(), LONG{42}), S_OK);
    // Versions 3 and 4 get the localized file, 0 and 2 do not. An unsupported number therefore
    // still comes with a complete body, and its refusal can be put down to the number alone.
    if (version >= 3) {
        // The localized file is written with String::Write, whereas the four strings above go
        // through WriteString; the two calls are not interchangeable here without checking what
        // the loader reads.
        EXPECT_EQ(String(localized_file).Write(stream.get()), S_OK);
    }
    // Writing leaves the position at the end, so without this a load would find no bytes.
    rewind(stream.get());
    return stream;
}

// A stream that says which document version is being written.
com_ptr<IStream> document_stream(LONG document_version, IStream* target)
{
    // The object stream wraps the target: a name saved to it writes through to the target and can
    // ask the wrapper for the document version. The caller keeps the target to read the bytes
    // back.
    com_ptr<IObjectStream> stream;
    EXPECT_EQ(AfCreateInstance(CLSID_ObjectStream, nullptr, 23, IID_IObjectStream, stream.put_void()), S_OK);
    EXPECT_EQ(stream->putref_Stream(target), S_OK);
    com_ptr<IDocumentVersion> version = stream.as<IDocumentVersion>();
    EXPECT_EQ(version->put_DocumentVersion(document_version), S_OK);
    return com_ptr<IStream>(static_cast<IStream*>(stream.get()));
}

// Gives each test one new GPToolName, reachable through its interface for queries and through its
// class for direct calls.
class GPToolNameTest : public CountedTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first and the base tear-down last, so this fixture's reference is
        // gone before the base class finishes.
        CountedTest::SetUp();
        CComObject<GPToolName>* made = nullptr;
        ASSERT_EQ(GPToolName::CreateInstance(&made), S_OK);
        // CreateInstance hands out an object with count 0. AddRef makes it 1, the com_ptr below
        // makes it 2, and the Release after that brings it back to 1, held by the com_ptr. Without
        // this first AddRef the Release would destroy the object.
        EXPECT_EQ(made->AddRef(), 1u) << "the count starts at 0";
        object = com_ptr<IGPToolName>(static_cast<IGPToolName*>(made));
        made->Release();
        // This raw pointer borrows the reference held by the com_ptr and is valid just as long as
        // that one is.
        name = made;
    }
    void TearDown() override
    {
        // Cleared before the owning pointer lets go, so it does not dangle.
        name = nullptr;
        object.reset();
        CountedTest::TearDown();
    }

    // Takes a pointer to a getter, so one helper serves every BSTR property of the class. Any
    // success code passes, and the returned string is freed when the helper ends.
    std::wstring text(HRESULT (GPToolName::*getter)(BSTR*))
    {
        unique_bstr value;
        EXPECT_TRUE(SUCCEEDED((name->*getter)(value.put())));
        return wide(value.get());
    }
    std::wstring tool_name() { return text(&GPToolName::get_Name); }
    std::wstring localized_file() { return text(&GPToolName::get_LocalizedFile); }
    std::wstring toolbox_path()
    {
        com_ptr<IName> toolbox;
        EXPECT_EQ(name->get_ToolboxName(toolbox.put()), S_OK);
        unique_bstr path;
        if (!toolbox || FAILED(toolbox.as<IWerkbinName>()->get_PathName(path.put())))
            return L"<none>";
        return wide(path.get());
    }

    // Owns the object for the length of the test.
    com_ptr<IGPToolName> object;
    CComObject<GPToolName>* name = nullptr;
};

// ---- stream ---------------------------------------------------------------------------------

TEST_F(GPToolNameTest, ReadsEveryVersionAndTakesTheLocalizedFileOnlyFromVersionThree)
{
    struct Case {
        const char* label;
        SHORT version;
        // What the localized file must be after the load: "kept" when the stream has none,
        // "stored" when it brings its own.
        const wchar_t* localized_after;
    };
    const Case cases[] = {
        {"version 1: two more UIDs", 1, L"kept"},
        {"version 2", 2, L"kept"},
        {"version 3", 3, L"stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set again on every pass, so that a value left by the previous load cannot satisfy the
        // checks. The ID starts at 1 for the same reason, as the stream brings 42.
        name->put_LocalizedFile(bstr(L"kept").get());
        name->put_ToolID(1);
        // The two accented letters at the end of the stored name come back as A and B, giving
        // "ClipAB", while the other strings are returned as stored.
        ASSERT_EQ(name->Load(stored(c.version, L"Clip\u00e9\u00fc", L"stored").get()), S_OK);
        EXPECT_EQ(tool_name(), L"ClipAB");
        EXPECT_EQ(text(&GPToolName::get_DisplayName), L"Shown");
        EXPECT_EQ(text(&GPToolName::get_Description), L"About");
        EXPECT_EQ(text(&GPToolName::get_ToolCategory), L"Set\\Sub");
        LONG kind = 0, id = 0;
        EXPECT_EQ(name->get_ToolType(&kind), S_OK);
        EXPECT_EQ(kind, 3);
        EXPECT_EQ(name->get_ToolID(&id), S_OK);
        EXPECT_EQ(id, 42);
        EXPECT_EQ(toolbox_path(), L"/data/boxes/Tools.tbx");
        com_ptr<IUID> uid;
        EXPECT_EQ(name->get_UID(uid.put()), S_OK);
        EXPECT_EQ(uid_text(uid.get()), dialog_id);
        EXPECT_EQ(localized_file(), c.localized_after);
        // Setters ran just before the load, yet the name counts as unmodified afterwards.
        EXPECT_EQ(name->IsDirty(), S_FALSE);
    }
}

TEST_F(GPToolNameTest, WritesVersionTwoForOlderDocumentsAndThreeForCurrentOnes)
{
    struct Case {
        const char* label;
        // Passed to the wrapping stream, from which Save picks the format.
        LONG document_version;
        SHORT written;
        const wchar_t* localized_after;
    };
    // The limit lies between 208 and 209: one step down changes the written version from 3 to 2.
    // With version 2 the localized file is not stored, so the reader keeps its own "before".
    const Case cases[] = {
        {"current document", 209, 3, L"Strings"},
        {"one older: still the last entry but one", 208, 2, L"before"},
        {"far older: the first entry", 100, 2, L"before"},
    };
    name->put_Name(bstr(L"Clip").get());
    name->put_DisplayName(bstr(L"Clip It").get());
    name->put_ToolType(6);
    name->put_ToolID(7);
    name->putref_ToolboxName(toolbox_name().get());
    name->putref_UID(uid_of(dialog_id).get());
    name->put_LocalizedFile(bstr(L"Strings").get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        com_ptr<IStream> target = memory_stream();
        // FALSE asks Save not to clear the dirty flag, so IsDirty still answers S_OK, which means
        // modified. It also lets each pass save from the same state.
        ASSERT_EQ(name->Save(document_stream(c.document_version, target.get()).get(), FALSE), S_OK);
        EXPECT_EQ(name->IsDirty(), S_OK);
        // The version number is the first thing in the stream. It is read on its own here, and the
        // stream is then rewound again because Load expects to read it too.
        rewind(target.get());
        SHORT version = 0;
        ASSERT_EQ(AfStreamRead(target.get(), &version), S_OK);
        EXPECT_EQ(version, c.written);
        rewind(target.get());

        CComObject<GPToolName>* back = nullptr;
        ASSERT_EQ(GPToolName::CreateInstance(&back), S_OK);
        // The new object starts with count 0, so this pointer takes its first reference and
        // destroys it at the end of the pass.
        com_ptr<IPersistStream> holder(static_cast<IPersistStream*>(back));
        // Differs from the saved "Strings", which shows whether the load replaced the value or
        // left it alone.
        back->put_LocalizedFile(bstr(L"before").get());
        ASSERT_EQ(back->Load(target.get()), S_OK);
        // Version 2 ends after the tool ID, version 3 after the localized file.
        ULARGE_INTEGER read_to{};
        // A seek by zero from the current position reports where the load stopped. It is taken
        // before bytes_of gets to use the stream.
        ASSERT_EQ(target->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &read_to), S_OK);
        EXPECT_EQ(read_to.QuadPart, bytes_of(target.get()).size()) << "the load read the whole stream";
        unique_bstr file, display;
        back->get_LocalizedFile(file.put());
        back->get_DisplayName(display.put());
        EXPECT_EQ(wide(file.get()), c.localized_after);
        EXPECT_EQ(wide(display.get()), L"Clip It");
        LONG kind = 0, id = 0;
        back->get_ToolType(&kind);
        back->get_ToolID(&id);
        EXPECT_EQ(kind, 6);
        EXPECT_EQ(id, 7);
    }
    // With TRUE a successful save clears the flag, in contrast to the saves in the loop.
    ASSERT_EQ(name->Save(memory_stream().get(), TRUE), S_OK);
    EXPECT_EQ(name->IsDirty(), S_FALSE);
}

TEST_F(GPToolNameTest, NewerVersionAndShortStreamsFailAndLeaveTheObject)
{
    name->put_Name(bstr(L"Kept").get());
    name->put_LocalizedFile(bstr(L"file").get());
    // The numbers just outside the supported range of 1 to 3.
    for (SHORT version : {SHORT{4}, SHORT{0}}) {
        SCOPED_TRACE(version);
        EXPECT_EQ(name->Load(stored(version, L"Other", L"other").get()), E_FAIL);
        EXPECT_EQ(tool_name(), L"Kept");
    }

    const std::vector<BYTE> bytes = bytes_of(stored(3, L"Other", L"other").get());
    // Cuts the valid stream at each length from 0 to one byte short of complete. Even when just
    // the end of the localized file is missing, and the name and toolbox have already been read,
    // the object must be unchanged. A loader that sets its fields while reading would fail here,
    // so values have to be gathered first and taken over at the end.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<BYTE> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_TRUE(FAILED(name->Load(stream_of(part).get())));
        EXPECT_EQ(tool_name(), L"Kept");
        EXPECT_EQ(localized_file(), L"file");
        // This fixture's name was given no toolbox, so a path here would mean that a failed load
        // had left one behind.
        EXPECT_EQ(toolbox_path(), L"<none>");
    }
}

// A stored chain of names deeper than objects may nest is refused without a crash, at every
// level, and the name keeps what it had.
TEST_F(GPToolNameTest, DeepChainOfStoredNamesFailsAndLeavesTheObject)
{
    name->put_Name(bstr(L"Kept").get());
    for (const std::vector<CLSID>& classes : {std::vector{CLSID_GPToolName}, std::vector{CLSID_GPToolName, CLSID_WerkbinName}}) {
        // The traced number tells the two class lists apart: 1 for tool names alone, 2 for tool
        // names together with WerkbinName.
        SCOPED_TRACE(classes.size());
        // The exact code matters: the nesting limit must be reported as such all the way up, not
        // turned into a general failure by one of the levels in between.
        EXPECT_EQ(name->Load(core_test::nested_names(20000, classes).get()), HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW));
        EXPECT_EQ(tool_name(), L"Kept");
        EXPECT_EQ(toolbox_path(), L"<none>");
    }
}

// ---- XML ----------------------------------------------------------------------------------------

TEST_F(GPToolNameTest, XmlRoundTripAndItsMissingElements)
{
    com_ptr<IXMLSerializer> serializer;
    ASSERT_EQ(AfCreateInstance(CLSID_XMLSerializer, nullptr, 23, uuidof<IXMLSerializer>(), serializer.put_void()), S_OK);
    name->put_Name(bstr(L"Clip").get());
    name->put_DisplayName(bstr(L"Clip It").get());
    name->put_Description(bstr(L"Cuts").get());
    name->put_ToolCategory(bstr(L"A\\B").get());
    name->put_ToolType(4);
    name->put_ToolID(9);
    name->putref_ToolboxName(toolbox_name().get());
    name->putref_UID(uid_of(dialog_id).get());
    name->put_LocalizedFile(bstr(L"Strings").get());
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(object.get(), nullptr, nullptr, xml.put()), S_OK);
    // Kept as the basis for the altered copies further down.
    const std::wstring written = wide(xml.get());

    com_ptr<IUnknown> read;
    ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, read.put()), S_OK);
    com_ptr<IGPToolName> back = read.as<IGPToolName>();
    ASSERT_TRUE(back) << text::to_utf8(written);
    unique_bstr display, category, file, named;
    back->get_DisplayName(display.put());
    back->get_Category(category.put());
    read.as<IGPToolLocalizeImpl>()->get_LocalizedFile(file.put());
    read.as<IDatasetName>()->get_Name(named.put());
    EXPECT_EQ(wide(named.get()), L"Clip");
    EXPECT_EQ(wide(display.get()), L"Clip It");
    EXPECT_EQ(wide(category.get()), L"A\\B");
    EXPECT_EQ(wide(file.get()), L"Strings");
    LONG kind = 0, id = 0;
    back->get_ToolType(&kind);
    read.as<IGPToolID>()->get_ToolID(&id);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(id, 9);
    com_ptr<IUID> uid;
    back->get_UID(uid.put());
    EXPECT_EQ(uid_text(uid.get()), dialog_id);
    com_ptr<IName> toolbox;
    back->get_ToolboxName(toolbox.put());
    ASSERT_TRUE(toolbox);
    unique_bstr path;
    toolbox.as<IWerkbinName>()->get_PathName(path.put());
    EXPECT_EQ(wide(path.get()), L"/data/boxes/Tools.tbx");

    // Returns a copy of the XML with one quoted key renamed, so the reader no longer finds it. The
    // quotes are part of the search, so "Type" does not match inside a longer key. The new text is
    // "Other" plus the key's length: "DialogCLSID" becomes "Other11" and "Type" becomes "Other4".
    const auto renamed = [&](const std::wstring& key) {
        std::wstring changed = written;
        const std::size_t at = changed.find(L"\"" + key + L"\"");
        EXPECT_NE(at, std::wstring::npos) << text::to_utf8(key);
        if (at != std::wstring::npos)
            changed.replace(at + 1, key.size(), L"Other" + std::to_wstring(key.size()));
        return changed;
    };
    // Without "DialogCLSID" the read stops before the ID and the localized file.
    com_ptr<IUnknown> partial;
    // Leaving out this element still counts as success, and an object is returned with what was
    // read up to that point.
    ASSERT_TRUE(SUCCEEDED(serializer->ReadObjectFromString(bstr(renamed(L"DialogCLSID")).get(), nullptr, nullptr, partial.put())));
    ASSERT_TRUE(partial);
    LONG partial_id = 0;
    unique_bstr partial_file;
    partial.as<IGPToolID>()->get_ToolID(&partial_id);
    partial.as<IGPToolLocalizeImpl>()->get_LocalizedFile(partial_file.put());
    // The ID written was 9; -1 is what a new name starts with, as the class-object test shows.
    EXPECT_EQ(partial_id, -1);
    EXPECT_EQ(wide(partial_file.get()), L"");

    // "Type" is required.
    com_ptr<IUnknown> refused;
    EXPECT_TRUE(FAILED(serializer->ReadObjectFromString(bstr(renamed(L"Type")).get(), nullptr, nullptr, refused.put())));
}

// ---- names and opening ------------------------------------------------------------------------

// A toolbox that knows one tool, "clip" in any letter case.
class TestToolbox final : public runtime_test::fake_object<IWerkbin> {
public:
    STDMETHODIMP get_PathName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Alias(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolNames(IEnumGPToolName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Tools(IEnumGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenTool(BSTR name, IGPTool** tool) override
    {
        // Recorded before the comparison, so a test can see what was asked for even when the tool
        // is refused.
        opened = wide(name);
        *tool = nullptr;
        if (String(opened).CompareNoCase(String(L"clip")) != 0)
            return E_FAIL;
        // Goes out without a further AddRef, so the caller receives the reference the tool was
        // created with.
        auto* made = new core_test::TestTool();
        *tool = static_cast<IGPTool*>(made);
        return S_OK;
    }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP put_Alias(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    std::wstring opened;
};

// A toolbox name that opens the toolbox it is given (or fails without one).
class TestToolboxName final : public runtime_test::fake_object<IName, IWerkbinName> {
public:
    // Takes a bare IUnknown so that a test can also pass an object that is no toolbox, or null to
    // make Open fail.
    explicit TestToolboxName(IUnknown* toolbox) : m_toolbox(toolbox) {}
    STDMETHODIMP put_NameString(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_NameString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Open(IUnknown** object) override
    {
        *object = nullptr;
        // A code that differs from the E_FAIL used elsewhere, so a test can tell the toolbox
        // name's own failure from one raised by the tool name.
        if (!m_toolbox)
            return E_ACCESSDENIED;
        *object = com_ptr<IUnknown>(m_toolbox).detach();
        return S_OK;
    }
    STDMETHODIMP get_PathName(BSTR* path) override
    {
        *path = SysAllocString(L"/boxes/Test.tbx");
        return S_OK;
    }

private:
    com_ptr<IUnknown> m_toolbox;
};

TEST_F(GPToolNameTest, OpenOpensTheToolboxThenTheToolByName)
{
    com_ptr<IUnknown> none;
    EXPECT_EQ(name->Open(none.put()), E_FAIL) << "no toolbox name";

    // Held here as well, so the name it was asked for can be read after the open.
    com_ptr<TestToolbox> toolbox = adopt(new TestToolbox());
    name->put_Name(bstr(L"Clip").get());
    // The local pointer to the toolbox name ends with this statement, so the later calls work
    // because the tool name holds its own reference.
    name->putref_ToolboxName(adopt<IName>(new TestToolboxName(toolbox->unknown())).get());
    unique_bstr full;
    EXPECT_EQ(name->get_NameString(full.put()), S_OK);
    // The full name is the toolbox path, a backslash and the tool name: "/boxes/Test.tbx" and
    // "Clip" in this case.
    EXPECT_EQ(wide(full.get()), L"/boxes/Test.tbx\\Clip");

    com_ptr<IUnknown> tool;
    ASSERT_EQ(name->Open(tool.put()), S_OK);
    EXPECT_TRUE(tool.as<IGPTool>());
    // The name arrives in its own spelling; matching "Clip" with "clip" is the toolbox's work.
    EXPECT_EQ(toolbox->opened, L"Clip");
    // Emptied so that the check after the failed open speaks about that call and not about the
    // tool opened here.
    tool.reset();

    name->put_Name(bstr(L"Unknown").get());
    EXPECT_EQ(name->Open(tool.put()), E_FAIL);
    EXPECT_FALSE(tool);

    // The toolbox name's own failure, and an opened object that is no toolbox.
    name->putref_ToolboxName(adopt<IName>(new TestToolboxName(nullptr)).get());
    EXPECT_EQ(name->Open(tool.put()), E_ACCESSDENIED);
    // This open succeeds but yields a UID object, so the failure must come from the tool name
    // finding no toolbox interface on it.
    com_ptr<IUID> not_a_toolbox = uid_of(dialog_id);
    name->putref_ToolboxName(adopt<IName>(new TestToolboxName(not_a_toolbox.get())).get());
    EXPECT_EQ(name->Open(tool.put()), E_FAIL);
}

TEST_F(GPToolNameTest, PlainNameAnswersItsFieldsAndRefusesTheLazyInterfaces)
{
    unique_bstr text;
    name->put_Name(bstr(L"Clip").get());
    EXPECT_EQ(name->get_NameString(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Clip") << "without toolbox name";
    LONG type = 0;
    EXPECT_EQ(name->get_Type(&type), S_OK);
    // The type a tool name reports for itself. Below, get_ToolboxNames refuses this same 18 and
    // accepts 17.
    EXPECT_EQ(type, 18);
    EXPECT_EQ(name->put_DatasetCategory(nullptr), S_FALSE);

    com_ptr<IPropertySet> properties;
    // The refusal codes are part of what is checked: E_NOTIMPL for the property set and E_FAIL for
    // the content handle, not the usual E_NOINTERFACE.
    EXPECT_EQ(object->QueryInterface(IID_IPropertySet, properties.put_void()), E_NOTIMPL);
    EXPECT_FALSE(properties);
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(IID_tool_content_handle, &handle), E_FAIL);
    EXPECT_TRUE(object.as<IGPToolLocalizeImpl>());
    // Called on the class directly, because a plain name does not give out IPropertySet.
    EXPECT_EQ(name->GetProperty(bstr(L"attributes").get(), nullptr), static_cast<HRESULT>(0x8000000A));

    // The toolbox names: only the toolbox type is asked for.
    com_ptr<IEnumDatasetName> names;
    EXPECT_EQ(name->get_ToolboxNames(18, names.put()), E_FAIL);
    EXPECT_EQ(name->get_ToolboxNames(17, names.put()), S_OK);
    EXPECT_TRUE(names);

    com_ptr<IName> toolbox = toolbox_name();
    // Null is an invalid argument here, although putref_ToolboxName accepts null to remove the
    // toolbox.
    EXPECT_EQ(name->putref_DatasetName(nullptr), E_INVALIDARG);
    EXPECT_EQ(name->putref_DatasetName(static_cast<IDatasetName*>(name)), E_FAIL) << "a tool is no toolbox";
    // Sets the same toolbox that get_ToolboxName returns, which the path check confirms.
    ASSERT_EQ(name->putref_DatasetName(toolbox.as<IDatasetName>().get()), S_OK);
    EXPECT_EQ(toolbox_path(), L"/data/boxes/Tools.tbx");

    // The UID handed out is a copy.
    com_ptr<IUID> stored_uid = uid_of(dialog_id);
    name->putref_UID(stored_uid.get());
    com_ptr<IUID> copy;
    ASSERT_EQ(name->get_UID(copy.put()), S_OK);
    EXPECT_NE(copy.get(), stored_uid.get());
    EXPECT_EQ(uid_text(copy.get()), dialog_id);

    VARIANT_BOOL supported = VARIANT_FALSE;
    // The limit is at zero: version 0 is supported, -1 is not.
    EXPECT_EQ(name->IsSupportedAtVersion(0, &supported), S_OK);
    EXPECT_EQ(supported, VARIANT_TRUE);
    EXPECT_EQ(name->IsSupportedAtVersion(-1, &supported), S_OK);
    EXPECT_EQ(supported, VARIANT_FALSE);
}

TEST_F(GPToolNameTest, WithoutLazyServicesALazyNameIsPlain)
{
    // The module plugs its services in when it loads; this test takes them out.
    SetLazyToolRecordServices(nullptr);
    com_ptr<IName> toolbox = toolbox_name();
    CComObject<GPToolName>* lazy = CreateLazyToolName(toolbox.as<IWerkbinName>().get(), L"Clip", L"Set");
    ASSERT_NE(lazy, nullptr);
    // A lazy name also starts with count 0, so it needs the same AddRef and Release around the
    // com_ptr as in the fixture.
    EXPECT_EQ(lazy->AddRef(), 1u);
    com_ptr<IGPToolName> held(static_cast<IGPToolName*>(lazy));
    lazy->Release();
    unique_bstr category;
    EXPECT_EQ(held->get_Category(category.put()), S_OK);
    EXPECT_EQ(wide(category.get()), L"Set");
    // Setting the type and asking for the localize interface both succeed on a plain name, while a
    // lazy name backed by content refuses both.
    EXPECT_EQ(held->put_ToolType(2), S_OK);
    EXPECT_TRUE(held.as<IGPToolLocalizeImpl>());
}

// ---- the lazy form ----------------------------------------------------------------------------

// Content services that hand out one fake content and count its uses.
struct LazyCounts {
    // Counts attempts, including those that return no content.
    int loads = 0;
    int releases = 0;
    // When false, the load function returns null, which stands for content that cannot be read.
    bool loadable = true;
};
LazyCounts g_lazy;
// Not a real view but the address of the counters in disguise. It is non-null and stable, and the
// fake functions do not look inside it; code that did would read the counters as content.
utbx::tool_content_view* const fake_content = reinterpret_cast<utbx::tool_content_view*>(&g_lazy);

// The functions are matched to the structure's members by position: load, release, tool type,
// display name, description, property. Reordering the structure means reordering these as well.
const lazy_tool_record_services fake_services{
    [](IWerkbinName*, const std::wstring&) -> utbx::tool_content_view* {
        ++g_lazy.loads;
        return g_lazy.loadable ? fake_content : nullptr;
    },
    [](utbx::tool_content_view*) { ++g_lazy.releases; },
    [](const utbx::tool_content_view*) -> LONG { return 6; },
    [](const utbx::tool_content_view*) -> std::wstring { return L"From Content"; },
    [](const utbx::tool_content_view*) -> std::wstring { return L"Described"; },
    [](lazy_tool_record& record, const std::wstring& key, VARIANT* value) -> HRESULT {
        VariantInit(value);
        value->vt = VT_BSTR;
        // Joins the key and the record's tool name, so "attributes" asked of "Clip" gives
        // "attributes@Clip" and proves that both reached the service.
        value->bstrVal = SysAllocString((key + L"@" + record.tool_name).c_str());
        return S_OK;
    },
};

class LazyToolNameTest : public CountedTest {
protected:
    void SetUp() override
    {
        CountedTest::SetUp();
        // The counters are global, so they are reset before each test installs the fakes.
        g_lazy = {};
        SetLazyToolRecordServices(&fake_services);
    }
    void TearDown() override
    {
        // Names made inside a test body are gone by now, so their releases have already gone
        // through the fakes.
        SetLazyToolRecordServices(nullptr);
        CountedTest::TearDown();
    }
    com_ptr<IGPToolName> make(const wchar_t* category)
    {
        // The com_ptr takes the first reference to the zero-count object. A null category is
        // allowed and reads back as an empty string.
        CComObject<GPToolName>* lazy = CreateLazyToolName(toolbox.as<IWerkbinName>().get(), L"Clip", category);
        EXPECT_NE(lazy, nullptr);
        return com_ptr<IGPToolName>(static_cast<IGPToolName*>(lazy));
    }
    // Created together with the fixture object, so it exists before SetUp and is released after
    // TearDown.
    com_ptr<IName> toolbox = toolbox_name();
};

TEST_F(LazyToolNameTest, ReadsTheContentOnceAndGivesItsUseBack)
{
    {
        com_ptr<IGPToolName> lazy = make(nullptr);
        EXPECT_EQ(g_lazy.loads, 0) << "nothing is loaded before it is needed";
        unique_bstr display, description, category;
        EXPECT_EQ(lazy->get_DisplayName(display.put()), S_OK);
        EXPECT_EQ(lazy->get_Description(description.put()), S_OK);
        EXPECT_EQ(lazy->get_Category(category.put()), S_OK);
        EXPECT_EQ(wide(display.get()), L"From Content");
        EXPECT_EQ(wide(description.get()), L"Described");
        EXPECT_EQ(wide(category.get()), L"");
        LONG kind = 0;
        EXPECT_EQ(lazy->get_ToolType(&kind), S_OK);
        EXPECT_EQ(kind, 6);
        // The type comes from the content, so it cannot be set while the name is lazy.
        EXPECT_EQ(lazy->put_ToolType(3), E_FAIL);
        // Display name, description and type were all read by now, and they shared a single load.
        EXPECT_EQ(g_lazy.loads, 1);

        void* handle = nullptr;
        EXPECT_EQ(lazy->QueryInterface(IID_tool_content_handle, &handle), S_OK);
        // The handle is the content pointer itself. It is not a counted interface, so the test
        // does not release it.
        EXPECT_EQ(handle, fake_content);
        com_ptr<IGPToolLocalizeImpl> localize;
        // The reverse of a plain name, which offers this interface and refuses the property set.
        EXPECT_EQ(lazy->QueryInterface(uuidof<IGPToolLocalizeImpl>(), localize.put_void()), E_NOTIMPL);
        com_ptr<IPropertySet> properties = lazy.as<IPropertySet>();
        ASSERT_TRUE(properties);
        unique_variant value;
        EXPECT_EQ(properties->GetProperty(bstr(L"attributes").get(), value.put()), S_OK);
        EXPECT_EQ(wide(value.get()->bstrVal), L"attributes@Clip");
        // The fake service does not return this code, so the empty key is refused before the
        // service is called.
        EXPECT_EQ(properties->GetProperty(bstr(L"").get(), value.put()), E_INVALIDARG);

        // Saving copies the content into the fields; a new toolbox name makes it plain.
        EXPECT_EQ(lazy.as<IPersistStream>()->Save(memory_stream().get(), TRUE), S_OK);
        // Saving leaves the name lazy: the content stays in use until the toolbox changes.
        EXPECT_EQ(g_lazy.releases, 0);
        EXPECT_EQ(lazy->putref_ToolboxName(nullptr), S_OK);
        EXPECT_EQ(g_lazy.releases, 1);
        EXPECT_FALSE(lazy.as<IPropertySet>());
        display.reset();
        EXPECT_EQ(lazy->get_DisplayName(display.put()), S_OK);
        // The content has been given back, so this text comes from the field that the save filled.
        EXPECT_EQ(wide(display.get()), L"From Content");
        EXPECT_EQ(lazy->put_ToolType(3), S_OK);
    }
    // The object has been destroyed by now, and the count is still 1: content given back earlier
    // is not given back a second time.
    EXPECT_EQ(g_lazy.releases, 1);

    // Dropped with the object; content that cannot be loaded reads as kind 0.
    g_lazy = {};
    g_lazy.loadable = false;
    {
        com_ptr<IGPToolName> lazy = make(L"Set");
        // Starts at 5 so that the 0 below is known to have been written by the getter.
        LONG kind = 5;
        EXPECT_EQ(lazy->get_ToolType(&kind), S_OK);
        EXPECT_EQ(kind, 0);
        unique_bstr category;
        EXPECT_EQ(lazy->get_Category(category.put()), S_OK);
        // The category was passed in when the name was made, so it does not depend on the content.
        EXPECT_EQ(wide(category.get()), L"Set");
    }
    EXPECT_EQ(g_lazy.releases, 0) << "nothing was loaded, nothing is given back";
    g_lazy.loadable = true;
    {
        com_ptr<IGPToolName> lazy = make(nullptr);
        LONG kind = 0;
        lazy->get_ToolType(&kind);
    }
    // The counters were not reset after the previous block, where releases stayed 0, so this one
    // comes from destroying the name that had loaded its content.
    EXPECT_EQ(g_lazy.releases, 1);
}

// ---- the localized file -----------------------------------------------------------------------

// Only the last component of a stored localized file names the file, which is looked for as
// <name>.xml under the help folders: the broken one placed there is found (and its read
// fails) whatever folders the stored value names; nothing outside is ever read.
TEST_F(GPToolNameTest, TheLocalizedFileIsLookedUpByItsLastComponentOnly)
{
    const system_test::scratch_folder folder;
    // Resolves links in the scratch path, so the paths built from it are in their final form.
    const fs::path root = fs::canonical(folder.path());
    fs::create_directories(root / "help" / "Toolboxes");
    fs::create_directories(root / "outside");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before it is looked up. Its text is broken on purpose: a file that is found gives a failure,
    // one that is not found gives success without a localizer.
    std::ofstream(root / "help" / "Toolboxes" / "Strings.xml") << "<not xml";
    // What "." and ".." would name once given the extension.
    std::ofstream(root / "help" / "Toolboxes" / "..xml") << "<not xml";
    std::ofstream(root / "outside" / "Elsewhere.xml") << "<not xml";
    const std::wstring help = text::from_utf8((root / "help").string());
    // Set for the whole process, and removed again at the end of the test.
    SetEnvironmentVariableW(L"VORN_HELP_DIRS", help.c_str());

    struct Case {
        const char* label;
        std::wstring stored;
        bool found;
    };
    const std::wstring outside = text::from_utf8((root / "outside" / "Elsewhere").string());
    // Traced: the Windows path ends in Strings.tbx, whose extension gives way to .xml, so
    // Strings.xml is found. "Strings/" finds it too, as the trailing separator is dropped. For "."
    // the file ..xml does exist in the help folder, so a result of not found shows that the
    // component itself is refused.
    const Case cases[] = {
        {"plain base name", L"Strings", true},
        {"stored Windows path", L"C:\\Program Files\\x\\Strings.tbx", true},
        {"stored relative climb", L"../../Strings", true},
        {"absolute path outside the help folders", outside, false},
        {"a climb alone", L"..", false},
        {"the folder itself", L".", false},
        {"a climb after a folder", L"sub/..", false},
        {"a trailing separator", L"Strings/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        com_ptr<IUnknown> localizer;
        const HRESULT hr = GPToolName::LoadLocalizer(L"Clip", c.stored, localizer.put());
        // Reads the wrong way round at first sight: a failure means that the broken file was found
        // and parsed.
        EXPECT_EQ(FAILED(hr), c.found) << std::hex << hr;
        EXPECT_FALSE(localizer);
    }

    // Through the object: nothing found gives S_FALSE and no localizer.
    name->put_LocalizedFile(bstr(L"../outside/Elsewhere").get());
    com_ptr<IUnknown> localizer;
    EXPECT_EQ(name->get_Localizer(localizer.put()), S_FALSE);
    EXPECT_FALSE(localizer);

    SetEnvironmentVariableW(L"VORN_HELP_DIRS", nullptr);
}

// ---- the class-object map ---------------------------------------------------------------------

TEST_F(GPToolNameTest, ClassObjectMapServesTheRealClass)
{
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_GPToolName, IID_IClassFactory, factory.put_void()), S_OK);
    // Serves as an arbitrary outer object; the factory must turn down aggregation whatever it is
    // given.
    com_ptr<IUnknown> outer = adopt<IUnknown>((new TestToolboxName(nullptr))->unknown());
    // Starts non-null so that the check below proves the factory clears the result when it
    // refuses.
    void* refused = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, &refused), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);

    com_ptr<IGPToolName> made;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IGPToolName, made.put_void()), S_OK);
    // The factory hands over one reference, so one more makes 2. A higher number would mean a
    // leaked reference from creation; the Release below restores the balance.
    EXPECT_EQ(made->AddRef(), 2u) << "the caller's reference is the only one";
    made->Release();
    com_ptr<IPersistStream> persist = made.as<IPersistStream>();
    ASSERT_TRUE(persist);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPToolName);
    LONG kind = 0, id = 0;
    EXPECT_EQ(made->get_ToolType(&kind), S_OK);
    EXPECT_EQ(made.as<IGPToolID>()->get_ToolID(&id), S_OK);
    // The values of a name that nobody has filled in: type 1 and ID -1.
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(id, -1);
}

}  // namespace
