// The start-up makers of script tools.
#include "script_tools/script_tool_maker.h"

#include "script_tools/GPPythonScriptTool.h"
#include "script_tools/GPScriptTool.h"

// Builds script tools and Python script tools, either on their own for an owner or as the inner
// object aggregated by another tool. The inner makers create the tool, fill it from the settings
// one step at a time while `hr` stays good, and clear the dirty flag last, so that filling does
// not count as a change. A failed step releases the inner unknown and leaves `made` as it was
// emptied at the start.
GPTool* MakeScriptTool(IGPToolCache* owner) { return CreateScriptTool(owner, nullptr); }

HRESULT MakeInnerScriptTool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings,
                            inner_tool_parts* made)
{
    if (made == nullptr)
        return E_POINTER;
    *made = {};
    GPScriptTool* tool = nullptr;
    if (CreateScriptTool(owner, outer, &tool) == nullptr || tool == nullptr)
        return E_OUTOFMEMORY;
    // In COM aggregation the tool's ordinary interfaces delegate to `outer`, so the query below
    // and the release on failure have to go through the tool's own unknown.
    IUnknown* inner = tool->GetOwnUnknown();
    void* raw = nullptr;
    inner->QueryInterface(IID_inner_script_fields, &raw);
    auto* fields = static_cast<inner_script_fields*>(raw);
    HRESULT hr = fields != nullptr ? S_OK : E_FAIL;
    try {
        tool->SetStoredName(settings.name);
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    // `fields` is non-null whenever `hr` is good here, so this test also guards the pointer.
    // Embedded text wins: with both an embedded script and a path set, the path is ignored.
    if (SUCCEEDED(hr)) {
        fields->SetParameterArray(settings.parameters.get());
        if (!settings.embedded_script.empty())
            hr = fields->SetEmbeddedScript(settings.embedded_script.c_str());
        else if (!settings.script_path.empty())
            hr = fields->SetScriptPath(settings.script_path.c_str());
    }
    if (SUCCEEDED(hr) && !settings.validation_code.empty()) {
        unique_bstr code(SysAllocString(settings.validation_code.c_str()));
        hr = code.get() != nullptr ? tool->put_ValidationCode(code.get()) : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr) && settings.product_code != 0)
        hr = tool->put_HostValue1(settings.product_code);
    if (SUCCEEDED(hr) && !settings.password.empty())
        hr = fields->SetPasswordText(settings.password.c_str());
    if (FAILED(hr)) {
        inner->Release();
        return hr;
    }
    tool->ClearDirtyFlag();
    // Set only after the last step that can fail; the reference held in `inner` passes to the
    // caller.
    made->inner = inner;
    made->tool = tool;
    return S_OK;
}

GPTool* MakePythonScriptTool(IGPToolCache* owner)
{
    GPPythonScriptTool* tool = nullptr;
    GPPythonScriptTool::CreateInstance(owner, nullptr, &tool);
    return tool;
}

HRESULT MakeInnerPythonScriptTool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings,
                                  inner_tool_parts* made)
{
    if (made == nullptr)
        return E_POINTER;
    *made = {};
    GPPythonScriptTool* tool = nullptr;
    if (GPPythonScriptTool::CreateInstance(owner, outer, &tool) == nullptr || tool == nullptr)
        return E_OUTOFMEMORY;
    IUnknown* inner = tool->GetOwnUnknown();
    HRESULT hr = S_OK;
    try {
        tool->SetStoredName(settings.name);
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    // An empty path is no error: the tool then keeps the toolbox path it was created with.
    if (SUCCEEDED(hr) && !settings.script_path.empty()) {
        unique_bstr path(SysAllocString(settings.script_path.c_str()));
        hr = path.get() != nullptr ? tool->put_ToolboxPath(path.get()) : E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        inner->Release();
        return hr;
    }
    tool->ClearDirtyFlag();
    made->inner = inner;
    made->tool = tool;
    made->background = tool->ToolRunner();
    return S_OK;
}
