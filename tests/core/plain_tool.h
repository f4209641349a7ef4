// A tool kind that exists only to drive the tool base: its kind code is given, its stream is
// the common stream alone, it has no parameters and runs nothing. Free of the test framework,
// so that the object-stream fuzz target reaches GPTool::Load through it as well.
#pragma once

#include "com/Unknown.h"
#include "core/GPTool.h"

namespace core_test {

inline constexpr CLSID CLSID_TestTool = guid_from_literal("2E7C4B1D-58A3-4F06-9C2B-7D1E3A5F8B60");

class PlainTool : public vorn::Unknown, public GPTool {
public:
    explicit PlainTool(IGPToolCache* owner = nullptr, LONG kind = 3) : Unknown(nullptr), GPTool(owner), m_kind(kind) {}

    VORN_FORWARD_IUNKNOWN()

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        const HRESULT hr = InternalQueryInterface(iid, object);
        return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
    }
    LPCWSTR GetClassName() const noexcept override { return L"TestTool"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        if (clsid == nullptr)
            return E_POINTER;
        *clsid = CLSID_TestTool;
        return S_OK;
    }

    STDMETHODIMP get_ToolType(LONG* kind) override
    {
        *kind = m_kind;
        return S_OK;
    }
    STDMETHODIMP get_KindFlag(LONG* flag) override
    {
        *flag = 0;
        return S_OK;
    }
    STDMETHODIMP get_ParameterInfo(IArray** parameters) override
    {
        *parameters = nullptr;
        return S_OK;
    }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        *messages = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { return E_NOTIMPL; }

    IGPTool* tool() { return static_cast<IGPTool*>(this); }
    // What a toolbox sets through the raw pointer when it makes a tool.
    void SetStored(std::wstring name, std::wstring display_name, LONG id)
    {
        m_name = std::move(name);
        m_display_name = std::move(display_name);
        m_tool_id = id;
    }

private:
    LONG m_kind;
};

}  // namespace core_test
