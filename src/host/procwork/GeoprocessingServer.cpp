// Procwork's server helpers: opening connections and servers over the server client, and the
// conversions of a server tool's run.
#include <cwctype>

#include "host/framework/framework_classes.h"
#include "host/framework/system_interfaces.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/server_client/server_client_interfaces.h"
#include "host/server_client/service_client.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/oleauto.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

std::wstring wide(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

HRESULT out_text(const std::wstring& text, BSTR* out)
{
    if (out == nullptr)
        return S_OK;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT open(const server_client::open_request& request, const std::wstring& text, IUnknown** connection)
{
    RETURN_HR_IF(E_POINTER, connection == nullptr);
    *connection = nullptr;
    return com_guard([&]() -> HRESULT {
        std::shared_ptr<server_client::service_client> client;
        RETURN_IF_FAILED(server_client::open_service(request, client));
        com_ptr<IServerConnection> made;
        RETURN_IF_FAILED(server_client::make_connection(client, text, made.put()));
        return made.query(connection);
    });
}

thread_local int last_conversion = 0;

HRESULT checked_conversion(IGPDataType* data_type, IGPValue* value, IGPValue** converted, BSTR* error_text)
{
    RETURN_HR_IF(E_POINTER, converted == nullptr);
    *converted = nullptr;
    if (error_text != nullptr)
        *error_text = nullptr;
    if (data_type != nullptr && value != nullptr) {
        unique_bstr type_name, value_type_name;
        data_type->get_Name(type_name.put());
        com_ptr<IGPDataType> value_type;
        if (SUCCEEDED(value->get_DataType(value_type.put())) && value_type)
            value_type->get_Name(value_type_name.put());
        if (value_type && wide(value_type_name.get()) != wide(type_name.get())) {
            RETURN_IF_FAILED(out_text(L"The value does not fit the data type " + wide(type_name.get()) + L".", error_text));
            return E_INVALIDARG;
        }
    }
    if (value != nullptr) {
        value->AddRef();
        *converted = value;
    }
    return S_OK;
}

}  // namespace

HRESULT GeoprocessingUtil::OpenServerConnectionURL(BSTR url, BSTR user, BSTR password, IUnknown** connection)
{
    server_client::open_request request;
    request.url = wide(url);
    request.user = wide(user);
    request.password = wide(password);
    const auto text = request.url;
    return open(request, text, connection);
}

HRESULT GeoprocessingUtil::OpenServerConnectionLAN(BSTR machine, IUnknown** connection)
{
    server_client::open_request request;
    request.machine = wide(machine);
    const auto text = request.machine;
    return open(request, text, connection);
}

HRESULT GeoprocessingUtil::OpenGPServer(IUnknown* connection, BSTR server_name, IUnknown** server)
{
    RETURN_HR_IF(E_POINTER, server == nullptr);
    *server = nullptr;
    auto held = com_query<IServerConnection>(connection);
    RETURN_HR_IF(E_INVALIDARG, !held);
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPServer> made;
        RETURN_IF_FAILED(server_client::make_server(held.get(), wide(server_name), made.put()));
        return made.query(server);
    });
}

bool GPServerUtil::GetInfoFromServiceURL(BSTR url, BSTR* service, BSTR* type, BSTR* server_url)
{
    for (BSTR* out : {service, type, server_url})
        if (out != nullptr)
            *out = nullptr;
    try {
        const std::wstring address = wide(url);
        const auto rest = address.find(L"/rest/");
        if (rest == std::wstring::npos)
            return false;
        const auto path_start = rest + std::wstring_view(L"/rest/").size();
        const auto marker = address.find(L"/toolservice", path_start);
        if (marker == std::wstring::npos || marker == path_start)
            return false;
        const auto after = marker + std::wstring_view(L"/toolservice").size();
        if (after < address.size() && address[after] != L'/')
            return false;
        if (FAILED(out_text(address.substr(path_start, marker - path_start), service)) ||
            FAILED(out_text(L"toolservice", type)) || FAILED(out_text(address.substr(0, rest), server_url)))
            return false;
        return true;
    } catch (...) {
        return false;
    }
}

HRESULT GPServerUtil::ConvertInputValue(IGPDataType*, IGPValue* value, IGPEnvironmentManager*, BSTR, IGPValue** converted)
{
    last_conversion = 1;
    return checked_conversion(nullptr, value, converted, nullptr);
}

HRESULT GPServerUtil::ConvertInputValue2(IGPDataType* data_type, IGPValue* value, IGPEnvironmentManager*, BSTR, BSTR,
                                         IGPValue** converted, BSTR* error_text)
{
    last_conversion = 2;
    return com_guard([&] { return checked_conversion(data_type, value, converted, error_text); });
}

HRESULT GPServerUtil::ConvertInputValue3(IGPDataType* data_type, IGPValue* value, IGPEnvironmentManager*, BSTR, BSTR,
                                         IGPValue** converted, BSTR* error_text)
{
    last_conversion = 3;
    return com_guard([&] { return checked_conversion(data_type, value, converted, error_text); });
}

int GPServerUtil::LastInputConversion() noexcept { return last_conversion; }

LONG GPServerUtil::MapJobMessageType(LONG type) noexcept
{
    switch (type) {
    case 1: return 50;
    case 2: return 100;
    case 3: return 101;
    case 4: return 200;
    default: return 0;
    }
}

HRESULT GPServerUtil::ConvertMessages(IUnknown* job_messages, IGPMessages** messages, LONG first)
{
    RETURN_HR_IF(E_POINTER, messages == nullptr);
    *messages = nullptr;
    auto list = com_query<IJobMessages>(job_messages);
    RETURN_HR_IF(E_INVALIDARG, !list);
    return com_guard([&]() -> HRESULT {
        com_ptr<IGPMessages> made;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMessages, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessages>(),
                                          made.put_void()));
        LONG count = 0;
        RETURN_IF_FAILED(list->get_Count(&count));
        for (LONG i = first < 0 ? 0 : first; i < count; ++i) {
            LONG type = 0;
            unique_bstr text;
            RETURN_IF_FAILED(list->GetMessage(i, &type, text.put()));
            com_ptr<IGPMessage> message;
            RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMessage, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMessage>(),
                                              message.put_void()));
            RETURN_IF_FAILED(message->put_Type(MapJobMessageType(type)));
            RETURN_IF_FAILED(message->put_Description(text.get()));
            RETURN_IF_FAILED(made->Add(message.get()));
        }
        return made.copy_to(messages);
    });
}

HRESULT GPServerUtil::ConvertOutputValue(IGPValue* value, BSTR, IGPValue** converted, IUnknown** extra)
{
    RETURN_HR_IF(E_POINTER, converted == nullptr);
    *converted = nullptr;
    if (extra != nullptr)
        *extra = nullptr;
    RETURN_HR_IF(E_INVALIDARG, value == nullptr);
    if (auto clone = com_query<IClone>(value)) {
        com_ptr<IClone> copy;
        if (SUCCEEDED(clone->Clone(copy.put())) && copy)
            return copy.query(converted);
    }
    value->AddRef();
    *converted = value;
    return S_OK;
}

HRESULT GPServerUtil2::GetEnvironmentValues(IGPEnvironmentManager* environment, const EnvironmentParameters&,
                                            IPropertySet** values, BSTR* error_text)
{
    RETURN_HR_IF(E_POINTER, values == nullptr);
    *values = nullptr;
    if (error_text != nullptr)
        *error_text = nullptr;
    return com_guard([&]() -> HRESULT {
        com_ptr<IPropertySet> made;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, uuidof<IPropertySet>(),
                                          made.put_void()));
        if (environment != nullptr) {
            com_ptr<IStringArray> names;
            RETURN_IF_FAILED(environment->GetEnvironmentNames(names.put()));
            LONG count = 0;
            if (names)
                RETURN_IF_FAILED(names->get_Count(&count));
            for (LONG i = 0; i < count; ++i) {
                unique_bstr name;
                RETURN_IF_FAILED(names->get_Element(i, name.put()));
                unique_variant value;
                if (environment->GetEnvironmentValue(name.get(), value.get()) != S_OK)
                    continue;
                unique_variant text;
                if (FAILED(VariantChangeType(text.get(), value.get(), 0, VT_BSTR))) {
                    RETURN_IF_FAILED(out_text(L"The environment setting " + wide(name.get()) + L" has no text form.", error_text));
                    return E_INVALIDARG;
                }
                RETURN_IF_FAILED(made->SetProperty(name.get(), *text.get()));
            }
        }
        return made.copy_to(values);
    });
}
