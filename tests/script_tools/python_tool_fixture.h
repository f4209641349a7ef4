// The fixture of the Python script tool's tests: tools made as the tool factory makes kind 6,
// through the library's start-up; the real tool runner of the built Python host module, with
// the stub package on PYTHONPATH; toolbox modules written to a folder that deletes itself; a
// toolbox that only tells its path; and a fake runner for the failures a real one cannot be
// made to give.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "com/library_module.h"
#include "core/tool_factory.h"
#include "host/framework/framework_classes.h"
#include "host/framework/python_host_script.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/system_fixtures.h"
#include "platform/text.h"
#include "runtime_support/fakes.h"
#include "script_tools/GPPythonScriptTool.h"

namespace python_tool_test {

namespace fs = std::filesystem;

inline unique_bstr bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}
inline std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }
inline std::wstring wide(const fs::path& path) { return text::from_utf8(path.string()); }

template <class I>
com_ptr<I> make_framework(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

// The description of the thread's error info, emptying it.
inline std::wstring take_error_text()
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    unique_bstr text;
    info->GetDescription(text.put());
    return wide(text.get());
}

// The raw PYTHONPATH of the process; "<unset>" when it is not set.
inline std::string python_path()
{
    const char* value = ::getenv("PYTHONPATH");
    return value != nullptr ? value : "<unset>";
}

// A Python script tool made as the tool factory makes kind 6, owned by `owner` (may be null).
inline com_ptr<IGPPythonScriptTool> new_tool(IGPToolCache* owner = nullptr)
{
    (void)vorn::LibraryModule();
    GPTool* made = CreateToolByType(owner, vorn_tool_kind_python_script);
    EXPECT_NE(made, nullptr);
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(made));
    return tool.as<IGPPythonScriptTool>();
}

inline GPPythonScriptTool* object_of(IGPPythonScriptTool* tool) { return static_cast<GPPythonScriptTool*>(tool); }

// A toolbox that only tells its path, as the owner of a tool.
class path_toolbox final : public runtime_test::fake_object<IWerkbin, IGPToolCache> {
public:
    explicit path_toolbox(std::wstring path) : m_path(std::move(path)) {}
    STDMETHODIMP get_PathName(BSTR* path) override
    {
        *path = SysAllocString(m_path.c_str());
        return S_OK;
    }
    STDMETHODIMP ReleaseToolInstance(IGPTool*) override { return S_OK; }
    STDMETHODIMP get_Alias(BSTR* alias) override
    {
        *alias = nullptr;
        return S_OK;
    }
    STDMETHODIMP get_ToolNames(IEnumGPToolName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Tools(IEnumGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenTool(BSTR, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP put_Alias(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_NOTIMPL; }

private:
    std::wstring m_path;
};

// A tool runner whose answers the test decides; each hook left empty answers S_OK.
class fake_runner final : public runtime_test::fake_object<IGPPythonToolRunner> {
public:
    std::function<HRESULT()> random_generator;
    std::function<HRESULT(IArray*)> update;
    std::function<HRESULT(IGPMessages*)> update_messages;
    std::function<HRESULT(IGPMessages*)> run;
    std::function<HRESULT(IArray**)> definitions;
    int begun = 0;
    int ended = 0;
    int runs = 0;

    STDMETHODIMP SetRandomNumberGenerator(VARIANT) override { return random_generator ? random_generator() : S_OK; }
    STDMETHODIMP EndRun() override { return ++ended, S_OK; }
    STDMETHODIMP BeginRun() override { return ++begun, S_OK; }
    STDMETHODIMP Run(BSTR, BSTR, IArray*, IGPMessages* messages) override
    {
        ++runs;
        return run ? run(messages) : S_OK;
    }
    STDMETHODIMP KeepsOutputs(BSTR, BSTR, VARIANT_BOOL* keeps) override
    {
        *keeps = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP GetParameterDefinitions(BSTR, BSTR, IArray** parameters, BSTR* error) override
    {
        *error = nullptr;
        if (definitions)
            return definitions(parameters);
        return CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(),
                                reinterpret_cast<void**>(parameters));
    }
    STDMETHODIMP GetSymbologyLayer(BSTR, BSTR, BSTR, BSTR* layer) override
    {
        *layer = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP UpdateParameters(BSTR, BSTR, IArray* parameters) override { return update ? update(parameters) : S_OK; }
    STDMETHODIMP UpdateMessages(BSTR, BSTR, IGPTool*, IArray*, IGPMessages* messages) override
    {
        return update_messages ? update_messages(messages) : S_OK;
    }
};

// The Python host of every test process is the built module, named before the first tool
// asks for a Python class; PYTHONPATH names the stub package while the interpreter starts.
class PythonScriptToolTest : public ::testing::Test {
protected:
    PythonScriptToolTest() : m_python_path(L"PYTHONPATH", text::from_utf8(VORN_PYTHON_STUB_DIR).c_str())
    {
        SetEnvironmentVariableW(L"VORN_PYTHON_HOST", text::from_utf8(VORN_PYTHON_HOST_MODULE).c_str());
        framework::python_host::reset_script();
    }
    ~PythonScriptToolTest() override { framework::python_host::reset_script(); }

    // Writes `text` to `name` in the scratch folder; gives the full path.
    std::wstring write(const std::string& name, const std::string& text) const
    {
        const fs::path path = m_folder.path() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return wide(path);
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(m_folder.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    const fs::path& folder() const { return m_folder.path(); }

    system_test::scratch_folder m_folder;
    system_test::scoped_variable m_python_path;
};

}  // namespace python_tool_test
