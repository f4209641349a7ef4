/*
 * Answers the engine's text requests in VBScript: the shared Windows script host generators do the
 * work, and vbscript_dialect selects the language. The header and process methods share no member
 * state, so neither needs the other to have run. A result becomes a BSTR only after its generation
 * succeeded.
 */
#include "model_tools/ModelToVbscriptConverterEngineCallback.h"

#include <string>

#include "model_tools/model_script_internal.h"
#include "model_tools/wsh_script_text.h"
#include "vorn_toolbox/class_ids.h"

HRESULT ModelToVbscriptConverterEngineCallback::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == uuidof<IModelScriptConverterEngineCallback>())
        return AnswerInterface(static_cast<IModelScriptConverterEngineCallback*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ModelToVbscriptConverterEngineCallback::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_ModelToVbscriptConverterEngineCallback;
    return S_OK;
}

STDMETHODIMP ModelToVbscriptConverterEngineCallback::GetHeaderText(IGPModelTool* tool, LPCWSTR path, BSTR* text)
{
    return com_guard([&]() -> HRESULT {
        // The out pointer is checked and then nulled before any work, so a later failure leaves
        // the caller no stale text to free.
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        std::wstring out;
        RETURN_IF_FAILED(model_script::WshHeaderText(model_script::vbscript_dialect, tool, path, out));
        return model_script::AnswerText(out, text);
    });
}

STDMETHODIMP ModelToVbscriptConverterEngineCallback::GetProcessText(IMdProcess* process, BSTR* text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        std::wstring out;
        RETURN_IF_FAILED(model_script::WshProcessText(model_script::vbscript_dialect, process, out));
        return model_script::AnswerText(out, text);
    });
}

// Needs no guard, since nothing here throws; the tool is ignored and may be null.
STDMETHODIMP ModelToVbscriptConverterEngineCallback::GetFooterText(IGPModelTool*, BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    return S_OK;
}
