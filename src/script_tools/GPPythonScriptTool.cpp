// The Python script tool: its construction, fields and interfaces, the copy operations and
// the stream. The calls into Python are in GPPythonScriptToolRun.cpp.
#include "script_tools/GPPythonScriptTool.h"

#include <iterator>
#include <new>

#include "core/GPToolLocalization.h"
#include "core/GPTool_internal.h"
#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/Stream.h"
#include "host/strata/PathConversion.h"
#include "platform/result_macros.h"
#include "runtime_support/error_info.h"
#include "runtime_support/framework_objects.h"
#include "runtime_support/python_hosts.h"
#include "runtime_support/string_compare.h"
#include "vorn_toolbox/class_ids.h"

namespace {

using gptool_detail::text_of;

constexpr DWORD create_context = 23;
// The class version by document version: -1 for the four oldest, 1 for the current one.
constexpr SHORT save_versions[] = {-1, -1, -1, -1, 1};
// Load refuses a stream whose class version is 2 or more, before it reads any field; the -1 and 1
// that save_versions can yield both pass.
constexpr SHORT first_refused_version = 2;
constexpr wchar_t help_path_key[] = L"tool/lumToolboxHelpPath";
constexpr wchar_t help_file_name[] = L"LumInfoMain.chm";

// Any non-zero value counts as true, so a caller that passes 1 instead of VARIANT_TRUE (-1) is
// understood as well.
bool is_true(VARIANT_BOOL value) noexcept { return value != 0; }
VARIANT_BOOL as_variant_bool(bool value) noexcept { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// The caller gets a copy of its own to free. The copy goes by the BSTR's stored length, so
// embedded null units survive. A null field gives a null string with S_OK, while an empty but
// non-null field gives an empty string.
HRESULT hand_out(BSTR text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = nullptr;
    if (text == nullptr)
        return S_OK;
    *out = SysAllocStringLen(text, SysStringLen(text));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// A copy of `text` into `field`; a null text empties it.
HRESULT store_text(unique_bstr& field, BSTR text) noexcept
{
    if (text == nullptr) {
        field.reset();
        return S_OK;
    }
    // The copy is made before the old text is freed: a failed allocation leaves the field as it
    // was, and `text` may even be the field's own string.
    BSTR copy = SysAllocStringLen(text, SysStringLen(text));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    field.reset(copy);
    return S_OK;
}

// Null stands for every kind of creation failure; Load turns it into E_FAIL.
com_ptr<IArray> new_array()
{
    com_ptr<IArray> list;
    if (FAILED(AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), list.put_void())))
        return nullptr;
    return list;
}

// A flag takes exactly one byte in the stream, 0 or 1, whatever the size of bool or VARIANT_BOOL.
// read_flag takes any non-zero byte as true and leaves `value` alone when the read fails.
HRESULT write_flag(IStream* stream, bool value) { return AfStreamWrite(stream, static_cast<BYTE>(value ? 1 : 0)); }

HRESULT read_flag(IStream* stream, bool& value)
{
    BYTE byte = 0;
    RETURN_IF_FAILED(AfStreamRead(stream, &byte));
    value = byte != 0;
    return S_OK;
}

// The value of one parameter, kept so that it can be put back after a save made it relative
// for the write. Converting it back against an empty base would resolve it against whatever
// the current directory is during the save.
class kept_value {
public:
    // Every step may come to nothing (the element is no parameter, it has no value, or the value
    // cannot be cloned). m_copy then stays null and restore does nothing.
    explicit kept_value(IUnknown* element)
    {
        m_parameter = com_query<IGPParameter>(element);
        com_ptr<IGPValue> value;
        if (m_parameter && SUCCEEDED(m_parameter->get_Value(value.put())) && value)
            if (const auto clone = value.as<IClone>())
                clone->Clone(m_copy.put());
    }
    // The value object stays in place; its state is assigned from the copy.
    void restore() noexcept
    {
        // m_copy is only ever filled through m_parameter, so testing m_copy also covers the use of
        // m_parameter here.
        com_ptr<IGPValue> current;
        if (m_copy && SUCCEEDED(m_parameter->get_Value(current.put())) && current)
            if (const auto target = current.as<IClone>())
                target->Assign(m_copy.get());
    }

private:
    com_ptr<IGPParameter> m_parameter;
    com_ptr<IClone> m_copy;
};

}  // namespace

// ---- construction and identity ---------------------------------------------------------------

GPPythonScriptTool::GPPythonScriptTool(IGPToolCache* owner, IUnknown* outer) : Unknown(outer), GPTool(owner)
{
    // The results of these creations are not examined, so a tool can exist without a runner or a
    // host. Code that uses m_runner has to test it first, as GetSymbologyLayer does.
    CreatePythonToolRunner(m_runner.put());
    CreateGPToolHelper(m_own_helper.put());
    EnsurePythonHost();
}

GPPythonScriptTool::~GPPythonScriptTool() = default;

// Turns any exception of the construction into a null result. The return value is the tool's
// IDataset pointer, while `object`, when given, receives the concrete class pointer; Clone needs
// the latter to call Assign.
IDataset* GPPythonScriptTool::CreateInstance(IGPToolCache* owner, IUnknown* outer, GPPythonScriptTool** object) noexcept
{
    if (object != nullptr)
        *object = nullptr;
    try {
        auto* tool = new GPPythonScriptTool(owner, outer);
        if (object != nullptr)
            *object = tool;
        return static_cast<IDataset*>(tool);
    } catch (...) {
        return nullptr;
    }
}

// The three interfaces this class adds are answered first, then InternalQueryInterface is asked.
// Only its E_NOINTERFACE passes the question on to Unknown; any other failure goes back to the
// caller unchanged. A null `object` skips the first block and is left to the calls below.
HRESULT GPPythonScriptTool::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IGPPythonScriptTool>())
            return AnswerInterface(static_cast<IGPPythonScriptTool*>(this), object);
        if (iid == uuidof<IGPToolBackgroundImpl>())
            return AnswerInterface(static_cast<IGPToolBackgroundImpl*>(this), object);
        if (iid == uuidof<IClone>())
            return AnswerInterface(static_cast<IClone*>(this), object);
    }
    const HRESULT hr = InternalQueryInterface(iid, object);
    return hr != E_NOINTERFACE ? hr : Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPPythonScriptTool::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPPythonScriptTool;
    return S_OK;
}

// Creates the host at most once. The result is S_OK even when the creation fails; m_python_host is
// then still null, and the next call tries again.
HRESULT GPPythonScriptTool::EnsurePythonHost()
{
    if (!m_python_host)
        CreatePythonHost(m_python_host.put());
    return S_OK;
}

// Without an outer object the controlling unknown is the tool's own; a different pointer means
// that another object has aggregated this one.
bool GPPythonScriptTool::IsAggregated() noexcept { return GetControllingUnknown() != GetOwnUnknown(); }

// The tool as the outside sees it: when it is aggregated, the question goes to the outer object,
// so that object's own IGPTool answers instead of this one's. Null when there is no such
// interface.
com_ptr<IGPTool> GPPythonScriptTool::ControllingTool()
{
    com_ptr<IGPTool> tool;
    if (FAILED(GetControllingUnknown()->QueryInterface(tool.put())))
        return nullptr;
    return tool;
}

// Empty for every failure on the way, so a caller cannot tell a tool without a toolbox from a
// toolbox that gives no path.
std::wstring GPPythonScriptTool::ToolboxPathName()
{
    com_ptr<IGPTool> tool = ControllingTool();
    if (!tool)
        return {};
    com_ptr<IWerkbin> toolbox;
    if (FAILED(tool->get_Toolbox(toolbox.put())) || !toolbox)
        return {};
    unique_bstr path;
    if (FAILED(toolbox->get_PathName(path.put())))
        return {};
    return text_of(path.get());
}

// ---- the tool base ---------------------------------------------------------------------------

STDMETHODIMP GPPythonScriptTool::CanCopy(VARIANT_BOOL* can_copy)
{
    RETURN_HR_IF(E_POINTER, can_copy == nullptr);
    *can_copy = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::get_CanCopy(VARIANT_BOOL* can_copy) { return CanCopy(can_copy); }

STDMETHODIMP GPPythonScriptTool::put_Name(BSTR name)
{
    // text_of builds a std::wstring, which can throw; the guard keeps the exception from crossing
    // the COM boundary. The dirty flag is set only once the new name is in place.
    return com_guard([&]() -> HRESULT {
        m_name = text_of(name);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPPythonScriptTool::put_DisplayName(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        m_display_name = text_of(name);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPPythonScriptTool::get_ToolType(LONG* kind)
{
    RETURN_HR_IF(E_POINTER, kind == nullptr);
    *kind = vorn_tool_kind_python_script;
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::get_KindFlag(LONG* flag)
{
    RETURN_HR_IF(E_POINTER, flag == nullptr);
    *flag = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = as_variant_bool(m_valid);
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::get_CanEdit(VARIANT_BOOL* can_edit)
{
    // This test comes before the pointer test: a deleted tool answers E_UNEXPECTED even for a null
    // pointer and leaves the caller's value unwritten.
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    *can_edit = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::get_HelpFile(BSTR* file)
{
    RETURN_HR_IF(E_POINTER, file == nullptr);
    *file = nullptr;
    // Stays 0 when get_HelpContext fails, and 0 means no help: the caller then gets a null file
    // name with S_OK. The field m_help_context is used only when no controlling tool can be had.
    LONG context = 0;
    const com_ptr<IGPTool> tool = ControllingTool();
    if (tool)
        tool->get_HelpContext(&context);
    else
        context = m_help_context;
    if (context != 0) {
        *file = SysAllocString(help_file_name);
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, *file);
    }
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::put_HelpFile(BSTR) { return E_NOTIMPL; }

STDMETHODIMP GPPythonScriptTool::put_HelpContext(LONG context)
{
    m_help_context = context;
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::get_CanEditMetadata(VARIANT_BOOL* can_edit)
{
    RETURN_HR_IF(E_POINTER, can_edit == nullptr);
    *can_edit = VARIANT_TRUE;
    com_ptr<IWerkbin> toolbox;
    // The qualified call asks the base's own implementation and not an override. Editing stays
    // allowed unless a toolbox is found and it reports itself as a system toolbox; a failure on
    // the way does not forbid it.
    if (SUCCEEDED(GPTool::get_Toolbox(toolbox.put())) && toolbox)
        if (const auto impl = toolbox.as<IWerkbinImpl>()) {
            VARIANT_BOOL system = VARIANT_FALSE;
            if (SUCCEEDED(impl->get_IsSystemToolbox(&system)) && system != 0)
                *can_edit = VARIANT_FALSE;
        }
    return S_OK;
}

// S_OK means dirty and S_FALSE means clean. Both are success codes, so a caller must compare with
// S_OK and not use SUCCEEDED. A deleted tool always counts as clean.
STDMETHODIMP GPPythonScriptTool::IsDirty() { return !m_deleted && m_dirty ? S_OK : S_FALSE; }

// ---- IGPPythonScriptTool ---------------------------------------------------------------------

STDMETHODIMP GPPythonScriptTool::get_ToolboxPath(BSTR* path) { return hand_out(m_toolbox_path.get(), path); }

STDMETHODIMP GPPythonScriptTool::put_ToolboxPath(BSTR path)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // A failed copy returns here, with the old path kept and the tool not marked dirty.
    RETURN_IF_FAILED(store_text(m_toolbox_path, path));
    m_dirty = true;
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::get_ShowCommandWindow(VARIANT_BOOL* show)
{
    RETURN_HR_IF(E_POINTER, show == nullptr);
    *show = as_variant_bool(m_show_command_window);
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::put_ShowCommandWindow(VARIANT_BOOL show)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    m_dirty = true;
    m_show_command_window = is_true(show);
    return S_OK;
}

// Looks first in the tool's own property set and, when that holds no string for the parameter,
// asks the Python runner. A non-empty answer from the runner is stored with SetSymbologyLayer, so
// the next call finds it without Python. This getter can therefore mark the tool dirty.
STDMETHODIMP GPPythonScriptTool::GetSymbologyLayer(BSTR parameter_name, BSTR* layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, layer == nullptr);
        *layer = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        if (m_symbology) {
            unique_variant value;
            const HRESULT hr = m_symbology->GetProperty(parameter_name, value.put());
            // The string moves to the caller instead of being copied. Setting the type to VT_EMPTY
            // afterwards keeps the variant's clean-up from freeing a BSTR that now belongs to the
            // caller.
            if (SUCCEEDED(hr) && value.get()->vt == VT_BSTR) {
                *layer = value.get()->bstrVal;
                value.get()->vt = VT_EMPTY;
                return hr;
            }
        }
        if (!m_runner)
            return lib_utbx::set_error_info(L"The Python script tool has no tool runner", E_FAIL);
        unique_bstr name(SysAllocString(m_name.c_str()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
        unique_bstr answer;
        const HRESULT hr = m_runner->GetSymbologyLayer(m_toolbox_path.get(), name.get(), parameter_name, answer.put());
        // Only a text is kept: an answer without one would merely mark the tool dirty.
        if (SUCCEEDED(hr) && SysStringLen(answer.get()) > 0)
            SetSymbologyLayer(parameter_name, answer.get());
        // The release has to come after SetSymbologyLayer, which still reads the string. Whether
        // that call managed to store it does not matter: the caller gets the runner's answer and
        // its result either way.
        if (SUCCEEDED(hr))
            *layer = answer.release();
        return hr;
    });
}

STDMETHODIMP GPPythonScriptTool::SetSymbologyLayer(BSTR parameter_name, BSTR layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        // The property set is made on first use, so a null m_symbology simply means that no layer
        // has been kept yet.
        if (!m_symbology)
            RETURN_IF_FAILED(RecreatePropertySet(m_symbology));
        // A null BSTR has length 0, so null and empty text both remove the parameter's entry. No
        // entry with an empty text is stored through this method.
        if (SysStringLen(layer) > 0) {
            // A plain VARIANT is right here because it only borrows `layer`: an owning wrapper
            // would free the caller's string.
            VARIANT value;
            value.vt = VT_BSTR;
            value.bstrVal = layer;
            RETURN_IF_FAILED(m_symbology->SetProperty(parameter_name, value));
        } else {
            m_symbology->RemoveProperty(parameter_name);
        }
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPPythonScriptTool::SetLoadStatus(VARIANT_BOOL valid, BSTR message)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // Stored first, because only this step can fail: when it does, message and validity both keep
    // their old values and stay a matching pair.
    RETURN_IF_FAILED(store_text(m_load_message, message));
    // Only VARIANT_TRUE itself makes the tool valid. This is narrower than is_true, which takes
    // any non-zero value.
    m_valid = valid == VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::get_LoadMessage(BSTR* message)
{
    RETURN_HR_IF(E_POINTER, message == nullptr);
    *message = nullptr;
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    return hand_out(m_load_message.get(), message);
}

// ---- IGPToolBackgroundImpl -------------------------------------------------------------------

STDMETHODIMP GPPythonScriptTool::get_CanRunInBackground(VARIANT_BOOL* can_run)
{
    RETURN_HR_IF(E_POINTER, can_run == nullptr);
    *can_run = as_variant_bool(m_run_in_background);
    return S_OK;
}

STDMETHODIMP GPPythonScriptTool::put_CanRunInBackground(VARIANT_BOOL can_run)
{
    m_run_in_background = can_run == VARIANT_TRUE;
    return S_OK;
}

// ---- IClone ----------------------------------------------------------------------------------

STDMETHODIMP GPPythonScriptTool::Clone(IClone** clone)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        GPPythonScriptTool* copy = nullptr;
        // The copy is created with neither an owner nor an outer object, so it belongs to no
        // toolbox. Any failure to construct it is reported as E_OUTOFMEMORY.
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, CreateInstance(nullptr, nullptr, &copy));
        // What Assign could not take over stays at the new tool's defaults.
        copy->Assign(static_cast<IClone*>(this));
        *clone = static_cast<IClone*>(copy);
        return S_OK;
    });
}

STDMETHODIMP GPPythonScriptTool::Assign(IClone* source)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, source == nullptr);
        com_ptr<IGPPythonScriptTool> python;
        com_ptr<IGPTool> tool;
        // Both interfaces are required before anything is changed, so an object of another kind is
        // refused with E_FAIL and this tool stays as it was.
        RETURN_HR_IF(E_FAIL, FAILED(source->QueryInterface(python.put())) || FAILED(source->QueryInterface(tool.put())));
        RETURN_IF_FAILED(CopyFrom(tool.get()));
        // Kept as the tools have always done it: the clone shares the source's parameter
        // array object; it is not copied.
        com_ptr<IArray> parameters;
        tool->get_ParameterInfo(parameters.put());
        m_definitions = parameters;
        VARIANT_BOOL flag = VARIANT_FALSE;
        // A flag whose getter fails keeps this tool's present value. The background interface is
        // optional: a source without it leaves m_run_in_background alone.
        if (SUCCEEDED(python->get_ShowCommandWindow(&flag)))
            m_show_command_window = is_true(flag);
        if (const auto background = com_query<IGPToolBackgroundImpl>(source))
            if (SUCCEEDED(background->get_CanRunInBackground(&flag)))
                m_run_in_background = is_true(flag);
        // The layers are not copied as a set. The old set is dropped and the source is asked for
        // the layer of each parameter by name, which may make it call its Python runner. An entry
        // of the source that matches no parameter name is therefore not taken over. When no layer
        // comes back, m_symbology stays null.
        m_symbology = nullptr;
        LONG count = 0;
        if (parameters)
            parameters->get_Count(&count);
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            // An element that cannot be read, is no parameter or has no name is passed over; the
            // others still get their layers.
            if (FAILED(parameters->get_Element(i, element.put())))
                continue;
            com_ptr<IGPParameter> parameter = element.as<IGPParameter>();
            unique_bstr name;
            if (!parameter || FAILED(parameter->get_Name(name.put())))
                continue;
            unique_bstr layer;
            if (SUCCEEDED(python->GetSymbologyLayer(name.get(), layer.put())) && layer.get() != nullptr)
                SetSymbologyLayer(name.get(), layer.get());
        }
        return S_OK;
    });
}

STDMETHODIMP GPPythonScriptTool::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    // Every difference, and every failure to read the other tool, ends in S_OK with VARIANT_FALSE;
    // only a null `equal` is reported as an error. This tool's side is read from its fields, the
    // other's through its interfaces. Name, display name and category are compared without regard
    // to case, so "Clip" matches "CLIP".
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        *equal = VARIANT_FALSE;
        if (other == nullptr)
            return S_OK;
        com_ptr<IGPPythonScriptTool> python;
        com_ptr<IGPTool> tool;
        com_ptr<IDataset> dataset;
        if (FAILED(other->QueryInterface(python.put())) || FAILED(other->QueryInterface(tool.put())) ||
            FAILED(other->QueryInterface(dataset.put())))
            return S_OK;
        unique_bstr text;
        if (FAILED(dataset->get_Name(text.put())) || !EqualsNoCase(text_of(text.get()), m_name))
            return S_OK;
        if (FAILED(tool->get_DisplayName(text.put())) || !EqualsNoCase(text_of(text.get()), m_display_name))
            return S_OK;
        if (FAILED(tool->get_Category(text.put())) || !EqualsNoCase(text_of(text.get()), m_category))
            return S_OK;
        com_ptr<IArray> theirs;
        tool->get_ParameterInfo(theirs.put());
        // Two tools without a parameter array match on this point; an array on one side only makes
        // them different. A comparison that cannot be carried out counts as a difference too.
        if (m_definitions || theirs) {
            if (!m_definitions || !theirs)
                return S_OK;
            com_ptr<IGPUtilities2> utilities;
            VARIANT_BOOL same = VARIANT_FALSE;
            if (FAILED(CreateGPUtilities2(utilities.put())) ||
                FAILED(utilities->AreArraysEqual(m_definitions.get(), theirs.get(), &same)) || same != VARIANT_TRUE)
                return S_OK;
        }
        // Kept as the tools have always done it: a tool with either flag set is equal to no
        // tool, itself included.
        VARIANT_BOOL flag = VARIANT_FALSE;
        if (m_show_command_window || m_run_in_background)
            return S_OK;
        if (FAILED(python->get_ShowCommandWindow(&flag)) || is_true(flag))
            return S_OK;
        if (const auto background = com_query<IGPToolBackgroundImpl>(other))
            if (FAILED(background->get_CanRunInBackground(&flag)) || is_true(flag))
                return S_OK;
        *equal = VARIANT_TRUE;
        return S_OK;
    });
}

STDMETHODIMP GPPythonScriptTool::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    *identical = VARIANT_FALSE;
    if (other == nullptr)
        return S_OK;
    // COM guarantees one fixed pointer per object only for IUnknown; other interface pointers of
    // the same object may differ. Both sides are therefore asked for IUnknown before comparing,
    // this one through the controlling unknown so that an aggregated tool is recognised by its
    // outer object.
    com_ptr<IUnknown> mine;
    com_ptr<IUnknown> theirs;
    if (SUCCEEDED(GetControllingUnknown()->QueryInterface(mine.put())) && SUCCEEDED(other->QueryInterface(theirs.put())) &&
        mine.get() == theirs.get())
        *identical = VARIANT_TRUE;
    return S_OK;
}

// ---- the stream ------------------------------------------------------------------------------

STDMETHODIMP GPPythonScriptTool::Save(IStream* stream, BOOL clear_dirty)
{
    // The stream holds the class version, then what GPTool::Save writes, then what SaveFields
    // writes. Load reads the three parts in the same order, so a change to one side needs the same
    // change on the other.
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        String folder;
        GetToolboxFolder(folder);
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(save_versions)), save_versions);
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        RETURN_IF_FAILED(GPTool::Save(stream, clear_dirty));
        // The dirty flag is cleared only after this last part is written; a save that fails
        // earlier leaves the tool's own flag set.
        RETURN_IF_FAILED(SaveFields(stream, clear_dirty, folder));
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

// Writes, in this order: the toolbox path, a 32-bit count and the parameters, the metadata, the
// command-window byte, a 32-bit count and that many pairs of parameter name and layer text, and
// the background byte. Nothing in the stream marks where a field begins, so Load depends on this
// exact order and on these widths.
HRESULT GPPythonScriptTool::SaveFields(IStream* stream, BOOL clear_dirty, const String& folder)
{
    const bool relative = m_relative_paths != 0;
    const std::wstring base = folder.str();
    RETURN_IF_FAILED(WriteString(stream, m_toolbox_path.get()));

    LONG count = 0;
    if (m_definitions)
        RETURN_IF_FAILED(m_definitions->get_Count(&count));
    // The cast fixes the width of the count in the stream; Load reads it back as a std::int32_t.
    // Without a parameter array the count is 0 and no parameter follows.
    RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<std::int32_t>(count)));
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        RETURN_IF_FAILED(m_definitions->get_Element(i, element.put()));
        if (!relative || !element) {
            RETURN_IF_FAILED(SaveObject(element.get(), stream, clear_dirty));
            continue;
        }
        // The conversion changes the live parameter, so the order matters: keep the value,
        // convert, write, put the value back, and only then look at the result. Returning straight
        // from a failed SaveObject would leave the tool in memory with relative paths.
        kept_value kept(element.get());
        GeoprocessingUtil::ConvertToRelativePath(element.get(), base);
        const HRESULT saved = SaveObject(element.get(), stream, clear_dirty);
        kept.restore();
        RETURN_IF_FAILED(saved);
    }

    // Metadata paths are made relative only when the toolbox folder is known. The same condition
    // guards the way back below, so MakeMetadataPathsFull runs exactly when ConvertMetadataPaths
    // did.
    const bool metadata_relative = relative && !folder.IsEmpty();
    if (metadata_relative)
        ConvertMetadataPaths(folder);
    com_ptr<IPropertySet> metadata;
    com_ptr<IMetadata> owner_metadata;
    // The metadata is asked of the controlling object, so an aggregating object's metadata is what
    // gets written. Failures are collected in `saved` instead of returned at once, because the
    // paths must be made full again first.
    HRESULT saved = GetControllingUnknown()->QueryInterface(owner_metadata.put());
    if (SUCCEEDED(saved))
        saved = owner_metadata->get_Metadata(metadata.put());
    if (SUCCEEDED(saved))
        saved = GeoprocessingUtil::SaveMetadata(stream, clear_dirty, metadata.get());
    if (metadata_relative)
        MakeMetadataPathsFull();
    RETURN_IF_FAILED(saved);

    RETURN_IF_FAILED(write_flag(stream, m_show_command_window));
    unique_variant names;
    unique_variant values;
    LONG entries = 0;
    if (m_symbology)
        RETURN_IF_FAILED(m_symbology->GetAllProperties(names.put(), values.put()));
    // Without a property set both variants are still empty, neither type matches, and the count
    // written is 0. The types are checked because the loop below reads the array data directly as
    // BSTR and VARIANT elements.
    SAFEARRAY* name_array = names.get()->vt == (VT_ARRAY | VT_BSTR) ? names.get()->parray : nullptr;
    SAFEARRAY* value_array = values.get()->vt == (VT_ARRAY | VT_VARIANT) ? values.get()->parray : nullptr;
    if (name_array != nullptr && value_array != nullptr)
        entries = static_cast<LONG>(name_array->rgsabound[0].cElements);
    RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<std::int32_t>(entries)));
    for (LONG i = 0; i < entries; ++i) {
        const BSTR name = static_cast<BSTR*>(name_array->pvData)[i];
        const VARIANT& value = static_cast<VARIANT*>(value_array->pvData)[i];
        // A value that is no string is written as an empty text, so that each name still has its
        // partner and the count stays true. The text is a copy: making it relative does not touch
        // the property set, and a path that cannot be converted is written as it is.
        std::wstring text = value.vt == VT_BSTR ? text_of(value.bstrVal) : std::wstring();
        if (relative && !text.empty()) {
            std::wstring converted;
            if (Strata::ConvertToRelativePath(base, text, converted) && !converted.empty())
                text = converted;
        }
        RETURN_IF_FAILED(WriteString(stream, name));
        RETURN_IF_FAILED(WriteString(stream, String(text)));
    }
    return write_flag(stream, m_run_in_background);
}

STDMETHODIMP GPPythonScriptTool::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version >= first_refused_version);
        RETURN_IF_FAILED(GPTool::Load(stream));
        // Taken after GPTool::Load, so that a value set by that call decides how the paths below
        // are treated.
        const bool relative = m_relative_paths != 0;
        unique_bstr path;
        RETURN_IF_FAILED(ReadString(stream, path.put()));
        m_toolbox_path = std::move(path);

        std::int32_t count = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &count));
        // A negative count would make the loop run zero times and the rest of the stream would be
        // read from the wrong place, so it is refused here. The same holds for the layer count
        // below.
        RETURN_HR_IF(E_FAIL, count < 0);
        // The parameters are collected in a local array, and m_definitions takes it over only
        // after the last field has been read. A load that fails midway leaves the previous
        // definitions in place.
        com_ptr<IArray> parameters = new_array();
        RETURN_HR_IF(E_FAIL, !parameters);
        for (std::int32_t i = 0; i < count; ++i) {
            com_ptr<IGPParameter> parameter;
            RETURN_IF_FAILED(LoadObject(parameter.put_void(), uuidof<IGPParameter>(), stream, nullptr));
            // With an empty base the relative paths are resolved against the current directory at
            // the time of the load. The layer texts below are treated the same way.
            if (relative && parameter)
                GeoprocessingUtil::ConvertToFullPath(parameter.get(), std::wstring());
            RETURN_IF_FAILED(parameters->Add(parameter.get()));
        }

        com_ptr<IPropertySet> metadata;
        // The stored metadata has to be read even when a help file replaces it below, since the
        // remaining fields follow it in the stream.
        RETURN_IF_FAILED(GeoprocessingUtil::LoadMetadata(stream, metadata.put()));
        m_metadata = std::move(metadata);
        com_ptr<IWerkbin> toolbox;
        unique_bstr alias;
        // Only an owner that is a toolbox with a non-empty alias leads to a help file. A tool
        // named "Clip" in a toolbox with the alias "ana" looks for "Clip_ana.xml".
        if (m_owner && SUCCEEDED(m_owner->QueryInterface(toolbox.put())) && SUCCEEDED(toolbox->get_Alias(alias.put())) &&
            SysStringLen(alias.get()) > 0) {
            // Name and alias come from stored data: the help folder look-up refuses a file
            // name that is not one path component.
            const std::wstring file = m_name + L"_" + text_of(alias.get()) + L".xml";
            std::wstring found;
            com_ptr<IPropertySet> help;
            // The results are compared with S_OK, so S_FALSE counts as not found. In every such
            // case the metadata from the stream stays, and the load goes on without an error.
            if (GeoprocessingUtil::TestExistGPHelpFilepath(std::wstring(), file, found) == S_OK && !found.empty() &&
                GeoprocessingUtil::LoadMetadataFile(found, help.put()) == S_OK && help) {
                m_metadata = help;
                GeoprocessingUtil::SetLumToolboxHelpPath(m_metadata.get(), help_path_key);
                GeoprocessingUtil::SetProcessingInstructions(m_metadata.get());
            }
        }

        RETURN_IF_FAILED(read_flag(stream, m_show_command_window));
        m_symbology = nullptr;
        std::int32_t entries = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &entries));
        RETURN_HR_IF(E_FAIL, entries < 0);
        // After a load the tool has a property set even when the stream holds no layers, unlike a
        // new tool, which gets one with its first layer.
        RETURN_IF_FAILED(RecreatePropertySet(m_symbology));
        for (std::int32_t i = 0; i < entries; ++i) {
            unique_bstr name;
            unique_bstr text;
            RETURN_IF_FAILED(ReadString(stream, name.put()));
            RETURN_IF_FAILED(ReadString(stream, text.put()));
            if (relative && SysStringLen(text.get()) > 0) {
                std::wstring full;
                Strata::ConvertToFullPath(std::wstring(), text_of(text.get()), full);
                text.reset(SysAllocStringLen(full.data(), static_cast<UINT>(full.size())));
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, text.get());
            }
            // The VARIANT borrows the string: `text` still owns it and frees it at the end of each
            // pass, so the VARIANT must not be cleared.
            VARIANT value;
            value.vt = VT_BSTR;
            value.bstrVal = text.get();
            RETURN_IF_FAILED(m_symbology->SetProperty(name.get(), value));
        }
        RETURN_IF_FAILED(read_flag(stream, m_run_in_background));
        // Reached only when every field has been read. The tool now matches the stream, so it
        // starts out clean.
        m_definitions = std::move(parameters);
        m_dirty = false;
        return S_OK;
    });
}
