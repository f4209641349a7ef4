/*
 * Checks the component category manager by the registry text it leaves behind. The fixture obtains
 * the manager through CoCreateInstance, the tests register and remove categories, and a dump of
 * HKEY_CLASSES_ROOT without its times is compared with the exact expected text. Class records go
 * under the class's own key in one of two lists, while category descriptions go under a separate
 * key with one value per locale. The last tests cover arguments and a registry store that cannot
 * be written.
 */
#include "platform/comcat.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com_activation.h"
#include "platform/registry_fixture.h"

namespace {

// These literals have no braces, but the registry keys in the expected dumps do: the manager has
// to add them when it forms a key name.
constexpr CLSID clsid_widget = guid_from_literal("98B7554A-B39F-4882-B710-81D3C881A762");
constexpr CATID catid_first = guid_from_literal("33301200-C209-46D4-A3A1-DACCA817C90F");
constexpr CATID catid_second = guid_from_literal("3EAA2518-C763-4F04-AF6B-36EC05A84598");

// Times differ from run to run, so they are removed to allow comparison of the whole text.
// Comparing everything also catches keys that should not have been written.
std::string classes_root() { return without_times(registry_dump(HKEY_CLASSES_ROOT, nullptr)); }

class CategoryManager : public RegistryTest {
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use m_manager
        // without checking it for null.
        ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL, IID_ICatRegister, m_manager.put_void()),
                  S_OK)
            << "the platform registers the manager when it loads";
    }

    com_ptr<ICatRegister> m_manager;
};

// The class's records under one of its two lists, through the two calls of that list.
struct ClassList {
    const char* name;
    const char* key;
    // Pointers to member functions let one test body run against both lists, with only the key
    // name and the pair of calls changing.
    HRESULT (STDMETHODCALLTYPE ICatRegister::*add)(REFCLSID, ULONG, CATID[]);
    HRESULT (STDMETHODCALLTYPE ICatRegister::*remove)(REFCLSID, ULONG, CATID[]);
};

const ClassList class_lists[] = {
    {"implemented", "Implemented Categories", &ICatRegister::RegisterClassImplCategories,
     &ICatRegister::UnRegisterClassImplCategories},
    {"required", "Required Categories", &ICatRegister::RegisterClassReqCategories, &ICatRegister::UnRegisterClassReqCategories},
};

TEST_F(CategoryManager, ClassCategoriesAreRecordedUnderTheClassKey)
{
    const std::string class_key = "[HKEY_CLASSES_ROOT\\CLSID\\{98B7554A-B39F-4882-B710-81D3C881A762}]\n";
    for (const ClassList& list : class_lists) {
        SCOPED_TRACE(list.name);
        // Each list starts from an empty store. Otherwise the class key left by the first pass
        // would hide a failure of the second to create it.
        registry_store_reset();
        ICatRegister& manager = *m_manager;
        // Passed in the reverse of the order in which the dump lists them, so the expected text
        // does not follow the order of the array.
        CATID both[] = {catid_second, catid_first};
        ASSERT_EQ((manager.*list.add)(clsid_widget, 2, both), S_OK);
        // The closing bracket is left off so that the same prefix serves for the list key and for
        // the category keys below it.
        const std::string list_key = "[HKEY_CLASSES_ROOT\\CLSID\\{98B7554A-B39F-4882-B710-81D3C881A762}\\" + std::string(list.key);
        EXPECT_EQ(classes_root(), "[HKEY_CLASSES_ROOT]\n\n"
                                  "[HKEY_CLASSES_ROOT\\CLSID]\n\n"
                                  + class_key + "\n" + list_key + "]\n\n"
                                  + list_key + "\\{33301200-C209-46D4-A3A1-DACCA817C90F}]\n\n"
                                  + list_key + "\\{3EAA2518-C763-4F04-AF6B-36EC05A84598}]\n\n");

        CATID first[] = {catid_first};
        // Only the named category goes; the other record keeps the list key alive.
        ASSERT_EQ((manager.*list.remove)(clsid_widget, 1, first), S_OK);
        EXPECT_EQ(classes_root().find("{33301200"), std::string::npos);
        EXPECT_NE(classes_root().find("{3EAA2518"), std::string::npos);
        ASSERT_EQ((manager.*list.remove)(clsid_widget, 1, first), S_OK) << "a record that is not there";

        // The last record takes its list with it, but never the class key.
        CATID second[] = {catid_second};
        ASSERT_EQ((manager.*list.remove)(clsid_widget, 1, second), S_OK);
        EXPECT_EQ(classes_root(), "[HKEY_CLASSES_ROOT]\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n" + class_key + "\n");
        EXPECT_EQ((manager.*list.remove)(clsid_widget, 1, second), S_OK) << "no list at all";
    }
}

TEST_F(CategoryManager, CategoriesAreDescribedPerLocale)
{
    // Value names are the locale in hexadecimal without a prefix: 1033 is 0x409 and becomes "409",
    // while 0x407 becomes "407". One category with two locales therefore has two values under one
    // key.
    CATEGORYINFO infos[3] = {{catid_first, 1033, L"Widgets"}, {catid_first, 0x407, L"Teile"}, {catid_second, 1033, {}}};
    // An unterminated description is cut to the 127 characters the array holds before its end.
    for (wchar_t& c : infos[2].szDescription)
        c = L'x';
    ASSERT_EQ(m_manager->RegisterCategories(3, infos), S_OK);
    EXPECT_EQ(without_times(registry_dump(HKEY_CLASSES_ROOT, L"Component Categories")),
              "[HKEY_CLASSES_ROOT\\Component Categories]\n\n"
              "[HKEY_CLASSES_ROOT\\Component Categories\\{33301200-C209-46D4-A3A1-DACCA817C90F}]\n"
              "\"407\"=sz:\"Teile\"\n"
              "\"409\"=sz:\"Widgets\"\n\n"
              "[HKEY_CLASSES_ROOT\\Component Categories\\{3EAA2518-C763-4F04-AF6B-36EC05A84598}]\n"
              "\"409\"=sz:\"" + std::string(127, 'x') + "\"\n\n");

    // A new description replaces the locale's old one.
    CATEGORYINFO renamed{catid_first, 1033, L"Gadgets"};
    ASSERT_EQ(m_manager->RegisterCategories(1, &renamed), S_OK);
    EXPECT_NE(registry_dump(HKEY_CLASSES_ROOT, L"Component Categories").find("\"409\"=sz:\"Gadgets\""), std::string::npos);

    // catid_first appears twice on purpose. Its second removal finds nothing, and the call as a
    // whole must still succeed.
    CATID catids[] = {catid_first, catid_second, catid_first};
    ASSERT_EQ(m_manager->UnRegisterCategories(3, catids), S_OK) << "the third is gone already";
    // The parent key stays even when its last category is gone, unlike a class's list key, which
    // goes with its last record.
    EXPECT_EQ(without_times(registry_dump(HKEY_CLASSES_ROOT, L"Component Categories")),
              "[HKEY_CLASSES_ROOT\\Component Categories]\n\n");
}

TEST_F(CategoryManager, ArgumentsAndObject)
{
    // A null array is an error when the count says there is something to read. With a count of 0,
    // as further down, the array is not needed and null is accepted.
    EXPECT_EQ(m_manager->RegisterCategories(1, nullptr), E_POINTER);
    EXPECT_EQ(m_manager->UnRegisterCategories(1, nullptr), E_POINTER);
    EXPECT_EQ(m_manager->RegisterClassImplCategories(clsid_widget, 1, nullptr), E_POINTER);
    EXPECT_EQ(m_manager->UnRegisterClassReqCategories(clsid_widget, 1, nullptr), E_POINTER);
    EXPECT_EQ(m_manager->RegisterCategories(0, nullptr), S_OK);
    EXPECT_EQ(m_manager->RegisterClassImplCategories(clsid_widget, 0, nullptr), S_OK);
    EXPECT_EQ(classes_root(), "[HKEY_CLASSES_ROOT]\n\n") << "nothing to do writes nothing";

    com_ptr<IUnknown> unknown;
    EXPECT_EQ(m_manager->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    // Any non-null value will do: it makes the reset to null visible after the refusal.
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_manager->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    void* aggregated = reinterpret_cast<void*>(1);
    // The manager's own IUnknown serves as the outer object, since any non-null outer must be
    // refused.
    EXPECT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, unknown.get(), CLSCTX_ALL, IID_IUnknown, &aggregated),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(aggregated, nullptr);
}

TEST_F(CategoryManager, RegistryFailureIsPassedOn)
{
    temp_folder folder;
    // The folder "missing" is not there, yet opening the store succeeds. The trouble shows only
    // when a change has to be written, and the manager must then report it as an HRESULT instead
    // of claiming success.
    ASSERT_EQ(registry_store_open(folder.path() / "missing" / "registry.txt"), ERROR_SUCCESS);
    CATID catid[] = {catid_first};
    EXPECT_EQ(m_manager->RegisterClassImplCategories(clsid_widget, 1, catid), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
    CATEGORYINFO info{catid_first, 1033, L"Widgets"};
    EXPECT_EQ(m_manager->RegisterCategories(1, &info), HRESULT_FROM_WIN32(ERROR_CANTWRITE));
    // A removal that finds no record succeeds even on a store that cannot be written.
    EXPECT_EQ(m_manager->UnRegisterClassImplCategories(clsid_widget, 1, catid), S_OK) << "nothing there to remove";
}

}  // namespace
