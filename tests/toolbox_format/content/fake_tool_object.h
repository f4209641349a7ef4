// A stand-in for the tool object of a zip-based toolbox, as the tool save sees it: it hands
// out a content handle through the private identifier and answers the tool, function,
// script and model interfaces and a property set from plain fields the test sets. Calls that
// hand state back (the new script references, the cleared changed flags) are recorded.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "host/framework/toolbox_interfaces.h"
#include "platform/objidl.h"
#include "platform/unique_any.h"
#include "runtime_support/fakes.h"
#include "runtime_support/zip_tool_records.h"

namespace content_test {

using runtime_test::fake_object;

// The parentheses of the parameter list shield its commas, so a whole signature passes as one
// macro argument. A method stubbed this way fails with E_NOTIMPL and leaves its out parameters
// untouched.
#define FAKE_NOTIMPL(signature) \
    STDMETHODIMP signature override { return E_NOTIMPL; }

// Hands out a newly allocated BSTR that the caller has to free. The length is passed explicitly,
// so embedded nulls survive, and an empty text gives a non-null BSTR of length 0. A getter that
// wants to answer "no text" must therefore return null itself instead of calling this.
inline HRESULT give_text(const std::wstring& text, BSTR* out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // SysAllocStringLen reports a failed allocation only by returning null.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Reads without freeing, so the BSTR stays with whoever passed it. A null BSTR and an empty one
// both give an empty string, and SysStringLen keeps text that follows an embedded null.
inline std::wstring take_text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

// A function object with a class identifier.
class fake_function final : public fake_object<IGPFunction, IPersist> {
public:
    explicit fake_function(const CLSID& clsid) : m_clsid(clsid) {}
    // The class identifier is the one thing this function object answers; asking it for its name,
    // parameters or execution fails with E_NOTIMPL.
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = m_clsid;
        return S_OK;
    }
    FAKE_NOTIMPL(get_Name(BSTR*))
    FAKE_NOTIMPL(get_DisplayName(BSTR*))
    FAKE_NOTIMPL(get_ParameterInfo(IArray**))
    FAKE_NOTIMPL(get_KindObject(IUnknown**))
    FAKE_NOTIMPL(get_FullName(IName**))
    FAKE_NOTIMPL(get_HelpFile(BSTR*))
    FAKE_NOTIMPL(get_HelpContext(LONG*))
    FAKE_NOTIMPL(get_MetadataFile(BSTR*))
    FAKE_NOTIMPL(IsLicensed(VARIANT_BOOL*))
    FAKE_NOTIMPL(GetRenderer(IGPParameter*, VARIANT*))
    FAKE_NOTIMPL(Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages**))
    FAKE_NOTIMPL(Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*))

private:
    CLSID m_clsid;
};

// A model or diagram of the model component: a changed flag, and for the diagram IsDirty.
class fake_model_part final : public fake_object<IMdChangedFlag, IPersistStream> {
public:
    // VARIANT_FALSE records the clearing and also makes IsDirty answer S_FALSE. Another value
    // resets `cleared` but leaves `dirty` as it was, so put_Changed(VARIANT_TRUE) does not make
    // the part dirty; a test sets that field directly.
    STDMETHODIMP put_Changed(VARIANT_BOOL changed) override
    {
        cleared = changed == VARIANT_FALSE;
        if (cleared)
            dirty = false;
        return S_OK;
    }
    // Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED would hold
    // for a part without changes too.
    STDMETHODIMP IsDirty() override { return dirty ? S_OK : S_FALSE; }
    FAKE_NOTIMPL(GetClassID(CLSID*))
    FAKE_NOTIMPL(Load(IStream*))
    FAKE_NOTIMPL(Save(IStream*, BOOL))
    FAKE_NOTIMPL(GetSizeMax(ULARGE_INTEGER*))

    bool dirty = false;
    // Reflects the last put_Changed call, not whether the flag was ever cleared: VARIANT_FALSE
    // followed by VARIANT_TRUE leaves it false.
    bool cleared = false;
};

// Lives on the heap under reference counting: the private destructor rules out a local variable or
// a plain delete, so whoever writes `new fake_tool` ends it with Release. The fields are public
// and are read at call time, so a test may change them between two saves.
class fake_tool final : public fake_object<IGPTool, IGPFunctionTool, IPropertySet, IGPScriptTool, IGPScriptTool2,
                                           IGPScriptToolImpl, IGPModelTool, IGPModelToolImpl> {
public:
    // The private identifier is caught before the base class sees it. What comes back is the raw
    // `handle`, not a counted interface pointer, so no reference is added and the caller has none
    // to release. A null handle answers E_NOINTERFACE, as a tool without the private identifier
    // would.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_tool_content_handle && object != nullptr) {
            *object = handle;
            return handle != nullptr ? S_OK : E_NOINTERFACE;
        }
        return fake_object::QueryInterface(iid, object);
    }

    // ---- IGPTool
    STDMETHODIMP get_DisplayName(BSTR* name) override { return give_text(display_name, name); }
    STDMETHODIMP get_Description(BSTR* text) override
    {
        // An unset description gives S_OK with a null BSTR, while one set to an empty text gives
        // an allocated BSTR of length 0, so a test can produce either case.
        if (!description) {
            *text = nullptr;
            return S_OK;
        }
        return give_text(*description, text);
    }
    STDMETHODIMP get_HelpContext(LONG* context) override
    {
        *context = help_context;
        return S_OK;
    }
    // The list is handed out with a reference of its own. `parameters_changed` alters only the
    // return code: the list is still delivered with S_FALSE. An empty `parameters` gives a null
    // list, also without an error.
    STDMETHODIMP get_ParameterInfo(IArray** list) override
    {
        *list = parameters.get();
        if (*list != nullptr)
            (*list)->AddRef();
        return parameters_changed ? S_FALSE : S_OK;
    }
    FAKE_NOTIMPL(get_Name(BSTR*))
    FAKE_NOTIMPL(put_Name(BSTR))
    FAKE_NOTIMPL(put_DisplayName(BSTR))
    FAKE_NOTIMPL(put_Description(BSTR))
    FAKE_NOTIMPL(get_Category(BSTR*))
    FAKE_NOTIMPL(put_Category(BSTR))
    FAKE_NOTIMPL(get_Toolbox(IWerkbin**))
    FAKE_NOTIMPL(get_ToolType(LONG*))
    FAKE_NOTIMPL(get_IsValid(VARIANT_BOOL*))
    FAKE_NOTIMPL(get_IsDeleted(VARIANT_BOOL*))
    FAKE_NOTIMPL(get_CanEdit(VARIANT_BOOL*))
    FAKE_NOTIMPL(get_KindFlag(LONG*))
    FAKE_NOTIMPL(get_KindObject(IUnknown**))
    FAKE_NOTIMPL(CommitToToolbox())
    FAKE_NOTIMPL(Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages**))
    FAKE_NOTIMPL(Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*))
    FAKE_NOTIMPL(ReservedOperation())
    FAKE_NOTIMPL(GetOutputLayerFile(IGPParameter*, IUnknown**))
    FAKE_NOTIMPL(get_PathName(BSTR*))
    FAKE_NOTIMPL(get_RelativePaths(VARIANT_BOOL*))
    FAKE_NOTIMPL(put_RelativePaths(VARIANT_BOOL))
    FAKE_NOTIMPL(get_HelpFile(BSTR*))
    FAKE_NOTIMPL(put_HelpFile(BSTR))
    FAKE_NOTIMPL(put_HelpContext(LONG))

    // ---- IGPFunctionTool
    STDMETHODIMP get_Function(IGPFunction** out) override
    {
        *out = function.get();
        // get() lends the pointer without counting it, so the reference the caller will release is
        // added here. A tool without a function answers null and S_OK.
        if (*out != nullptr)
            (*out)->AddRef();
        return S_OK;
    }
    FAKE_NOTIMPL(put_Function(IGPFunction*))

    // ---- IPropertySet
    STDMETHODIMP GetProperty(BSTR name, VARIANT* value) override
    {
        // Must come before the lookup and the copy: VariantCopy first clears its destination,
        // which on uninitialised memory could free a garbage pointer. It also leaves an unknown
        // name with an empty variant beside E_FAIL.
        VariantInit(value);
        const auto it = properties.find(take_text(name));
        if (it == properties.end())
            return E_FAIL;
        // Copying duplicates a text value, so the caller may clear its variant while the map keeps
        // its own BSTR.
        return VariantCopy(value, &it->second);
    }
    FAKE_NOTIMPL(get_Count(LONG*))
    FAKE_NOTIMPL(GetProperties(VARIANT, VARIANT*))
    FAKE_NOTIMPL(SetProperty(BSTR, VARIANT))
    FAKE_NOTIMPL(SetProperties(VARIANT, VARIANT))
    FAKE_NOTIMPL(IsEqual(IPropertySet*, VARIANT_BOOL*))
    FAKE_NOTIMPL(GetAllProperties(VARIANT*, VARIANT*))
    FAKE_NOTIMPL(RemoveProperty(BSTR))

    // Sets a boolean or text property.
    void set_property(const std::wstring& name, bool value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BOOL;
        // VARIANT_TRUE is -1 and not 1, hence the explicit mapping from bool.
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        properties[name] = v;
    }
    // Pass a std::wstring as the text. A bare literal such as L"abc" would convert to bool and
    // choose the overload above.
    void set_property(const std::wstring& name, const std::wstring& text)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        // The index operator creates a missing entry zeroed, which is a valid empty variant, so
        // clearing works for a new name as well as an old one. Setting the same name twice frees
        // the first text here.
        VariantClear(&properties[name]);
        // The map entry takes over the BSTR, so `v` must not be cleared afterwards.
        properties[name] = v;
    }

    // The value is cleared before the erase because VARIANT has no destructor to free its text. A
    // name that is not there is ignored; afterwards GetProperty answers E_FAIL for it.
    void remove_property(const std::wstring& name)
    {
        if (const auto it = properties.find(name); it != properties.end()) {
            VariantClear(&it->second);
            properties.erase(it);
        }
    }

    // ---- IGPScriptTool
    STDMETHODIMP get_ScriptPath(BSTR* path) override
    {
        // No path at all answers S_OK with null. Once put_ScriptPath has run, even with a null
        // BSTR, the path counts as set and an empty text is given instead.
        if (!script_path) {
            *path = nullptr;
            return S_OK;
        }
        return give_text(*script_path, path);
    }
    // Replaces the path that get_ScriptPath answers and counts the call even when the text is
    // unchanged.
    STDMETHODIMP put_ScriptPath(BSTR path) override
    {
        script_path = take_text(path);
        ++script_path_sets;
        return S_OK;
    }
    FAKE_NOTIMPL(putref_ParameterInfo(IArray*))
    FAKE_NOTIMPL(get_ObjectArray(IArray**))
    FAKE_NOTIMPL(putref_ObjectArray(IArray*))
    FAKE_NOTIMPL(get_ShowCommandWindow(VARIANT_BOOL*))
    FAKE_NOTIMPL(put_ShowCommandWindow(VARIANT_BOOL))

    // ---- IGPScriptTool2
    STDMETHODIMP get_ValidationCode(BSTR* code) override { return give_text(validation_code, code); }
    // Works like put_ScriptPath: the new code is what the getter answers next, and each call is
    // counted.
    STDMETHODIMP put_ValidationCode(BSTR code) override
    {
        validation_code = take_text(code);
        ++validation_sets;
        return S_OK;
    }
    FAKE_NOTIMPL(get_RunInProcess(VARIANT_BOOL*))
    FAKE_NOTIMPL(put_RunInProcess(VARIANT_BOOL))
    FAKE_NOTIMPL(InitializeParameters(BSTR*))
    FAKE_NOTIMPL(get_HostValue1(LONG*))
    FAKE_NOTIMPL(put_HostValue1(LONG))
    FAKE_NOTIMPL(get_HostValue2(LONG*))
    FAKE_NOTIMPL(put_HostValue2(LONG))
    FAKE_NOTIMPL(get_HostFlag1(VARIANT_BOOL*))
    FAKE_NOTIMPL(put_HostFlag1(VARIANT_BOOL))
    FAKE_NOTIMPL(get_HostFlag2(VARIANT_BOOL*))
    FAKE_NOTIMPL(put_HostFlag2(VARIANT_BOOL))
    FAKE_NOTIMPL(GetSymbologyLayer(BSTR, BSTR*))
    FAKE_NOTIMPL(SetSymbologyLayer(BSTR, BSTR))

    // ---- IGPScriptToolImpl
    STDMETHODIMP get_HasEmbeddedScript(VARIANT_BOOL* embedded) override
    {
        *embedded = has_embedded_script ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP get_EncryptedPassword(BSTR* text) override { return give_text(script_password, text); }
    FAKE_NOTIMPL(get_DebugMode(VARIANT_BOOL*))
    FAKE_NOTIMPL(put_DebugMode(VARIANT_BOOL))
    FAKE_NOTIMPL(ImportScript(BSTR, BSTR))
    FAKE_NOTIMPL(ExportScript(BSTR, BSTR, VARIANT_BOOL))
    FAKE_NOTIMPL(SetPassword(BSTR, BSTR))
    FAKE_NOTIMPL(CheckPassword(BSTR, VARIANT_BOOL*))
    STDMETHODIMP get_EncryptedScript(BSTR* text) override { return give_text(encrypted_script, text); }
    FAKE_NOTIMPL(RunScriptInHost(BSTR, VARIANT_BOOL, VARIANT_BOOL, ITrackCancel*, IArray**, BSTR*))
    FAKE_NOTIMPL(RewriteScriptFile(BSTR, VARIANT_BOOL, VARIANT_BOOL))
    FAKE_NOTIMPL(InspectScript(VARIANT*))

    // ---- IGPModelTool
    STDMETHODIMP get_Model(IUnknown** out) override
    {
        // A component's model wins over the built-in part. The part goes out with an added
        // reference, while the tool keeps the first one until its destructor.
        if (model_object)
            return model_object.copy_to(out);
        *out = model.unknown();
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHODIMP get_ModelDiagram(IUnknown** out) override
    {
        // `diagram_object` is looked at first, so it wins even when `no_diagram` is set. With only
        // `no_diagram`, the caller gets null and S_OK: a missing diagram is not an error.
        if (diagram_object || no_diagram) {
            *out = nullptr;
            return diagram_object ? diagram_object.copy_to(out) : S_OK;
        }
        *out = diagram.unknown();
        (*out)->AddRef();
        return S_OK;
    }
    FAKE_NOTIMPL(putref_Model(IUnknown*))
    FAKE_NOTIMPL(putref_ModelDiagram(IUnknown*))
    FAKE_NOTIMPL(AddParameter(BSTR))
    FAKE_NOTIMPL(RemoveParameter(BSTR))
    FAKE_NOTIMPL(GetParameter(BSTR, IGPParameter**))
    FAKE_NOTIMPL(RebuildParameters())
    FAKE_NOTIMPL(RenameParameter(BSTR, BSTR))
    FAKE_NOTIMPL(ClearParameters())
    FAKE_NOTIMPL(UpdateFlaggedVariables())
    FAKE_NOTIMPL(GetFlaggedVariables(IUnknown**))

    // ---- IGPModelToolImpl
    STDMETHODIMP get_PasswordText(BSTR* text) override { return give_text(model_password, text); }
    FAKE_NOTIMPL(FindModelElement(BSTR, IGPValue**))
    FAKE_NOTIMPL(CanParameterBeOptional(BSTR, VARIANT_BOOL*))
    FAKE_NOTIMPL(get_CustomDomainNames(IStringList**))
    FAKE_NOTIMPL(GetCustomDomain(IGPParameter*, IGPDomain**))
    FAKE_NOTIMPL(SetCustomDomain(IGPParameter*, IGPDomain*))
    FAKE_NOTIMPL(MakeParameter(IUnknown*, IGPParameter**))
    FAKE_NOTIMPL(put_RunFlag(LONG))
    FAKE_NOTIMPL(UpdateParametersFromVariables())
    FAKE_NOTIMPL(SetParameterDomainsAndCategories(IArray*, IStringList*))

    // The state the tool reports.
    void* handle = nullptr;
    std::wstring display_name;
    std::optional<std::wstring> description;
    LONG help_context = 0;
    com_ptr<IArray> parameters;
    bool parameters_changed = false;  // the parameter query answers S_FALSE
    com_ptr<IGPFunction> function;
    // Holds raw variants that own their texts; the destructor clears them, and set_property and
    // remove_property do so on the way.
    std::map<std::wstring, VARIANT> properties;
    std::optional<std::wstring> script_path;
    // A count instead of a flag lets a test tell no call, one call and repeated calls apart.
    int script_path_sets = 0;
    std::wstring validation_code;
    int validation_sets = 0;
    bool has_embedded_script = false;
    std::wstring script_password;
    std::wstring encrypted_script;
    std::wstring model_password;
    // Bound to a heap object whose creation reference belongs to the tool, so the reference stays
    // valid exactly while the tool holds it and a test can set `dirty` or read `cleared` through
    // it.
    fake_model_part& model = *new fake_model_part;
    fake_model_part& diagram = *new fake_model_part;
    // A model component's model and diagram, answered in place of the parts above when set.
    com_ptr<IUnknown> model_object;
    com_ptr<IUnknown> diagram_object;
    bool no_diagram = false;

private:
    // Clears the variants by hand, then drops the creation references of both parts. A part that
    // someone else still holds lives on after the tool.
    ~fake_tool() override
    {
        for (auto& [name, value] : properties)
            VariantClear(&value);
        model.Release();
        diagram.Release();
    }
};

#undef FAKE_NOTIMPL

}  // namespace content_test
