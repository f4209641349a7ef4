/*
 * Exercises the tool base class through a TestTool, with a FakeToolbox standing in as its owner
 * where one is needed. Each test makes its objects with new, seeds state through SetStored, calls
 * the COM methods directly and compares HRESULTs, stored values and the dirty flag. The fake
 * toolbox carries switches that shape its answers and counters for what the tool asked of it, so
 * both sides of the exchange can be checked. Tools are released before their toolbox, because a
 * tool still reports its end to the owner while it is being destroyed. The last test swaps in a
 * recording class for the name object that the tool creates through COM activation.
 */
#include "core/GPTool.h"

#include <functional>

#include "com/class_ids.h"
#include "core/core_test_support.h"
#include "platform/com_activation.h"

namespace {

using namespace core_test;

class GPToolTest : public CountedTest {};

// Uses EXPECT because an ASSERT cannot leave a function that returns a value. If activation fails,
// the failure is recorded and the caller gets a null pointer.
com_ptr<IGPParameter> new_parameter()
{
    com_ptr<IGPParameter> parameter;
    EXPECT_EQ(CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, IID_IGPParameter, parameter.put_void()), S_OK);
    return parameter;
}

TEST_F(GPToolTest, InterfaceMapAnswersEveryToolInterfaceAndTheRawIdentityUncounted)
{
    // The test owns the first reference from new and gives it up with the closing Release, so the
    // tool is held by raw pointer throughout.
    auto* tool = new TestTool();
    const IID answered[] = {uuidof<IDataset>(),     uuidof<IGPTool>(),           uuidof<IGPToolEdit>(),
                            uuidof<IGPToolImpl>(),  uuidof<IGPToolLocalizeImpl>(), uuidof<IGPToolID>(),
                            uuidof<IMdElementDialogSupport>(), IID_IPersist,   IID_IPersistStream,
                            uuidof<IMetadata>(),    uuidof<IMetadataEdit>(),     IID_IUnknown};
    // The pointer is declared inside the loop so that each reference taken by QueryInterface is
    // dropped before the next interface is asked for.
    for (const IID& iid : answered) {
        com_ptr<IUnknown> object;
        EXPECT_EQ(tool->tool()->QueryInterface(iid, object.put_void()), S_OK);
        EXPECT_NE(object.get(), nullptr);
    }
    // FromUnknown hands back the implementation pointer without adding a reference. A caller must
    // therefore not release it, and the count has to read the same before and after.
    const ULONG before = tool->GetRefCount();
    EXPECT_EQ(GPTool::FromUnknown(tool->tool()), static_cast<GPTool*>(tool));
    EXPECT_EQ(tool->GetRefCount(), before);
    com_ptr<IUnknown> none;
    EXPECT_EQ(tool->tool()->QueryInterface(uuidof<IWerkbin>(), none.put_void()), E_NOINTERFACE);
    tool->tool()->Release();
}

// One row of the put_Name table: the state before the call, the value passed, and the result,
// stored name and error text expected after it. Whether the tool must be dirty is not a column,
// since it follows from stored differing from initial.
struct NameCase {
    const char* name;
    std::wstring initial;
    // Each pair is a tool's name followed by its display name, as the toolbox lists them.
    std::vector<std::pair<std::wstring, std::wstring>> toolbox_names;
    // When false the toolbox cannot supply its list; a new name then fails with E_FAIL instead of
    // being taken as unused.
    bool lists_names;
    const wchar_t* value;  // null: a null BSTR
    HRESULT expected;
    std::wstring stored;
    std::wstring error_text;  // empty: no error info
};

TEST_F(GPToolTest, PutNameRules)
{
    // Begins with the quote that closes the offending character. For 1abc the whole text reads:
    // invalid tool name '1abc', character '1'. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*
    const std::wstring pattern = L"'. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*";
    // Names compare without regard to case. CLIP on a tool called Clip succeeds but changes
    // nothing, so the tool stays clean, while BUFFER collides with the listed Buffer. A tool that
    // has no name yet skips that lookup, which is why buffer is accepted there. Only a character
    // outside the pattern leaves error information; the duplicate, empty, null and list failures
    // return a bare HRESULT.
    const NameCase cases[] = {
        {"same name in other case keeps the stored spelling", L"Clip", {{L"Clip", L"Clip"}}, true, L"CLIP", S_OK, L"Clip", L""},
        {"first name skips the toolbox test", L"", {{L"Buffer", L"Buffer"}}, true, L"buffer", S_OK, L"buffer", L""},
        {"name of another tool in other case", L"Clip", {{L"Buffer", L"Buffer"}}, true, L"BUFFER", E_INVALIDARG, L"Clip", L""},
        {"unused name", L"Clip", {{L"Clip", L"Clip"}}, true, L"Clip2", S_OK, L"Clip2", L""},
        {"leading digit", L"Clip", {}, true, L"1abc", E_INVALIDARG, L"Clip", L"invalid tool name '1abc', character '1" + pattern},
        {"hyphen", L"Clip", {}, true, L"Ab-c", E_INVALIDARG, L"Clip", L"invalid tool name 'Ab-c', character '-" + pattern},
        {"letters digits underscores", L"", {}, true, L"_a1B2", S_OK, L"_a1B2", L""},
        {"empty", L"Clip", {}, true, L"", E_INVALIDARG, L"Clip", L""},
        {"null", L"Clip", {}, true, nullptr, E_INVALIDARG, L"Clip", L""},
        {"toolbox without a name list", L"Clip", {}, false, L"Other", E_FAIL, L"Clip", L""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto* toolbox = new FakeToolbox();
        toolbox->tool_names = row.toolbox_names;
        toolbox->lists_names = row.lists_names;
        auto* tool = new TestTool(toolbox->cache());
        tool->SetStored(row.initial, L"", -1);
        // Error information outlives the call that set it, so it is cleared here to make sure that
        // whatever is found below came from this row's put_Name.
        runtime_test::clear_error_state();

        unique_bstr value = row.value ? bstr(row.value) : unique_bstr();
        EXPECT_EQ(tool->put_Name(value.get()), row.expected);
        EXPECT_EQ(tool->StoredName(), row.stored);
        // A refused name and a name that differs only in case both leave the flag unset; only a
        // real change of the stored text sets it.
        EXPECT_EQ(tool->IsDirtyFlagSet(), row.stored != row.initial);
        const auto error = runtime_test::take_error_info();
        EXPECT_EQ(error.present, !row.error_text.empty());
        if (error.present) {
            EXPECT_EQ(error.description, row.error_text);
            EXPECT_EQ(error.source, L"utbx");
        }
        // The tool goes first because its destruction calls into the toolbox, which must still be
        // alive at that point.
        tool->tool()->Release();
        toolbox->GetOwnUnknown()->Release();
    }
}

// Differs from put_Name in two ways. The shortcut for an unchanged value needs an exact match, so
// CLIP TOOL goes on to the case-blind toolbox lookup and hits the tool's own entry Clip Tool. The
// lookup also runs when no display name is stored yet.
TEST_F(GPToolTest, PutDisplayNameRules)
{
    struct Case {
        const char* name;
        std::wstring initial;
        const wchar_t* value;
        HRESULT expected;
        std::wstring stored;
    } cases[] = {
        {"own display name exactly", L"Clip Tool", L"Clip Tool", S_OK, L"Clip Tool"},
        {"own display name in other case finds the tool's own entry", L"Clip Tool", L"CLIP TOOL", E_INVALIDARG, L"Clip Tool"},
        {"tested also without a display name", L"", L"buffer tool", E_INVALIDARG, L""},
        {"unused display name", L"Clip Tool", L"Clipper", S_OK, L"Clipper"},
        {"empty", L"Clip Tool", L"", E_INVALIDARG, L"Clip Tool"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto* toolbox = new FakeToolbox();
        toolbox->tool_names = {{L"Clip", L"Clip Tool"}, {L"Buffer", L"Buffer Tool"}};
        auto* tool = new TestTool(toolbox->cache());
        tool->SetStored(L"Clip", row.initial, -1);
        // The temporary BSTR is freed at the end of this statement, so the stored value read on
        // the next line has to be the tool's own copy.
        EXPECT_EQ(tool->put_DisplayName(bstr(row.value).get()), row.expected);
        EXPECT_EQ(tool->StoredDisplayName(), row.stored);
        EXPECT_EQ(tool->IsDirtyFlagSet(), row.stored != row.initial);
        tool->tool()->Release();
        toolbox->GetOwnUnknown()->Release();
    }
}

// Once deleted, a tool answers E_UNEXPECTED to the operations in the table, while plain reads such
// as get_Name and get_ToolID still return what was stored.
TEST_F(GPToolTest, DeletedToolRefusesChangesButAnswersStoredValues)
{
    auto* toolbox = new FakeToolbox();
    auto* tool = new TestTool(toolbox->cache());
    tool->SetStored(L"Clip", L"Clip Tool", 3);
    // Sets the deleted state directly, without going through Delete, so the toolbox's deleted
    // counter is still zero when it is checked below.
    tool->MarkDeleted();
    unique_bstr value_text = bstr(L"x");
    VARIANT_BOOL flag = 0;
    com_ptr<IName> name;
    com_ptr<IWerkbin> owner;
    com_ptr<IUnknown> layer;
    com_ptr<IGPTool> copy;
    // The stream and the parameter are real objects, so that E_UNEXPECTED from Load, Save and
    // GetOutputLayerFile is due to the deleted state and not to a null argument.
    com_ptr<IStream> stream = memory_stream();
    com_ptr<IGPParameter> parameter = new_parameter();
    // The calls are wrapped in lambdas and run only in the loop below. They capture by reference,
    // so the locals above must outlive the table.
    const std::pair<const char*, std::function<HRESULT()>> refused[] = {
        {"get_FullName", [&] { return tool->get_FullName(name.put()); }},
        {"CanDelete", [&] { return tool->CanDelete(&flag); }},
        {"put_Name", [&] { return tool->put_Name(value_text.get()); }},
        {"put_DisplayName", [&] { return tool->put_DisplayName(value_text.get()); }},
        {"put_Description", [&] { return tool->put_Description(value_text.get()); }},
        {"put_Category", [&] { return tool->put_Category(value_text.get()); }},
        {"get_Toolbox", [&] { return tool->get_Toolbox(owner.put()); }},
        {"get_CanEdit", [&] { return tool->get_CanEdit(&flag); }},
        {"CommitToToolbox", [&] { return tool->CommitToToolbox(); }},
        {"GetOutputLayerFile", [&] { return tool->GetOutputLayerFile(parameter.get(), layer.put()); }},
        {"put_HelpFile", [&] { return tool->put_HelpFile(value_text.get()); }},
        {"put_HelpContext", [&] { return tool->put_HelpContext(1); }},
        {"put_ToolID", [&] { return tool->put_ToolID(1); }},
        {"CheckDialogSupport", [&] { return tool->CheckDialogSupport(value_text.get(), &flag); }},
        {"IsDirty", [&] { return tool->IsDirty(); }},
        {"Load", [&] { return tool->Load(stream.get()); }},
        {"Save", [&] { return tool->Save(stream.get(), TRUE); }},
        {"CopyTo", [&] { return tool->CopyTo(toolbox->unknown(), copy.put()); }},
    };
    for (const auto& [operation, call] : refused) {
        SCOPED_TRACE(operation);
        EXPECT_EQ(call(), E_UNEXPECTED);
    }
    // Checked after all the refused setters have run: none of them may have altered the name or
    // marked the tool dirty.
    EXPECT_EQ(tool->StoredName(), L"Clip");
    EXPECT_FALSE(tool->IsDirtyFlagSet());

    unique_bstr got;
    EXPECT_EQ(tool->get_Name(got.put()), S_OK);
    EXPECT_EQ(wide(got.get()), L"Clip");
    LONG id = 0;
    EXPECT_EQ(tool->get_ToolID(&id), S_OK);
    EXPECT_EQ(id, 3);
    // Not every setter is refused: this one still succeeds on a deleted tool, and a repeated
    // Delete succeeds as well.
    EXPECT_EQ(tool->put_RelativePaths(VARIANT_TRUE), S_OK);
    EXPECT_EQ(tool->Delete(), S_OK);
    EXPECT_EQ(toolbox->deleted, 0) << "a deleted tool asks its toolbox nothing";
    tool->tool()->Release();
    // The owner is told of the tool's end even if the tool was already marked deleted.
    EXPECT_EQ(toolbox->released, 1);
    toolbox->GetOwnUnknown()->Release();
}

// Having no owner is a valid state with mixed answers. The toolbox reads as null with S_OK and
// editing is allowed, but whatever needs an owner fails, with E_UNEXPECTED from CommitToToolbox
// and E_FAIL from the others.
TEST_F(GPToolTest, ToolWithoutToolbox)
{
    auto* tool = new TestTool();
    tool->SetStored(L"Clip", L"Clip Tool", -1);
    com_ptr<IWerkbin> toolbox;
    EXPECT_EQ(tool->get_Toolbox(toolbox.put()), S_OK);
    EXPECT_FALSE(toolbox);
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(tool->get_CanEdit(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    com_ptr<IName> name;
    EXPECT_EQ(tool->get_FullName(name.put()), E_FAIL);
    com_ptr<IWorkspace> workspace;
    EXPECT_EQ(tool->get_Workspace(workspace.put()), E_FAIL);
    EXPECT_EQ(tool->CommitToToolbox(), E_UNEXPECTED);
    EXPECT_EQ(tool->CanDelete(&flag), E_FAIL);
    EXPECT_EQ(tool->Delete(), E_FAIL);

    unique_bstr path;
    // The path joins the parts that exist with backslashes: the name alone gives Clip, and the
    // category Extract\\Cut in front of it gives Extract\\Cut\\Clip.
    EXPECT_EQ(tool->get_PathName(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), L"Clip");
    tool->put_Category(bstr(L"Extract\\Cut").get());
    EXPECT_EQ(tool->get_PathName(path.put()), S_OK);
    EXPECT_EQ(wide(path.get()), L"Extract\\Cut\\Clip");
    tool->tool()->Release();
}

TEST_F(GPToolTest, OwnerIsAskedAndToldOfTheEnd)
{
    auto* toolbox = new FakeToolbox(L"/data/tools/Box.tbx");
    auto* tool = new TestTool(toolbox->cache());
    tool->SetStored(L"Clip", L"Clip Tool", -1);
    tool->put_Category(bstr(L"Extract").get());

    unique_bstr path;
    EXPECT_EQ(tool->get_PathName(path.put()), S_OK);
    // With an owner, the toolbox path comes first and keeps its forward slashes; only the joints
    // between toolbox, category and name are backslashes.
    EXPECT_EQ(wide(path.get()), L"/data/tools/Box.tbx\\Extract\\Clip");

    // Starts as the opposite of the expected answer, so a method that returned S_OK without
    // writing the flag would be noticed.
    VARIANT_BOOL flag = VARIANT_TRUE;
    toolbox->can_edit_tools = VARIANT_FALSE;
    EXPECT_EQ(tool->get_CanEdit(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(tool->get_CanEditMetadata(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(tool->CommitToToolbox(), S_OK);
    EXPECT_EQ(toolbox->stored, 1);

    // The toolbox may veto a deletion. Its error is passed through unchanged and the tool stays
    // live, so a later attempt can still succeed.
    toolbox->delete_result = E_ACCESSDENIED;
    EXPECT_EQ(tool->Delete(), E_ACCESSDENIED);
    EXPECT_FALSE(tool->IsDeletedFlagSet());
    toolbox->delete_result = S_OK;
    EXPECT_EQ(tool->Delete(), S_OK);
    EXPECT_TRUE(tool->IsDeletedFlagSet());
    // Counts requests rather than successes: the refused call and the accepted one make two.
    EXPECT_EQ(toolbox->deleted, 2);

    // An owner without the implementation interface would give E_FAIL by itself, so E_UNEXPECTED
    // here shows that the deleted state is tested before the owner is consulted.
    toolbox->offers_impl = false;
    EXPECT_EQ(tool->get_CanEdit(&flag), E_UNEXPECTED) << "deleted comes first";
    // Delete does not end the tool's tie to its owner; the toolbox hears of the release only when
    // the last reference to the tool goes.
    EXPECT_EQ(toolbox->released, 0);
    tool->tool()->Release();
    EXPECT_EQ(toolbox->released, 1);
    toolbox->GetOwnUnknown()->Release();
}

// An owner that lacks the implementation interface is not treated like a missing owner:
// get_CanEdit fails here, whereas a tool with no toolbox reports that it can be edited.
TEST_F(GPToolTest, OwnerWithoutImplInterface)
{
    auto* toolbox = new FakeToolbox();
    toolbox->offers_impl = false;
    auto* tool = new TestTool(toolbox->cache());
    VARIANT_BOOL flag = VARIANT_FALSE;
    EXPECT_EQ(tool->get_CanEdit(&flag), E_FAIL);
    EXPECT_EQ(tool->CommitToToolbox(), E_UNEXPECTED);
    EXPECT_EQ(tool->Delete(), E_FAIL);
    tool->tool()->Release();
    toolbox->GetOwnUnknown()->Release();
}

TEST_F(GPToolTest, DescriptionIsWrittenIntoEditableMetadata)
{
    auto* tool = new TestTool();
    com_ptr<IPropertySet> metadata;
    // ASSERT is used since the property set is dereferenced later, which a failed creation would
    // turn into a null access.
    ASSERT_EQ(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertySet, metadata.put_void()), S_OK);
    ASSERT_EQ(tool->put_Metadata(metadata.get()), S_OK);
    // The empty text comes first to show that the summary is written even then, as bare markup
    // around nothing. The second pass must replace that value.
    for (const wchar_t* description : {L"", L"Cuts features"}) {
        SCOPED_TRACE(testing::Message() << "description of " << std::wstring(description).size() << " units");
        EXPECT_EQ(tool->put_Description(bstr(description).get()), S_OK);
        unique_variant value;
        // Read from the test's own property set, not through the tool, so the tool has to write
        // into the very object it was given.
        ASSERT_EQ(metadata->GetProperty(bstr(L"tool/summary").get(), value.get()), S_OK);
        // The string member of the VARIANT is meaningful only for VT_BSTR, so the type has to hold
        // before bstrVal is read.
        ASSERT_EQ(value.get()->vt, VT_BSTR);
        EXPECT_EQ(wide(value.get()->bstrVal),
                  L"<DIV STYLE=\"text-align:Left;\"><DIV><P><SPAN>" + std::wstring(description) + L"</SPAN></P></DIV></DIV>");
    }
    EXPECT_TRUE(tool->IsDirtyFlagSet());
    tool->tool()->Release();
}

COM_INTERFACE(ITestLocalizerProbe, "6E0B8D47-2C11-4F7A-9B35-0A4C8E2D1F93") : public IUnknown {};

class FakeLocalizer final : public runtime_test::fake_object<IGPToolLocalizer, ITestLocalizerProbe> {
public:
    // The release passes ownership of the string to the caller, as COM out parameters require. The
    // assignment doubles as the test for a failed allocation, which leaves null.
    STDMETHODIMP get_DisplayName(BSTR* name) override { return (*name = bstr(L"Découper").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_Category(BSTR* category) override { return (*category = bstr(L"Extraction").release()) ? S_OK : E_OUTOFMEMORY; }
};

// The localizer overrides what the getters return without touching the stored values, so the
// stored category Extract shows again once a localized file is set.
TEST_F(GPToolTest, LocalizerSuppliesDisplayNameAndCategoryUntilALocalizedFileIsSet)
{
    auto* tool = new TestTool();
    tool->SetStored(L"Clip", L"Clip Tool", -1);
    tool->put_Category(bstr(L"Extract").get());
    com_ptr<IUnknown> localizer;
    EXPECT_EQ(tool->get_Localizer(localizer.put()), S_FALSE);
    EXPECT_FALSE(localizer);

    auto* fake = new FakeLocalizer();
    EXPECT_EQ(tool->putref_Localizer(fake->unknown()), S_OK);
    // Drops the test's own reference. The tool must have taken one in putref_Localizer, or the
    // calls below would reach a destroyed object.
    fake->Release();
    EXPECT_EQ(tool->get_Localizer(localizer.put()), S_OK);
    EXPECT_TRUE(localizer);
    unique_bstr got;
    EXPECT_EQ(tool->get_DisplayName(got.put()), S_OK);
    EXPECT_EQ(wide(got.get()), L"Découper");
    EXPECT_EQ(tool->get_Category(got.put()), S_OK);
    EXPECT_EQ(wide(got.get()), L"Extraction");

    EXPECT_EQ(tool->put_LocalizedFile(bstr(L"Box.xml").get()), S_OK);
    EXPECT_EQ(tool->get_Category(got.put()), S_OK);
    EXPECT_EQ(wide(got.get()), L"Extract");
    tool->tool()->Release();
}

TEST_F(GPToolTest, FixedAnswers)
{
    auto* tool = new TestTool();
    LONG type = 0;
    EXPECT_EQ(tool->get_DatasetType(&type), S_OK);
    EXPECT_EQ(type, 18);
    unique_bstr category;
    EXPECT_EQ(tool->get_DatasetCategory(category.put()), S_OK);
    EXPECT_EQ(wide(category.get()), L"Toolbox Tool");
    // The literal does not fit a signed 32-bit value and so has an unsigned type; the cast gives
    // it the type of HRESULT for the comparison.
    EXPECT_EQ(tool->ReservedOperation(), static_cast<HRESULT>(0x80040502));
    com_ptr<IEnumDataset> subsets;
    EXPECT_EQ(tool->get_Subsets(subsets.put()), S_FALSE);
    EXPECT_EQ(tool->GetSizeMax(nullptr), E_POINTER);
    // From here on the flag is preset to the opposite of the expected answer where needed, so that
    // an unwritten out parameter shows up.
    VARIANT_BOOL flag = VARIANT_TRUE;
    EXPECT_EQ(tool->CanRename(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(tool->Rename(nullptr), E_FAIL);

    com_ptr<IUnknown> layer;
    EXPECT_EQ(tool->GetDefaultOutputLayerFile(new_parameter().get(), layer.put()), S_FALSE)
        << "no renderer helper";
    EXPECT_FALSE(layer);
    flag = VARIANT_FALSE;
    EXPECT_EQ(tool->CanCopy(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    flag = VARIANT_FALSE;
    EXPECT_EQ(tool->get_CanCopy(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(tool->get_IsDeleted(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    // The same getter is asked before and after, so the answer is shown to follow the deleted
    // state instead of being constant.
    tool->MarkDeleted();
    EXPECT_EQ(tool->get_IsDeleted(&flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    tool->tool()->Release();
}

}  // namespace

namespace {

using namespace core_test;

// The tool name object as far as get_FullName fills it.
class RecordingToolName final : public runtime_test::fake_object<IName, IDatasetName, IGPToolName, IGPToolID> {
public:
    // Static because the tool creates the name object itself and the test never holds a pointer to
    // the class. The list outlives each instance and must be cleared before use.
    static inline std::vector<std::wstring> seen;
    STDMETHODIMP put_NameString(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_NameString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Open(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Name(BSTR name) override { return note(L"name=" + wide(name)); }
    STDMETHODIMP get_Type(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Category(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Category(BSTR category) override { return note(L"category=" + wide(category)); }
    STDMETHODIMP get_WorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_WorkspaceName(IWorkspaceName*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SubsetNames(IEnumDatasetName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DisplayName(BSTR name) override { return note(L"display=" + wide(name)); }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR text) override { return note(L"description=" + wide(text)); }
    STDMETHODIMP get_ToolType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ToolType(LONG kind) override { return note(L"kind=" + std::to_wstring(kind)); }
    STDMETHODIMP get_ToolboxName(IName**) override { return E_NOTIMPL; }
    // Records only that the call took place. Since the test compares the whole list, an unexpected
    // call would add an entry and fail it.
    STDMETHODIMP putref_ToolboxName(IName*) override { return note(L"toolbox"); }
    STDMETHODIMP get_UID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_UID(IUID*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolID(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ToolID(LONG id) override { return note(L"id=" + std::to_wstring(id)); }

private:
    // Appends in call order and reports success, so the list shows both which setters ran and in
    // what sequence.
    static HRESULT note(std::wstring entry)
    {
        seen.push_back(std::move(entry));
        return S_OK;
    }
};

TEST_F(GPToolTest, FullNameIsAToolNameObjectFilledFromTheTool)
{
    // Has to be registered before get_FullName runs, because that is when the tool activates
    // CLSID_GPToolName and receives this recorder.
    runtime_test::registered_class name_class(CLSID_GPToolName, [] { return (new RecordingToolName())->unknown(); });
    RecordingToolName::seen.clear();
    auto* toolbox = new FakeToolbox();
    // The second argument is the tool kind, which comes back as the last recorded entry, kind=4.
    auto* tool = new TestTool(toolbox->cache(), 4);
    tool->SetStored(L"Clip", L"Clip Tool", 12);
    tool->put_Description(bstr(L"Cuts").get());
    tool->put_Category(bstr(L"Extract").get());
    com_ptr<IName> name;
    ASSERT_EQ(tool->get_FullName(name.put()), S_OK);
    EXPECT_TRUE(name);
    // The comparison is exact in content and order: the id is set first and the kind last. A
    // setter added to or moved within get_FullName needs this list changed with it.
    EXPECT_EQ(RecordingToolName::seen, (std::vector<std::wstring>{L"id=12", L"name=Clip", L"display=Clip Tool",
                                                                   L"description=Cuts", L"category=Extract", L"kind=4"}))
        << "a toolbox without a name object gives none";
    name = nullptr;
    tool->tool()->Release();
    toolbox->GetOwnUnknown()->Release();
}

}  // namespace
