/*
 * Tests how a GPToolU of the model kind makes its inner tool, with a fake put in place of the kind
 * 2 maker. A test writes a folder toolbox or an archive, opens tool "M", moves the process to some
 * directory and then triggers the creation through get_IsValid or CreateInnerTool. The fake
 * records the settings, model, diagram and current directory it is given, and its static members
 * let a test make the data path step throw or delete a folder. Those statics, the maker table and
 * the current directory are shared by the whole process, so the fixture sets them up before each
 * test and puts the maker and directory back after it.
 */
#include <stdexcept>

#include "core/GPTool.h"
#include "host/framework/framework_classes.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/model/model_interfaces.h"
#include "platform/environment.h"
#include "runtime_support/GPSwitchDir.h"
#include "toolbox_format/content/model_content.h"
#include "toolbox_objects/GPToolU.h"
#include "fake_inner_tool.h"
#include "toolbox_objects_test_support.h"

namespace objects_test {
namespace {

// An inner tool of kind 2 with the construction contract of the model tool: aggregated by
// the outer object, holding a model and a diagram of the model component. It records what
// the tool object gives it and the current directory its data paths are made absolute in.
class FakeModelTool final : public FakeInnerTool, public IGPModelTool, public IGPModelToolPrivateExportHelper {
public:
    FakeModelTool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings)
        : FakeInnerTool(owner, outer, 2), had_owner(owner != nullptr), settings(settings)
    {
        CoCreateInstance(CLSID_MdDiagram, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, diagram.put_void());
        // The fake starts dirty, and putref_Model sets the flag again. A test that later finds it
        // clean has therefore shown that the tool object cleared the flag after handing everything
        // over.
        m_dirty = true;
    }
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // A null out pointer skips both answers and goes to BaseQueryInterface, so that case is
        // decided in one place. Each cast picks the exact base whose table is asked for, which
        // matters because the class has several interface bases.
        if (object != nullptr && iid == uuidof<IGPModelTool>())
            return AnswerInterface(static_cast<IGPModelTool*>(this), object);
        if (object != nullptr && iid == uuidof<IGPModelToolPrivateExportHelper>())
            return AnswerInterface(static_cast<IGPModelToolPrivateExportHelper*>(this), object);
        return BaseQueryInterface(iid, object);
    }
    // The array the tool object handed over.
    STDMETHODIMP get_ParameterInfo(IArray** parameters) override { return settings.parameters.copy_to(parameters); }

    STDMETHODIMP get_Model(IUnknown** out) override { return model.copy_to(out); }
    STDMETHODIMP putref_Model(IUnknown* given) override
    {
        // Unlike putref_ModelDiagram below, this marks the tool dirty, so the order in which the
        // tool object sets the model and clears the flag can be seen from outside.
        model = com_ptr<IUnknown>(given);
        m_dirty = true;
        return S_OK;
    }
    STDMETHODIMP get_ModelDiagram(IUnknown** out) override { return diagram.copy_to(out); }
    STDMETHODIMP putref_ModelDiagram(IUnknown* given) override
    {
        diagram = com_ptr<IUnknown>(given);
        return S_OK;
    }
    STDMETHODIMP AddParameter(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveParameter(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameter(BSTR, IGPParameter**) override { return E_NOTIMPL; }
    STDMETHODIMP RebuildParameters() override { return E_NOTIMPL; }
    STDMETHODIMP RenameParameter(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ClearParameters() override { return E_NOTIMPL; }
    STDMETHODIMP UpdateFlaggedVariables() override { return E_NOTIMPL; }
    STDMETHODIMP GetFlaggedVariables(IUnknown**) override { return E_NOTIMPL; }

    STDMETHODIMP ApplyExportTextAfterLoad(IUnknown* of, LONG version, BSTR text) override
    {
        // The call is recorded before the two failure switches act, so the directory seen here is
        // the one in force while the paths are made absolute, even in a run that then fails.
        applied.push_back({of, version, wide(text), CurrentDirectory()});
        if (!remove_on_apply.empty())
            fs::remove_all(remove_on_apply);
        if (throw_on_apply)
            throw std::runtime_error("paths failed");
        return S_OK;
    }
    STDMETHODIMP BuildExportTextForSave(IUnknown*, LONG, BSTR*) override { return E_NOTIMPL; }

    struct apply_call {
        // Held for comparing identity with the inner tool's model. It carries no reference, so it
        // must not be used once that model may be gone.
        IUnknown* model;
        LONG version;
        std::wstring text;
        std::wstring current_directory;
    };
    bool had_owner;
    // A copy of the settings, so tests can read them long after the maker has returned; its
    // parameter array pointer is the one get_ParameterInfo hands out.
    inner_tool_settings settings;
    com_ptr<IUnknown> model;
    com_ptr<IUnknown> diagram;
    std::vector<apply_call> applied;
    bool dirty() const { return IsDirtyFlagSet(); }

    // Points at the newest fake without owning it. It goes stale when the tool object that holds
    // the fake is released, so tests read it while their tool pointer is still set.
    static inline FakeModelTool* last = nullptr;
    static inline bool throw_on_apply = false;
    static inline fs::path remove_on_apply;
};

// Stands in for the library's own kind 2 maker. It gives back two views of one object: its own
// unknown, through which the outer object holds it, and its tool interface. Every call overwrites
// FakeModelTool::last, which is how a test can tell whether a second inner tool was made.
HRESULT make_fake_model_tool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings,
                             inner_tool_parts* made)
{
    auto* tool = new FakeModelTool(owner, outer, settings);
    FakeModelTool::last = tool;
    made->inner = tool->GetOwnUnknown();
    made->tool = tool;
    return S_OK;
}

// Swaps the maker in and out around each test and remembers the directory the process was in.
// Tests call open_model_tool, which writes the files but leaves the inner tool unmade, so they can
// still change the directory or the fake's switches before creation starts.
class GPToolUModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        load_library();
        m_before = SetInnerToolMaker(2, &make_fake_model_tool);
        FakeModelTool::last = nullptr;
        FakeModelTool::throw_on_apply = false;
        FakeModelTool::remove_on_apply.clear();
        m_directory = CurrentDirectory();
    }
    // Runs even when an ASSERT has left the test early. The deletion path is cleared here so that
    // no later call of the fake removes a folder, and the directory is restored because a test may
    // have left the process in one of its own folders.
    void TearDown() override
    {
        SetInnerToolMaker(2, m_before);
        FakeModelTool::remove_on_apply.clear();
        SetCurrentDirectoryW(m_directory.c_str());
    }

    // A folder toolbox "Box.tbx" in a fresh folder with the model tool "M": its content and,
    // when given, its model and diagram files; the tool opened through the workspace.
    com_ptr<IGPTool> open_model_tool(const std::string& model, const std::string& diagram = {},
                                     const std::string& content = R"({"type": "ModelTool"})")
    {
        box_path = folder / "Box.tbx";
        write_file(box_path / "toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["M:M.tool"]}}})");
        write_file(box_path / "M.tool" / "tool.content", content);
        // An empty string means that the file is not written at all, which differs from writing an
        // empty file. A test without a diagram argument thus has no diagram file in the tool's
        // folder.
        if (!model.empty())
            write_file(box_path / "M.tool" / "tool.model", model);
        if (!diagram.empty())
            write_file(box_path / "M.tool" / "tool.model.diagram", diagram);
        return open_tool_in(box_path, L"M", box);
    }

    // The cast is unchecked, so it holds for tools that a toolbox opened and not for the fakes,
    // which are IGPTool objects of another class.
    static GPToolU* object_of(IGPTool* tool) { return static_cast<GPToolU*>(tool); }

    fs::path folder = fresh_folder();
    fs::path box_path;
    // Filled by open_model_tool and kept as a member so that the toolbox stays open as long as the
    // test uses its tool.
    com_ptr<IWerkbin> box;

private:
    inner_tool_maker m_before = nullptr;
    std::wstring m_directory;
};

// The id "1" is what FindElement(1, ...) looks for in the test below, so finding it shows that
// this text was read and not an empty model.
constexpr const char* one_variable = R"({"version": "1.0", "variables": [{"id": "1", "datatype": {"type": "GPString"}, "value": "a"}]})";

TEST_F(GPToolUModelTest, TheInnerToolGetsItsModelDiagramAndAbsoluteDataPaths)
{
    // The data paths are made absolute in the folder that holds the toolbox folder, whether
    // the process is there already or elsewhere; it is back where it was afterwards.
    struct row {
        const char* name;
        bool start_in_base;
    } rows[] = {{"started elsewhere", false}, {"started in the toolbox's folder", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        folder = fresh_folder();
        com_ptr<IGPTool> tool = open_model_tool(one_variable, R"({"scale": "2.5"})");
        ASSERT_TRUE(tool);
        // With start_in_base the process begins in the folder holding Box.tbx, so the switch goes
        // to where it already is; otherwise it begins in an unrelated fresh folder. The checks
        // that follow are the same for both.
        const std::wstring start = r.start_in_base ? wpath(folder) : wpath(fresh_folder());
        ASSERT_TRUE(SetCurrentDirectoryW(start.c_str()));

        // Preset to the opposite of the expected answer, so the check fails if the call leaves the
        // variable untouched. The call itself is what makes the inner tool.
        VARIANT_BOOL valid = VARIANT_FALSE;
        ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
        ASSERT_EQ(valid, VARIANT_TRUE) << text::to_utf8(take_error_text());
        FakeModelTool* inner = FakeModelTool::last;
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(CurrentDirectory(), start);

        // The stored model, told where its toolbox is.
        ASSERT_TRUE(inner->model);
        com_ptr<IMdElement> element;
        EXPECT_EQ(com_query<IMdModel>(inner->model.get())->FindElement(1, element.put()), S_OK);
        unique_bstr toolbox_path;
        ASSERT_EQ(com_query<IMdModelPath>(inner->model.get())->get_ToolboxPath(toolbox_path.put()), S_OK);
        EXPECT_EQ(wide(toolbox_path.get()), wpath(box_path));
        // Its diagram read from the diagram file.
        DOUBLE scale = 0;
        ASSERT_EQ(com_query<IMdDiagramView>(inner->diagram.get())->get_Scale(&scale), S_OK);
        EXPECT_EQ(scale, 2.5);
        ASSERT_EQ(inner->applied.size(), 1u);
        EXPECT_EQ(inner->applied[0].model, inner->model.get());
        EXPECT_EQ(inner->applied[0].version, 9);
        EXPECT_EQ(inner->applied[0].text, L"");
        // For a toolbox at folder/Box.tbx the directory during the call is folder, neither Box.tbx
        // itself nor M.tool inside it.
        EXPECT_EQ(inner->applied[0].current_directory, wpath(folder));

        // The fields the tool object sets: the toolbox as owner, the stored password, the
        // shared parameter array, relative paths, the name; the tool is clean.
        EXPECT_TRUE(inner->had_owner);
        EXPECT_EQ(inner->settings.name, L"M");
        EXPECT_TRUE(inner->settings.parameters);
        EXPECT_EQ(inner->StoredName(), L"M");
        VARIANT_BOOL relative = VARIANT_FALSE;
        ASSERT_EQ(tool->get_RelativePaths(&relative), S_OK);
        EXPECT_EQ(relative, VARIANT_TRUE);
        EXPECT_FALSE(inner->dirty());
        // The tool goes before its toolbox, and both before the next row writes a new toolbox and
        // fills the same members again.
        tool = nullptr;
        box = nullptr;
    }
}

TEST_F(GPToolUModelTest, ACreationThatFailsHoldsNothingAndSaysWhy)
{
    struct row {
        const char* name;
        // The first row's text breaks off inside an open array, so it fails in the parser; the
        // second row's model is good and fails later, in the data path step.
        std::string model;
        bool throw_on_apply;
        std::wstring text;  // empty: any text but none
    } rows[] = {
        {"a model file that does not parse", "{\"variables\": [", false, L""},
        {"data paths that cannot be made absolute", one_variable, true, L"paths failed"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        folder = fresh_folder();
        FakeModelTool::throw_on_apply = r.throw_on_apply;
        com_ptr<IGPTool> tool = open_model_tool(r.model);
        ASSERT_TRUE(tool);
        const std::wstring start = wpath(fresh_folder());
        ASSERT_TRUE(SetCurrentDirectoryW(start.c_str()));
        // Error information belongs to the thread and outlives calls. Clearing it makes sure the
        // text taken below comes from this creation and not from an earlier step.
        SetErrorInfo(0, nullptr);
        VARIANT_BOOL valid = VARIANT_TRUE;
        // A failed creation is no failure of the question: the call returns S_OK, the answer is
        // VARIANT_FALSE and the reason is left in the thread's error information.
        ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
        EXPECT_EQ(valid, VARIANT_FALSE);
        const std::wstring text = take_error_text();
        if (r.text.empty()) {
            EXPECT_FALSE(text.empty());
        } else {
            EXPECT_EQ(text, r.text);
        }
        EXPECT_FALSE(object_of(tool.get())->HasInnerTool());
        // Holds for the throwing row too: the directory is put back on the way out of an
        // exception, not just after a normal return.
        EXPECT_EQ(CurrentDirectory(), start);
        com_ptr<IUnknown> kind;
        EXPECT_EQ(tool->QueryInterface(guid_from_literal("BEB915B8-01A2-4FFE-867E-67C85FFF302E"), kind.put_void()),
                  E_NOINTERFACE);
        EXPECT_EQ(tool->Execute(nullptr, nullptr, nullptr, nullptr), E_PENDING);
        tool = nullptr;
        box = nullptr;
    }
    FakeModelTool::throw_on_apply = false;
}

TEST_F(GPToolUModelTest, ADirectoryThatCannotBeRestoredFailsTheCreation)
{
    com_ptr<IGPTool> tool = open_model_tool(one_variable);
    ASSERT_TRUE(tool);
    // The fake deletes this folder while the process stands in the toolbox's folder. Going there
    // works, going back fails, and that failure has to undo a creation which had otherwise
    // succeeded.
    const fs::path start = fresh_folder();
    ASSERT_TRUE(SetCurrentDirectoryW(wpath(start).c_str()));
    // The folder the process came from is gone when the paths have been made absolute.
    FakeModelTool::remove_on_apply = start;
    SetErrorInfo(0, nullptr);
    VARIANT_BOOL valid = VARIANT_TRUE;
    ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
    EXPECT_EQ(valid, VARIANT_FALSE);
    EXPECT_EQ(take_error_text(), L"current_path(const path&)");
    EXPECT_FALSE(object_of(tool.get())->HasInnerTool());
    // There was no folder to return to, so the process stays where the switch had taken it.
    // TearDown then moves it to the directory saved in SetUp.
    EXPECT_EQ(CurrentDirectory(), wpath(folder));
}

TEST_F(GPToolUModelTest, TheSkipModelFlagMakesTheToolWithoutReadingItsModel)
{
    // The model file would not even parse, nor could it be decrypted.
    com_ptr<IGPTool> tool = open_model_tool("{\"variables\": [", {}, R"({"type": "ModelTool", "pw": "stored"})");
    ASSERT_TRUE(tool);
    ASSERT_TRUE(object_of(tool.get())->CreateInnerTool(true));
    FakeModelTool* inner = FakeModelTool::last;
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->model);
    EXPECT_TRUE(inner->applied.empty());
    EXPECT_FALSE(inner->dirty());
    EXPECT_EQ(inner->settings.password, L"stored");
    // Made once: asking again with the model changes nothing.
    EXPECT_TRUE(object_of(tool.get())->CreateInnerTool(false));
    // The maker would have replaced this pointer had it run again. CreateInnerTool answers true
    // for an inner tool it already holds, even one made without its model.
    EXPECT_EQ(FakeModelTool::last, inner);
}

TEST_F(GPToolUModelTest, TheFirstParameterRequestAfterTheInnerToolIsItsArray)
{
    const std::string content =
        R"({"type": "ModelTool", "params": {"first": {"datatype": {"type": "GPString"}, "value": "x"}}})";
    com_ptr<IGPTool> tool = open_model_tool(one_variable, {}, content);
    ASSERT_TRUE(tool);

    // The inner tool made while a parameter array is pending gets that array and leaves the
    // first request to it.
    com_ptr<IArray> pending;
    ASSERT_EQ(CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), pending.put_void()), S_OK);
    unique_variant value;
    value.get()->vt = VT_UNKNOWN;
    value.get()->punkVal = pending.get();
    // The variant now holds a second reference to the array, which it gives up when it is cleared;
    // without this call that release would take the reference owned by pending.
    pending->AddRef();
    ASSERT_EQ(tool.as<IPropertySet>()->SetProperty(bstr(L"ParameterInfo").get(), *value.get()), S_OK);
    ASSERT_TRUE(object_of(tool.get())->CreateInnerTool());
    ASSERT_EQ(FakeModelTool::last->settings.parameters.get(), pending.get());
    // Without this the next request would be answered from the pending array, and the test could
    // not tell that answer from one that comes through the inner tool.
    ASSERT_EQ(tool.as<IGPToolUPrivate>()->DiscardPendingChanges(), S_OK);

    com_ptr<IArray> first;
    ASSERT_EQ(tool->get_ParameterInfo(first.put()), S_OK);
    EXPECT_EQ(first.get(), pending.get());
    com_ptr<IArray> second;
    ASSERT_EQ(tool->get_ParameterInfo(second.put()), S_OK);
    // The shared array is given out once. From the second request on the caller gets another
    // array, whose single element is the stored parameter "first".
    EXPECT_NE(second.get(), pending.get());
    LONG count = 0;
    ASSERT_EQ(second->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
}

TEST_F(GPToolUModelTest, AToolWhoseInnerToolWasMadeFirstHandsOutCopies)
{
    const std::string content =
        R"({"type": "ModelTool", "params": {"first": {"datatype": {"type": "GPString"}, "value": "x"}}})";
    com_ptr<IGPTool> tool = open_model_tool(one_variable, {}, content);
    ASSERT_TRUE(tool);
    VARIANT_BOOL valid = VARIANT_FALSE;
    ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
    ASSERT_EQ(valid, VARIANT_TRUE);
    const com_ptr<IArray> shared = FakeModelTool::last->settings.parameters;
    ASSERT_TRUE(shared);
    com_ptr<IArray> first;
    ASSERT_EQ(tool->get_ParameterInfo(first.put()), S_OK);
    // Here no array was pending when the inner tool was made, so even the first request is a copy.
    // The elements are compared as well, because a new array around the same parameter objects
    // would still let a caller change the tool.
    EXPECT_NE(first.get(), shared.get());
    com_ptr<IUnknown> a, b;
    first->get_Element(0, a.put());
    shared->get_Element(0, b.put());
    EXPECT_NE(a.get(), b.get());
}


// A diagram whose XML text starts with a declaration reaches the inner tool's diagram with
// its characters outside the BMP whole, from a folder toolbox and from an archive.
TEST_F(GPToolUModelTest, TheDiagramKeepsCharactersOutsideTheBasicPlane)
{
    // The four escaped bytes are the UTF-8 form of U+1F600. It lies above U+FFFF, so UTF-16 needs
    // two units for it, and code that converts unit by unit would break it.
    const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Diagram title=\"smile \xF0\x9F\x98\x80\"/>";
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "folder");
        folder = fresh_folder();
        box_path = folder / (archive ? "Box.ltbx" : "Box.tbx");
        const std::vector<std::pair<std::string, std::string>> entries = {
            {"toolbox.content", R"({"version": "1.0", "toolsets": {"<root>": {"tools": ["M:M.tool"]}}})"},
            {"M.tool/tool.content", R"({"type": "ModelTool"})"},
            {"M.tool/tool.model", one_variable},
            {"M.tool/tool.model.diagram", R"({"scale": "1"})"},
            {"M.tool/tool.model.diagram.xml", xml}};
        if (archive) {
            write_archive(box_path, entries);
        } else {
            for (const auto& [name, text] : entries)
                write_file(box_path / name, text);
        }
        com_ptr<IGPTool> tool = open_tool_in(box_path, L"M", box);
        ASSERT_TRUE(tool);
        VARIANT_BOOL valid = VARIANT_FALSE;
        ASSERT_EQ(tool->get_IsValid(&valid), S_OK);
        FakeModelTool* inner = FakeModelTool::last;
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(lib_utbx::diagram_xml_text(inner->diagram.get()), text::from_utf8(xml));
        tool = nullptr;
        box = nullptr;
    }
}

}  // namespace
}  // namespace objects_test
