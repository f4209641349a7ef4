#include "toolbox_objects/WerkbinU.h"

#include <gtest/gtest.h>

#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_services.h"
#include "toolbox_objects_test_support.h"

namespace {

using namespace objects_test;

lib_utbx::toolbox_property_list properties(const std::wstring& alias, const std::wstring& display, const std::wstring& text,
                                           std::int32_t help)
{
    return {{0, alias}, {1, display}, {2, text}, {3, help}};
}

class WerkbinUTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        runtime_test::clear_error_state();
    }

    // A new object opened on `path`; the test holds its one reference.
    com_ptr<IWerkbin> open(const fs::path& path, HRESULT expected = S_OK)
    {
        CComObject<WerkbinU>* made = nullptr;
        EXPECT_EQ(WerkbinU::CreateObject(&made), S_OK);
        com_ptr<IWerkbin> box(static_cast<IWerkbin3*>(made));
        EXPECT_EQ(made->Open(nullptr, bstr(wpath(path)).get()), expected);
        return box;
    }
    static WerkbinU* object(IWerkbin* box) { return static_cast<WerkbinU*>(static_cast<IWerkbin3*>(box)); }
    static utbx::toolbox_content_view* record_of(IWerkbin* box)
    {
        unique_variant value;
        com_ptr<IPropertySet> set;
        if (FAILED(box->QueryInterface(IID_IPropertySet, set.put_void())))
            return nullptr;
        if (set->GetProperty(bstr(L"content").get(), value.get()) != S_OK)
            return nullptr;
        return static_cast<utbx::toolbox_content_view*>(value.get()->byref);
    }
    static std::wstring text(HRESULT (IWerkbin::*get)(BSTR*), IWerkbin* box)
    {
        unique_bstr value;
        (box->*get)(value.put());
        return wide(value.get());
    }
    static VARIANT_BOOL flag(HRESULT (IWerkbin::*get)(VARIANT_BOOL*), IWerkbin* box)
    {
        VARIANT_BOOL value = 7;
        (box->*get)(&value);
        return value;
    }

    fs::path folder = fresh_folder();
};

TEST_F(WerkbinUTest, PropertiesOfAnArchiveAndAFolder)
{
    for (const char* name : {"Archive.ltbx", "Folder.tbx"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        ASSERT_TRUE(lib_utbx::create_toolbox(wpath(path), properties(L"al", L"Shown", L"About", 7)).ok());
        com_ptr<IWerkbin> box = open(path);
        auto third = box.as<IWerkbin3>();
        unique_bstr display, abstract, stem;
        EXPECT_EQ(box.as<IDataset>()->get_Name(stem.put()), S_OK);
        EXPECT_EQ(wide(stem.get()), std::string(name) == "Archive.ltbx" ? L"Archive" : L"Folder");
        EXPECT_EQ(text(&IWerkbin::get_PathName, box.get()), wpath(path));
        EXPECT_EQ(text(&IWerkbin::get_Alias, box.get()), L"al");
        EXPECT_EQ(third->get_DisplayName(display.put()), S_OK);
        EXPECT_EQ(wide(display.get()), L"Shown");
        EXPECT_EQ(third->get_Abstract(abstract.put()), S_OK);
        EXPECT_EQ(wide(abstract.get()), L"About");
        LONG help = 0, type = 0;
        EXPECT_EQ(box->get_HelpContext(&help), S_OK);
        EXPECT_EQ(help, 7);
        EXPECT_EQ(box.as<IDataset>()->get_DatasetType(&type), S_OK);
        EXPECT_EQ(type, 17);
        EXPECT_EQ(flag(&IWerkbin::get_CanEdit, box.get()), VARIANT_TRUE);
        VARIANT_BOOL system = 7;
        EXPECT_EQ(box.as<IWerkbinImpl>()->get_IsSystemToolbox(&system), S_OK);
        EXPECT_EQ(system, VARIANT_FALSE);

        EXPECT_EQ(box->put_Alias(bstr(L"other").get()), S_OK);
        EXPECT_EQ(text(&IWerkbin::get_Alias, box.get()), L"other");
        EXPECT_EQ(box->put_Alias(bstr(L"2bad").get()), S_OK) << "the alias rule is the create's";
        EXPECT_EQ(box->SetHelp(bstr(L"x.chm").get(), 9), S_OK);
        EXPECT_EQ(box->get_HelpContext(&help), S_OK);
        EXPECT_EQ(help, 9);
        EXPECT_EQ(text(&IWerkbin::get_HelpFile, box.get()), L"LumInfoMain.chm");

        auto set = box.as<IPropertySet>();
        unique_variant value;
        EXPECT_EQ(set->GetProperty(bstr(L"browsable").get(), value.get()), S_OK);
        EXPECT_EQ(value.get()->vt, VT_BOOL);
        EXPECT_EQ(value.get()->boolVal, VARIANT_TRUE);
        EXPECT_EQ(set->GetProperty(bstr(L"browsable").get(), value.get()), E_INVALIDARG) << "not VT_EMPTY";
        value.reset();
        EXPECT_EQ(set->GetProperty(bstr(L"CONTENT").get(), value.get()), S_OK);
        EXPECT_EQ(value.get()->vt, VT_BYREF | VT_VOID);
        value.reset();
        EXPECT_EQ(set->GetProperty(bstr(L"other").get(), value.get()), E_FAIL);
        EXPECT_EQ(set->GetProperty(nullptr, value.get()), E_INVALIDARG);

        com_ptr<IName> full;
        ASSERT_EQ(box.as<IDataset>()->get_FullName(full.put()), S_OK);
        unique_bstr file;
        ASSERT_EQ(full.as<IDatasetName>()->get_Name(file.put()), S_OK);
        EXPECT_EQ(wide(file.get()), text::from_utf8(name));
    }
}

TEST_F(WerkbinUTest, WithoutARecordItAnswersEmptily)
{
    com_ptr<IWerkbin> box = open(folder / "Missing.ltbx", E_FAIL);
    EXPECT_NE(take_error_text().find(L"toolbox no exists: "), std::wstring::npos);
    unique_bstr kept(SysAllocString(L"kept"));
    BSTR out = kept.get();
    EXPECT_EQ(box.as<IWerkbin3>()->get_DisplayName(&out), S_OK);
    EXPECT_EQ(out, kept.get());
    unique_bstr alias;
    EXPECT_EQ(box->get_Alias(alias.put()), E_FAIL);
    LONG help = 5;
    EXPECT_EQ(box->get_HelpContext(&help), S_OK);
    EXPECT_EQ(help, 0);
    EXPECT_EQ(flag(&IWerkbin::get_CanEdit, box.get()), VARIANT_FALSE);
    EXPECT_EQ(box->put_Alias(bstr(L"a").get()), E_FAIL);
    unique_variant value;
    EXPECT_EQ(box.as<IPropertySet>()->GetProperty(bstr(L"browsable").get(), value.get()), E_PENDING);
    EXPECT_EQ(object(box.get())->Open(nullptr, bstr(L"").get()), E_INVALIDARG);
    com_ptr<IGPTool> tool;
    EXPECT_EQ(box->OpenTool(bstr(L"").get(), tool.put()), E_INVALIDARG);
    EXPECT_EQ(box->OpenTool(bstr(L"Clip").get(), tool.put()), E_FAIL);
}

TEST_F(WerkbinUTest, ASystemToolboxIsNotEditableAndStaysCached)
{
    const fs::path path = system_toolboxes() / "Sys.ltbx";
    ASSERT_TRUE(lib_utbx::create_toolbox(wpath(path), properties(L"sys", L"", L"", 0)).ok());
    utbx::toolbox_content_view* record = nullptr;
    {
        com_ptr<IWerkbin> box = open(path);
        VARIANT_BOOL system = VARIANT_FALSE;
        EXPECT_EQ(box.as<IWerkbinImpl>()->get_IsSystemToolbox(&system), S_OK);
        EXPECT_EQ(system, VARIANT_TRUE);
        EXPECT_EQ(flag(&IWerkbin::get_CanEdit, box.get()), VARIANT_FALSE);
        EXPECT_EQ(box->put_Alias(bstr(L"x").get()), E_FAIL);
        EXPECT_EQ(box.as<IDataset>()->Delete(), E_FAIL);
        EXPECT_EQ(box.as<IDataset>()->Rename(bstr(L"Other").get()), E_FAIL);
        record = record_of(box.get());
    }
    // Released without the deferred close: the next open finds the same record.
    utbx::error_type result;
    utbx::toolbox_content_view* again = lib_utbx::open_toolbox(wpath(path), L"", result);
    EXPECT_EQ(again, record);
    lib_utbx::release_toolbox(again, false);
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(WerkbinUTest, RenameTakesTheNewPathAndKeepsItForAnUnchangedName)
{
    const fs::path path = folder / "Old.ltbx";
    ASSERT_TRUE(lib_utbx::create_toolbox(wpath(path), {}).ok());
    com_ptr<IWerkbin> box = open(path);
    auto dataset = box.as<IDataset>();
    EXPECT_EQ(dataset->Rename(bstr(L"").get()), E_INVALIDARG);
    EXPECT_EQ(dataset->Rename(nullptr), E_FAIL);
    ASSERT_EQ(dataset->Rename(bstr(L"New.ltbx").get()), S_OK);
    EXPECT_EQ(text(&IWerkbin::get_PathName, box.get()), wpath(folder / "New.ltbx"));
    EXPECT_TRUE(fs::exists(folder / "New.ltbx"));
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(dataset->Rename(bstr(L"New.ltbx").get()), S_OK);
    EXPECT_EQ(text(&IWerkbin::get_PathName, box.get()), wpath(folder / "New.ltbx"));
}

TEST_F(WerkbinUTest, DeleteIsRefusedWhileHeldAndReportsFilesThatStay)
{
    const fs::path path = folder / "Gone.ltbx";
    ASSERT_TRUE(lib_utbx::create_toolbox(wpath(path), {}).ok());
    com_ptr<IWerkbin> box = open(path);
    utbx::error_type result;
    utbx::toolbox_content_view* other = lib_utbx::open_toolbox(wpath(path), L"", result);
    EXPECT_EQ(box.as<IDataset>()->Delete(), E_FAIL);
    EXPECT_EQ(take_error_text(), L"Failed. refcount is not 0");
    lib_utbx::release_toolbox(other, false);
    ASSERT_EQ(box.as<IDataset>()->Delete(), S_OK);
    EXPECT_FALSE(fs::exists(path));
    unique_bstr alias;
    EXPECT_EQ(box->get_Alias(alias.put()), E_FAIL);
    EXPECT_EQ(flag(&IWerkbin::get_CanEdit, box.get()), VARIANT_FALSE);

    // Files that cannot be removed: the record goes, and the caller hears of it.
    const fs::path kept = folder / "Kept.ltbx";
    ASSERT_TRUE(lib_utbx::create_toolbox(wpath(kept), {}).ok());
    com_ptr<IWerkbin> held = open(kept);
    auto& hooks = lib_utbx::toolbox_hooks();
    const auto saved = hooks.remove_path;
    hooks.remove_path = [](const fs::path&, std::error_code& error) { error = std::make_error_code(std::errc::permission_denied); };
    EXPECT_EQ(held.as<IDataset>()->Delete(), E_FAIL);
    hooks.remove_path = saved;
    EXPECT_EQ(take_error_text().rfind(L"cannot remove folder: ", 0), 0u);
    EXPECT_EQ(held->get_Alias(alias.put()), E_FAIL);
    EXPECT_TRUE(fs::exists(kept));
}

TEST_F(WerkbinUTest, NamesThatDifferInCaseMakeOneEntryTheFirst)
{
    const fs::path path = folder / "Clash.tbx";
    write_file(path / "toolbox.content",
               R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Clip:Clip.tool", "CLIP:CLIP2.tool", "Buffer:Buffer.tool"]}}})");
    com_ptr<IWerkbin> box = open(path);
    WerkbinU* made = object(box.get());
    made->LoadToolNames();
    EXPECT_EQ(made->ToolCount(), 2u);
    WerkbinU::name_and_instance* entry = made->FindTool(L"clip");
    ASSERT_NE(entry, nullptr);
    com_ptr<IDatasetName> name;
    ASSERT_EQ(entry->name->QueryInterface(IID_IDatasetName, name.put_void()), S_OK);
    unique_bstr text;
    ASSERT_EQ(name->get_Name(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"Clip");
    com_ptr<IGPTool> tool;
    EXPECT_EQ(box->OpenTool(bstr(L"Missing").get(), tool.put()), E_FAIL);
    EXPECT_EQ(box.as<IGPToolCache>()->ReleaseToolInstance(nullptr), E_INVALIDARG);
}

}  // namespace
