// The Python text of a model for the platform's site package "lumrapy": a header with the
// preamble, the model's environment settings, the toolboxes to import (system toolboxes
// left out), the script parameters and the local variables; then per process its tool call
// with keyword arguments, framed by the process's own environment settings saved and
// restored. There is no footer. Lines end with CR LF.
//
// Keeps no state between calls. One thread at a time.
#pragma once

#include "com/Unknown.h"
#include "vorn_toolbox/model_script_converter.h"

class ModelToPythonConverterEngineCallback final : public vorn::Unknown, public IModelScriptConverterEngineCallback {
public:
    explicit ModelToPythonConverterEngineCallback(IUnknown* outer = nullptr) noexcept : Unknown(outer) {}

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"ModelToPythonConverterEngineCallback"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // E_FAIL when the tool does not answer IGPTool, IDataset and IGPToolImpl or has no
    // model (or the model no settings object); a failed request is returned.
    STDMETHOD(GetHeaderText)(IGPModelTool* tool, LPCWSTR path, BSTR* text) override;
    // E_FAIL for a null process or one that is no element, for a process parameter that is
    // no parameter, a tool without toolbox or IDataset, and a process without tool whose
    // tool name is no dataset name; a failed request is returned.
    STDMETHOD(GetProcessText)(IMdProcess* process, BSTR* text) override;
    // S_OK and null.
    STDMETHOD(GetFooterText)(IGPModelTool* tool, BSTR* text) override;

private:
    ~ModelToPythonConverterEngineCallback() override = default;
};
