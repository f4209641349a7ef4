// What the three model script converters share: the texts for display, the file filter,
// the language callback made at construction and the conversion through a new engine.
//
// The callback field holds one counted reference, or null when the callback could not be
// made; Convert then answers E_FAIL and makes no file. Each conversion uses an engine of its
// own, released when it ends. One thread at a time.
#pragma once

#include "com/Unknown.h"
#include "vorn_toolbox/model_script_converter.h"

class ModelScriptConverterBase : public vorn::Unknown, public IModelScriptConverter {
public:
    struct texts {
        const CLSID* clsid;          // the converter's own
        const CLSID* callback;       // the class of its language callback
        UINT name, caption, description;
        const wchar_t* extension;
        const wchar_t* filter;
    };

    VORN_FORWARD_IUNKNOWN()
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT GetClassID(CLSID* clsid) override;

    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_Caption)(BSTR* caption) override;
    STDMETHOD(get_Description)(BSTR* description) override;
    STDMETHOD(GetFilter)(BSTR* extension, BSTR* filter) override;
    // E_POINTER for a null tool; E_FAIL without a callback or when no engine can be made;
    // otherwise the engine's answer.
    STDMETHOD(Convert)(IGPModelTool* tool, LPCWSTR path) override;

protected:
    ModelScriptConverterBase(IUnknown* outer, const texts& texts) noexcept;
    ~ModelScriptConverterBase() override = default;
    void FinalRelease() override { m_callback = nullptr; }

private:
    const texts& m_texts;
    com_ptr<IModelScriptConverterEngineCallback> m_callback;
};
