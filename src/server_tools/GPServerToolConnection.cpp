// Opening the server tool's connection, server object and tool description.
#include "host/netclient/LSVClientUtils.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "platform/unique_any.h"
#include "server_tools/GPServerTool.h"
#include "server_tools/server_tool_internal.h"

namespace {

HRESULT set_property(IPropertySet* properties, const wchar_t* name, const VARIANT& value)
{
    unique_bstr key(SysAllocString(name));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, key.get());
    return properties->SetProperty(key.get(), value);
}

// The last path component of a catalog path (either separator).
std::wstring last_component(const std::wstring& path)
{
    const auto cut = path.find_last_of(L"/\\");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

}  // namespace

HRESULT GPServerTool::OpenServerConnection()
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_FAIL, m_machine.empty() && m_url.empty() && m_server_name.empty() && m_tool_name.empty());
        if (!m_connection || !m_server) {
            unique_bstr url(SysAllocString(m_url.c_str()));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, url.get());
            // The URL route: a service address, opened through the names of its site.
            unique_bstr service, type, site;
            if (m_machine.empty() && m_user.empty() && !m_server &&
                GPServerUtil::GetInfoFromServiceURL(url.get(), service.put(), type.put(), site.put())) {
                com_ptr<IPropertySet> properties;
                RETURN_IF_FAILED(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, uuidof<IPropertySet>(),
                                                  properties.put_void()));
                VARIANT value;
                VariantInit(&value);
                value.vt = VT_BSTR;
                value.bstrVal = site.get();
                RETURN_IF_FAILED(set_property(properties.get(), L"URL", value));
                unique_bstr realm;
                LSVClientUtils::PrepareForLumoraServerSecurity(url.get(), false, properties.get(), realm.put());
                value.vt = VT_I4;
                value.lVal = 2;
                RETURN_IF_FAILED(set_property(properties.get(), L"CONNECTIONTYPE", value));
                com_ptr<IServerConnectionName> connection_name;
                if (SUCCEEDED(CoCreateInstance(CLSID_ServerConnectionName, nullptr, CLSCTX_INPROC_SERVER,
                                               uuidof<IServerConnectionName>(), connection_name.put_void())) &&
                    SUCCEEDED(connection_name->put_ConnectionProperties(properties.get()))) {
                    auto name = com_query<IName>(connection_name.get());
                    com_ptr<IUnknown> opened;
                    if (name && SUCCEEDED(name->Open(opened.put())))
                        m_connection = com_query<IServerConnection>(opened.get());
                    std::wstring server_url = m_url;
                    const auto rest = server_url.find(L"rest/");
                    if (rest != std::wstring::npos)
                        server_url.erase(rest, 5);
                    com_ptr<IGPServerName> server_name;
                    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPServerName, nullptr, CLSCTX_INPROC_SERVER,
                                                      uuidof<IGPServerName>(), server_name.put_void()));
                    unique_bstr server_text(SysAllocString(server_url.c_str()));
                    RETURN_IF_FAILED(server_name->put_URL(server_text.get()));
                    RETURN_IF_FAILED(server_name->put_ServiceName(service.get()));
                    RETURN_IF_FAILED(server_name->put_ServiceType(type.get()));
                    RETURN_IF_FAILED(server_name->putref_ConnectionName(name.get()));
                    com_ptr<IUnknown> server;
                    auto opener = com_query<IName>(server_name.get());
                    if (opener)
                        opener->Open(server.put());
                    m_server = com_query<IGPServer>(server.get());
                    RETURN_HR_IF(E_FAIL, !m_server);
                    LONG mode = 1;
                    if (SUCCEEDED(m_server->get_ExecutionType(&mode)))
                        m_execution_mode = mode;
                }
            }
            // The plain route.
            if (!m_connection) {
                com_ptr<IUnknown> opened;
                if (m_machine.empty()) {
                    unique_bstr user(SysAllocString(m_user.c_str()));
                    unique_bstr password(SysAllocString(m_password.c_str()));
                    RETURN_IF_FAILED(GeoprocessingUtil::OpenServerConnectionURL(url.get(), user.get(), password.get(),
                                                                                opened.put()));
                } else {
                    unique_bstr machine(SysAllocString(m_machine.c_str()));
                    RETURN_IF_FAILED(GeoprocessingUtil::OpenServerConnectionLAN(machine.get(), opened.put()));
                }
                m_connection = com_query<IServerConnection>(opened.get());
                RETURN_HR_IF(E_FAIL, !m_connection);
            }
            if (!m_server) {
                unique_bstr server_name(SysAllocString(m_server_name.c_str()));
                com_ptr<IUnknown> server;
                RETURN_IF_FAILED(GeoprocessingUtil::OpenGPServer(m_connection.get(), server_name.get(), server.put()));
                m_server = com_query<IGPServer>(server.get());
                RETURN_HR_IF(E_FAIL, !m_server);
                LONG mode = 1;
                if (SUCCEEDED(m_server->get_ExecutionType(&mode)))
                    m_execution_mode = mode;
            }
        }
        if (!m_tool_info) {
            unique_bstr tool(SysAllocString(m_tool_name.c_str()));
            const HRESULT lookup = m_server->GetToolInfo(tool.get(), m_tool_info.put());
            if (FAILED(lookup) || !m_tool_info) {
                m_tool_info = nullptr;
                com_ptr<IArray> list;
                if (FAILED(m_server->GetToolInfos(list.put())) || !list)
                    return FAILED(lookup) ? lookup : E_FAIL;
                LONG count = 0;
                list->get_Count(&count);
                for (LONG i = 0; i < count && !m_tool_info; ++i) {
                    com_ptr<IUnknown> element;
                    if (FAILED(list->get_Element(i, element.put())))
                        continue;
                    auto info = com_query<IGPToolInfo>(element.get());
                    unique_bstr name;
                    if (info && SUCCEEDED(info->get_Name(name.put())) &&
                        server_tool_detail::equal_no_case(last_component(server_tool_detail::wide(name.get())), m_tool_name))
                        m_tool_info = info;
                }
                if (!m_tool_info)
                    return FAILED(lookup) ? lookup : E_FAIL;
            }
        }
        return m_tool_info ? S_OK : E_FAIL;
    });
}

LONG GPServerTool::ServerVersion()
{
    auto properties = com_query<IServerConnectionProperties>(m_connection.get());
    if (!properties)
        return 3;
    unique_variant value;
    if (FAILED(properties->GetProperty(0, value.get())) || value.get()->vt != VT_I4)
        return 3;
    return value.get()->lVal;
}
