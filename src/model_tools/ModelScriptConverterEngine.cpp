/*
 * Writes a model out as a script file, with a callback supplying the text in the target language.
 * Convert asks the callback for a header, then for the text of each process in the order the model
 * lists its elements, then for a footer, and appends each piece as UTF-8. The output goes to a
 * temporary file that takes the target's name only after the last piece is written, so a failed
 * conversion leaves no partial script there. A callback has to be set before Convert is called.
 */
#include "model_tools/ModelScriptConverterEngine.h"

#include <string>

#include "com/library_module.h"
#include "host/model/model_interfaces.h"
#include "host/qorebase/FileSystem.h"
#include "host/qorebase/String.h"
#include "platform/result_macros.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "vorn_toolbox/class_ids.h"

namespace model_script {

// The caller owns the returned string and frees it with SysFreeString.
HRESULT LoadLibraryText(UINT id, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    String text;
    text.LoadStringW(id, vorn::LibraryModule().ResourceModule());
    *out = SysAllocString(text.GetString());
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Hands out both strings or neither: the local owners free whichever one was allocated if the
// other fails, and the outputs stay null.
HRESULT AnswerFilter(std::wstring_view extension, std::wstring_view filter, BSTR* extension_out, BSTR* filter_out)
{
    RETURN_HR_IF(E_POINTER, extension_out == nullptr || filter_out == nullptr);
    *extension_out = nullptr;
    *filter_out = nullptr;
    // A string_view need not end in a NUL, so its length is passed along.
    unique_bstr ext(SysAllocStringLen(extension.data(), static_cast<UINT>(extension.size())));
    unique_bstr text(SysAllocStringLen(filter.data(), static_cast<UINT>(filter.size())));
    RETURN_HR_IF(E_OUTOFMEMORY, ext.get() == nullptr || text.get() == nullptr);
    *extension_out = ext.release();
    *filter_out = text.release();
    return S_OK;
}

}  // namespace model_script

namespace {

// The script file while it is written: a temporary beside the target, removed unless the
// conversion got to the end and renamed it into place.
class script_file {
public:
    bool Create(const std::wstring& target)
    {
        m_target = String(target.c_str());
        return m_file.CreateBeside(m_target, m_temporary);
    }
    ~script_file()
    {
        // Runs on each early return from Convert, as long as Finish has not succeeded. The file is
        // closed before the delete, since an open handle can keep Windows from removing it.
        if (!m_done) {
            m_file.Close();
            File::Delete(m_temporary);
        }
    }
    // The UTF-8 form of `text` up to its first NUL, without a byte-order mark; a null text
    // writes nothing.
    bool WriteUtf8Text(BSTR text)
    {
        if (text == nullptr)
            return true;
        const std::wstring_view wide(text);
        const std::string bytes = text::to_utf8(wide);
        // Empty text succeeds without a write.
        return bytes.empty() || m_file.Write(bytes.data(), bytes.size());
    }
    bool Finish()
    {
        // The close comes first, and its failure prevents the rename. If either step fails, m_done
        // stays false and the destructor removes the temporary file.
        if (!m_file.Close() || !File::Rename(m_temporary, m_target))
            return false;
        m_done = true;
        return true;
    }

private:
    File m_file;
    String m_target;
    String m_temporary;
    bool m_done = false;
};

}  // namespace

HRESULT ModelScriptConverterEngine::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IModelScriptConverter>())
            return AnswerInterface(static_cast<IModelScriptConverter*>(this), object);
        if (iid == uuidof<IModelScriptConverterEngine>())
            return AnswerInterface(static_cast<IModelScriptConverterEngine*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ModelScriptConverterEngine::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_ModelScriptConverterEngine;
    return S_OK;
}

STDMETHODIMP ModelScriptConverterEngine::get_Name(BSTR* name) { return model_script::LoadLibraryText(5006, name); }

STDMETHODIMP ModelScriptConverterEngine::get_Caption(BSTR* caption) { return model_script::LoadLibraryText(5005, caption); }

STDMETHODIMP ModelScriptConverterEngine::get_Description(BSTR* description)
{
    return model_script::LoadLibraryText(5004, description);
}

STDMETHODIMP ModelScriptConverterEngine::GetFilter(BSTR* extension, BSTR* filter)
{
    return model_script::AnswerFilter(L"", L"All files (*.*)|*.*|", extension, filter);
}

STDMETHODIMP ModelScriptConverterEngine::get_Callback(IModelScriptConverterEngineCallback** callback)
{
    RETURN_HR_IF(E_POINTER, callback == nullptr);
    *callback = m_callback.get();
    if (*callback != nullptr)
        (*callback)->AddRef();
    return S_OK;
}

// Null is accepted and clears the callback; Convert then answers E_UNEXPECTED.
STDMETHODIMP ModelScriptConverterEngine::putref_Callback(IModelScriptConverterEngineCallback* callback)
{
    if (callback != m_callback.get())
        m_callback = com_ptr<IModelScriptConverterEngineCallback>(callback);
    return S_OK;
}

STDMETHODIMP ModelScriptConverterEngine::Convert(IGPModelTool* tool, LPCWSTR path)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, !m_callback);
        // The callback stays alive for the whole conversion even if it is replaced meanwhile.
        const com_ptr<IModelScriptConverterEngineCallback> callback = m_callback;

        com_ptr<IUnknown> model;
        // The result is judged by the pointer: a tool without a model ends in E_FAIL before any
        // file is made.
        tool->get_Model(model.put());
        RETURN_HR_IF(E_FAIL, !model);

        script_file file;
        RETURN_HR_IF(E_FAIL, path == nullptr || !file.Create(path));

        unique_bstr header;
        RETURN_IF_FAILED(callback->GetHeaderText(tool, path, header.put()));
        RETURN_HR_IF(E_FAIL, !file.WriteUtf8Text(header.get()));

        com_ptr<IEnumMdElement> elements;
        // A model without IMdModelElements is no error; the script then consists of header and
        // footer only.
        if (const auto all = com_query<IMdModelElements>(model.get()))
            RETURN_IF_FAILED(all->get_Elements(elements.put()));
        if (elements) {
            elements->Reset();
            com_ptr<IMdElement> element;
            while (elements->Next(element.put()) == S_OK && element) {
                // Elements that are not processes, such as variables, add no text of their own.
                const auto process = com_query<IMdProcess>(element.get());
                if (!process)
                    continue;
                unique_bstr text;
                RETURN_IF_FAILED(callback->GetProcessText(process.get(), text.put()));
                RETURN_HR_IF(E_FAIL, !file.WriteUtf8Text(text.get()));
            }
        }

        unique_bstr footer;
        RETURN_IF_FAILED(callback->GetFooterText(tool, footer.put()));
        RETURN_HR_IF(E_FAIL, !file.WriteUtf8Text(footer.get()));
        // Has to stay the last step that can fail, because a successful Finish puts the script in
        // place and turns off the cleanup.
        RETURN_HR_IF(E_FAIL, !file.Finish());
        return S_OK;
    });
}
