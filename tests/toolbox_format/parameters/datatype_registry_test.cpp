/*
 * Checks the registry that maps data type names to class texts, from its sources through its cache
 * file to the objects made by name. A build takes names from a host's catalogue, then from
 * factories, then from a fixed list, and a load prefers a usable cache file to a build. Fake
 * hosts, items and factories supply the names, registered under class identifiers for the length
 * of a test. Tests of loading fill a local registry, while tests of creation point the process
 * registry at a scratch folder first, and the fixture resets that source afterwards.
 */
#include "toolbox_format/parameters/datatype_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/com_activation.h"
#include "runtime_support/exit_callbacks.h"
#include "runtime_support/fakes.h"
#include "toolbox_format/parameters/datatype_registry_internal.h"
#include "toolbox_format/parameters/parameters_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace lib_utbx;
using namespace parameters_test;
using runtime_test::fake_object;
using runtime_test::registered_class;

// The tests below put files under this name and expect the loader to find them, so it has to equal
// what datatype_cache_file_name returns; the first test compares that function with the same text.
const std::string cache_file = "g2.7FE302090C.cache";

// A data type factory of the test: it lists `names` and makes a data type of each.
class test_factory final : public fake_object<IGPDataTypeFactory> {
public:
    // The class is taken as text rather than as a CLSID so that a test can also give a text that
    // is no class, as the host's Garbled item does.
    test_factory(std::wstring clsid_text, std::vector<std::wstring> names)
        : m_clsid_text(std::move(clsid_text)), m_names(std::move(names))
    {
    }

    STDMETHODIMP get_CLSID(IUID** clsid) override
    {
        auto uid = create<IUID>(CLSID_UID);
        unique_variant value;
        value.get()->vt = VT_BSTR;
        value.get()->bstrVal = SysAllocString(m_clsid_text.c_str());
        // The result isn't looked at: for a text that is no class this method still returns S_OK,
        // and it is left to the registry to drop the name.
        uid->put_Value(*value.get());
        *clsid = uid.detach();
        return S_OK;
    }
    STDMETHODIMP GetDataType(BSTR name, IGPDataType** type) override
    {
        *type = nullptr;
        // Names are compared exactly. A name that isn't listed gives E_FAIL and a null type, which
        // the SurveyLine case relies on to see a factory refuse.
        for (const auto& known : m_names)
            if (known == text_of(name)) {
                *type = named_type(known.c_str()).detach();
                return S_OK;
            }
        return E_FAIL;
    }
    STDMETHODIMP GetDataTypes(IEnumGPDataType** types) override
    {
        // The list leaves with the reference it was made with, which then belongs to the caller.
        auto* list = new type_list;
        for (const auto& known : m_names)
            list->types.push_back(named_type(known.c_str()));
        *types = list;
        return S_OK;
    }

private:
    // Hands out one type per call. At the end it gives S_FALSE and a null pointer, and it stays
    // there until Reset.
    struct type_list final : fake_object<IEnumGPDataType> {
        STDMETHODIMP Next(IGPDataType** type) override
        {
            *type = nullptr;
            if (position >= types.size())
                return S_FALSE;
            // The position moves only when a type is handed out, so calls past the end don't
            // change it.
            return types[position++].copy_to(type);
        }
        STDMETHODIMP Reset() override
        {
            position = 0;
            return S_OK;
        }
        std::vector<com_ptr<IGPDataType>> types;
        std::size_t position = 0;
    };

    std::wstring m_clsid_text;
    std::vector<std::wstring> m_names;
};

// A catalogue entry: a name together with the factory that answers for it. The item holds its own
// reference to the factory, as the host lets go of its pointer once the item is made.
class test_item final : public fake_object<IGPDataTypeCatalogItem> {
public:
    test_item(std::wstring name, IGPDataTypeFactory* factory) : m_name(std::move(name)), m_factory(factory) {}
    STDMETHODIMP get_Name(BSTR* name) override
    {
        *name = SysAllocString(m_name.c_str());
        return S_OK;
    }
    STDMETHODIMP get_Factory(IGPDataTypeFactory** factory) override { return m_factory.copy_to(factory); }

private:
    std::wstring m_name;
    com_ptr<IGPDataTypeFactory> m_factory;
};

// A host whose registered data types are (name, factory class text) pairs.
class test_host final : public fake_object<IGPPythonHost> {
public:
    explicit test_host(std::vector<std::pair<std::wstring, std::wstring>> items) : m_items(std::move(items)) {}
    // Makes new items and factories on each call, so the host keeps nothing but its pairs of
    // texts.
    STDMETHODIMP GetRegisteredDataTypes(IArray** types) override
    {
        auto list = create<IArray>(CLSID_Array);
        for (const auto& [name, clsid_text] : m_items) {
            com_ptr<IGPDataTypeFactory> factory;
            // attach takes over the reference that new gives. Both local pointers release at the
            // end of each round, after which the item lives through the array and the factory
            // through the item.
            factory.attach(new test_factory(clsid_text, {name}));
            com_ptr<IUnknown> item;
            item.attach((new test_item(name, factory.get()))->unknown());
            list->Add(item.get());
        }
        *types = list.detach();
        return S_OK;
    }
    // The remaining methods only complete the interface; the tests need nothing but the catalogue
    // from the host.
    STDMETHODIMP get_EnvironmentObject(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameterExpression(IGPParameter*, LONG, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP BeginInProcessRun(ITrackCancel*, IArray*, IGPTool*, IGPEnvironmentManager*, IGPMessages*) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP EndInProcessRun(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP PrepareParameters(IArray*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetSystemTool(BSTR, IGPTool**) override { return E_NOTIMPL; }

private:
    std::vector<std::pair<std::wstring, std::wstring>> m_items;
};

// Tests register fakes under these two classes so that a build finds them as its factories. The
// first is also the class that framework_names expects for the simple types.
const CLSID first_multi_type_factory = guid_from_literal("E001DEFC-E935-4000-8B3B-CE497A5BD87C");
const CLSID third_multi_type_factory = guid_from_literal("360DF017-4661-4B9B-BA77-BBEEB76D5F26");
// Classes of the tests, in no module: a data type factory and a class outside the table.
const CLSID survey_factory_class = guid_from_literal("0B1B0E0A-52C7-4C55-9A3E-5C3D0E7A9F11");
const CLSID unregistered_class = guid_from_literal("6E2C8B0D-1F49-4B7A-8E30-3B9D7C5A2E44");

std::wstring wide_text(const CLSID& clsid) { return text::from_utf8(class_text(clsid)); }

// The fixed names every build gives, with their classes.
const std::map<std::wstring, std::wstring> fixed_names = {
    {L"FMESourceDatasetType", L"{D90E477E-AFD9-47B2-9ABA-A6439EA709A3}"},
    {L"FMEDestDatasetType", L"{D90E477E-AFD9-47B2-9ABA-A6439EA709A3}"},
    {L"GPMultiValue", L"{E798AAA9-F35B-48A1-8380-83165F8B1CB8}"},
    {L"GPComposite", L"{69E51B7D-0E6E-4EF6-8BE8-275EB9281E13}"},
    {L"GPValueTable", L"{50E9D14F-745A-490A-BFE3-F79A19AA3E22}"},
    {L"GPKVGeoData", L"{1ECB7EA1-271A-4DAD-861C-DA32D045F913}"},
    {L"GPAnnotationLayer", L"{D20F4EDE-BF63-4E2A-957D-B3EF11FE1A46}"},
    {L"DETerrain", L"{2D9D8047-6490-41E5-85DA-ECB5926582A2}"},
    {L"GPKVMapAlgebraExp", L"{4A631006-BEDA-4277-B1F6-E9B4296BC77C}"},
    {L"GPZQVInterpolate", L"{BFAE427F-1C7C-4D78-8DD5-B5BEB2FDC7B5}"},
};

// What a build from the framework alone gives (no host): the framework's own simple types
// from its factory of them, the first multi-type factory, then the fixed names.
const std::map<std::wstring, std::wstring> framework_names = [] {
    // Starts from fixed_names, which is defined earlier in this file and is therefore ready when
    // this initializer runs; placed before it, this would copy a map not yet made. The names added
    // here are all different from the fixed ones, so no class is replaced.
    std::map<std::wstring, std::wstring> names = fixed_names;
    for (const wchar_t* name : {L"GPString", L"GPEncryptedString", L"GPLong", L"GPDouble", L"GPBoolean", L"GPDate",
                                L"GPVariant", L"GPLinearUnit", L"GPArealUnit", L"GPTimeUnit", L"GPSQLExpression",
                                L"GPSpatialReference", L"GPFeatureLayer", L"GPTableView", L"GPRasterLayer", L"DEFeatureClass",
                                L"DETable", L"DERasterDataset", L"DEFolder", L"DEFile", L"DEWorkspace", L"GPRasterData",
                                L"GPRasterDataOutput", L"GPRasterDataLayer", L"GPDataFile", L"GPRecordData", L"GPXMLFormData"})
        names[name] = L"{E001DEFC-E935-4000-8B3B-CE497A5BD87C}";
    return names;
}();

// Reduces a registry to names and class texts so that it can be compared with a plain map. Whether
// an entry holds a factory is lost here and is checked separately.
std::map<std::wstring, std::wstring> texts_of(const datatype_registry& registry)
{
    std::map<std::wstring, std::wstring> texts;
    for (const auto& [name, entry] : registry)
        texts[name] = text_of(entry.class_text.get());
    return texts;
}

class DatatypeRegistryTest : public ::testing::Test {
protected:
    // The process registry outlives the test, and its source names the scratch folder and perhaps
    // a fake host. TearDown runs before the fixture's members are destroyed, so the source is
    // reset while the folder still exists.
    void TearDown() override { internal::reset_datatype_registry_source(); }

    fs::path file(const std::string& name) const { return m_cache.path() / name; }
    std::wstring folder() const { return system_test::wide(m_cache.path()); }

    // Fills a registry of its own and leaves the process registry alone, so create_datatype
    // doesn't see what this loads.
    datatype_registry load(IGPPythonHost* host = nullptr) const
    {
        datatype_registry registry;
        internal::load_datatype_registry(registry, folder(), host);
        return registry;
    }

    // The process registry, loading from the scratch folder with `host`.
    void use_scratch_folder(IGPPythonHost* host = nullptr) const { internal::set_datatype_registry_source(folder(), host); }

    system_test::scratch_folder m_cache;
};

TEST_F(DatatypeRegistryTest, FileNameCarriesTheBuildAndVersion)
{
    EXPECT_EQ(internal::datatype_cache_file_name(), L"g2.7FE302090C.cache");
}

TEST_F(DatatypeRegistryTest, EmptyFolderBuildsAndWritesTheFile)
{
    const datatype_registry registry = load();
    EXPECT_EQ(texts_of(registry), framework_names) << "no host; the framework's factory of its simple types";
    ASSERT_TRUE(fs::exists(file(cache_file)));

    // Python's reader sees a flat object of names and class texts, the same the build gave.
    std::string expected = "{";
    // Builds a Python dictionary literal, in which the trailing comma is allowed. Single quotes
    // are used inside because the shell command wraps the whole program in double quotes; the
    // names and class texts hold no quotes themselves.
    for (const auto& [name, clsid] : framework_names)
        expected += "'" + text::to_utf8(name) + "': '" + text::to_utf8(clsid) + "', ";
    expected += "}";
    const std::string check = "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1], encoding='utf-8')); "
                              "assert d == " + expected + ", d\" '" + file(cache_file).string() + "'";
    // A failed assertion or a file that isn't valid JSON makes Python exit with a nonzero status,
    // so 0 means that the contents are equal.
    EXPECT_EQ(std::system(check.c_str()), 0);

    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_cache.path()), fs::directory_iterator()), 1);
}

TEST_F(DatatypeRegistryTest, ValidFileIsUsedAndAnotherBuildsFileStays)
{
    // A single name is enough for a usable file. The result must hold that name alone, which shows
    // that a load doesn't add the framework's names to what the file gives.
    const std::string current = "{\n    \"GPString\": \"" + class_text(CLSID_GPString) + "\"\n}\n";
    put_file(file(cache_file), current);
    put_file(file("g2.7FE301080B.cache"), "{\"GPLong\": \"" + class_text(CLSID_GPLong) + "\"}");
    const datatype_registry registry = load();
    EXPECT_EQ(texts_of(registry), (std::map<std::wstring, std::wstring>{{L"GPString", wide_text(CLSID_GPString)}}));
    EXPECT_EQ(file_bytes(file(cache_file)), current) << "a usable file is not rewritten";
    // Files of other builds are deleted only when the current file turns out to be unusable, as a
    // later test checks.
    EXPECT_TRUE(fs::exists(file("g2.7FE301080B.cache")));
}

TEST_F(DatatypeRegistryTest, MembersThatNameNoClassArePassedOver)
{
    // Each member but the first is passed over for its own reason: a text too short for a class,
    // an empty text, a class without braces, a value that is no string, an empty name and a name
    // already taken. One good member remains, so the file still counts as usable and isn't
    // rebuilt.
    const std::string current = "{\"GPString\": \"" + class_text(CLSID_GPString) +
                                "\", \"Short\": \"{BD91A17C}\", \"Empty\": \"\", \"Braceless\": \"BD91A17C-DF26-4B52-A2F0-CCAB16CD219F\", "
                                "\"Object\": {\"a\": \"" + class_text(CLSID_GPLong) + "\"}, \"\": \"" + class_text(CLSID_GPLong) +
                                "\", \"GPString\": \"" + class_text(CLSID_GPLong) + "\"}";
    put_file(file(cache_file), current);
    const datatype_registry registry = load();
    EXPECT_EQ(texts_of(registry), (std::map<std::wstring, std::wstring>{{L"GPString", wide_text(CLSID_GPString)}}))
        << "the first of equal names wins";
    EXPECT_EQ(file_bytes(file(cache_file)), current);
}

// A file that is not usable is never trusted: every g2 file goes and the registry is built.
TEST_F(DatatypeRegistryTest, UnusableFileIsRebuiltAndEveryG2FileDeleted)
{
    // The cases fail at different stages. Some don't parse, one parses to something other than an
    // object, and two are valid objects that yield no entry, which counts as unusable just like
    // broken text.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"empty object", "{}"},
        {"empty file", ""},
        {"not JSON", "{\"GPString\": "},
        {"an array", "[\"{BD91A17C-DF26-4B52-A2F0-CCAB16CD219F}\"]"},
        {"no member names a class", "{\"GPString\": \"GPString\", \"x\": {}}"},
        {"too deep", "{\"a\": " + std::string(300, '[') + std::string(300, ']') + "}"},
        {"comment lines only", "// {\"GPString\": \"{BD91A17C-DF26-4B52-A2F0-CCAB16CD219F}\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files are put back for each case, since the load of the case before rewrote the
        // first and deleted the second.
        put_file(file(cache_file), c.content);
        put_file(file("g2.7FE301080B.cache"), "{}");
        put_file(file("g2.notes.txt"), "kept");
        put_file(file("G2.upper.cache"), "kept");
        // From the second case on the folder is already there, and create_directory then returns
        // false without an error.
        fs::create_directory(file("g2.folder.cache"));
        const datatype_registry registry = load();
        EXPECT_EQ(texts_of(registry), framework_names);
        // Deletion takes regular files whose names begin with "g2." and end in ".cache". The three
        // neighbours that stay each miss one condition: the ending, the lower-case g, and being a
        // file.
        EXPECT_FALSE(fs::exists(file("g2.7FE301080B.cache")));
        EXPECT_TRUE(fs::exists(file("g2.notes.txt")));
        EXPECT_TRUE(fs::exists(file("G2.upper.cache")));
        EXPECT_TRUE(fs::is_directory(file("g2.folder.cache")));
        datatype_registry again;
        internal::load_datatype_registry(again, folder(), nullptr);
        EXPECT_EQ(texts_of(again), framework_names) << "the rewritten file is usable";
    }
}

TEST_F(DatatypeRegistryTest, FileThatCannotBeWrittenLeavesTheBuiltRegistry)
{
    // A folder under the file's name can be neither read nor replaced as a file, so the load has
    // to build and its write has to fail. The caller still gets the full registry.
    fs::create_directory(file(cache_file));
    EXPECT_EQ(texts_of(load()), framework_names);
    EXPECT_TRUE(fs::is_directory(file(cache_file)));
    EXPECT_EQ(texts_of(load()), framework_names) << "and the next load builds again";
}

TEST_F(DatatypeRegistryTest, SourcesInOrderFirstWins)
{
    registered_class first(first_multi_type_factory, [] {
        return (new test_factory(wide_text(first_multi_type_factory), {L"GPValueTable", L"GPMultiValue", L"XYRoute"}))->unknown();
    });
    // XYRoute is listed by both factories, to show which of them wins, and XYEvent by this one
    // alone.
    registered_class third(third_multi_type_factory, [] {
        return (new test_factory(wide_text(third_multi_type_factory), {L"XYRoute", L"XYEvent"}))->unknown();
    });
    com_ptr<IGPPythonHost> host;
    // GPValueTable is claimed by the catalogue, by the first factory and by the fixed names, so it
    // tests the order of all three. Garbled has a text that is no class and must be missing from
    // the result.
    host.attach(new test_host({{L"GPValueTable", wide_text(survey_factory_class)},
                               {L"GPString", wide_text(CLSID_GPString)},
                               {L"Garbled", L"{not a class}"}}));
    datatype_registry registry;
    // Builds without a folder, so no cache file is read or written here.
    internal::build_datatype_registry(registry, host.get());

    // Starts from the fixed names rather than framework_names: the fake registered as the first
    // factory stands in place of the framework's own and lists just three names, so types such as
    // GPLong don't appear.
    std::map<std::wstring, std::wstring> expected = fixed_names;
    expected[L"GPValueTable"] = wide_text(survey_factory_class);  // the catalogue before all
    expected[L"GPString"] = wide_text(CLSID_GPString);
    expected[L"GPMultiValue"] = wide_text(first_multi_type_factory);  // a factory before the fixed names
    expected[L"XYRoute"] = wide_text(first_multi_type_factory);       // the first factory before the third
    expected[L"XYEvent"] = wide_text(third_multi_type_factory);
    EXPECT_EQ(texts_of(registry), expected);
    EXPECT_FALSE(registry.at(L"GPValueTable").factory) << "catalogue entries are text only";
    EXPECT_TRUE(registry.at(L"GPMultiValue").factory);
    EXPECT_FALSE(registry.at(L"GPComposite").factory);
    // One object serves all the names it lists, so the class is made once for the whole build.
    EXPECT_EQ(first.created(), 1);

    // A copy holds its own text and shares the factory.
    const datatype_entry copy = registry.at(L"XYEvent");
    EXPECT_EQ(copy.factory.get(), registry.at(L"XYEvent").factory.get());
    // The pointers must differ because each entry owns its text; the factory is shared by
    // reference.
    EXPECT_NE(copy.class_text.get(), registry.at(L"XYEvent").class_text.get());
    EXPECT_EQ(text_of(copy.class_text.get()), wide_text(third_multi_type_factory));
}

// The entry points without seams: the process's own host (none here) and cache folder.
TEST_F(DatatypeRegistryTest, LoadingFillsTheProcessRegistryAtOnce)
{
    // The entry put in beforehand must be gone afterwards, as a build replaces the contents and
    // doesn't add to them.
    datatype_registry built{{L"Stale", datatype_entry()}};
    build_datatype_registry(built);
    EXPECT_EQ(texts_of(built), framework_names);

    use_scratch_folder();
    // Loads the process registry from the source set just before; without that call the process's
    // own cache folder would be used.
    load_datatype_registry();
    EXPECT_TRUE(fs::exists(file(cache_file))) << "before any data type was asked for";
    com_ptr<IGPDataType> type;
    EXPECT_TRUE(create_datatype(L"GPComposite", type.put()));
    EXPECT_EQ(name_of(type.get()), L"GPComposite");
}

TEST_F(DatatypeRegistryTest, CreatesByNameFromTheFile)
{
    // LongAlias is given the class of GPLong to show that the name in the file only selects a
    // class, and that the object made keeps the name of its own type.
    put_file(file(cache_file), "{\"GPString\": \"" + class_text(CLSID_GPString) + "\", \"LongAlias\": \"" +
                                   class_text(CLSID_GPLong) + "\", \"FMEDestDatasetType\": \"" + class_text(CLSID_FMEDatasetType) +
                                   "\"}");
    use_scratch_folder();
    // The result and the object are separate answers: a name the registry lacks gives true and no
    // object.
    struct create_case {
        const wchar_t* name;
        bool result;
        const wchar_t* made;
    };
    const create_case cases[] = {
        {L"GPString", true, L"GPString"},
        {L"LongAlias", true, L"GPLong"},
        {L"FMEDestDatasetType", true, L"FMEDestDatasetType"},  // a class that is a factory
        {L"", true, L"GPType"},                                // the default data type
        {L"GPComposite", true, nullptr},                       // not in this file: no object
        {L"gpstring", true, nullptr},                          // names compare exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text::to_utf8(c.name));
        com_ptr<IGPDataType> type;
        EXPECT_EQ(create_datatype(c.name, type.put()), c.result);
        EXPECT_EQ(name_of(type.get()), c.made ? c.made : L"<none>");
    }
    // The name is one that works above, so it is the missing output pointer that makes the call
    // fail.
    EXPECT_FALSE(create_datatype(L"GPString", nullptr));
}

TEST_F(DatatypeRegistryTest, FactoryTextBecomesTheEntrysFactory)
{
    // The file holds only a class text, which doesn't say whether the class is a data type or a
    // factory of them. That is found out when the name is first asked for, and this fake is the
    // factory case.
    registered_class factory(survey_factory_class, [] {
        return (new test_factory(wide_text(survey_factory_class), {L"SurveyNetwork", L"SurveyPoint"}))->unknown();
    });
    put_file(file(cache_file), "{\"SurveyNetwork\": \"" + class_text(survey_factory_class) + "\", \"SurveyPoint\": \"" +
                                   class_text(survey_factory_class) + "\", \"SurveyLine\": \"" +
                                   class_text(survey_factory_class) + "\"}");
    use_scratch_folder();
    // The first round makes the factory and the later ones reuse it, so created stays at 1 after
    // three data types.
    for (int round = 0; round < 3; ++round) {
        com_ptr<IGPDataType> type;
        ASSERT_TRUE(create_datatype(L"SurveyNetwork", type.put()));
        EXPECT_EQ(name_of(type.get()), L"SurveyNetwork");
    }
    EXPECT_EQ(factory.created(), 1) << "the entry keeps the factory it made";
    com_ptr<IGPDataType> type;
    EXPECT_TRUE(create_datatype(L"SurveyPoint", type.put()));
    // SurveyPoint has the same class text as SurveyNetwork but is an entry of its own, so a second
    // factory is made for it.
    EXPECT_EQ(factory.created(), 2) << "each entry decides once";
    // The factory is made but answers E_FAIL for this name. Unlike a name missing from the
    // registry, this is reported as a failure.
    EXPECT_FALSE(create_datatype(L"SurveyLine", type.put())) << "a factory that does not make the name";
}

// A tampered file may name any class: only classes of the process's class table are made,
// never through the registry, and only as the interface the registry asks for.
TEST_F(DatatypeRegistryTest, TamperedFileMakesNothing)
{
    // The hook is a lambda without captures, as it is passed as a plain function; a static can be
    // counted up from it without being captured.
    static std::atomic<int> asked{0};
    const auto previous = set_registry_activation_hook([](REFCLSID, REFIID, LPVOID* object) -> HRESULT {
        ++asked;
        *object = nullptr;
        return REGDB_E_CLASSNOTREG;
    });
    // Outside names a class that isn't in the class table, and NoDataType one that is there but
    // doesn't give a data type. GPString shows that the rest of the file still works.
    put_file(file(cache_file), "{\"Outside\": \"" + class_text(unregistered_class) + "\", \"NoDataType\": \"" +
                                   class_text(CLSID_UID) + "\", \"GPString\": \"" + class_text(CLSID_GPString) + "\"}");
    use_scratch_folder();
    for (const wchar_t* name : {L"Outside", L"NoDataType"}) {
        SCOPED_TRACE(text::to_utf8(name));
        com_ptr<IGPDataType> type;
        EXPECT_FALSE(create_datatype(name, type.put()));
        EXPECT_FALSE(type);
    }
    EXPECT_EQ(asked.load(), 0) << "no module is looked up for a class the file names";
    com_ptr<IGPDataType> type;
    EXPECT_TRUE(create_datatype(L"GPString", type.put()));
    // The hook is process-wide and has to be put back for the tests that follow. The checks above
    // are EXPECT and not ASSERT, so a failed one doesn't leave the test before this line.
    set_registry_activation_hook(previous);
}

// Odd threads ask for a name that needs a factory and even ones for a plain class, so both ways of
// resolving an entry run at the same time.
TEST_F(DatatypeRegistryTest, ResolutionIsLockedAcrossThreads)
{
    registered_class factory(survey_factory_class, [] {
        return (new test_factory(wide_text(survey_factory_class), {L"SurveyNetwork"}))->unknown();
    });
    put_file(file(cache_file), "{\"SurveyNetwork\": \"" + class_text(survey_factory_class) + "\", \"GPString\": \"" +
                                   class_text(CLSID_GPString) + "\"}");
    use_scratch_folder();
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    // Each thread gets its own copy of t, because the loop changes the variable while earlier
    // threads run. made is shared by reference and lives until after the joins.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < 50; ++i) {
                com_ptr<IGPDataType> type;
                // The pointer is tested as well, since a true result alone can come without an
                // object.
                if (create_datatype(t % 2 ? L"SurveyNetwork" : L"GPString", type.put()) && type)
                    ++made;
            }
        });
    // The joins come before the counts are read, and a thread still joinable when destroyed would
    // end the process.
    for (auto& thread : threads)
        thread.join();
    // 8 threads with 50 calls each make 400. A single creation of the factory shows that no two
    // threads resolved the same entry at once.
    EXPECT_EQ(made.load(), 400);
    EXPECT_EQ(factory.created(), 1);
}

TEST_F(DatatypeRegistryTest, ExitCallbackReleasesEveryFactory)
{
    // Counts the fake objects alive before the test makes its own, so that objects from elsewhere
    // don't disturb the comparison.
    const int baseline = runtime_test::alive.load();
    {
        // The registration and the data type both end with this block, so what is still alive
        // after it is the factory held by the registry entry.
        registered_class factory(survey_factory_class, [] {
            return (new test_factory(wide_text(survey_factory_class), {L"SurveyNetwork"}))->unknown();
        });
        put_file(file(cache_file), "{\"SurveyNetwork\": \"" + class_text(survey_factory_class) + "\"}");
        use_scratch_folder();
        com_ptr<IGPDataType> type;
        ASSERT_TRUE(create_datatype(L"SurveyNetwork", type.put()));
    }
    EXPECT_GT(runtime_test::alive.load(), baseline) << "the entry holds its factory";
    // Runs the callbacks that would otherwise run at unload. The count must return to the
    // baseline, which means that the entry has let go of its factory.
    run_exit_callbacks();
    EXPECT_EQ(runtime_test::alive.load(), baseline);

    // Used again afterwards, it loads again: the factory it held is not used, as its class is
    // gone from the table now.
    use_scratch_folder();
    com_ptr<IGPDataType> type;
    EXPECT_FALSE(create_datatype(L"SurveyNetwork", type.put()));
}

// A fresh process finds the names in the file the first one wrote, and only there.
TEST_F(DatatypeRegistryTest, FreshProcessReadsOnlyTheFile)
{
    // The folder the probe is expected to use below its LOCALAPPDATA, which the command points at
    // the scratch folder. Finding the cache file here after the first run confirms that.
    const fs::path caches = m_cache.path() / "VORN" / "Local Caches";
    fs::create_directories(caches);
    fs::permissions(caches, fs::perms::owner_all);
    // Each call starts a new process, so nothing kept in memory by an earlier one can answer. The
    // names are left unquoted for the shell to split into separate arguments, while the paths are
    // quoted because they may hold spaces.
    auto probe = [&](const std::string& names) {
        const std::string command = "env -u VORN_REGISTRY_FILE LOCALAPPDATA='" + m_cache.path().string() + "' '" +
                                    VORN_DATATYPE_PROBE + "' " + names + " > '" + (m_cache.path() / "out.txt").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return file_bytes(m_cache.path() / "out.txt");
    };

    // The probe prints a line for each name: the name of the type it made, or none where there is
    // no object.
    EXPECT_EQ(probe("GPComposite FMEDestDatasetType GPString NoSuchType"), "GPComposite\nFMEDestDatasetType\nGPString\nnone\n")
        << "the first process builds";
    ASSERT_TRUE(fs::exists(caches / cache_file));

    // GPComposite is in every build, so the answer none for it shows that the second process took
    // the file as it stands and built nothing.
    const std::string own = "{\"OnlyInTheFile\": \"" + class_text(CLSID_GPString) + "\"}";
    put_file(caches / cache_file, own);
    EXPECT_EQ(probe("OnlyInTheFile GPComposite"), "GPString\nnone\n") << "a later one trusts the file alone";
    EXPECT_EQ(file_bytes(caches / cache_file), own);
}

}  // namespace
