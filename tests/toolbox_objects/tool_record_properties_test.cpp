/*
 * Checks which localized folder or file a toolbox path leads to, and how properties of a lazily
 * loaded tool are answered. The fixture writes a folder toolbox with two script tools, opens it
 * and makes records that carry only a toolbox name and a tool name. The first property query fills
 * a record's content, which the teardown releases before the toolbox itself. Later tests reach the
 * same properties through a tool name object and check that a workspace refuses to delete a system
 * toolbox.
 */
#include <gtest/gtest.h>

#include "core/GPToolName.h"
#include "runtime_support/zip_tool_records.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_objects/WerkbinU.h"
#include "toolbox_objects/localized_folders.h"
#include "toolbox_objects_test_support.h"
#include "workspaces/WerkbinWorkspace.h"

namespace {

using namespace objects_test;

// A toolbox name that only says its path.
class PathName final : public runtime_test::fake_object<IWerkbinName> {
public:
    explicit PathName(std::wstring path) : m_path(std::move(path)) {}
    // The caller owns the returned string; a failed allocation leaves null in *path and is
    // reported as E_OUTOFMEMORY.
    STDMETHODIMP get_PathName(BSTR* path) override { return (*path = SysAllocString(m_path.c_str())) ? S_OK : E_OUTOFMEMORY; }

private:
    std::wstring m_path;
};

// The interface language is de-CH and the test tree has a help folder under that full name only,
// so the lookup must get past a missing "de" folder.
TEST(LocalizedFolders, TheHelpFolderFallsBackToLanguageAndCountry)
{
    EXPECT_EQ(GetLocalizedHelpFolder(), wpath(help_folder()));
}

// The answer has two forms: for a folder toolbox just the name of the language folder inside it,
// for an installed archive the full path of its localized copy. An empty string means there is no
// localized text.
TEST(LocalizedFolders, WhereAToolboxKeepsItsLocalizedTexts)
{
    const fs::path folder = fresh_folder();
    fs::create_directories(folder / "Both.tbx" / "de");
    fs::create_directories(folder / "Both.tbx" / "de-AT");
    fs::create_directories(folder / "Country.tbx" / "de-AT");
    // de-CH is the interface language, yet the expected answer is empty: the country tried after
    // the bare language is that of the locale, de_AT.
    fs::create_directories(folder / "UiCountry.tbx" / "de-CH");
    fs::create_directories(folder / "None.tbx");
    write_file(folder / "Archive.ltbx", "zip");
    // Only the localized copy is written here, under the same file name as the installed archive;
    // the test does not create the archive itself.
    write_file(help_folder() / "Toolboxes" / "Installed.ltbx", "zip");
    const struct {
        const char* name;
        fs::path path;
        std::wstring expected;
    } rows[] = {
        {"language folder first", folder / "Both.tbx", L"de"},
        {"then the locale's country", folder / "Country.tbx", L"de-AT"},
        {"not the interface's country", folder / "UiCountry.tbx", L""},
        {"none", folder / "None.tbx", L""},
        {"an archive has no folders", folder / "Archive.ltbx", L""},
        {"installed, with a localized copy", system_toolboxes() / "Installed.ltbx",
         wpath(help_folder() / "Toolboxes" / "Installed.ltbx")},
        {"installed, without", system_toolboxes() / "Plain.ltbx", L""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(GetLocalizedToolboxPath(wpath(row.path)), row.expected);
    }
}

class ToolRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        // Drops error text left by an earlier test, so that what take_error_text returns belongs
        // to this one.
        runtime_test::clear_error_state();
        toolbox = fresh_folder() / "Props.tbx";
        write_file(toolbox / "toolbox.content",
                   R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Tagged:Tagged.tool", "Plain:Plain.tool"]}}})");
        // The attributes are stored as "b", "a", so the expected "a,b" can only come from sorting,
        // not from file order.
        write_file(toolbox / "Tagged.tool" / "tool.content",
                   R"({"type": "PythonScriptTool", "python_class": "..\\toolbox.module.py\\Tagged",
                       "categories": ["{11111111-2222-3333-4444-555555555555}"], "attributes": ["b", "a"]})");
        write_file(toolbox / "Plain.tool" / "tool.content",
                   R"({"type": "PythonScriptTool", "python_class": "..\\toolbox.module.py\\Plain"})");
        utbx::error_type result;
        record = lib_utbx::open_toolbox(wpath(toolbox), L"", result);
        ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
        // attach takes over the new object's reference without adding one. The name must be set
        // before make runs, because make copies name.get() into each record.
        name.attach(new PathName(wpath(toolbox)));
        tagged = make(L"Tagged");
        plain = make(L"Plain");
    }
    void TearDown() override
    {
        // A record that no test queried still has null content and holds nothing to release.
        // Loaded tools go back before the toolbox they came from.
        for (lazy_tool_record* held : {&tagged, &plain})
            if (held->content != nullptr)
                lib_utbx::release_tool(held->content, false);
        name.reset();
        lib_utbx::release_toolbox(record, false);
    }
    // Leaves content untouched, so the first property query has to load the tool.
    lazy_tool_record make(const wchar_t* tool)
    {
        lazy_tool_record made;
        made.toolbox_name = name.get();
        made.tool_name = tool;
        return made;
    }

    fs::path toolbox;
    // Read by no test; it is the hold on the open toolbox that TearDown gives back.
    utbx::toolbox_content_view* record = nullptr;
    com_ptr<IWerkbinName> name;
    lazy_tool_record tagged;
    lazy_tool_record plain;
};

TEST_F(ToolRecordTest, AttributesAreJoinedInOrderOrNull)
{
    // The variant arrives holding a string to show that this key ignores its input and replaces it
    // with the result.
    unique_variant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocString(L"held before");
    EXPECT_EQ(GetToolRecordProperty(tagged, L"attributes", value.get()), S_OK);
    ASSERT_EQ(value.get()->vt, VT_BSTR);
    EXPECT_EQ(wide(value.get()->bstrVal), L"a,b");
    EXPECT_NE(tagged.content, nullptr);
    value.reset();
    // A tool without attributes is still a success code: S_FALSE with VT_NULL. A caller that tests
    // only SUCCEEDED must look at the type before reading bstrVal.
    EXPECT_EQ(GetToolRecordProperty(plain, L"attributes", value.get()), S_FALSE);
    EXPECT_EQ(value.get()->vt, VT_NULL);
}

// For these keys the variant carries the question in and the answer out: byref points to the text
// or GUID sought, and on success the same variant becomes a VT_BOOL.
TEST_F(ToolRecordTest, QueriesTakeAReferenceOfTheirKindOnly)
{
    // Not const, so that data() gives a pointer that converts to the table's void*.
    std::wstring wanted = L"a";
    std::wstring absent = L"A";
    GUID category = guid_from_literal("11111111-2222-3333-4444-555555555555");
    GUID other{};
    const struct {
        const char* name;
        const wchar_t* key;
        VARTYPE type;
        void* pointer;
        HRESULT result;
        VARIANT_BOOL answer;
    } rows[] = {
        {"held attribute", L"has_attribute", VT_BYREF, wanted.data(), S_OK, VARIANT_TRUE},
        {"case counts", L"has_attribute", VT_BYREF, absent.data(), S_OK, VARIANT_FALSE},
        {"not by reference", L"has_attribute", VT_BSTR, wanted.data(), E_INVALIDARG, 0},
        {"null pointer", L"has_attribute", VT_BYREF, nullptr, E_INVALIDARG, 0},
        {"held category", L"has_category", VT_BYREF, &category, S_OK, VARIANT_TRUE},
        {"other category", L"has_category", VT_BYREF, &other, S_OK, VARIANT_FALSE},
        {"category by value", L"has_category", VT_I4, &category, E_INVALIDARG, 0},
        {"key case counts", L"Attributes", VT_EMPTY, nullptr, E_INVALIDARG, 0},
        {"empty key", L"", VT_EMPTY, nullptr, E_INVALIDARG, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A plain VARIANT that is never cleared, because its pointer is borrowed. In the VT_BSTR
        // row it points into a std::wstring, which VariantClear would try to free as a BSTR.
        VARIANT value;
        VariantInit(&value);
        value.vt = row.type;
        value.byref = row.pointer;
        EXPECT_EQ(GetToolRecordProperty(tagged, row.key, &value), row.result);
        if (row.result == S_OK) {
            EXPECT_EQ(value.vt, VT_BOOL);
            EXPECT_EQ(value.boolVal, row.answer);
        }
    }
}

// A failed load leaves content null, so this extra record, unknown to TearDown, needs no release.
TEST_F(ToolRecordTest, AToolThatCannotBeLoadedIsAnInvalidArgument)
{
    lazy_tool_record missing = make(L"Missing");
    unique_variant value;
    EXPECT_EQ(GetToolRecordProperty(missing, L"attributes", value.get()), E_INVALIDARG);
    EXPECT_EQ(missing.content, nullptr);
    EXPECT_NE(take_error_text().find(L"Missing"), std::wstring::npos);
}

// No record is passed here: the property is asked of the name object, and the same "a,b" shows
// that it reaches the record lookup.
TEST_F(ToolRecordTest, TheModulePlugsTheRecordsIntoTheToolNames)
{
    CComObject<GPToolName>* lazy = CreateLazyToolName(name.get(), L"Tagged", nullptr);
    ASSERT_NE(lazy, nullptr);
    com_ptr<IGPToolName> held;
    ASSERT_EQ(lazy->QueryInterface(IID_IGPToolName, held.put_void()), S_OK);
    unique_variant value;
    ASSERT_EQ(held.as<IPropertySet>()->GetProperty(bstr(L"attributes").get(), value.get()), S_OK);
    EXPECT_EQ(wide(value.get()->bstrVal), L"a,b");
}

// A workspace in the system toolboxes folder leaves a closed toolbox on disk.
TEST(SystemFolderWorkspace, AClosedSystemToolboxIsNotDeleted)
{
    load_library();
    const fs::path path = system_toolboxes() / "Closed.ltbx";
    ASSERT_TRUE(lib_utbx::create_toolbox(wpath(path), {}).ok());
    com_ptr<WerkbinWorkspace> workspace;
    workspace.attach(new WerkbinWorkspace());
    ASSERT_EQ(workspace->put_PathName(bstr(wpath(system_toolboxes())).get()), S_OK);
    // The toolbox was never opened through this workspace, and it is named without its extension.
    // The refusal must come before the file is touched, as the last check confirms.
    EXPECT_EQ(workspace->DeleteToolbox(bstr(L"Closed").get()), E_FAIL);
    EXPECT_EQ(take_error_text(), L"toolbox is readonly");
    EXPECT_TRUE(fs::exists(path));
}

}  // namespace
