// The model tool's stream: versions 0 to 9, the down-saves of a protected model, the hidden
// tool-reference text carried behind the description, and the guarded model read.
#include <iterator>

#include "host/framework/framework_classes.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/Stream.h"
#include "model_tools/GPModelTool.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/model_save_marker.h"

namespace {

constexpr DWORD create_context = 23;
constexpr SHORT newest_version = 9;
// One class version per document version, oldest first; the current document writes 9.
constexpr SHORT save_versions[] = {4, 4, 5, 6, 8, 9};
constexpr wchar_t help_path_key[] = L"tool/lumToolboxHelpPath";

std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

}  // namespace

HRESULT GPModelTool::LoadModelGuarded(IStream* stream, IUnknown** model)
{
    RETURN_HR_IF(E_POINTER, model == nullptr);
    *model = nullptr;
    const HRESULT hr = LoadObject(reinterpret_cast<void**>(model), uuidof<IMdModel>(), stream, nullptr);
    // A model nested past the stream's depth limit is refused, never read until the stack
    // gives out.
    if (hr == HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW))
        return E_FAIL;
    return hr;
}

HRESULT GPModelTool::CreateMetadataPropertySet(IUnknown** set)
{
    RETURN_HR_IF(E_POINTER, set == nullptr);
    *set = nullptr;
    // The older inline metadata form needs a property set that reads its own stream; the
    // property sets of this platform answer no such interface, so there is none.
    return S_FALSE;
}

STDMETHODIMP GPModelTool::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(save_versions)), save_versions);
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        const lib_utbx::model_save_marker marker;
        const bool relative = m_relative_paths != 0;
        unique_bstr hidden;
        if (relative) {
            const HRESULT built = BuildExportTextForSave(m_model.get(), version, hidden.put());
            if (built != E_NOTIMPL)
                RETURN_IF_FAILED(built);
        }
        // Whatever happens below, the model's data paths are made full again.
        struct full_paths_at_end {
            GPModelTool* tool;
            bool relative;
            SHORT version;
            ~full_paths_at_end()
            {
                if (relative)
                    tool->ApplyExportTextAfterLoad(tool->m_model.get(), version, nullptr);
            }
        } restore{this, relative, version};

        const std::wstring description = m_description;
        if (version == 9 && SysStringLen(hidden.get()) > 0) {
            std::wstring carried = description.empty() ? std::wstring(L" ") : description;
            carried.push_back(L'\0');
            carried += text_of(hidden.get());
            m_description = std::move(carried);
        }
        const HRESULT common = GPTool::Save(stream, clear_dirty);
        m_description = description;
        RETURN_IF_FAILED(common);

        const bool protect = version < 7 && !m_password.empty();
        if (protect) {
            com_ptr<IUnknown> empty;
            RETURN_IF_FAILED(AfCreateInstance(CLSID_MdModel, nullptr, create_context, uuidof<IMdModel>(), empty.put_void()));
            RETURN_IF_FAILED(SaveObject(empty.get(), stream, clear_dirty));
        } else {
            RETURN_IF_FAILED(SaveObject(m_model.get(), stream, clear_dirty));
        }
        RETURN_IF_FAILED(SaveObject(m_diagram.get(), stream, clear_dirty));

        LONG count = 0;
        if (m_parameters && !protect)
            RETURN_IF_FAILED(m_parameters->get_Count(&count));
        RETURN_IF_FAILED(AfStreamWrite(stream, count));
        for (LONG i = 0; i < count; ++i) {
            com_ptr<IUnknown> element;
            RETURN_IF_FAILED(m_parameters->get_Element(i, element.put()));
            const auto parameter = com_query<IGPParameter>(element.get());
            RETURN_IF_FAILED(SaveObject(parameter.get(), stream, clear_dirty));
        }

        if (!m_metadata)
            SynchronizeMetadata();
        RETURN_IF_FAILED(GeoprocessingUtil::SaveMetadata(stream, clear_dirty, m_metadata.get()));

        if (version >= 6) {
            IUnknown* list = version == 6 && !m_password.empty() ? nullptr : com_query<IUnknown>(m_custom_domains.get()).get();
            RETURN_IF_FAILED(SaveObject(list, stream, clear_dirty));
        }
        // The stored password text goes out as it stands in every version that carries it.
        if (version >= 7)
            RETURN_IF_FAILED(WriteString(stream, String(m_password)));
        if (version >= 8)
            RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<BYTE>(m_background ? 1 : 0)));
        if (clear_dirty)
            ClearDirtyFlag();
        return S_OK;
    });
}

void GPModelTool::LoadAliasHelpMetadata()
{
    com_ptr<IWerkbin> toolbox;
    unique_bstr alias;
    unique_bstr name;
    if (FAILED(GPTool::get_Toolbox(toolbox.put())) || !toolbox || FAILED(toolbox->get_Alias(alias.put())) ||
        SysStringLen(alias.get()) == 0 || FAILED(GPTool::get_Name(name.put())))
        return;
    // Name and alias come from stored data: the help folder look-up refuses a file name that
    // is not one path component, and then there is no help file and the load goes on.
    const std::wstring file = text_of(name.get()) + L"_" + text_of(alias.get()) + L".xml";
    std::wstring found;
    if (GeoprocessingUtil::TestExistGPHelpFilepath(std::wstring(), file, found) != S_OK || found.empty())
        return;
    com_ptr<IPropertySet> help;
    if (GeoprocessingUtil::LoadMetadataFile(found, help.put()) != S_OK || !help)
        return;
    m_metadata = help;
    GeoprocessingUtil::SetLumToolboxHelpPath(m_metadata.get(), help_path_key);
    GeoprocessingUtil::SetProcessingInstructions(m_metadata.get());
}

STDMETHODIMP GPModelTool::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, IsDeletedFlagSet());
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version < 0 || version > newest_version);
        RETURN_IF_FAILED(GPTool::Load(stream));

        std::wstring hidden;
        const size_t nul = m_description.find(L'\0');
        if (nul != std::wstring::npos && nul > 0) {
            hidden = m_description.substr(nul + 1);
            std::wstring visible = m_description.substr(0, nul);
            m_description = visible == L" " ? std::wstring() : std::move(visible);
        }

        com_ptr<IUnknown> model;
        RETURN_IF_FAILED(LoadModelGuarded(stream, model.put()));
        com_ptr<IUnknown> diagram;
        RETURN_IF_FAILED(LoadObject(diagram.put_void(), uuidof<IMdDiagram>(), stream, nullptr));

        com_ptr<IArray> parameters;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_Array, nullptr, create_context, uuidof<IArray>(), parameters.put_void()));
        if (version >= 2) {
            LONG count = 0;
            RETURN_IF_FAILED(AfStreamRead(stream, &count));
            RETURN_HR_IF(E_FAIL, count < 0);
            for (LONG i = 0; i < count; ++i) {
                com_ptr<IGPParameter> parameter;
                RETURN_IF_FAILED(LoadObject(parameter.put_void(), uuidof<IGPParameter>(), stream, nullptr));
                RETURN_IF_FAILED(parameters->Add(parameter.get()));
            }
        }
        if (version == 3) {
            com_ptr<IUnknown> inline_metadata;
            RETURN_IF_FAILED(CreateMetadataPropertySet(inline_metadata.put()));
            RETURN_HR_IF(E_FAIL, !inline_metadata);
        } else if (version >= 4) {
            com_ptr<IPropertySet> metadata;
            RETURN_IF_FAILED(GeoprocessingUtil::LoadMetadata(stream, metadata.put()));
            m_metadata = std::move(metadata);
        }
        if (version >= 3)
            LoadAliasHelpMetadata();

        com_ptr<IStringList> custom_domains;
        if (version >= 6)
            RETURN_IF_FAILED(LoadObject(custom_domains.put_void(), uuidof<IStringList>(), stream, nullptr));
        if (version >= 7) {
            unique_bstr password;
            RETURN_IF_FAILED(ReadString(stream, password.put()));
            m_password = text_of(password.get());
        }
        if (version >= 8) {
            BYTE background = 0;
            RETURN_IF_FAILED(AfStreamRead(stream, &background));
            m_background = background != 0;
        } else {
            m_background = false;
        }

        DisconnectModelEvents();
        TearDownModel();
        m_model = std::move(model);
        m_diagram = std::move(diagram);
        m_parameters = std::move(parameters);
        m_custom_domains = std::move(custom_domains);
        if (m_relative_paths != 0) {
            unique_bstr text(SysAllocString(hidden.c_str()));
            const HRESULT applied = ApplyExportTextAfterLoad(m_model.get(), version, text.get());
            if (applied != E_NOTIMPL)
                RETURN_IF_FAILED(applied);
        }
        ConnectModelEvents();
        ClearDirtyFlag();
        return S_OK;
    });
}
