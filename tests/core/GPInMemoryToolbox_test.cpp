/*
 * Drives an in-memory toolbox through its COM interfaces, from filling it out of a function
 * factory to running one of its tools. A toolbox has two lives here: after Init it offers the
 * factory's functions as tools and makes no others, while without Init it creates scratch tools
 * that live only in memory. The tests obtain each toolbox from the library's class factory and
 * read texts through text_of. Tool IDs are state shared by all toolboxes of the process, so the
 * test of them takes its exact numbers in a separate process.
 */
#include "core/GPInMemoryToolbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "com/class_ids.h"
#include "com/exports.h"
#include "function_fakes.h"
#include "host/framework/GPSampleFunctionFactory.h"
#include "host/framework/property_bag.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "test_werkbin.h"

namespace {

using namespace core_test;

const wchar_t sample_factory_text[] = L"{13D3E246-7508-4570-AE6C-D590E51B0A1B}";

// Goes through the exported DllGetClassObject, so the class registration is exercised as well as
// the object. If no class factory comes back, the expectation fails and the caller receives an
// empty pointer.
com_ptr<IGPInMemoryToolbox> new_toolbox()
{
    com_ptr<IClassFactory> factory;
    EXPECT_EQ(DllGetClassObject(CLSID_GPInMemoryToolbox, IID_IClassFactory, factory.put_void()), S_OK);
    com_ptr<IGPInMemoryToolbox> toolbox;
    if (factory) {
        EXPECT_EQ(factory->CreateInstance(nullptr, uuidof<IGPInMemoryToolbox>(), toolbox.put_void()), S_OK);
    }
    return toolbox;
}

// Takes the getter as a callable because the texts come from several unrelated interfaces. The
// getter must succeed with S_OK, and the string is copied out before its owner frees it.
std::wstring text_of(const std::function<HRESULT(BSTR*)>& get)
{
    unique_bstr text;
    EXPECT_EQ(get(text.put()), S_OK);
    return wide(text.get());
}

// The ID is not part of IGPTool, so it is read through IGPToolID; a result of 0 can mean that the
// read failed, which the expectation reports.
LONG tool_id_of(IGPTool* tool)
{
    LONG id = 0;
    EXPECT_EQ(com_ptr<IGPTool>(tool).as<IGPToolID>()->get_ToolID(&id), S_OK);
    return id;
}

// A factory that lists no function names.
class SilentFactory final : public runtime_test::fake_object<IGPFunctionFactory> {
public:
    // The identifier is handed out as a UID object, filled from its text form through a string
    // variant. The caller takes over the reference that detach gives up.
    STDMETHODIMP get_CLSID(IUID** clsid) override
    {
        com_ptr<IUID> uid = make_framework<IUID>(CLSID_UID);
        unique_variant value;
        value.get()->vt = VT_BSTR;
        value.get()->bstrVal = SysAllocString(L"{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");
        uid->put_Value(*value.get());
        *clsid = uid.detach();
        return S_OK;
    }
    STDMETHODIMP get_Name(BSTR* name) override { return text_out(L"Silent", name); }
    STDMETHODIMP get_Alias(BSTR* alias) override { return text_out(L"quiet", alias); }
    // The out pointer is cleared before the failure is returned, so a caller that releases it
    // afterwards does not touch a stray value.
    STDMETHODIMP GetFunction(BSTR, IGPFunction** function) override { *function = nullptr; return E_FAIL; }
    STDMETHODIMP GetFunctionName(BSTR, IGPFunctionName** name) override { *name = nullptr; return E_FAIL; }
    // This is the failure the test relies on: the factory describes itself properly and then
    // cannot list its functions.
    STDMETHODIMP GetFunctionNames(IEnumGPFunctionName** names) override { *names = nullptr; return E_FAIL; }
};

class GPInMemoryToolboxTest : public CountedTest {};

TEST_F(GPInMemoryToolboxTest, InitFromTheSampleFactoryGivesItsFunctionsAsToolsThatRun)
{
    com_ptr<IGPInMemoryToolbox> toolbox = new_toolbox();
    // A null factory is answered with S_FALSE and leaves the toolbox uninitialised, so the real
    // Init that follows still succeeds.
    EXPECT_EQ(toolbox->Init(nullptr), S_FALSE);
    com_ptr<IGPFunctionFactory> factory = make_framework<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory);
    ASSERT_EQ(toolbox->Init(factory.get()), S_OK);

    com_ptr<IWerkbin3> werkbin = toolbox.as<IWerkbin3>();
    com_ptr<IDataset> dataset = toolbox.as<IDataset>();
    // The factory's class identifier becomes the dataset name, while its readable name serves as
    // both display name and path name. Code that looks a toolbox up by name therefore needs the
    // identifier text.
    EXPECT_EQ(text_of([&](BSTR* t) { return dataset->get_Name(t); }), sample_factory_text);
    EXPECT_EQ(text_of([&](BSTR* t) { return werkbin->get_DisplayName(t); }), L"VornSampleFunctions");
    EXPECT_EQ(text_of([&](BSTR* t) { return werkbin->get_PathName(t); }), L"VornSampleFunctions");
    EXPECT_EQ(text_of([&](BSTR* t) { return werkbin->get_Alias(t); }), L"sample");

    com_ptr<IEnumGPToolName> names;
    ASSERT_EQ(werkbin->get_ToolNames(names.put()), S_OK);
    com_ptr<IGPToolName> name;
    // The sample factory has one function, so the first Next gives EchoText and the second,
    // further down, must not return S_OK.
    ASSERT_EQ(names->Next(name.put()), S_OK);
    EXPECT_EQ(text_of([&](BSTR* t) { return name.as<IDatasetName>()->get_Name(t); }), L"EchoText");
    EXPECT_EQ(text_of([&](BSTR* t) { return name->get_DisplayName(t); }), L"Echo Text");
    LONG kind = 0;
    EXPECT_EQ(name->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, vorn_tool_kind_function);
    com_ptr<IName> toolbox_name;
    // The tool name leads back to its toolbox by the same identifier text, which is what allows
    // the toolbox to be opened again from a tool name.
    ASSERT_EQ(name->get_ToolboxName(toolbox_name.put()), S_OK);
    EXPECT_EQ(text_of([&](BSTR* t) { return toolbox_name.as<IDatasetName>()->get_Name(t); }), sample_factory_text);
    com_ptr<IGPToolName> after;
    EXPECT_NE(names->Next(after.put()), S_OK);

    // The tool is a function tool given the factory's function; it validates and runs.
    com_ptr<IGPTool> tool;
    // Tools are opened by their name "EchoText", not by the display name "Echo Text".
    ASSERT_EQ(werkbin->OpenTool(bstr(L"EchoText").get(), tool.put()), S_OK);
    ASSERT_TRUE(tool.as<IGPFunctionTool>());
    com_ptr<IArray> parameters;
    ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
    com_ptr<IUnknown> element;
    ASSERT_EQ(parameters->get_Element(0, element.put()), S_OK);
    com_ptr<IGPDataType> type;
    // The parameter's own data type builds the value from text, so the test needs no knowledge of
    // the concrete value class.
    ASSERT_EQ(element.as<IGPParameter>()->get_DataType(type.put()), S_OK);
    com_ptr<IGPValue> value;
    ASSERT_EQ(type->CreateValue(bstr(L"from memory").get(), value.put()), S_OK);
    // The value goes into the array element itself, so Validate and Execute below see it through
    // the same parameters array.
    ASSERT_EQ(element.as<IGPParameterEdit>()->putref_Value(value.get()), S_OK);
    com_ptr<IGPMessages> validation;
    EXPECT_EQ(tool->Validate(parameters.get(), VARIANT_TRUE, nullptr, validation.put()), S_OK);
    // Execution gets a fresh message list, which keeps anything from the validation out of the
    // comparison. The input "from memory" must give the single message "Echo: from memory".
    com_ptr<IGPMessages> messages = new_messages();
    EXPECT_EQ(tool->Execute(parameters.get(), nullptr, nullptr, messages.get()), S_OK);
    EXPECT_EQ(message_texts(messages.get()), std::vector<std::wstring>{L"Echo: from memory"});

    // Once initialised it makes no scratch tools.
    com_ptr<IGPTool> refused;
    // The same call with the same kind succeeds on a toolbox that was not initialised, as the
    // scratch tool tests show, so it is the earlier Init that causes the refusal.
    EXPECT_EQ(werkbin->CreateTool(vorn_tool_kind_custom, bstr(L"T").get(), nullptr, nullptr, nullptr, nullptr, refused.put()),
              E_FAIL);
}

// Init reads the factory's own fields before it asks for the function names, and a failure there
// does not undo them. The alias "quiet" is therefore still present after E_FAIL.
TEST_F(GPInMemoryToolboxTest, FactoryWithoutFunctionNamesFailsAfterTakingItsFields)
{
    com_ptr<IGPInMemoryToolbox> toolbox = new_toolbox();
    auto* factory = new SilentFactory();
    EXPECT_EQ(toolbox->Init(factory), E_FAIL);
    // The test gives up its reference before it asks for the alias, so the answer can't depend on
    // the test keeping the factory alive.
    factory->Release();
    EXPECT_EQ(text_of([&](BSTR* t) { return toolbox.as<IWerkbin>()->get_Alias(t); }), L"quiet");
}

// Every in-memory toolbox of the process draws its tool IDs from one counter, which a failed
// creation uses up as well.
std::vector<LONG> ids_across_two_scratch_toolboxes()
{
    // With a fresh counter the first tool gets 1, the refused script tool uses up 2, and the tool
    // in the second toolbox gets 3, so the result is {1, 3}. Two toolboxes are needed to show that
    // the counter is not kept per object.
    std::vector<LONG> ids;
    com_ptr<IWerkbin> first = new_toolbox().as<IWerkbin>();
    com_ptr<IWerkbin> second = new_toolbox().as<IWerkbin>();
    com_ptr<IGPTool> tool;
    if (first->CreateTool(vorn_tool_kind_custom, bstr(L"One").get(), nullptr, nullptr, nullptr, nullptr, tool.put()) == S_OK)
        ids.push_back(tool_id_of(tool.get()));
    // A Python script tool is never made here.
    if (first->CreateTool(vorn_tool_kind_python_script, bstr(L"Two").get(), nullptr, nullptr, nullptr, nullptr, tool.put()) !=
        E_FAIL)
        ids.push_back(-100);
    // If the script tool had been made after all, -100 would already be in the list, giving three
    // entries and failing both comparisons in the test.
    if (second->CreateTool(vorn_tool_kind_custom, bstr(L"Three").get(), nullptr, nullptr, nullptr, nullptr, tool.put()) == S_OK)
        ids.push_back(tool_id_of(tool.get()));
    return ids;
}

TEST_F(GPInMemoryToolboxTest, ScratchToolIDsComeFromOneProcessWideCounter)
{
    // In a process of its own the counter starts at 1.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The comparison happens in the child and comes back as its exit code, 0 for {1, 3} and 1 for
    // anything else. Tools made in the child leave the counter of this process alone.
    EXPECT_EXIT(std::exit(ids_across_two_scratch_toolboxes() == std::vector<LONG>{1, 3} ? 0 : 1), ::testing::ExitedWithCode(0), "");

    const std::vector<LONG> ids = ids_across_two_scratch_toolboxes();
    // Here other tests may have drawn IDs already, so only the distance is fixed: if the first
    // tool gets 7, the failed one takes 8 and the last gets 9. The size is asserted first because
    // both entries are indexed.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[1], ids[0] + 2);
}

TEST_F(GPInMemoryToolboxTest, WritingAndRemovingAreRefused)
{
    // Init is left out on purpose, since an initialised toolbox would refuse the CreateTool below.
    com_ptr<IGPInMemoryToolbox> toolbox = new_toolbox();
    com_ptr<IWerkbin3> werkbin = toolbox.as<IWerkbin3>();
    com_ptr<IWerkbinImpl> impl = toolbox.as<IWerkbinImpl>();
    com_ptr<IDataset> dataset = toolbox.as<IDataset>();
    com_ptr<IGPTool> tool;
    ASSERT_EQ(werkbin->CreateTool(vorn_tool_kind_custom, bstr(L"Scratch").get(), nullptr, nullptr, nullptr, nullptr, tool.put()),
              S_OK);

    // The calls are kept as callables that capture by reference, so they run only in the loop,
    // against the one toolbox and tool made above. Later checks depend on their effects, or on the
    // lack of them.
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } refused[] = {
        {"Delete", [&] { return dataset->Delete(); }},
        {"Rename", [&] { return dataset->Rename(bstr(L"X").get()); }},
        {"StoreTool", [&] { return impl->StoreTool(tool.get()); }},
        {"Save", [&] { return impl->Save(nullptr); }},
        {"SetHelp", [&] { return werkbin->SetHelp(bstr(L"h.chm").get(), 1); }},
        {"put_DisplayName", [&] { return werkbin->put_DisplayName(bstr(L"D").get()); }},
        {"DeleteTool", [&] { return impl->DeleteTool(tool.get()); }},
        {"put_Alias", [&] { return werkbin->put_Alias(bstr(L"kept").get()); }},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), E_FAIL);
    }
    // put_Alias differs from the other refused calls: it returns E_FAIL but has changed the alias
    // all the same, so its failure code does not mean that nothing happened.
    EXPECT_EQ(text_of([&](BSTR* t) { return werkbin->get_Alias(t); }), L"kept") << "the alias is kept in memory";
    com_ptr<IGPTool> still;
    EXPECT_EQ(werkbin->OpenTool(bstr(L"Scratch").get(), still.put()), S_OK) << "the tool was not removed";
    // Opening gives back the very object that CreateTool returned, not a copy, so changes made
    // through one pointer show through the other.
    EXPECT_EQ(still.get(), tool.get());

    // These questions succeed with S_OK even when the answer is no; the answer is in the out value
    // alone. Copying is the one thing allowed.
    const struct {
        const char* name;
        std::function<HRESULT(VARIANT_BOOL*)> ask;
        VARIANT_BOOL expected;
    } answers[] = {
        {"CanCopy", [&](VARIANT_BOOL* b) { return dataset->CanCopy(b); }, VARIANT_TRUE},
        {"CanDelete", [&](VARIANT_BOOL* b) { return dataset->CanDelete(b); }, VARIANT_FALSE},
        {"CanRename", [&](VARIANT_BOOL* b) { return dataset->CanRename(b); }, VARIANT_FALSE},
        {"get_CanEdit", [&](VARIANT_BOOL* b) { return werkbin->get_CanEdit(b); }, VARIANT_FALSE},
        {"get_CanEditDisplayName", [&](VARIANT_BOOL* b) { return werkbin->get_CanEditDisplayName(b); }, VARIANT_FALSE},
        {"CanDeleteTool", [&](VARIANT_BOOL* b) { return impl->CanDeleteTool(tool.get(), b); }, VARIANT_FALSE},
        {"CanEditTool", [&](VARIANT_BOOL* b) { return impl->CanEditTool(tool.get(), b); }, VARIANT_FALSE},
    };
    for (const auto& row : answers) {
        SCOPED_TRACE(row.name);
        // The value 2 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, which is 0, so a
        // method that forgets to write its answer fails the comparison.
        VARIANT_BOOL value = 2;
        EXPECT_EQ(row.ask(&value), S_OK);
        EXPECT_EQ(value, row.expected);
    }
    EXPECT_EQ(impl->CanDeleteTool(tool.get(), nullptr), E_POINTER);

    // Its full name is an in-memory toolbox name; nothing is written anywhere.
    com_ptr<IName> full_name;
    ASSERT_EQ(dataset->get_FullName(full_name.put()), S_OK);
    CLSID clsid{};
    // The class identifier is read through IPersistStream, because that is what a document stores
    // to recreate the name later.
    EXPECT_EQ(full_name.as<IPersistStream>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPInMemoryToolboxName);
}

// The factory's localization file (its name + ".xml" in the help folders' "Toolboxes")
// localizes the tools; the toolbox keeps the factory's name as its display name.
TEST_F(GPInMemoryToolboxTest, LocalizationFileOfTheFactoryLocalizesItsTools)
{
    system_test::scratch_folder help;
    // The help folder has to be set and the file written before Init, which is where the toolbox
    // gets its tools from the factory.
    ScopedSetting help_dirs(L"VORN_HELP_DIRS", text::from_utf8(help.path().string()).c_str());
    std::filesystem::create_directory(help.path() / "Toolboxes");
    // The file holds a serialized array of localizers. Each one finds its tool by Name, here
    // "EchoText", and supplies the DisplayName to show in place of the factory's.
    com_ptr<IArray> localizers = new_array();
    com_ptr<IFrameworkObject> localizer = make_framework<IFrameworkObject>(CLSID_GPToolLocalizer);
    localizer->Bag()->set_text(L"Name", L"EchoText");
    localizer->Bag()->set_text(L"DisplayName", L"Echo lokal");
    localizers->Add(localizer.get());
    com_ptr<IXMLSerializer> serializer = make_framework<IXMLSerializer>(CLSID_XMLSerializer);
    unique_bstr xml;
    ASSERT_EQ(serializer->WriteObjectToString(localizers.get(), nullptr, nullptr, xml.put()), S_OK);
    // The file name must match the factory's name, "VornSampleFunctions", and not its alias or
    // identifier. The temporary stream closes at the end of the statement, so the text is complete
    // on disk before the toolbox looks for it.
    std::ofstream(help.path() / "Toolboxes" / "VornSampleFunctions.xml") << text::to_utf8(wide(xml.get()));

    com_ptr<IGPInMemoryToolbox> toolbox = new_toolbox();
    ASSERT_EQ(toolbox->Init(make_framework<IGPFunctionFactory>(CLSID_GPSampleFunctionFactory).get()), S_OK);
    com_ptr<IGPTool> tool;
    // Localizing changes what is shown, not the key: the tool still opens as "EchoText", while its
    // display name changes from "Echo Text" to "Echo lokal".
    ASSERT_EQ(toolbox.as<IWerkbin>()->OpenTool(bstr(L"EchoText").get(), tool.put()), S_OK);
    EXPECT_EQ(text_of([&](BSTR* t) { return tool->get_DisplayName(t); }), L"Echo lokal");
    EXPECT_EQ(text_of([&](BSTR* t) { return toolbox.as<IWerkbin3>()->get_DisplayName(t); }), L"VornSampleFunctions");
}

}  // namespace
