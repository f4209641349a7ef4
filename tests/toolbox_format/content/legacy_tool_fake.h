// A tool object of another toolbox kind, as the import sees it: IGPTool with the fields a
// test sets, the server and Python script interfaces, a model export helper that records its
// calls, and its metadata when a test gives it. The function, script and model interfaces (and the property set) come from an
// inner fake_tool, to which the queries for them are handed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/core_interfaces_pending.h"
#include "script_tools/GPPythonScriptTool.h"
#include "server_tools/server_tool_interfaces.h"
#include "fake_tool_object.h"

namespace content_test {

// The tool object's header undefines its own macro at its end, so this one is needed here, and it
// is undefined below in the same way.
#define LEGACY_NOTIMPL(signature) \
    STDMETHODIMP signature override { return E_NOTIMPL; }

// The legacy toolbox a tool lies in, as far as the import asks it: its file's path.
class legacy_toolbox final : public fake_object<IWerkbin> {
public:
    // In the initialiser the outer `path` is the member and the inner one the parameter, so the
    // argument is moved into the field.
    explicit legacy_toolbox(std::wstring path) : path(std::move(path)) {}
    STDMETHODIMP get_PathName(BSTR* out) override { return give_text(path, out); }
    LEGACY_NOTIMPL(get_Alias(BSTR*))
    LEGACY_NOTIMPL(get_ToolNames(IEnumGPToolName**))
    LEGACY_NOTIMPL(get_Tools(IEnumGPTool**))
    LEGACY_NOTIMPL(OpenTool(BSTR, IGPTool**))
    LEGACY_NOTIMPL(get_IsDeleted(VARIANT_BOOL*))
    LEGACY_NOTIMPL(get_CanEdit(VARIANT_BOOL*))
    LEGACY_NOTIMPL(CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool**))
    LEGACY_NOTIMPL(put_Alias(BSTR))
    LEGACY_NOTIMPL(get_HelpFile(BSTR*))
    LEGACY_NOTIMPL(get_HelpContext(LONG*))
    LEGACY_NOTIMPL(SetHelp(BSTR, LONG))

    std::wstring path;
};

// Two objects act as one tool. Names, kind, help and server fields are set on this object;
// function, script, model and property state is set on `inner`. An interface reached through
// `inner` counts its references there, and further queries on it are answered from the inner
// tool's fields.
class legacy_tool final
    : public fake_object<IGPTool, IGPServerTool, IGPPythonScriptTool, IGPModelToolPrivateExportHelper, IMetadata> {
public:
    // The creation reference of the inner tool is kept until the destructor releases it.
    legacy_tool() : inner(*new fake_tool) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // These seven interfaces are not bases of this class, so the base query could not answer
        // them.
        if (iid == uuidof<IGPFunctionTool>() || iid == uuidof<IGPScriptTool>() || iid == uuidof<IGPScriptTool2>() ||
            iid == uuidof<IGPScriptToolImpl>() || iid == uuidof<IGPModelTool>() ||
            iid == uuidof<IGPModelToolImpl>() || iid == uuidof<IPropertySet>()) {
            // The out pointer is set to null along with the error, as COM asks of a failed query.
            if (!kind_interfaces) {
                *object = nullptr;
                return E_NOINTERFACE;
            }
            return inner.QueryInterface(iid, object);
        }
        // Both interfaces are bases here and the base class would hand them out, so they have to
        // be refused before the call below. The metadata interface exists only once a test has
        // given a property set.
        if ((iid == uuidof<IGPModelToolPrivateExportHelper>() && !export_helper) ||
            (iid == uuidof<IMetadata>() && !metadata)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        // The server and Python script interfaces are implemented by this class, yet they follow
        // the same switch as the inner ones. With it off, IGPTool is still answered.
        if ((iid == uuidof<IGPServerTool>() || iid == uuidof<IGPPythonScriptTool>()) && !kind_interfaces) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return fake_object::QueryInterface(iid, object);
    }

    // ---- IGPTool
    STDMETHODIMP get_Name(BSTR* out) override { return give_text(name, out); }
    STDMETHODIMP get_DisplayName(BSTR* out) override { return give_text(display_name, out); }
    // The hook runs before the text is built, so a change it makes to `description` already shows
    // in this answer. It runs again on each further query for the description.
    STDMETHODIMP get_Description(BSTR* out) override
    {
        if (during_conversion)
            during_conversion();
        return give_text(description, out);
    }
    STDMETHODIMP get_Category(BSTR* out) override { return give_text(category, out); }
    STDMETHODIMP get_ToolType(LONG* out) override
    {
        *out = kind;
        return S_OK;
    }
    STDMETHODIMP get_IsValid(VARIANT_BOOL* out) override
    {
        *out = valid ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP get_HelpContext(LONG* out) override
    {
        *out = help_context;
        return S_OK;
    }
    // Answers success without a list, so a caller has to cope with null here. The inner tool's
    // `parameters` are not consulted.
    STDMETHODIMP get_ParameterInfo(IArray** out) override
    {
        *out = nullptr;
        return S_OK;
    }
    // The toolbox of `toolbox_path`, or none when it is empty.
    STDMETHODIMP get_Toolbox(IWerkbin** out) override
    {
        *out = toolbox_path.empty() ? nullptr : new legacy_toolbox(toolbox_path);
        // The creation reference of the new toolbox passes to the caller, so no AddRef is needed.
        // Each call makes another object, and two answers cannot be compared by pointer.
        return S_OK;
    }
    LEGACY_NOTIMPL(put_Name(BSTR))
    LEGACY_NOTIMPL(put_DisplayName(BSTR))
    LEGACY_NOTIMPL(put_Description(BSTR))
    LEGACY_NOTIMPL(put_Category(BSTR))
    LEGACY_NOTIMPL(get_IsDeleted(VARIANT_BOOL*))
    LEGACY_NOTIMPL(get_CanEdit(VARIANT_BOOL*))
    LEGACY_NOTIMPL(get_KindFlag(LONG*))
    LEGACY_NOTIMPL(get_KindObject(IUnknown**))
    LEGACY_NOTIMPL(CommitToToolbox())
    LEGACY_NOTIMPL(Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages**))
    LEGACY_NOTIMPL(Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*))
    LEGACY_NOTIMPL(ReservedOperation())
    LEGACY_NOTIMPL(GetOutputLayerFile(IGPParameter*, IUnknown**))
    LEGACY_NOTIMPL(get_PathName(BSTR*))
    LEGACY_NOTIMPL(get_RelativePaths(VARIANT_BOOL*))
    LEGACY_NOTIMPL(put_RelativePaths(VARIANT_BOOL))
    LEGACY_NOTIMPL(get_HelpFile(BSTR*))
    LEGACY_NOTIMPL(put_HelpFile(BSTR))
    LEGACY_NOTIMPL(put_HelpContext(LONG))

    // ---- IGPServerTool (the calls are recorded in order)
    STDMETHODIMP get_ToolName(BSTR* out) override { return server_text(L"toolname", out); }
    STDMETHODIMP get_Machine(BSTR* out) override { return server_text(L"machine", out); }
    // The field keys differ from the method names: this one is "uri", the user name is "user" and
    // the password "pw". The same keys fill `server_fields` and appear in `calls`.
    STDMETHODIMP get_URL(BSTR* out) override { return server_text(L"uri", out); }
    STDMETHODIMP get_UserName(BSTR* out) override { return server_text(L"user", out); }
    STDMETHODIMP get_Password(BSTR* out) override { return server_text(L"pw", out); }
    STDMETHODIMP get_ServerName(BSTR* out) override { return server_text(L"server", out); }
    LEGACY_NOTIMPL(put_ToolName(BSTR))
    LEGACY_NOTIMPL(put_Machine(BSTR))
    LEGACY_NOTIMPL(put_URL(BSTR))
    LEGACY_NOTIMPL(put_UserName(BSTR))
    LEGACY_NOTIMPL(put_Password(BSTR))
    LEGACY_NOTIMPL(put_ServerName(BSTR))
    LEGACY_NOTIMPL(Connect())
    LEGACY_NOTIMPL(GetResults(IArray**))
    LEGACY_NOTIMPL(get_JobID(BSTR*))
    LEGACY_NOTIMPL(put_JobID(BSTR))
    LEGACY_NOTIMPL(GetJobMessages(IGPMessages**))
    LEGACY_NOTIMPL(GetJobStatus(LONG*))
    LEGACY_NOTIMPL(CancelJob())
    LEGACY_NOTIMPL(Reserved())
    LEGACY_NOTIMPL(get_HasJob(VARIANT_BOOL*))
    LEGACY_NOTIMPL(get_RunCompleted(VARIANT_BOOL*))
    LEGACY_NOTIMPL(get_WaitForResult(VARIANT_BOOL*))
    LEGACY_NOTIMPL(put_WaitForResult(VARIANT_BOOL))
    LEGACY_NOTIMPL(GetMapImageURL(IUnknown*, LONG, LONG, LONG, BSTR*))
    LEGACY_NOTIMPL(GetMapServerLayer(IUnknown**))
    LEGACY_NOTIMPL(get_ResultMapServerName(BSTR*))
    LEGACY_NOTIMPL(GetConnectionObjects(IUnknown**, IUnknown**, IUnknown**))
    LEGACY_NOTIMPL(GetToolInfoProperty(IUnknown**))

    // ---- IGPPythonScriptTool
    LEGACY_NOTIMPL(get_ToolboxPath(BSTR*))
    LEGACY_NOTIMPL(put_ToolboxPath(BSTR))
    LEGACY_NOTIMPL(get_ShowCommandWindow(VARIANT_BOOL*))
    LEGACY_NOTIMPL(put_ShowCommandWindow(VARIANT_BOOL))
    LEGACY_NOTIMPL(GetSymbologyLayer(BSTR, BSTR*))
    LEGACY_NOTIMPL(SetSymbologyLayer(BSTR, BSTR))
    LEGACY_NOTIMPL(SetLoadStatus(VARIANT_BOOL, BSTR))
    LEGACY_NOTIMPL(get_LoadMessage(BSTR*))
    LEGACY_NOTIMPL(get_KeepsOutputs(VARIANT_BOOL*))

    // ---- IGPModelToolPrivateExportHelper
    STDMETHODIMP BuildExportTextForSave(IUnknown*, LONG version, BSTR* text) override
    {
        // Version 3 is recorded as "build 3". The two interface pointers of the helper's methods
        // are not recorded.
        calls.push_back(L"build " + std::to_wstring(version));
        // The text does not depend on the model or the version, so handing it back with version 3
        // records "apply 3 v1:7=42".
        return give_text(L"v1:7=42", text);
    }
    STDMETHODIMP ApplyExportTextAfterLoad(IUnknown*, LONG version, BSTR text) override
    {
        calls.push_back(L"apply " + std::to_wstring(version) + L" " + take_text(text));
        return S_OK;
    }

    // ---- IMetadata
    STDMETHODIMP get_Metadata(IPropertySet** out) override { return metadata.copy_to(out); }
    LEGACY_NOTIMPL(put_Metadata(IPropertySet*))
    LEGACY_NOTIMPL(Synchronize(LONG, LONG))

    fake_tool& inner;
    com_ptr<IPropertySet> metadata;  // answered through IMetadata when set
    std::wstring toolbox_path;       // the path of the tool's toolbox file; empty for none
    // Run when the conversion asks for the description: what else happens meanwhile.
    std::function<void()> during_conversion;
    std::wstring name = L"Buffer";
    std::wstring display_name = L"Buffer";
    std::wstring description = L"Buffers features";
    std::wstring category;
    // Reported as it stands by get_ToolType; it does not steer QueryInterface, which goes by the
    // switches below.
    LONG kind = 1;
    bool valid = true;
    LONG help_context = 0;
    // Off hides nine interfaces at once: the seven of the inner tool plus the server and Python
    // script ones.
    bool kind_interfaces = true;
    // Off makes the query for the export helper fail, so neither of its methods can be reached
    // that way.
    bool export_helper = true;
    // Keyed by the short names that the server getters pass to server_text. A field left out reads
    // as an empty text.
    std::map<std::wstring, std::wstring> server_fields;
    // One list for the server getters and the export helper, so the order between the two kinds of
    // call can be checked as well.
    std::vector<std::wstring> calls;

private:
    // Drops only this object's share: an interface a caller still holds on the inner tool keeps
    // that one alive.
    ~legacy_tool() override { inner.Release(); }

    HRESULT server_text(const std::wstring& field, BSTR* out)
    {
        // Recorded before the lookup, so asking for a field that no test has set leaves a trace
        // too.
        calls.push_back(field);
        const auto it = server_fields.find(field);
        // A missing field succeeds with an allocated empty BSTR, not with null or an error.
        return give_text(it == server_fields.end() ? std::wstring() : it->second, out);
    }
};

#undef LEGACY_NOTIMPL

}  // namespace content_test
