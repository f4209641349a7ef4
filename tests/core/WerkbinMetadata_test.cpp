// The toolbox metadata: its keys, the toolset list written only on a real change, the
// abstract without markup, a system toolbox's side file, and the localizers of a toolbox's
// localization file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/GPToolName.h"
#include "host/framework/framework_object.h"
#include "host/framework/localizer_interfaces.h"
#include "host/framework/metadata_interfaces.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "test_werkbin.h"

namespace {

using core_test::bstr;
using core_test::wide;
namespace fs = std::filesystem;

// Creates an in-process object by class id. A failure is recorded but does not stop the test, and
// the pointer returned is then empty.
template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

std::wstring property(IPropertySet* metadata, const wchar_t* key)
{
    unique_variant value;
    if (FAILED(metadata->GetProperty(bstr(key).get(), value.get())) || value.get()->vt != VT_BSTR)
        return L"<none>";
    return wide(value.get()->bstrVal);
}

// The variant owns the string it is given and frees it at the end of the scope. The ASSERT leaves
// only this helper, so a test goes on after a failed set.
void set_property(IPropertySet* metadata, const wchar_t* key, const wchar_t* text)
{
    unique_variant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocString(text);
    ASSERT_EQ(metadata->SetProperty(bstr(key).get(), *value.get()), S_OK);
}

// Reads in binary mode so that the result can be compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A workspace that only says its path.
class FolderWorkspace final : public runtime_test::fake_object<IWorkspace> {
public:
    explicit FolderWorkspace(std::wstring path) : m_path(std::move(path)) {}
    // The string is released to the caller, who has to free it; a null string is reported as lack
    // of memory.
    STDMETHODIMP get_WorkspacePath(BSTR* p) override { return (*p = bstr(m_path).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_WorkspaceType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceFactory(IWorkspaceFactory**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetNames(LONG, IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ConnectionProperties(IPropertySet**) override { return E_NOTIMPL; }
    VORN_TEST_WORKSPACE_STUBS()

private:
    std::wstring m_path;
};

// A toolbox with the alias tl and one tool in each of the categories A and B, so its toolset list
// starts as A, B. Side files go to a scratch folder that starts empty.
class WerkbinMetadataTest : public core_test::WerkbinFixture {
protected:
    void SetUp() override
    {
        WerkbinFixture::SetUp();
        box->set_identity(L"Tools", L"/data/Tools.tbx", L"tl");
        add_in(L"One", L"A");
        add_in(L"Two", L"B");
    }
    // Asks the toolbox anew on each call. The toolbox keeps the set it made, so later calls see
    // the changes a test has written into an earlier one.
    com_ptr<IPropertySet> metadata()
    {
        com_ptr<IPropertySet> result;
        EXPECT_EQ(com_ptr<IWerkbin>(box->werkbin()).as<IMetadata>()->get_Metadata(result.put()), S_OK);
        return result;
    }
    HRESULT synchronize() { return com_ptr<IWerkbin>(box->werkbin()).as<IMetadata>()->Synchronize(0, 0); }
    // The "toolset" children of "toolbox/toolsets": their names, and their handles.
    std::vector<std::wstring> listed(std::vector<com_ptr<IUnknown>>* handles = nullptr)
    {
        com_ptr<IMetadataDocument> document = metadata().as<IMetadataDocument>();
        com_ptr<IUnknown> list;
        document->FindElement(bstr(L"toolbox/toolsets").get(), list.put());
        std::vector<std::wstring> names;
        LONG count = 0;
        // A missing list and a failed count both give an empty result, which a comparison with the
        // expected names then reports.
        if (!list || FAILED(document->GetChildCount(list.get(), &count)))
            return names;
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> child;
            document->GetChild(list.get(), i, child.put());
            unique_bstr name;
            document->GetAttribute(child.get(), bstr(L"name").get(), name.put());
            names.push_back(wide(name.get()));
            // The handles let a test later check whether these same elements are still in the
            // document, or rename them in place.
            if (handles != nullptr)
                handles->push_back(child);
        }
        return names;
    }
    // Whether every handle still names an element: the list was not written anew.
    bool kept(IPropertySet* set, const std::vector<com_ptr<IUnknown>>& handles)
    {
        com_ptr<IMetadataDocument> document = com_ptr<IPropertySet>(set).as<IMetadataDocument>();
        for (const auto& handle : handles) {
            unique_bstr name;
            if (document->GetElementName(handle.get(), name.put()) != S_OK)
                return false;
        }
        return true;
    }
    // Edits the document directly, without the toolbox taking part, to give the next Synchronize a
    // list that differs from the real toolsets. There may not be more names than handles, since
    // both are read by the same index.
    void rename_listed(const std::vector<com_ptr<IUnknown>>& handles, std::vector<const wchar_t*> names)
    {
        com_ptr<IMetadataDocument> document = metadata().as<IMetadataDocument>();
        for (std::size_t i = 0; i < names.size(); ++i) {
            unique_variant value;
            value.get()->vt = VT_BSTR;
            value.get()->bstrVal = SysAllocString(names[i]);
            ASSERT_EQ(document->SetElementAttribute(handles[i].get(), bstr(L"name").get(), *value.get()), S_OK);
        }
    }

    // Must stay above metadata_folder, whose initializer reads this path. Members are destroyed in
    // reverse order, so the setting also ends before the folder goes away.
    system_test::scratch_folder folder;
    core_test::ScopedSetting metadata_folder{L"VORN_METADATA_DIR", text::from_utf8(folder.path().string()).c_str()};
};

TEST_F(WerkbinMetadataTest, MadeFromTheTemplateWithTheToolboxKeys)
{
    com_ptr<IPropertySet> made = metadata();
    ASSERT_TRUE(made);
    EXPECT_EQ(property(made.get(), L"dataIdInfo/idCitation/resTitle"), L"Tools");
    EXPECT_EQ(property(made.get(), L"distInfo/distributor/distorFormat/formatName"), L"LumToolbox Toolbox");
    EXPECT_EQ(property(made.get(), L"Vorn/ModDate").size(), 8u);
    EXPECT_EQ(property(made.get(), L"Vorn/ModTime").size(), 6u);
    EXPECT_NE(property(made.get(), L"toolbox/lumToolboxHelpPath"), L"<none>");
    // The alias is an attribute of the toolbox element and not a value under a key, so it is read
    // through the document interface.
    com_ptr<IMetadataDocument> document = made.as<IMetadataDocument>();
    com_ptr<IUnknown> toolbox;
    ASSERT_EQ(document->FindElement(bstr(L"toolbox").get(), toolbox.put()), S_OK);
    unique_bstr text;
    document->GetAttribute(toolbox.get(), bstr(L"alias").get(), text.put());
    EXPECT_EQ(wide(text.get()), L"tl");
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"A", L"B"}));
    EXPECT_EQ(metadata().get(), made.get()) << "made once";
}

TEST_F(WerkbinMetadataTest, TheToolsetListIsWrittenOnlyOnARealChange)
{
    std::vector<com_ptr<IUnknown>> handles;
    listed(&handles);
    // Keeps the first set in hand, so that the old handles are looked up in the document they came
    // from.
    com_ptr<IPropertySet> held = metadata();
    ASSERT_EQ(synchronize(), S_OK);
    EXPECT_TRUE(kept(held.get(), handles)) << "unchanged: not written again";

    // The stored list is now a, b while the toolsets are A, B. The comparison ignores letter case,
    // so nothing is written and the lower-case names survive.
    rename_listed(handles, {L"a", L"b"});
    ASSERT_EQ(synchronize(), S_OK);
    EXPECT_TRUE(kept(held.get(), handles)) << "letter case alone is no change";
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"a", L"b"}));

    // The same two names in another order count as a change. The list is replaced as a whole,
    // which ends the old handles and brings back A, B.
    rename_listed(handles, {L"B", L"A"});
    ASSERT_EQ(synchronize(), S_OK);
    EXPECT_FALSE(kept(held.get(), handles)) << "another order is written whole";
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"A", L"B"}));

    add_in(L"Three", L"C");
    // Brings the toolset map up to date with the third tool, so that Synchronize finds C in it and
    // adds it to the list.
    box->RebuildToolsets();
    ASSERT_EQ(synchronize(), S_OK);
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"A", L"B", L"C"}));
}

TEST_F(WerkbinMetadataTest, RenamingAToolsetRenamesItsListEntry)
{
    core_test::FreshNames names;
    // Called for its effect only: the metadata has to exist before the rename, or there would be
    // no list entry to change.
    metadata();
    com_ptr<IGPToolset> toolset;
    // A is already there from SetUp, so AddToolset answers S_FALSE and hands out the existing
    // toolset. That is how the test gets hold of it.
    ASSERT_EQ(box->impl()->AddToolset(bstr(L"A").get(), toolset.put()), S_FALSE);
    ASSERT_EQ(box->impl()->RenameToolset(toolset.get(), bstr(L"Z").get()), S_OK);
    // Z keeps the first place although it sorts after B, which shows that the entry was renamed
    // and the list was not written again.
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"Z", L"B"})) << "renamed in place until the next update";
}

// Markup is removed when the abstract is read, not when it is stored.
TEST_F(WerkbinMetadataTest, TheAbstractIsReadWithoutMarkup)
{
    const struct {
        const char* name;
        const wchar_t* stored;
        const wchar_t* read;
    } rows[] = {
        {"wrapped", L"<DIV STYLE=\"text-align:Left;\"><DIV><P><SPAN>Buffers &amp; more</SPAN></P></DIV></DIV>", L"Buffers &amp; more"},
        {"no markup", L"Plain text", L"Plain text"},
        {"lone <", L"a < b and c", L"a "},
        {"tag in the middle", L"x<y>z", L"xz"},
    };
    com_ptr<IWerkbin3> third = com_ptr<IWerkbin>(box->werkbin()).as<IWerkbin3>();
    unique_bstr none;
    ASSERT_EQ(third->get_Abstract(none.put()), S_OK);
    EXPECT_EQ(wide(none.get()), L"") << "no abstract yet";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Writes the stored text straight into the metadata, past put_Abstract, so that each row
        // tests the reading side alone.
        set_property(metadata().get(), L"dataIdInfo/idAbs", row.stored);
        unique_bstr text;
        ASSERT_EQ(third->get_Abstract(text.put()), S_OK);
        EXPECT_EQ(wide(text.get()), row.read);
    }
    ASSERT_EQ(third->put_Abstract(bstr(L"<b>new</b>").get()), S_OK);
    EXPECT_EQ(property(metadata().get(), L"dataIdInfo/idAbs"), L"<b>new</b>") << "stored as given";
    EXPECT_EQ(box->saves, 0) << "not saved";

    // When the toolbox may not be edited, put_Abstract still answers S_OK but stores nothing. A
    // caller cannot tell from the result that the text was refused.
    box->can_edit = VARIANT_FALSE;
    ASSERT_EQ(third->put_Abstract(bstr(L"refused").get()), S_OK);
    EXPECT_EQ(property(metadata().get(), L"dataIdInfo/idAbs"), L"<b>new</b>");
}

TEST_F(WerkbinMetadataTest, PutMetadataSavesThroughTheKindUnlessRefused)
{
    // Detached into a plain pointer, so the test itself owns this reference and gives it back with
    // Release further down.
    auto* replacement = make<IPropertySet>(CLSID_MetadataDocument).detach();
    com_ptr<IMetadata> metadata_of = com_ptr<IWerkbin>(box->werkbin()).as<IMetadata>();
    // The refusal is silent here as well: put_Metadata answers S_OK, and only the save counter
    // shows that nothing happened.
    box->can_edit = VARIANT_FALSE;
    EXPECT_EQ(metadata_of->put_Metadata(replacement), S_OK);
    EXPECT_EQ(box->saves, 0);
    box->can_edit = VARIANT_TRUE;
    EXPECT_EQ(metadata_of->put_Metadata(replacement), S_OK);
    EXPECT_EQ(box->saves, 1);
    // The toolbox saves and keeps the very object it was given, not a copy, so comparing pointers
    // is enough.
    EXPECT_EQ(box->saved_metadata.get(), replacement);
    EXPECT_EQ(metadata().get(), replacement);
    replacement->Release();
    EXPECT_TRUE(fs::is_empty(folder.path())) << "no side file for a toolbox outside the system folders";
}

// A system toolbox keeps its metadata in a side file named after its alias, written
// without the help path, and only when the alias is one clean file name.
TEST_F(WerkbinMetadataTest, SystemToolboxSideFileIsNamedAfterACleanAliasOnly)
{
    core_test::ScopedSetting editable(L"VORN_EDIT_SYSTEM_METADATA", L"1");
    // A workspace path below the system toolbox root is what makes the toolbox count as a system
    // toolbox.
    auto* workspace = new FolderWorkspace(text::from_utf8((core_test::system_toolbox_root() / "System").string()));
    box->impl()->putref_Workspace(workspace);
    // Gives up the reference that came with new; the toolbox holds its own from putref_Workspace.
    workspace->Release();
    com_ptr<IMetadata> metadata_of = com_ptr<IWerkbin>(box->werkbin()).as<IMetadata>();

    // The file name is the alias followed by _toolbox.xml, so analysis gives analysis_toolbox.xml.
    // An alias with a separator or a step to the parent would name a place outside the folder or
    // in a subfolder, and nothing is written for it.
    const struct {
        const char* name;
        const wchar_t* alias;
        bool written;
    } rows[] = {
        {"clean", L"analysis", true},
        {"parent folder", L"../x", false},
        {"separator", L"a/b", false},
        {"back separator", L"a\\b", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        box->set_identity(L"Tools", L"/data/Tools.tbx", row.alias);
        com_ptr<IPropertySet> set = make<IPropertySet>(CLSID_MetadataDocument);
        // One key that must be left out of the file and one that must be in it, so the test can
        // tell a filtered file from an empty one.
        set_property(set.get(), L"toolbox/lumToolboxHelpPath", L"/help");
        set_property(set.get(), L"dataIdInfo/idAbs", L"About");
        // A refused alias does not fail the call: put_Metadata still answers S_OK and only the
        // side file is missing.
        ASSERT_EQ(metadata_of->put_Metadata(set.get()), S_OK);
        const fs::path side = folder.path() / (text::to_utf8(row.alias) + "_toolbox.xml");
        EXPECT_EQ(fs::exists(side), row.written);
        // The help path is left out of the file but must be present in the caller's own set
        // afterwards.
        EXPECT_NE(property(set.get(), L"toolbox/lumToolboxHelpPath"), L"<none>") << "the metadata keeps the key";
        if (row.written) {
            const std::string written = read_file(side);
            EXPECT_NE(written.find("About"), std::string::npos);
            EXPECT_EQ(written.find("lumToolboxHelpPath"), std::string::npos);
            // Removed so that the next row starts with an empty folder, which the check below
            // relies on.
            fs::remove(side);
        }
        EXPECT_TRUE(fs::is_empty(folder.path()));
        // For the alias ../x a plain join would put the file one level above the folder, where the
        // check for an empty folder cannot see it.
        EXPECT_FALSE(fs::exists(folder.path().parent_path() / "x_toolbox.xml"));
    }

    // The side file is where a system toolbox's metadata comes from.
    box->set_identity(L"Tools", L"/data/Tools.tbx", L"analysis");
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the toolbox reads it.
    std::ofstream(folder.path() / "analysis_toolbox.xml") << "<metadata><dataIdInfo><idAbs>Stored</idAbs></dataIdInfo></metadata>";
    // Setting null drops the metadata the toolbox holds. The next request then has to load it
    // again, this time from the side file.
    box->putref_Metadata(nullptr);
    EXPECT_EQ(property(metadata().get(), L"dataIdInfo/idAbs"), L"Stored");
}

// A side file that cannot be written fails the edit: the stored side file stays as it was,
// and a reopen reads it, not the refused edit.
TEST_F(WerkbinMetadataTest, SystemToolboxSideFileThatCannotBeWrittenFailsTheEdit)
{
    core_test::ScopedSetting editable(L"VORN_EDIT_SYSTEM_METADATA", L"1");
    auto* workspace = new FolderWorkspace(text::from_utf8((core_test::system_toolbox_root() / "System").string()));
    box->impl()->putref_Workspace(workspace);
    workspace->Release();
    box->set_identity(L"Tools", L"/data/Tools.tbx", L"analysis");
    com_ptr<IMetadata> metadata_of = com_ptr<IWerkbin>(box->werkbin()).as<IMetadata>();
    const fs::path side = folder.path() / "analysis_toolbox.xml";
    const std::string stored = "<metadata><dataIdInfo><idAbs>Stored</idAbs></dataIdInfo></metadata>";

    // Two different ways to fail: in the first the file cannot be put in place, in the second the
    // metadata cannot be turned into XML at all.
    const struct {
        const char* name;
        bool blocked_save;   // the temporary file's place is taken by a folder
        const wchar_t* key;  // a key that is no XML name cannot be written as a file
    } rows[] = {
        {"storage refuses the write", true, L"dataIdInfo/idAbs"},
        {"metadata cannot be written as a file", false, L"dataIdInfo/bad key"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::ofstream(side, std::ios::binary) << stored;
        if (row.blocked_save)
            fs::create_directory(folder.path() / "analysis_toolbox.xml.saving");
        // A plain property set takes a key with a blank in it, so the failure comes only when the
        // set is written out as XML.
        com_ptr<IPropertySet> set = make<IPropertySet>(CLSID_PropertySet);
        set_property(set.get(), L"toolbox/lumToolboxHelpPath", L"/help");
        set_property(set.get(), row.key, L"Edited");
        const int saves_before = box->saves;
        EXPECT_TRUE(FAILED(metadata_of->put_Metadata(set.get())));
        // The toolbox's own save runs before the side file is written and is not undone, so the
        // counter rises although the call as a whole fails.
        EXPECT_EQ(box->saves, saves_before + 1) << "the kind saved first";
        EXPECT_NE(property(set.get(), L"toolbox/lumToolboxHelpPath"), L"<none>") << "the help path is put back";
        EXPECT_EQ(read_file(side), stored) << "the old side file is kept byte for byte";
        box->putref_Metadata(nullptr);
        EXPECT_EQ(property(metadata().get(), L"dataIdInfo/idAbs"), L"Stored") << "a reopen reads the stored file";
        // Does nothing in the second row, where no such folder was made.
        fs::remove_all(folder.path() / "analysis_toolbox.xml.saving");
        fs::remove(side);
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

// Places localization files where the toolbox looks for them: in the Toolboxes folder below the
// help folder, under the toolbox's file name with the ending .xml.
class ToolboxLocalizationTest : public core_test::WerkbinFixture {
protected:
    void SetUp() override
    {
        WerkbinFixture::SetUp();
        fs::create_directory(help.path() / "Toolboxes");
    }
    // Replaces the previous file, so a test can write several versions in turn.
    void write(const std::string& text) { std::ofstream(help.path() / "Toolboxes" / "Tools.xml") << text; }
    // A localization file of two tools, as the host writes one.
    std::string localization_file()
    {
        com_ptr<IArray> localizers = make<IArray>(CLSID_Array);
        // Clip and clip become the same key once lower-cased, so these three localizers give two
        // entries.
        for (const auto& [name, display] : {std::pair{L"Clip", L"Ausschneiden"}, std::pair{L"clip", L"Doppelt"},
                                            std::pair{L"Buffer", L"Puffer"}}) {
            com_ptr<IFrameworkObject> localizer = make<IFrameworkObject>(CLSID_GPToolLocalizer);
            localizer->Bag()->set_text(L"Name", name);
            localizer->Bag()->set_text(L"DisplayName", display);
            localizers->Add(localizer.as<IUnknown>().get());
        }
        com_ptr<IXMLSerializer> serializer = make<IXMLSerializer>(CLSID_XMLSerializer);
        unique_bstr xml;
        EXPECT_EQ(serializer->WriteObjectToString(localizers.get(), nullptr, nullptr, xml.put()), S_OK);
        std::string text = text::to_utf8(wide(xml.get()));
        const std::size_t root = text.find("<Object");
        EXPECT_NE(root, std::string::npos);
        // "<Object" has seven characters, so the attribute goes in right behind the element name.
        // The serializer does not write it, which is why it is added by hand.
        text.insert(root + 7, " displayname=\"Werkzeuge\"");
        return text;
    }

    // Declared before help_dirs for the same reason as the folder in the metadata fixture: the
    // setting takes its value from this path.
    system_test::scratch_folder help;
    core_test::ScopedSetting help_dirs{L"VORN_HELP_DIRS", text::from_utf8(help.path().string()).c_str()};
};

TEST_F(ToolboxLocalizationTest, LocalizersComeByLowerCasedToolNameWithTheDisplayName)
{
    write(localization_file());
    std::wstring display_name;
    // Only the file name counts in the search: /data/boxes does not exist for this test, yet
    // Tools.tbx leads to Tools.xml in the help folder.
    const auto localizers = WerkbinBase::LoadToolLocalizers(L"/data/boxes/Tools.tbx", display_name);
    EXPECT_EQ(display_name, L"Werkzeuge");
    ASSERT_EQ(localizers.size(), 2u);
    ASSERT_TRUE(localizers.contains(L"clip"));
    unique_bstr text;
    com_ptr<IUnknown>(localizers.at(L"clip")).as<IGPToolLocalizer>()->get_DisplayName(text.put());
    EXPECT_EQ(wide(text.get()), L"Ausschneiden") << "a later duplicate does not replace the first";

    CComObject<GPToolName>* raw = nullptr;
    ASSERT_EQ(GPToolName::CreateInstance(&raw), S_OK);
    // CreateInstance returns an object without a reference, so this pointer takes the first one
    // and frees the object at the end.
    com_ptr<IGPToolName> name(static_cast<IGPToolName*>(raw));
    // Upper case on purpose: the name has to be lower-cased before the lookup to match the key
    // clip.
    com_ptr<IDatasetName>(name.as<IDatasetName>())->put_Name(bstr(L"CLIP").get());
    EXPECT_EQ(WerkbinBase::ApplyToolLocalizer(name.get(), localizers), S_OK);
    com_ptr<IUnknown> given;
    name.as<IGPToolLocalizeImpl>()->get_Localizer(given.put());
    // Both sides are asked for IUnknown first, because COM promises one fixed pointer per object
    // for that interface only.
    EXPECT_EQ(given.as<IUnknown>().get(), com_ptr<IUnknown>(localizers.at(L"clip")).as<IUnknown>().get());

    com_ptr<IDatasetName>(name.as<IDatasetName>())->put_Name(bstr(L"Other").get());
    // A tool without an entry is not an error; the answer S_FALSE says that no localizer was
    // applied.
    EXPECT_EQ(WerkbinBase::ApplyToolLocalizer(name.get(), localizers), S_FALSE);
}

TEST_F(ToolboxLocalizationTest, AnEmptyMapLeavesTheNameAlone)
{
    CComObject<GPToolName>* raw = nullptr;
    ASSERT_EQ(GPToolName::CreateInstance(&raw), S_OK);
    com_ptr<IGPToolName> name(static_cast<IGPToolName*>(raw));
    // An empty map is answered with E_POINTER, unlike a filled map without the tool, which gives
    // S_FALSE. The name gets no localizer in either case.
    EXPECT_EQ(WerkbinBase::ApplyToolLocalizer(name.get(), {}), E_POINTER);
    com_ptr<IUnknown> given;
    name.as<IGPToolLocalizeImpl>()->get_Localizer(given.put());
    EXPECT_FALSE(given);
}

TEST_F(ToolboxLocalizationTest, MissingUnreadableOrEntityLadenFilesGiveNothing)
{
    const fs::path secret = help.path() / "secret.txt";
    std::ofstream(secret) << "do not read";
    const std::string base = localization_file();
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE Object [<!ENTITY x SYSTEM \"file://" + secret.string() +
                                "\">]>" + base.substr(base.find("<Object"))},
        {"not xml", "<Object"},
        {"empty", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write(row.text);
        std::wstring display_name;
        EXPECT_TRUE(WerkbinBase::LoadToolLocalizers(L"Tools.tbx", display_name).empty());
        // The display name must stay empty too, so that a refused file leaves no half-read result
        // behind.
        EXPECT_TRUE(display_name.empty());
    }
    // With the file gone altogether the result is the same as for a broken one: an empty map and
    // no error to handle.
    fs::remove(help.path() / "Toolboxes" / "Tools.xml");
    std::wstring display_name;
    EXPECT_TRUE(WerkbinBase::LoadToolLocalizers(L"/x/Tools.tbx", display_name).empty());
}

}  // namespace
