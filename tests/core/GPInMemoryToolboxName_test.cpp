/*
 * Checks the name object that stands for an in-memory toolbox by the class identifier text of a
 * function factory. The tests build names with new_name and read them back with name_text, taking
 * them through binary streams, XML, opening and conversion for older documents. Opening turns the
 * identifier into a toolbox whose tools come from that factory. The conversion test replaces the
 * workspace factory class with FolderFactory and points the install folder at a scratch directory,
 * so it must set that environment variable before its first conversion.
 */
#include "core/GPInMemoryToolboxName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "core/GPToolName.h"
#include "core/WerkbinName.h"
#include "function_fakes.h"
#include "host/framework/GPSampleFunctionFactory.h"
#include "host/framework/ObjectStream.h"
#include "host/qorebase/Stream.h"
#include "platform/environment.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace {

using namespace core_test;
namespace fs = std::filesystem;

const wchar_t sample_factory_text[] = L"{13D3E246-7508-4570-AE6C-D590E51B0A1B}";

// Failures are reported with EXPECT because the ASSERT macros of GoogleTest need a function that
// returns void. When creation fails the caller gets an empty pointer, and the guard keeps put_Name
// from being called on it.
com_ptr<IDatasetName> new_name(const std::wstring& text)
{
    com_ptr<IDatasetName> name = make_framework<IDatasetName>(CLSID_GPInMemoryToolboxName);
    EXPECT_TRUE(name);
    if (name) {
        EXPECT_EQ(name->put_Name(bstr(text).get()), S_OK);
    }
    return name;
}

// Takes any interface of an object and asks it for IDatasetName, so names read back as plain
// IUnknown can be compared too. An object without that interface fails the expectation, since the
// short circuit skips get_Name.
std::wstring name_text(IUnknown* object)
{
    com_ptr<IDatasetName> name = com_ptr<IUnknown>(object).as<IDatasetName>();
    unique_bstr text;
    EXPECT_TRUE(name && SUCCEEDED(name->get_Name(text.put())));
    return wide(text.get());
}

// Wraps the target in an object stream that carries a document version, which is how a Save learns
// what kind of document it writes into. The target is set first, and bytes written to the wrapper
// are looked for there afterwards.
com_ptr<IStream> document_stream(LONG document_version, IStream* target)
{
    com_ptr<IObjectStream> stream = make_framework<IObjectStream>(CLSID_ObjectStream);
    EXPECT_EQ(stream->putref_Stream(target), S_OK);
    EXPECT_EQ(stream.as<IDocumentVersion>()->put_DocumentVersion(document_version), S_OK);
    // The local pointer gives up its reference on return, so the returned one has to hold a
    // reference of its own.
    return com_ptr<IStream>(static_cast<IStream*>(stream.get()));
}

class GPInMemoryToolboxNameTest : public CountedTest {};

TEST_F(GPInMemoryToolboxNameTest, StreamRoundTripsAndRefusesNewerVersions)
{
    com_ptr<IDatasetName> name = new_name(sample_factory_text);
    com_ptr<IPersistStream> persist = name.as<IPersistStream>();
    // IsDirty answers S_OK for changed and S_FALSE for unchanged. Setting the name in new_name has
    // made the object dirty, and the save with TRUE as its second argument clears that state.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(persist->Save(stream.get(), TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    std::vector<BYTE> bytes = bytes_of(stream.get());
    // The size is checked with ASSERT because the next lines index the first two bytes.
    ASSERT_GE(bytes.size(), 2u);
    // The stream opens with the bytes 1 and 0, which is the value 1 as a little-endian 16-bit
    // number. The refusal below changes just the first of them.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);

    com_ptr<IDatasetName> loaded = make_framework<IDatasetName>(CLSID_GPInMemoryToolboxName);
    // No seek stands between the save and this load, so the position at which bytes_of leaves the
    // stream matters here.
    ASSERT_EQ(loaded.as<IPersistStream>()->Load(stream.get()), S_OK);
    EXPECT_EQ(name_text(loaded.get()), sample_factory_text);

    // Only the leading number changes, from 1 to 2, while the rest stays a valid name, so E_FAIL
    // can come from nothing but that number.
    bytes[0] = 2;
    EXPECT_EQ(loaded.as<IPersistStream>()->Load(stream_of(bytes).get()), E_FAIL);
    // Dropping the last byte and putting the leading 1 back leaves the cut-off name as the sole
    // reason to fail. Any failure code is accepted here.
    bytes.resize(bytes.size() - 1);
    bytes[0] = 1;
    EXPECT_TRUE(FAILED(loaded.as<IPersistStream>()->Load(stream_of(bytes).get()))) << "a short name";

    // Documents before version 4 cannot hold the name.
    com_ptr<IStream> old = memory_stream();
    // The refusal has to come before the first write: the empty target on the next line shows that
    // no half-written name reaches the document.
    EXPECT_EQ(persist->Save(document_stream(205, old.get()).get(), TRUE), E_UNEXPECTED);
    EXPECT_TRUE(bytes_of(old.get()).empty());
}

TEST_F(GPInMemoryToolboxNameTest, XmlFormHoldsTheNameOnlyWhenThereIsOne)
{
    com_ptr<IXMLSerializer> serializer = make_framework<IXMLSerializer>(CLSID_XMLSerializer);
    // The two rounds cover a set and an empty name. Both must survive the round trip, though the
    // empty one leaves no trace in the XML.
    for (const std::wstring& text : {std::wstring(sample_factory_text), std::wstring()}) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        com_ptr<IDatasetName> name = new_name(text);
        unique_bstr xml;
        ASSERT_EQ(serializer->WriteObjectToString(name.get(), nullptr, nullptr, xml.put()), S_OK);
        const std::wstring written = wide(xml.get());
        EXPECT_NE(written.find(L"WerkbinName"), std::wstring::npos);
        // Both sides are truth values: with the identifier the Name element must be found, and
        // with the empty text it must be missing. Reading the XML without that element must still
        // give an empty name.
        EXPECT_EQ(written.find(L"name=\"Name\"") != std::wstring::npos, !text.empty());
        com_ptr<IUnknown> read;
        ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, read.put()), S_OK);
        EXPECT_EQ(name_text(read.get()), text);
    }
}

TEST_F(GPInMemoryToolboxNameTest, OpenBuildsTheToolboxOnlyFromAFunctionFactoryOfTheProcess)
{
    // Only text that cannot be parsed as an identifier makes Open fail. A well-formed identifier
    // that yields no function factory still opens a toolbox, just one with 0 tools, so callers
    // can't take S_OK as proof that the factory exists.
    const struct {
        const char* name;
        std::wstring text;
        HRESULT result;
        std::size_t tools;
    } rows[] = {
        {"the sample factory", sample_factory_text, S_OK, 1},
        {"a class that is not in the process", L"{5E4D3C2B-1A09-4F8E-9D7C-6B5A49382716}", S_OK, 0},
        {"a class that is no function factory", L"{588E5A11-D09B-11D1-AA7C-00C04FA33A15}", S_OK, 0},
        {"no class identifier", L"not an identifier", E_FAIL, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        com_ptr<IDatasetName> name = new_name(row.text);
        com_ptr<IUnknown> opened;
        EXPECT_EQ(name.as<IName>()->Open(opened.put()), row.result);
        // A failed Open must leave the out pointer empty, and there is no toolbox to count tools
        // in.
        if (FAILED(row.result)) {
            EXPECT_FALSE(opened);
            continue;
        }
        com_ptr<IWerkbin> toolbox = opened.as<IWerkbin>();
        ASSERT_TRUE(toolbox);
        ASSERT_TRUE(opened.as<IGPInMemoryToolbox>());
        com_ptr<IEnumGPToolName> names;
        ASSERT_EQ(toolbox->get_ToolNames(names.put()), S_OK);
        std::size_t count = 0;
        com_ptr<IGPToolName> tool_name;
        while (names->Next(tool_name.put()) == S_OK)
            ++count;
        EXPECT_EQ(count, row.tools);
    }
}

TEST_F(GPInMemoryToolboxNameTest, NameAnswersAsAToolboxName)
{
    com_ptr<IDatasetName> name = new_name(sample_factory_text);
    LONG type = 0;
    EXPECT_EQ(name->get_Type(&type), S_OK);
    EXPECT_EQ(type, vorn_dataset_type_toolbox);
    unique_bstr text;
    EXPECT_EQ(name->get_Category(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Toolbox");
    // S_FALSE counts as success in COM, so a caller that tests with SUCCEEDED does not notice that
    // the category stays as it is.
    EXPECT_EQ(name->put_Category(bstr(L"x").get()), S_FALSE);
    com_ptr<IWorkspaceName> workspace;
    EXPECT_EQ(name->get_WorkspaceName(workspace.put()), S_FALSE);
    com_ptr<IWerkbinNameImpl> impl = name.as<IWerkbinNameImpl>();
    // Until a display name is set, the name itself is answered in its place.
    EXPECT_EQ(impl->get_DisplayName(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), sample_factory_text);
    EXPECT_EQ(impl->put_DisplayName(bstr(L"Shown").get()), S_OK);
    EXPECT_EQ(impl->get_DisplayName(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Shown");
    // The path name still follows the name after the display name has become "Shown", so the two
    // are kept apart.
    EXPECT_EQ(name.as<IWerkbinName>()->get_PathName(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), sample_factory_text);

    com_ptr<IDocumentVersionSupport> versions = name.as<IDocumentVersionSupport>();
    for (LONG version = 0; version <= 5; ++version) {
        // Starting from VARIANT_TRUE means that versions 0 to 3 pass only if the method really
        // writes VARIANT_FALSE.
        VARIANT_BOOL supported = VARIANT_TRUE;
        EXPECT_EQ(versions->IsSupportedAtVersion(version, &supported), S_OK);
        EXPECT_EQ(supported, version >= 4 ? VARIANT_TRUE : VARIANT_FALSE) << version;
    }
}

// The library's workspace factory, as far as the conversion asks it.
class FolderFactory final : public runtime_test::fake_object<IWorkspaceFactory> {
public:
    // The methods answering E_NOTIMPL are there because the interface demands them; the conversion
    // gets its workspace name from GetWorkspaceName alone.
    STDMETHODIMP Open(IPropertySet*, HWND, IWorkspace**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFromFile(BSTR, HWND, IWorkspace**) override { return E_NOTIMPL; }
    STDMETHODIMP Create(BSTR, BSTR, IPropertySet*, HWND, IWorkspaceNameInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP ContainsWorkspace(BSTR, IFileNames*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // The path is recorded before the arguments are checked, so even a refused question shows up
    // in asked. A null file name list is answered with E_POINTER, which obliges the conversion to
    // pass one. QueryInterface gives the caller its own reference, so the result outlives the
    // local pointer.
    STDMETHODIMP GetWorkspaceName(BSTR path, IFileNames* names, IWorkspaceNameInfo** name) override
    {
        asked.push_back(wide(path));
        *name = nullptr;
        if (names == nullptr)
            return E_POINTER;
        com_ptr<IWorkspaceName> made = CreateWorkspaceName();
        made->put_PathName(path);
        return made->QueryInterface(uuidof<IWorkspaceNameInfo>(), reinterpret_cast<void**>(name));
    }
    STDMETHODIMP GetFactoryClassID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP IsWorkspace(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionPropertiesFromPath(BSTR, IPropertySet**) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceDescription(VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP Copy(IWorkspaceNameInfo*, IWorkspaceNameInfo*, IWorkspaceNameInfo**, VARIANT_BOOL*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Move(IWorkspaceNameInfo*, IWorkspaceNameInfo*, VARIANT_BOOL*) override { return E_NOTIMPL; }

    std::vector<std::wstring> asked;
};

// The conversion's file lies in the install resources, which the process finds once: the
// install folder is this test's own from its first question on.
TEST_F(GPInMemoryToolboxNameTest, ModelToolsNameConvertsToTheSystemToolboxFileFromVersion206)
{
    system_test::scratch_folder install;
    const fs::path folder = install.path() / "Resources" / "LumToolBox" / "Toolboxes";
    fs::create_directories(folder);
    SetEnvironmentVariableW(L"VORN_INSTALL_DIR", text::from_utf8(install.path().string()).c_str());
    auto* factory = new FolderFactory();
    // Each creation of the class hands out this same object with one more reference. The test
    // keeps its first reference until the Release at the end, so it can read asked after the
    // conversion has let go of the factory.
    runtime_test::registered_class factory_class(CLSID_ToolboxWorkspaceFactory, [factory] {
        factory->AddRef();
        return factory->unknown();
    });

    com_ptr<IDocumentVersionSupport> model_tools = new_name(model_tools_factory_clsid_text).as<IDocumentVersionSupport>();
    com_ptr<IDocumentVersionSupport> other = new_name(sample_factory_text).as<IDocumentVersionSupport>();
    com_ptr<IUnknown> converted;
    // No file yet.
    EXPECT_EQ(model_tools->ConvertToSupportedObject(209, converted.put()), S_OK);
    EXPECT_FALSE(converted);

    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next call. One character of content is enough for the conversion to accept it.
    std::ofstream(folder / "Model Tools.tbx") << "x";
    EXPECT_EQ(model_tools->ConvertToSupportedObject(205, converted.put()), S_OK);
    EXPECT_FALSE(converted) << "too old";
    EXPECT_EQ(other->ConvertToSupportedObject(209, converted.put()), S_OK);
    EXPECT_FALSE(converted) << "another factory";
    // Neither the missing file, the old version nor the other factory may get as far as asking for
    // a workspace name.
    EXPECT_TRUE(factory->asked.empty());

    // The identifier compares without regard to case.
    std::wstring lower = model_tools_factory_clsid_text;
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    com_ptr<IDocumentVersionSupport> lower_case = new_name(lower).as<IDocumentVersionSupport>();
    // Version 206 is the lowest that converts, right above the 205 refused before.
    ASSERT_EQ(lower_case->ConvertToSupportedObject(206, converted.put()), S_OK);
    ASSERT_TRUE(converted);
    // The file's path is split in two: the file name with its extension becomes the name, and the
    // folder becomes the path of the workspace name.
    EXPECT_EQ(name_text(converted.get()), L"Model Tools.tbx");
    CLSID clsid{};
    EXPECT_EQ(converted.as<IPersistStream>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_WerkbinName);
    com_ptr<IWorkspaceName> workspace;
    ASSERT_EQ(converted.as<IDatasetName>()->get_WorkspaceName(workspace.put()), S_OK);
    unique_bstr path;
    ASSERT_EQ(workspace->get_PathName(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), text::from_utf8(folder.string()));
    // Comparing the whole vector also shows that the successful conversion asked exactly once.
    EXPECT_EQ(factory->asked, std::vector<std::wstring>{text::from_utf8(folder.string())});

    // The variable belongs to the whole process, so it is removed again before other tests run.
    SetEnvironmentVariableW(L"VORN_INSTALL_DIR", nullptr);
    factory->Release();
}

}  // namespace
