// Small helpers of the script tool's run tests: texts, framework objects, a toolbox that
// only knows its path, and a script tool made as the module makes kind 3.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "com/library_module.h"
#include "core/tool_factory.h"
#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_data_types.h"
#include "host/framework/framework_values.h"
#include "platform/com_activation.h"
#include "platform/unique_any.h"
#include "runtime_support/fakes.h"
#include "script_tools/GPScriptTool.h"

namespace script_run_test {

inline unique_bstr bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

inline std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }

template <class I>
com_ptr<I> make(REFCLSID clsid)
{
    com_ptr<I> made;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), made.put_void()), S_OK);
    return made;
}

// A value of the framework with `capabilities`, its text `text`, of the data type `type`.
inline com_ptr<IGPValue> value(std::int64_t capabilities, std::wstring_view text, REFCLSID type = CLSID_GPString)
{
    com_ptr<IGPDataType> data_type = make<IGPDataType>(type);
    com_ptr<IGPValue> made;
    EXPECT_EQ(framework::create_value(data_type.get(), capabilities, bstr(text).get(), made.put()), S_OK);
    return made;
}

// An enumeration of no tool names.
class no_tool_names final : public runtime_test::fake_object<IEnumGPToolName> {
public:
    STDMETHODIMP Next(IGPToolName** name) override
    {
        *name = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP Reset() override { return S_OK; }
};

// A toolbox that answers its path and alias (none when empty), and owns tools as their cache.
class path_toolbox final : public runtime_test::fake_object<IWerkbin, IGPToolCache> {
public:
    explicit path_toolbox(std::wstring path, std::wstring alias = {}) : m_path(std::move(path)), m_alias(std::move(alias)) {}
    STDMETHODIMP get_PathName(BSTR* path) override
    {
        *path = SysAllocString(m_path.c_str());
        return S_OK;
    }
    STDMETHODIMP ReleaseToolInstance(IGPTool*) override { return S_OK; }
    STDMETHODIMP get_Alias(BSTR* alias) override
    {
        *alias = m_alias.empty() ? nullptr : SysAllocString(m_alias.c_str());
        return S_OK;
    }
    // Holds no other tool: every name is free.
    STDMETHODIMP get_ToolNames(IEnumGPToolName** names) override
    {
        *names = new no_tool_names();
        return S_OK;
    }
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
    std::wstring m_alias;
};

// A script tool as the tool factory makes kind 3 after the module's start-up; `owner` may
// be null. The caller holds the one reference through `held`.
inline GPScriptTool* new_script_tool(com_ptr<IGPTool>& held, IGPToolCache* owner = nullptr)
{
    (void)vorn::LibraryModule();
    GPTool* made = CreateToolByType(owner, vorn_tool_kind_script);
    EXPECT_NE(made, nullptr);
    held.attach(static_cast<IGPTool*>(made));
    auto* tool = dynamic_cast<GPScriptTool*>(made);
    EXPECT_NE(tool, nullptr);
    return tool;
}

}  // namespace script_run_test
