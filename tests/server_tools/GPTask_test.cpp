// The task over processes of the model component: its modes, stream, settings, validation
// and execution. Tasks are made by the tool factory that the library's start-up fills.
#include "server_tools/task_test_support.h"

#include "host/framework/ObjectStream.h"
#include "host/qorebase/Stream.h"
#include "platform/environment.h"
#include "runtime_support/object_streams.h"

namespace {

using namespace task_test;

class GPTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_library(); }
    // Error information outlives the call that set it. Clearing it here keeps a description left
    // by one test from being read in the next.
    void SetUp() override { runtime_test::clear_error_state(); }
};

// A failure is reported but does not stop the caller, because ASSERT needs a function that returns
// void.
com_ptr<IStream> memory_stream()
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    return stream;
}

// Needed between writing and reading, since both share one position. A failed ASSERT leaves just
// this helper; the calling test goes on.
void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
}

// An object stream over a memory stream that writes for `document_version`.
com_ptr<IStream> document_stream(LONG document_version, com_ptr<IStream>& memory)
{
    // The caller gets both streams: it writes through the object stream that is returned and
    // inspects or reads the plain bytes through `memory`.
    memory = memory_stream();
    com_ptr<IObjectStream> stream = make<IObjectStream>(CLSID_ObjectStream);
    EXPECT_EQ(stream->putref_Stream(memory.get()), S_OK);
    // The version has to be in place before the task is saved, because the writer picks its format
    // from it.
    EXPECT_EQ(stream.as<IDocumentVersion>()->put_DocumentVersion(document_version), S_OK);
    return stream.as<IStream>();
}

// The property "tool/summary" is where a task's description is read from, so this set serves both
// as metadata and as a description that did not pass through put_Description.
com_ptr<IPropertySet> metadata_with_summary(const std::wstring& summary)
{
    com_ptr<IPropertySet> metadata = make<IPropertySet>(CLSID_PropertySet);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(summary.c_str());
    EXPECT_EQ(metadata->SetProperty(bstr(L"tool/summary").get(), value), S_OK);
    // The variant owns the string allocated above, so it is cleared once the property has been
    // set.
    VariantClear(&value);
    return metadata;
}

std::wstring description_of(IGPTask* task)
{
    unique_bstr text;
    EXPECT_EQ(com_ptr<IGPTask>(task).as<IGPTool>()->get_Description(text.put()), S_OK);
    return wide(text.get());
}

// Publishes the named process parameters with copies of themselves.
void publish(IGPTask* task, IMdProcess* process, const std::vector<std::wstring>& names)
{
    // Goes through the process's parameters and picks those whose names match exactly, letter case
    // included. A name the process does not have is passed over without a failure.
    com_ptr<IArray> parameters;
    ASSERT_EQ(com_ptr<IMdProcess>(process).as<IMdProcess2>()->get_ToolParameters(parameters.put()), S_OK);
    for (LONG i = 0; i < count_of(parameters.get()); ++i) {
        com_ptr<IGPParameter> parameter = parameter_at(parameters.get(), i);
        for (const std::wstring& name : names) {
            if (name_of(parameter.get()) != name)
                continue;
            com_ptr<IClone> copy;
            // The settings get a copy, so later changes to the published parameter do not reach
            // the process's own one.
            ASSERT_EQ(parameter.as<IClone>()->Clone(copy.put()), S_OK);
            // Expects S_OK, which a task without settings does not give: it answers S_FALSE.
            // give_settings or Initialize must therefore come before this helper.
            ASSERT_EQ(task->SetParameterSetting(bstr(name).get(), VARIANT_TRUE, copy.as<IGPParameter>().get(), nullptr), S_OK);
        }
    }
}

// A task over `process` (kept as given) with empty settings, in `mode`.
com_ptr<IGPTask> task_over(IMdProcess* process, LONG mode)
{
    com_ptr<IGPTask> task = new_task();
    // The task keeps this very object, unlike Initialize, which makes a copy. Tests can look at
    // their own pointer afterwards to see whether a run changed the process.
    EXPECT_EQ(task->putref_Process(process), S_OK);
    EXPECT_EQ(task.as<IGPTaskImpl>()->put_Mode(mode), S_OK);
    return task;
}

// Call this before publishing parameters or setting a name: the load replaces what the task held,
// and just its mode and process are carried over.
void give_settings(IGPTask* task)
{
    // Initialize builds the settings; a task loaded from a stream brings its own. Here the
    // settings come through a stream round trip of a task that has them.
    com_ptr<IGPTask> source = new_task();
    // A throwaway process with one parameter, so that Initialize has something to build settings
    // from.
    com_ptr<IMdProcess> process = new_process({{L"x", 0, 0, L"v"}});
    ASSERT_EQ(source->Initialize(process.get()), S_OK);
    com_ptr<IPropertySet> settings;
    ASSERT_EQ(source->get_ParameterSettings(settings.put()), S_OK);
    ASSERT_TRUE(settings);
    // Removing the single entry leaves settings that exist but publish nothing. That differs from
    // having no settings, where the setting calls answer S_FALSE.
    ASSERT_EQ(settings->RemoveProperty(bstr(L"x").get()), S_OK);
    com_ptr<IStream> stream = memory_stream();
    LONG mode = 0;
    // Mode and process are read from the target and given to the source, so the stream brings the
    // target's own values back to it.
    task->get_Mode(&mode);
    com_ptr<IMdProcess> own;
    task->get_Process(own.put());
    ASSERT_EQ(source.as<IGPTaskImpl>()->put_Mode(mode), S_OK);
    ASSERT_EQ(source->putref_Process(own.get()), S_OK);
    // TRUE marks the source as saved; what the tests rely on is that the target is unchanged, in
    // the IsDirty sense, after this helper.
    ASSERT_EQ(source.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
    rewind(stream.get());
    ASSERT_EQ(com_ptr<IGPTask>(task).as<IPersistStream>()->Load(stream.get()), S_OK);
    // The process itself, not the one read back (a stored process keeps only its tool's name).
    ASSERT_EQ(task->putref_Process(own.get()), S_OK);
}

// ---- the object ----------------------------------------------------------------------------

TEST_F(GPTaskTest, TheFactoryMakesATaskOfKindSeven)
{
    com_ptr<IGPTask> task = new_task();
    ASSERT_TRUE(task);
    CLSID clsid{};
    ASSERT_EQ(task.as<IPersistStream>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPTask);
    LONG kind = 0;
    EXPECT_EQ(task.as<IGPTool>()->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_task);
    // Starts at a value that is no mode, so a getter that wrote nothing could not pass. A new task
    // is expected to be in mode 1 without being told.
    LONG mode = -1;
    EXPECT_EQ(task->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(task.as<IGPTaskImpl>());
    EXPECT_TRUE(task.as<IClone>());
    EXPECT_TRUE(task.as<IGPToolBackgroundImpl>());
}

TEST_F(GPTaskTest, WithoutProcessValidationAndRunFailAndQueriesGiveTheirDefaults)
{
    com_ptr<IGPTask> task = new_task();
    com_ptr<IGPTool> tool = task.as<IGPTool>();
    com_ptr<IGPMessages> messages;
    // Without a process the two working calls fail, while the queries below succeed with default
    // answers.
    EXPECT_EQ(tool->Validate(nullptr, VARIANT_FALSE, nullptr, messages.put()), E_FAIL);
    EXPECT_EQ(tool->Execute(nullptr, nullptr, nullptr, nullptr), E_FAIL);
    com_ptr<IArray> parameters;
    // Success here comes with a null array, so a caller has to test the pointer as well as the
    // result.
    EXPECT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
    EXPECT_FALSE(parameters);
    // Starts as true so that the false answer must really be written by the task.
    VARIANT_BOOL valid = VARIANT_TRUE;
    EXPECT_EQ(tool->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_FALSE);
    LONG flag = 0;
    EXPECT_EQ(tool->get_KindFlag(&flag), S_OK);
    // The flag is a LONG that carries a VARIANT_BOOL value, so true is -1 and a comparison with 1
    // would fail.
    EXPECT_EQ(flag, VARIANT_TRUE);
}

TEST_F(GPTaskTest, TheModeDecidesMappingMetadataAndWhatTheStreamCarries)
{
    struct row {
        LONG mode;
        bool positional;
        bool own_metadata;
    };
    // Modes 0 and 2 take parameters by position, and modes 1 and 3 take them from the settings and
    // hold metadata. Mode 4 follows the settings too but has no metadata, so the two properties
    // are not simply opposites.
    const row rows[] = {{0, true, false}, {1, false, true}, {2, true, false}, {3, false, true}, {4, false, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.mode);
        com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L"1"}, {L"b", 0, 0, L"2"}, {L"c", 0, 0, L"3"}});
        com_ptr<IGPTask> task = task_over(process.get(), r.mode);
        // The order matters: the settings must exist before "b" can be published into them.
        give_settings(task.get());
        publish(task.get(), process.get(), {L"b"});
        com_ptr<IArray> parameters;
        ASSERT_EQ(task.as<IGPTool>()->get_ParameterInfo(parameters.put()), S_OK);
        // The process has "a", "b" and "c", and "b" alone is published. Mode 0 lists all three,
        // while mode 1 lists one.
        EXPECT_EQ(count_of(parameters.get()), r.positional ? 3 : 1);
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        EXPECT_EQ(task.as<IMetadataEdit>()->get_CanEditMetadata(&can_edit), S_OK);
        // Compared with false instead of true, because a true VARIANT_BOOL is -1 and not 1.
        EXPECT_EQ(can_edit != VARIANT_FALSE, r.own_metadata);

        // The task's own metadata goes into the stream in modes 1 and 3 only.
        ASSERT_EQ(task.as<IGPTool>()->put_Description(bstr(L"kept").get()), S_OK);
        // Metadata is given just where the task says it can be edited. The description is set in
        // every mode, and modes 0, 2 and 4 must still read back without metadata.
        if (r.own_metadata) {
            ASSERT_EQ(task.as<IMetadata>()->put_Metadata(metadata_with_summary(L"own summary").get()), S_OK);
        }
        com_ptr<IStream> stream = memory_stream();
        ASSERT_EQ(task.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
        rewind(stream.get());
        // A new task, so whatever the checks below find came out of the stream.
        com_ptr<IGPTask> back = new_task();
        ASSERT_EQ(back.as<IPersistStream>()->Load(stream.get()), S_OK);
        LONG mode = -1;
        back->get_Mode(&mode);
        EXPECT_EQ(mode, r.mode);
        com_ptr<IPropertySet> metadata;
        EXPECT_EQ(back.as<IMetadata>()->get_Metadata(metadata.put()), S_OK);
        EXPECT_EQ(static_cast<bool>(metadata), r.own_metadata);
    }
}

TEST_F(GPTaskTest, AStreamRoundTripKeepsModeFlagProcessSettingsAndBaseFolder)
{
    // Each row gives name, direction, type and value: direction 1 is an output, and type 0 is
    // required while type 1 is optional. Here "a" is a required input and "b" a required-free,
    // optional one is not used.
    com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L"1"}, {L"b", 1, 0, L""}});
    com_ptr<IGPTask> task = task_over(process.get(), 3);
    give_settings(task.get());
    publish(task.get(), process.get(), {L"a"});
    ASSERT_EQ(task->put_TaskFlag(VARIANT_TRUE), S_OK);
    ASSERT_EQ(task.as<IGPTaskImpl>()->put_BaseFolder(bstr(L"/data/base").get()), S_OK);
    com_ptr<IStream> stream = memory_stream();
    ASSERT_EQ(task.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
    // S_FALSE means unchanged. The save was asked to clear the changed state, so the flag and
    // folder set above no longer count as unsaved.
    EXPECT_EQ(task.as<IPersistStream>()->IsDirty(), S_FALSE);
    rewind(stream.get());
    com_ptr<IGPTask> back = new_task();
    ASSERT_EQ(back.as<IPersistStream>()->Load(stream.get()), S_OK);
    VARIANT_BOOL flag = 0;
    back->get_TaskFlag(&flag);
    EXPECT_EQ(flag, VARIANT_TRUE);
    unique_bstr folder;
    back.as<IGPTaskImpl>()->get_BaseFolder(folder.put());
    EXPECT_EQ(wide(folder.get()), L"/data/base");
    com_ptr<IMdProcess> loaded;
    ASSERT_EQ(back->get_Process(loaded.put()), S_OK);
    ASSERT_TRUE(loaded);
    VARIANT_BOOL same = VARIANT_FALSE;
    // The loaded process is another object, so the two are compared by content and not by pointer.
    EXPECT_EQ(process.as<IClone>()->IsEqual(loaded.as<IClone>().get(), &same), S_OK);
    EXPECT_EQ(same, VARIANT_TRUE);
    VARIANT_BOOL published = VARIANT_FALSE;
    com_ptr<IGPParameter> parameter;
    com_ptr<IGPDomain> domain;
    // All three out pointers are passed although the domain is not looked at, because a null one
    // is answered with E_POINTER.
    EXPECT_EQ(back->GetParameterSetting(bstr(L"a").get(), &published, parameter.put(), domain.put()), S_OK);
    EXPECT_EQ(published, VARIANT_TRUE);
    EXPECT_EQ(name_of(parameter.get()), L"a");
    VARIANT_BOOL equal = VARIANT_FALSE;
    // Equality leaves out the base folder and the settings, so this check could not notice their
    // loss. That is why they are tested one by one above.
    EXPECT_EQ(task.as<IClone>()->IsEqual(back.as<IClone>().get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
}

// A stream for an older document carries no mode: the reader takes it as mode 1, which holds
// metadata, so the metadata item is written whatever the task's mode.
TEST_F(GPTaskTest, ASaveForAnOlderDocumentReadsBackWithTheDefaults)
{
    for (const LONG mode : {0L, 1L, 2L}) {
        SCOPED_TRACE(mode);
        com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L"1"}});
        com_ptr<IGPTask> task = task_over(process.get(), mode);
        // Flag and folder are set to values other than the defaults. Finding the defaults after
        // the load shows that the older format did not carry them.
        ASSERT_EQ(task->put_TaskFlag(VARIANT_TRUE), S_OK);
        ASSERT_EQ(task.as<IGPTaskImpl>()->put_BaseFolder(bstr(L"/somewhere").get()), S_OK);
        com_ptr<IStream> memory;
        // One below the current version is enough to make the task choose the older format.
        com_ptr<IStream> stream = document_stream(current_document_version - 1, memory);
        ASSERT_EQ(task.as<IPersistStream>()->Save(stream.get(), TRUE), S_OK);
        rewind(memory.get());
        SHORT version = 0;
        // Read straight from the plain stream: the first two bytes are the task's own version
        // number, -1 for this format.
        ASSERT_EQ(AfStreamRead(memory.get(), &version), S_OK);
        EXPECT_EQ(version, -1);
        // The version check moved the position by two bytes, and the load has to start from the
        // version again.
        rewind(memory.get());
        com_ptr<IGPTask> back = new_task();
        ASSERT_EQ(back.as<IPersistStream>()->Load(memory.get()), S_OK);
        LONG read_mode = -1;
        back->get_Mode(&read_mode);
        EXPECT_EQ(read_mode, 1);
        VARIANT_BOOL flag = VARIANT_TRUE;
        back->get_TaskFlag(&flag);
        EXPECT_EQ(flag, VARIANT_FALSE);
        unique_bstr folder;
        back.as<IGPTaskImpl>()->get_BaseFolder(folder.put());
        EXPECT_EQ(folder.get(), nullptr);
        com_ptr<IMdProcess> loaded;
        // The process is part of the older format, unlike mode, flag and folder.
        back->get_Process(loaded.put());
        EXPECT_TRUE(loaded);
        // Everything written was read: nothing is left in the stream.
        BYTE extra = 0;
        // A read of one more byte must fail. If it succeeded, the writer would have stored an item
        // the reader does not expect, and whatever follows a task in a larger stream would be read
        // from the wrong place.
        EXPECT_NE(AfStreamRead(memory.get(), &extra), S_OK);
    }
}

TEST_F(GPTaskTest, AStreamOfVersionFiveIsRefusedAndChangesNothing)
{
    com_ptr<IStream> stream = memory_stream();
    // Two SHORT values, four bytes in all: a version the task does not know, then a value it must
    // not reach.
    ASSERT_EQ(AfStreamWrite(stream.get(), static_cast<SHORT>(5)), S_OK);
    ASSERT_EQ(AfStreamWrite(stream.get(), static_cast<SHORT>(6)), S_OK);
    rewind(stream.get());
    com_ptr<IGPTask> task = new_task();
    // Gives the task something to lose, so a load that reset its fields before refusing would be
    // noticed.
    ASSERT_EQ(task.as<IGPTool>()->put_DisplayName(bstr(L"Before").get()), S_OK);
    EXPECT_EQ(task.as<IPersistStream>()->Load(stream.get()), E_FAIL);
    unique_bstr name;
    task.as<IGPTool>()->get_DisplayName(name.put());
    EXPECT_EQ(wide(name.get()), L"Before");
    ULARGE_INTEGER position{};
    LARGE_INTEGER none{};
    // Moving by zero from the current place changes nothing and returns the position.
    ASSERT_EQ(stream->Seek(none, STREAM_SEEK_CUR, &position), S_OK);
    // Two bytes are one SHORT, so the load stopped right after the version and left the other two
    // unread.
    EXPECT_EQ(position.QuadPart, 2u);
}

TEST_F(GPTaskTest, EqualTasksMayDifferInDescriptionBaseFolderAndSettings)
{
    com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L"1"}});
    com_ptr<IGPTask> one = task_over(process.get(), 1);
    com_ptr<IGPTask> two = task_over(process.get(), 1);
    // The names differ in letter case alone, and the tasks must still be equal.
    ASSERT_EQ(one.as<IGPTool>()->put_Name(bstr(L"Same").get()), S_OK);
    ASSERT_EQ(two.as<IGPTool>()->put_Name(bstr(L"SAME").get()), S_OK);
    ASSERT_EQ(one.as<IGPTool>()->put_Description(bstr(L"one").get()), S_OK);
    ASSERT_EQ(two.as<IGPTaskImpl>()->put_BaseFolder(bstr(L"/x").get()), S_OK);
    give_settings(two.get());
    // Set again because the load inside give_settings replaced the name given above.
    ASSERT_EQ(two.as<IGPTool>()->put_Name(bstr(L"SAME").get()), S_OK);
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(one.as<IClone>()->IsEqual(two.as<IClone>().get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);
    // The flag does count: changing it on one task is enough to make the same pair unequal.
    ASSERT_EQ(two->put_TaskFlag(VARIANT_TRUE), S_OK);
    EXPECT_EQ(one.as<IClone>()->IsEqual(two.as<IClone>().get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
    // A null partner is an ordinary "not equal" with S_OK, not an error.
    EXPECT_EQ(one.as<IClone>()->IsEqual(nullptr, &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_FALSE);
}

TEST_F(GPTaskTest, ACloneHasItsOwnProcessAndNoBaseFolder)
{
    com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L"1"}});
    com_ptr<IGPTask> task = task_over(process.get(), 2);
    ASSERT_EQ(task.as<IGPTaskImpl>()->put_BaseFolder(bstr(L"/base").get()), S_OK);
    com_ptr<IClone> clone;
    // Cloning copies the process as well, while the base folder is left behind. Compare CopyTo,
    // which the wiring tests expect to keep it.
    ASSERT_EQ(task.as<IClone>()->Clone(clone.put()), S_OK);
    com_ptr<IGPTask> copy = clone.as<IGPTask>();
    ASSERT_TRUE(copy);
    // Neither a folder nor an owner: null, whatever the caller's pointer held.
    const unique_bstr marker(SysAllocString(L"caller's"));
    // The pointer starts on a string that `marker` owns. The getter must overwrite it with null
    // and must not free it, since `marker` frees it at the end of the test.
    BSTR folder = marker.get();
    EXPECT_EQ(copy.as<IGPTaskImpl>()->get_BaseFolder(&folder), S_OK);
    EXPECT_EQ(folder, nullptr);
    LONG mode = 0;
    copy->get_Mode(&mode);
    EXPECT_EQ(mode, 2);
    com_ptr<IMdProcess> copied;
    copy->get_Process(copied.put());
    ASSERT_TRUE(copied);
    // Both are turned into IUnknown first, because only that interface identifies a COM object;
    // other interface pointers may differ for one object.
    EXPECT_NE(copied.as<IUnknown>().get(), process.as<IUnknown>().get());
}

// ---- settings ------------------------------------------------------------------------------

TEST_F(GPTaskTest, SettingsPublishUnpublishAndCheckTheirOutPointers)
{
    com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L"1"}});
    com_ptr<IGPTask> task = task_over(process.get(), 1);
    VARIANT_BOOL published = VARIANT_TRUE;
    com_ptr<IGPParameter> parameter;
    com_ptr<IGPDomain> domain;
    // A task without settings answers S_FALSE to both calls. SUCCEEDED is true for that code, so
    // callers that need the setting must compare with S_OK.
    EXPECT_EQ(task->GetParameterSetting(bstr(L"a").get(), &published, parameter.put(), domain.put()), S_FALSE);
    EXPECT_EQ(task->SetParameterSetting(bstr(L"a").get(), VARIANT_TRUE, nullptr, nullptr), S_FALSE);
    give_settings(task.get());
    // Each out pointer is left out in turn while the other two are valid, so each check is tested
    // by itself.
    EXPECT_EQ(task->GetParameterSetting(bstr(L"a").get(), nullptr, parameter.put(), domain.put()), E_POINTER);
    EXPECT_EQ(task->GetParameterSetting(bstr(L"a").get(), &published, nullptr, domain.put()), E_POINTER);
    EXPECT_EQ(task->GetParameterSetting(bstr(L"a").get(), &published, parameter.put(), nullptr), E_POINTER);

    // A null parameter is published as such.
    ASSERT_EQ(task.as<IPersistStream>()->IsDirty(), S_FALSE);
    ASSERT_EQ(task->SetParameterSetting(bstr(L"a").get(), VARIANT_TRUE, nullptr, nullptr), S_OK);
    EXPECT_EQ(task.as<IPersistStream>()->IsDirty(), S_OK);
    // Published with no parameter object: the call succeeds and the flag is true, yet the pointer
    // is null and has to be tested before use.
    EXPECT_EQ(task->GetParameterSetting(bstr(L"a").get(), &published, parameter.put(), domain.put()), S_OK);
    EXPECT_EQ(published, VARIANT_TRUE);
    EXPECT_FALSE(parameter);

    ASSERT_EQ(task->SetParameterSetting(bstr(L"a").get(), VARIANT_FALSE, nullptr, nullptr), S_OK);
    // Once settings exist, an unpublished name gives S_OK with a false flag, not the S_FALSE seen
    // before there were any.
    EXPECT_EQ(task->GetParameterSetting(bstr(L"a").get(), &published, parameter.put(), domain.put()), S_OK);
    EXPECT_EQ(published, VARIANT_FALSE);
    // Unpublishing what is not published is no failure.
    EXPECT_EQ(task->SetParameterSetting(bstr(L"never").get(), VARIANT_FALSE, nullptr, nullptr), S_OK);
}

// A renderer that writes itself as XML is kept as its text and read back as a new object;
// any other is kept as it is.
TEST_F(GPTaskTest, RenderersAreKeptAsXmlTextOrAsTheObject)
{
    com_ptr<IMdProcess> process = new_process({{L"out", 1, 0, L""}});
    com_ptr<IGPTask> task = task_over(process.get(), 1);
    give_settings(task.get());
    com_ptr<IGPDomain> domain = make<IGPDomain>(CLSID_GPCodedValueDomain);
    publish(task.get(), process.get(), {L"out"});
    com_ptr<IGPParameter> published_parameter;
    {
        VARIANT_BOOL published = VARIANT_FALSE;
        com_ptr<IGPDomain> none;
        // Reads back the parameter just published so that the next call can store it again
        // together with a domain. The renderer steps below must leave both in place.
        task->GetParameterSetting(bstr(L"out").get(), &published, published_parameter.put(), none.put());
        ASSERT_EQ(task->SetParameterSetting(bstr(L"out").get(), VARIANT_TRUE, published_parameter.get(), domain.get()), S_OK);
    }
    // A renderer can be attached just to a published name; for any other the call does nothing
    // harsher than answer S_FALSE.
    EXPECT_EQ(task->SetParameterRenderer(bstr(L"missing").get(), domain.get()), S_FALSE);

    // An XML-writing object: the framework's property set.
    com_ptr<IPropertySet> symbology = metadata_with_summary(L"red");
    // Makes sure that the object can write XML. Otherwise the steps below would go through the
    // keep-as-object case and the comparison by identity would mislead.
    ASSERT_TRUE(symbology.as<IXMLSerialize>());
    ASSERT_EQ(task->SetParameterRenderer(bstr(L"out").get(), symbology.get()), S_OK);
    com_ptr<IUnknown> back;
    ASSERT_EQ(task->GetParameterRenderer(bstr(L"out").get(), back.put()), S_OK);
    ASSERT_TRUE(back);
    // A different object with equal content is what storing as text must give. The two checks
    // belong together: one shows the rebuild, the other that nothing was lost in it.
    EXPECT_NE(back.get(), symbology.as<IUnknown>().get());
    VARIANT_BOOL equal = VARIANT_FALSE;
    EXPECT_EQ(symbology.as<IClone>()->IsEqual(back.as<IClone>().get(), &equal), S_OK);
    EXPECT_EQ(equal, VARIANT_TRUE);

    // The output layer of the parameter is a copy, never the stored object.
    com_ptr<IUnknown> layer;
    ASSERT_EQ(task.as<IGPTool>()->GetOutputLayerFile(published_parameter.get(), layer.put()), S_OK);
    ASSERT_TRUE(layer);
    EXPECT_NE(layer.get(), back.get());

    // An object that does not write XML is the same object.
    com_ptr<IUnknown> plain;
    // A new object starts with one reference, which the pointer takes over. This one has no XML
    // interface, so the task has to hold the object itself.
    plain.attach((new runtime_test::fake_object<IGPRendererCompanion>())->unknown());
    ASSERT_EQ(task->SetParameterRenderer(bstr(L"out").get(), plain.get()), S_OK);
    ASSERT_EQ(task->GetParameterRenderer(bstr(L"out").get(), back.put()), S_OK);
    // Identity is the right test here, whereas the XML case above compares content.
    EXPECT_EQ(back.get(), plain.get());

    // A null renderer removes only "Renderer".
    ASSERT_EQ(task->SetParameterRenderer(bstr(L"out").get(), nullptr), S_OK);
    // S_FALSE tells "no renderer" apart from a failure, while the parameter itself stays
    // published.
    EXPECT_EQ(task->GetParameterRenderer(bstr(L"out").get(), back.put()), S_FALSE);
    VARIANT_BOOL published = VARIANT_FALSE;
    com_ptr<IGPParameter> parameter;
    com_ptr<IGPDomain> kept;
    ASSERT_EQ(task->GetParameterSetting(bstr(L"out").get(), &published, parameter.put(), kept.put()), S_OK);
    EXPECT_EQ(published, VARIANT_TRUE);
    EXPECT_TRUE(parameter);
    EXPECT_TRUE(kept);
}

TEST_F(GPTaskTest, InitializeEmptiesInMemoryValuesOfOptionalParametersOnly)
{
    struct row {
        const char* name;
        LONG type;
        std::wstring value;
        bool emptied;
    };
    // In each emptied row the folder name is followed by a slash or backslash, in any letter case.
    // "/data/memoryless" contains "memory" but goes on with "less", so it stays. The last row has
    // a matching value but is required, so it stays too.
    const row rows[] = {
        {"optional in_memory backslash", 1, L"in_memory\\out", true},
        {"optional in_memory slash", 1, L"in_memory/out", true},
        {"optional memory backslash", 1, L"memory\\out", true},
        {"optional memory slash", 1, L"C:/x/Memory/out", true},
        {"optional upper case", 1, L"IN_MEMORY\\OUT", true},
        {"optional other folder", 1, L"/data/memoryless", false},
        {"required in_memory", 0, L"in_memory\\out", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // "p" is an output in every row; the type and the value vary.
        com_ptr<IMdProcess> process = new_process({{L"p", 1, r.type, r.value}});
        com_ptr<IGPTask> task = new_task();
        ASSERT_EQ(task->Initialize(process.get()), S_OK);
        com_ptr<IMdProcess> own;
        ASSERT_EQ(task->get_Process(own.put()), S_OK);
        ASSERT_TRUE(own);
        // Initialize works on a copy, so emptying a value there cannot reach the caller's process.
        EXPECT_NE(own.as<IUnknown>().get(), process.as<IUnknown>().get());
        EXPECT_EQ(process_value(own.get(), L"p"), r.emptied ? L"" : r.value);
        // The caller's process is never changed.
        EXPECT_EQ(process_value(process.get(), L"p"), r.value);
        LONG mode = 0;
        task->get_Mode(&mode);
        EXPECT_EQ(mode, 1);
    }
    com_ptr<IGPTask> task = new_task();
    // Fails like a run without a process, instead of leaving an empty task that reports success.
    EXPECT_EQ(task->Initialize(nullptr), E_FAIL);
}

TEST_F(GPTaskTest, InitializePublishesTheParametersAndResetsEnvironmentsNotSetOnPurpose)
{
    com_ptr<IGPTool> echo = echo_tool();
    com_ptr<IMdProcess> process = echo_process(echo.get(), L"hello");
    com_ptr<IMdEnvironments> environments;
    ASSERT_EQ(process->get_Environments(environments.put()), S_OK);
    com_ptr<IGPDataType> type = make<IGPDataType>(CLSID_GPString);
    // Both environments start with a value, so the difference seen later comes from the IsSet mark
    // alone.
    com_ptr<IGPEnvironment> kept = model_component::new_environment(L"workspace", type.get(), string_value(L"/w").get());
    com_ptr<IGPEnvironment> reset = model_component::new_environment(L"scratch", type.get(), string_value(L"/s").get());
    // Marks "workspace" as set on purpose; "scratch" is left unmarked and is the one to lose its
    // value.
    ASSERT_EQ(kept.as<IGPEnvironmentState>()->put_IsSet(VARIANT_TRUE), S_OK);
    ASSERT_EQ(environments->AddEnvironment(kept.get()), S_OK);
    ASSERT_EQ(environments->AddEnvironment(reset.get()), S_OK);
    ASSERT_EQ(echo->put_Description(bstr(L"Echoes").get()), S_OK);

    com_ptr<IGPTask> task = new_task();
    ASSERT_EQ(task->Initialize(process.get()), S_OK);
    // S_OK means changed: the new process and settings still have to be saved.
    EXPECT_EQ(task.as<IPersistStream>()->IsDirty(), S_OK);
    for (const wchar_t* name : {L"in_text", L"out_text"}) {
        VARIANT_BOOL published = VARIANT_FALSE;
        com_ptr<IGPParameter> parameter;
        com_ptr<IGPDomain> domain;
        EXPECT_EQ(task->GetParameterSetting(bstr(name).get(), &published, parameter.put(), domain.put()), S_OK);
        EXPECT_EQ(published, VARIANT_TRUE) << text::to_utf8(name);
        EXPECT_EQ(name_of(parameter.get()), name);
    }
    com_ptr<IMdProcess> own;
    task->get_Process(own.put());
    com_ptr<IMdEnvironments> own_environments;
    // Taken from the task's own process, because the reset is made in the copy and not in the
    // process passed in.
    ASSERT_EQ(own->get_Environments(own_environments.put()), S_OK);
    com_ptr<IGPEnvironment> found;
    com_ptr<IGPValue> value;
    ASSERT_EQ(own_environments->FindEnvironment(bstr(L"workspace").get(), found.put()), S_OK);
    found->get_Value(value.put());
    EXPECT_EQ(text_of(value.get()), L"/w");
    // "scratch" is still found by name; what is gone is its value. "workspace" keeps "/w".
    ASSERT_EQ(own_environments->FindEnvironment(bstr(L"scratch").get(), found.put()), S_OK);
    found->get_Value(value.put());
    EXPECT_FALSE(value);
}

// The service parameter's name in another letter case is not the process's own: the task
// publishes it when the server version allows.
TEST_F(GPTaskTest, TheFeatureServiceParameterFollowsTheServerVersion)
{
    struct row {
        const wchar_t* version;
        bool added;
    };
    // Versions compare as numbers, part by part: "10.9" is above "6.2" although it sorts before it
    // as text. The empty row stands for a variable that is not set, which also allows the
    // parameter.
    const row rows[] = {{L"6.1", false}, {L"6.2", true}, {L"10.9", true}, {L"", true}};
    const std::wstring other_case = L"VORN_OUT_FEATURE_SERVICE_NAME";
    for (const row& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.version));
        // Passing null removes the variable, which is not the same as setting it to an empty text.
        SetEnvironmentVariableW(L"VORN_SERVER_VERSION", r.version[0] ? r.version : nullptr);
        com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L"1"}, {other_case, 0, 1, L""}});
        com_ptr<IGPTask> task = task_over(process.get(), 1);
        give_settings(task.get());
        // The task must be unchanged at this point, so that the changed state checked below can
        // come from the call alone.
        ASSERT_EQ(task.as<IPersistStream>()->IsDirty(), S_FALSE);
        ASSERT_EQ(task.as<IGPTaskImpl>()->AddOutputFeatureServiceParameter(), S_OK);
        VARIANT_BOOL published = VARIANT_FALSE;
        com_ptr<IGPParameter> parameter;
        com_ptr<IGPDomain> domain;
        task->GetParameterSetting(bstr(other_case).get(), &published, parameter.put(), domain.put());
        EXPECT_EQ(published != VARIANT_FALSE, r.added);
        // A version that is too old must leave the task unchanged as well as unpublished, so "6.1"
        // causes no needless save.
        EXPECT_EQ(task.as<IPersistStream>()->IsDirty() == S_OK, r.added);
    }
    // The variable belongs to the whole test process. Removing it lets the checks below, and later
    // tests, run with no version set.
    SetEnvironmentVariableW(L"VORN_SERVER_VERSION", nullptr);

    // An output the service can publish as features makes the process add the parameter,
    // which the task publishes with its dialog reference.
    {
        com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L"1"}});
        com_ptr<IGPDataType> features = make<IGPDataType>(CLSID_GPFeatureServiceData);
        model_component::add_process_parameter(process.get(), L"result", features.get(), 1, nullptr);
        com_ptr<IGPTask> task = task_over(process.get(), 1);
        give_settings(task.get());
        ASSERT_EQ(task.as<IGPTaskImpl>()->AddOutputFeatureServiceParameter(), S_OK);
        com_ptr<IUnknown> added;
        // Looked up on the test's own process. The task holds the same object, so a parameter it
        // adds is visible here.
        EXPECT_EQ(process.as<IMdProcess2>()->FindElementByName(bstr(md_feature_service_parameter).get(), added.put()), S_OK);
        VARIANT_BOOL published = VARIANT_FALSE;
        com_ptr<IGPParameter> parameter;
        com_ptr<IGPDomain> domain;
        task->GetParameterSetting(bstr(md_feature_service_parameter).get(), &published, parameter.put(), domain.put());
        EXPECT_EQ(published, VARIANT_TRUE);
    }

    // A process that has the name exactly has its parameter already: nothing is published.
    com_ptr<IMdProcess> process = new_process({{md_feature_service_parameter, 0, 1, L""}});
    com_ptr<IGPTask> task = task_over(process.get(), 1);
    give_settings(task.get());
    ASSERT_EQ(task.as<IGPTaskImpl>()->AddOutputFeatureServiceParameter(), S_OK);
    // Starts as true so that the false answer has to be written by the call.
    VARIANT_BOOL published = VARIANT_TRUE;
    com_ptr<IGPParameter> parameter;
    com_ptr<IGPDomain> domain;
    task->GetParameterSetting(bstr(md_feature_service_parameter).get(), &published, parameter.put(), domain.put());
    EXPECT_EQ(published, VARIANT_FALSE);
}

// ---- validation and execution --------------------------------------------------------------

TEST_F(GPTaskTest, PositionalValidationAndRunMapTheValuesByPosition)
{
    com_ptr<IGPTool> echo = echo_tool();
    com_ptr<IMdProcess> process = echo_process(echo.get(), L"stored");
    com_ptr<IGPTask> task = task_over(process.get(), 0);
    com_ptr<IGPTool> tool = task.as<IGPTool>();
    com_ptr<IArray> values;
    ASSERT_EQ(tool->get_ParameterInfo(values.put()), S_OK);
    ASSERT_EQ(count_of(values.get()), 2);
    // Replaces the stored text in the array alone; the process still holds "stored", which the
    // checks after the run confirm.
    set_value(parameter_at(values.get(), 0).get(), L"given");

    com_ptr<IGPEnvironmentManager> environment = new_environment();
    com_ptr<IGPMessages> messages;
    ASSERT_EQ(tool->Validate(values.get(), VARIANT_TRUE, environment.get(), messages.put()), S_OK);
    ASSERT_TRUE(messages);
    // The output already has its value after validation, before anything has run.
    EXPECT_EQ(value_text(parameter_at(values.get(), 1).get()), L"given");

    com_ptr<IGPMessages> run = make<IGPMessages>(CLSID_GPMessages);
    ASSERT_EQ(tool->Execute(values.get(), nullptr, environment.get(), run.get()), S_OK);
    EXPECT_EQ(value_text(parameter_at(values.get(), 1).get()), L"given");
    // Exactly one message is expected, so a message repeated by the task's own layer would fail
    // here.
    EXPECT_EQ(message_texts(run.get()), std::vector<std::wstring>{L"Echo: given"});
    // The task's own process is never changed by a run.
    EXPECT_EQ(process_value(process.get(), L"in_text"), L"stored");
    EXPECT_EQ(process_value(process.get(), L"out_text"), L"<none>");

    // A second run starts from the unchanged process, not from the first run's values.
    set_value(parameter_at(values.get(), 0).get(), L"again");
    // The output is emptied and the input changed, so neither "given" nor "stored" may appear in
    // the second result.
    set_value(parameter_at(values.get(), 1).get(), L"");
    ASSERT_EQ(tool->Execute(values.get(), nullptr, environment.get(), run.get()), S_OK);
    EXPECT_EQ(value_text(parameter_at(values.get(), 1).get()), L"again");
}

// A tool whose operations answer E_NOTIMPL but for those a test gives; it records the
// dialog references it is given and its commits.
class tool_stub : public runtime_test::fake_object<IGPTool, IGPToolImpl> {
public:
    STDMETHODIMP get_ParameterDialogReference(BSTR, BSTR* text) override
    {
        *text = nullptr;
        return S_OK;
    }
    STDMETHODIMP put_ParameterDialogReference(BSTR name, BSTR) override
    {
        // Records the name and drops the text. A test can then see which references were passed
        // on, and in what order.
        told.push_back(wide(name));
        return S_OK;
    }
    STDMETHODIMP get_RendererHelper(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_RendererHelper(IUnknown*) override { return E_NOTIMPL; }
    std::vector<std::wstring> told;
    // A count and not a flag, so that a second commit for one change would be noticed.
    int commits = 0;

    STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Name(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_DisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DisplayName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Category(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Category(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Toolbox(IWerkbin**) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsValid(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_KindFlag(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ParameterInfo(IArray**) override { return E_NOTIMPL; }
    STDMETHODIMP get_KindObject(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP CommitToToolbox() override
    {
        ++commits;
        return S_OK;
    }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages**) override { return E_NOTIMPL; }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { return E_NOTIMPL; }
    STDMETHODIMP ReservedOperation() override { return E_NOTIMPL; }
    STDMETHODIMP GetOutputLayerFile(IGPParameter*, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_PathName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_RelativePaths(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP put_RelativePaths(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_HelpFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_HelpContext(LONG) override { return E_NOTIMPL; }
};

// A tool whose run fails after writing its output, for the value take-back; its validation
// warns.
class failing_run final : public tool_stub {
public:
    // Gives the caller a message object it has to release: detaching hands over the reference
    // instead of dropping it.
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        *messages = make<IGPMessages>(CLSID_GPMessages).detach();
        unique_bstr text(SysAllocString(L"from the process"));
        (*messages)->AddWarning(text.get());
        return S_OK;
    }
    // Writes "partial" into the output, then fails.
    STDMETHODIMP Execute(IArray* values, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override
    {
        // The output is expected at position 1, so this tool needs a process with at least two
        // parameters.
        set_value(parameter_at(values, 1).get(), L"partial");
        // A code different from the E_FAIL that a task without a process returns, so a test can
        // tell that the tool's own result was passed through.
        return E_ABORT;
    }
};

// A tool whose run joins the texts of every input into its last parameter.
class joining_run final : public tool_stub {
public:
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        *messages = make<IGPMessages>(CLSID_GPMessages).detach();
        return S_OK;
    }
    STDMETHODIMP Execute(IArray* values, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override
    {
        std::wstring joined;
        const LONG count = count_of(values);
        // Stops one short of the end, because the last parameter receives the result. Three
        // parameters holding "one", "two" and an empty output give "one+two"; the plus is left out
        // before the first text.
        for (LONG i = 0; i + 1 < count; ++i)
            joined += (i ? L"+" : L"") + value_text(parameter_at(values, i).get());
        set_value(parameter_at(values, count - 1).get(), joined);
        return S_OK;
    }
};

TEST_F(GPTaskTest, SettingsDrivenMappingTakesOnlyThePublishedParametersInOrder)
{
    // "first" and "third" published: position 0 is "first", position 1 "third"; "second"
    // keeps the process's value.
    com_ptr<IGPTool> joiner;
    // The new object's first reference passes to the pointer, which releases the tool when the
    // test ends.
    joiner.attach(new joining_run());
    com_ptr<IMdProcess> process =
        new_process({{L"first", 0, 0, L"first stored"}, {L"second", 0, 1, L"second stored"}, {L"third", 1, 2, L""}},
                    joiner.get());
    // Mode 1 makes the settings decide. They have to be created and then filled, in that order,
    // before the parameters are asked for.
    com_ptr<IGPTask> task = task_over(process.get(), 1);
    give_settings(task.get());
    publish(task.get(), process.get(), {L"first", L"third"});
    com_ptr<IGPTool> tool = task.as<IGPTool>();
    com_ptr<IArray> values;
    ASSERT_EQ(tool->get_ParameterInfo(values.put()), S_OK);
    // Two of three are listed, so the index in this array is not the index in the process: "third"
    // is 1 here and 2 there.
    ASSERT_EQ(count_of(values.get()), 2);
    EXPECT_EQ(name_of(parameter_at(values.get(), 0).get()), L"first");
    EXPECT_EQ(name_of(parameter_at(values.get(), 1).get()), L"third");
    set_value(parameter_at(values.get(), 0).get(), L"mapped");

    com_ptr<IGPEnvironmentManager> environment = new_environment();
    com_ptr<IGPMessages> run = make<IGPMessages>(CLSID_GPMessages);
    ASSERT_EQ(tool->Execute(values.get(), nullptr, environment.get(), run.get()), S_OK)
        << text::to_utf8(runtime_test::take_error_info().description);
    // The tool sees all three parameters: "mapped" from the caller, "second stored" from the
    // process, and the output, which travels back to position 1.
    EXPECT_EQ(value_text(parameter_at(values.get(), 1).get()), L"mapped+second stored");
    EXPECT_EQ(process_value(process.get(), L"first"), L"first stored");

    // Positional mapping of the same values would give the second value to "second".
    ASSERT_EQ(task.as<IGPTaskImpl>()->put_Mode(0), S_OK);
    com_ptr<IArray> all;
    ASSERT_EQ(tool->get_ParameterInfo(all.put()), S_OK);
    ASSERT_EQ(count_of(all.get()), 3);
    set_value(parameter_at(all.get(), 0).get(), L"one");
    set_value(parameter_at(all.get(), 1).get(), L"two");
    ASSERT_EQ(tool->Execute(all.get(), nullptr, environment.get(), run.get()), S_OK);
    // "two" now reaches "second", where the settings-driven run used the stored text.
    EXPECT_EQ(value_text(parameter_at(all.get(), 2).get()), L"one+two");
}

// Execution: the process's result comes back unchanged, the values are taken back after a
// failed run, overwrite output is left on and the second switch is put back.
TEST_F(GPTaskTest, AFailedRunGivesItsResultAndTheValuesComeBackAnyway)
{
    com_ptr<IGPTool> failing;
    failing.attach(new failing_run());
    com_ptr<IMdProcess> process = new_process({{L"in", 0, 0, L"x"}, {L"out", 1, 0, L""}}, failing.get());
    com_ptr<IGPTask> task = task_over(process.get(), 0);
    com_ptr<IArray> values;
    ASSERT_EQ(task.as<IGPTool>()->get_ParameterInfo(values.put()), S_OK);
    com_ptr<IGPEnvironmentManager> environment = new_environment();
    // Switched on beforehand, so finding it on after the run means the caller's choice survived,
    // even though the run failed.
    ASSERT_EQ(environment.as<IGPEnvironmentSettings2>()->put_AddOutputsToDisplay(VARIANT_TRUE), S_OK);
    com_ptr<IGPMessages> messages = make<IGPMessages>(CLSID_GPMessages);
    // The caller gets the tool's own code, not a general failure put in its place.
    EXPECT_EQ(task.as<IGPTool>()->Execute(values.get(), nullptr, environment.get(), messages.get()), E_ABORT);
    // The text was written just before the failure, so a task that skipped the take-back on errors
    // would leave the output empty.
    EXPECT_EQ(value_text(parameter_at(values.get(), 1).get()), L"partial");
    // The local starts as false, so true can come just from the environment. The caller's object
    // stays changed after the call.
    VARIANT_BOOL overwrite = VARIANT_FALSE;
    environment.as<IGPEnvironmentSettings>()->get_OverwriteOutput(&overwrite);
    EXPECT_EQ(overwrite, VARIANT_TRUE);
    VARIANT_BOOL display = VARIANT_FALSE;
    environment.as<IGPEnvironmentSettings2>()->get_AddOutputsToDisplay(&display);
    EXPECT_EQ(display, VARIANT_TRUE);
}

TEST_F(GPTaskTest, ValidationMergesTheProcessMessagesIntoTheTaskMessages)
{
    com_ptr<IGPTool> failing;
    failing.attach(new failing_run());
    com_ptr<IMdProcess> process = new_process({{L"in", 0, 0, L""}, {L"out", 1, 0, L""}}, failing.get());
    com_ptr<IGPTask> task = task_over(process.get(), 0);
    com_ptr<IArray> values;
    ASSERT_EQ(task.as<IGPTool>()->get_ParameterInfo(values.put()), S_OK);
    com_ptr<IGPEnvironmentManager> environment = new_environment();
    com_ptr<IGPMessages> messages;
    // The empty required input is the task's own error; the process's warning stands at the
    // same index and differs in state, so it takes that place; merging adds nothing twice.
    task.as<IGPTool>()->Validate(values.get(), VARIANT_FALSE, environment.get(), messages.put());
    ASSERT_TRUE(messages);
    const std::vector<std::wstring> texts = message_texts(messages.get());
    ASSERT_EQ(texts.size(), 2u);
    // The warning stands where the task's own error would be, so code that reads the merged list
    // cannot count on finding that error at index 0.
    EXPECT_EQ(texts[0], L"from the process");
    VARIANT_BOOL overwrite = VARIANT_FALSE;
    environment.as<IGPEnvironmentSettings>()->get_OverwriteOutput(&overwrite);
    EXPECT_EQ(overwrite, VARIANT_TRUE);
}

// The special name's dialog reference stays on the task; any other, the same name in
// another letter case included, is also given to the wrapped tool, which then commits.
TEST_F(GPTaskTest, TheFeatureServiceNameIsNeverWrittenThroughToTheWrappedTool)
{
    // The raw pointer is for reading the records; `wrapped` owns the object and must stay alive
    // while they are read.
    auto* stub = new tool_stub();
    com_ptr<IGPTool> wrapped;
    wrapped.attach(stub);
    com_ptr<IMdProcess> process = new_process({{L"a", 0, 0, L""}}, wrapped.get());
    com_ptr<IGPTask> task = task_over(process.get(), 1);
    // The check rules out a single code, E_NOTIMPL, and leaves the exact result open. What matters
    // follows: the tool was told nothing and made no commit.
    ASSERT_EQ(task->put_ParameterDialogReference(bstr(md_feature_service_parameter).get(), bstr(L"text").get()) == E_NOTIMPL,
              false);
    EXPECT_TRUE(stub->told.empty());
    EXPECT_EQ(stub->commits, 0);
    // The comparison with the special name respects letter case, so the upper-case spelling counts
    // as an ordinary parameter and goes through.
    task->put_ParameterDialogReference(bstr(L"VORN_OUT_FEATURE_SERVICE_NAME").get(), bstr(L"text").get());
    EXPECT_EQ(stub->told, std::vector<std::wstring>{L"VORN_OUT_FEATURE_SERVICE_NAME"});
    // One reference written through means one commit of the wrapped tool.
    EXPECT_EQ(stub->commits, 1);
}

// ---- description ---------------------------------------------------------------------------

TEST_F(GPTaskTest, TheDescriptionIsTheSummaryWithoutMarkup)
{
    com_ptr<IGPTask> task = new_task();
    // Starts the task off with a summary, so the first row has to replace an existing text and not
    // just fill an empty one.
    ASSERT_EQ(task.as<IMetadata>()->put_Metadata(metadata_with_summary(L"x").get()), S_OK);
    struct row {
        const wchar_t* given;
        const wchar_t* read;
    };
    // Written through put_Description: &, < and > come back as they were given.
    for (const row& r : std::initializer_list<row>{{L"plain", L"plain"}, {L"a < b & c > d", L"a < b & c > d"}, {L"", L""}}) {
        // Read as raw markup, "a < b & c > d" would lose everything from '<' to '>' and come back
        // as "a  d". The setter therefore has to store these characters in a form the reader does
        // not take for a tag.
        ASSERT_EQ(task.as<IGPTool>()->put_Description(bstr(r.given).get()), S_OK);
        EXPECT_EQ(description_of(task.get()), r.read);
    }
    // A summary written elsewhere loses its tags; a '<' without a later '>' ends the text.
    for (const row& r : std::initializer_list<row>{{L"<b>Bold</b> rest", L"Bold rest"}, {L"keep <cut", L"keep "}}) {
        // Goes round put_Description, so the markup reaches the reader untouched. In "<b>Bold</b>
        // rest" both tags are dropped and the text between them stays; "keep <cut" has no closing
        // '>', so all from '<' on is lost and the space before it remains.
        ASSERT_EQ(task.as<IMetadata>()->put_Metadata(metadata_with_summary(r.given).get()), S_OK);
        EXPECT_EQ(description_of(task.get()), r.read);
    }
}

}  // namespace
