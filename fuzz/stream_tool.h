// A tool kind whose stream is the common tool stream alone, for the object-stream fuzz target
// and its seed writer: GPTool::Load is reached only through a tool kind.
#pragma once

#include "com/Unknown.h"
#include "core/GPTool.h"

// A concrete tool kind that answers identity queries with fixed values and refuses parameter,
// validation and execution calls with E_NOTIMPL. It overrides neither Load nor Save, so streaming
// stays with the base class. SetFields fills inherited members and must run before a save that is
// meant to store them.
inline constexpr CLSID CLSID_FuzzStreamTool = guid_from_literal("6C1F4A2E-93B7-4D5A-8E0C-51D2B7A9F3E4");

class stream_tool final : public vorn::Unknown, public GPTool {
public:
    stream_tool() : Unknown(nullptr), GPTool(nullptr) {}

    VORN_FORWARD_IUNKNOWN()

    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override
    {
        // Only E_NOINTERFACE falls through to Unknown; any other result, success or failure, is
        // returned as it is.
        const HRESULT hr = InternalQueryInterface(iid, object);
        return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
    }
    LPCWSTR GetClassName() const noexcept override { return L"FuzzStreamTool"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        if (clsid == nullptr)
            return E_POINTER;
        *clsid = CLSID_FuzzStreamTool;
        return S_OK;
    }
    STDMETHODIMP get_ToolType(LONG* kind) override
    {
        *kind = 3;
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
        // The out pointer is cleared first, so a caller that ignores the failure still sees null,
        // not a stale pointer.
        return E_NOTIMPL;
    }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        *messages = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { return E_NOTIMPL; }

    // What the seed writer stores.
    void SetFields(std::wstring name, std::wstring display_name, std::wstring category, LONG id, std::wstring help_file)
    {
        m_name = std::move(name);
        m_display_name = std::move(display_name);
        // The description and the help context, 12, are constants, so tools filled here differ
        // only by the five arguments.
        m_description = L"About it";
        m_category = std::move(category);
        m_tool_id = id;
        m_help_file = std::move(help_file);
        m_help_context = 12;
    }
};
