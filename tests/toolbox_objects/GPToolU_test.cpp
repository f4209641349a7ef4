/*
 * Tests GPToolU, the object a toolbox hands out for a tool, through its COM interfaces for
 * function, model, script, server and Python tools. A test writes toolbox files to a fresh folder
 * or archive and opens the tool; the first call that needs it then makes an inner tool, either by
 * the library's maker or by a fake one installed through registered_maker. The fakes record what
 * they receive in static members, because the library creates them and the tests hold no pointer
 * to them. Other tests follow the count of holders on the cached tool content through clone,
 * delete and release. Statics, environment variables and makers belong to the process, so a test
 * sets or clears what it relies on.
 */
#include "toolbox_objects/GPToolU.h"
#include "runtime_support/script_tool_services.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "com/Unknown.h"

#include "host/framework/python_host_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "platform/environment.h"
#include "platform/module.h"
#include "platform/stream_factory.h"
#include "host/qorebase/Stream.h"
#include "host/qorebase/saved_bytes.h"
#include "toolbox_format/content/tool_cache.h"
#include "toolbox_format/storage/deferred_close.h"
#include "toolbox_objects/GPFunctionC.h"
#include "fake_inner_tool.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

// The build supplies this path to a real module with tool entry points. It serves both as part of
// the tool content and as the file module_counts loads.
const std::string module_a = VORN_FUNCTION_MODULE_A;

// The extra text is pasted straight before the closing brace, so it must be empty or begin with a
// comma, as in , "environments": ["workspace"]. An entry point is written as the module path, a
// slash and the function name.
std::string function_tool_content(const std::string& extra = {})
{
    return R"({"type": "FunctionTool", "tool_Execute": ")" + module_a + R"(/tool_Execute", "tool_Validate2": ")" + module_a +
           R"(/tool_Validate2", "params": {"first": {}, "second": {}})" + extra + "}";
}

// For "Clip" this yields toolbox.content, listing "Clip:Clip.tool", and Clip.tool/tool.content.
// Tests append scripts or modules to the list, and one of them relies on its own entry being the
// last.
std::vector<std::pair<std::string, std::string>> toolbox_entries(const std::string& tool, const std::string& content)
{
    return {{"toolbox.content",
             R"({"version": "1.0", "alias": "demo", "toolsets": {"<root>": {"tools": [")" + tool + ":" + tool + R"(.tool"]}}})"},
            {tool + ".tool/tool.content", content}};
}

using qorebase_test::saved_bytes;

// Loads the same module the function tools run. Loading a module twice in one process gives the
// same instance, so the counters read here are those the tool's calls have raised.
struct module_counts {
    module_counts() : handle(LoadLibraryW(text::from_utf8(module_a).c_str())) {}
    ~module_counts() { FreeLibrary(handle); }
    // The argument picks a counter: the archive test finds one call under 5 after Validate and one
    // under 0 after Execute.
    long calls(int kind) const { return reinterpret_cast<long (*)(int)>(GetProcAddress(handle, "test_calls"))(kind); }
    void reset() const { reinterpret_cast<void (*)()>(GetProcAddress(handle, "test_reset"))(); }
    HMODULE handle;
};

class GPToolUTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        // The counters live in the module and not in the fixture, so calls made by an earlier test
        // could still be in them.
        counts.reset();
    }

    com_ptr<IToolboxWorkspace> workspace_of(const fs::path& where) { return open_toolbox_workspace(where); }

    com_ptr<IGPTool> open_tool(const fs::path& toolbox, const std::wstring& tool, com_ptr<IWerkbin>& box)
    {
        return open_tool_in(toolbox, tool, box);
    }

    // Writes the toolbox at `toolbox` with one function tool "F" of `content` and opens it.
    com_ptr<IGPTool> open_function_tool(const fs::path& toolbox, const std::string& content, com_ptr<IWerkbin>& box)
    {
        write_file(toolbox / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["F:F.tool"]}}})");
        write_file(toolbox / "F.tool" / "tool.content", content);
        return open_tool(toolbox, L"F", box);
    }

    // The query answers with a plain pointer to the content, not with a COM interface. It must not
    // be released as one, and it is null once the tool has been deleted.
    static const utbx::tool_content_view* content_of(IUnknown* tool)
    {
        void* handle = nullptr;
        tool->QueryInterface(IID_tool_content_handle, &handle);
        return static_cast<const utbx::tool_content_view*>(handle);
    }

    // Zero stands both for an entry without holders and for no entry at all, so the eviction check
    // asks for the entry itself. After an eviction the handle is good for nothing but this lookup.
    static std::uint32_t holders(const utbx::tool_content_view* handle)
    {
        const auto* entry = lib_utbx::find_tool_cache_entry(handle);
        return entry ? entry->ref_count : 0;
    }

    fs::path folder = fresh_folder();
    module_counts counts;
};

TEST_F(GPToolUTest, AFunctionToolOfAnArchiveRunsItsModuleAndItsReleaseEvictsTheContent)
{
    const fs::path archive = folder / "Demo.ltbx";
    write_archive(archive, toolbox_entries("Clip", function_tool_content()));
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(archive, L"Clip", box);
    ASSERT_TRUE(tool);

    LONG kind = 0;
    EXPECT_EQ(tool->get_ToolType(&kind), S_OK);
    EXPECT_EQ(kind, 1);
    com_ptr<IArray> parameters;
    ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
    LONG count = 0;
    parameters->get_Count(&count);
    EXPECT_EQ(count, 2);

    com_ptr<IGPMessages> messages;
    // The module's counters are what is checked here. The results of Validate and Execute are left
    // aside, since the point is that each call reaches its entry point exactly once.
    tool->Validate(parameters.get(), VARIANT_TRUE, nullptr, messages.put());
    EXPECT_EQ(counts.calls(5), 1);
    tool->Execute(parameters.get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(counts.calls(0), 1);

    // The inner tool took GPFunctionC.
    com_ptr<IGPFunctionTool> function_tool;
    ASSERT_EQ(tool->QueryInterface(function_tool.put()), S_OK);
    com_ptr<IGPFunction> function;
    ASSERT_EQ(function_tool->get_Function(function.put()), S_OK);
    CLSID clsid{};
    EXPECT_EQ(function.as<IClassID>()->GetCLSID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_GPFunctionC);
    // References to the inner tool's interfaces count on the tool object, because the two are
    // aggregated. Each of them has to go before tool = nullptr below can be the last release.
    function = nullptr;
    // Aggregation: an interface of the inner tool has this object's identity.
    com_ptr<IUnknown> identity;
    function_tool->QueryInterface(IID_IUnknown, identity.put_void());
    EXPECT_EQ(identity.get(), tool.as<IUnknown>().get());
    identity = nullptr;
    function_tool = nullptr;

    // The tool object's release gives back its use of the content; the tool's name in the
    // toolbox keeps the other.
    const utbx::tool_content_view* handle = content_of(tool.get());
    ASSERT_NE(handle, nullptr);
    // Taken while the tool still lives. The check afterwards compares with this number and not
    // with a fixed one, as the toolbox keeps a use of its own.
    const std::uint32_t held = holders(handle);
    EXPECT_GE(held, 1u);
    parameters = nullptr;
    messages = nullptr;
    tool = nullptr;
    EXPECT_EQ(holders(handle), held - 1);
    // Once the toolbox goes too and its record is closed, nothing of the tool stays cached.
    box = nullptr;
    // Dropping the last pointer to the toolbox leaves its record behind as idle. This call closes
    // such records, and with them goes the last use of the tool's content.
    lib_utbx::evict_idle_toolboxes();
    EXPECT_EQ(lib_utbx::find_tool_cache_entry(handle), nullptr);
}

// Covers which interfaces a tool of each kind admits to. The rows open the tool anew, so no answer
// depends on an inner tool that an earlier row has made.
TEST_F(GPToolUTest, InterfacesByKind)
{
    const fs::path box_path = folder / "Kinds.tbx";
    write_file(box_path / "toolbox.content",
               R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["F:F.tool", "M:M.tool", "S:S.tool"]}}})");
    write_file(box_path / "F.tool" / "tool.content", function_tool_content());
    write_file(box_path / "M.tool" / "tool.content", R"({"type": "ModelTool"})");
    write_file(box_path / "S.tool" / "tool.content", R"({"type": "ScriptTool"})");
    auto workspace = workspace_of(folder);
    ASSERT_TRUE(workspace);
    com_ptr<IWerkbin> box;
    ASSERT_EQ(workspace->OpenToolbox(bstr(L"Kinds.tbx").get(), box.put()), S_OK);
    const IID connection_points = guid_from_literal("B196B284-BAB4-101A-B69C-00AA00341D07");
    struct row {
        const wchar_t* tool;
        IID iid;
        HRESULT expected;
    } rows[] = {
        {L"F", IID_IUnknown, S_OK},
        {L"F", uuidof<IDataset>(), S_OK},
        {L"F", uuidof<IClone>(), S_OK},
        {L"F", uuidof<IGPToolUPrivate>(), S_OK},
        {L"F", uuidof<IGPScriptTool>(), E_NOINTERFACE},
        {L"F", uuidof<IGPFunctionTool>(), S_OK},
        {L"M", uuidof<IGPFunctionTool>(), E_NOINTERFACE},
        // The model tool class the start-up installs answers the kind interface.
        {L"M", uuidof<IGPModelTool>(), S_OK},
        {L"S", uuidof<IGPFunctionTool>(), E_NOINTERFACE},
        // The start-up's script tool maker gives the tool its inner script tool.
        {L"S", uuidof<IGPScriptTool>(), S_OK},
        {L"S", uuidof<IGPScriptTool2>(), S_OK},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << text::to_utf8(r.tool));
        com_ptr<IGPTool> tool;
        ASSERT_EQ(box->OpenTool(bstr(r.tool).get(), tool.put()), S_OK);
        com_ptr<IUnknown> answer;
        EXPECT_EQ(tool->QueryInterface(r.iid, answer.put_void()), r.expected);
        // The out pointer and the result must agree: set when the query succeeds, null when it
        // fails. Callers that test just the pointer depend on this.
        EXPECT_EQ(answer.get() != nullptr, r.expected == S_OK);
    }

    com_ptr<IGPTool> function;
    ASSERT_EQ(box->OpenTool(bstr(L"F").get(), function.put()), S_OK);
    com_ptr<IUnknown> container;
    // A function tool has no event source, whether or not its inner tool exists.
    EXPECT_EQ(function->QueryInterface(connection_points, container.put_void()), E_NOINTERFACE);
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(function->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    com_ptr<IGPTool> model;
    ASSERT_EQ(box->OpenTool(bstr(L"M").get(), model.put()), S_OK);
    // The model tool's folder holds nothing but tool.content, so a missing model file does not
    // stop the inner tool from being made.
    EXPECT_EQ(model->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    // A model run needs an environment manager.
    EXPECT_EQ(model->Execute(nullptr, nullptr, nullptr, nullptr), E_INVALIDARG);
}

// Follows the array through its two states. Normally each request gives a new copy; while an array
// set as "ParameterInfo" is pending, requests give that very array, and S_FALSE tells the caller
// that it is shared.
TEST_F(GPToolUTest, ParameterInfoHandsOutCopiesAndAPendingArrayWithSFalse)
{
    const fs::path box_path = folder / "Params.tbx";
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_function_tool(box_path, function_tool_content(), box);
    ASSERT_TRUE(tool);
    com_ptr<IArray> first, second;
    ASSERT_EQ(tool->get_ParameterInfo(first.put()), S_OK);
    ASSERT_EQ(tool->get_ParameterInfo(second.put()), S_OK);
    EXPECT_NE(first.get(), second.get());
    com_ptr<IUnknown> a, b;
    first->get_Element(0, a.put());
    second->get_Element(0, b.put());
    EXPECT_NE(a.get(), b.get());

    auto properties = tool.as<IPropertySet>();
    unique_variant pending;
    pending.get()->vt = VT_UNKNOWN;
    pending.get()->punkVal = first.get();
    // The variant takes a reference of its own to give up when it is cleared, which leaves first
    // valid for the comparisons below.
    first->AddRef();
    ASSERT_EQ(properties->SetProperty(bstr(L"ParameterInfo").get(), *pending.get()), S_OK);
    com_ptr<IArray> handed;
    EXPECT_EQ(tool->get_ParameterInfo(handed.put()), S_FALSE);
    EXPECT_EQ(handed.get(), first.get());
    EXPECT_EQ(tool.as<IGPToolUPrivate>()->DiscardPendingChanges(), S_OK);
    handed = nullptr;
    // After the discard the stored parameters answer again, with S_OK and a new array.
    EXPECT_EQ(tool->get_ParameterInfo(handed.put()), S_OK);
    EXPECT_NE(handed.get(), first.get());
}

TEST_F(GPToolUTest, ParameterCopiesOfAnArchiveToolAreWholeAndIndependentDownToTheirValues)
{
    const std::string content = R"({"type": "ScriptTool", "params": {"first": {"displayname": "First \u00e9", )"
                                R"("datatype": {"type": "GPString"}, "value": "stored"}, "second": {}}})";
    const fs::path archive = folder / "Copies.ltbx";
    write_archive(archive, toolbox_entries("Run", content));
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(archive, L"Run", box);
    ASSERT_TRUE(tool);
    com_ptr<IArray> first, second;
    ASSERT_EQ(tool->get_ParameterInfo(first.put()), S_OK);
    ASSERT_EQ(tool->get_ParameterInfo(second.put()), S_OK);
    LONG count = 0;
    ASSERT_EQ(first->get_Count(&count), S_OK);
    ASSERT_EQ(count, 2);
    for (LONG i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        com_ptr<IUnknown> a, b;
        ASSERT_EQ(first->get_Element(i, a.put()), S_OK);
        ASSERT_EQ(second->get_Element(i, b.put()), S_OK);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a.get(), b.get());
        // Different objects with the same saved form: the copy shares nothing at this level and
        // has lost nothing either.
        EXPECT_EQ(saved_bytes(a.get()), saved_bytes(b.get()));
    }

    com_ptr<IUnknown> a, b;
    first->get_Element(0, a.put());
    second->get_Element(0, b.put());
    com_ptr<IGPParameter> pa = a.as<IGPParameter>(), pb = b.as<IGPParameter>();
    com_ptr<IGPValue> va, vb;
    ASSERT_EQ(pa->get_Value(va.put()), S_OK);
    ASSERT_EQ(pb->get_Value(vb.put()), S_OK);
    ASSERT_TRUE(va && vb);
    // The copy must go below the parameter. If two parameters shared one value object, setting its
    // text through one array would change the other.
    EXPECT_NE(va.get(), vb.get());
    com_ptr<IGPDataType> ta, tb;
    pa->get_DataType(ta.put());
    pb->get_DataType(tb.put());
    ASSERT_TRUE(ta && tb);
    EXPECT_NE(ta.get(), tb.get());
    unique_bstr text;
    ASSERT_EQ(va->GetAsText(text.put()), S_OK);
    EXPECT_EQ(std::wstring(text.get()), L"stored");

    // Changing a handed-out copy, down to its value, changes neither the tool nor another copy.
    const std::string before = saved_bytes(b.get());
    com_ptr<IGPMessage> message;
    ASSERT_EQ(va->SetAsText(bstr(L"changed").get(), message.put()), S_OK);
    // Two kinds of change are made, one inside the value and one on the parameter itself, so that
    // sharing at either depth would show in the bytes of b or c.
    ASSERT_EQ(a.as<IGPParameterEdit>()->put_Name(bstr(L"renamed").get()), S_OK);
    EXPECT_NE(saved_bytes(a.get()), before);
    EXPECT_EQ(saved_bytes(b.get()), before);
    com_ptr<IArray> third;
    ASSERT_EQ(tool->get_ParameterInfo(third.put()), S_OK);
    com_ptr<IUnknown> c;
    third->get_Element(0, c.put());
    EXPECT_EQ(saved_bytes(c.get()), before);
}

// Walks the string keys of the tool's property set. They are compared exactly, letter case
// included, and what a wrong request returns depends on the key.
TEST_F(GPToolUTest, PropertyKeys)
{
    const fs::path box_path = folder / "Keys.tbx";
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_function_tool(box_path, function_tool_content(R"(, "environments": ["workspace", "extent"])"), box);
    ASSERT_TRUE(tool);
    auto properties = tool.as<IPropertySet>();
    struct row {
        const wchar_t* key;
        HRESULT expected;
        VARTYPE type;
    } rows[] = {
        {L"enviroments", S_OK, VT_ARRAY | VT_BSTR},
        {L"summary", S_OK, VT_BSTR},
        {L"c_api", S_OK, VT_EMPTY},
        {L"is_inner_empty", S_OK, VT_BOOL},
        {L"is_model_tool_dirty", S_OK, VT_BOOL},
        {L"has_password", S_FALSE, VT_EMPTY},
        {L"Summary", E_FAIL, VT_EMPTY},
        {L"unknown", E_FAIL, VT_EMPTY},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.key));
        unique_variant value;
        EXPECT_EQ(properties->GetProperty(bstr(r.key).get(), value.get()), r.expected);
        EXPECT_EQ(value.get()->vt, r.type);
    }
    unique_variant environments;
    ASSERT_EQ(properties->GetProperty(bstr(L"enviroments").get(), environments.get()), S_OK);
    // The array counts from zero, so an upper bound of 1 means two entries: "workspace" and
    // "extent".
    LONG upper = -1;
    SafeArrayGetUBound(environments.get()->parray, 1, &upper);
    EXPECT_EQ(upper, 1);
    // An empty key is refused as a bad argument, before it could count as an unknown one, which
    // would give E_FAIL.
    EXPECT_EQ(properties->GetProperty(bstr(L"").get(), environments.get()), E_INVALIDARG);

    unique_variant number;
    number.get()->vt = VT_I4;
    // A number is the wrong type for both keys, yet the results differ: E_NOTIMPL for an entry
    // point and E_INVALIDARG for "attributes".
    EXPECT_EQ(properties->SetProperty(bstr(L"tool_Execute").get(), *number.get()), E_NOTIMPL);
    EXPECT_EQ(properties->SetProperty(bstr(L"attributes").get(), *number.get()), E_INVALIDARG);
    unique_variant entry;
    entry.get()->vt = VT_BSTR;
    entry.get()->bstrVal = SysAllocString(L"x.dll/run");
    EXPECT_EQ(properties->SetProperty(bstr(L"tool_Execute").get(), *entry.get()), S_OK);
    // Setting the same key again adds a second entry and does not replace the first; the list read
    // below has the pair twice. "tool_Other" is refused and leaves no entry.
    EXPECT_EQ(properties->SetProperty(bstr(L"tool_Execute").get(), *entry.get()), S_OK);
    EXPECT_EQ(properties->SetProperty(bstr(L"tool_Other").get(), *entry.get()), E_NOTIMPL);
    unique_variant c_api;
    ASSERT_EQ(properties->GetProperty(bstr(L"c_api").get(), c_api.get()), S_OK);
    ASSERT_EQ(c_api.get()->vt, VT_BYREF);
    // The variant carries a bare pointer to the list, not a copy of it, so the list is read here
    // and must not be freed.
    const auto* list = static_cast<const lib_utbx::c_api_list*>(c_api.get()->byref);
    EXPECT_EQ(*list, (lib_utbx::c_api_list{{0, L"x.dll/run"}, {0, L"x.dll/run"}}));
    // Emptied by hand, so that the variant's own clean-up finds nothing to do with a pointer it
    // does not own.
    c_api.get()->vt = VT_EMPTY;
}

TEST_F(GPToolUTest, CloneIsEqualIdenticalAndDeleteTwice)
{
    const fs::path box_path = folder / "Clone.tbx";
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_function_tool(box_path, function_tool_content(), box);
    ASSERT_TRUE(tool);
    const auto* handle = content_of(tool.get());
    const std::uint32_t held = holders(handle);
    auto clone_of = tool.as<IClone>();
    com_ptr<IClone> copy;
    ASSERT_EQ(clone_of->Clone(copy.put()), S_OK);
    // A clone is another holder of the same cached content, not a copy of it, so the count goes up
    // by exactly one.
    EXPECT_EQ(holders(handle), held + 1);
    VARIANT_BOOL flag = VARIANT_FALSE;
    // Equality looks at what the tools are and identity at which object it is: the clone is equal
    // but not identical, while the tool is identical to itself.
    EXPECT_EQ(clone_of->IsEqual(copy.get(), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(clone_of->IsIdentical(copy.get(), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(clone_of->IsIdentical(clone_of.get(), &flag), S_OK);
    EXPECT_EQ(flag, VARIANT_TRUE);
    EXPECT_EQ(clone_of->Assign(clone_of.get()), S_OK);

    // CanDelete reads the other holders without changing the count.
    auto dataset = tool.as<IDataset>();
    // The clone is still holding the content, so the answer is no. It comes as VARIANT_FALSE
    // together with S_FALSE, since being unable to delete is not an error.
    EXPECT_EQ(dataset->CanDelete(&flag), S_FALSE);
    EXPECT_EQ(flag, VARIANT_FALSE);
    EXPECT_EQ(holders(handle), held + 1);

    auto copy_dataset = copy.as<IDataset>();
    EXPECT_EQ(copy_dataset->Delete(), S_OK);
    // The first Delete has already given back the clone's use. The second must fail without giving
    // back another, or the original tool would lose its content; the count checked next is back at
    // held and not below it.
    EXPECT_EQ(copy_dataset->Delete(), E_HANDLE);
    EXPECT_EQ(holders(handle), held);
    // A deleted object still answers calls, and E_PENDING is its way of saying that it has no tool
    // behind it.
    EXPECT_EQ(copy.as<IGPTool>()->Execute(nullptr, nullptr, nullptr, nullptr), E_PENDING);
    LONG kind = 0;
    EXPECT_EQ(copy.as<IGPTool>()->get_ToolType(&kind), E_PENDING);
}

// An inner tool of kind 3 with the construction contract of the script tool: aggregated by
// the outer object it is given. Its run records "_TOOL_PATH_" and may throw.
class FakeScriptTool final : public FakeInnerTool {
public:
    // The base is told kind 3 even when a maker registered for kind 5 or 6 creates this class, so
    // the kind here says nothing about the tool that owns it.
    explicit FakeScriptTool(IGPToolCache* owner, IUnknown* outer) : FakeInnerTool(owner, outer, 3) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // Stands for the tool's event source: any interface of this object will do.
        if (object != nullptr && iid == guid_from_literal("B196B284-BAB4-101A-B69C-00AA00341D07"))
            return AnswerInterface(static_cast<IGPTool*>(this), object);
        return BaseQueryInterface(iid, object);
    }
    STDMETHODIMP get_ParameterInfo(IArray** parameters) override
    {
        *parameters = nullptr;
        // Success with a null array: the fake has no parameters of its own, so nothing a test
        // reads from the tool's array can come from here.
        return S_OK;
    }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        if (messages != nullptr)
            *messages = nullptr;
        seen = read_path();
        return S_OK;
    }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override
    {
        // Read before the throw, so the value seen during a failing run can be checked as well.
        seen = read_path();
        if (fail)
            throw std::runtime_error("run failed");
        return S_OK;
    }
    // Windows returns a length of 0 both for a missing variable and for one set to empty text, so
    // both read as "<absent>". The buffer takes values of up to 4095 characters.
    static std::wstring read_path()
    {
        wchar_t buffer[4096] = {};
        const DWORD n = GetEnvironmentVariableW(L"_TOOL_PATH_", buffer, 4096);
        return n == 0 ? L"<absent>" : std::wstring(buffer, n);
    }
    static inline std::wstring seen;
    // Makes the next runs throw. It stays set until a test clears it.
    static inline bool fail = false;
    // A Python script tool's background object, which the tool owns.
    com_ptr<IUnknown> background;
    STDMETHODIMP put_Name(BSTR name) override
    {
        SetStoredName(name ? name : L"");
        return S_OK;
    }
};

// A Python script tool's background object: the parameter definitions of the tool's class,
// one text parameter "first" holding `value`, or a failure with its text.
class FakeRunner final : public runtime_test::fake_object<IGPPythonToolRunner> {
public:
    STDMETHODIMP SetRandomNumberGenerator(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP EndRun() override { return E_NOTIMPL; }
    STDMETHODIMP BeginRun() override { return E_NOTIMPL; }
    STDMETHODIMP Run(BSTR, BSTR, IArray*, IGPMessages*) override { return E_NOTIMPL; }
    STDMETHODIMP KeepsOutputs(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSymbologyLayer(BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP UpdateParameters(BSTR, BSTR, IArray*) override { return E_NOTIMPL; }
    STDMETHODIMP UpdateMessages(BSTR, BSTR, IGPTool*, IArray*, IGPMessages*) override { return E_NOTIMPL; }
    // Notes who asked as "toolbox|tool", then either fails or builds one parameter from nothing.
    // Both out pointers are cleared first, so the caller never sees leftovers on the failing
    // paths.
    STDMETHODIMP GetParameterDefinitions(BSTR toolbox, BSTR tool, IArray** parameters, BSTR* error) override
    {
        asked.push_back(std::wstring(toolbox ? toolbox : L"") + L"|" + (tool ? tool : L""));
        *parameters = nullptr;
        *error = nullptr;
        // Mirrors a class that raises an error: E_FAIL together with a text in a newly allocated
        // string, which by COM rules the caller frees.
        if (failure != nullptr) {
            *error = SysAllocString(failure);
            return E_FAIL;
        }
        com_ptr<IArray> array;
        com_ptr<IGPParameter> parameter;
        com_ptr<IGPDataType> type;
        com_ptr<IGPValue> made;
        CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), array.put_void());
        CoCreateInstance(CLSID_GPParameter, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPParameter>(), parameter.put_void());
        CoCreateInstance(CLSID_GPString, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPDataType>(), type.put_void());
        // A component that cannot be created gives E_UNEXPECTED without a text, so a broken set-up
        // does not pass for the failure a test has asked for.
        if (!array || !parameter || !type || FAILED(type->CreateValue(bstr(value).get(), made.put())))
            return E_UNEXPECTED;
        auto edit = parameter.as<IGPParameterEdit>();
        edit->put_Name(bstr(L"first").get());
        edit->putref_DataType(type.get());
        edit->putref_Value(made.get());
        // The parameter goes in complete, with name, type and value. The detach that follows
        // passes the array's reference to the caller, so the local pointer does not release it on
        // return.
        array->Add(parameter.get());
        *parameters = array.detach();
        return S_OK;
    }
    static inline std::vector<std::wstring> asked;
    // Null means success; any other value is the text that GetParameterDefinitions fails with. The
    // definition of a test that sets it must also put it back to null.
    static inline const wchar_t* failure = nullptr;
    static inline std::wstring value = L"from the class";
    // Read by make_fake_python_tool and not by this class: when set, no runner is made at all.
    static inline bool none = false;
};

// The settings from the latest maker call, whichever of the two fake makers ran. It keeps its
// content between tests, so it means something only after a creation in the same test.
inner_tool_settings last_settings;

// Keeps a copy of the settings and makes the fake. Tests register it for kind 3 as well as for
// kind 5, because the contract between the tool object and a maker is the same for both.
HRESULT make_fake_script_tool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings,
                              inner_tool_parts* made)
{
    last_settings = settings;
    auto* tool = new FakeScriptTool(owner, outer);
    made->inner = tool->GetOwnUnknown();
    made->tool = tool;
    return S_OK;
}

// The Python script tool: the fake above with its background object (none when
// FakeRunner::none is set).
HRESULT make_fake_python_tool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings,
                              inner_tool_parts* made)
{
    last_settings = settings;
    auto* tool = new FakeScriptTool(owner, outer);
    // attach takes over the reference the new runner comes with, which makes the fake tool its
    // owner.
    if (!FakeRunner::none)
        tool->background.attach((new FakeRunner())->unknown());
    made->inner = tool->GetOwnUnknown();
    made->tool = tool;
    // Lent and not handed over: the pointer stays valid because the tool holds the runner. It is
    // null when no runner was made, and that is the case the tool object has to report.
    made->background = tool->background.get();
    return S_OK;
}

// Installs a maker for one kind and puts the earlier one back at the end of the scope, also when
// an ASSERT leaves the test. Tests declare it before their toolboxes and tools, so it is destroyed
// after them and the fake maker stays in force while they live.
struct registered_maker {
    explicit registered_maker(std::int32_t kind, inner_tool_maker maker) : kind(kind), before(SetInnerToolMaker(kind, maker)) {}
    ~registered_maker() { SetInnerToolMaker(kind, before); }
    std::int32_t kind;
    inner_tool_maker before;
};

// Running a script tool from an archive needs "_TOOL_PATH_" to name the tool's folder, but the
// variable belongs to the whole process. The rows check that it is set during the run and is back
// to its earlier state afterwards.
TEST_F(GPToolUTest, ToolPathIsSetOnlyAroundArchiveScriptTools)
{
    registered_maker maker(3, &make_fake_script_tool);
    const fs::path archive = folder / "Scripts.ltbx";
    write_archive(archive, toolbox_entries("Run", R"({"type": "ScriptTool"})"));
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(archive, L"Run", box);
    ASSERT_TRUE(tool);
    // Taken from the cached content, since the folder of a tool inside an archive is not a path
    // the test could put together from its own files.
    const std::wstring tool_folder = content_of(tool.get())->path;

    struct row {
        const char* name;
        const wchar_t* before;
        bool fail;
        HRESULT expected;
    } rows[] = {
        {"an earlier value comes back", L"earlier", false, S_OK},
        {"an absent variable stays absent", nullptr, false, S_OK},
        {"a throwing run restores it too", L"earlier", true, E_FAIL},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A null value removes the variable, which is how the second row starts without one.
        // Restoring must then remove it again and not leave an empty value behind.
        SetEnvironmentVariableW(L"_TOOL_PATH_", r.before);
        FakeScriptTool::fail = r.fail;
        FakeScriptTool::seen.clear();
        // In the last row the inner tool throws. The exception has to stop at the interface and
        // become E_FAIL, with the variable restored on the way out.
        EXPECT_EQ(tool->Execute(nullptr, nullptr, nullptr, nullptr), r.expected);
        EXPECT_EQ(FakeScriptTool::seen, tool_folder);
        EXPECT_EQ(FakeScriptTool::read_path(), r.before ? r.before : L"<absent>");
    }
    FakeScriptTool::fail = false;
    com_ptr<IGPMessages> messages;
    // Validation runs script code too, so it gets the same variable as a run.
    EXPECT_EQ(tool->Validate(nullptr, VARIANT_FALSE, nullptr, messages.put()), S_OK);
    EXPECT_EQ(FakeScriptTool::seen, tool_folder);

    // The same tool in a folder toolbox runs with the variable as it was.
    const fs::path plain = folder / "Plain.tbx";
    write_file(plain / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Run:Run.tool"]}}})");
    write_file(plain / "Run.tool" / "tool.content", R"({"type": "ScriptTool"})");
    com_ptr<IWerkbin> plain_box;
    com_ptr<IGPTool> plain_tool = open_tool(plain, L"Run", plain_box);
    ASSERT_TRUE(plain_tool);
    // A value of the test's own is set first, so the check can tell a variable that was left alone
    // from one that was overwritten or removed.
    SetEnvironmentVariableW(L"_TOOL_PATH_", L"mine");
    EXPECT_EQ(plain_tool->Execute(nullptr, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(FakeScriptTool::seen, L"mine");
    // Removed so that later tests in this process do not inherit it.
    SetEnvironmentVariableW(L"_TOOL_PATH_", nullptr);
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(plain_tool->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
}

// The controls table is read once per process: this is the only test that looks it up.
TEST_F(GPToolUTest, ASystemToolboxsToolsGetTheListedControls)
{
    // The first of the process's system toolbox folders holds the controls list.
    write_file(system_toolboxes() / "controls.list", "{8B8B5A3C-4C3E-4F1F-9C5E-1E1F2A3B4C5D}:\n- sys.clip/first\n");
    const std::string toolbox = R"({"version": "1.0", "alias": "sys", "toolsets": {"<root>": {"tools": ["Clip:Clip.tool"]}}})";
    const fs::path system_box = system_toolboxes() / "Controls.tbx";
    const fs::path other_box = folder / "Controls.tbx";
    // Both toolboxes have the same file name, alias and content. Their location is the sole
    // difference, so any difference in the result comes from the system folder.
    for (const fs::path& box_path : {system_box, other_box}) {
        write_file(box_path / "toolbox.content", toolbox);
        write_file(box_path / "Clip.tool" / "tool.content", function_tool_content());
    }
    for (const fs::path& box_path : {system_box, other_box}) {
        SCOPED_TRACE(box_path.string());
        com_ptr<IWerkbin> box;
        com_ptr<IGPTool> tool = open_tool(box_path, L"Clip", box);
        ASSERT_TRUE(tool);
        com_ptr<IArray> parameters;
        ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
        for (LONG i = 0; i < 2; ++i) {
            com_ptr<IUnknown> element;
            ASSERT_EQ(parameters->get_Element(i, element.put()), S_OK);
            com_ptr<IUID> control;
            element.as<IGPParameter>()->get_ControlCLSID(control.put());
            // Of the four parameters looked at, one gets a control: "first" of the toolbox in the
            // system folder. "second" is not listed, and the toolbox elsewhere gets none at all.
            EXPECT_EQ(static_cast<bool>(control), box_path == system_box && i == 0) << i;
        }
    }
}

// Asking for the event source must not create the inner tool as a side effect, unlike the queries
// for a kind's own interface. The same query is made before and after the creation.
TEST_F(GPToolUTest, TheInnerToolsEventSourceOnlyOnceItExists)
{
    registered_maker maker(3, &make_fake_script_tool);
    const fs::path box_path = folder / "Events.tbx";
    write_file(box_path / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Run:Run.tool"]}}})");
    write_file(box_path / "Run.tool" / "tool.content", R"({"type": "ScriptTool"})");
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(box_path, L"Run", box);
    ASSERT_TRUE(tool);
    const IID connection_points = guid_from_literal("B196B284-BAB4-101A-B69C-00AA00341D07");
    com_ptr<IUnknown> source;
    EXPECT_EQ(tool->QueryInterface(connection_points, source.put_void()), E_NOINTERFACE);
    EXPECT_FALSE(source);
    unique_variant empty;
    // Shows that the refused query above really left the tool without an inner tool, and did not
    // make one and then hide it.
    ASSERT_EQ(tool.as<IPropertySet>()->GetProperty(bstr(L"is_inner_empty").get(), empty.get()), S_OK);
    EXPECT_EQ(empty.get()->boolVal, VARIANT_TRUE);

    VARIANT_BOOL valid = VARIANT_FALSE;
    // Answering this question makes the inner tool, after which the tool object passes the query
    // on to it.
    ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
    ASSERT_EQ(tool->QueryInterface(connection_points, source.put_void()), S_OK);
    // Aggregated: what the inner tool hands out has the tool object's identity.
    com_ptr<IUnknown> identity;
    ASSERT_EQ(source->QueryInterface(IID_IUnknown, identity.put_void()), S_OK);
    EXPECT_EQ(identity.get(), tool.as<IUnknown>().get());
}

TEST_F(GPToolUTest, AnArchiveScriptIsEmbeddedAndAFolderScriptKeepsItsPath)
{
    registered_maker maker(3, &make_fake_script_tool);
    const std::string content = R"({"type": "ScriptTool", "pw": "stored", "product": "7"})";
    auto entries = toolbox_entries("Run", content);
    // The two files are told apart by name: "execute" holds the script to run and "validate" the
    // code that checks the parameters.
    entries.push_back({"Run.tool/tool.script.execute.py", "print('archive')"});
    entries.push_back({"Run.tool/tool.script.validate.py", "class ToolValidator: pass"});
    const fs::path archive = folder / "Embedded.ltbx";
    write_archive(archive, entries);
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(archive, L"Run", box);
    ASSERT_TRUE(tool);
    // The tool object's own script table, over the inner tool it makes for the query.
    com_ptr<IGPScriptTool> script;
    EXPECT_EQ(tool->QueryInterface(script.put()), S_OK);
    VARIANT_BOOL valid = VARIANT_FALSE;
    ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
    // The script of an archive has no file on disk to point to, so its text goes into the settings
    // and the path stays empty. For the folder toolbox below it is the other way round.
    EXPECT_EQ(last_settings.embedded_script, L"print('archive')");
    EXPECT_TRUE(last_settings.script_path.empty());
    EXPECT_EQ(last_settings.validation_code, L"class ToolValidator: pass");
    EXPECT_EQ(last_settings.password, L"stored");
    // The content stores the product as the text "7" and the settings carry it as a number.
    EXPECT_EQ(last_settings.product_code, 7);
    EXPECT_EQ(last_settings.name, L"Run");

    const fs::path plain = folder / "OnDisk.tbx";
    write_file(plain / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Run:Run.tool"]}}})");
    write_file(plain / "Run.tool" / "tool.content", content);
    write_file(plain / "Run.tool" / "tool.script.execute.py", "print('disk')");
    com_ptr<IWerkbin> plain_box;
    com_ptr<IGPTool> plain_tool = open_tool(plain, L"Run", plain_box);
    ASSERT_TRUE(plain_tool);
    ASSERT_EQ(plain_tool->get_IsValid(&valid), S_OK);
    // The script can be run where it lies, so the path is passed on and the text is not read into
    // the settings.
    EXPECT_TRUE(last_settings.embedded_script.empty());
    EXPECT_EQ(last_settings.script_path, wpath(plain / "Run.tool" / "tool.script.execute.py"));
}

// The Python toolbox host as the tool object uses it: it records what it was asked to load.
class FakeToolboxHost final : public runtime_test::fake_object<IGPPythonToolboxHost> {
public:
    // Success without a toolbox object. The tests still expect a valid tool, so the tool object
    // may rely on the result alone and not on the pointer.
    STDMETHODIMP LoadToolbox(BSTR path, IUnknown** toolbox) override
    {
        loaded.push_back(wide(path));
        *toolbox = nullptr;
        return S_OK;
    }
    STDMETHODIMP LoadToolClass(BSTR, BSTR, IUnknown**, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP Drop(BSTR) override { return S_OK; }
    static inline std::vector<std::wstring> loaded;
};

// Reads in binary mode, so line ends are compared as they were written. A file that cannot be
// opened gives empty text, which then fails the comparison.
std::string read_bytes(const std::wstring& path)
{
    std::ifstream in(text::to_utf8(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Python host loads modules from files, so the module of an archive is first copied out. The
// test checks where the copy lies, that two archives do not share one, that an altered copy is
// repaired, and that a class path cannot reach outside the toolbox.
TEST_F(GPToolUTest, APythonToolOfAnArchiveRunsAPrivateCopyOfItsOwnModule)
{
    registered_maker maker(6, &make_fake_python_tool);
    runtime_test::registered_class host(CLSID_GPPythonToolboxHost, [] { return (new FakeToolboxHost())->unknown(); });
    FakeToolboxHost::loaded.clear();
    // The raw literal holds two backslashes, which JSON reads as one. From Clip.tool the path goes
    // up to the toolbox, then to toolbox.module.py, and its last part is the class. The second
    // path goes up twice and so leaves the toolbox.
    const std::string own = R"({"type": "PythonScriptTool", "python_class": "..\\toolbox.module.py\\Clip"})";
    const std::string other = R"({"type": "PythonScriptTool", "python_class": "..\\..\\evil.py\\Clip"})";
    auto entries = toolbox_entries("Clip", own);
    entries.push_back({"toolbox.module.py", "class Clip: pass\n"});
    const fs::path first_dir = fresh_folder();
    const fs::path second_dir = fresh_folder();
    write_archive(first_dir / "Py.ltbx", entries);
    // The module is the last entry because it was appended last. The two archives now have the
    // same file name and module name, and differ in their folder and in the module's bytes.
    entries.back().second = "class Clip: changed = True\n";
    write_archive(second_dir / "Py.ltbx", entries);

    std::vector<std::wstring> copies;
    for (const fs::path& dir : {first_dir, second_dir}) {
        com_ptr<IWerkbin> box;
        com_ptr<IGPTool> tool = open_tool(dir / "Py.ltbx", L"Clip", box);
        ASSERT_TRUE(tool);
        VARIANT_BOOL valid = VARIANT_FALSE;
        ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
        EXPECT_EQ(valid, VARIANT_TRUE) << text::to_utf8(take_error_text());
        EXPECT_EQ(last_settings.name, L"Clip");
        ASSERT_FALSE(FakeToolboxHost::loaded.empty());
        copies.push_back(FakeToolboxHost::loaded.back());
        // The path the host loaded and the path the inner tool gets must be the same file,
        // otherwise the class would be taken from another copy than the one checked.
        EXPECT_EQ(last_settings.script_path, copies.back());
    }
    // Each archive has its copy in the user's private folder, with the module's own bytes.
    ASSERT_EQ(copies.size(), 2u);
    // With a shared copy the second archive would overwrite the first one's module, or run it in
    // place of its own.
    EXPECT_NE(copies[0], copies[1]);
    wchar_t temp[4096] = {};
    const DWORD length = GetTempPathW(4096, temp);
    // The copy belongs under the user's temporary folder and not next to the archive, whose own
    // folder is left as it was.
    EXPECT_TRUE(copies[0].starts_with(std::wstring(temp, length)));
    EXPECT_EQ(read_bytes(copies[0]), "class Clip: pass\n");
    EXPECT_EQ(read_bytes(copies[1]), "class Clip: changed = True\n");

    // A copy whose bytes differ from the module is written again.
    fs::permissions(text::to_utf8(copies[0]), fs::perms::owner_write, fs::perm_options::add);
    // An existing file is not proof of the right content. Opening the tool again has to compare
    // the bytes and write the module anew.
    write_file(text::to_utf8(copies[0]), "planted");
    {
        com_ptr<IWerkbin> box;
        com_ptr<IGPTool> tool = open_tool(first_dir / "Py.ltbx", L"Clip", box);
        ASSERT_TRUE(tool);
        VARIANT_BOOL valid = VARIANT_FALSE;
        ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
        EXPECT_EQ(valid, VARIANT_TRUE);
    }
    EXPECT_EQ(read_bytes(copies[0]), "class Clip: pass\n");

    // A class path that leads out of the toolbox loads nothing.
    const fs::path third_dir = fresh_folder();
    auto outside = toolbox_entries("Clip", other);
    write_archive(third_dir / "Py.ltbx", outside);
    // Emptied so that the check below speaks about this tool alone. The two archives above have
    // already added their entries.
    FakeToolboxHost::loaded.clear();
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(third_dir / "Py.ltbx", L"Clip", box);
    ASSERT_TRUE(tool);
    VARIANT_BOOL valid = VARIANT_TRUE;
    ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
    // The refusal shows at creation: the host was not asked for anything, no inner tool is held,
    // and a run therefore gets E_PENDING.
    EXPECT_EQ(valid, VARIANT_FALSE);
    EXPECT_TRUE(FakeToolboxHost::loaded.empty());
    EXPECT_EQ(tool->Execute(nullptr, nullptr, nullptr, nullptr), E_PENDING);
}

// The stored content and the Python class both define "first", one with the value "stored" and one
// with "from the class". The test shows which of them wins and how often the class is asked.
TEST_F(GPToolUTest, APythonToolTakesItsParameterValuesFromItsClass)
{
    registered_maker maker(6, &make_fake_python_tool);
    runtime_test::registered_class host(CLSID_GPPythonToolboxHost, [] { return (new FakeToolboxHost())->unknown(); });
    FakeRunner::asked.clear();
    const fs::path box_path = folder / "Values.tbx";
    write_file(box_path / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Clip:Clip.tool"]}}})");
    write_file(box_path / "toolbox.module.py", "class Clip: pass\n");
    write_file(box_path / "Clip.tool" / "tool.content",
               R"({"type": "PythonScriptTool", "python_class": "..\\toolbox.module.py\\Clip",
                   "params": {"first": {"datatype": {"type": "GPString"}, "value": "stored"}}})");
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(box_path, L"Clip", box);
    ASSERT_TRUE(tool);
    VARIANT_BOOL valid = VARIANT_FALSE;
    ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
    ASSERT_EQ(valid, VARIANT_TRUE) << text::to_utf8(take_error_text());
    // A module on disk is loaded where it is; its class is asked by name.
    const std::wstring module = wpath(box_path / "toolbox.module.py");
    // One question, made while the inner tool was created. Its first half is the module's own
    // path, since a folder toolbox needs no copy.
    ASSERT_EQ(FakeRunner::asked.size(), 1u);
    EXPECT_EQ(FakeRunner::asked[0], module + L"|Clip");
    unique_bstr name;
    ASSERT_EQ(tool->get_Name(name.put()), S_OK);
    EXPECT_EQ(wide(name.get()), L"Clip");

    // The class's values replace the stored ones; the first request runs nothing more.
    com_ptr<IArray> parameters;
    ASSERT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
    com_ptr<IUnknown> element;
    ASSERT_EQ(parameters->get_Element(0, element.put()), S_OK);
    com_ptr<IGPValue> value;
    ASSERT_EQ(element.as<IGPParameter>()->get_Value(value.put()), S_OK);
    unique_bstr text;
    ASSERT_EQ(value->GetAsText(text.put()), S_OK);
    EXPECT_EQ(wide(text.get()), L"from the class");
    // Still one: the answer from the creation is kept, so reading the parameters does not run the
    // class's code a second time.
    EXPECT_EQ(FakeRunner::asked.size(), 1u);
}

// What each kind's inner tool creation says when it fails, and that nothing is held then.
TEST_F(GPToolUTest, InnerToolFailuresGiveTheirTexts)
{
    registered_maker maker(6, &make_fake_python_tool);
    runtime_test::registered_class host(CLSID_GPPythonToolboxHost, [] { return (new FakeToolboxHost())->unknown(); });
    const std::string python = R"({"type": "PythonScriptTool", "python_class": "..\\toolbox.module.py\\Clip"})";
    struct row {
        const char* name;
        std::string content;
        const wchar_t* runner_failure;
        bool no_background;
        std::wstring text;
    } rows[] = {
        {"a function class that is no identifier", R"({"type": "FunctionTool", "guid": "clip"})", nullptr, false,
         L"not a GUID string : clip"},
        {"a Python tool without its background object", python, nullptr, true, L"Python Interpreter"},
        {"a Python class that gives no parameters", python, L"Clip: no parameters", false, L"Clip: no parameters"},
        {"a Python class outside the toolbox's module",
         R"({"type": "PythonScriptTool", "python_class": "..\\other.py\\Clip"})", nullptr, false,
         L"the tool's class is not in its toolbox's module"},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FakeRunner::failure = r.runner_failure;
        FakeRunner::none = r.no_background;
        // Each row gets a toolbox of its own, Failing1.tbx to Failing4.tbx, so that no row can be
        // answered from content read for an earlier one.
        const fs::path box_path = folder / ("Failing" + std::to_string(++n) + ".tbx");
        write_file(box_path / "toolbox.module.py", "class Clip: pass\n");
        com_ptr<IWerkbin> box;
        com_ptr<IGPTool> tool = open_function_tool(box_path, r.content, box);
        ASSERT_TRUE(tool);
        // Emptied for each row, because the texts are compared in full and one left by the row
        // before would be taken for this one's.
        SetErrorInfo(0, nullptr);
        VARIANT_BOOL valid = VARIANT_TRUE;
        ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
        EXPECT_EQ(valid, VARIANT_FALSE);
        EXPECT_EQ(take_error_text(), r.text);
        EXPECT_FALSE(static_cast<GPToolU*>(static_cast<IGPTool*>(tool.get()))->HasInnerTool());
        EXPECT_EQ(tool->Execute(nullptr, nullptr, nullptr, nullptr), E_PENDING);
    }
    // Put back by hand, as other tests use the same runner. An ASSERT that leaves the loop early
    // skips these lines.
    FakeRunner::failure = nullptr;
    FakeRunner::none = false;
}

// A toolbox that deletes a tool gives back the tool's use itself and then tells the object.
// DeleteHeldByToolbox therefore marks the object as deleted without a release of its own, unlike
// IDataset::Delete, which does both.
TEST_F(GPToolUTest, TheToolboxsDeleteMarksTheToolWithoutASecondRelease)
{
    const fs::path box_path = folder / "Held.tbx";
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_function_tool(box_path, function_tool_content(), box);
    ASSERT_TRUE(tool);
    const auto* handle = content_of(tool.get());
    com_ptr<IClone> clone;
    ASSERT_EQ(tool.as<IClone>()->Clone(clone.put()), S_OK);
    // Counted with the clone already made, so held includes the tool, the clone and whatever the
    // toolbox keeps.
    const std::uint32_t held = holders(handle);

    // The toolbox gives back the tool's use itself, then marks the object.
    lib_utbx::release_tool(handle, false);
    auto* object = static_cast<GPToolU*>(static_cast<IGPTool*>(tool.get()));
    EXPECT_EQ(object->DeleteHeldByToolbox(), S_OK);
    // One less and not two: the release came from the line above, and marking the object added
    // none. A second one would take the use that belongs to the clone.
    EXPECT_EQ(holders(handle), held - 1) << "the clone keeps its use";
    EXPECT_EQ(object->DeleteHeldByToolbox(), E_HANDLE);
    // Both ways of deleting see the mark, so whichever comes second is refused and the count stays
    // as it is.
    EXPECT_EQ(tool.as<IDataset>()->Delete(), E_HANDLE);
    VARIANT_BOOL deleted = VARIANT_FALSE;
    EXPECT_EQ(tool->get_IsDeleted(&deleted), S_OK);
    EXPECT_EQ(deleted, VARIANT_TRUE);
    EXPECT_EQ(content_of(tool.get()), nullptr);
    EXPECT_EQ(content_of(clone.get()), handle);
    // Any other result will do here. E_PENDING alone would mean that the clone had been marked
    // along with the tool.
    EXPECT_NE(clone.as<IGPTool>()->Execute(nullptr, nullptr, nullptr, nullptr), E_PENDING);
}

TEST_F(GPToolUTest, LocalizedResourcesOfParameters)
{
    const fs::path box_path = folder / "Local.tbx";
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_function_tool(box_path, function_tool_content(), box);
    ASSERT_TRUE(tool);
    auto localize = tool.as<IGPToolLocalizeImpl>();
    // With no buffer the call returns the size it would need, which is not zero for a variable
    // that exists. The expected results follow from it, so this one test serves both kinds of
    // process.
    const bool generating = GetEnvironmentVariableW(L"SYSTOOLBOXGEN_RUNNING", nullptr, 0) != 0;
    com_ptr<IGPDomain> domain;
    // A parameter that exists but has no localized domain is a success with a null pointer. An
    // unknown name is an error, except while system toolboxes are generated, when neither name is
    // looked at further and both give S_FALSE.
    EXPECT_EQ(localize->GetLocalizedResource(bstr(L"first").get(), domain.put()), generating ? S_FALSE : S_OK);
    EXPECT_FALSE(domain);
    EXPECT_EQ(localize->GetLocalizedResource(bstr(L"nothing").get(), domain.put()), generating ? S_FALSE : E_FAIL);
    ASSERT_EQ(tool.as<IDataset>()->Delete(), S_OK);
    EXPECT_EQ(localize->GetLocalizedResource(bstr(L"first").get(), domain.put()), E_PENDING);
}

// The test above again, in a process of its own that runs with "SYSTOOLBOXGEN_RUNNING" set
// (the library reads it once per process).
TEST_F(GPToolUTest, LocalizedResourcesWhileGeneratingSystemToolboxes)
{
    // If the variable is already set for this run, the test above has covered the case in this
    // very process and a second one would add nothing.
    if (GetEnvironmentVariableW(L"SYSTOOLBOXGEN_RUNNING", nullptr, 0) != 0)
        GTEST_SKIP() << "the process that runs it";
    wchar_t self[4096] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, self, 4096), 0u);
    // The variable is put in front of the command, so the shell sets it for the child alone. The
    // filter runs a single test there, and the child's exit code is 0 when that test passes. The
    // single quotes keep a path with spaces in one piece.
    const std::string command = "SYSTOOLBOXGEN_RUNNING=1 '" + text::to_utf8(self) +
                                "' --gtest_filter=GPToolUTest.LocalizedResourcesOfParameters > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// The content of a server tool has two names and one password that must end up in the right
// fields: "toolname" is the name at the service, and "pw" belongs to the server.
TEST_F(GPToolUTest, AServerToolTakesTheServiceFieldsAndItsNameFromTheService)
{
    registered_maker maker(5, &make_fake_script_tool);
    const fs::path box_path = folder / "Service.tbx";
    write_file(box_path / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Remote:Remote.tool"]}}})");
    write_file(box_path / "Remote.tool" / "tool.content",
               R"({"type": "ServerTool", "machine": "m", "server": "s", "uri": "https://u", "user": "me", "pw": "plain", "toolname": "Buffer"})");
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(box_path, L"Remote", box);
    ASSERT_TRUE(tool);
    VARIANT_BOOL valid = VARIANT_FALSE;
    ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_TRUE);
    // The inner tool is named after the service's tool, "Buffer", because that is what it calls.
    // The outer object goes on answering "Remote", as the last check shows.
    EXPECT_EQ(last_settings.name, L"Buffer");
    EXPECT_EQ(last_settings.service_tool_name, L"Buffer");
    EXPECT_EQ(last_settings.machine, L"m");
    EXPECT_EQ(last_settings.server, L"s");
    EXPECT_EQ(last_settings.url, L"https://u");
    EXPECT_EQ(last_settings.user, L"me");
    EXPECT_EQ(last_settings.server_password, L"plain");
    // In a script tool "pw" fills this field. Here the same key goes to server_password, and this
    // one must stay empty.
    EXPECT_TRUE(last_settings.password.empty());
    // Whatever error text the creation has left must not contain the password.
    EXPECT_EQ(take_error_text().find(L"plain"), std::wstring::npos);
    // The tool object's own name stays the tool's.
    unique_bstr name;
    ASSERT_EQ(tool->get_Name(name.put()), S_OK);
    EXPECT_EQ(wide(name.get()), L"Remote");
}

// The in-process executor as the first parameter request uses it: it records the code.
class FakeExecutor final : public runtime_test::fake_object<IGPInProcessExecutor> {
public:
    STDMETHODIMP Run(BSTR, IStringArray*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetRandomNumberGenerator(VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP UpdateParameters(BSTR, IArray*, IGPTool*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP AfterRun() override { return S_OK; }
    STDMETHODIMP BeforeRun() override { return S_OK; }
    STDMETHODIMP Inspect(BSTR, VARIANT*) override { return E_NOTIMPL; }
    // Keeps the code as it was passed and reports no message, so the validator counts as having
    // run well and the parameters stay as they were.
    STDMETHODIMP Validate(BSTR code, IArray*, IGPTool*, BSTR* message) override
    {
        codes.push_back(wide(code));
        *message = nullptr;
        return S_OK;
    }
    STDMETHODIMP UpdateMessages(BSTR, IArray*, IGPTool*, IGPMessages*) override { return E_NOTIMPL; }
    static inline std::vector<std::wstring> codes;
};

// Compares what the executor is given for the two forms of toolbox: for an archive the validator's
// text with a line before it that extends the module search path, for a folder toolbox the address
// of the file.
TEST_F(GPToolUTest, AScriptValidatorOfAnArchiveImportsFromItsToolFolder)
{
    runtime_test::registered_class executor(CLSID_GPInProcessExecutor, [] { return (new FakeExecutor())->unknown(); });
    FakeExecutor::codes.clear();
    const std::string content = R"({"type": "ScriptTool", "params": {"first": {}}})";
    auto entries = toolbox_entries("Run", content);
    entries.push_back({"Run.tool/tool.script.validate.py", "class ToolValidator: pass"});
    const fs::path archive = folder / "Validated.ltbx";
    write_archive(archive, entries);
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_tool(archive, L"Run", box);
    ASSERT_TRUE(tool);
    com_ptr<IArray> parameters;
    EXPECT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
    const std::wstring folder_path = content_of(tool.get())->path;
    ASSERT_EQ(FakeExecutor::codes.size(), 1u);
    // The statement comes first, because the imports in the validator are resolved as soon as its
    // text runs.
    EXPECT_EQ(FakeExecutor::codes[0], MakeSysPathStatement(folder_path) + L"class ToolValidator: pass");
    // The closing line break matters: the validator's text is appended directly, and without it
    // "class" would continue the statement's line.
    EXPECT_TRUE(MakeSysPathStatement(folder_path).ends_with(L"'})\n"));
    parameters = nullptr;
    // A new request with its own array, yet the recorded count stays at one.
    EXPECT_EQ(tool->get_ParameterInfo(parameters.put()), S_OK);
    EXPECT_EQ(FakeExecutor::codes.size(), 1u) << "only the first request runs the validator";

    const fs::path plain = folder / "Validated.tbx";
    write_file(plain / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["Run:Run.tool"]}}})");
    write_file(plain / "Run.tool" / "tool.content", content);
    write_file(plain / "Run.tool" / "tool.script.validate.py", "class ToolValidator: pass");
    com_ptr<IWerkbin> plain_box;
    com_ptr<IGPTool> plain_tool = open_tool(plain, L"Run", plain_box);
    ASSERT_TRUE(plain_tool);
    parameters = nullptr;
    EXPECT_EQ(plain_tool->get_ParameterInfo(parameters.put()), S_OK);
    ASSERT_EQ(FakeExecutor::codes.size(), 2u);
    // The file can be opened where it lies, so its location is passed in place of its text, and no
    // path statement is added.
    EXPECT_EQ(FakeExecutor::codes[1], L"file:///" + wpath(plain / "Run.tool" / "tool.script.validate.py"));
}

// The framework's XML property set as get_Metadata makes it: a plain property set here, which
// the metadata export leaves as it is.
class FakeMetadataSet final : public runtime_test::fake_object<IPropertySet> {
public:
    // Reports an empty set, and every call that reads or writes a property fails with E_NOTIMPL,
    // so the test depends on the object's identity and not on its content.
    STDMETHODIMP get_Count(LONG* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetProperty(BSTR, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperties(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperty(BSTR, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP SetProperties(VARIANT, VARIANT) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IPropertySet*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAllProperties(VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveProperty(BSTR) override { return E_NOTIMPL; }
};

TEST_F(GPToolUTest, MetadataIsBuiltOnceAndKept)
{
    // Takes the place of the framework's class for this test and counts the objects made, which is
    // what shows that the second request built nothing.
    runtime_test::registered_class sets(guid_from_literal("99F50761-C137-11D2-9F83-00C04F8ED211"),
                                        [] { return (new FakeMetadataSet())->unknown(); });
    const fs::path box_path = folder / "Metadata.tbx";
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool = open_function_tool(box_path, function_tool_content(), box);
    ASSERT_TRUE(tool);
    auto metadata = tool.as<IMetadata>();
    com_ptr<IPropertySet> first, second;
    ASSERT_EQ(metadata->get_Metadata(first.put()), S_OK) << text::to_utf8(take_error_text());
    ASSERT_EQ(metadata->get_Metadata(second.put()), S_OK);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(sets.created(), 1);
    // A missing out pointer is refused even when the set is already built and could be handed out.
    EXPECT_EQ(metadata->get_Metadata(nullptr), E_POINTER);

    // Without its name object a tool has no metadata.
    ASSERT_EQ(tool.as<IDataset>()->Delete(), S_OK);
    com_ptr<IPropertySet> gone;
    // The kept set is not handed out any more after Delete: the tool's name is checked before the
    // set that was built earlier.
    EXPECT_EQ(metadata->get_Metadata(gone.put()), E_FAIL);
    EXPECT_FALSE(gone);
}

// The framework's set as the process has it: the tool's document loaded into it.
TEST_F(GPToolUTest, MetadataHoldsTheToolsDocument)
{
    const fs::path box_path = folder / "Described.tbx";
    com_ptr<IWerkbin> box;
    com_ptr<IGPTool> tool =
        open_function_tool(box_path, function_tool_content(R"(, "description": "Clips things")"), box);
    ASSERT_TRUE(tool);
    com_ptr<IPropertySet> metadata;
    ASSERT_EQ(tool.as<IMetadata>()->get_Metadata(metadata.put()), S_OK) << text::to_utf8(take_error_text());
    unique_variant summary;
    ASSERT_EQ(metadata->GetProperty(bstr(L"tool/summary").get(), summary.get()), S_OK);
    ASSERT_EQ(summary.get()->vt, VT_BSTR);
    EXPECT_EQ(wide(summary.get()->bstrVal), L"Clips things");
}

// Returns the position of the first match or -1. In "/a/B.LTBX/t.tool" the characters "/a/B" fill
// positions 0 to 3, so ".ltbx" is found at 4 despite its capitals. A match at the very start gives
// 0, so callers must compare with -1 and not test for zero. A text shorter than the pattern, the
// empty one included, gives -1.
TEST_F(GPToolUTest, FindNoCaseFoldsOnlyAsciiLetters)
{
    EXPECT_EQ(FindNoCase(L"/a/B.LTBX/t.tool", L".ltbx"), 4);
    EXPECT_EQ(FindNoCase(L".ltbx/t.tool", L".ltbx"), 0);
    EXPECT_EQ(FindNoCase(L"ab", L"abc"), -1);
    EXPECT_EQ(FindNoCase(L"", L"a"), -1);
}

}  // namespace
}  // namespace objects_test
