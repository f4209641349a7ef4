// The tool base: construction, the interface map, and the operations of IDataset, IGPTool,
// IGPToolImpl, IGPToolID, IGPToolLocalizeImpl, IMdElementDialogSupport, IMetadata and
// IMetadataEdit. The common stream and copying are in GPToolStream.cpp, the parameter
// validation helpers in GPToolValidation.cpp.
#include "core/GPTool.h"

#include <vector>

#include "com/class_ids.h"
#include "com/library_module.h"
#include "core/GPTool_internal.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/FileSystem.h"
#include "runtime_support/error_info.h"
#include "runtime_support/string_compare.h"
#include "toolbox_format/content/tool_name.h"
#include "platform/result_macros.h"
#include "platform/string_table.h"
#include "platform/unique_any.h"
#include "script_tools/GPPythonScriptTool.h"

namespace {

// String-table ID of the dataset category text. get_DatasetCategory pairs it with the English
// fallback "Toolbox Tool", so the two belong together when either changes.
constexpr UINT text_toolbox_tool = 5020;
// The literal is too large for a signed 32-bit value, hence the cast. Its top bit is set, so a
// caller testing with FAILED sees a failure.
constexpr HRESULT reserved_operation_result = static_cast<HRESULT>(0x80040502);

// Hands out one interface of the tool. The static_cast at the call picks the base subobject before
// the pointer becomes a void*; passing a different base here would give the client the wrong
// method table.
template <class I>
HRESULT answer(I* p, void** object) noexcept
{
    // The kinds forward AddRef to their controlling unknown, so for an aggregated tool this
    // reference is counted by the outer object.
    p->AddRef();
    *object = p;
    return S_OK;
}

bool is_separator(wchar_t c) noexcept { return c == L'\\' || c == L'/'; }

// A path of this platform, a stored drive form or a stored share form.
bool is_absolute(std::wstring_view path) noexcept
{
    if (path.empty())
        return false;
    if (path[0] == L'/')
        return true;
    // A share form needs two leading backslashes; a single one does not match and the path counts
    // as relative.
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\')
        return true;
    const wchar_t first = path[0];
    // The letter is tested by range, so digits and accented letters do not pass as drives. "C:"
    // alone is enough: nothing after the colon is looked at.
    return path.size() >= 2 && path[1] == L':' && ((first >= L'A' && first <= L'Z') || (first >= L'a' && first <= L'z'));
}

// The file-system append rule of catalog paths: a separator goes in unless the path is empty
// or already ends in one, and an absolute component replaces what precedes it.
void append_component(std::wstring& path, std::wstring_view component)
{
    if (component.empty())
        return;
    if (is_absolute(component)) {
        path.assign(component);
        return;
    }
    // For example "C:\Data\My.tbx" and "Clip" give "C:\Data\My.tbx\Clip", while an empty path and
    // "Clip" give just "Clip", without a leading separator.
    if (!path.empty() && !is_separator(path.back()))
        path += L'\\';
    path.append(component);
}

// The library's resource text `id`; the English text while no table holds it.
std::wstring library_text(UINT id, LPCWSTR english)
{
    String text;
    if (text.LoadStringW(id, vorn::LibraryModule().ResourceModule()))
        return text.str();
    return english;
}


}  // namespace

namespace gptool_detail {

// Takes the length from the BSTR itself rather than searching for a terminator, so embedded NUL
// characters survive. A null BSTR is a valid empty string in COM and becomes an empty text.
std::wstring text_of(BSTR text) { return text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text)); }

// Makes a new BSTR that the caller owns and must free. The old content of `*out` is overwritten
// without being freed, so the slot must not own a string when this is called.
HRESULT copy_text(std::wstring_view text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still yields a real, zero-length BSTR, so null here means that memory ran out.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT set_text_property(IPropertySet* properties, LPCWSTR key, std::wstring_view text)
{
    unique_bstr name(SysAllocString(key));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
    unique_variant value;
    // The type is set before the allocation. If that fails, the variant is cleared as a VT_BSTR
    // holding null, which is harmless.
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, value.get()->bstrVal);
    return properties->SetProperty(name.get(), *value.get());
}

}  // namespace gptool_detail

using gptool_detail::copy_text;
using gptool_detail::text_of;

// ---- construction and identity -------------------------------------------------------------

GPTool::GPTool(IGPToolCache* owner) : m_owner(owner)
{
    // CLSCTX_ALL, as the toolbox code always asks.
    constexpr DWORD context = 23;
    // The result is not reported, so each later user has to cope with a null helper:
    // GetOutputLayerFile and GetParameterValue answer E_FAIL, GetDefaultOutputLayerFile answers
    // S_FALSE. The second interface is asked of the same object and may be missing on its own.
    if (SUCCEEDED(AfCreateInstance(CLSID_GPToolHelper, nullptr, context, uuidof<IGPToolHelper>(), m_tool_helper.put_void())) &&
        m_tool_helper)
        m_tool_helper2 = m_tool_helper.as<IGPToolHelper2>();
}

GPTool::~GPTool()
{
    // The derived kind's part is already destroyed here, so its overrides can no longer be reached
    // through the pointer; it serves to identify the tool that goes. m_owner is declared first and
    // therefore released last, which keeps the toolbox referenced during this call. After
    // ReleaseOwnerLink there is no owner and nothing is reported.
    if (m_owner)
        m_owner->ReleaseToolInstance(AsTool());
}

HRESULT GPTool::InternalQueryInterface(REFIID iid, void** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    // The pointer stored is a GPTool*, not an interface pointer, and no reference is taken.
    // FromUnknown must cast the void* back to exactly this type, and a caller must not release it.
    if (iid == IID_GPToolInternal) {
        *object = this;
        return S_OK;
    }
    if (iid == uuidof<IDataset>())
        return answer(static_cast<IDataset*>(this), object);
    if (iid == uuidof<IGPTool>())
        return answer(static_cast<IGPTool*>(this), object);
    if (iid == uuidof<IGPToolEdit>())
        return answer(static_cast<IGPToolEdit*>(this), object);
    if (iid == uuidof<IGPToolImpl>())
        return answer(static_cast<IGPToolImpl*>(this), object);
    if (iid == uuidof<IGPToolLocalizeImpl>())
        return answer(static_cast<IGPToolLocalizeImpl*>(this), object);
    if (iid == uuidof<IGPToolID>())
        return answer(static_cast<IGPToolID*>(this), object);
    if (iid == uuidof<IMdElementDialogSupport>())
        return answer(static_cast<IMdElementDialogSupport*>(this), object);
    // IPersist is the base of IPersistStream, so one pointer serves both identifiers.
    if (iid == IID_IPersist || iid == IID_IPersistStream)
        return answer(static_cast<IPersistStream*>(this), object);
    if (iid == uuidof<IMetadata>())
        return answer(static_cast<IMetadata*>(this), object);
    if (iid == uuidof<IMetadataEdit>())
        return answer(static_cast<IMetadataEdit*>(this), object);
    return E_NOINTERFACE;
}

GPTool* GPTool::FromUnknown(IUnknown* object) noexcept
{
    // There is no Release to match this QueryInterface because the internal identity is answered
    // uncounted. A foreign object refuses the identifier and gives null.
    void* raw = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_GPToolInternal, &raw)))
        return nullptr;
    return static_cast<GPTool*>(raw);
}

void GPTool::ReleaseRendererObjects() noexcept
{
    m_renderer_helper = nullptr;
    m_renderer_companion = nullptr;
}

// ---- IDataset ------------------------------------------------------------------------------

STDMETHODIMP GPTool::get_Name(BSTR* name)
{
    return com_guard([&] { return copy_text(m_name, name); });
}

// Builds a name object that describes the tool without holding it: identity, texts, type, toolbox
// name and localization are copied into a new CLSID_GPToolName object. `*name` is set at the very
// end, so an early failure leaves it null.
STDMETHODIMP GPTool::get_FullName(IName** name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        com_ptr<IWerkbin> toolbox;
        AsTool()->get_Toolbox(toolbox.put());
        // The result of get_Toolbox is not looked at because an absent toolbox ends up as a null
        // dataset here. A tool without a toolbox therefore has no full name and answers E_FAIL.
        com_ptr<IDataset> toolbox_dataset = toolbox.as<IDataset>();
        RETURN_HR_IF(E_FAIL, !toolbox_dataset);

        constexpr DWORD context = 23;
        com_ptr<IName> result;
        if (FAILED(AfCreateInstance(CLSID_GPToolName, nullptr, context, IID_IName, result.put_void())) || !result)
            return E_FAIL;
        com_ptr<IDatasetName> dataset_name = result.as<IDatasetName>();
        com_ptr<IGPToolName> tool_name = result.as<IGPToolName>();
        RETURN_HR_IF(E_FAIL, !dataset_name || !tool_name);

        // The ID is optional: a name object without IGPToolID is still used.
        if (com_ptr<IGPToolID> id = result.as<IGPToolID>())
            id->put_ToolID(m_tool_id);
        unique_bstr text;
        RETURN_IF_FAILED(copy_text(m_name, text.put()));
        dataset_name->put_Name(text.get());
        // The display name comes through the getter and may thus be localized, while the
        // description and category below are the stored texts.
        RETURN_IF_FAILED(AsTool()->get_DisplayName(text.put()));
        tool_name->put_DisplayName(text.get());
        RETURN_IF_FAILED(copy_text(m_description, text.put()));
        tool_name->put_Description(text.get());
        RETURN_IF_FAILED(copy_text(m_category, text.put()));
        tool_name->put_Category(text.get());

        com_ptr<IName> toolbox_name;
        toolbox_dataset->get_FullName(toolbox_name.put());
        // The toolbox name is passed on only if it really is a toolbox name; otherwise the tool
        // name stays without one.
        if (toolbox_name.as<IWerkbinName>())
            tool_name->putref_ToolboxName(toolbox_name.get());
        LONG kind = 0;
        // The type comes from the derived kind, as this class does not implement get_ToolType. If
        // the kind fails to answer, the name object keeps its own default.
        if (SUCCEEDED(AsTool()->get_ToolType(&kind)))
            tool_name->put_ToolType(kind);

        // Either one alone is reason to pass both on, so the localizer may be null and the file
        // may be empty here.
        if (m_localizer || !m_localized_file.IsEmpty()) {
            if (com_ptr<IGPToolLocalizeImpl> localize = result.as<IGPToolLocalizeImpl>()) {
                localize->putref_Localizer(m_localizer.get());
                RETURN_IF_FAILED(copy_text(m_localized_file.str(), text.put()));
                localize->put_LocalizedFile(text.get());
            }
        }
        *name = result.detach();
        return S_OK;
    });
}

STDMETHODIMP GPTool::get_DatasetDisplayName(BSTR* name) { return AsTool()->get_DisplayName(name); }

STDMETHODIMP GPTool::put_DatasetDisplayName(BSTR name) { return AsTool()->put_DisplayName(name); }

STDMETHODIMP GPTool::get_DatasetType(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = vorn_dataset_type_tool;
    return S_OK;
}

STDMETHODIMP GPTool::get_DatasetCategory(BSTR* category)
{
    return com_guard([&] { return copy_text(library_text(text_toolbox_tool, L"Toolbox Tool"), category); });
}

STDMETHODIMP GPTool::get_Subsets(IEnumDataset** subsets)
{
    RETURN_HR_IF(E_POINTER, subsets == nullptr);
    *subsets = nullptr;
    // S_FALSE with a null enumerator means that a tool contains no datasets; callers must test the
    // pointer, since SUCCEEDED accepts S_FALSE.
    return S_FALSE;
}

STDMETHODIMP GPTool::get_Workspace(IWorkspace** workspace)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, workspace == nullptr);
        *workspace = nullptr;
        // A tool lives in the workspace of its toolbox, so the question goes there. Without a
        // toolbox, or after deletion, the answer is E_FAIL.
        com_ptr<IWerkbin> toolbox;
        AsTool()->get_Toolbox(toolbox.put());
        com_ptr<IDataset> dataset = toolbox.as<IDataset>();
        RETURN_HR_IF(E_FAIL, !dataset);
        return dataset->get_Workspace(workspace);
    });
}

STDMETHODIMP GPTool::get_PropertySet(IPropertySet** properties)
{
    RETURN_HR_IF(E_POINTER, properties == nullptr);
    *properties = nullptr;
    return S_OK;
}

STDMETHODIMP GPTool::CanCopy(VARIANT_BOOL* can_copy)
{
    RETURN_HR_IF(E_POINTER, can_copy == nullptr);
    *can_copy = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP GPTool::Copy(BSTR, IWorkspace*, IDataset** copy)
{
    // This dataset form of copying is refused, and the output is cleared so that the caller does
    // not release a stray pointer. Tools are copied through CopyTo of IGPToolEdit.
    if (copy != nullptr)
        *copy = nullptr;
    return E_FAIL;
}

STDMETHODIMP GPTool::CanDelete(VARIANT_BOOL* can_delete)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, can_delete == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        // The decision belongs to the toolbox. A tool without one has nothing to be deleted from
        // and answers E_FAIL.
        com_ptr<IWerkbinImpl> toolbox = m_owner.as<IWerkbinImpl>();
        RETURN_HR_IF(E_FAIL, !toolbox);
        return toolbox->CanDeleteTool(AsTool(), can_delete);
    });
}

STDMETHODIMP GPTool::Delete()
{
    return com_guard([&]() -> HRESULT {
        // Deleting twice is not an error; the toolbox is asked once it has not yet agreed to a
        // deletion.
        if (m_deleted)
            return S_OK;
        com_ptr<IWerkbinImpl> toolbox = m_owner.as<IWerkbinImpl>();
        RETURN_HR_IF(E_FAIL, !toolbox);
        const HRESULT hr = toolbox->DeleteTool(AsTool());
        // The flag follows the toolbox's consent, so a refused deletion leaves the tool usable. It
        // must not be set before the call: from then on get_Toolbox and the setters that test it
        // answer E_UNEXPECTED, and the toolbox may still need the tool while deleting it.
        if (SUCCEEDED(hr))
            m_deleted = VARIANT_TRUE;
        // The renderer objects go whether or not the toolbox agreed.
        ReleaseRendererObjects();
        return hr;
    });
}

STDMETHODIMP GPTool::CanRename(VARIANT_BOOL* can_rename)
{
    RETURN_HR_IF(E_POINTER, can_rename == nullptr);
    *can_rename = VARIANT_FALSE;
    return S_OK;
}

// The dataset route refuses, as CanRename announces. A tool is renamed through put_Name.
STDMETHODIMP GPTool::Rename(BSTR) { return E_FAIL; }

// ---- IGPTool -------------------------------------------------------------------------------

STDMETHODIMP GPTool::put_Name(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        const std::wstring text = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, text.empty());
        // Must come before the clash test, which counts the tool's own entry. It also means that a
        // change of case alone, "Clip" to "clip", succeeds without storing anything or marking the
        // tool dirty.
        if (EqualsNoCase(text, m_name))
            return S_OK;
        const utbx::error_type check = lib_utbx::validate_tool_name(text);
        if (check.failed())
            return lib_utbx::set_error_info(std::wstring_view(check.message), E_INVALIDARG);
        // A tool that has no name yet takes its first one without the clash test, so whoever names
        // a new tool has to see to uniqueness.
        if (!m_name.empty()) {
            // The LONG carries two things: 1 or 0 for used or free, and a negative HRESULT when
            // the toolbox could not be searched. The failure is tested first because it is not
            // greater than 0 and would otherwise pass as free.
            const LONG used = IsNameUsedInToolbox(text);
            RETURN_IF_FAILED(used);
            RETURN_HR_IF(E_INVALIDARG, used > 0);
        }
        m_name = text;
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPTool::get_DisplayName(BSTR* name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        // A localizer takes over completely: its result is returned even when it fails, and the
        // stored text is not used as a fallback.
        if (com_ptr<IGPToolLocalizer> localizer = m_localizer.as<IGPToolLocalizer>())
            return localizer->get_DisplayName(name);
        return copy_text(m_display_name, name);
    });
}

STDMETHODIMP GPTool::put_DisplayName(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        const std::wstring text = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, text.empty());
        // The comparison respects case, unlike the one in put_Name. While a localizer answers
        // get_DisplayName, a new text is stored but is not what the getter returns.
        if (text == m_display_name)
            return S_OK;
        const LONG used = IsDisplayNameUsedInToolbox(text);
        RETURN_IF_FAILED(used);
        RETURN_HR_IF(E_INVALIDARG, used > 0);
        m_display_name = text;
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPTool::get_Description(BSTR* text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        RETURN_IF_FAILED(copy_text(m_description, text));
        // The stored text is fetched first and the localizer works on that copy through the
        // pointer. Its result is ignored, so a localizer that leaves the string alone still gives
        // the caller the stored description.
        if (com_ptr<IGPToolLocalizerDescription> localizer = m_localizer.as<IGPToolLocalizerDescription>())
            localizer->LocalizeDescription(text);
        return S_OK;
    });
}

STDMETHODIMP GPTool::put_Description(BSTR text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        m_description = text_of(text);
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        // The description is mirrored into the metadata summary where the tool may be edited.
        // get_Metadata can create the metadata on the way. A failure in any of these steps is
        // swallowed: the description itself is already set and counts as changed.
        if (SUCCEEDED(get_CanEditMetadata(&can_edit)) && can_edit == VARIANT_TRUE) {
            com_ptr<IPropertySet> metadata;
            if (SUCCEEDED(get_Metadata(metadata.put())) && metadata) {
                const std::wstring summary = gptool_detail::html_open + m_description + gptool_detail::html_close;
                gptool_detail::set_text_property(metadata.get(), L"tool/summary", summary);
            }
        }
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPTool::get_Category(BSTR* category)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, category == nullptr);
        *category = nullptr;
        // A localized file keeps the localizer out of the category, though not out of the display
        // name; the stored category is returned then.
        if (m_localized_file.IsEmpty()) {
            if (com_ptr<IGPToolLocalizer> localizer = m_localizer.as<IGPToolLocalizer>())
                return localizer->get_Category(category);
        }
        return copy_text(m_category, category);
    });
}

STDMETHODIMP GPTool::put_Category(BSTR category)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        m_category = text_of(category);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPTool::get_Toolbox(IWerkbin** toolbox)
{
    RETURN_HR_IF(E_POINTER, toolbox == nullptr);
    *toolbox = nullptr;
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // No toolbox is S_OK with null, so callers must test the pointer and not just the result.
    if (!m_owner)
        return S_OK;
    return m_owner->QueryInterface(toolbox);
}

STDMETHODIMP GPTool::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_POINTER, valid == nullptr);
    *valid = VARIANT_TRUE;
    return S_OK;
}

STDMETHODIMP GPTool::get_IsDeleted(VARIANT_BOOL* deleted)
{
    RETURN_HR_IF(E_POINTER, deleted == nullptr);
    *deleted = m_deleted;
    return S_OK;
}

STDMETHODIMP GPTool::get_CanEdit(VARIANT_BOOL* can_edit)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, can_edit == nullptr);
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        // A tool that belongs to no toolbox has nobody to forbid the edit. An owner that lacks
        // IWerkbinImpl is different and answers E_FAIL.
        if (!m_owner) {
            *can_edit = VARIANT_TRUE;
            return S_OK;
        }
        com_ptr<IWerkbinImpl> toolbox = m_owner.as<IWerkbinImpl>();
        RETURN_HR_IF(E_FAIL, !toolbox);
        return toolbox->CanEditTool(AsTool(), can_edit);
    });
}

STDMETHODIMP GPTool::get_KindObject(IUnknown** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    return S_OK;
}

STDMETHODIMP GPTool::CommitToToolbox()
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        // A null owner and an owner without IWerkbinImpl both give null here and E_UNEXPECTED
        // below. The dirty flag is not touched by this method; Save clears it when asked to.
        com_ptr<IWerkbinImpl> toolbox = m_owner.as<IWerkbinImpl>();
        RETURN_HR_IF(E_UNEXPECTED, !toolbox);
        return toolbox->StoreTool(AsTool());
    });
}

STDMETHODIMP GPTool::ReservedOperation() { return reserved_operation_result; }

STDMETHODIMP GPTool::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, parameter == nullptr || layer == nullptr);
        *layer = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_FAIL, !m_tool_helper);
        return m_tool_helper->GetOutputLayer(parameter, layer);
    });
}

STDMETHODIMP GPTool::get_PathName(BSTR* path)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, path == nullptr);
        *path = nullptr;
        std::wstring result;
        com_ptr<IWerkbin> toolbox;
        AsTool()->get_Toolbox(toolbox.put());
        // The path is toolbox, category, name: "C:\Data\My.tbx", "Overlay" and "Clip" give
        // "C:\Data\My.tbx\Overlay\Clip". An empty category adds nothing, and a part whose getter
        // fails is left out, so without a toolbox the result is "Overlay\Clip".
        if (toolbox) {
            unique_bstr toolbox_path;
            if (SUCCEEDED(toolbox->get_PathName(toolbox_path.put())))
                append_component(result, text_of(toolbox_path.get()));
        }
        unique_bstr text;
        // Asked through the getter, so a localizer can change this part of the path.
        if (SUCCEEDED(AsTool()->get_Category(text.put())))
            append_component(result, text_of(text.get()));
        if (SUCCEEDED(AsTool()->get_Name(text.put())))
            append_component(result, text_of(text.get()));
        return copy_text(result, path);
    });
}

STDMETHODIMP GPTool::get_RelativePaths(VARIANT_BOOL* relative)
{
    RETURN_HR_IF(E_POINTER, relative == nullptr);
    *relative = m_relative_paths;
    return S_OK;
}

STDMETHODIMP GPTool::put_RelativePaths(VARIANT_BOOL relative)
{
    // Flips the flag and leaves the help path as it is; the conversion takes place when the tool
    // is saved.
    m_relative_paths = relative;
    m_dirty = true;
    return S_OK;
}

STDMETHODIMP GPTool::get_HelpFile(BSTR* file)
{
    return com_guard([&] { return copy_text(m_help_file, file); });
}

STDMETHODIMP GPTool::put_HelpFile(BSTR file)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        m_help_file = text_of(file);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPTool::get_HelpContext(LONG* context)
{
    RETURN_HR_IF(E_POINTER, context == nullptr);
    *context = m_help_context;
    return S_OK;
}

STDMETHODIMP GPTool::put_HelpContext(LONG context)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    m_help_context = context;
    m_dirty = true;
    return S_OK;
}

// ---- IGPToolEdit (CopyTo is with the stream) -----------------------------------------------

STDMETHODIMP GPTool::get_CanCopy(VARIANT_BOOL* can_copy)
{
    RETURN_HR_IF(E_POINTER, can_copy == nullptr);
    *can_copy = VARIANT_TRUE;
    return S_OK;
}

// ---- IGPToolImpl ---------------------------------------------------------------------------

STDMETHODIMP GPTool::get_RendererHelper(IUnknown** helper)
{
    RETURN_HR_IF(E_POINTER, helper == nullptr);
    return m_renderer_helper.copy_to(helper);
}

STDMETHODIMP GPTool::putref_RendererHelper(IUnknown* helper)
{
    // The renderer helper is working state: setting it does not mark the tool dirty, and Load and
    // Delete drop it.
    m_renderer_helper = com_ptr<IUnknown>(helper);
    return S_OK;
}

// ---- IGPToolID -----------------------------------------------------------------------------

STDMETHODIMP GPTool::get_ToolID(LONG* id)
{
    RETURN_HR_IF(E_POINTER, id == nullptr);
    *id = m_tool_id;
    return S_OK;
}

STDMETHODIMP GPTool::put_ToolID(LONG id)
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    m_tool_id = id;
    m_dirty = true;
    return S_OK;
}

// ---- IGPToolLocalizeImpl -------------------------------------------------------------------

STDMETHODIMP GPTool::get_Localizer(IUnknown** localizer)
{
    RETURN_HR_IF(E_POINTER, localizer == nullptr);
    *localizer = nullptr;
    if (!m_localizer)
        return S_FALSE;
    // The pointer written is in fact an IGPToolLocalizer; handing it out as IUnknown works because
    // every COM interface starts with the IUnknown methods. A localizer without that interface
    // gives the failure of QueryInterface.
    return m_localizer->QueryInterface(uuidof<IGPToolLocalizer>(), reinterpret_cast<void**>(localizer));
}

STDMETHODIMP GPTool::putref_Localizer(IUnknown* localizer)
{
    if (localizer != m_localizer.get())
        m_localizer = com_ptr<IUnknown>(localizer);
    return S_OK;
}

STDMETHODIMP GPTool::get_LocalizedFile(BSTR* file)
{
    return com_guard([&] { return copy_text(m_localized_file.str(), file); });
}

STDMETHODIMP GPTool::put_LocalizedFile(BSTR file)
{
    return com_guard([&]() -> HRESULT {
        m_localized_file = String(text_of(file));
        return S_OK;
    });
}

STDMETHODIMP GPTool::GetLocalizedResource(BSTR key, IGPDomain** resource)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, resource == nullptr);
        *resource = nullptr;
        // No resource set, an unknown key and a value that is not a domain all answer S_OK with
        // null, so the pointer is what tells a hit.
        if (!m_localized_resources)
            return S_OK;
        unique_variant value;
        if (FAILED(m_localized_resources->GetProperty(key, value.get())))
            return S_OK;
        const VARIANT& held = *value.get();
        // Borrowed from the variant, which keeps it alive until the lambda ends. QueryInterface
        // takes a reference of its own, so the domain handed out outlives the variant.
        IUnknown* object = nullptr;
        if (held.vt == VT_UNKNOWN)
            object = held.punkVal;
        else if (held.vt == VT_DISPATCH)
            object = held.pdispVal;
        if (object != nullptr)
            object->QueryInterface(resource);
        return S_OK;
    });
}

// ---- IMdElementDialogSupport ---------------------------------------------------------------

STDMETHODIMP GPTool::get_DialogText(BSTR, BSTR* text)
{
    return com_guard([&] { return copy_text(std::wstring_view(), text); });
}

STDMETHODIMP GPTool::CheckDialogSupport(BSTR, VARIANT_BOOL*) { return m_deleted ? E_UNEXPECTED : S_OK; }

// ---- IPersistStream (Load and Save are with the stream) ------------------------------------

STDMETHODIMP GPTool::IsDirty()
{
    RETURN_HR_IF(E_UNEXPECTED, m_deleted);
    // S_FALSE is the COM answer for an unchanged object. It passes SUCCEEDED, so callers must
    // compare with S_OK.
    return m_dirty ? S_OK : S_FALSE;
}

STDMETHODIMP GPTool::GetSizeMax(ULARGE_INTEGER* size) { return size == nullptr ? E_POINTER : S_OK; }

// ---- IMetadata, IMetadataEdit --------------------------------------------------------------

STDMETHODIMP GPTool::get_Metadata(IPropertySet** metadata)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, metadata == nullptr);
        *metadata = nullptr;
        // Metadata is made on first request. SynchronizeMetadata is virtual, so a kind can supply
        // its own; if it fails, its result is returned and the caller's pointer stays null.
        if (!m_metadata)
            RETURN_IF_FAILED(SynchronizeMetadata());
        return m_metadata.copy_to(metadata);
    });
}

STDMETHODIMP GPTool::put_Metadata(IPropertySet* metadata)
{
    return com_guard([&]() -> HRESULT {
        VARIANT_BOOL can_edit = VARIANT_FALSE;
        HRESULT hr = S_OK;
        // A Python script tool takes metadata without being asked whether it may be edited; any
        // other kind has to pass get_CanEditMetadata. The detour over AsTool is needed because
        // GPTool has ten IUnknown bases and a direct conversion would be ambiguous.
        bool accepted = static_cast<bool>(com_ptr<IUnknown>(AsTool()).as<IGPPythonScriptTool>());
        if (!accepted) {
            hr = get_CanEditMetadata(&can_edit);
            accepted = SUCCEEDED(hr) && can_edit == VARIANT_TRUE;
        }
        // A plain "not editable" is answered S_OK although nothing was taken over. A failure is
        // returned only when the question itself failed.
        if (!accepted)
            return FAILED(hr) ? hr : S_OK;
        // The caller's object itself is held, not a copy, so its later changes show in the tool's
        // metadata.
        if (metadata != m_metadata.get())
            m_metadata = com_ptr<IPropertySet>(metadata);
        m_dirty = true;
        // Without a toolbox there is nowhere to store; with one, a refused store means the
        // edit is not kept and must not be answered as done.
        if (!m_owner.as<IWerkbinImpl>())
            return S_OK;
        const HRESULT stored = AsTool()->CommitToToolbox();
        // Success codes such as S_FALSE are evened out to S_OK.
        return FAILED(stored) ? stored : S_OK;
    });
}

STDMETHODIMP GPTool::get_CanEditMetadata(VARIANT_BOOL* can_edit) { return AsTool()->get_CanEdit(can_edit); }

// ---- helpers of the tool kinds -------------------------------------------------------------

HRESULT GPTool::GetParameterValue(IArray* parameters, LONG index, IGPValue** value)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, parameters == nullptr || value == nullptr);
        *value = nullptr;
        com_ptr<IUnknown> element;
        RETURN_IF_FAILED(parameters->get_Element(index, element.put()));
        // Without the helper there is no way from the parameter to its value. The index is left to
        // the array to check.
        RETURN_HR_IF(E_FAIL, !m_tool_helper);
        return m_tool_helper->GetParameterValue(element.get(), value);
    });
}

HRESULT GPTool::GetDefaultOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted);
        RETURN_HR_IF(E_POINTER, parameter == nullptr || layer == nullptr);
        *layer = nullptr;
        com_ptr<IGPValue> value;
        parameter->get_Value(value.put());
        // A variable stands in for the value it holds, so one level is unwrapped before the
        // dataset lookup. An empty variable leaves `value` null.
        if (com_ptr<IGPVariable> variable = value.as<IGPVariable>()) {
            com_ptr<IGPValue> held;
            variable->get_Value(held.put());
            value = held;
        }
        if (!m_renderer_helper || !m_tool_helper)
            return S_FALSE;
        com_ptr<IDataset> dataset;
        m_tool_helper->GetDataset(value.get(), dataset.put(), 0);
        if (!dataset)
            return S_FALSE;

        // Starts true, so a helper that is not an IGPRenderer, or one that names no fields, is
        // judged by the dataset type alone.
        bool fields_found = true;
        if (com_ptr<IGPRenderer> renderer = m_renderer_helper.as<IGPRenderer>()) {
            com_ptr<IUnknown> source;
            renderer->get_FieldSource(source.put());
            std::vector<std::wstring> fields;
            GeoprocessingUtil::GetRendererFields(source.get(), fields);
            com_ptr<IGPDatasetInfo> info = dataset.as<IGPDatasetInfo>();
            for (const std::wstring& field : fields) {
                LONG index = -1;
                unique_bstr name(SysAllocStringLen(field.data(), static_cast<UINT>(field.size())));
                RETURN_HR_IF_NULL(E_OUTOFMEMORY, name.get());
                if (info)
                    info->FindField(name.get(), &index);
                // -1 also remains when the dataset offers no IGPDatasetInfo; a renderer that names
                // any field is then refused, because its fields cannot be confirmed.
                if (index == -1)
                    fields_found = false;
            }
        }
        LONG type = 0;
        dataset->get_DatasetType(&type);
        // Codes 1 and 2 are interchangeable here, while any other code must match exactly: dataset
        // type 2 fits renderer type 1, but 3 fits 3 alone.
        const bool types_fit =
            type == m_renderer_type || (type == 1 && m_renderer_type == 2) || (type == 2 && m_renderer_type == 1);
        if (fields_found && types_fit)
            return m_renderer_helper->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(layer));
        return S_FALSE;
    });
}

HRESULT GPTool::GetToolboxFolder(String& folder)
{
    return com_guard([&]() -> HRESULT {
        folder.Empty();
        if (!m_owner)
            return S_OK;
        // A geodatabase toolbox takes its folder from the workspace. This branch returns on its
        // own and does not fall back to the toolbox path: for a remote database, or when the
        // workspace cannot be read, the folder stays empty and the result is S_OK.
        if (m_owner.as<IGDBToolbox>()) {
            com_ptr<IDataset> dataset = m_owner.as<IDataset>();
            com_ptr<IWorkspace> workspace;
            if (dataset)
                dataset->get_Workspace(workspace.put());
            LONG type = 0;
            if (workspace && SUCCEEDED(workspace->get_WorkspaceType(&type)) && type != vorn_workspace_remote_database) {
                unique_bstr path;
                if (SUCCEEDED(workspace->get_WorkspacePath(path.put())))
                    folder = FileSystemPath(String(text_of(path.get()))).GetPath(true);
            }
            return S_OK;
        }
        if (com_ptr<IWerkbin> toolbox = m_owner.as<IWerkbin>()) {
            unique_bstr path;
            // For "C:\Data\My.tbx" the folder is "C:\Data" plus its separator. A toolbox that
            // cannot give its path also ends as S_OK with an empty folder, so callers test the
            // text.
            if (SUCCEEDED(toolbox->get_PathName(path.put())))
                folder = FileSystemPath(String(text_of(path.get()))).GetPath(true);
        }
        return S_OK;
    });
}

std::wstring FoldStoredToolName(std::wstring_view name)
{
    std::wstring folded;
    folded.reserve(name.size());
    int counter = 0;
    auto next_letter = [&counter]() {
        const wchar_t letter = static_cast<wchar_t>(L'A' + counter);
        // '[' follows 'Z' in the character table. With the counter at 26 the letter would be '[',
        // so the counter goes back to 0 and 'A' is returned without advancing; the next call
        // therefore gives 'A' once more and then 'B'.
        if (letter < L'[') {
            ++counter;
            return letter;
        }
        counter = 0;
        return L'A';
    };
    std::size_t i = 0;
    for (; i < name.size() && name[i] != L'\0'; ++i) {
        const auto unit = static_cast<std::uint32_t>(name[i]);
        if (unit <= 127) {
            folded += name[i];
            continue;
        }
        // The letter depends on how many units were replaced before, not on the character: "éaü"
        // becomes "AaB", and the same character twice gives two different letters.
        folded += next_letter();
        // True only where wchar_t has 32 bits and one unit can hold such a character. With 16 bits
        // its two surrogates each take a letter in the line above, so both platforms fold a stored
        // name alike.
        if (unit > 0xFFFF)
            folded += next_letter();
    }
    // Appends the first NUL and what follows it unchanged. Without a NUL, `i` equals the length
    // and substr yields an empty view.
    folded.append(name.substr(i));
    return folded;
}
