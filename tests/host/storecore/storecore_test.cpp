// Storecore's helpers over a local geodatabase: the schema test, catalog items holding a
// toolbox data element, catalog paths, and user metadata kept by name and dataset type.
#include "host/storecore/GdbCatalogUtil.h"
#include "host/storecore/GdbCoreUtil.h"

#include "host/data_access/data_access_test_support.h"
#include "host/elmcore/elmcore_fixture.h"

namespace {

using namespace data_access_test;

inline constexpr CLSID CLSID_TestToolboxElement = guid_from_literal("0D1A7E52-61C4-4E0A-9C1B-52F0A3D6B701");

// A dataset element that reports itself as a toolbox element, as the library's does.
class TestToolboxElement : public DEDataset {
public:
    TestToolboxElement() : DEDataset(L"DEToolbox", CLSID_TestToolboxElement, elmcore_test::CLSID_SampleType, 17) {}
};

class StorecoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CoRegisterClassObject(CLSID_TestToolboxElement, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie),
                  S_OK);
        geodatabase_layout layout;
        layout.catalog_schema = true;
        m_gdb = create_gdb(m_folder.file("catalog.sqlite"), layout);
    }
    void TearDown() override
    {
        m_gdb = nullptr;
        CoRevokeClassObject(m_cookie);
    }

    static com_ptr<IDataElement> element(const std::wstring& name, const std::wstring& path)
    {
        com_ptr<IDataElement> made;
        EXPECT_EQ(CoCreateInstance(CLSID_TestToolboxElement, nullptr, CLSCTX_INPROC_SERVER, IID_IDataElement, made.put_void()),
                  S_OK);
        made->put_Name(bstr(name).get());
        made->put_CatalogPath(bstr(path).get());
        return made;
    }

    static std::wstring path_of(IDataElement* e)
    {
        unique_bstr path;
        e->get_CatalogPath(path.put());
        return wide(path.get());
    }

    temp_folder m_folder;
    elmcore_test::Factory<TestToolboxElement> m_factory;
    DWORD m_cookie = 0;
    com_ptr<IWorkspace> m_gdb;
};

TEST_F(StorecoreTest, SchemaTestReadsTheFile)
{
    EXPECT_TRUE(GdbCatalogUtil::IsCatalogSchema(m_gdb.get()));
    auto legacy = create_gdb(m_folder.file("legacy.sqlite"));
    EXPECT_FALSE(GdbCatalogUtil::IsCatalogSchema(legacy.get()));
    EXPECT_FALSE(GdbCatalogUtil::IsCatalogSchema(nullptr));
}

TEST_F(StorecoreTest, CatalogItemsRoundTripThroughTheFile)
{
    unique_bstr root;
    ASSERT_EQ(GdbCatalogUtil::GetRootFolderPath(m_gdb.get(), root.put()), S_OK);
    unique_bstr path;
    ASSERT_EQ(GdbCoreUtil::MakePath(root.get(), bstr(L"gis.Tools").get(), path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), L"\\gis.Tools");

    com_ptr<ICatalogItem> item;
    ASSERT_EQ(GdbCatalogUtil::AddDataElementToCatalog(m_gdb.get(), element(L"gis.Tools", wide(path.get())).get(),
                                                      bstr(L"gis.Tools").get(), -1, nullptr, item.put()),
              S_OK);
    com_ptr<ICatalogItem> twice;
    EXPECT_EQ(GdbCatalogUtil::AddDataElementToCatalog(m_gdb.get(), element(L"GIS.TOOLS", L"\\x").get(), nullptr, -1, nullptr,
                                                      twice.put()),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    GUID id{};
    item->get_ID(&id);
    const std::wstring file = m_folder.file("catalog.sqlite");
    m_gdb = nullptr;
    item = nullptr;

    ASSERT_EQ(OpenLocalGeodatabase(file, m_gdb.put()), S_OK);
    com_ptr<ICatalog> catalog;
    ASSERT_EQ(m_gdb->QueryInterface(catalog.put()), S_OK);
    ASSERT_EQ(catalog->FindItem(gdb_item_type_toolbox, bstr(L"GIS.tools").get(), item.put()), S_OK);
    GUID again{};
    item->get_ID(&again);
    EXPECT_EQ(again, id);
    com_ptr<IDataElement> stored;
    ASSERT_EQ(item->get_DataElement(stored.put()), S_OK);
    EXPECT_EQ(path_of(stored.get()), L"\\gis.Tools");

    // A rename as the toolbox workspace makes it: names, path and element, then the update.
    stored->put_Name(bstr(L"gis.Renamed").get());
    stored->put_CatalogPath(bstr(L"\\gis.Renamed").get());
    ASSERT_EQ(item->put_DataElement(stored.get()), S_OK);
    item->put_Name(bstr(L"gis.Renamed").get());
    item->put_SecondName(bstr(L"gis.Renamed").get());
    item->put_CatalogPath(bstr(L"\\gis.Renamed").get());
    ASSERT_EQ(catalog->UpdateItem(item.get()), S_OK);
    com_ptr<ICatalogItem> old;
    EXPECT_EQ(catalog->FindItem(gdb_item_type_toolbox, bstr(L"gis.Tools").get(), old.put()), gdb_e_not_found);

    com_ptr<ICatalogItems> items;
    ASSERT_EQ(catalog->FindItems(gdb_item_type_toolbox, items.put()), S_OK);
    LONG count = 0;
    items->get_Count(&count);
    ASSERT_EQ(count, 1);
    com_ptr<ICatalogItem> listed;
    ASSERT_EQ(items->get_Item(0, listed.put()), S_OK);
    com_ptr<IDataElement> listed_element;
    listed->get_DataElement(listed_element.put());
    EXPECT_EQ(path_of(listed_element.get()), L"\\gis.Renamed");
    ASSERT_EQ(catalog->FindItems(gdb_item_type_tool, items.put()), S_OK);
    items->get_Count(&count);
    EXPECT_EQ(count, 0);

    ASSERT_EQ(catalog->DeleteItem(id), S_OK);
    EXPECT_EQ(catalog->DeleteItem(id), gdb_e_not_found);
}

TEST_F(StorecoreTest, CatalogPathsSplitIntoToolboxAndTool)
{
    struct row {
        const wchar_t* path;
        const wchar_t* first;
        const wchar_t* second;
    };
    const row rows[] = {{L"\\gis.Tools\\Buffer", L"gis.Tools", L"Buffer"},
                        {L"/gis.Tools/Buffer/", L"gis.Tools", L"Buffer"},
                        {L"\\gis.Tools", L"gis.Tools", L""},
                        {L"", L"", L""}};
    for (const auto& r : rows) {
        unique_bstr first;
        unique_bstr second;
        ASSERT_EQ(GdbCatalogUtil::ParseCatalogPath(bstr(r.path).get(), first.put(), second.put()), S_OK);
        EXPECT_EQ(wide(first.get()), r.first);
        EXPECT_EQ(wide(second.get()), r.second);
    }
}

TEST_F(StorecoreTest, UserMetadataByNameAndDatasetType)
{
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet, metadata.put_void()), S_OK);
    ASSERT_EQ(metadata->SetProperty(bstr(L"tool/summary").get(), *text_value(L"Buffers things").get()), S_OK);
    ASSERT_EQ(GdbCoreUtil::WriteUserMetadata(m_gdb.get(), bstr(L"gis.Tools").get(), 17, metadata.get()), S_OK);

    com_ptr<IPropertySet> read;
    EXPECT_EQ(GdbCoreUtil::ReadUserMetadata(m_gdb.get(), bstr(L"gis.Tools").get(), 5, read.put()), S_FALSE);
    EXPECT_EQ(read, nullptr);
    ASSERT_EQ(GdbCoreUtil::ReadUserMetadata(m_gdb.get(), bstr(L"GIS.TOOLS").get(), 17, read.put()), S_OK);
    unique_variant summary;
    ASSERT_EQ(read->GetProperty(bstr(L"tool/summary").get(), summary.get()), S_OK);
    EXPECT_EQ(wide(summary.get()->bstrVal), L"Buffers things");

    ASSERT_EQ(GdbCoreUtil::RenameUserMetadata(m_gdb.get(), bstr(L"gis.Tools").get(), 17, bstr(L"gis.New").get()), S_OK);
    EXPECT_EQ(GdbCoreUtil::ReadUserMetadata(m_gdb.get(), bstr(L"gis.Tools").get(), 17, read.put()), S_FALSE);
    EXPECT_EQ(GdbCoreUtil::ReadUserMetadata(m_gdb.get(), bstr(L"gis.New").get(), 17, read.put()), S_OK);
    EXPECT_EQ(GdbCoreUtil::RenameUserMetadata(m_gdb.get(), bstr(L"gis.Tools").get(), 17, bstr(L"x").get()), S_FALSE);
    ASSERT_EQ(GdbCoreUtil::DeleteUserMetadata(m_gdb.get(), bstr(L"gis.New").get(), 17), S_OK);
    EXPECT_EQ(GdbCoreUtil::DeleteUserMetadata(m_gdb.get(), bstr(L"gis.New").get(), 17), S_FALSE);
    EXPECT_EQ(GdbCoreUtil::WriteUserMetadata(nullptr, bstr(L"x").get(), 17, metadata.get()), E_POINTER);
}

}  // namespace
