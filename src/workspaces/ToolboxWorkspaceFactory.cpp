#include "workspaces/ToolboxWorkspaceFactory.h"

#include <cwctype>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "com/class_ids.h"
#include "core/library_text.h"
#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"
#include "host/storecore/ConnectString.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"
#include "runtime_support/string_compare.h"

namespace {

namespace fs = std::filesystem;

constexpr DWORD create_context = 23;
constexpr HRESULT missing_database_result = static_cast<HRESULT>(0x80040502);
constexpr wchar_t database_property[] = L"DATABASE";
constexpr wchar_t workspace_display_name[] = L"Toolbox Data";

std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

unique_bstr make_bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

// A directory whose extension (from the last '.' that is not the name's first character)
// is not ".tbx" in exactly that case.
bool is_workspace_folder(const std::wstring& path)
{
    std::error_code error;
    if (path.empty() || !fs::is_directory(fs::path(text::to_utf8(path)), error) || error)
        return false;
    std::wstring name = path;
    while (name.size() > 1 && (name.back() == L'/' || name.back() == L'\\'))
        name.pop_back();
    name = name.substr(name.find_last_of(L"/\\") == std::wstring::npos ? 0 : name.find_last_of(L"/\\") + 1);
    const auto dot = name.find_last_of(L'.');
    const std::wstring extension = dot == std::wstring::npos || dot == 0 ? std::wstring() : name.substr(dot);
    return extension != L".tbx";
}

HRESULT make_connection(const std::wstring& folder, IPropertySet** properties)
{
    com_ptr<IPropertySet> set;
    RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_PropertySet, nullptr, create_context, IID_IPropertySet, set.put_void())) ||
                             !set);
    if (properties == nullptr)
        return E_POINTER;
    unique_bstr name = make_bstr(database_property);
    unique_variant value;
    value.get()->vt = VT_BSTR;
    value.get()->bstrVal = SysAllocStringLen(folder.data(), static_cast<UINT>(folder.size()));
    RETURN_HR_IF(E_OUTOFMEMORY, value.get()->bstrVal == nullptr || !name);
    RETURN_IF_FAILED(set->SetProperty(name.get(), *value.get()));
    *properties = set.detach();
    return S_OK;
}

// Makes a folder workspace by class and gives it its connection.
HRESULT new_workspace(IPropertySet* connection, com_ptr<IWorkspaceConnection>& link)
{
    RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_WerkbinWorkspace, nullptr, create_context, uuidof<IWorkspaceConnection>(),
                                                 link.put_void())) ||
                             !link);
    return link->put_ConnectionProperties(connection);
}

HRESULT finish_workspace(IWorkspaceConnection* link, IWorkspaceFactory* factory)
{
    RETURN_IF_FAILED(link->putref_WorkspaceFactory(factory));
    com_ptr<IDataset> dataset;
    RETURN_HR_IF(E_FAIL, FAILED(link->QueryInterface(IID_IDataset, dataset.put_void())) || !dataset);
    return dataset->put_DatasetDisplayName(make_bstr(workspace_display_name).get());
}

}  // namespace

ToolboxWorkspaceFactory::ToolboxWorkspaceFactory(IUnknown* outer) : Unknown(outer)
{
    if (FAILED(AfCreateInstance(CLSID_WorkspaceFactorySupport, nullptr, create_context, uuidof<IWorkspaceFactorySupport>(),
                                m_support.put_void())) ||
        !m_support)
        throw std::runtime_error("workspace factory support object not available");
}

ToolboxWorkspaceFactory::~ToolboxWorkspaceFactory() = default;

HRESULT ToolboxWorkspaceFactory::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == IID_IWorkspaceFactory || iid == uuidof<IWorkspaceFactory2>())
            return AnswerInterface(static_cast<IWorkspaceFactory2*>(this), object);
        if (iid == uuidof<IWorkspaceFactoryImpl>())
            return AnswerInterface(static_cast<IWorkspaceFactoryImpl*>(this), object);
        if (iid == uuidof<IToolboxWorkspaceFactory>())
            return AnswerInterface(static_cast<IToolboxWorkspaceFactory*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ToolboxWorkspaceFactory::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_ToolboxWorkspaceFactory;
    return S_OK;
}

LPCWSTR ToolboxWorkspaceFactory::GetHelpFile() const noexcept
{
    // Read once: the text must outlive every caller.
    static const std::wstring file = [] {
        wchar_t buffer[1024];
        const DWORD length = GetEnvironmentVariableW(L"VORN_ERROR_HELP_FILE", buffer, 1024);
        return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring(L"vornErrors.chm");
    }();
    return file.c_str();
}

// ---- IWorkspaceFactory ------------------------------------------------------------------------

STDMETHODIMP ToolboxWorkspaceFactory::Open(IPropertySet* connection, HWND, IWorkspace** workspace)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, connection == nullptr || workspace == nullptr);
        *workspace = nullptr;
        com_ptr<IWorkspace> held;
        if (m_support->FindWorkspace(connection, held.put()) == S_OK && held) {
            *workspace = held.detach();
            return S_OK;
        }
        com_ptr<IWorkspaceConnection> link;
        RETURN_IF_FAILED(new_workspace(connection, link));
        RETURN_IF_FAILED(link->Connect(nullptr));
        RETURN_IF_FAILED(finish_workspace(link.get(), AsFactory()));
        com_ptr<IWorkspace> made;
        RETURN_HR_IF(E_FAIL, FAILED(link->QueryInterface(IID_IWorkspace, made.put_void())) || !made);
        RETURN_IF_FAILED(m_support->AddWorkspace(made.get()));
        *workspace = made.detach();
        return S_OK;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::OpenFromFile(BSTR path, HWND window, IWorkspace** workspace)
{
    RETURN_HR_IF(E_POINTER, workspace == nullptr);
    *workspace = nullptr;
    com_ptr<IPropertySet> connection;
    RETURN_IF_FAILED(ConnectionPropertiesFromPath(path, connection.put()));
    unique_bstr message;
    RETURN_IF_FAILED(CheckConnectionProperties(connection.get(), message.put(), nullptr));
    return Open(connection.get(), window, workspace);
}

STDMETHODIMP ToolboxWorkspaceFactory::Create(BSTR parent, BSTR name, IPropertySet*, HWND, IWorkspaceNameInfo** name_out)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, name_out == nullptr);
        *name_out = nullptr;
        RETURN_HR_IF(E_FAIL, SysStringLen(name) == 0);
        std::wstring path = text_of(parent);
        if (!path.empty() && path.back() != L'/' && path.back() != L'\\')
            path += L'/';
        path += text_of(name);
        const bool existing = is_workspace_folder(path);
        com_ptr<IPropertySet> connection;
        RETURN_HR_IF(E_FAIL, FAILED(make_connection(path, connection.put())));
        com_ptr<IWorkspaceConnection> link;
        RETURN_IF_FAILED(new_workspace(connection.get(), link));
        RETURN_IF_FAILED(existing ? link->Connect(nullptr) : link->Create());
        RETURN_IF_FAILED(finish_workspace(link.get(), AsFactory()));
        com_ptr<IDataset> dataset;
        com_ptr<IName> full;
        RETURN_HR_IF(E_FAIL, FAILED(link->QueryInterface(IID_IDataset, dataset.put_void())) || !dataset);
        RETURN_IF_FAILED(dataset->get_FullName(full.put()));
        RETURN_HR_IF(E_FAIL, !full);
        return full->QueryInterface(IID_IWorkspaceNameInfo, reinterpret_cast<void**>(name_out));
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::ContainsWorkspace(BSTR parent, IFileNames* names, VARIANT_BOOL* contains)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, parent == nullptr || names == nullptr || contains == nullptr);
        *contains = VARIANT_FALSE;
        names->Reset();
        for (;;) {
            unique_bstr name;
            if (names->Next(name.put()) != S_OK)
                break;
            const std::wstring text = text_of(name.get());
            if (EndsWithNoCase(text, L".tbx") || EndsWithNoCase(text, L".pyt") || EndsWithNoCase(text, L".ltbx")) {
                *contains = VARIANT_TRUE;
                break;
            }
        }
        return S_OK;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::GetWorkspaceName(BSTR path, IFileNames* names, IWorkspaceNameInfo** name)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, names == nullptr || name == nullptr);
        *name = nullptr;
        com_ptr<IPropertySet> connection;
        RETURN_HR_IF(E_FAIL, FAILED(ConnectionPropertiesFromPath(path, connection.put())));
        com_ptr<IWorkspaceName> made;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_WorkspaceName, nullptr, create_context, IID_IWorkspaceName,
                                                     made.put_void())) ||
                                 !made);
        RETURN_IF_FAILED(made->Initialize(path, connection.get(), AsFactory()));
        com_ptr<IWorkspaceNameInfo> info;
        RETURN_IF_FAILED(made->QueryInterface(IID_IWorkspaceNameInfo, info.put_void()));
        RETURN_IF_FAILED(info->put_BrowseName(make_bstr(workspace_display_name).get()));
        *name = info.detach();
        return S_OK;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::GetFactoryClassID(IUID** clsid)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, clsid == nullptr);
        com_ptr<IUID> made;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_UID, nullptr, create_context, IID_IUID, made.put_void())) || !made);
        wchar_t text[40] = {};
        RETURN_HR_IF(E_FAIL, StringFromGUID2(CLSID_ToolboxWorkspaceFactory, text, 40) == 0);
        unique_variant value;
        value.get()->vt = VT_BSTR;
        value.get()->bstrVal = SysAllocString(text);
        RETURN_HR_IF(E_OUTOFMEMORY, value.get()->bstrVal == nullptr);
        RETURN_IF_FAILED(made->put_Value(*value.get()));
        *clsid = made.detach();
        return S_OK;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::IsWorkspace(BSTR path, VARIANT_BOOL* is_workspace)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, is_workspace == nullptr);
        *is_workspace = is_workspace_folder(text_of(path)) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::ConnectionPropertiesFromPath(BSTR path, IPropertySet** properties)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, properties == nullptr);
        *properties = nullptr;
        RETURN_HR_IF(E_FAIL, !is_workspace_folder(text_of(path)));
        RETURN_HR_IF(E_FAIL, FAILED(make_connection(text_of(path), properties)));
        return S_OK;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::get_WorkspaceDescription(VARIANT_BOOL plural, BSTR* description)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, description == nullptr);
        const std::wstring text = plural == VARIANT_TRUE ? LibraryText(5029, L"Toolbox Workspace") : LibraryText(5030, L"Toolbox Workspace");
        *description = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return *description != nullptr ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::get_WorkspaceType(LONG* type)
{
    RETURN_HR_IF(E_POINTER, type == nullptr);
    *type = vorn_workspace_file_system;
    return S_OK;
}

STDMETHODIMP ToolboxWorkspaceFactory::Copy(IWorkspaceNameInfo* source, IWorkspaceNameInfo* target, IWorkspaceNameInfo** copy,
                                           VARIANT_BOOL* replaced)
{
    RETURN_HR_IF(E_POINTER, source == nullptr || target == nullptr || copy == nullptr || replaced == nullptr);
    *copy = nullptr;
    *replaced = VARIANT_FALSE;
    return E_NOTIMPL;
}

STDMETHODIMP ToolboxWorkspaceFactory::Move(IWorkspaceNameInfo* source, IWorkspaceNameInfo* target, VARIANT_BOOL* replaced)
{
    RETURN_HR_IF(E_POINTER, source == nullptr || target == nullptr || replaced == nullptr);
    *replaced = VARIANT_FALSE;
    return E_NOTIMPL;
}

STDMETHODIMP ToolboxWorkspaceFactory::OpenFromString(BSTR connection_string, HWND window, IWorkspace** workspace)
{
    RETURN_HR_IF(E_POINTER, connection_string == nullptr || workspace == nullptr);
    *workspace = nullptr;
    com_ptr<IPropertySet> connection;
    RETURN_IF_FAILED(ParseConnectionString(connection_string, connection.put()));
    return Open(connection.get(), window, workspace);
}

// ---- IWorkspaceFactoryImpl --------------------------------------------------------------------

STDMETHODIMP ToolboxWorkspaceFactory::RemoveWorkspace(IWorkspace* workspace)
{
    RETURN_HR_IF(E_POINTER, workspace == nullptr);
    return m_support->RemoveWorkspace(workspace);
}

STDMETHODIMP ToolboxWorkspaceFactory::CheckConnectionProperties(IPropertySet* connection, BSTR* message, LONG*)
{
    if (message != nullptr)
        *message = nullptr;
    RETURN_HR_IF(missing_database_result, connection == nullptr);
    unique_variant value;
    RETURN_HR_IF(missing_database_result, FAILED(connection->GetProperty(make_bstr(database_property).get(), value.get())));
    return S_OK;
}

STDMETHODIMP ToolboxWorkspaceFactory::GetConnectionString(IPropertySet* connection, BSTR* text)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, connection == nullptr || text == nullptr);
        *text = nullptr;
        std::wstring result;
        unique_variant value;
        if (SUCCEEDED(connection->GetProperty(make_bstr(database_property).get(), value.get()))) {
            unique_variant as_text;
            if (SUCCEEDED(VariantChangeType(as_text.get(), value.get(), 0, VT_BSTR)))
                result = std::wstring(database_property) + L"=" + text_of(as_text.get()->bstrVal);
        }
        *text = SysAllocStringLen(result.data(), static_cast<UINT>(result.size()));
        return *text != nullptr ? S_OK : E_OUTOFMEMORY;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::ParseConnectionString(BSTR text, IPropertySet** connection)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, text == nullptr || connection == nullptr);
        *connection = nullptr;
        com_ptr<IPropertySet> set;
        RETURN_HR_IF(E_FAIL, FAILED(AfCreateInstance(CLSID_PropertySet, nullptr, create_context, IID_IPropertySet, set.put_void())) ||
                                 !set);
        std::vector<std::pair<std::wstring, std::wstring>> tokens;
        RETURN_IF_FAILED(ParseConnectString(text_of(text), tokens));
        for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
            if (!EqualsNoCase(token->first, database_property))
                continue;
            unique_variant value;
            value.get()->vt = VT_BSTR;
            value.get()->bstrVal = SysAllocStringLen(token->second.data(), static_cast<UINT>(token->second.size()));
            RETURN_HR_IF(E_OUTOFMEMORY, value.get()->bstrVal == nullptr);
            RETURN_IF_FAILED(set->SetProperty(make_bstr(database_property).get(), *value.get()));
            break;
        }
        *connection = set.detach();
        return S_OK;
    });
}

STDMETHODIMP ToolboxWorkspaceFactory::FlushWorkspaces(IPropertySet* connection, VARIANT_BOOL* flushed)
{
    return m_support->FlushWorkspaces(connection, flushed);
}

STDMETHODIMP ToolboxWorkspaceFactory::RefreshFactory() { return S_OK; }
