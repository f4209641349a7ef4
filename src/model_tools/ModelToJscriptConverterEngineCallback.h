// The JScript text of a model for the Windows script host (see wsh_script_text.h): the script
// makes the geoprocessor object by its ProgID and calls each tool as a method of it with
// positional arguments. There is no footer. Keeps no state between calls.
#pragma once

#include "com/Unknown.h"
#include "vorn_toolbox/model_script_converter.h"

class ModelToJscriptConverterEngineCallback final : public vorn::Unknown, public IModelScriptConverterEngineCallback {
public:
    explicit ModelToJscriptConverterEngineCallback(IUnknown* outer = nullptr) noexcept : Unknown(outer) {}

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"ModelToJscriptConverterEngineCallback"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // Failures as model_script::WshHeaderText and WshProcessText give them.
    STDMETHOD(GetHeaderText)(IGPModelTool* tool, LPCWSTR path, BSTR* text) override;
    STDMETHOD(GetProcessText)(IMdProcess* process, BSTR* text) override;
    // S_OK and null.
    STDMETHOD(GetFooterText)(IGPModelTool* tool, BSTR* text) override;

private:
    ~ModelToJscriptConverterEngineCallback() override = default;
};
