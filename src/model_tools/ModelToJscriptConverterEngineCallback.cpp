/*
 * Produces JScript text by passing jscript_dialect to the shared Windows script host generators.
 * Header and process requests build a wide string first and turn it into a BSTR as the last step,
 * so a failing generator leaves the caller with null. The footer needs no generator.
 */
#include "model_tools/ModelToJscriptConverterEngineCallback.h"

#include <string>

#include "model_tools/model_script_internal.h"
#include "model_tools/wsh_script_text.h"
#include "vorn_toolbox/class_ids.h"

HRESULT ModelToJscriptConverterEngineCallback::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // A null object skips this branch and is left to the base, like every other interface.
    if (object != nullptr && iid == uuidof<IModelScriptConverterEngineCallback>())
        return AnswerInterface(static_cast<IModelScriptConverterEngineCallback*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ModelToJscriptConverterEngineCallback::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_ModelToJscriptConverterEngineCallback;
    return S_OK;
}

STDMETHODIMP ModelToJscriptConverterEngineCallback::GetHeaderText(IGPModelTool* tool, LPCWSTR path, BSTR* text)
{
    // Building the string can throw, and no exception may cross a COM call, hence the guard.
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        std::wstring out;
        RETURN_IF_FAILED(model_script::WshHeaderText(model_script::jscript_dialect, tool, path, out));
        return model_script::AnswerText(out, text);
    });
}

STDMETHODIMP ModelToJscriptConverterEngineCallback::GetProcessText(IMdProcess* process, BSTR* text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        std::wstring out;
        RETURN_IF_FAILED(model_script::WshProcessText(model_script::jscript_dialect, process, out));
        return model_script::AnswerText(out, text);
    });
}

STDMETHODIMP ModelToJscriptConverterEngineCallback::GetFooterText(IGPModelTool*, BSTR* text)
{
    // Nothing below can throw, so there is no guard; the tool is not read and may be null.
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    return S_OK;
}
