// The Python toolbox name: its path setters, the label loaded once through the Python
// toolbox host, open, stream, XML form and the conversion to a ".tbx" name.
#include "script_tools/GPPythonToolboxName.h"

#include <iterator>

#include "com/class_ids.h"
#include "core/GPTool_internal.h"
#include "core/WerkbinBase.h"
#include "core/library_text.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/framework_classes.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/FileSystem.h"
#include "host/qorebase/Stream.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/python_hosts.h"
#include "runtime_support/string_compare.h"
#include "runtime_support/xml_element.h"
#include "script_tools/python_toolbox_internal.h"

namespace {

using gptool_detail::copy_text;
using gptool_detail::text_of;

constexpr DWORD create_context = 23;
constexpr SHORT highest_version = 1;
constexpr SHORT save_versions[] = {-1, -1, -1, -1, -1, 1};
constexpr LONG first_supported_version = 5;
constexpr LONG first_converted_version = 206;
constexpr UINT text_toolbox = 5022;
constexpr wchar_t stored_prefix[] = L"Toolboxes";

unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

// The folder part of `path`, without trailing separators (the root stays "/").
std::wstring folder_of(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos)
        return {};
    std::wstring folder = path.substr(0, separator);
    while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    return folder.empty() ? std::wstring(L"/") : folder;
}

std::wstring workspace_path_of(IWorkspaceName* name)
{
    unique_bstr text;
    if (name == nullptr || FAILED(name->get_PathName(text.put())))
        return {};
    return text_of(text.get());
}

com_ptr<IGPUtilities3> make_utilities()
{
    com_ptr<IGPUtilities3> utilities;
    if (FAILED(AfCreateInstance(CLSID_GPUtilities, nullptr, create_context, uuidof<IGPUtilities3>(), utilities.put_void())))
        return {};
    return utilities;
}

HRESULT stored_form(IGPUtilities3* utilities, const std::wstring& path, std::wstring& stored)
{
    unique_bstr text;
    RETURN_IF_FAILED(utilities->MakeStoredToolboxPath(make_bstr(path).get(), text.put()));
    stored = text_of(text.get());
    return S_OK;
}

HRESULT full_form(IGPUtilities3* utilities, const std::wstring& stored, std::wstring& path)
{
    unique_bstr text;
    RETURN_IF_FAILED(utilities->MakeFullToolboxPath(make_bstr(stored).get(), text.put()));
    path = text_of(text.get());
    return S_OK;
}

bool starts_with_stored_prefix(const std::wstring& text) { return text.rfind(stored_prefix, 0) == 0; }

}  // namespace

GPPythonToolboxName::~GPPythonToolboxName()
{
    m_workspace_name = nullptr;
    m_host_toolbox = nullptr;
    m_host = nullptr;
}

HRESULT GPPythonToolboxName::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == IID_IName)
            return AnswerInterface(static_cast<IName*>(this), object);
        if (iid == IID_IDatasetName)
            return AnswerInterface(static_cast<IDatasetName*>(this), object);
        if (iid == uuidof<IGPPythonToolboxName>())
            return AnswerInterface(static_cast<IGPPythonToolboxName*>(this), object);
        if (iid == uuidof<IWerkbinName>())
            return AnswerInterface(static_cast<IWerkbinName*>(this), object);
        if (iid == uuidof<IWerkbinNameImpl>())
            return AnswerInterface(static_cast<IWerkbinNameImpl*>(this), object);
        if (iid == IID_IPersistStream || iid == IID_IPersist)
            return AnswerInterface(static_cast<IPersistStream*>(this), object);
        if (iid == IID_IXMLSerialize)
            return AnswerInterface(static_cast<IXMLSerialize*>(this), object);
        if (iid == uuidof<IDocumentVersionSupport>())
            return AnswerInterface(static_cast<IDocumentVersionSupport*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPPythonToolboxName::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPPythonToolboxName;
    return S_OK;
}

// ---- the label ----------------------------------------------------------------------------

HRESULT GPPythonToolboxName::LoadLabel()
{
    if (m_host || m_path.empty())
        return S_OK;
    RETURN_IF_FAILED(CreatePythonToolboxHost(m_host.put()));
    RETURN_HR_IF(E_FAIL, !m_host);
    m_valid = false;
    m_host_toolbox = nullptr;
    com_ptr<IUnknown> loaded;
    RETURN_IF_FAILED(m_host->LoadToolbox(make_bstr(m_path).get(), loaded.put()));
    RETURN_HR_IF(E_FAIL, !loaded);
    m_host_toolbox = loaded;
    if (com_ptr<IGPPythonObject> python = loaded.as<IGPPythonObject>()) {
        unique_variant label;
        if (python->ReadAttribute(make_bstr(L"label").get(), label.put()) == S_OK && label.get()->vt == VT_BSTR)
            m_display_name = text_of(label.get()->bstrVal);
    }
    m_valid = true;
    return S_OK;
}

// ---- IName --------------------------------------------------------------------------------

STDMETHODIMP GPPythonToolboxName::put_NameString(BSTR text) { return put_PathName(text); }

STDMETHODIMP GPPythonToolboxName::get_NameString(BSTR* text)
{
    return com_guard([&] { return copy_text(m_path, text); });
}

STDMETHODIMP GPPythonToolboxName::Open(IUnknown** object)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_IF_FAILED(LoadLabel());
        com_ptr<IName> workspace_name = m_workspace_name.as<IName>();
        RETURN_HR_IF(E_FAIL, !workspace_name);
        com_ptr<IUnknown> workspace;
        RETURN_IF_FAILED(workspace_name->Open(workspace.put()));
        com_ptr<IToolboxWorkspace> toolboxes = workspace.as<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        com_ptr<IWerkbin> toolbox;
        RETURN_IF_FAILED(toolboxes->OpenToolbox(make_bstr(m_name).get(), toolbox.put()));
        RETURN_HR_IF(E_FAIL, !toolbox);
        return toolbox->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    });
}

// ---- IDatasetName -------------------------------------------------------------------------

STDMETHODIMP GPPythonToolboxName::get_Name(BSTR* name)
{
    return com_guard([&] { return copy_text(m_name, name); });
}

STDMETHODIMP GPPythonToolboxName::put_Name(BSTR name)
{
    return com_guard([&] {
        m_name = text_of(name);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolboxName::get_Type(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = vorn_dataset_type_toolbox;
    return S_OK;
}

STDMETHODIMP GPPythonToolboxName::get_Category(BSTR* category)
{
    return com_guard([&] { return copy_text(LibraryText(text_toolbox, L"Toolbox"), category); });
}

STDMETHODIMP GPPythonToolboxName::put_Category(BSTR) { return S_FALSE; }

STDMETHODIMP GPPythonToolboxName::get_WorkspaceName(IWorkspaceName** name)
{
    RETURN_HR_IF(E_POINTER, name == nullptr);
    *name = nullptr;
    if (!m_workspace_name)
        return S_FALSE;
    return m_workspace_name->QueryInterface(IID_IWorkspaceName, reinterpret_cast<void**>(name));
}

STDMETHODIMP GPPythonToolboxName::putref_WorkspaceName(IWorkspaceName* name)
{
    if (name != m_workspace_name.get())
        m_workspace_name = com_ptr<IWorkspaceName>(name);
    return S_OK;
}

STDMETHODIMP GPPythonToolboxName::get_SubsetNames(IEnumDatasetName** names)
{
    RETURN_HR_IF(E_POINTER, names == nullptr);
    *names = nullptr;
    return S_FALSE;
}

// ---- IGPPythonToolboxName -----------------------------------------------------------------

STDMETHODIMP GPPythonToolboxName::put_PathName(BSTR path)
{
    return com_guard([&]() -> HRESULT {
        m_path = text_of(path);
        m_name = FileSystemPath(String(m_path)).GetFile().str();
        // The factory hands out the workspace it already holds for the folder, so that a
        // folder listing its own ".pyt" entries gets back itself, not a second workspace.
        com_ptr<IWorkspaceFactory> factory;
        if (FAILED(AfCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, create_context, uuidof<IWorkspaceFactory>(),
                                    factory.put_void())) ||
            !factory)
            return S_OK;
        com_ptr<IWorkspace> workspace;
        if (FAILED(factory->OpenFromFile(make_bstr(folder_of(m_path)).get(), nullptr, workspace.put())) || !workspace)
            return S_OK;
        com_ptr<IDataset> dataset = workspace.as<IDataset>();
        if (!dataset)
            return S_OK;
        com_ptr<IName> full_name;
        if (SUCCEEDED(dataset->get_FullName(full_name.put())) && full_name)
            m_workspace_name = full_name.as<IWorkspaceName>();
        else
            m_workspace_name = nullptr;
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolboxName::put_PathOnly(BSTR path)
{
    return com_guard([&] {
        m_path = text_of(path);
        return S_OK;
    });
}

// ---- IWerkbinName, IWerkbinNameImpl -------------------------------------------------------

STDMETHODIMP GPPythonToolboxName::get_PathName(BSTR* path)
{
    return com_guard([&] { return copy_text(m_path, path); });
}

STDMETHODIMP GPPythonToolboxName::get_IsSystemToolbox(VARIANT_BOOL* system)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, system == nullptr);
        const std::wstring folder = workspace_path_of(m_workspace_name.get());
        *system = !folder.empty() && IsSystemToolboxPath(folder) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolboxName::put_DisplayName(BSTR name)
{
    return com_guard([&] {
        m_display_name = text_of(name);
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolboxName::get_DisplayName(BSTR* name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        RETURN_IF_FAILED(LoadLabel());
        if (!m_display_name.empty())
            return copy_text(m_display_name, name);
        std::wstring shown = m_name;
        if (EndsWithNoCase(shown, L".pyt"))
            shown.resize(shown.size() - 4);
        return copy_text(shown, name);
    });
}

STDMETHODIMP GPPythonToolboxName::get_IsValid(VARIANT_BOOL* valid)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, valid == nullptr);
        *valid = VARIANT_FALSE;
        if (!python_toolbox_files::exists(m_path)) {
            m_valid = false;
            return S_OK;
        }
        com_ptr<IGPToolboxSettings> settings;
        VARIANT_BOOL load = VARIANT_FALSE;
        if (SUCCEEDED(AfCreateInstance(CLSID_GPToolboxSettings, nullptr, create_context, uuidof<IGPToolboxSettings>(),
                                       settings.put_void())) &&
            settings && SUCCEEDED(settings->get_LoadPythonToolboxLabels(&load)) && load != VARIANT_FALSE)
            RETURN_IF_FAILED(LoadLabel());
        *valid = m_valid ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

// ---- IPersistStream -----------------------------------------------------------------------

STDMETHODIMP GPPythonToolboxName::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

STDMETHODIMP GPPythonToolboxName::Save(IStream* stream, BOOL clear_dirty)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        const SHORT version = AfStreamGetSaveVersion(AfStreamGetDocumentVersion(stream),
                                                     static_cast<int>(std::size(save_versions)), save_versions);
        RETURN_IF_FAILED(AfStreamWrite(stream, version));
        com_ptr<IGPUtilities3> utilities = make_utilities();
        RETURN_HR_IF(E_FAIL, !utilities);
        std::wstring stored;
        RETURN_IF_FAILED(stored_form(utilities.get(), m_path, stored));
        if (!starts_with_stored_prefix(stored))
            stored = m_path;
        RETURN_IF_FAILED(WriteString(stream, String(stored)));

        // The workspace name is written in its stored form (a site-package folder by its
        // place in the packages folder); this object keeps the full path it had.
        HRESULT saved = S_OK;
        if (m_workspace_name) {
            const std::wstring full = workspace_path_of(m_workspace_name.get());
            std::wstring written;
            RETURN_IF_FAILED(stored_form(utilities.get(), full, written));
            if (!starts_with_stored_prefix(written))
                written = full;
            std::wstring relative;
            if (GeoprocessingUtil::MakeRelativeSitePackageToolboxPath(written, relative))
                written = relative;
            const bool changed = written != full;
            if (changed)
                RETURN_IF_FAILED(m_workspace_name->put_PathName(make_bstr(written).get()));
            saved = SaveObject(m_workspace_name.get(), stream, clear_dirty);
            if (changed) {
                const HRESULT restored = m_workspace_name->put_PathName(make_bstr(full).get());
                if (SUCCEEDED(saved) && FAILED(restored))
                    saved = restored;
            }
        } else {
            saved = SaveObject(nullptr, stream, clear_dirty);
        }
        RETURN_HR_IF(E_FAIL, FAILED(saved));
        if (clear_dirty)
            m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolboxName::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version > highest_version);
        unique_bstr stored;
        RETURN_IF_FAILED(ReadString(stream, stored.put()));
        com_ptr<IGPUtilities3> utilities = make_utilities();
        RETURN_HR_IF(E_FAIL, !utilities);
        std::wstring path;
        RETURN_IF_FAILED(full_form(utilities.get(), text_of(stored.get()), path));
        m_path = path;

        m_workspace_name = nullptr;
        com_ptr<IWorkspaceName> workspace_name;
        RETURN_IF_FAILED(LoadObject(workspace_name.put_void(), IID_IWorkspaceName, stream, nullptr));
        if (workspace_name) {
            std::wstring full;
            RETURN_IF_FAILED(full_form(utilities.get(), workspace_path_of(workspace_name.get()), full));
            std::wstring site_package;
            if (GeoprocessingUtil::MakeFullnameSitePackageToolboxPath(full, site_package))
                full = site_package;
            workspace_name->put_PathName(make_bstr(full).get());
            m_workspace_name = workspace_name;
        }
        put_PathName(make_bstr(m_path).get());
        m_dirty = false;
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolboxName::GetSizeMax(ULARGE_INTEGER*) { return S_OK; }

// ---- IXMLSerialize ------------------------------------------------------------------------

STDMETHODIMP GPPythonToolboxName::Serialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        RETURN_IF_FAILED(data->SetType(make_bstr(framework_xml_namespace).get(), make_bstr(L"WerkbinName").get()));
        if (!m_name.empty())
            RETURN_IF_FAILED(data->AddString(make_bstr(L"Name").get(), make_bstr(m_name).get()));
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolboxName::Deserialize(IXMLSerializeData* data)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, data == nullptr);
        BString name;
        RETURN_HR_IF(E_FAIL, FAILED(ReadXmlStringElement(data, make_bstr(L"Name").get(), name)));
        m_name = text_of(name.get());
        return S_OK;
    });
}

// ---- IDocumentVersionSupport --------------------------------------------------------------

STDMETHODIMP GPPythonToolboxName::IsSupportedAtVersion(LONG document_version, VARIANT_BOOL* supported)
{
    RETURN_HR_IF(E_POINTER, supported == nullptr);
    *supported = document_version >= first_supported_version ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP GPPythonToolboxName::ConvertToSupportedObject(LONG document_version, IUnknown** object)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (document_version < first_converted_version || python_toolbox_files::exists(m_path))
            return S_OK;
        GPCatalogPath legacy(m_path);
        legacy.SetExtension(L".tbx");
        const std::wstring legacy_path = legacy.GetPath();
        if (!python_toolbox_files::exists(legacy_path))
            return S_OK;
        com_ptr<IWorkspaceFactory> factory;
        if (FAILED(AfCreateInstance(CLSID_ToolboxWorkspaceFactory, nullptr, create_context, uuidof<IWorkspaceFactory>(),
                                    factory.put_void())) ||
            !factory)
            return S_OK;
        com_ptr<IFileNames> names;
        if (FAILED(AfCreateInstance(CLSID_FileNames, nullptr, create_context, uuidof<IFileNames>(), names.put_void())) ||
            !names)
            return S_OK;
        com_ptr<IWorkspaceNameInfo> info;
        if (factory->GetWorkspaceName(make_bstr(folder_of(legacy_path)).get(), names.get(), info.put()) != S_OK || !info)
            return S_OK;
        const com_ptr<IWorkspaceName> workspace_name = info.as<IWorkspaceName>();
        if (!workspace_name)
            return S_OK;
        com_ptr<IDatasetName> toolbox_name;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_WerkbinName, nullptr, create_context, IID_IDatasetName, toolbox_name.put_void()));
        RETURN_HR_IF(E_FAIL, !toolbox_name);
        RETURN_IF_FAILED(toolbox_name->put_Name(make_bstr(GPCatalogPath(legacy_path).GetName()).get()));
        RETURN_IF_FAILED(toolbox_name->putref_WorkspaceName(workspace_name.get()));
        return toolbox_name->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    });
}
