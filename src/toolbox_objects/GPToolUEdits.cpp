// The edits of the zip-based tool object: the setters that fill its change record, the
// commit that hands the tool to the toolbox and the tool save, and the model-tool operations
// that save, copy and restore the inner model tool together with the record.
#include <string>
#include <string_view>

#include "host/framework/toolbox_interfaces.h"
#include "host/model/model_interfaces.h"
#include "platform/objidl.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/error_info_text.h"
#include "runtime_support/tool_content_services.h"
#include "toolbox_format/content/tool_save.h"
#include "toolbox_objects/GPToolU.h"

namespace {

// The model stream version whose export text a zip-based toolbox's model goes with.
constexpr LONG export_text_version = 9;

std::wstring wide_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

unique_bstr make_bstr(std::wstring_view text)
{
    return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
}

// The text before the last separator, trailing separators dropped first.
std::wstring folder_part(std::wstring_view path)
{
    while (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\'))
        path.remove_suffix(1);
    const std::size_t cut = path.find_last_of(L"/\\");
    return cut == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, cut == 0 ? 1 : cut));
}

com_ptr<IUnknown> model_of(IUnknown* inner)
{
    com_ptr<IUnknown> model;
    if (const auto tool = com_query<IGPModelTool>(inner))
        tool->get_Model(model.put());
    return model;
}

void give_toolbox_path(IUnknown* model, const std::wstring& tool_folder)
{
    if (const auto path = com_query<IMdModelPath>(model))
        path->put_ToolboxPath(make_bstr(folder_part(tool_folder)).get());
}

bool reports_dirty(IUnknown* object)
{
    const auto persisted = com_query<IPersistStream>(object);
    return persisted && persisted->IsDirty() == S_OK;
}

bool values_equal(IGPParameter* listed, IUnknown* element)
{
    const auto other = com_query<IGPParameter>(element);
    if (listed == nullptr || !other)
        return false;
    com_ptr<IGPValue> mine;
    com_ptr<IGPValue> theirs;
    listed->get_Value(mine.put());
    other->get_Value(theirs.put());
    if (!mine || !theirs)
        return false;
    if (mine.get() == theirs.get())
        return true;
    const auto mine_clone = com_query<IClone>(mine.get());
    const auto theirs_clone = com_query<IClone>(theirs.get());
    VARIANT_BOOL equal = VARIANT_FALSE;
    return mine_clone && theirs_clone && SUCCEEDED(mine_clone->IsEqual(theirs_clone.get(), &equal)) &&
           equal == VARIANT_TRUE;
}

}  // namespace

// ---- the setters --------------------------------------------------------------------------------

STDMETHODIMP GPToolU::put_Name(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, name == nullptr);
        // The record holds an empty name for "no new name", so an empty name would be
        // dropped silently and the commit would answer success with the old name kept: it is
        // refused here, with the name check's error, and the record stays as it was. Any
        // other name is checked when the commit hands it to the toolbox.
        if (SysStringLen(name) == 0)
            return SetErrorInfoText(lib_utbx::validate_tool_name(L""), E_INVALIDARG);
        Record().name = wide_of(name);
        return S_OK;
    });
}

STDMETHODIMP GPToolU::put_DisplayName(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, name == nullptr || SysStringLen(name) == 0);
        Record().display_name = wide_of(name);
        return S_OK;
    });
}

STDMETHODIMP GPToolU::put_Description(BSTR text)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring given = wide_of(text);
        Record().description = given.empty() ? std::wstring(pending_empty_text) : given;
        return S_OK;
    });
}

STDMETHODIMP GPToolU::put_Category(BSTR category)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_INVALIDARG, category == nullptr);
        const std::wstring given = wide_of(category);
        Record().category = given.empty() ? std::wstring(pending_empty_text) : given;
        return S_OK;
    });
}

STDMETHODIMP GPToolU::put_HelpContext(LONG context)
{
    return com_guard([&]() -> HRESULT {
        Record().help_context = context;
        return S_OK;
    });
}

STDMETHODIMP GPToolU::DiscardPendingChanges()
{
    // The inner tool keeps what the script and model operations gave it.
    m_changes.reset();
    return S_OK;
}

// ---- the commit ---------------------------------------------------------------------------------

STDMETHODIMP GPToolU::CommitToToolbox()
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, m_deleted || !m_toolbox || m_content == nullptr);
        // A server tool's service fields are edited on its inner tool, which keeps no record
        // here: its save compares them with the stored content and writes only what differs.
        const bool server_fields = m_content->type == lib_utbx::server_tool_kind && m_inner != nullptr;
        if (!m_changes && !server_fields)
            return S_OK;
        if (m_changes && (!m_changes->name.empty() || !m_changes->category.empty())) {
            // A new name becomes a folder of the toolbox: checked before the toolbox or its
            // storage sees it.
            if (!m_changes->name.empty()) {
                const utbx::error_type checked = lib_utbx::validate_tool_name(m_changes->name);
                if (checked.code != 0)
                    return SetErrorInfoText(checked, E_INVALIDARG);
            }
            com_ptr<IWerkbinImpl> toolbox;
            RETURN_IF_FAILED(m_toolbox->QueryInterface(toolbox.put()));
            // The toolbox takes the pending name and category from this object's getters.
            RETURN_IF_FAILED(toolbox->StoreTool(static_cast<IGPTool*>(this)));
        }
        utbx::error_type result;
        std::uint32_t flags = 0;
        if (m_content->type == lib_utbx::model_tool_kind)
            SaveModelTool(result, flags);
        else
            result = lib_utbx::save_tool_content(static_cast<IGPTool*>(this), flags);
        if (result.code != 0)
            return SetErrorInfoText(result, E_FAIL);
        if ((flags & lib_utbx::parameters_change) == lib_utbx::parameters_change && m_changes && m_changes->parameters) {
            // Built again from the rewritten content on the next need.
            m_parameter_index.clear();
            m_parameters.clear();
        }
        m_changes.reset();
        return S_OK;
    });
}

void GPToolU::SaveModelTool(utbx::error_type& result, std::uint32_t& change_flags) noexcept
{
    try {
        if (m_inner != nullptr) {
            const com_ptr<IUnknown> model = model_of(m_inner);
            give_toolbox_path(model.get(), m_content->path);
            const auto helper = com_query<IGPModelToolPrivateExportHelper>(m_inner);
            unique_bstr export_text;
            if (helper)
                helper->BuildExportTextForSave(model.get(), export_text_version, export_text.put());
            result = lib_utbx::save_tool_content(static_cast<IGPTool*>(this), change_flags);
            // The data paths are absolute again whatever the save gave.
            if (helper)
                helper->ApplyExportTextAfterLoad(model.get(), export_text_version, export_text.get());
        } else {
            result = lib_utbx::save_tool_content(static_cast<IGPTool*>(this), change_flags);
        }
        if (result.code != 0)
            return;
        if ((change_flags & lib_utbx::parameters_change) == lib_utbx::parameters_change && m_changes &&
            m_changes->parameters) {
            m_parameter_index.clear();
            m_parameters.clear();
        }
        if (m_inner == nullptr)
            return;
        EnsureParameters();
        // Answered while the record still exists: the pending array when there is one.
        RefreshInnerParameters();
        if (m_changes && !m_changes->name.empty()) {
            if (const auto model = com_query<IMdModel>(model_of(m_inner).get()))
                model->put_Name(make_bstr(m_changes->name).get());
        }
        if (m_inner_tool != nullptr)
            m_inner_tool->ClearDirtyFlag();
    } catch (...) {
        if (result.code == 0)
            result = {1, L"unexpected error"};
    }
}

// ---- model tools: copies and snapshots ----------------------------------------------------------

HRESULT GPToolU::AssignModelTool(GPToolU& destination, GPToolU& source) noexcept
{
    try {
        RETURN_HR_IF(E_FAIL, !source.CreateInnerTool());
        destination.m_parameter_index.clear();
        destination.m_parameters.clear();
        RETURN_HR_IF(E_FAIL, !destination.CreateInnerTool(true));
        destination.EnsureParameters();
        {
            const auto target = com_query<IClone>(destination.m_inner);
            const auto from = com_query<IClone>(source.m_inner);
            RETURN_HR_IF(E_FAIL, !target || !from);
            RETURN_IF_FAILED(target->Assign(from.get()));
        }
        const com_ptr<IUnknown> model = model_of(destination.m_inner);
        give_toolbox_path(model.get(), destination.m_content->path);

        if (!source.m_changes) {
            for (const auto& [name, index] : destination.m_parameter_index) {
                const auto theirs = source.m_parameter_index.find(name);
                if (theirs == source.m_parameter_index.end())
                    continue;
                const auto target = com_query<IClone>(destination.m_parameters[index].parameter.get());
                const auto from = com_query<IClone>(source.m_parameters[theirs->second].parameter.get());
                if (target && from)
                    target->Assign(from.get());
            }
            destination.RefreshInnerParameters();
            GPTool* inner = destination.m_inner_tool;
            com_ptr<IUnknown> diagram;
            if (const auto tool = com_query<IGPModelTool>(destination.m_inner))
                tool->get_ModelDiagram(diagram.put());
            const bool changed = (inner != nullptr && !inner->IsDeletedFlagSet() && inner->IsDirtyFlagSet()) ||
                                 reports_dirty(model.get()) || reports_dirty(diagram.get());
            if (changed)
                destination.Record();
            else
                destination.m_changes.reset();
            return S_OK;
        }

        destination.Record() = *source.m_changes;
        if (destination.m_changes->parameters)
            return S_OK;
        inner_model_fields* fields = destination.ModelFields();
        IArray* own = fields != nullptr ? fields->ParameterArray() : nullptr;
        LONG count = 0;
        if (own != nullptr && FAILED(own->get_Count(&count)))
            count = 0;
        for (std::size_t i = 0; i < destination.m_parameters.size(); ++i) {
            com_ptr<IUnknown> element;
            if (static_cast<LONG>(i) < count)
                own->get_Element(static_cast<LONG>(i), element.put());
            if (!values_equal(destination.m_parameters[i].parameter.get(), element.get())) {
                destination.PendInnerParameters(true);
                break;
            }
        }
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT GPToolU::RestoreModelSnapshot(const VARIANT& value) noexcept
{
    try {
        RETURN_HR_IF(E_INVALIDARG, value.vt != VT_UNKNOWN || value.punkVal == nullptr);
        com_ptr<IMemoryBlobStream> blob;
        RETURN_IF_FAILED(value.punkVal->QueryInterface(blob.put()));
        com_ptr<IStream> stream;
        RETURN_IF_FAILED(blob->QueryInterface(stream.put()));
        std::int32_t mode = 0;
        ULONG read = 0;
        RETURN_IF_FAILED(stream->Read(&mode, sizeof mode, &read));
        // A snapshot too short to hold its mode is no snapshot.
        RETURN_HR_IF(E_FAIL, read != sizeof mode);
        if (mode == 0) {
            m_changes.reset();
            RefreshInnerParameters();
            return S_OK;
        }
        const auto persisted = com_query<IPersistStream>(m_inner);
        RETURN_HR_IF(E_UNEXPECTED, !persisted);
        RETURN_IF_FAILED(persisted->Load(stream.get()));
        if (mode == 3) {
            PendInnerParameters(true);
        } else {
            Record().parameters = nullptr;
            RefreshInnerParameters();
        }
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

// ---- the inner tool's fields --------------------------------------------------------------------

inner_script_fields* GPToolU::ScriptFields() const noexcept
{
    void* fields = nullptr;
    if (m_inner == nullptr || m_content == nullptr || m_content->type != lib_utbx::script_tool_kind ||
        FAILED(m_inner->QueryInterface(IID_inner_script_fields, &fields)))
        return nullptr;
    return static_cast<inner_script_fields*>(fields);
}

inner_model_fields* GPToolU::ModelFields() const noexcept
{
    void* fields = nullptr;
    if (m_inner == nullptr || m_content == nullptr || m_content->type != lib_utbx::model_tool_kind ||
        FAILED(m_inner->QueryInterface(IID_inner_model_fields, &fields)))
        return nullptr;
    return static_cast<inner_model_fields*>(fields);
}

void GPToolU::PendInnerParameters(bool replace)
{
    ToolChangeRecord& record = Record();
    if (record.parameters && !replace)
        return;
    IArray* own = nullptr;
    if (inner_model_fields* fields = ModelFields())
        own = fields->ParameterArray();
    else if (inner_script_fields* script = ScriptFields())
        own = script->ParameterArray();
    if (own != nullptr || replace)
        record.parameters = com_ptr<IArray>(own);
}

void GPToolU::RefreshInnerParameters()
{
    inner_model_fields* fields = ModelFields();
    if (fields == nullptr)
        return;
    com_ptr<IArray> fresh;
    if (SUCCEEDED(get_ParameterInfo(fresh.put())))
        fields->SetParameterArray(fresh.get());
}
