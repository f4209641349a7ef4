// The library's own server: its 29 classes in order, the unload rule over the real map, the
// registration no-ops, failures of legacy toolbox edits through the started library, and the
// shared module loaded as a host loads it, also with a start-up that fails.
#include "com/library_module.h"

#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "com/IConnectionHelper.h"
#include "com/ISingleton.h"
#include "com/class_ids.h"
#include "vorn_toolbox/model_script_converter.h"
#include "com/com_test_support.h"
#include "com/exports.h"
#include "com/password_hooks.h"
#include "platform/kernel_copy_calls.h"
#include "host/framework/class_id.h"
#include "host/evlogic/EventLog.h"
#include "host/framework/component_categories.h"
#include "host/framework/domain_interfaces.h"
#include "host/framework/geodatabase_interfaces.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/errorinfo.h"
#include "platform/objidl.h"
#include "platform/storage/storage_file_io.h"
#include "platform/unique_any.h"
#include "platform/string_table.h"
#include "platform/registry_store.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "runtime_support/fakes.h"
#include "toolbox_format/content/tool_content_files.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_format/storage/document.h"
#include "toolbox_format/storage/fs_io.h"
#include "toolbox_format/storage/text_entry.h"
#include "toolbox_format/storage/open_toolbox.h"
#include "toolbox_format/storage/toolbox_cache.h"
#include "toolbox_format/storage/toolbox_edits.h"
#include "toolbox_format/storage/toolbox_services.h"

namespace {

using namespace com_test;

// One row per class of the library. The map, factory, aggregation and shared-module tests all walk
// these rows, so a change here reaches each of them. The category is held as a pointer and later
// compared by address with the map's own pointer; nullptr means that the class is in no category.
struct ExpectedClass {
    const wchar_t* name;
    CLSID clsid;
    int threading;
    const CATID* category;
};

// Row order is part of the check: row i is compared with map entry i, so a class added to the map
// needs its row at the same position. The first row is the one expected to be a singleton, and
// GPToolName is the one row with the free threading model.
const ExpectedClass expected_classes[] = {
    {L"ToolboxWorkspaceFactory", CLSID_ToolboxWorkspaceFactory, vorn::threading_apartment, &CATID_WorkspaceFactories},
    {L"WerkbinWorkspace", CLSID_WerkbinWorkspace, vorn::threading_apartment, nullptr},
    {L"ToolboxWorkspaceExtension", CLSID_ToolboxWorkspaceExtension, vorn::threading_apartment, &CATID_WorkspaceExtensions},
    {L"GdbToolboxWorkspace", CLSID_GdbToolboxWorkspace, vorn::threading_apartment, nullptr},
    {L"WerkbinEventsHelper", CLSID_WerkbinEventsHelper, vorn::threading_apartment, nullptr},
    {L"WerkbinEvents2Helper", CLSID_WerkbinEvents2Helper, vorn::threading_apartment, nullptr},
    {L"WerkbinImplEventsHelper", CLSID_WerkbinImplEventsHelper, vorn::threading_apartment, nullptr},
    {L"WerkbinName", CLSID_WerkbinName, vorn::threading_apartment, nullptr},
    {L"GPServerToolboxName", CLSID_GPServerToolboxName, vorn::threading_apartment, nullptr},
    {L"GPToolName", CLSID_GPToolName, vorn::threading_free, nullptr},
    {L"GPServerToolName", CLSID_GPServerToolName, vorn::threading_apartment, nullptr},
    {L"GPServerToolbox", CLSID_GPServerToolbox, vorn::threading_apartment, nullptr},
    {L"GPInMemoryToolbox", CLSID_GPInMemoryToolbox, vorn::threading_apartment, nullptr},
    {L"GPInMemoryToolboxName", CLSID_GPInMemoryToolboxName, vorn::threading_apartment, nullptr},
    {L"GPPythonToolbox", CLSID_GPPythonToolbox, vorn::threading_apartment, nullptr},
    {L"GPPythonToolboxName", CLSID_GPPythonToolboxName, vorn::threading_apartment, nullptr},
    {L"ModelScriptConverterEngine", CLSID_ModelScriptConverterEngine, vorn::threading_apartment, nullptr},
    {L"ModelToPythonConverter", CLSID_ModelToPythonConverter, vorn::threading_apartment, &CATID_ModelConverters},
    {L"ModelToVbscriptConverter", CLSID_ModelToVbscriptConverter, vorn::threading_apartment, &CATID_ModelConverters},
    {L"ModelToJscriptConverter", CLSID_ModelToJscriptConverter, vorn::threading_apartment, &CATID_ModelConverters},
    {L"ModelToPythonConverterEngineCallback", CLSID_ModelToPythonConverterEngineCallback, vorn::threading_apartment, nullptr},
    {L"ModelToVbscriptConverterEngineCallback", CLSID_ModelToVbscriptConverterEngineCallback, vorn::threading_apartment, nullptr},
    {L"ModelToJscriptConverterEngineCallback", CLSID_ModelToJscriptConverterEngineCallback, vorn::threading_apartment, nullptr},
    {L"GPToolExtensionFactoryWrapper", CLSID_GPToolExtensionFactoryWrapper, vorn::threading_apartment, nullptr},
    {L"GPToolExtensionWrapper", CLSID_GPToolExtensionWrapper, vorn::threading_apartment, nullptr},
    {L"DEToolbox", CLSID_DEToolbox, vorn::threading_apartment, nullptr},
    {L"DEToolboxType", CLSID_DEToolboxType, vorn::threading_apartment, nullptr},
    {L"DETool", CLSID_DETool, vorn::threading_apartment, nullptr},
    {L"DEToolType", CLSID_DEToolType, vorn::threading_apartment, nullptr},
};

// The class identifier an object reports: through IClassID, or IPersist for ATL classes.
CLSID ReportedClass(IUnknown* object)
{
    // Zeroed first, so an object that answers neither interface gives the null identifier and not
    // indeterminate bytes.
    CLSID clsid{};
    com_ptr<IClassID> class_id;
    com_ptr<IPersist> persist;
    // IClassID is asked first, and IPersist only when that is refused. A getter that fails records
    // a test failure but still returns, as the caller makes the final comparison.
    if (SUCCEEDED(object->QueryInterface(IID_IClassID, class_id.put_void()))) {
        EXPECT_EQ(class_id->GetCLSID(&clsid), S_OK);
    } else if (SUCCEEDED(object->QueryInterface(IID_IPersist, persist.put_void()))) {
        EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    }
    return clsid;
}

// These tests call the entry points linked into this program, so its own live-object and lock
// counts cover what they create. SharedModuleTest goes through the separately loaded module
// instead.
class LibraryModuleTest : public CountedTest {
protected:
    // DllCanUnloadNow is called here for its side effect, and its answer is ignored: it drops the
    // workspace factory instance cached for the calling thread. It has to run before the base
    // class compares the counts, since the cached instance counts as a live object.
    void TearDown() override
    {
        // A test's workspace factory instance of this thread goes with the test.
        DllCanUnloadNow();
        CountedTest::TearDown();
    }

    // Uses EXPECT because an ASSERT cannot return from a function with a result. A refused class
    // is recorded as a failure and comes back as an empty pointer, since the lookup leaves the
    // output alone on failure.
    static com_ptr<IClassFactory> Factory(REFCLSID clsid)
    {
        com_ptr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, factory.put_void()), S_OK);
        return factory;
    }
};

TEST_F(LibraryModuleTest, MapHoldsTheTwentyNineClassesInOrder)
{
    const auto entries = vorn::LibraryModule().Map().Entries();
    // The map ends with a terminating entry whose class identifier is null, so 29 rows go with 30
    // entries. ASSERT stops the test here on a mismatch, because the loop indexes the entries by
    // row number.
    ASSERT_EQ(entries.size(), std::size(expected_classes) + 1);
    for (std::size_t i = 0; i < std::size(expected_classes); ++i) {
        const ExpectedClass& expected = expected_classes[i];
        const vorn::ClassObjectMapEntry& entry = entries[i];
        SCOPED_TRACE(text::to_utf8(expected.name));
        // A null identifier before the end would be a terminator in the wrong place, and the next
        // line dereferences it.
        ASSERT_NE(entry.clsid, nullptr);
        EXPECT_EQ(*entry.clsid, expected.clsid);
        EXPECT_STREQ(entry.name, expected.name);
        EXPECT_EQ(entry.threading_model, expected.threading);
        // Both sides are pointers, so this asks for the same CATID object and not merely an equal
        // value. The null second slot says that no class is in more than one category.
        EXPECT_EQ(entry.categories[0], expected.category);
        EXPECT_EQ(entry.categories[1], nullptr);
        // Just the workspace factory in row 0 carries the singleton flag; the tests on instances
        // per thread and on unloading rely on it.
        EXPECT_EQ(entry.singleton, i == 0 ? 1 : 0);
        EXPECT_EQ(entry.category_entry, 0);
        EXPECT_EQ(entry.error_lookup, nullptr);
        EXPECT_NE(entry.factory, nullptr);
    }
    EXPECT_EQ(entries.back().clsid, nullptr);
}

TEST_F(LibraryModuleTest, EveryClassHasAFactoryThatMakesIt)
{
    // Goes from the class identifier to a factory, to an object, and back to the identifier that
    // the object reports. A map entry wired to the wrong factory would still create something, and
    // only the last comparison would show it.
    for (const ExpectedClass& expected : expected_classes) {
        SCOPED_TRACE(text::to_utf8(expected.name));
        com_ptr<IClassFactory> factory = Factory(expected.clsid);
        ASSERT_TRUE(factory);
        com_ptr<IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
        EXPECT_EQ(ReportedClass(object.get()), expected.clsid);
    }
}

TEST_F(LibraryModuleTest, AggregationRulesOfTheMap)
{
    // Stands for the outer object of an aggregation. It counts each QueryInterface it receives,
    // which the last check of the test reads.
    Probe outer;
    for (const ExpectedClass& expected : expected_classes) {
        SCOPED_TRACE(text::to_utf8(expected.name));
        com_ptr<IClassFactory> factory = Factory(expected.clsid);
        // A marker that is not null, so that a refusal has to be seen writing null over it. With
        // nullptr here, a factory that never touched the output would pass as well.
        IUnknown* inner = reinterpret_cast<IUnknown*>(1);
        const HRESULT hr = factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner));
        // Two classes refuse to be aggregated: the workspace factory, which is a singleton, and
        // GPToolName. All other rows must accept an outer object.
        const bool refuses = expected.clsid == CLSID_ToolboxWorkspaceFactory || expected.clsid == CLSID_GPToolName;
        if (refuses) {
            EXPECT_EQ(hr, CLASS_E_NOAGGREGATION);
            EXPECT_EQ(inner, nullptr);
        } else {
            ASSERT_EQ(hr, S_OK);
            // The raw pointer owns the one reference that the creation returned, so it is dropped
            // by hand. The result 0 says that nothing else held on to the inner object.
            EXPECT_EQ(inner->Release(), 0u);
        }
        // COM lets an aggregated object be created only with a request for IUnknown. Asking for
        // IClassID must therefore be refused for each row, including those that accepted the same
        // outer object a moment ago.
        void* object = nullptr;
        EXPECT_EQ(factory->CreateInstance(&outer, IID_IClassID, &object), CLASS_E_NOAGGREGATION);
    }
    // No creation, accepted or refused, may have queried the outer object.
    EXPECT_EQ(outer.queries, 0);
}

TEST_F(LibraryModuleTest, UnknownClassIsNotAvailable)
{
    // The marker shows that a failed class lookup leaves the caller's pointer as it was. This
    // differs from CreateInstance, which the aggregation test expects to write null when it
    // refuses.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(CLSID_Sample, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, reinterpret_cast<void*>(1));
    EXPECT_EQ(vorn::LibraryModule().Map().IndexSize(), 64u);
}

TEST_F(LibraryModuleTest, HelperClassesAreTheRealOnes)
{
    // Asking for IConnectionHelper at creation tells a working helper from a class that merely
    // answers IUnknown.
    for (const CLSID& clsid : {CLSID_WerkbinEventsHelper, CLSID_WerkbinEvents2Helper, CLSID_WerkbinImplEventsHelper}) {
        com_ptr<IConnectionHelper> helper;
        EXPECT_EQ(Factory(clsid)->CreateInstance(nullptr, IID_IConnectionHelper, helper.put_void()), S_OK);
    }
}

// The map serves the real engine, converters and callbacks of the model script export, and
// the converters are the ones listed in the model converters' category.
TEST_F(LibraryModuleTest, ModelScriptConvertersAreTheRealOnes)
{
    // The engine stands in this list beside the three converters because it must answer the
    // converter interface too. Its own interface is asked for further down, on a second object.
    for (const CLSID& clsid : {CLSID_ModelToPythonConverter, CLSID_ModelToJscriptConverter, CLSID_ModelToVbscriptConverter,
                               CLSID_ModelScriptConverterEngine}) {
        com_ptr<IModelScriptConverter> converter;
        ASSERT_EQ(Factory(clsid)->CreateInstance(nullptr, uuidof<IModelScriptConverter>(), converter.put_void()), S_OK);
        unique_bstr extension, filter;
        EXPECT_EQ(converter->GetFilter(extension.put(), filter.put()), S_OK);
        EXPECT_NE(SysStringLen(filter.get()), 0u);
        // A missing model must be reported as E_POINTER before any output is attempted.
        EXPECT_EQ(converter->Convert(nullptr, L"unused"), E_POINTER);
    }
    com_ptr<IModelScriptConverterEngine> engine;
    EXPECT_EQ(Factory(CLSID_ModelScriptConverterEngine)
                  ->CreateInstance(nullptr, uuidof<IModelScriptConverterEngine>(), engine.put_void()),
              S_OK);
    for (const CLSID& clsid : {CLSID_ModelToPythonConverterEngineCallback, CLSID_ModelToJscriptConverterEngineCallback,
                               CLSID_ModelToVbscriptConverterEngineCallback}) {
        com_ptr<IModelScriptConverterEngineCallback> callback;
        ASSERT_EQ(Factory(clsid)->CreateInstance(nullptr, uuidof<IModelScriptConverterEngineCallback>(), callback.put_void()),
                  S_OK);
        unique_bstr footer;
        // With no model given, a callback succeeds and leaves the footer null, so callers must
        // accept a null BSTR together with S_OK.
        EXPECT_EQ(callback->GetFooterText(nullptr, footer.put()), S_OK);
        EXPECT_EQ(footer.get(), nullptr);
    }
    // Names are collected in map order, so the comparison fixes the order Python, VBScript,
    // JScript as well as the members. The engine answers the converter interface but is in no
    // category, and so must not turn up here.
    std::vector<std::wstring> listed;
    for (const auto& entry : vorn::LibraryModule().Map().Entries())
        for (const CATID* category : entry.categories)
            if (category != nullptr && *category == CATID_ModelConverters)
                listed.push_back(entry.name);
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"ModelToPythonConverter", L"ModelToVbscriptConverter",
                                                 L"ModelToJscriptConverter"}));
}

TEST_F(LibraryModuleTest, WorkspaceFactoryIsOnePerThreadAndOffersErrorInfo)
{
    com_ptr<IClassFactory> factory = Factory(CLSID_ToolboxWorkspaceFactory);
    com_ptr<ISingleton> singleton;
    EXPECT_EQ(factory->QueryInterface(IID_ISingleton, singleton.put_void()), S_OK);
    com_ptr<IUnknown> first;
    com_ptr<IUnknown> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, first.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, second.put_void()), S_OK);
    // Both pointers were obtained as IUnknown, the one interface whose pointer COM guarantees to
    // be the same for the same object. Equality therefore proves that the second creation returned
    // the first instance.
    EXPECT_EQ(first.get(), second.get());
    com_ptr<ISupportErrorInfo> support;
    EXPECT_EQ(first->QueryInterface(IID_ISupportErrorInfo, support.put_void()), S_OK);
}

TEST_F(LibraryModuleTest, UnloadAfterTheThreadsWorkspaceFactoryIsUnshared)
{
    {
        // The inner scope ends the client's reference before the second unload call. While it
        // lasts, the instance is shared between the client and the thread's cache, and the library
        // must stay.
        com_ptr<IUnknown> instance;
        ASSERT_EQ(Factory(CLSID_ToolboxWorkspaceFactory)->CreateInstance(nullptr, IID_IUnknown, instance.put_void()), S_OK);
        EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "a client holds it";
    }
    // Now the cache holds the last reference. The call releases the instance and then finds
    // nothing alive, so a single call is enough to get S_OK.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(LibraryModuleTest, AnotherThreadsWorkspaceFactoryKeepsTheLibrary)
{
    {
        // The client reference goes at the end of the scope, but the instance lives on in this
        // thread's cache.
        com_ptr<IUnknown> instance;
        ASSERT_EQ(Factory(CLSID_ToolboxWorkspaceFactory)->CreateInstance(nullptr, IID_IUnknown, instance.put_void()), S_OK);
    }
    HRESULT elsewhere = S_OK;
    // The new thread has no cached instance of its own and may not drop the one of another thread,
    // so it has to answer S_FALSE. Joining at once makes its write to `elsewhere` visible before
    // the check reads it.
    std::thread([&] { elsewhere = DllCanUnloadNow(); }).join();
    EXPECT_EQ(elsewhere, S_FALSE) << "this thread's instance is alive and counted";
    // Back on the thread that owns the instance, the same call can release it.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(LibraryModuleTest, AnAtlObjectKeepsTheLibrary)
{
    // GPToolName represents the classes that ATL counts: the unload rule has to look at ATL's lock
    // count in addition to the library's own live-object count.
    com_ptr<IUnknown> tool_name;
    ASSERT_EQ(Factory(CLSID_GPToolName)->CreateInstance(nullptr, IID_IUnknown, tool_name.put_void()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    tool_name = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(LibraryModuleTest, AServerLockKeepsTheLibrary)
{
    // The factory is still held at the last check, which expects S_OK. Holding a class factory
    // therefore does not keep the library loaded; a client that needs that has to call LockServer,
    // and each TRUE needs its FALSE.
    com_ptr<IClassFactory> factory = Factory(CLSID_DETool);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(LibraryModuleTest, PlainRegistrationEntriesChangeNothing)
{
    // The store is emptied first so that keys left by an earlier test do not matter, and again at
    // the end for the tests that follow. The two dumps are compared as text, so any key or value
    // added, removed or altered shows.
    registry_store_reset();
    const std::string before = registry_dump(HKEY_CLASSES_ROOT, nullptr);
    EXPECT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_EQ(registry_dump(HKEY_CLASSES_ROOT, nullptr), before);
    registry_store_reset();
}

TEST_F(LibraryModuleTest, ModuleHandlesAreSetAtLoad)
{
    EXPECT_NE(vorn::LibraryModule().ModuleHandle(), nullptr);
    // With no localized module, resources come from the library itself, so both handles are the
    // same. The next test reads texts through this handle.
    EXPECT_EQ(vorn::LibraryModule().ResourceModule(), vorn::LibraryModule().ModuleHandle());
}

TEST_F(LibraryModuleTest, WithoutALocalizedModuleTheLibraryServesItsOwnTexts)
{
    // Texts are compared as stored: the %s in the third row is a placeholder that loading does not
    // fill in. The longest row has 18 characters, so the buffer of 64 cuts nothing off.
    const struct {
        UINT id;
        const wchar_t* text;
    } rows[] = {{5000, L"Model"}, {5007, L"Adding tooboxes."}, {5016, L"Script %s aborted."}, {5020, L"Toolbox Tool"}};
    for (const auto& row : rows) {
        wchar_t buffer[64] = {};
        EXPECT_GT(LoadStringW(vorn::LibraryModule().ResourceModule(), row.id, buffer, 64), 0) << row.id;
        EXPECT_STREQ(buffer, row.text);
    }
    wchar_t buffer[8] = {};
    // LoadStringW returns the number of characters copied, so 0 is its answer for an identifier
    // without a text.
    EXPECT_EQ(LoadStringW(vorn::LibraryModule().ResourceModule(), 5017, buffer, 8), 0) << "an unused id";
}

// The narrow path is taken as UTF-8, the encoding that from_utf8 reads.
std::wstring Wide(const std::filesystem::path& path) { return text::from_utf8(path.string()); }

// The library's attach (which this program ran at its start, carrying the library's statics)
// plugged the content layer in: a toolbox can be created, opened and edited.
TEST_F(LibraryModuleTest, AttachInstalledTheContentLayersReaderAndWriter)
{
    const system_test::scratch_folder folder;
    const std::wstring box = Wide(folder.path() / "Made.ltbx");
    // Only the alias is given. The display name expected below is the file's name without its
    // extension, so \"made\" and \"Made\" differ in case to show which came from where.
    const utbx::error_type made = lib_utbx::create_toolbox(box, {{lib_utbx::toolbox_alias, std::wstring(L"made")}});
    ASSERT_TRUE(made.ok()) << text::to_utf8(made.message);
    utbx::error_type opened;
    // Failures come back through `opened`, so it is checked before the record is used.
    utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", opened);
    ASSERT_TRUE(opened.ok()) << text::to_utf8(opened.message);
    EXPECT_EQ(record->alias, L"made");
    EXPECT_EQ(record->displayname, L"Made");
    EXPECT_TRUE(lib_utbx::set_toolbox_properties(record, {{lib_utbx::toolbox_description, std::wstring(L"About")}}).ok());
    EXPECT_TRUE(lib_utbx::delete_toolbox(record).ok());
}

// Tools added one by one to an archive through the started library: each add's commit copies
// the records it keeps by the kernel, by sendfile where that is refused, or by Read and Write
// where both are, and Python's zipfile accepts every archive so written.
TEST_F(LibraryModuleTest, ArchiveAddsKeepTheirRecordsByTheKernelOrTheFallback)
{
    // Each row gives the refusals to inject and says which of the two kernel calls should then
    // have moved bytes. With both flags false, the records must have been copied by ordinary reads
    // and writes.
    struct row {
        platform_test::kernel_copy_plan plan;
        bool by_range;
        bool by_sendfile;
    };
    // The first row refuses nothing. The second refuses copy_file_range with EXDEV, so sendfile
    // has to take over; the third also refuses sendfile with EINVAL, which leaves the plain copy.
    const row rows[] = {
        {{"copy_file_range"}, true, false},
        {{"sendfile where copy_file_range is refused", 1, EXDEV}, false, true},
        {{"read and write where both are refused", 1, ENOSYS, 1, EINVAL}, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.plan.name);
        const system_test::scratch_folder folder;
        const std::wstring box = Wide(folder.path() / "Added.ltbx");
        ASSERT_TRUE(lib_utbx::create_toolbox(box, {}).ok());
        utbx::error_type result;
        utbx::toolbox_content_view* record = lib_utbx::open_toolbox(box, L"", result);
        ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
        {
            // The interception covers just the three adds: creating the toolbox before it and
            // reading it back afterwards run with the normal calls.
            platform_test::kernel_copy_calls calls(r.plan);
            for (const wchar_t* name : {L"First", L"Second", L"Third"}) {
                result = lib_utbx::add_tool(record, vorn_tool_kind_script, name, {});
                ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
            }
            // Read while `calls` is still alive, since the counters end with it. A count above
            // zero means that this path really moved data and was not merely tried.
            EXPECT_EQ(calls.range_bytes > 0, r.by_range);
            EXPECT_EQ(calls.sendfile_bytes > 0, r.by_sendfile);
        }
        // Releasing and then evicting takes the toolbox out of the cache. The later open then has
        // to read the archive from disk and cannot be served the record that the adds changed in
        // memory.
        lib_utbx::release_toolbox(record, false);
        lib_utbx::evict_idle_toolboxes();

        // Standard error is folded into the pipe so that the checks see zipfile's messages,
        // whichever stream they go to.
        const std::string command = "/usr/bin/python3 -m zipfile -t '" + text::to_utf8(box) + "' 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[256];
        // The output is read to its end before pclose, so the child cannot block on a full pipe
        // while this side waits for it to finish.
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        EXPECT_EQ(::pclose(pipe), 0) << output;
        // It names a damaged entry but still exits with 0.
        EXPECT_EQ(output.find("corrupted"), std::string::npos) << output;

        record = lib_utbx::open_toolbox(box, L"", result);
        ASSERT_TRUE(result.ok()) << text::to_utf8(result.message);
        std::vector<std::wstring> names;
        for (const auto& tool : record->tools)
            names.push_back(tool.name);
        // The names must come back in the order of the adds, so a commit that dropped or reordered
        // kept records fails here even if the archive itself is well formed.
        EXPECT_EQ(names, (std::vector<std::wstring>{L"First", L"Second", L"Third"}));
        lib_utbx::release_toolbox(record, false);
        lib_utbx::evict_idle_toolboxes();
    }
}

TEST_F(LibraryModuleTest, AttachInstalledThePasswordHooks)
{
    const system_test::scratch_folder folder;
    // Points the password service at a key file inside the scratch folder. Being declared after
    // the folder, the variable is restored before the folder is removed.
    const system_test::scoped_variable key(L"VORN_KEY_FILE", Wide(folder.path() / "user.key").c_str());
    // The hooks are compared as function pointers: start-up has to have installed exactly these
    // functions, and the calls below then go through them.
    ASSERT_EQ(lib_utbx::encrypt_text_hook, &vorn::EncryptTextForContent);
    ASSERT_EQ(lib_utbx::decrypt_text_hook, &vorn::DecryptTextForContent);
    const std::wstring stored = lib_utbx::encrypt_text_hook(L"secret");
    EXPECT_TRUE(lib_utbx::is_encrypted_text(stored));
    EXPECT_EQ(stored.find(L"secret"), std::wstring::npos);
    EXPECT_EQ(lib_utbx::decrypt_text_hook(stored), L"secret");
    // Text that cannot be decrypted gives an empty string and no exception. Callers have to tell
    // that apart from a real password, as the server tool reader does in the next test.
    EXPECT_EQ(lib_utbx::decrypt_text_hook(L"QE1:not-a-value"), L"");

    // A protected model written before any tool object exists is stored encrypted.
    auto model = lib_utbx::tool::make_model_content();
    // The model holds its password in stored form, not in the clear; the last check of this test
    // depends on that.
    model->pw = stored;
    model->model_text = L"{\"variables\": []}";
    lib_utbx::fs_io storage;
    ASSERT_TRUE(storage.initialize(Wide(folder.path()), false));
    lib_utbx::document content(lib_utbx::document::json);
    utbx::error_type result;
    ASSERT_TRUE(lib_utbx::write_model_files(result, *model, Wide(folder.path()), storage, content.root()).ok())
        << text::to_utf8(result.message);
    std::wstring written;
    // Reads the file's text as it stands, without decrypting, so the checks below see what is
    // really on disk.
    ASSERT_TRUE(lib_utbx::read_text(storage, L"tool.model", written, false).ok());
    EXPECT_TRUE(lib_utbx::is_encrypted_text(written));
    EXPECT_EQ(written.find(L"variables"), std::wstring::npos);
    // The encrypted file holds the stored password directly followed by the model text, with
    // nothing between them. Decrypting it once therefore gives the stored form and not \"secret\".
    EXPECT_EQ(lib_utbx::decrypt_text_hook(written), stored + model->model_text);
}

// A server password through the service that start-up installed: a key the service refuses
// (readable by others) fails the write with nothing written; a password stored under
// another key fails the read, never giving an empty or still encrypted password.
TEST_F(LibraryModuleTest, TheInstalledPasswordServiceFailsServerPasswordsItCannotServe)
{
    namespace fs = std::filesystem;
    const system_test::scratch_folder folder;
    ASSERT_EQ(lib_utbx::encrypt_text_hook, &vorn::EncryptTextForContent);
    ASSERT_EQ(lib_utbx::decrypt_text_hook, &vorn::DecryptTextForContent);
    const fs::path own_key = folder.path() / "own.key";
    const fs::path shared_key = folder.path() / "shared.key";
    const fs::path other_key = folder.path() / "other.key";
    std::wstring stored;
    {
        // Encrypting creates the key file on first use, and the copy below needs own.key to exist.
        // The second variable overrides the first for the rest of the scope; both unwind in
        // reverse order, which restores the original setting.
        const system_test::scoped_variable key(L"VORN_KEY_FILE", Wide(own_key).c_str());
        stored = lib_utbx::encrypt_text_hook(L"secret");
        ASSERT_TRUE(lib_utbx::is_encrypted_text(stored));
        const system_test::scoped_variable other(L"VORN_KEY_FILE", Wide(other_key).c_str());
        // Run for the key file it creates: the \"another key\" row then meets a valid key that
        // does not fit, and not a missing one.
        ASSERT_TRUE(lib_utbx::is_encrypted_text(lib_utbx::encrypt_text_hook(L"made")));
    }
    // The copy has the same key bytes as own.key and differs only in its mode: read and write for
    // the owner plus read for group and others is 0644. A failure in that row is thus due to the
    // permissions alone.
    fs::copy_file(own_key, shared_key);
    fs::permissions(shared_key, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                    fs::perms::others_read);

    // A write encrypts afresh under the row's key, while a read needs the key that the stored
    // password was made with. So another key gives codes 0 and 1, and a refused key gives 1 and 1.
    // The last field is the password when the read code is 0, and the error message otherwise.
    const struct {
        const char* name;
        fs::path key;
        int write_code;  // writing the password "secret"
        int read_code;   // reading the password stored under the own key
        const wchar_t* read;
    } rows[] = {
        {"own key", own_key, 0, 0, L"secret"},
        {"key readable by others", shared_key, 1, 1,
         L"server password cannot be decrypted under the key that VORN_KEY_FILE names"},
        {"another key", other_key, 0, 1, L"server password cannot be decrypted under the key that VORN_KEY_FILE names"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Stays set for the whole iteration, so the write and the read both use this row's key.
        const system_test::scoped_variable key(L"VORN_KEY_FILE", Wide(row.key).c_str());
        lib_utbx::tool::server_content server;
        server.machine = L"m";
        server.pw = L"secret";
        lib_utbx::document written(lib_utbx::document::json);
        utbx::error_type result;
        lib_utbx::write_server_tool(result, server, written.root());
        EXPECT_EQ(result.code, row.write_code) << text::to_utf8(result.message);
        std::wstring pw;
        // The password entry must exist exactly when the write succeeded. After a failure `pw`
        // stays empty, so the check for clear text below holds for every row.
        EXPECT_EQ(written.root().get_text(L"pw", pw), row.write_code == 0);
        EXPECT_EQ(pw.find(L"secret"), std::wstring::npos) << "never in the clear";
        if (row.write_code != 0) {
            EXPECT_EQ(result.message, L"password service unavailable");
            // The machine name needs no encryption, so its absence shows that a refused password
            // stops the whole record and not just its own field.
            EXPECT_EQ(written.root().to_json(L"", false).find(L"machine"), std::wstring::npos) << "nothing written";
        }

        // Built by hand with the password stored under own.key, so the read does not depend on
        // whether this row's write succeeded.
        lib_utbx::document stored_content(lib_utbx::document::json);
        stored_content.root().put_text(L"pw", stored);
        utbx::tool_content_result back;
        lib_utbx::read_server_tool(back, stored_content.root());
        EXPECT_EQ(back.error.code, row.read_code);
        if (row.read_code == 0) {
            ASSERT_TRUE(back.content);
            // The cast is to a reference, so content of another type throws std::bad_cast and
            // fails the test instead of yielding a null pointer.
            EXPECT_EQ(dynamic_cast<lib_utbx::tool::server_content&>(*back.content).pw, row.read);
        } else {
            EXPECT_EQ(back.error.message, row.read);
            EXPECT_FALSE(back.content);
        }
    }
}

// Toolbox edits through the classes of the started library report their failures and leave
// the file as it was: a legacy toolbox too long a name for the file system, a toolset
// renamed to an empty or a taken path, a toolbox rename whose save the disk refuses.
TEST_F(LibraryModuleTest, LegacyToolboxEditsReportTheirFailures)
{
    namespace fs = std::filesystem;
    const system_test::scratch_folder folder;
    com_ptr<IWorkspaceFactory> factory;
    ASSERT_EQ(CoCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, CLSCTX_INPROC_SERVER, uuidof<IWorkspaceFactory>(),
                               factory.put_void()),
              S_OK);
    com_ptr<IWorkspace> workspace;
    ASSERT_EQ(factory->OpenFromFile(unique_bstr(SysAllocString(Wide(folder.path()).c_str())).get(), nullptr, workspace.put()),
              S_OK);
    com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
    ASSERT_TRUE(toolboxes);
    const auto make_text = [](const std::wstring& text) { return unique_bstr(SysAllocString(text.c_str())); };
    // GetErrorInfo takes the error object off the thread, so each call gives the text of the
    // latest failure once. With none pending it returns S_FALSE, and the result is an empty
    // string.
    const auto error_text = [] {
        com_ptr<IErrorInfo> info;
        unique_bstr text;
        if (GetErrorInfo(0, info.put()) == S_OK && info)
            info->GetDescription(text.put());
        return std::wstring(text.get() ? text.get() : L"");
    };

    com_ptr<IWerkbin> box;
    // 300 letters plus \".tbx\" make a name of 304 bytes, above the usual Linux limit of 255 bytes
    // for one path component. The folder itself is fine, so creating the file is what fails.
    const std::wstring longer(300, L'a');
    EXPECT_EQ(toolboxes->CreateToolbox(make_text(longer).get(), nullptr, box.put()), E_FAIL);
    EXPECT_EQ(error_text(), L"create toolbox : " + Wide(folder.path()) + L"/" + longer + L".tbx");
    // The failed creation must leave no partial file behind.
    EXPECT_TRUE(fs::is_empty(folder.path()));

    ASSERT_EQ(toolboxes->CreateToolbox(make_text(L"Tools").get(), nullptr, box.put()), S_OK);
    ASSERT_EQ(box->put_Alias(make_text(L"tools").get()), S_OK);
    const fs::path file = folder.path() / "Tools.tbx";
    const auto bytes = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Taken after the alias is set but before the toolsets are added. The checks below still
    // compare with this copy, so adding two empty toolsets must not change the file either.
    const std::string before = bytes(file);

    com_ptr<IWerkbinImpl> impl = box.as<IWerkbinImpl>();
    com_ptr<IGPToolset> a;
    ASSERT_EQ(impl->AddToolset(make_text(L"A").get(), a.put()), S_OK);
    com_ptr<IGPToolset> c;
    ASSERT_EQ(impl->AddToolset(make_text(L"C").get(), c.put()), S_OK);
    // A toolset cannot take an empty name or one in use. Both \"C\" and \"c\" are refused because
    // of the toolset C, so names are compared without regard to case.
    for (const wchar_t* refused : {L"", L"C", L"c"}) {
        SCOPED_TRACE(text::to_utf8(refused));
        EXPECT_EQ(impl->RenameToolset(a.get(), make_text(refused).get()), E_INVALIDARG);
        EXPECT_EQ(bytes(file), before);
    }

    // The injector returns the error to raise at a step, or 0 to let it go on. Only the write step
    // of the save fails, with EIO, so the rename gets as far as writing before it is refused.
    storage_io::set_fault_injector([](storage_io::commit_step step, std::uint64_t) {
        return step == storage_io::commit_step::write ? EIO : 0;
    });
    EXPECT_TRUE(FAILED(box.as<IDataset>()->Rename(make_text(L"Moved").get())));
    // An empty function ends the injection; left in place, it would fail later saves too.
    storage_io::set_fault_injector({});
    EXPECT_EQ(bytes(file), before);
    EXPECT_FALSE(fs::exists(folder.path() / "Moved.tbx"));
    // The open object must agree with the disk: after the failed rename it still gives the old
    // path.
    unique_bstr path;
    ASSERT_EQ(box->get_PathName(path.put()), S_OK);
    EXPECT_EQ(std::wstring(path.get()), Wide(file));
    // Every pointer into the toolbox held here is dropped, the toolsets first, so that the open
    // below is not answered by an object this test kept alive.
    a = nullptr;
    c = nullptr;
    impl = nullptr;
    box = nullptr;

    // Opened again under its name, the toolbox has what it had.
    ASSERT_EQ(toolboxes->OpenToolbox(make_text(L"Tools").get(), box.put()), S_OK);
    unique_bstr alias;
    ASSERT_EQ(box->get_Alias(alias.put()), S_OK);
    EXPECT_EQ(std::wstring(alias.get()), L"tools");
}

// The defined global symbols of the shared module's dynamic symbol table, read from the file.
std::set<std::string> ExportedSymbols(const char* path)
{
    // Opening at the end makes tellg give the size. For a file that cannot be opened tellg gives
    // -1, which the max turns into 0; the result is then an empty set, and the caller's comparison
    // fails.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::set<std::string> names;
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof(header))
        return names;
    std::memcpy(&header, bytes.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;
    // An index past the table, or a header that runs past the end of the file, gives a zeroed
    // header. Its type is then SHT_NULL, so the loop below passes over it.
    auto section = [&](std::size_t index) {
        Elf64_Shdr s{};
        const std::size_t at = header.e_shoff + index * header.e_shentsize;
        if (index < header.e_shnum && at + sizeof(s) <= bytes.size())
            std::memcpy(&s, bytes.data() + at, sizeof(s));
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        // The loop below steps by sizeof(Elf64_Sym), so a table with another entry size is skipped
        // and not misread.
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym))
            continue;
        // For a dynamic symbol table, sh_link is the index of the string table that holds its
        // names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            if (at + sizeof(symbol) > bytes.size())
                break;
            std::memcpy(&symbol, bytes.data() + at, sizeof(symbol));
            const int binding = ELF64_ST_BIND(symbol.st_info);
            // Undefined symbols are what the module imports, and local ones cannot be bound from
            // outside. Weak and unique symbols count as exports along with global ones, so a stray
            // inline function or template instance would show up.
            if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK && binding != STB_GNU_UNIQUE))
                continue;
            // Names end with a zero byte. If one ran to the end of the file, the string's own
            // terminator would still stop the read.
            if (strings.sh_offset + symbol.st_name < bytes.size())
                names.insert(bytes.c_str() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

// The module's objects count in the module's own counts, never in this program's.
class SharedModuleTest : public CountedTest {};

TEST_F(SharedModuleTest, ExportsExactlyTheSixEntryPoints)
{
    // Sets are compared whole, so a symbol too many fails just as a missing one does. A new entry
    // point has to be added here as well.
    EXPECT_EQ(ExportedSymbols(VORN_TOOLBOX_MODULE),
        std::set<std::string>({"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer",
            "vornDllRegisterServer", "vornDllUnregisterServer"}));
}

TEST_F(SharedModuleTest, HostLoadsTheModuleAndGetsEveryClassFactory)
{
    const std::wstring path = text::from_utf8(VORN_TOOLBOX_MODULE);
    // From here on the test uses nothing but what a host can get: the module handle and the
    // functions looked up by name.
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    using Plain = HRESULT (*)();
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
    auto can_unload = reinterpret_cast<Plain>(GetProcAddress(module, "DllCanUnloadNow"));
    auto get_class_object = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    auto register_server = reinterpret_cast<Plain>(GetProcAddress(module, "DllRegisterServer"));
    auto unregister_server = reinterpret_cast<Plain>(GetProcAddress(module, "DllUnregisterServer"));
    auto vorn_register = reinterpret_cast<Plain>(GetProcAddress(module, "vornDllRegisterServer"));
    auto vorn_unregister = reinterpret_cast<Plain>(GetProcAddress(module, "vornDllUnregisterServer"));
    ASSERT_TRUE(can_unload && get_class_object && register_server && unregister_server && vorn_register && vorn_unregister);
    // This is the mangled name of vorn::LibraryModule(), the function that this program's other
    // tests call directly. A null result shows that it cannot be reached by name in the module.
    EXPECT_EQ(GetProcAddress(module, "_ZN4vorn13LibraryModuleEv"), nullptr) << "library code stays hidden";

    for (const ExpectedClass& expected : expected_classes) {
        SCOPED_TRACE(text::to_utf8(expected.name));
        com_ptr<IClassFactory> factory;
        ASSERT_EQ(get_class_object(expected.clsid, IID_IClassFactory, factory.put_void()), S_OK);
        com_ptr<IUnknown> object;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()), S_OK);
        EXPECT_EQ(ReportedClass(object.get()), expected.clsid);
        // The object and its factory are still held here, so the module must refuse to go. Both
        // are released at the end of each turn, the object first.
        EXPECT_EQ(can_unload(), S_FALSE);
    }
    com_ptr<IClassFactory> factory;
    ASSERT_EQ(get_class_object(CLSID_WerkbinEventsHelper, IID_IClassFactory, factory.put_void()), S_OK);
    com_ptr<IConnectionHelper> helper;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IConnectionHelper, helper.put_void()), S_OK);
    helper = nullptr;
    factory = nullptr;
    // The loop also created this thread's cached workspace factory instance in the module. This
    // call drops it, and with the helper and factory already released nothing is left alive.
    EXPECT_EQ(can_unload(), S_OK);

    EXPECT_EQ(register_server(), S_OK);
    EXPECT_EQ(unregister_server(), S_OK);
    // The store is emptied on both sides of the vorn pair, so that its registration neither meets
    // earlier keys nor leaves any for later tests.
    registry_store_reset();
    EXPECT_EQ(vorn_register(), S_OK);
    EXPECT_EQ(vorn_unregister(), S_OK);
    registry_store_reset();

    // No interface pointer from the module may outlive this call, as its release would jump into
    // unmapped code. That is why the helper and the factory were set to null above.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the module unloads";
}

// A start-up whose installation throws (made to, through the test builds' setting) leaves a
// module that creates nothing: every class object is refused, and the failure is on the
// debugger output and in the event log, with the installation it stopped at.
TEST_F(SharedModuleTest, AStartupInstallationThatThrowsLeavesAModuleThatCreatesNothing)
{
    const std::wstring path = text::from_utf8(VORN_TOOLBOX_MODULE);
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
    // Each name selects one installation step to fail, and the same name must then appear in the
    // reported message.
    for (const wchar_t* installation : {L"tool kinds", L"inner tool makers", L"password hooks", L"toolbox content hooks",
                                        L"tool cache hooks", L"system tool finder", L"lazy tool record services"}) {
        SCOPED_TRACE(text::to_utf8(installation));
        std::vector<std::pair<std::wstring, int>> logged;
        // The sink captures `logged` by reference, so the previous sink is put back at the end of
        // the turn, before the vector is destroyed.
        const EventLog::sink previous_log =
            EventLog::SetSink([&logged](const std::wstring& text, int type) { logged.emplace_back(text, type); });
        runtime_test::debug_capture debugger;
        HMODULE module = nullptr;
        {
            // Start-up runs inside LoadLibraryW, so the variable is needed for that call alone.
            // The scope takes it away again, which lets the final load of this test start
            // normally.
            const system_test::scoped_variable failing(L"VORN_TEST_FAILING_INSTALLATION", installation);
            module = LoadLibraryW(path.c_str());
        }
        // The load itself must succeed: the failure is reported later through the class objects,
        // not by a null module.
        ASSERT_NE(module, nullptr);
        auto get_class_object = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
        ASSERT_NE(get_class_object, nullptr);
        for (const ExpectedClass& expected : expected_classes) {
            com_ptr<IClassFactory> factory;
            // CO_E_ERRORINDLL tells a host that the library failed. It differs from
            // CLASS_E_CLASSNOTAVAILABLE, the answer for a class that a working library does not
            // know.
            EXPECT_EQ(get_class_object(expected.clsid, IID_IClassFactory, factory.put_void()), CO_E_ERRORINDLL)
                << text::to_utf8(expected.name);
            EXPECT_EQ(factory.get(), nullptr);
        }
        const std::wstring text = std::wstring(L"ERROR: toolbox library start-up failed installing the ") + installation +
                                  L": injected start-up failure; no class of the library can be created.";
        // Exactly one message goes to each place. The debugger text ends with a line break and the
        // logged one does not; for \"tool kinds\" both say \"failed installing the tool kinds:
        // injected start-up failure\".
        EXPECT_EQ(debugger.taken(), std::vector<std::wstring>{text + L"\n"});
        EXPECT_EQ(logged, (std::vector<std::pair<std::wstring, int>>{{text, 1}}));
        // The module has to leave memory here; otherwise the next load would only return the same
        // handle, and start-up would not run again with the next name.
        EXPECT_TRUE(FreeLibrary(module));
        EventLog::SetSink(previous_log);
    }

    // Without the setting the same module starts whole.
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    auto get_class_object = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(get_class_object(CLSID_WerkbinName, IID_IClassFactory, factory.put_void()), S_OK);
    // Released before the module goes, because the factory's code lies in it.
    factory = nullptr;
    EXPECT_TRUE(FreeLibrary(module));
}

// The module's own classes cannot open a zip-based toolbox yet. This program carries the same
// toolbox-format code and the library's statics, so it plays a host that opens and deletes
// toolboxes in the process's shared toolbox cache while it loads and unloads the module, and
// then ends the way a module unloads: its entry routine's detach runs the exit callbacks after
// its function-local statics are destroyed. All this runs in a child process, which ends so;
// under the sanitizers a clean-up that touches a destroyed cache fails it.
TEST_F(SharedModuleTest, UnloadWithTheToolboxCachesInUse)
{
    namespace fs = std::filesystem;
    // The folder belongs to the parent process, so the files can still be examined after the child
    // has ended.
    const system_test::scratch_folder folder;
    const fs::path kept = folder.path() / "Kept.ltbx";
    const fs::path gone = folder.path() / "Gone.tbx";
    // The exit codes name the step that failed: 2 loading, 3 creating, 4 deleting, 5 unloading, 6
    // the cache counts. Those leave through _Exit, which skips the exit callbacks; only the good
    // path calls std::exit and so runs the clean-up under test.
    EXPECT_EXIT(
        {
            const std::wstring path = text::from_utf8(VORN_TOOLBOX_MODULE);
            HMODULE module = LoadLibraryW(path.c_str());
            if (module == nullptr)
                std::_Exit(2);
            if (lib_utbx::create_toolbox(Wide(kept), {}).failed() || lib_utbx::create_toolbox(Wide(gone), {}).failed())
                std::_Exit(3);
            utbx::error_type result;
            // Idle and still cached: the deferred close's worker waits for its deadline.
            lib_utbx::release_toolbox(lib_utbx::open_toolbox(Wide(kept), L"", result), true);
            utbx::toolbox_content_view* deleted = lib_utbx::open_toolbox(Wide(gone), L"", result);
            // The files stay for now, as when another program holds one of them.
            lib_utbx::toolbox_hooks().remove_path = [](const fs::path&, std::error_code& error) {
                // With removal refused as busy, delete_toolbox reports that it cannot remove the
                // folder, and Gone.tbx stays on the list of deleted toolboxes. That is the one
                // entry counted after the unload; Kept.ltbx is the one in the cache.
                error = std::make_error_code(std::errc::device_or_resource_busy);
            };
            if (lib_utbx::delete_toolbox(deleted).message.find(L"cannot remove folder") != 0)
                std::_Exit(4);

            FreeLibrary(module);
            if (GetModuleHandleW(path.c_str()) != nullptr)
                std::_Exit(5);
            {
                // The module made none of these: its unload leaves them alone.
                std::scoped_lock lock(lib_utbx::toolbox_cache_mutex());
                if (lib_utbx::toolbox_cache().size() != 1 || lib_utbx::deleted_toolboxes().size() != 1)
                    std::_Exit(6);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Kept.ltbx was only released, never deleted, so the clean-up at exit must not touch it.
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(gone)) << "the exit callbacks remove a deleted toolbox's files";
}


// What the shipped module does with a stored parameter domain, in a child process that loads
// it as a host does: the tool's parameter hands the domain out, and a commit of the
// parameters writes the record again as it was. Exit codes name the step that failed.
int CommitStoredDomainThroughTheModule(const std::filesystem::path& folder, const std::wstring& toolbox)
{
    // The result serves as the child's exit code: 0 for success, and 2 to 9 for the step that
    // failed, in the order of the code.
    const std::wstring path = text::from_utf8(VORN_TOOLBOX_MODULE);
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr)
        return 2;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
    auto get_class_object = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
    com_ptr<IClassFactory> factory;
    com_ptr<IWorkspaceFactory> workspaces;
    // The conditions run from left to right and stop at the first failure, so the function pointer
    // is checked before it is called and the factory is used only once it has been obtained.
    if (get_class_object == nullptr ||
        get_class_object(CLSID_ToolboxWorkspaceFactory, IID_IClassFactory, factory.put_void()) != S_OK ||
        factory->CreateInstance(nullptr, uuidof<IWorkspaceFactory>(), workspaces.put_void()) != S_OK)
        return 3;
    com_ptr<IWorkspace> workspace;
    const unique_bstr where(SysAllocString(Wide(folder).c_str()));
    if (workspaces->OpenFromFile(where.get(), nullptr, workspace.put()) != S_OK)
        return 4;
    com_ptr<IToolboxWorkspace> toolboxes;
    com_ptr<IWerkbin> box;
    const unique_bstr box_name(SysAllocString(toolbox.c_str()));
    if (FAILED(workspace->QueryInterface(uuidof<IToolboxWorkspace>(), toolboxes.put_void())) ||
        toolboxes->OpenToolbox(box_name.get(), box.put()) != S_OK)
        return 5;
    com_ptr<IGPTool> tool;
    const unique_bstr tool_name(SysAllocString(L"Run"));
    com_ptr<IArray> parameters;
    if (box->OpenTool(tool_name.get(), tool.put()) != S_OK || tool->get_ParameterInfo(parameters.put()) != S_OK ||
        !parameters)
        return 6;
    com_ptr<IUnknown> first;
    com_ptr<IGPParameter> parameter;
    com_ptr<IGPDomain> domain;
    com_ptr<IGPStringDomain> text_domain;
    unique_bstr text;
    // Walks from the first parameter to its domain and on to the domain's text, which must be the
    // stored \"Hello\". A null text is treated as empty, since a wstring cannot be built from a
    // null pointer.
    if (parameters->get_Element(0, first.put()) != S_OK ||
        FAILED(first->QueryInterface(uuidof<IGPParameter>(), parameter.put_void())) ||
        FAILED(parameter->get_Domain(domain.put())) || !domain ||
        FAILED(domain->QueryInterface(uuidof<IGPStringDomain>(), text_domain.put_void())) ||
        FAILED(text_domain->get_Text(text.put())) || std::wstring(text.get() ? text.get() : L"") != L"Hello")
        return 7;
    com_ptr<IPropertySet> properties;
    // The variant only borrows the array: no reference is added, and it is not cleared afterwards.
    // `parameters` has to stay alive until SetProperty returns.
    VARIANT value{};
    value.vt = VT_UNKNOWN;
    value.punkVal = parameters.get();
    const unique_bstr key(SysAllocString(L"ParameterInfo"));
    // Handing the tool its own parameters back makes them part of the next commit. Their record is
    // then written anew, which is what puts the stored domain at risk.
    if (FAILED(tool->QueryInterface(uuidof<IPropertySet>(), properties.put_void())) ||
        properties->SetProperty(key.get(), value) != S_OK)
        return 8;
    if (tool->CommitToToolbox() != S_OK)
        return 9;
    return 0;
}

TEST_F(SharedModuleTest, AStoredDomainIsReadAndKeptByACommit)
{
    namespace fs = std::filesystem;
    // The root toolset lists its one tool as \"Run:Run.tool\", the tool's name followed by the
    // folder that holds its content.
    const std::string toolbox_content = R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Run:Run.tool"]}}})";
    // Kept apart because the saved file is searched for exactly this text. Its line breaks and
    // indentation have to match what the commit writes, so a change of layout fails the test as
    // well as a lost domain.
    const std::string domain =
        "\"domain\": {\n                \"type\": \"GPStringDomain\",\n                \"text\": \"Hello\"\n            }";
    const std::string tool_content =
        "{\n    \"type\": \"ScriptTool\",\n    \"displayname\": \"Run\",\n    \"params\": {\n        \"first\": {\n"
        "            \"displayname\": \"First\",\n            \"datatype\": {\n                \"type\": \"GPString\"\n"
        "            },\n            " + domain + "\n        }\n    }\n}\n";
    // The same records are stored both ways. For the folder form they are written straight into
    // Box.tbx; for the archive they go to a side folder first and are then packed into Box.ltbx.
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folder");
        const system_test::scratch_folder folder;
        const fs::path box = folder.path() / (archive ? "Box.ltbx" : "Box.tbx");
        const fs::path files = archive ? folder.path() / "files" : box;
        fs::create_directories(files / "Run.tool");
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before anything packs or opens it.
        std::ofstream(files / "toolbox.content", std::ios::binary) << toolbox_content;
        std::ofstream(files / "Run.tool" / "tool.content", std::ios::binary) << tool_content;
        // The archive is written, and read afterwards, with Python's zipfile.
        const auto python = [](const std::string& script, const fs::path& a, const fs::path& b) {
            // The script is passed in double quotes, so the Python code may use single quotes
            // only. The result is 0 just when the interpreter ran and exited with 0.
            return std::system(("/usr/bin/python3 -c \"" + script + "\" " + a.string() + " " + b.string()).c_str());
        };
        if (archive) {
            // Entries are named relative to the side folder, so the archive has toolbox.content at
            // its root, as the folder form does.
            ASSERT_EQ(python("import zipfile,sys,os; z=zipfile.ZipFile(sys.argv[1],'w'); "
                             "[z.write(os.path.join(sys.argv[2],n),n) for n in ('toolbox.content','Run.tool/tool.content')]; "
                             "z.close()",
                             box, files),
                      0);
        }
        // The function returns before std::exit runs, so its interface pointers are released while
        // the module is still loaded. The module is loaded in the child only and does not affect
        // this process.
        EXPECT_EXIT(std::exit(CommitStoredDomainThroughTheModule(folder.path(), archive ? L"Box.ltbx" : L"Box.tbx")),
                    ::testing::ExitedWithCode(0), "");
        const fs::path saved = folder.path() / "saved";
        if (archive) {
            ASSERT_EQ(python("import zipfile,sys; "
                             "open(sys.argv[2],'wb').write(zipfile.ZipFile(sys.argv[1]).read('Run.tool/tool.content'))",
                             box, saved),
                      0);
        } else {
            fs::copy_file(box / "Run.tool" / "tool.content", saved);
        }
        std::ifstream in(saved, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The domain must come back byte for byte.
        EXPECT_NE(bytes.find(domain), std::string::npos) << bytes;
        // This text does not occur in the record written above, so finding it proves that the
        // commit replaced the file. Without this check, a commit that wrote nothing would pass the
        // domain check too.
        EXPECT_NE(bytes.find("$rc:first.title"), std::string::npos) << "the commit rewrote the records: " << bytes;
    }
}

}  // namespace
