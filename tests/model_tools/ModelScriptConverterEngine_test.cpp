// The engine's conversion: its answers, the file it writes, and what a failure leaves.
#include <gtest/gtest.h>

#include "com/library_module.h"
#include "host/framework/class_id.h"
#include "model_tools/ModelScriptConverterEngine.h"
#include "model_tools/script_model_fixture.h"
#include "runtime_support/fakes.h"
#include "vorn_toolbox/class_ids.h"

using namespace script_test;

namespace {

// A callback that writes fixed texts and can fail at one step.
class scripted_callback final : public vorn::Unknown, public IModelScriptConverterEngineCallback {
public:
    // No call to answer passes none, so a callback built with it succeeds at all three steps.
    enum step { none, header, process, footer };
    explicit scripted_callback(step failing) : Unknown(nullptr), m_failing(failing) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // A null object skips this branch and is left to the base class, so AnswerInterface is not
        // reached with one.
        if (object != nullptr && iid == uuidof<IModelScriptConverterEngineCallback>())
            return AnswerInterface(static_cast<IModelScriptConverterEngineCallback*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    // The accented letter takes two bytes in UTF-8 and the footer has no line end, so the written
    // file shows both the encoding and whether the engine adds anything after the last text.
    STDMETHODIMP GetHeaderText(IGPModelTool*, LPCWSTR, BSTR* text) override { return answer(header, L"H\u00e9\r\n", text); }
    STDMETHODIMP GetProcessText(IMdProcess*, BSTR* text) override { return answer(process, L"P\r\n", text); }
    STDMETHODIMP GetFooterText(IGPModelTool*, BSTR* text) override { return answer(footer, L"F", text); }

private:
    // The out pointer is cleared first, so the failing step hands back null together with E_ABORT.
    // On success the caller gets a new BSTR and has to free it.
    HRESULT answer(step at, const wchar_t* value, BSTR* text)
    {
        *text = nullptr;
        if (at == m_failing)
            return E_ABORT;
        *text = SysAllocString(value);
        return S_OK;
    }
    step m_failing;
};

com_ptr<IModelScriptConverterEngineCallback> callback(scripted_callback::step failing = scripted_callback::none)
{
    com_ptr<IModelScriptConverterEngineCallback> made;
    // attach takes over the reference the new object starts with; counting one more here would
    // keep the object alive for good.
    made.attach(new scripted_callback(failing));
    return made;
}

com_ptr<IModelScriptConverterEngine> engine()
{
    com_ptr<IModelScriptConverterEngine> made;
    made.attach(new ModelScriptConverterEngine());
    return made;
}

// Convert takes a wide path, so the narrow form of the path is read as UTF-8 and widened.
std::wstring path_text(const std::filesystem::path& path) { return text::from_utf8(path.string()); }

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { (void)vorn::LibraryModule(); }
    temp_folder m_folder;
};

TEST_F(EngineTest, WritesHeaderProcessesInElementOrderAndFooterInUtf8WithoutMark)
{
    script_model m;
    // A variable is an element of the model too, but not a process, so it must add no text to the
    // file.
    m.variable(L"v", L"x");
    m.process(L"one", nullptr);
    m.process(L"two", nullptr);
    const auto e = engine();
    // The temporary callback pointer is released at the end of this statement, so the conversion
    // below works only if the engine holds a reference of its own.
    e->putref_Callback(callback().get());
    const auto path = m_folder / "out.txt";
    ASSERT_EQ(e->Convert(m.model_tool(), path_text(path).c_str()), S_OK);
    // Two processes give P twice, the accented letter gives the bytes C3 A9, and the file starts
    // with H, not with a byte order mark.
    EXPECT_EQ(read_file(path), "H\xc3\xa9\r\nP\r\nP\r\nF");
    // A single entry in the folder means that no helper file is left beside the output.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.path()), {}), 1);
}

TEST_F(EngineTest, FailuresAnswerTheirResultAndLeaveAnEarlierFileAsItWas)
{
    // Each row breaks one thing and leaves the rest valid. E_ABORT is the callback's own result
    // and must come out of Convert unchanged; the first four rows expect a result for a fault
    // outside the callback.
    const struct {
        const char* name;
        bool null_tool;
        bool no_callback;
        bool no_model;
        const char* file;
        scripted_callback::step failing;
        HRESULT expected;
    } rows[] = {
        {"null tool", true, false, false, "out.txt", scripted_callback::none, E_POINTER},
        {"no callback", false, true, false, "out.txt", scripted_callback::none, E_UNEXPECTED},
        {"no model", false, false, true, "out.txt", scripted_callback::none, E_FAIL},
        {"file not creatable", false, false, false, "missing/out.txt", scripted_callback::none, E_FAIL},
        {"header fails", false, false, false, "out.txt", scripted_callback::header, E_ABORT},
        {"process fails", false, false, false, "out.txt", scripted_callback::process, E_ABORT},
        {"footer fails", false, false, false, "out.txt", scripted_callback::footer, E_ABORT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh folder, so the entry count at the end sees nothing from the row
        // before.
        temp_folder folder;
        script_model m;
        // Without a process in the model GetProcessText would have nothing to be asked about, and
        // the row in which it fails could not give E_ABORT.
        m.process(L"one", nullptr);
        if (row.no_model)
            m.tool->putref_Model(nullptr);
        const auto e = engine();
        if (!row.no_callback)
            e->putref_Callback(callback(row.failing).get());
        // For "missing/out.txt" the parent folder does not exist, which is what keeps the file
        // from being created.
        const auto path = folder / row.file;
        write_file(folder / "out.txt", "earlier");
        EXPECT_EQ(e->Convert(row.null_tool ? nullptr : m.model_tool(), path_text(path).c_str()), row.expected);
        // The footer is the last text of the file, so its row shows that even a late failure
        // leaves the old content whole.
        EXPECT_EQ(read_file(folder / "out.txt"), "earlier");
        // The count also shows that the "missing" folder is not made on the way and that no
        // partial output stays behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    }
}

// A model whose element list cannot be asked for.
class broken_model final : public vorn::Unknown, public IMdModelElements {
public:
    broken_model() : Unknown(nullptr) {}
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<IMdModelElements>())
            return AnswerInterface(static_cast<IMdModelElements*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    // E_ACCESSDENIED differs from the E_FAIL that a tool without a model gives, so the test can
    // tell that this very result was passed on.
    STDMETHODIMP get_Elements(IEnumMdElement** elements) override
    {
        *elements = nullptr;
        return E_ACCESSDENIED;
    }
};

// A model tool that hands out that model.
class broken_tool final : public vorn::Unknown, public IGPModelTool {
public:
    // The cast goes through IMdModelElements to name which IUnknown is stored, and the member
    // takes over the model's first reference.
    broken_tool() : Unknown(nullptr) { m_model.attach(static_cast<IUnknown*>(static_cast<IMdModelElements*>(new broken_model()))); }
    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == uuidof<IGPModelTool>())
            return AnswerInterface(static_cast<IGPModelTool*>(this), object);
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }
    // The caller gets a counted reference and must release it; the tool keeps its own in m_model,
    // so the model can be asked for repeatedly.
    STDMETHODIMP get_Model(IUnknown** model) override
    {
        *model = m_model.get();
        m_model->AddRef();
        return S_OK;
    }
    // The remaining methods refuse with E_NOTIMPL, so a conversion that came to depend on one of
    // them could not be mistaken for the expected E_ACCESSDENIED.
    STDMETHODIMP putref_Model(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP get_ModelDiagram(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_ModelDiagram(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP AddParameter(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveParameter(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetParameter(BSTR, IGPParameter**) override { return E_NOTIMPL; }
    STDMETHODIMP RebuildParameters() override { return E_NOTIMPL; }
    STDMETHODIMP RenameParameter(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ClearParameters() override { return E_NOTIMPL; }
    STDMETHODIMP UpdateFlaggedVariables() override { return E_NOTIMPL; }
    STDMETHODIMP GetFlaggedVariables(IUnknown**) override { return E_NOTIMPL; }

private:
    com_ptr<IUnknown> m_model;
};

TEST_F(EngineTest, AFailingElementRequestIsReturned)
{
    com_ptr<IGPModelTool> tool;
    tool.attach(new broken_tool());
    const auto e = engine();
    e->putref_Callback(callback().get());
    const auto path = m_folder / "out.txt";
    EXPECT_EQ(e->Convert(tool.get(), path_text(path).c_str()), E_ACCESSDENIED);
    // Nothing was at this path before, so the failure must not leave even an empty file.
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A converter whose callback, or whose engine, cannot be made answers E_FAIL and makes no
// file; an earlier file stays.
TEST_F(EngineTest, AConverterWithoutCallbackOrEngineFailsAndMakesNoFile)
{
    const struct {
        const char* name;
        const CLSID* refused;
    } rows[] = {
        {"no callback", &CLSID_ModelToPythonConverterEngineCallback},
        {"no engine", &CLSID_ModelScriptConverterEngine},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        temp_folder folder;
        com_ptr<IModelScriptConverter> converter;
        {
            // While this object lives, the refused class is registered with a factory that returns
            // null. Both the creation of the converter and its conversions happen inside the
            // block, so the refusal is met whichever of them asks for the class.
            runtime_test::registered_class refusing(*row.refused, [] { return static_cast<IUnknown*>(nullptr); });
            converter = create<IModelScriptConverter>(CLSID_ModelToPythonConverter);
            script_model m;
            EXPECT_EQ(converter->Convert(m.model_tool(), path_text(folder / "new.py").c_str()), E_FAIL);
            // The first conversion had no file to meet; this one has, so both cases are covered
            // with the same converter.
            write_file(folder / "old.py", "earlier");
            EXPECT_EQ(converter->Convert(m.model_tool(), path_text(folder / "old.py").c_str()), E_FAIL);
        }
        EXPECT_FALSE(std::filesystem::exists(folder / "new.py"));
        EXPECT_EQ(read_file(folder / "old.py"), "earlier");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    }
}

TEST_F(EngineTest, PutrefCallbackKeepsTheSameAndNullDropsIt)
{
    const auto e = engine();
    const auto held = callback();
    EXPECT_EQ(e->putref_Callback(held.get()), S_OK);
    // Setting the pointer that is already held must succeed and leave it in place, as the getter
    // then shows.
    EXPECT_EQ(e->putref_Callback(held.get()), S_OK);
    com_ptr<IModelScriptConverterEngineCallback> got;
    EXPECT_EQ(e->get_Callback(got.put()), S_OK);
    EXPECT_EQ(got.get(), held.get());
    EXPECT_EQ(e->get_Callback(nullptr), E_POINTER);
    EXPECT_EQ(e->putref_Callback(nullptr), S_OK);
    // got still holds the old callback before this call, so the null seen afterwards was written
    // by the getter, which answers S_OK for an empty callback.
    EXPECT_EQ(e->get_Callback(got.put()), S_OK);
    EXPECT_EQ(got.get(), nullptr);
    script_model m;
    // After the drop the engine answers as one that was never given a callback.
    EXPECT_EQ(e->Convert(m.model_tool(), path_text(m_folder / "x.py").c_str()), E_UNEXPECTED);
}

TEST_F(EngineTest, TextsAndFilterOfTheEngineAndConverters)
{
    const struct {
        const CLSID* clsid;
        const wchar_t *name, *caption, *description, *extension, *filter, *class_name;
    } rows[] = {
        {&CLSID_ModelScriptConverterEngine, L"Model To Script Converter Engine", L"Model to Script Converter Engine",
         L"Engine to convert a model to a script.", L"", L"All files (*.*)|*.*|", L"ModelScriptConverterEngine"},
        {&CLSID_ModelToPythonConverter, L"Model To Python", L"Python...", L"Converts a model to a Python script.", L"py",
         L"Python Scripts (*.py)|*.py|All files (*.*)|*.*|", L"ModelToPythonConverter"},
        {&CLSID_ModelToJscriptConverter, L"Model to JScript", L"JScript...", L"Converts a model to a JScript", L"js",
         L"JScript Scripts (*.js)|*.js|All files (*.*)|*.*|", L"ModelToJscriptConverter"},
        {&CLSID_ModelToVbscriptConverter, L"Model to VBScript", L"VBScript...", L"Converts a model to a VBScript", L"vbs",
         L"VBScript Scripts (*.vbs)|*.vbs|All files (*.*)|*.*|", L"ModelToVbscriptConverter"},
    };
    // The engine is asked through the same interface as the converters; its row expects no
    // extension of its own and a filter for all files only.
    for (const auto& row : rows) {
        SCOPED_TRACE(text::to_utf8(row.name));
        const auto converter = create<IModelScriptConverter>(*row.clsid);
        unique_bstr name, caption, description, extension, filter;
        EXPECT_EQ(converter->get_Name(name.put()), S_OK);
        EXPECT_EQ(converter->get_Caption(caption.put()), S_OK);
        EXPECT_EQ(converter->get_Description(description.put()), S_OK);
        EXPECT_EQ(converter->GetFilter(extension.put(), filter.put()), S_OK);
        EXPECT_EQ(wide(name.get()), row.name);
        EXPECT_EQ(wide(caption.get()), row.caption);
        EXPECT_EQ(wide(description.get()), row.description);
        EXPECT_EQ(wide(extension.get()), row.extension);
        EXPECT_EQ(wide(filter.get()), row.filter);
        EXPECT_EQ(converter->get_Name(nullptr), E_POINTER);
        // One null out pointer is enough for E_POINTER even if the other is valid. The call passes
        // extension again, so it has to come after the comparison of its text.
        EXPECT_EQ(converter->GetFilter(extension.put(), nullptr), E_POINTER);
        CLSID clsid{};
        // The object must name the same class it was created from, which tells apart converters
        // that share one interface.
        EXPECT_EQ(com_query<IClassID>(converter.get())->GetCLSID(&clsid), S_OK);
        EXPECT_EQ(clsid, *row.clsid);
    }
}

}  // namespace
