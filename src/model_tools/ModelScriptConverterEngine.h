// The engine of the model script converters: it writes a model tool's script file, asking
// its language callback for the text of the header, of each process of the model (in the
// order of the model's element enumeration) and of the footer, and writes each text in UTF-8
// without a byte-order mark. It knows nothing of any language.
//
// The script is written to a temporary file beside the path and renamed over the path only
// when every text was written: a failed conversion removes the temporary and leaves a file
// that was at the path before as it was. A failed write or rename fails the conversion.
//
// Made once per conversion by a converter, which hands it its callback. The callback field
// holds one counted reference (null after construction). One thread at a time.
#pragma once

#include <string_view>

#include "com/Unknown.h"
#include "vorn_toolbox/model_script_converter.h"

class ModelScriptConverterEngine final : public vorn::Unknown,
                                         public IModelScriptConverter,
                                         public IModelScriptConverterEngine {
public:
    explicit ModelScriptConverterEngine(IUnknown* outer = nullptr) noexcept : Unknown(outer) {}

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"ModelScriptConverterEngine"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // ---- IModelScriptConverter ----
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_Caption)(BSTR* caption) override;
    STDMETHOD(get_Description)(BSTR* description) override;
    STDMETHOD(GetFilter)(BSTR* extension, BSTR* filter) override;
    // Also IModelScriptConverterEngine::Convert: E_POINTER for a null tool, E_UNEXPECTED
    // without a callback, E_FAIL without a model or when the file cannot be made, written or
    // renamed into place; a callback's failure, or a failed element request, as it is.
    STDMETHOD(Convert)(IGPModelTool* tool, LPCWSTR path) override;

    // ---- IModelScriptConverterEngine ----
    STDMETHOD(get_Callback)(IModelScriptConverterEngineCallback** callback) override;
    STDMETHOD(putref_Callback)(IModelScriptConverterEngineCallback* callback) override;

private:
    ~ModelScriptConverterEngine() override = default;
    void FinalRelease() override { m_callback = nullptr; }

    com_ptr<IModelScriptConverterEngineCallback> m_callback;
};

namespace model_script {

// A new BSTR of the library's string `id` into *out (E_POINTER for a null out).
HRESULT LoadLibraryText(UINT id, BSTR* out);

// The extension and filter texts into the outs (E_POINTER when either is null).
HRESULT AnswerFilter(std::wstring_view extension, std::wstring_view filter, BSTR* extension_out, BSTR* filter_out);

}  // namespace model_script
