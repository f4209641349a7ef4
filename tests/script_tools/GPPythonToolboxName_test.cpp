// The Python toolbox name over real ".pyt" files: the stored path forms, the display name
// and validity from one label load, the version answers, the conversion to a ".tbx" name,
// the XML form, and names listed by a folder workspace that open their toolbox.
#include "script_tools/GPPythonToolboxName.h"

#include "host/framework/ObjectStream.h"
#include "python_toolbox_fixture.h"

namespace python_toolbox_test {

namespace {

// Makes an empty name through the framework and sets its path. The file need not exist yet, and
// some tests create it later on purpose. EXPECT is used because GoogleTest's ASSERT macros cannot
// be used in a function that returns a value, so a failed creation is recorded and a null pointer
// goes back to the caller.
com_ptr<IGPPythonToolboxName> name_of(const fs::path& path)
{
    com_ptr<IGPPythonToolboxName> name = make_framework<IGPPythonToolboxName>(CLSID_GPPythonToolboxName);
    EXPECT_TRUE(name);
    if (name) {
        EXPECT_EQ(name->put_PathName(bstr(wide(path)).get()), S_OK);
    }
    return name;
}

// Asking for the display name can run the module, because it loads the label on first use even
// without the environment setting. A test that counts on nothing having been loaded must therefore
// not call this earlier. Pass the expected result code when the module is meant to fail.
std::wstring display_name(IUnknown* name, HRESULT expected = S_OK)
{
    unique_bstr text;
    EXPECT_EQ(com_ptr<IUnknown>(name).as<IWerkbinNameImpl>()->get_DisplayName(text.put()), expected);
    return wide(text.get());
}

// The value starts as VARIANT_TRUE, so an answer of VARIANT_FALSE must have been written by the
// getter.
VARIANT_BOOL validity(IUnknown* name, HRESULT expected = S_OK)
{
    VARIANT_BOOL valid = VARIANT_TRUE;
    EXPECT_EQ(com_ptr<IUnknown>(name).as<IWerkbinNameImpl>()->get_IsValid(&valid), expected);
    return valid;
}

std::wstring path_of(IUnknown* name)
{
    unique_bstr text;
    EXPECT_EQ(com_ptr<IUnknown>(name).as<IWerkbinName>()->get_PathName(text.put()), S_OK);
    return wide(text.get());
}

com_ptr<IStream> memory_stream()
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    return stream;
}

// Save, Load and the raw reads move the position of the one shared stream. Without going back to
// offset 0, the next reader would start behind the data it needs.
void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// Fixes the two environment variables that these tests depend on. GoogleTest builds a new fixture
// for each test, so a test can override the label setting in a scope of its own.
class GPPythonToolboxNameTest : public PythonToolboxTest {
protected:
    // The install folder lies below the test's own folder, so a test can put a file among the
    // system toolboxes without touching a real install. The base class is built first, which is
    // why folder() can be used in these initializers. Labels start with no value, the state in
    // which a validity check runs no module.
    GPPythonToolboxNameTest()
        : m_install(L"VORN_INSTALL_DIR", wide(folder() / "install").c_str()), m_labels(L"VORN_LOAD_PYTHON_TOOLBOX_LABELS", nullptr)
    {
    }

    system_test::scoped_variable m_install;
    system_test::scoped_variable m_labels;
};

// A path below the install's system toolboxes is stored from "Toolboxes" on:
// install/Resources/LumToolBox/Toolboxes/Analysis/Tools.pyt becomes Toolboxes\Analysis\Tools.pyt.
// Loading has to rebuild the full path from that, while a path anywhere else is stored and read
// back whole.
TEST_F(GPPythonToolboxNameTest, TheStoredPathIsTheToolboxesFormOnlyInTheSystemToolboxesFolder)
{
    const fs::path system = folder() / "install" / "Resources" / "LumToolBox" / "Toolboxes" / "Analysis";
    const struct {
        const char* name;
        fs::path folder;
        std::wstring stored;
    } rows[] = {
        {"in the install's system toolboxes", system, L"Toolboxes\\Analysis\\Tools.pyt"},
        {"anywhere else", folder() / "mine", wide(folder() / "mine" / "Tools.pyt")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path pyt = place("Tools.pyt", {}, row.folder);
        com_ptr<IGPPythonToolboxName> name = name_of(pyt);
        com_ptr<IStream> stream = memory_stream();
        ASSERT_EQ(name.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
        rewind(stream.get());
        // This fixes the layout of the stream: first a SHORT with the version, then the path as a
        // string. Documents already saved depend on this order.
        SHORT version = 0;
        ASSERT_EQ(AfStreamRead(stream.get(), &version), S_OK);
        EXPECT_EQ(version, 1);
        unique_bstr stored;
        ASSERT_EQ(ReadString(stream.get(), stored.put()), S_OK);
        EXPECT_EQ(wide(stored.get()), row.stored);
        // The held workspace name keeps its full path after the save.
        com_ptr<IWorkspaceName> workspace_name;
        ASSERT_EQ(name.as<IDatasetName>()->get_WorkspaceName(workspace_name.put()), S_OK);
        unique_bstr workspace_path;
        workspace_name->get_PathName(workspace_path.put());
        EXPECT_EQ(wide(workspace_path.get()), wide(row.folder));

        rewind(stream.get());
        com_ptr<IDatasetName> loaded = make_framework<IDatasetName>(CLSID_GPPythonToolboxName);
        ASSERT_EQ(loaded.as<IPersistStream>()->Load(stream.get()), S_OK);
        EXPECT_EQ(path_of(loaded.get()), wide(pyt));
        unique_bstr file;
        ASSERT_EQ(loaded->get_Name(file.put()), S_OK);
        EXPECT_EQ(wide(file.get()), L"Tools.pyt");
        // S_FALSE is the IPersistStream answer for an object without unsaved changes, so loading
        // must not leave the name marked as changed.
        EXPECT_EQ(loaded.as<IPersistStream>()->IsDirty(), S_FALSE);
    }
}

TEST_F(GPPythonToolboxNameTest, AStreamOfANewerVersionIsRefused)
{
    com_ptr<IGPPythonToolboxName> name = name_of(place("Tools.pyt"));
    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(name.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
    rewind(stream.get());
    const SHORT newer = 2;
    // Overwrites just the leading SHORT, version 1, and leaves the saved path behind it intact.
    // The refusal can then come from the version alone and not from a damaged stream.
    ASSERT_EQ(stream->Write(&newer, sizeof newer, nullptr), S_OK);
    rewind(stream.get());
    com_ptr<IDatasetName> loaded = make_framework<IDatasetName>(CLSID_GPPythonToolboxName);
    EXPECT_EQ(loaded.as<IPersistStream>()->Load(stream.get()), E_FAIL);
}

TEST_F(GPPythonToolboxNameTest, TheDisplayNameIsTheLabelOrTheFileName)
{
    EXPECT_EQ(display_name(name_of(place("Tools.pyt")).get()), L"Demo Tools");
    EXPECT_EQ(display_name(name_of(place("NoLabel.pyt")).get()), L"NoLabel");
    // The second argument is the file name the copy gets. "Upper.PYT" gives "Upper", so the
    // extension is cut off whatever its case.
    EXPECT_EQ(display_name(name_of(place("NoLabel.pyt", "Upper.PYT")).get()), L"Upper");
}

TEST_F(GPPythonToolboxNameTest, TheLabelIsLoadedOnceAlsoAfterAFailedLoad)
{
    com_ptr<IGPPythonToolboxName> name = name_of(place("Raising.pyt"));
    // The display name comes first because it loads the module even without the setting. This uses
    // up the one attempt: the error is returned here, and the later calls answer S_OK from what
    // was remembered.
    display_name(name.get(), E_FAIL);
    EXPECT_EQ(validity(name.get()), VARIANT_FALSE) << "a failed load leaves the name invalid";
    EXPECT_EQ(display_name(name.get()), L"Raising") << "not tried again";
}

TEST_F(GPPythonToolboxNameTest, AValidityCheckLoadsNothingForADeletedFileOrWithoutTheSetting)
{
    const fs::path pyt = folder() / "Tools.pyt";
    // The name is made while its file does not exist, and the same object is kept until the file
    // is there. A new object would say nothing about whether the earlier check had used up the
    // load.
    com_ptr<IGPPythonToolboxName> gone = name_of(pyt);
    {
        // The setting is on in this block only, so the missing file, not a missing setting, is
        // what keeps the check from loading. The checks further down need it off again.
        system_test::scoped_variable labels(L"VORN_LOAD_PYTHON_TOOLBOX_LABELS", L"1");
        EXPECT_EQ(validity(gone.get()), VARIANT_FALSE);
    }
    place("Tools.pyt");
    // Had the check loaded anything, the label would not be loaded now.
    EXPECT_EQ(display_name(gone.get()), L"Demo Tools");

    // Without the setting a module that cannot load still counts as valid: nothing ran.
    com_ptr<IGPPythonToolboxName> unchecked = name_of(place("Raising.pyt"));
    EXPECT_EQ(validity(unchecked.get()), VARIANT_TRUE);
    // With it, the check loads the module and its failure is returned.
    com_ptr<IGPPythonToolboxName> checked = name_of(place("Raising.pyt", "Checked.pyt"));
    system_test::scoped_variable labels(L"VORN_LOAD_PYTHON_TOOLBOX_LABELS", L"true");
    validity(checked.get(), E_FAIL);
    EXPECT_EQ(validity(checked.get()), VARIANT_FALSE);
    com_ptr<IGPPythonToolboxName> loads = name_of(place("Tools.pyt", "Loads.pyt"));
    EXPECT_EQ(validity(loads.get()), VARIANT_TRUE);
}

TEST_F(GPPythonToolboxNameTest, DocumentVersionsBeforeFiveCannotHoldTheName)
{
    com_ptr<IDocumentVersionSupport> support = name_of(place("Tools.pyt")).as<IDocumentVersionSupport>();
    // Runs across the limit: 4 is still refused and 5 is the first version accepted. An
    // unsupported version is a normal answer, so the call itself returns S_OK throughout.
    for (LONG version = 0; version <= 6; ++version) {
        SCOPED_TRACE(version);
        VARIANT_BOOL supported = VARIANT_TRUE;
        ASSERT_EQ(support->IsSupportedAtVersion(version, &supported), S_OK);
        EXPECT_EQ(supported, version >= 5 ? VARIANT_TRUE : VARIANT_FALSE);
    }
}

TEST_F(GPPythonToolboxNameTest, ANameConvertsToTheTbxOnlyWhenThePytIsGoneAndTheTbxIsThere)
{
    // The first row meets all the conditions and each other row breaks one or more: a .pyt that is
    // still there, a .tbx that is missing, or a version of 205 instead of 209.
    const struct {
        const char* name;
        bool pyt;
        bool tbx;
        LONG version;
        bool converted;
    } rows[] = {
        {"the pyt is gone, the tbx is there", false, true, 209, true},
        {"both are there", true, true, 209, false},
        {"neither is there", false, false, 209, false},
        {"an older document", false, true, 205, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row works in a folder named after it, so files placed for one row cannot change the
        // outcome of another.
        const fs::path where = folder() / row.name;
        fs::create_directories(where);
        // The name is made before the files are placed, so the conversion has to look at the disk
        // when it is called and not rely on what was there when the path was set.
        com_ptr<IGPPythonToolboxName> name = name_of(where / "Tools.pyt");
        if (row.pyt)
            place("Tools.pyt", {}, where);
        // The text is no toolbox at all. The conversion needs the .tbx to exist but does not open
        // it.
        if (row.tbx)
            write(std::string(row.name) + "/Tools.tbx", "not read");
        com_ptr<IUnknown> converted;
        ASSERT_EQ(name.as<IDocumentVersionSupport>()->ConvertToSupportedObject(row.version, converted.put()), S_OK);
        // A name that is not converted gives S_OK with a null object, so callers must test the
        // pointer and not just the result code.
        ASSERT_EQ(static_cast<bool>(converted), row.converted);
        if (!converted)
            continue;
        com_ptr<IDatasetName> toolbox_name = converted.as<IDatasetName>();
        ASSERT_TRUE(toolbox_name);
        CLSID clsid{};
        ASSERT_EQ(converted.as<IPersistStream>()->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_WerkbinName);
        unique_bstr file;
        ASSERT_EQ(toolbox_name->get_Name(file.put()), S_OK);
        EXPECT_EQ(wide(file.get()), L"Tools.tbx");
        com_ptr<IWorkspaceName> workspace_name;
        ASSERT_EQ(toolbox_name->get_WorkspaceName(workspace_name.put()), S_OK);
        unique_bstr workspace_path;
        workspace_name->get_PathName(workspace_path.put());
        EXPECT_EQ(wide(workspace_path.get()), wide(where));
    }
}

TEST_F(GPPythonToolboxNameTest, TheXmlFormHoldsOnlyTheFileName)
{
    com_ptr<IXMLSerializer> serializer = make_framework<IXMLSerializer>(CLSID_XMLSerializer);
    com_ptr<IGPPythonToolboxName> name = name_of(place("Tools.pyt"));
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(name.get(), nullptr, nullptr, xml.put()), S_OK);
    const std::wstring written = wide(xml.get());
    EXPECT_NE(written.find(L"WerkbinName"), std::wstring::npos);
    EXPECT_NE(written.find(L"Tools.pyt"), std::wstring::npos);
    // The folder is lost in the XML form, so a name read back from it knows its file but not where
    // that file lies.
    EXPECT_EQ(written.find(wide(folder())), std::wstring::npos) << "no path";

    com_ptr<IDatasetName> empty = make_framework<IDatasetName>(CLSID_GPPythonToolboxName);
    ASSERT_EQ(empty->put_Name(bstr(L"").get()), S_OK);
    ASSERT_EQ(serializer->WriteObjectToString(empty.get(), nullptr, nullptr, xml.put()), S_OK);
    // An empty name is written without its element, so the reader must accept the missing element
    // and give back an empty string instead of failing.
    EXPECT_EQ(wide(xml.get()).find(L"name=\"Name\""), std::wstring::npos);
    com_ptr<IUnknown> read;
    ASSERT_EQ(serializer->ReadObjectFromString(xml.get(), nullptr, nullptr, read.put()), S_OK);
    unique_bstr text;
    ASSERT_EQ(read.as<IDatasetName>()->get_Name(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"");
}

// A folder lists its ".pyt" as Python toolbox names while their path setter opens that
// same folder's workspace again: it gets back the one workspace, and each name opens.
TEST_F(GPPythonToolboxNameTest, AFolderListsNamesThatOpenTheirToolbox)
{
    place("Tools.pyt");
    place("NoLabel.pyt");
    com_ptr<IWorkspace> workspace = open_folder(folder());
    com_ptr<IEnumWerkbinName> names;
    ASSERT_EQ(workspace.as<IToolboxWorkspace>()->get_ToolboxNames(names.put()), S_OK);
    ASSERT_TRUE(names);
    // Collected in a set because the order in which the folder lists its files is not part of what
    // is tested.
    std::set<std::wstring> opened;
    com_ptr<IWerkbinName> name;
    while (names->Next(name.put()) == S_OK && name) {
        ASSERT_TRUE(name.as<IGPPythonToolboxName>());
        com_ptr<IWorkspaceName> workspace_name;
        ASSERT_EQ(name.as<IDatasetName>()->get_WorkspaceName(workspace_name.put()), S_OK);
        com_ptr<IUnknown> reopened;
        ASSERT_EQ(workspace_name.as<IName>()->Open(reopened.put()), S_OK);
        // COM promises equal pointers for one object only when both are asked for IUnknown, so
        // both sides are queried before they are compared.
        EXPECT_EQ(reopened.as<IUnknown>().get(), workspace.as<IUnknown>().get()) << "no second workspace";
        com_ptr<IUnknown> toolbox;
        ASSERT_EQ(name.as<IName>()->Open(toolbox.put()), S_OK) << text::to_utf8(take_error_text());
        ASSERT_TRUE(toolbox.as<IGPPythonToolbox>());
        unique_bstr text;
        ASSERT_EQ(toolbox.as<IDataset>()->get_Name(text.put()), S_OK);
        opened.insert(wide(text.get()));
    }
    EXPECT_EQ(opened, (std::set<std::wstring>{L"NoLabel", L"Tools"}));
}

TEST_F(GPPythonToolboxNameTest, TheToolboxsFullNameNamesItsFileAndWorkspace)
{
    place("Tools.pyt");
    com_ptr<IWerkbin> toolbox;
    ASSERT_EQ(open_toolbox(folder(), L"Tools", toolbox), S_OK);
    com_ptr<IName> full;
    ASSERT_EQ(toolbox.as<IDataset>()->get_FullName(full.put()), S_OK);
    ASSERT_TRUE(full.as<IGPPythonToolboxName>());
    EXPECT_EQ(path_of(full.get()), wide(folder() / "Tools.pyt"));
    unique_bstr file;
    ASSERT_EQ(full.as<IDatasetName>()->get_Name(file.put()), S_OK);
    EXPECT_EQ(wide(file.get()), L"Tools.pyt");
    LONG type = 0;
    ASSERT_EQ(full.as<IDatasetName>()->get_Type(&type), S_OK);
    EXPECT_EQ(type, 17);
    com_ptr<IUnknown> reopened;
    // Opening the full name leads back through the workspace to the toolbox that is already open.
    // A second object for the same file would have its own state, such as its alias and tool list.
    ASSERT_EQ(full->Open(reopened.put()), S_OK);
    EXPECT_EQ(reopened.as<IUnknown>().get(), toolbox.as<IUnknown>().get()) << "the workspace's cached toolbox";
}

}  // namespace

}  // namespace python_toolbox_test
