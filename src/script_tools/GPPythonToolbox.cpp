// The Python toolbox: loading a ".pyt" through the Python toolbox host, its tools made on
// first open, the metadata side files, and the file operations (copy, rename, delete).
#include "script_tools/GPPythonToolbox.h"

#include <string_view>
#include <vector>

#include "com/class_ids.h"
#include "core/GPTool_internal.h"
#include "core/tool_factory.h"
#include "host/elmcore/GPCatalogPath.h"
#include "host/framework/toolbox_workspace_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/FileSystem.h"
#include "platform/errorinfo.h"
#include "platform/fileapi.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "platform/wstdio.h"
#include "runtime_support/python_hosts.h"
#include "runtime_support/string_compare.h"
#include "script_tools/GPPythonScriptTool.h"
#include "script_tools/GPPythonToolboxName.h"
#include "script_tools/python_toolbox_internal.h"

namespace {

using gptool_detail::copy_text;
using gptool_detail::text_of;
using namespace python_toolbox_files;

constexpr DWORD create_context = 23;
constexpr wchar_t help_file[] = L"LumInfoMain.chm";

unique_bstr make_bstr(std::wstring_view text)
{
    unique_bstr result(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!result)
        throw std::bad_alloc();
    return result;
}

HRESULT answer(VARIANT_BOOL* out, bool value)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// The attribute `name` of a host object; anything but S_OK means the object lacks it.
HRESULT read_attribute(IUnknown* object, const wchar_t* name, unique_variant& value)
{
    com_ptr<IGPPythonObject> python = com_ptr<IUnknown>(object).as<IGPPythonObject>();
    if (!python)
        return E_NOINTERFACE;
    return python->ReadAttribute(make_bstr(name).get(), value.put());
}

// A text attribute: true only when the read answers S_OK with a text.
bool read_text(IUnknown* object, const wchar_t* name, std::wstring& text)
{
    unique_variant value;
    if (object == nullptr || read_attribute(object, name, value) != S_OK || value.get()->vt != VT_BSTR)
        return false;
    text = text_of(value.get()->bstrVal);
    return true;
}

// A truth value: true only when the read answers S_OK with a true value.
bool read_flag(IUnknown* object, const wchar_t* name)
{
    unique_variant value;
    if (object == nullptr || read_attribute(object, name, value) != S_OK)
        return false;
    const VARIANT& v = *value.get();
    if (v.vt == VT_BOOL)
        return v.boolVal != VARIANT_FALSE;
    if (v.vt == VT_I4)
        return v.lVal != 0;
    return false;
}

std::wstring name_of(IUnknown* object)
{
    com_ptr<IDatasetName> name = com_ptr<IUnknown>(object).as<IDatasetName>();
    unique_bstr text;
    if (!name || FAILED(name->get_Name(text.put())))
        return {};
    return text_of(text.get());
}

// The error info of the thread: `text` as its description and nothing else.
void set_error_description(BSTR text)
{
    com_ptr<ICreateErrorInfo> made;
    if (FAILED(CreateErrorInfo(made.put())) || !made)
        return;
    made->SetDescription(text);
    if (com_ptr<IErrorInfo> info = made.as<IErrorInfo>())
        SetErrorInfo(0, info.get());
}

// Copies without replacing; the result is not needed.
void copy_no_replace(const std::wstring& from, const std::wstring& to) { CopyFileW(from.c_str(), to.c_str(), TRUE); }

}  // namespace

GPPythonToolbox::GPPythonToolbox(IUnknown* outer) : WerkbinBase(outer) {}

GPPythonToolbox::~GPPythonToolbox()
{
    ClearCache();
    m_own_name = nullptr;
    m_host_toolbox = nullptr;
    m_host = nullptr;
}

HRESULT GPPythonToolbox::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == uuidof<IGPPythonToolbox>())
        return AnswerInterface(static_cast<IGPPythonToolbox*>(this), object);
    return WerkbinBase::NonDelegatingQueryInterface(iid, object);
}

HRESULT GPPythonToolbox::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPPythonToolbox;
    return S_OK;
}

std::wstring GPPythonToolbox::Folder() const { return GPCatalogPath(m_path).GetParent(); }

bool GPPythonToolbox::InSystemFolder() const { return IsSystemToolboxPath(Folder()); }

HRESULT GPPythonToolbox::EnsureHost()
{
    if (m_host)
        return S_OK;
    return CreatePythonToolboxHost(m_host.put());
}

std::wstring GPPythonToolbox::ToolSideFile(const std::wstring& tool) const
{
    if (!is_clean_file_name(tool))
        return {};
    return join(Folder(), GPCatalogPath(m_path).GetBaseName() + L"." + tool + std::wstring(side_suffix));
}

bool GPPythonToolbox::PytIsNewerThan(const std::wstring& file) const { return is_newer(m_path, file); }

// ---- loading ------------------------------------------------------------------------------

STDMETHODIMP GPPythonToolbox::Load(BSTR path, VARIANT_BOOL reload)
{
    return com_guard([&]() -> HRESULT {
        ClearCache();
        RETURN_IF_FAILED(EnsureHost());
        RETURN_HR_IF(E_FAIL, !m_host);
        if (reload != VARIANT_FALSE)
            m_host->Drop(path);
        com_ptr<IUnknown> loaded;
        const HRESULT hr = m_host->LoadToolbox(path, loaded.put());
        if (FAILED(hr)) {
            unique_variant message;
            if (loaded && SUCCEEDED(read_attribute(loaded.get(), L"errmsg", message)) && message.get()->vt == VT_BSTR)
                set_error_description(message.get()->bstrVal);
            return hr;
        }
        RETURN_HR_IF(E_FAIL, !loaded);
        return Open(loaded.get());
    });
}

STDMETHODIMP GPPythonToolbox::Open(IUnknown* toolbox)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        m_host_toolbox = com_ptr<IUnknown>(toolbox);

        unique_variant path_value;
        const HRESULT path_read = read_attribute(toolbox, L"pathname", path_value);
        RETURN_IF_FAILED(path_read);
        RETURN_HR_IF(E_FAIL, path_read != S_OK || path_value.get()->vt != VT_BSTR);
        m_path = text_of(path_value.get()->bstrVal);
        m_name = GPCatalogPath(m_path).GetBaseName();
        m_help_context = 0;
        read_text(toolbox, L"label", m_display_name);
        read_text(toolbox, L"alias", m_alias);
        unique_variant context;
        if (read_attribute(toolbox, L"helpcontext", context) == S_OK && context.get()->vt == VT_I4)
            m_help_context = context.get()->lVal;

        const bool system = InSystemFolder();
        const std::wstring side_file = m_path + L".xml";
        std::wstring candidate;
        if (GeoprocessingUtil::TestExistGPHelpFilepath(L"", m_alias + L"_toolbox.xml", candidate) != S_OK || candidate.empty())
            candidate = side_file;
        if (exists(candidate)) {
            com_ptr<IPropertySet> loaded;
            if (SUCCEEDED(GeoprocessingUtil::LoadMetadataFile(candidate, loaded.put())) && loaded)
                m_metadata = loaded;
        }
        if (!m_metadata) {
            com_ptr<IPropertySet> fresh;
            RETURN_IF_FAILED(GeoprocessingUtil::LoadMetadataTemplate(fresh.put()));
            RETURN_HR_IF(E_FAIL, !fresh);
            m_metadata = fresh;
            UpdateToolboxMetadata();
            Save(m_metadata.get());
        } else {
            UpdateToolboxMetadata();
            if (!system && PytIsNewerThan(side_file))
                GeoprocessingUtil::SaveMetadataFile(side_file, m_metadata.get());
        }

        localizer_map localizers;
        if (system)
            localizers = LoadToolLocalizers(m_path, m_display_name_override);

        com_ptr<IStringArray> tools;
        unique_variant list;
        if (read_attribute(toolbox, L"tools", list) == S_OK) {
            const VARIANT& v = *list.get();
            IUnknown* object = v.vt == VT_UNKNOWN ? v.punkVal
                               : v.vt == (VT_UNKNOWN | VT_BYREF) && v.ppunkVal != nullptr ? *v.ppunkVal
                                                                                           : nullptr;
            if (object != nullptr)
                tools = com_ptr<IUnknown>(object).as<IStringArray>();
        }

        m_deleted = 0;
        ClearCache();
        m_own_name = nullptr;
        RETURN_IF_FAILED(get_FullName(m_own_name.put()));

        LONG count = 0;
        if (tools && FAILED(tools->get_Count(&count)))
            count = 0;
        const unique_bstr path_text = make_bstr(m_path);
        for (LONG i = 0; i < count; ++i) {
            unique_bstr item;
            if (FAILED(tools->get_Element(i, item.put())) || item.get() == nullptr || SysStringLen(item.get()) == 0)
                continue;
            const std::wstring tool_text = text_of(item.get());
            std::wstring display_name = tool_text;
            std::wstring description = tool_text;
            std::wstring category;
            if (SUCCEEDED(EnsureHost()) && m_host) {
                com_ptr<IUnknown> tool_class;
                unique_bstr message;
                if (SUCCEEDED(m_host->LoadToolClass(path_text.get(), item.get(), tool_class.put(), message.put())) &&
                    tool_class) {
                    read_text(tool_class.get(), L"label", display_name);
                    read_text(tool_class.get(), L"description", description);
                    read_text(tool_class.get(), L"category", category);
                }
            }
            com_ptr<IGPToolName> name;
            if (FAILED(AfCreateInstance(CLSID_GPToolName, nullptr, create_context, IID_IGPToolName, name.put_void())) || !name)
                continue;
            com_ptr<IDatasetName> dataset_name = name.as<IDatasetName>();
            if (!dataset_name)
                continue;
            name->put_ToolType(vorn_tool_kind_python_script);
            dataset_name->put_Name(item.get());
            name->putref_ToolboxName(m_own_name.get());
            name->put_DisplayName(make_bstr(display_name).get());
            name->put_Description(make_bstr(description).get());
            name->put_Category(make_bstr(category).get());
            if (!localizers.empty())
                ApplyToolLocalizer(name.get(), localizers);
            InsertCacheItem(name.get(), nullptr, nullptr, nullptr);
        }
        RebuildToolsets();
        return S_OK;
    });
}

// ---- tools --------------------------------------------------------------------------------

GPTool* GPPythonToolbox::CreateToolInstance(cache_item& item)
{
    try {
        LONG kind = 0;
        if (!item.name || FAILED(item.name->get_ToolType(&kind)))
            return nullptr;
        GPTool* tool = CreateToolByType(AsToolCache(), kind);
        if (tool == nullptr)
            return nullptr;
        IGPTool* as_tool = static_cast<IGPTool*>(tool);
        com_ptr<IGPPythonScriptTool> python;
        if (FAILED(as_tool->QueryInterface(python.put())) || !python) {
            delete tool;
            return nullptr;
        }
        const std::wstring name = name_of(item.name.get());
        const unique_bstr path_text = make_bstr(m_path);
        const unique_bstr name_text = make_bstr(name);
        python->put_ToolboxPath(path_text.get());

        bool background = false;
        bool command_window = false;
        LONG help_context = 0;
        EnsureHost();
        com_ptr<IUnknown> tool_class;
        unique_bstr message;
        const HRESULT loaded =
            m_host ? m_host->LoadToolClass(path_text.get(), name_text.get(), tool_class.put(), message.put()) : E_FAIL;
        if (FAILED(loaded) || !tool_class) {
            python->SetLoadStatus(VARIANT_FALSE, message.get());
        } else {
            background = read_flag(tool_class.get(), L"canRunInBackground");
            command_window = read_flag(tool_class.get(), L"showCommandWindow");
            unique_variant context;
            if (SUCCEEDED(read_attribute(tool_class.get(), L"helpContext", context)) && context.get()->vt == VT_I4)
                help_context = context.get()->lVal;
        }

        unique_bstr display_name, description, category;
        item.name->get_DisplayName(display_name.put());
        item.name->get_Description(description.put());
        item.name->get_Category(category.put());
        as_tool->put_Name(name_text.get());
        as_tool->put_DisplayName(display_name.get());
        as_tool->put_Description(description.get());
        as_tool->put_Category(category.get());
        as_tool->put_HelpContext(help_context);
        if (com_ptr<IGPToolBackgroundImpl> background_impl = python.as<IGPToolBackgroundImpl>())
            background_impl->put_CanRunInBackground(background ? VARIANT_TRUE : VARIANT_FALSE);
        python->put_ShowCommandWindow(command_window ? VARIANT_TRUE : VARIANT_FALSE);

        if (com_ptr<IMetadata> metadata = python.as<IMetadata>()) {
            std::wstring file = ToolSideFile(name);
            std::wstring help;
            if (!m_alias.empty() &&
                GeoprocessingUtil::TestExistGPHelpFilepath(L"", name + L"_" + m_alias + L".xml", help) == S_OK && !help.empty())
                file = help;
            com_ptr<IPropertySet> properties;
            if (!file.empty() && exists(file))
                GeoprocessingUtil::LoadMetadataFile(file, properties.put());
            if (!properties)
                GeoprocessingUtil::LoadMetadataTemplate(properties.put());
            m_store_writes_side_file = false;
            metadata->put_Metadata(properties.get());
            metadata->Synchronize(1, 0);
            m_store_writes_side_file = true;
            com_ptr<IPropertySet> written;
            if (!InSystemFolder() && !file.empty() && SUCCEEDED(metadata->get_Metadata(written.put())) && written &&
                PytIsNewerThan(file))
                GeoprocessingUtil::SaveMetadataFile(file, written.get());
        }
        return tool;
    } catch (...) {
        m_store_writes_side_file = true;
        return nullptr;
    }
}

STDMETHODIMP GPPythonToolbox::StoreTool(IGPTool* tool)
{
    return com_guard([&]() -> HRESULT {
        if (tool == nullptr || InSystemFolder())
            return S_OK;
        com_ptr<IMetadata> metadata = com_ptr<IGPTool>(tool).as<IMetadata>();
        com_ptr<IPropertySet> properties;
        if (!metadata || FAILED(metadata->get_Metadata(properties.put())) || !properties)
            return S_OK;
        unique_bstr name;
        if (FAILED(tool->get_Name(name.put())))
            return S_OK;
        const std::wstring file = ToolSideFile(text_of(name.get()));
        if (file.empty())
            return S_OK;
        if (m_store_writes_side_file || PytIsNewerThan(file))
            GeoprocessingUtil::SaveMetadataFile(file, properties.get());
        return S_OK;
    });
}

// ---- metadata -----------------------------------------------------------------------------

STDMETHODIMP GPPythonToolbox::Save(IPropertySet* metadata)
{
    return com_guard([&]() -> HRESULT {
        if (InSystemFolder())
            return S_OK;
        const std::wstring side_file = m_path + L".xml";
        if (metadata == nullptr) {
            File::Delete(String(side_file));
            return S_OK;
        }
        return GeoprocessingUtil::SaveMetadataFile(side_file, metadata);
    });
}

STDMETHODIMP GPPythonToolbox::get_Metadata(IPropertySet** metadata)
{
    RETURN_HR_IF(E_POINTER, metadata == nullptr);
    *metadata = nullptr;
    if (!m_metadata)
        return S_OK;
    return m_metadata->QueryInterface(uuidof<IPropertySet>(), reinterpret_cast<void**>(metadata));
}

STDMETHODIMP GPPythonToolbox::put_Metadata(IPropertySet* metadata)
{
    return com_guard([&]() -> HRESULT {
        if (InSystemFolder())
            return S_OK;
        m_metadata = com_ptr<IPropertySet>(metadata);
        return Save(metadata);
    });
}

STDMETHODIMP GPPythonToolbox::get_CanEditMetadata(VARIANT_BOOL* can_edit) { return answer(can_edit, !InSystemFolder()); }

STDMETHODIMP GPPythonToolbox::get_IsSystemToolbox(VARIANT_BOOL* system) { return answer(system, InSystemFolder()); }

// ---- the name -----------------------------------------------------------------------------

STDMETHODIMP GPPythonToolbox::get_FullName(IName** name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        com_ptr<IGPPythonToolboxName> made;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_GPPythonToolboxName, nullptr, create_context, uuidof<IGPPythonToolboxName>(),
                                          made.put_void()));
        RETURN_HR_IF(E_FAIL, !made);
        RETURN_IF_FAILED(made->put_PathName(make_bstr(m_path).get()));
        if (m_workspace) {
            com_ptr<IDataset> workspace = m_workspace.as<IDataset>();
            com_ptr<IName> workspace_name;
            if (workspace && SUCCEEDED(workspace->get_FullName(workspace_name.put())) && workspace_name) {
                if (com_ptr<IDatasetName> dataset_name = made.as<IDatasetName>())
                    dataset_name->putref_WorkspaceName(workspace_name.as<IWorkspaceName>().get());
            }
        }
        return made->QueryInterface(IID_IName, reinterpret_cast<void**>(name));
    });
}

// ---- file operations ----------------------------------------------------------------------

STDMETHODIMP GPPythonToolbox::Copy(BSTR name, IWorkspace* target, IDataset** copy)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, copy == nullptr);
        *copy = nullptr;
        const std::wstring wanted = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, !is_clean_file_name(wanted));
        RETURN_HR_IF(E_FAIL, target == nullptr);
        com_ptr<IToolboxWorkspace> toolboxes = com_ptr<IWorkspace>(target).as<IToolboxWorkspace>();
        RETURN_HR_IF(E_FAIL, !toolboxes);
        {
            com_ptr<IWerkbin> existing;
            if (SUCCEEDED(toolboxes->OpenToolbox(name, existing.put())) && existing)
                return E_FAIL;
        }
        com_ptr<IWorkspaceFactory> factory;
        RETURN_IF_FAILED(target->get_WorkspaceFactory(factory.put()));
        RETURN_HR_IF(E_FAIL, !factory || !factory.as<IToolboxWorkspaceFactory>());
        unique_bstr folder;
        RETURN_IF_FAILED(target->get_WorkspacePath(folder.put()));

        const std::wstring destination = with_pyt(join(text_of(folder.get()), wanted));
        const std::wstring own_files_base = GPCatalogPath(m_path).GetBaseName();
        const std::vector<std::wstring> tool_files = tool_side_files(Folder(), own_files_base);
        copy_no_replace(m_path, destination);

        com_ptr<IWerkbin> opened;
        RETURN_IF_FAILED(toolboxes->OpenToolbox(name, opened.put()));
        RETURN_HR_IF(E_FAIL, !opened);

        // Opening the copy may have written its toolbox side file already; that one stays.
        copy_no_replace(m_path + L".xml", destination + L".xml");
        const std::wstring destination_folder = GPCatalogPath(destination).GetParent();
        const std::wstring destination_base = GPCatalogPath(destination).GetBaseName();
        for (const auto& file : tool_files)
            copy_no_replace(join(Folder(), file), join(destination_folder, destination_base + file.substr(own_files_base.size())));
        return opened->QueryInterface(IID_IDataset, reinterpret_cast<void**>(copy));
    });
}

STDMETHODIMP GPPythonToolbox::CanDelete(VARIANT_BOOL* can_delete) { return answer(can_delete, true); }

STDMETHODIMP GPPythonToolbox::Delete()
{
    return com_guard([&]() -> HRESULT {
        const std::wstring base = GPCatalogPath(m_path).GetBaseName();
        const std::vector<std::wstring> tool_files = tool_side_files(Folder(), base);
        RETURN_HR_IF(E_FAIL, _wremove(m_path.c_str()) != 0);
        _wremove((m_path + L".xml").c_str());
        for (const auto& file : tool_files)
            _wremove(join(Folder(), file).c_str());
        m_deleted = VARIANT_TRUE;
        if (m_workspace) {
            if (com_ptr<IWerkbinCache> cache = m_workspace.as<IWerkbinCache>())
                cache->RemoveToolbox(AsWerkbin());
            m_workspace = nullptr;
        }
        FireToolboxDeleted();
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolbox::CanRename(VARIANT_BOOL* can_rename) { return answer(can_rename, true); }

STDMETHODIMP GPPythonToolbox::Rename(BSTR name)
{
    return com_guard([&]() -> HRESULT {
        const std::wstring wanted = text_of(name);
        RETURN_HR_IF(E_INVALIDARG, !is_clean_file_name(wanted));
        const std::wstring folder = Folder();
        const std::wstring new_path = with_pyt(join(folder, wanted));
        const std::wstring old_path = m_path;
        const std::wstring old_base = GPCatalogPath(old_path).GetBaseName();
        const std::wstring new_base = GPCatalogPath(new_path).GetBaseName();
        const std::vector<std::wstring> tool_files = tool_side_files(folder, old_base);
        // The runtime's rename never replaces an existing file.
        RETURN_HR_IF(E_FAIL, _wrename(old_path.c_str(), new_path.c_str()) != 0);
        _wrename((old_path + L".xml").c_str(), (new_path + L".xml").c_str());
        for (const auto& file : tool_files)
            _wrename(join(folder, file).c_str(), join(folder, new_base + file.substr(old_base.size())).c_str());

        const std::wstring old_name = m_name;
        RETURN_IF_FAILED(Load(make_bstr(new_path).get(), VARIANT_FALSE));
        m_name = new_base;
        m_display_name = new_base;
        RefreshToolNamesToolbox();
        FireToolboxRenamed(old_name, m_name);
        FireDisplayNameChanged(old_name, m_display_name);
        return S_OK;
    });
}

// ---- what a Python toolbox refuses --------------------------------------------------------

STDMETHODIMP GPPythonToolbox::get_CanEdit(VARIANT_BOOL* can_edit) { return answer(can_edit, false); }

STDMETHODIMP GPPythonToolbox::CreateTool(LONG, BSTR, BSTR, BSTR, BSTR, IUnknown*, IGPTool** tool)
{
    if (tool != nullptr)
        *tool = nullptr;
    return E_FAIL;
}

STDMETHODIMP GPPythonToolbox::put_Alias(BSTR alias)
{
    return com_guard([&] {
        m_alias = text_of(alias);
        return S_OK;
    });
}

STDMETHODIMP GPPythonToolbox::get_HelpFile(BSTR* file)
{
    RETURN_HR_IF(E_POINTER, file == nullptr);
    *file = nullptr;
    if (m_help_context == 0)
        return S_OK;
    return copy_text(help_file, file);
}

STDMETHODIMP GPPythonToolbox::SetHelp(BSTR, LONG) { return E_FAIL; }

STDMETHODIMP GPPythonToolbox::get_CanEditDisplayName(VARIANT_BOOL* can_edit) { return answer(can_edit, false); }

STDMETHODIMP GPPythonToolbox::put_DisplayName(BSTR) { return E_FAIL; }

STDMETHODIMP GPPythonToolbox::CanDeleteTool(IGPTool*, VARIANT_BOOL* can_delete) { return answer(can_delete, false); }

STDMETHODIMP GPPythonToolbox::CanEditTool(IGPTool*, VARIANT_BOOL* can_edit) { return answer(can_edit, false); }

STDMETHODIMP GPPythonToolbox::DeleteTool(IGPTool*) { return E_FAIL; }
