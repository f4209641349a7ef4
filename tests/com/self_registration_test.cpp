// Self-registration of the library's classes: the keys written for every class, their
// removal, the failures that stop the walk, and activation of a registered class from a
// process that does not hold the library.
#include "com/self_registration.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "com/exports.h"
#include "com/library_module.h"
#include "host/framework/component_categories.h"
#include "platform/com_activation.h"
#include "platform/comcat.h"
#include "platform/module.h"
#include "platform/registry_fixture.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// A GUID in registry form is 38 characters, braces and dashes included, so 39 leaves room for
// exactly the terminator.
std::string Text(REFGUID guid)
{
    wchar_t text[39];
    StringFromGUID2(guid, text, 39);
    return text::to_utf8(text);
}

// Each line in `values` must bring its own newline. The one added here then becomes the blank line
// that closes a section, so a key without values is its header and an empty line.
std::string Section(const std::string& key, const std::string& values = "")
{
    return "[HKEY_CLASSES_ROOT\\" + key + "]\n" + values + "\n";
}

// The dump writes a key's unnamed value as `@`; named values are spelled out in quotes where they
// are needed.
std::string Default(const std::string& value) { return "@=sz:\"" + value + "\"\n"; }

std::string ModulePath(HMODULE module)
{
    std::vector<wchar_t> buffer(4096);
    // A path that does not fit makes the call return the buffer size, and a failure returns 0.
    // Both give an empty string, so a cut path is never compared as if it were whole.
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    return text::to_utf8(std::wstring(buffer.data(), length < buffer.size() ? length : 0));
}

// Everything one class entry registers, in the store's order, without last-write times.
std::string ExpectedClassKeys(const vorn::ClassObjectMapEntry& entry, const std::string& module_path)
{
    const std::string name = text::to_utf8(entry.name);
    const std::string progid = "vornGeoprocessing." + name;
    const std::string clsid = Text(*entry.clsid);
    const std::string class_key = "CLSID\\" + clsid;
    // The programmable category is expected for each class, whatever its entry lists, because
    // registration adds it by itself.
    std::vector<std::string> categories{Text(CATID_Programmable)};
    for (const CATID* category : entry.categories) {
        // Unused slots of the fixed category array are null and are skipped rather than taken as
        // the end.
        if (category != nullptr)
            categories.push_back(Text(*category));
    }
    // The dump lists subkeys in sorted order, while the entry has its categories in the map's
    // order. Without the sort a class with several categories would fail the text comparison.
    std::sort(categories.begin(), categories.end());
    std::string keys = Section(class_key, Default(progid)) + Section(class_key + "\\Implemented Categories");
    for (const std::string& category : categories)
        keys += Section(class_key + "\\Implemented Categories\\" + category);
    // The model is fixed here by name instead of being read from the entry, so a wrong threading
    // value in the map shows up as a difference.
    const char* model = name == "GPToolName" ? "Free" : "Apartment";
    keys += Section(class_key + "\\InprocServer32", Default(module_path) + "\"ThreadingModel\"=sz:\"" + model + "\"\n")
        + Section(class_key + "\\ProgID", Default(progid + ".1"))
        + Section(class_key + "\\TypeLib", Default("{AB4F725D-A391-4372-BC1D-C18822E24534}"))
        + Section(class_key + "\\VersionIndependentProgID", Default(progid));
    // The ProgID without a version carries `CurVer`, which leads to the `.1` form. The `.1` form
    // below has a `CLSID` key but no `CurVer`.
    keys += Section(progid, Default(progid)) + Section(progid + "\\CLSID", Default(clsid))
        + Section(progid + "\\CurVer", Default(progid + ".1"));
    keys += Section(progid + ".1", Default(progid)) + Section(progid + ".1\\CLSID", Default(clsid));
    return keys;
}

// What the store shows of one class: its class key and both ProgIDs with everything below.
std::string ClassKeys(const vorn::ClassObjectMapEntry& entry)
{
    // The three dumps are joined in the order ExpectedClassKeys uses: class key, plain ProgID,
    // then `.1`. The two strings can therefore be compared directly, and a missing key simply adds
    // no text.
    const std::wstring progid = std::wstring(L"vornGeoprocessing.") + entry.name;
    const std::wstring class_key = L"CLSID\\" + text::from_utf8(Text(*entry.clsid));
    return without_times(registry_dump(HKEY_CLASSES_ROOT, class_key.c_str())
                         + registry_dump(HKEY_CLASSES_ROOT, progid.c_str())
                         + registry_dump(HKEY_CLASSES_ROOT, (progid + L".1").c_str()));
}

// A null path dumps the whole root, including its own header. An empty registry therefore reads as
// `[HKEY_CLASSES_ROOT]` and a blank line, not as an empty string.
std::string ClassesRoot() { return without_times(registry_dump(HKEY_CLASSES_ROOT, nullptr)); }

// One opening bracket is one section header. A bracket inside a module path would be counted as
// well, but it stands in both the expected and the actual text, so the totals still agree.
std::size_t CountSections(const std::string& dump) { return static_cast<std::size_t>(std::count(dump.begin(), dump.end(), '[')); }

// Opening, unlike creating, leaves the registry as it was, so this can be asked between steps
// without changing later dumps.
bool KeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    const bool found = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (found)
        RegCloseKey(key);
    return found;
}

// Callers walk this until the first entry with a null `clsid`. An entry that describes a category
// has a null `clsid` too, so such an entry placed before a class would end those loops early.
std::span<const vorn::ClassObjectMapEntry> LibraryClasses() { return vorn::LibraryModule().Map().Entries(); }

// A class entry of a map made by a test; the factory is never asked for.
vorn::ClassObjectMapEntry TestClass(const CLSID& clsid, const wchar_t* name, const CLSID* error_lookup = nullptr)
{
    // The entry keeps pointers to the identifier and the name, so both must outlive it. The
    // apartment model matches what ExpectedClassKeys expects for names other than GPToolName.
    return vorn::ClassObjectMapEntry{&clsid, name, nullptr, {}, 0, error_lookup, vorn::threading_apartment, 0};
}

constexpr CLSID clsid_first = guid_from_literal("6A1C84A1-0E8B-4EB7-8646-F9C8A21DA132");
constexpr CLSID clsid_second = guid_from_literal("47751555-CC36-47BC-B8A5-022F355DED09");
constexpr CLSID clsid_third = guid_from_literal("1D0B3C52-7E4A-4F36-9A18-6B2C5E8D7F90");
// Used as a category in one test and, in another, as an error lookup identifier that belongs to no
// class in the map.
constexpr CATID catid_test = guid_from_literal("2E6F9A14-3B7C-4D58-8E21-C4A7D05B9F63");

// Path() is asked of the same module handle that the tests pass to RegisterServerFromMap, so
// expected and registered paths come from one source.
class SelfRegistration : public RegistryTest {
protected:
    HMODULE Module() const { return vorn::LibraryModule().ModuleHandle(); }
    std::string Path() const { return ModulePath(Module()); }
};

TEST_F(SelfRegistration, EveryClassHasItsKeysAndValues)
{
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    // ExpectedClassKeys leaves these two out because the classes share them. A class with no
    // categories of its own adds 12 sections: the class key, two for categories, four other
    // subkeys, three for the ProgID and two for its `.1` form. One such class would give 14.
    std::size_t sections = 2;  // the root and its CLSID key
    for (const vorn::ClassObjectMapEntry& entry : LibraryClasses()) {
        if (entry.clsid == nullptr)
            break;
        SCOPED_TRACE(text::to_utf8(entry.name));
        const std::string expected = ExpectedClassKeys(entry, Path());
        EXPECT_EQ(ClassKeys(entry), expected);
        sections += CountSections(expected);
    }
    // The comparison per class looks only below that class's keys. The total is what catches a
    // stray key elsewhere in the root.
    EXPECT_EQ(CountSections(ClassesRoot()), sections) << "nothing else is written";

    // The stored form is UTF-16LE: a clean sz form is the text and one terminator, so "Free"
    // is 10 bytes and "Apartment" 20; callers see the same units as wchar_t.
    const struct {
        CLSID clsid;
        const char* stored;
        // The size includes the terminator: 5 units for "Free" and 10 for "Apartment". With a
        // four-byte wchar_t that is 20 and 40 bytes, twice the stored size.
        DWORD caller_bytes;
    } models[] = {
        {CLSID_GPToolName, "\"ThreadingModel\"=sz:\"Free\"\n", 5 * sizeof(wchar_t)},
        {CLSID_DETool, "\"ThreadingModel\"=sz:\"Apartment\"\n", 10 * sizeof(wchar_t)},
    };
    for (const auto& model : models) {
        SCOPED_TRACE(model.stored);
        const std::wstring key = L"CLSID\\" + text::from_utf8(Text(model.clsid)) + L"\\InprocServer32";
        EXPECT_NE(registry_dump(HKEY_CLASSES_ROOT, key.c_str()).find(model.stored), std::string::npos);
        HKEY server = open(HKEY_CLASSES_ROOT, key.c_str());
        DWORD size = 0;
        // With no data buffer the call reports just the size a caller would have to provide.
        ASSERT_EQ(RegQueryValueExW(server, L"ThreadingModel", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(size, model.caller_bytes);
    }
}

TEST_F(SelfRegistration, RegisteringTwiceIsRegisteringOnce)
{
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    const std::string once = ClassesRoot();
    // The clock moves so that the second registration happens at a different time. ClassesRoot()
    // drops the times, which leaves keys and values as what must be equal.
    m_now += 5000;
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    EXPECT_EQ(ClassesRoot(), once);
}

TEST_F(SelfRegistration, UnregistrationRemovesEverything)
{
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    ASSERT_EQ(vornDllUnregisterServer(), S_OK);
    // Unregistration removes what lies below `CLSID` but leaves the shared key itself, empty.
    const std::string empty = Section("CLSID");
    EXPECT_EQ(ClassesRoot(), "[HKEY_CLASSES_ROOT]\n\n" + empty) << "categories included";
    // A class that is wholly absent counts as success. A class that is only partly there is an
    // error, as MissingProgIdKeyStopsUnregistration shows.
    EXPECT_EQ(vornDllUnregisterServer(), S_OK) << "nothing left to remove";
    EXPECT_EQ(ClassesRoot(), "[HKEY_CLASSES_ROOT]\n\n" + empty);
}

TEST_F(SelfRegistration, EarlierRegistrationUnderAnotherPrefixIsCleaned)
{
    const std::wstring class_key = L"CLSID\\" + text::from_utf8(Text(CLSID_GPToolName));
    // The old ProgIDs are named by the class key's default value and by its `ProgID` subkey. These
    // are the links from the class to the `oldGeo` keys, whose names cannot be derived from the
    // map.
    set_text(create(HKEY_CLASSES_ROOT, class_key.c_str()), nullptr, L"oldGeo.GPToolName");
    set_text(create(HKEY_CLASSES_ROOT, (class_key + L"\\ProgID").c_str()), nullptr, L"oldGeo.GPToolName.1");
    set_text(create(HKEY_CLASSES_ROOT, (class_key + L"\\InprocServer32").c_str()), nullptr, L"/old/module.so");
    // Two levels, because RegDeleteKeyW does not delete a key that still has subkeys. The cleaning
    // has to go down the tree.
    create(HKEY_CLASSES_ROOT, (class_key + L"\\Stale\\Deeper").c_str());
    set_text(create(HKEY_CLASSES_ROOT, L"oldGeo.GPToolName\\CLSID"), nullptr, text::from_utf8(Text(CLSID_GPToolName)));
    create(HKEY_CLASSES_ROOT, L"oldGeo.GPToolName.1\\CLSID");

    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    const std::string cleaned = ClassesRoot();
    EXPECT_EQ(cleaned.find("oldGeo"), std::string::npos);
    EXPECT_EQ(cleaned.find("Stale"), std::string::npos);

    // The result is compared with a registration into an empty store, so any leftover counts, not
    // just the two names searched for above.
    registry_store_reset();
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    EXPECT_EQ(cleaned, ClassesRoot()) << "the same as a registration into an empty registry";
}

TEST_F(SelfRegistration, MissingProgIdKeyStopsUnregistration)
{
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    // The subkey goes first, since its parent cannot be deleted while it exists.
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"vornGeoprocessing.DETool.1\\CLSID"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, L"vornGeoprocessing.DETool.1"), ERROR_SUCCESS);

    // The map has DEToolbox before DETool and DEToolType after it. The checks show that removal is
    // not rolled back: earlier classes stay removed, the failing class is left half removed and
    // later ones are untouched.
    EXPECT_EQ(vornDllUnregisterServer(), SELFREG_E_CLASS);
    EXPECT_FALSE(KeyExists(L"vornGeoprocessing.DEToolbox")) << "classes before it are gone";
    EXPECT_FALSE(KeyExists(L"CLSID\\" + text::from_utf8(Text(CLSID_DETool))));
    EXPECT_FALSE(KeyExists(L"vornGeoprocessing.DETool")) << "its keys before the missing one are gone";
    EXPECT_TRUE(KeyExists(L"vornGeoprocessing.DEToolType")) << "the walk stopped";
}

TEST_F(SelfRegistration, StoreThatCannotBeSavedFailsTheFirstClass)
{
    temp_folder folder;
    // Opening succeeds although the folder does not exist; the trouble surfaces when registration
    // needs to write.
    ASSERT_EQ(registry_store_open(folder.path() / "missing" / "registry.txt"), ERROR_SUCCESS);
    EXPECT_EQ(vornDllRegisterServer(), SELFREG_E_CLASS);
    // Not even the shared `CLSID` key remains, so the failed registration leaves nothing in memory
    // either.
    EXPECT_EQ(ClassesRoot(), "[HKEY_CLASSES_ROOT]\n\n");

    // The file's lock can be had, but not its temporary (the name is too long): every change
    // is made, the one save at the end fails, and the file and the registry stay as they were.
    const fs::path cramped = folder.path() / std::string(250, 'r');
    const std::string original = "vorn registry 1\n[HKEY_CLASSES_ROOT\\Kept]\ntime=7\n";
    write_file(cramped, original);
    ASSERT_EQ(registry_store_open(cramped), ERROR_SUCCESS);
    EXPECT_EQ(vornDllRegisterServer(), SELFREG_E_CLASS);
    EXPECT_EQ(read_file(cramped), original);
    // The key loaded from the file is still there and none of the class keys are, so the changes
    // made before the failed save were undone in memory.
    EXPECT_EQ(ClassesRoot(), "[HKEY_CLASSES_ROOT]\n\n" + Section("Kept"));
}

TEST_F(SelfRegistration, OneRegistrationSavesTheStoreFileOnce)
{
    temp_folder folder;
    const fs::path file = folder.path() / "registry.txt";
    ASSERT_EQ(registry_store_open(file), ERROR_SUCCESS);
    save_counter counter(file);
    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    // One save for the whole map, not one per class or key.
    EXPECT_EQ(counter.saves(), 1);
    const std::string registered = ClassesRoot();
    // The reset drops what is in memory, so the comparison below reads what was really written to
    // the file.
    registry_store_reset();
    ASSERT_EQ(registry_store_open(file), ERROR_SUCCESS);
    EXPECT_EQ(ClassesRoot(), registered) << "the file holds the whole registration";

    ASSERT_EQ(vornDllUnregisterServer(), S_OK);
    // The counter is cumulative: one save from registering and one from unregistering. Reopening
    // the file in between added none.
    EXPECT_EQ(counter.saves(), 2);
    EXPECT_EQ(ClassesRoot(), "[HKEY_CLASSES_ROOT]\n\n" + Section("CLSID"));
}

TEST_F(SelfRegistration, FailingClassStopsTheWalkAndKeepsTheOnesBefore)
{
    // A ProgID component longer than a key name may be.
    const std::wstring long_name(300, L'x');
    const vorn::ClassObjectMapEntry entries[] = {TestClass(clsid_first, L"First"), TestClass(clsid_second, long_name.c_str()),
                                                 TestClass(clsid_third, L"Third"), {}};
    EXPECT_EQ(vorn::RegisterServerFromMap(entries, Module()), SELFREG_E_CLASS);
    // The class before the failure keeps its complete set of keys. What the failing class leaves
    // behind is not checked.
    EXPECT_EQ(ClassKeys(entries[0]), ExpectedClassKeys(entries[0], Path()));
    EXPECT_FALSE(KeyExists(L"vornGeoprocessing.Third"));
    EXPECT_FALSE(KeyExists(L"CLSID\\" + text::from_utf8(Text(clsid_third))));
}

TEST_F(SelfRegistration, ModulePathThatCannotBeHadFailsTheClass)
{
    const vorn::ClassObjectMapEntry entries[] = {TestClass(clsid_first, L"First"), {}};
    // One null handle and one that belongs to no loaded module. Windows takes a null handle in
    // GetModuleFileNameW to mean the running program, so a null handle needs its own case: that
    // path must not be registered as the server.
    for (HMODULE module : {HMODULE{}, reinterpret_cast<HMODULE>(std::uintptr_t{0x10})}) {
        // Each handle starts from an empty store, so keys left by the first cannot influence the
        // second.
        registry_store_reset();
        EXPECT_EQ(vorn::RegisterServerFromMap(entries, module), SELFREG_E_CLASS);
        EXPECT_FALSE(KeyExists(L"CLSID\\" + text::from_utf8(Text(clsid_first)) + L"\\InprocServer32"));
    }
}

TEST_F(SelfRegistration, LongModulePathIsRegisteredWhole)
{
    temp_folder folder;
    // Separators, both folders and the 15-character file name make 1 + 120 + 1 + 120 + 1 + 15 =
    // 258 characters. Any temporary folder path of three or more takes the whole above 260, the
    // usual MAX_PATH, while each component stays below 255.
    const fs::path long_folder = folder.path() / std::string(120, 'a') / std::string(120, 'b');
    fs::create_directories(long_folder);
    const fs::path copy = long_folder / "vorn_toolbox.so";
    fs::copy_file(VORN_TOOLBOX_MODULE, copy);
    ASSERT_GT(copy.string().size(), 260u);
    HMODULE module = LoadLibraryW(text::from_utf8(copy.string()).c_str());
    ASSERT_NE(module, nullptr);
    using Entry = HRESULT (*)();
    // The functions are taken from the copy, because the linked ones would register the path of
    // their own module and the long path would never be used.
    const auto register_server = reinterpret_cast<Entry>(GetProcAddress(module, "vornDllRegisterServer"));
    const auto unregister_server = reinterpret_cast<Entry>(GetProcAddress(module, "vornDllUnregisterServer"));
    ASSERT_TRUE(register_server && unregister_server);

    EXPECT_EQ(register_server(), S_OK);
    const std::wstring key = L"CLSID\\" + text::from_utf8(Text(CLSID_DETool)) + L"\\InprocServer32";
    // The searched text includes the closing quote and newline, so a path cut at the end does not
    // match.
    EXPECT_NE(registry_dump(HKEY_CLASSES_ROOT, key.c_str()).find("@=sz:\"" + copy.string() + "\"\n"), std::string::npos);
    EXPECT_EQ(unregister_server(), S_OK);
    EXPECT_FALSE(KeyExists(L"CLSID\\" + text::from_utf8(Text(CLSID_DETool))));
    // The module is released last, since both function pointers lead into it.
    EXPECT_TRUE(FreeLibrary(module));
}

// Stands in for the component categories manager: it records nothing and refuses the one
// category it is told to.
class RefusingCategories final : public ICatRegister, public IClassFactory {
public:
    explicit RefusingCategories(REFCATID refused) : m_refused(refused) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        // Both bases derive from IUnknown, so the cast has to name one. Going through ICatRegister
        // for IID_IUnknown gives callers the same identity pointer each time, as COM requires.
        if (iid == IID_IUnknown || iid == IID_ICatRegister)
            *object = static_cast<ICatRegister*>(this);
        else if (iid == IID_IClassFactory)
            *object = static_cast<IClassFactory*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // The counts are constants because the object lives on the test's stack and must not delete
    // itself. The test has to keep it alive for as long as it is registered.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // The object is its own class factory: creating an instance hands out the same object, so the
    // refusal set in the constructor applies to whatever the caller receives.
    STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** object) override { return QueryInterface(iid, object); }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    STDMETHODIMP RegisterCategories(ULONG, CATEGORYINFO[]) override { return S_OK; }
    STDMETHODIMP UnRegisterCategories(ULONG, CATID[]) override { return S_OK; }
    // Only the first identifier is looked at, so a refused category is noticed if it is passed
    // alone or comes first. The array must hold at least one.
    STDMETHODIMP RegisterClassImplCategories(REFCLSID, ULONG, CATID catids[]) override { return Answer(catids[0]); }
    STDMETHODIMP UnRegisterClassImplCategories(REFCLSID, ULONG, CATID catids[]) override { return Answer(catids[0]); }
    STDMETHODIMP RegisterClassReqCategories(REFCLSID, ULONG, CATID[]) override { return S_OK; }
    STDMETHODIMP UnRegisterClassReqCategories(REFCLSID, ULONG, CATID[]) override { return S_OK; }

private:
    // The error differs from both E_FAIL and SELFREG_E_CLASS, so the tests can tell that
    // registration returns its own code and does not pass this one on.
    HRESULT Answer(REFCATID catid) const { return catid == m_refused ? E_ACCESSDENIED : S_OK; }

    CATID m_refused;
};

// Puts `manager` in front of the platform's own while it lives.
class ManagerStandIn {
public:
    explicit ManagerStandIn(IUnknown* manager)
    {
        // The check does not end the test when registration fails; the test goes on with the
        // platform's own manager.
        EXPECT_EQ(CoRegisterClassObject(CLSID_StdComponentCategoriesMgr, manager, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                        &m_cookie),
                  S_OK);
    }
    // Revoking at the end of the scope lets later calls in the same test, and later tests, reach
    // the platform's manager again.
    ~ManagerStandIn() { CoRevokeClassObject(m_cookie); }
    // A copy would hold the same cookie and revoke it a second time.
    ManagerStandIn(const ManagerStandIn&) = delete;
    ManagerStandIn& operator=(const ManagerStandIn&) = delete;

private:
    DWORD m_cookie = 0;
};

TEST_F(SelfRegistration, FailingCategoryStopsTheWalkWithFail)
{
    RefusingCategories refusing(CATID_ModelConverters);
    {
        ManagerStandIn stand_in(static_cast<ICatRegister*>(&refusing));
        // A refused category of the entry gives E_FAIL, unlike the SELFREG_E_CLASS that a failure
        // in the class's keys gives.
        EXPECT_EQ(vornDllRegisterServer(), E_FAIL);
    }
    EXPECT_TRUE(KeyExists(L"vornGeoprocessing.ModelScriptConverterEngine"));
    EXPECT_TRUE(KeyExists(L"vornGeoprocessing.ModelToPythonConverter.1")) << "its keys come before its categories";
    EXPECT_FALSE(KeyExists(L"vornGeoprocessing.ModelToVbscriptConverter"));

    ASSERT_EQ(vornDllRegisterServer(), S_OK);
    {
        ManagerStandIn stand_in(static_cast<ICatRegister*>(&refusing));
        EXPECT_EQ(vornDllUnregisterServer(), E_FAIL);
    }
    // Unregistration walks the map in the same direction as registration: the class before the
    // refused one is already gone.
    EXPECT_FALSE(KeyExists(L"vornGeoprocessing.ModelScriptConverterEngine"));
    EXPECT_TRUE(KeyExists(L"vornGeoprocessing.ModelToPythonConverter")) << "its categories come before its keys";

    RefusingCategories refusing_all(CATID_Programmable);
    ManagerStandIn stand_in(static_cast<ICatRegister*>(&refusing_all));
    EXPECT_EQ(vornDllRegisterServer(), SELFREG_E_CLASS) << "the programmable category is part of a class's keys";
}

TEST_F(SelfRegistration, CategoryEntryRegistersItsCategory)
{
    // The text is 13 + 130 = 143 characters. A category description has room for 128 including the
    // terminator, so 127 are expected to be stored: the first 13 and 114 of the `w`.
    const std::wstring description = L"Test widgets " + std::wstring(130, L'w');
    // An entry with a null `clsid` but a description and a category registers the category itself.
    // The walk must not take it for the empty entry that ends the map, which is why a class
    // follows it.
    const vorn::ClassObjectMapEntry entries[] = {
        {nullptr, description.c_str(), nullptr, {&catid_test}, 0, nullptr, 0, 1},
        TestClass(clsid_first, L"First"),
        {},
    };
    ASSERT_EQ(vorn::RegisterServerFromMap(entries, Module()), S_OK);
    // The value name is the locale identifier in hexadecimal; 409 is US English.
    EXPECT_EQ(without_times(registry_dump(HKEY_CLASSES_ROOT, (L"Component Categories\\" + text::from_utf8(Text(catid_test))).c_str())),
              Section("Component Categories\\" + Text(catid_test), "\"409\"=sz:\"" + text::to_utf8(description.substr(0, 127)) + "\"\n"));
    EXPECT_TRUE(KeyExists(L"vornGeoprocessing.First"));

    ASSERT_EQ(vorn::UnregisterServerFromMap(entries), S_OK);
    // The category is removed with its entry, but the two shared parent keys stay behind empty.
    EXPECT_EQ(ClassesRoot(), "[HKEY_CLASSES_ROOT]\n\n" + Section("CLSID") + Section("Component Categories"));
}

TEST_F(SelfRegistration, ErrorLookupClassIsNamedUnderExtendedErrors)
{
    // Second names the identifier of First, so its key is described by that class's versioned
    // ProgID. Third names an identifier that no entry has and gets the general text instead. First
    // has no error lookup and must get no `ExtendedErrors` key at all.
    const vorn::ClassObjectMapEntry entries[] = {
        TestClass(clsid_first, L"First"),
        TestClass(clsid_second, L"Second", &clsid_first),
        TestClass(clsid_third, L"Third", &catid_test),
        {},
    };
    ASSERT_EQ(vorn::RegisterServerFromMap(entries, Module()), S_OK);
    const auto errors = [](REFCLSID clsid) {
        return without_times(registry_dump(HKEY_CLASSES_ROOT, (L"CLSID\\" + text::from_utf8(Text(clsid)) + L"\\ExtendedErrors").c_str()));
    };
    const std::string second = "CLSID\\" + Text(clsid_second) + "\\ExtendedErrors";
    EXPECT_EQ(errors(clsid_second), Section(second) + Section(second + "\\" + Text(clsid_first), Default("vornGeoprocessing.First.1")));
    const std::string third = "CLSID\\" + Text(clsid_third) + "\\ExtendedErrors";
    EXPECT_EQ(errors(clsid_third), Section(third) + Section(third + "\\" + Text(catid_test), Default("Error Lookup Service")));
    EXPECT_EQ(errors(clsid_first), "");
}

TEST_F(SelfRegistration, PlainExportsLeaveTheStoreByteForByte)
{
    temp_folder folder;
    const fs::path file = folder.path() / "registry.txt";
    ASSERT_EQ(registry_store_open(file), ERROR_SUCCESS);
    const vorn::ClassObjectMapEntry entries[] = {TestClass(clsid_first, L"First"), {}};
    ASSERT_EQ(vorn::RegisterServerFromMap(entries, Module()), S_OK);
    // The raw file is compared, times included, so even rewriting a key with equal values would
    // show.
    const std::string before = read_file(file);
    // Guards against an empty file, with which the final comparison would prove little.
    ASSERT_NE(before.find("vornGeoprocessing.First"), std::string::npos);
    // Moves the clock so that a write by either call would carry a different time and change the
    // bytes.
    m_now += 5000;
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(read_file(file), before);
}

// ---- Another process ------------------------------------------------------------------------

using ProcessRun = system_test::command_run;

// Runs `arguments` (each quoted for the shell) with the store file in its environment.
ProcessRun RunWith(const fs::path& store, const std::vector<std::string>& arguments)
{
    // Single quotes keep the shell from altering the backslashes and braces in registry paths.
    // Neither the store path nor an argument may contain a single quote itself. The assignment
    // before the command applies to that one process.
    std::string command = "VORN_REGISTRY_FILE='" + store.string() + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    return system_test::run_command(command);
}

TEST_F(SelfRegistration, AnotherProcessCreatesARegisteredClassByItsIdentifier)
{
    temp_folder folder;
    const fs::path store = folder.path() / "registry.txt";
    // The program comes first; the loop then adds one class identifier per class as its arguments.
    std::vector<std::string> probe{VORN_ACTIVATION_PROBE};
    std::string loads;
    std::string creations;
    for (const vorn::ClassObjectMapEntry& entry : LibraryClasses()) {
        if (entry.clsid == nullptr)
            break;
        const std::string clsid = Text(*entry.clsid);
        probe.push_back(clsid);
        // 0x80040154 is "class not registered". The probe prints all its load lines before the
        // creations, so the two expected texts are gathered separately and joined around the
        // module state.
        loads += "load " + clsid + " 0x80040154\n";
        creations += "create " + clsid + " 0x00000000 " + clsid + "\n";
    }

    // The store file does not exist yet; the tool starts from nothing, and later runs share state
    // with it through this file alone.
    EXPECT_EQ(RunWith(store, {VORN_REGSVR_TOOL, "register", VORN_TOOLBOX_MODULE}).status, 0);
    const ProcessRun dump = RunWith(store, {VORN_REGSVR_TOOL, "dump", "HKCR\\CLSID\\" + Text(CLSID_GPToolName) + "\\InprocServer32"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(without_times(dump.output),
              Section("CLSID\\" + Text(CLSID_GPToolName) + "\\InprocServer32",
                      Default(fs::canonical(VORN_TOOLBOX_MODULE).string()) + "\"ThreadingModel\"=sz:\"Free\"\n"));

    const ProcessRun created = RunWith(store, probe);
    EXPECT_EQ(created.status, 0);
    // The order is part of the check: the module must still be absent after all the loads, or the
    // creations would not prove that activation loaded it.
    EXPECT_EQ(created.output, loads + "module=absent\n" + creations + "module=loaded\n")
        << "stored data never loads the module; creation by class identifier does";

    EXPECT_EQ(RunWith(store, {VORN_REGSVR_TOOL, "unregister", VORN_TOOLBOX_MODULE}).status, 0);
    const std::string clsid = Text(CLSID_DETool);
    // After unregistration creation fails with the same code as the load, yields no object and
    // leaves the module unloaded.
    EXPECT_EQ(RunWith(store, {VORN_ACTIVATION_PROBE, clsid}).output,
              "load " + clsid + " 0x80040154\nmodule=absent\ncreate " + clsid + " 0x80040154 none\nmodule=absent\n");
    // The dump tool reports a key that does not exist with exit status 1.
    EXPECT_EQ(RunWith(store, {VORN_REGSVR_TOOL, "dump", "HKCR\\vornGeoprocessing.DETool"}).status, 1);
}

}  // namespace
