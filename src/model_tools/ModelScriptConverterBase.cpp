/*
 * Serves as the common base of the script converters, with all that differs between languages held
 * in a table of texts and class IDs. The display methods and the filter answer from that table,
 * and the constructor uses it to make the language callback. Convert writes nothing itself: it
 * makes an engine, hands it the callback and passes on the engine's result.
 */
#include "model_tools/ModelScriptConverterBase.h"

#include "host/qorebase/Create.h"
#include "model_tools/ModelScriptConverterEngine.h"
#include "platform/result_macros.h"
#include "vorn_toolbox/class_ids.h"

namespace {

constexpr DWORD context_all = 23;

}  // namespace

// Only a reference to `texts` is stored, so the table must outlive the converter. A constructor
// can't return an HRESULT, so a failed creation is kept as a null callback.
ModelScriptConverterBase::ModelScriptConverterBase(IUnknown* outer, const texts& texts) noexcept
    : Unknown(outer), m_texts(texts)
{
    if (FAILED(AfCreateInstance(*texts.callback, nullptr, context_all, uuidof<IModelScriptConverterEngineCallback>(),
                                m_callback.put_void())))
        m_callback = nullptr;
}

HRESULT ModelScriptConverterBase::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == uuidof<IModelScriptConverter>())
        return AnswerInterface(static_cast<IModelScriptConverter*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ModelScriptConverterBase::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = *m_texts.clsid;
    return S_OK;
}

STDMETHODIMP ModelScriptConverterBase::get_Name(BSTR* name) { return model_script::LoadLibraryText(m_texts.name, name); }

STDMETHODIMP ModelScriptConverterBase::get_Caption(BSTR* caption)
{
    return model_script::LoadLibraryText(m_texts.caption, caption);
}

STDMETHODIMP ModelScriptConverterBase::get_Description(BSTR* description)
{
    return model_script::LoadLibraryText(m_texts.description, description);
}

STDMETHODIMP ModelScriptConverterBase::GetFilter(BSTR* extension, BSTR* filter)
{
    return model_script::AnswerFilter(m_texts.extension, m_texts.filter, extension, filter);
}

STDMETHODIMP ModelScriptConverterBase::Convert(IGPModelTool* tool, LPCWSTR path)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        RETURN_HR_IF(E_FAIL, !m_callback);
        com_ptr<IModelScriptConverterEngine> engine;
        if (FAILED(AfCreateInstance(CLSID_ModelScriptConverterEngine, nullptr, context_all,
                                    uuidof<IModelScriptConverterEngine>(), engine.put_void())) ||
            !engine)
            return E_FAIL;
        // The callback must be set before Convert, since the engine answers E_UNEXPECTED without
        // one.
        engine->putref_Callback(m_callback.get());
        const auto converter = com_query<IModelScriptConverter>(engine.get());
        RETURN_HR_IF(E_FAIL, !converter);
        return converter->Convert(tool, path);
    });
}
