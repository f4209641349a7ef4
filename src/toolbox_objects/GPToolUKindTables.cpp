// The zip-based tool object's own script and model tables: each works on the inner tool and
// notes in the change record what the commit must write.
#include <string>

#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/python_hosts.h"
#include "runtime_support/script_protection.h"
#include "toolbox_objects/GPToolU.h"

namespace {

std::wstring_view view_of(BSTR text)
{
    return text != nullptr ? std::wstring_view(text, SysStringLen(text)) : std::wstring_view();
}

HRESULT copy_out(BSTR text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    if (text == nullptr)
        return S_OK;
    *out = SysAllocStringLen(text, SysStringLen(text));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Null equals only null; otherwise the texts compare exactly.
bool same_path(BSTR a, BSTR b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return view_of(a) == view_of(b);
}

}  // namespace

// ---- IGPScriptTool ------------------------------------------------------------------------------

STDMETHODIMP GPToolU::get_ScriptPath(BSTR* path)
{
    RETURN_HR_IF(E_POINTER, path == nullptr);
    *path = nullptr;
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr);
    return copy_out(fields->ScriptPath(), path);
}

STDMETHODIMP GPToolU::put_ScriptPath(BSTR path)
{
    return com_guard([&]() -> HRESULT {
        inner_script_fields* fields = ScriptFields();
        RETURN_HR_IF(E_UNEXPECTED, fields == nullptr);
        const bool differs = !same_path(path, fields->ScriptPath());
        if (differs)
            Record();
        RETURN_HR_IF(E_UNEXPECTED, m_inner_tool->IsDeletedFlagSet());
        if (differs) {
            RETURN_IF_FAILED(fields->SetScriptPath(path));
            fields->MarkDirty();
        }
        return S_OK;
    });
}

STDMETHODIMP GPToolU::putref_ParameterInfo(IArray* parameters)
{
    return com_guard([&]() -> HRESULT {
        Record().parameters = com_ptr<IArray>(parameters);
        return S_OK;
    });
}

STDMETHODIMP GPToolU::get_ObjectArray(IArray** objects)
{
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr || m_inner_tool->IsDeletedFlagSet());
    RETURN_HR_IF(E_POINTER, objects == nullptr);
    *objects = fields->ObjectArray();
    if (*objects != nullptr)
        (*objects)->AddRef();
    return S_OK;
}

STDMETHODIMP GPToolU::putref_ObjectArray(IArray* objects)
{
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr || m_inner_tool->IsDeletedFlagSet());
    fields->SetObjectArray(objects);
    fields->MarkDirty();
    return S_OK;
}

// The object keeps no window setting: nothing is written, nothing is kept.
STDMETHODIMP GPToolU::get_ShowCommandWindow(VARIANT_BOOL*) { return S_OK; }
STDMETHODIMP GPToolU::put_ShowCommandWindow(VARIANT_BOOL) { return S_OK; }

// ---- IGPScriptToolImpl --------------------------------------------------------------------------

STDMETHODIMP GPToolU::get_DebugMode(VARIANT_BOOL* debug)
{
    RETURN_HR_IF(E_POINTER, debug == nullptr);
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr);
    *debug = fields->DebugMode() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPToolU::put_DebugMode(VARIANT_BOOL debug)
{
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr || m_inner_tool->IsDeletedFlagSet());
    fields->SetDebugMode(debug == VARIANT_TRUE);
    return S_OK;
}

STDMETHODIMP GPToolU::ImportScript(BSTR path, BSTR password)
{
    return com_guard([&]() -> HRESULT {
        inner_script_fields* fields = ScriptFields();
        RETURN_HR_IF(E_UNEXPECTED, fields == nullptr);
        // Once the record says the script changed, what it was before no longer matters.
        const bool compare = !(m_changes && m_changes->script_changed);
        const std::wstring before(view_of(fields->EmbeddedScript()));
        RETURN_HR_IF(E_FAIL, !CheckScriptPassword(fields->PasswordText(), password));
        com_ptr<IGPScriptRunner> runner;
        RETURN_IF_FAILED(CreateScriptRunner(runner.put()));
        unique_bstr text;
        RETURN_IF_FAILED(runner->ReadScript(path, text.put()));
        const std::wstring key(view_of(fields->PasswordText()));
        if (key.empty()) {
            RETURN_IF_FAILED(fields->SetEmbeddedScript(text.get() != nullptr ? text.get() : L""));
            RETURN_IF_FAILED(fields->SetPasswordText(L""));
        } else {
            unique_bstr stored;
            RETURN_IF_FAILED(EncryptScriptText(text.get(), stored.put(), key.c_str()));
            RETURN_IF_FAILED(fields->SetEmbeddedScript(stored.get()));
        }
        fields->MarkDirty();
        if (compare && view_of(fields->EmbeddedScript()) != before)
            Record().script_changed = true;
        return S_OK;
    });
}

STDMETHODIMP GPToolU::ExportScript(BSTR path, BSTR password, VARIANT_BOOL keep_embedded)
{
    return com_guard([&]() -> HRESULT {
        const auto impl = com_query<IGPScriptToolImpl>(ScriptFields() != nullptr ? m_inner : nullptr);
        RETURN_HR_IF(E_UNEXPECTED, !impl);
        if (keep_embedded != VARIANT_FALSE)
            Record().script_changed = false;
        return impl->ExportScript(path, password, keep_embedded);
    });
}

STDMETHODIMP GPToolU::get_HasEmbeddedScript(VARIANT_BOOL* embedded)
{
    RETURN_HR_IF(E_POINTER, embedded == nullptr);
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr);
    *embedded = SysStringLen(fields->EmbeddedScript()) > 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPToolU::SetPassword(BSTR old_password, BSTR new_password)
{
    return com_guard([&]() -> HRESULT {
        if (SysStringLen(old_password) == 0 && SysStringLen(new_password) == 0)
            return S_FALSE;
        inner_script_fields* fields = ScriptFields();
        const auto impl = com_query<IGPScriptToolImpl>(fields != nullptr ? m_inner : nullptr);
        RETURN_HR_IF(E_UNEXPECTED, !impl);
        const std::wstring before(view_of(fields->PasswordText()));
        const HRESULT hr = impl->SetPassword(old_password, new_password);
        if (hr == S_OK && view_of(fields->PasswordText()) != before)
            Record().password_changed = true;
        return hr;
    });
}

STDMETHODIMP GPToolU::CheckPassword(BSTR password, VARIANT_BOOL* match)
{
    RETURN_HR_IF(E_POINTER, match == nullptr);
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr);
    *match = CheckScriptPassword(fields->PasswordText(), password) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPToolU::get_EncryptedPassword(BSTR* password)
{
    RETURN_HR_IF(E_POINTER, password == nullptr);
    *password = nullptr;
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr);
    return copy_out(fields->PasswordText(), password);
}

STDMETHODIMP GPToolU::get_EncryptedScript(BSTR* script)
{
    RETURN_HR_IF(E_POINTER, script == nullptr);
    *script = nullptr;
    inner_script_fields* fields = ScriptFields();
    RETURN_HR_IF(E_UNEXPECTED, fields == nullptr);
    return copy_out(fields->EmbeddedScript(), script);
}

STDMETHODIMP GPToolU::RunScriptInHost(BSTR folder, VARIANT_BOOL first, VARIANT_BOOL second, ITrackCancel* cancel,
                                      IArray** results, BSTR* script_location)
{
    return com_guard([&]() -> HRESULT {
        const auto impl = com_query<IGPScriptToolImpl>(ScriptFields() != nullptr ? m_inner : nullptr);
        RETURN_HR_IF(E_UNEXPECTED, !impl);
        return impl->RunScriptInHost(folder, first, second, cancel, results, script_location);
    });
}

STDMETHODIMP GPToolU::RewriteScriptFile(BSTR target, VARIANT_BOOL first, VARIANT_BOOL second)
{
    return com_guard([&]() -> HRESULT {
        const auto impl = com_query<IGPScriptToolImpl>(ScriptFields() != nullptr ? m_inner : nullptr);
        RETURN_HR_IF(E_UNEXPECTED, !impl);
        return impl->RewriteScriptFile(target, first, second);
    });
}

STDMETHODIMP GPToolU::InspectScript(VARIANT* value)
{
    return com_guard([&]() -> HRESULT {
        const auto impl = com_query<IGPScriptToolImpl>(ScriptFields() != nullptr ? m_inner : nullptr);
        RETURN_HR_IF(E_UNEXPECTED, !impl);
        return impl->InspectScript(value);
    });
}

// ---- IGPModelTool -------------------------------------------------------------------------------
// The inner model tool's own operations, with the parameter edits noted in the record: every
// one of them makes the inner tool's parameter array (the same object) the pending one.

namespace {

com_ptr<IGPModelTool> inner_model(IUnknown* inner, const utbx::tool_content_view* content)
{
    if (inner == nullptr || content == nullptr || content->type != lib_utbx::model_tool_kind)
        return {};
    return com_query<IGPModelTool>(inner);
}

}  // namespace

STDMETHODIMP GPToolU::get_Model(IUnknown** model)
{
    const auto tool = inner_model(m_inner, m_content);
    RETURN_HR_IF(E_UNEXPECTED, !tool);
    return tool->get_Model(model);
}

STDMETHODIMP GPToolU::putref_Model(IUnknown* model)
{
    const auto tool = inner_model(m_inner, m_content);
    RETURN_HR_IF(E_UNEXPECTED, !tool);
    return tool->putref_Model(model);
}

STDMETHODIMP GPToolU::get_ModelDiagram(IUnknown** diagram)
{
    RETURN_HR_IF(E_POINTER, diagram == nullptr);
    *diagram = nullptr;
    const auto tool = inner_model(m_inner, m_content);
    RETURN_HR_IF(E_UNEXPECTED, !tool);
    return tool->get_ModelDiagram(diagram);
}

STDMETHODIMP GPToolU::putref_ModelDiagram(IUnknown* diagram)
{
    const auto tool = inner_model(m_inner, m_content);
    RETURN_HR_IF(E_UNEXPECTED, !tool || m_inner_tool->IsDeletedFlagSet());
    return tool->putref_ModelDiagram(diagram);
}

STDMETHODIMP GPToolU::AddParameter(BSTR variable_name)
{
    return com_guard([&]() -> HRESULT {
        const auto tool = inner_model(m_inner, m_content);
        RETURN_HR_IF(E_UNEXPECTED, !tool);
        const HRESULT hr = tool->AddParameter(variable_name);
        if (FAILED(hr))
            return hr;
        PendInnerParameters(false);
        return hr;
    });
}

STDMETHODIMP GPToolU::RemoveParameter(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        const auto tool = inner_model(m_inner, m_content);
        RETURN_HR_IF(E_UNEXPECTED, !tool);
        // S_FALSE for an unknown name: nothing was removed, nothing is pending.
        const HRESULT hr = tool->RemoveParameter(name);
        if (hr != S_OK)
            return hr;
        PendInnerParameters(false);
        return S_OK;
    });
}

STDMETHODIMP GPToolU::GetParameter(BSTR name, IGPParameter** parameter)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, SysStringLen(name) == 0);
        if (m_changes && !m_changes->parameters) {
            if (parameter_entry* entry = FindParameter(view_of(name))) {
                RETURN_HR_IF(E_POINTER, parameter == nullptr);
                return entry->parameter.copy_to(parameter);
            }
        }
        const auto tool = inner_model(m_inner, m_content);
        RETURN_HR_IF(E_UNEXPECTED, !tool);
        return tool->GetParameter(name, parameter);
    });
}

STDMETHODIMP GPToolU::RebuildParameters()
{
    return com_guard([&]() -> HRESULT {
        const auto tool = inner_model(m_inner, m_content);
        RETURN_HR_IF(E_UNEXPECTED, !tool);
        const HRESULT hr = tool->RebuildParameters();
        if (FAILED(hr))
            return hr;
        PendInnerParameters(true);
        return hr;
    });
}

STDMETHODIMP GPToolU::RenameParameter(BSTR old_name, BSTR new_name)
{
    return com_guard([&]() -> HRESULT {
        const auto tool = inner_model(m_inner, m_content);
        RETURN_HR_IF(E_UNEXPECTED, !tool);
        PendInnerParameters(false);
        return tool->RenameParameter(old_name, new_name);
    });
}

STDMETHODIMP GPToolU::ClearParameters()
{
    return com_guard([&]() -> HRESULT {
        const auto tool = inner_model(m_inner, m_content);
        RETURN_HR_IF(E_UNEXPECTED, !tool || m_inner_tool->IsDeletedFlagSet());
        const HRESULT hr = tool->ClearParameters();
        if (SUCCEEDED(hr))
            PendInnerParameters(true);
        return hr;
    });
}

STDMETHODIMP GPToolU::UpdateFlaggedVariables()
{
    const auto tool = inner_model(m_inner, m_content);
    RETURN_HR_IF(E_UNEXPECTED, !tool);
    return tool->UpdateFlaggedVariables();
}

STDMETHODIMP GPToolU::GetFlaggedVariables(IUnknown** variables)
{
    const auto tool = inner_model(m_inner, m_content);
    RETURN_HR_IF(E_UNEXPECTED, !tool);
    return tool->GetFlaggedVariables(variables);
}
