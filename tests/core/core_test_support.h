// Helpers of the tool-base tests: a tool kind that only drives the base, a toolbox that
// records what its tools ask of it, tool-name objects, toolsets, and a fixture that proves
// every object was released.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "com/Unknown.h"
#include "com/class_ids.h"
#include "com/exports.h"
#include "core/GPTool.h"
#include "core/plain_tool.h"
#include "host/qorebase/Stream.h"
#include "platform/unique_any.h"
#include "runtime_support/fakes.h"
#include "script_tools/GPPythonToolbox.h"

namespace core_test {

inline unique_bstr bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }

// The one system toolbox folder of this executable, `system_toolbox_root()`/System, with a
// link to it at `system_toolbox_root()`/Link: the set of system folders is built once per
// process, at its first question, so the folder is named in VORN_SYSTEM_TOOLBOXES before
// any test runs. The root is canonical, private to the process and removed at its end.
const std::filesystem::path& system_toolbox_root();

// Each test ends with the library's live-object count and the fakes' count where they began.
class CountedTest : public ::testing::Test {
protected:
    // The thread's workspace factory, which the name objects make, is dropped first as a
    // host's unload question drops it.
    void SetUp() override
    {
        DllCanUnloadNow();
        m_live = vorn::LiveObjectCount();
        m_fakes = runtime_test::alive.load();
        runtime_test::clear_error_state();
    }
    void TearDown() override
    {
        DllCanUnloadNow();
        EXPECT_EQ(vorn::LiveObjectCount(), m_live) << "objects left";
        EXPECT_EQ(runtime_test::alive.load(), m_fakes) << "fakes left";
    }

private:
    LONG m_live = 0;
    int m_fakes = 0;
};

// The tool kind of the tool-base tests: a PlainTool whose parameters the test sets and which
// can hide the library's internal identity.
class TestTool final : public PlainTool {
public:
    using PlainTool::PlainTool;

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (hides_identity && iid == IID_GPToolInternal)
            return Unknown::NonDelegatingQueryInterface(iid, object);
        return PlainTool::NonDelegatingQueryInterface(iid, object);
    }
    STDMETHODIMP get_ParameterInfo(IArray** parameters) override
    {
        *parameters = nullptr;
        if (FAILED(parameter_info_result))
            return parameter_info_result;
        return parameter_info.copy_to(parameters);
    }

    void SetDefaultParameters(IArray* parameters) { m_default_parameters = com_ptr<IArray>(parameters); }
    LONG renderer_type() const { return m_renderer_type; }
    IUnknown* renderer_companion() const { return m_renderer_companion.get(); }
    IUnknown* renderer_helper() const { return m_renderer_helper.get(); }
    void set_renderer(IUnknown* helper, LONG type)
    {
        m_renderer_helper = com_ptr<IUnknown>(helper);
        m_renderer_type = type;
    }

    com_ptr<IArray> parameter_info;
    // A failure here is what get_ParameterInfo answers, with no list.
    HRESULT parameter_info_result = S_OK;
    // Set: the tool does not answer the library's internal identity, as a tool of another
    // library would not.
    bool hides_identity = false;
};

// A name object of a tool in a toolbox.
class FakeToolName final : public runtime_test::fake_object<IGPToolName, IDatasetName> {
public:
    FakeToolName(std::wstring name, std::wstring display_name) : m_name(std::move(name)), m_display(std::move(display_name)) {}
    STDMETHODIMP get_DisplayName(BSTR* name) override { return (*name = bstr(m_display).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_DisplayName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Description(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Description(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Category(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_Category(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_ToolType(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolboxName(IName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_ToolboxName(IName*) override { return E_NOTIMPL; }
    STDMETHODIMP get_UID(IUID**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_UID(IUID*) override { return E_NOTIMPL; }
    // IDatasetName
    STDMETHODIMP get_Name(BSTR* name) override { return (*name = bstr(m_name).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_Name(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_Type(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_WorkspaceName(IWorkspaceName**) override { return E_NOTIMPL; }
    STDMETHODIMP putref_WorkspaceName(IWorkspaceName*) override { return E_NOTIMPL; }
    STDMETHODIMP get_SubsetNames(IEnumDatasetName**) override { return E_NOTIMPL; }

private:
    std::wstring m_name;
    std::wstring m_display;
};

// The tool names of a toolbox; at the end Next answers E_FAIL with null.
class FakeToolNames final : public runtime_test::fake_object<IEnumGPToolName> {
public:
    explicit FakeToolNames(std::vector<std::pair<std::wstring, std::wstring>> names) : m_names(std::move(names)) {}
    STDMETHODIMP Next(IGPToolName** name) override
    {
        *name = nullptr;
        if (m_next >= m_names.size())
            return E_FAIL;
        const auto& [n, d] = m_names[m_next++];
        *name = new FakeToolName(n, d);
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_next = 0;
        return S_OK;
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> m_names;
    std::size_t m_next = 0;
};

// A toolbox as far as its tools see it. It lists the tool names it was given, makes
// TestTools on CreateTool (or hands out a prepared object), and counts the calls.
class FakeToolbox final : public vorn::Unknown,
                          public IGPToolCache,
                          public IWerkbin,
                          public IWerkbinImpl,
                          public IDataset,
                          public IGPPythonToolbox {
public:
    explicit FakeToolbox(std::wstring path = L"/data/tools/Box.tbx") : Unknown(nullptr), path(std::move(path)) {}

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr) {
            if (iid == uuidof<IGPToolCache>())
                return AnswerInterface(static_cast<IGPToolCache*>(this), object);
            if (iid == uuidof<IWerkbin>())
                return AnswerInterface(static_cast<IWerkbin*>(this), object);
            if (iid == uuidof<IWerkbinImpl>() && offers_impl)
                return AnswerInterface(static_cast<IWerkbinImpl*>(this), object);
            if (iid == uuidof<IDataset>())
                return AnswerInterface(static_cast<IDataset*>(this), object);
            if (iid == uuidof<IGPPythonToolbox>() && offers_python)
                return AnswerInterface(static_cast<IGPPythonToolbox*>(this), object);
        }
        return Unknown::NonDelegatingQueryInterface(iid, object);
    }

    IGPToolCache* cache() { return static_cast<IGPToolCache*>(this); }
    IUnknown* unknown() { return static_cast<IWerkbin*>(this); }

    // IGPToolCache
    STDMETHODIMP ReleaseToolInstance(IGPTool*) override
    {
        ++released;
        return S_OK;
    }
    // IWerkbin
    STDMETHODIMP get_PathName(BSTR* p) override { return (*p = bstr(path).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_Alias(BSTR* a) override { return (*a = bstr(alias).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_ToolNames(IEnumGPToolName** names) override
    {
        *names = nullptr;
        if (!lists_names)
            return E_FAIL;
        *names = new FakeToolNames(tool_names);
        return S_OK;
    }
    STDMETHODIMP get_Tools(IEnumGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP OpenTool(BSTR, IGPTool**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsDeleted(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CanEdit(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateTool(LONG kind, BSTR name, BSTR display_name, BSTR description, BSTR category, IUnknown*,
                            IGPTool** tool) override
    {
        *tool = nullptr;
        created_args = {wide(name), wide(display_name), wide(description), wide(category)};
        auto* made = new TestTool(cache(), kind);
        made->hides_identity = create_foreign;
        made->SetStored(wide(name) + name_suffix, wide(display_name) + name_suffix, next_id);
        *tool = made->tool();
        return S_OK;
    }
    STDMETHODIMP put_Alias(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpFile(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_HelpContext(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetHelp(BSTR, LONG) override { return E_NOTIMPL; }
    // IWerkbinImpl
    STDMETHODIMP putref_Workspace(IWorkspace*) override { return E_NOTIMPL; }
    STDMETHODIMP CanDeleteTool(IGPTool*, VARIANT_BOOL* can_delete) override
    {
        *can_delete = VARIANT_TRUE;
        return S_OK;
    }
    STDMETHODIMP DeleteTool(IGPTool*) override
    {
        ++deleted;
        return delete_result;
    }
    STDMETHODIMP CanEditTool(IGPTool*, VARIANT_BOOL* can_edit) override
    {
        *can_edit = can_edit_tools;
        return S_OK;
    }
    STDMETHODIMP StoreTool(IGPTool*) override
    {
        ++stored;
        return store_result;
    }
    STDMETHODIMP NotifyToolChanged(IGPTool*) override { return S_OK; }
    STDMETHODIMP get_IsSystemToolbox(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Save(IPropertySet*) override { return E_NOTIMPL; }
    STDMETHODIMP putref_Metadata(IPropertySet*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultToolName(LONG, BSTR*, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Toolsets(IEnumGPToolset**) override { return E_NOTIMPL; }
    STDMETHODIMP AddToolset(BSTR, IGPToolset**) override { return E_NOTIMPL; }
    STDMETHODIMP DeleteToolset(IGPToolset*) override { return E_NOTIMPL; }
    STDMETHODIMP RenameToolset(IGPToolset*, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetTools(VARIANT_BOOL, IEnumGPTool**) override { return E_NOTIMPL; }
    // IDataset
    STDMETHODIMP get_Name(BSTR* n) override { return (*n = bstr(L"Box").release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP get_FullName(IName**) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetDisplayName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_DatasetDisplayName(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetType(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_DatasetCategory(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Subsets(IEnumDataset**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Workspace(IWorkspace** workspace) override
    {
        *workspace = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP get_PropertySet(IPropertySet**) override { return E_NOTIMPL; }
    STDMETHODIMP CanCopy(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Copy(BSTR, IWorkspace*, IDataset**) override { return E_NOTIMPL; }
    STDMETHODIMP CanDelete(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Delete() override { return E_NOTIMPL; }
    STDMETHODIMP CanRename(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Rename(BSTR) override { return E_NOTIMPL; }
    // IGPPythonToolbox, answered when offers_python is set
    STDMETHODIMP Open(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP Load(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }

    std::wstring path;
    std::wstring alias;
    bool offers_python = false;
    std::vector<std::pair<std::wstring, std::wstring>> tool_names;
    bool lists_names = true;
    bool offers_impl = true;
    VARIANT_BOOL can_edit_tools = VARIANT_TRUE;
    HRESULT delete_result = S_OK;
    HRESULT store_result = S_OK;
    bool create_foreign = false;
    std::wstring name_suffix;
    LONG next_id = 41;
    std::vector<std::wstring> created_args;
    int released = 0;
    int deleted = 0;
    int stored = 0;
};

// A toolset of a toolbox: its path is its name.
class FakeToolset final : public runtime_test::fake_object<IGPToolset> {
public:
    FakeToolset(IWerkbin* toolbox, std::wstring path) : m_toolbox(toolbox), m_path(std::move(path)) {}
    STDMETHODIMP get_Toolbox(IWerkbin** toolbox) override { return m_toolbox.copy_to(toolbox); }
    STDMETHODIMP get_Name(BSTR* path) override { return (*path = bstr(m_path).release()) ? S_OK : E_OUTOFMEMORY; }
    STDMETHODIMP put_Name(BSTR) override { return E_NOTIMPL; }

private:
    com_ptr<IWerkbin> m_toolbox;
    std::wstring m_path;
};

// A new memory stream at position 0.
inline com_ptr<IStream> memory_stream()
{
    com_ptr<IStream> stream;
    EXPECT_EQ(CreateMemoryStream(nullptr, stream.put(), TRUE), S_OK);
    return stream;
}

inline void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

// The bytes a stream holds, from its start; the stream is left rewound.
inline std::vector<BYTE> bytes_of(IStream* stream)
{
    rewind(stream);
    std::vector<BYTE> bytes;
    BYTE buffer[256];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    rewind(stream);
    return bytes;
}

// A rewound memory stream holding `bytes`.
inline com_ptr<IStream> stream_of(const std::vector<BYTE>& bytes)
{
    com_ptr<IStream> stream = memory_stream();
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
    }
    rewind(stream.get());
    return stream;
}

// The stream of a name object whose name slot (a WerkbinName's workspace name, a
// GPToolName's toolbox name) holds another name object, and so on, `depth` objects deep,
// their classes taken in turn from `classes`. The first is the outermost, read by its own
// Load; the innermost slot names one more class with nothing after it.
inline com_ptr<IStream> nested_names(std::size_t depth, const std::vector<CLSID>& classes)
{
    com_ptr<IStream> stream = memory_stream();
    IStream* s = stream.get();
    for (std::size_t level = 0; level <= depth; ++level) {
        const CLSID& clsid = classes[level % classes.size()];
        if (level > 0) {
            EXPECT_EQ(AfStreamWrite(s, static_cast<ULONG>(clsid.Data1)), S_OK);
            EXPECT_EQ(AfStreamWrite(s, static_cast<SHORT>(clsid.Data2)), S_OK);
            EXPECT_EQ(AfStreamWrite(s, static_cast<SHORT>(clsid.Data3)), S_OK);
            EXPECT_EQ(AfStreamWrite(s, clsid.Data4, 8), S_OK);
        }
        if (level == depth)
            break;
        // Version 3 of both, empty texts, then the slot.
        EXPECT_EQ(AfStreamWrite(s, SHORT{3}), S_OK);
        const int texts = clsid == CLSID_GPToolName ? 4 : 1;
        for (int i = 0; i < texts; ++i)
            EXPECT_EQ(WriteString(s, String()), S_OK);
        EXPECT_EQ(AfStreamWrite(s, LONG{0}), S_OK);  // tool kind, or toolbox location
    }
    rewind(s);
    return stream;
}

}  // namespace core_test
