// The framework's server client objects: the interfaces the server tool calls and the classes
// it creates by identifier. Every class here is in the process class table from the moment
// the server client module is loaded. The objects are thin wrappers over one
// server_client::service_client.
#pragma once

#include <memory>
#include <string>

#include "host/framework/framework.h"
#include "platform/guid.h"

// ---- classes -------------------------------------------------------------------------------

// A name of a server connection: takes its properties ("URL", "CONNECTIONTYPE", the security
// settings) and opens to a connection.
inline constexpr CLSID CLSID_ServerConnectionName = guid_from_literal("CBA35C3F-EDEF-408F-8B51-510784C78EB9");
// A name of a geoprocessing service on a connection: opens to its server object.
inline constexpr CLSID CLSID_GPServerName = guid_from_literal("6C22971C-D450-4B4D-9422-EE96A40FACC5");
// Options of a result request: one yes/no setting (return the job's messages).
inline constexpr CLSID CLSID_GPResultOptions = guid_from_literal("07C5B59E-0717-434E-B594-B00A62B630B1");

// ---- interfaces ----------------------------------------------------------------------------

// A server connection.
COM_INTERFACE(IServerConnection, "657F65FD-9795-40B4-B1CE-E235EF08614C") : public IUnknown
{
    // The connection's text (its address without credentials, or the machine).
    STDMETHOD(get_Name)(BSTR* name) = 0;
};

// The connection's numbered properties; index 0 is the server's version value (VT_I4).
// E_INVALIDARG for another index.
COM_INTERFACE(IServerConnectionProperties, "B291FD85-B247-4AB0-85D0-2244688936FD") : public IUnknown
{
    STDMETHOD(GetProperty)(LONG index, VARIANT* value) = 0;
};

// The connection's text for value conversions, and its request object.
COM_INTERFACE(IServerConnectionRequests, "78DADF02-5A2B-4AF8-A960-A3DF3B95A5FB") : public IUnknown
{
    STDMETHOD(get_ConnectionText)(BSTR* text) = 0;
    // A new request object over this connection (IServerRequest).
    STDMETHOD(GetRequestObject)(IUnknown** request) = 0;
};

// The connection's transfer timeout in seconds.
COM_INTERFACE(IServerConnectionTimeout, "2E07DAA3-6DEC-4DC3-A7ED-2F29E2ECFE4A") : public IUnknown
{
    STDMETHOD(get_Timeout)(LONG* seconds) = 0;
    STDMETHOD(put_Timeout)(LONG seconds) = 0;
};

// Fetches documents the service points at. Only http and https addresses are fetched (any
// other scheme: E_INVALIDARG before anything goes out); an answer larger than the cap is
// refused (HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW)).
COM_INTERFACE(IServerRequest, "30539C53-4C94-4498-A804-A46C2927D580") : public IUnknown
{
    STDMETHOD(Fetch)(BSTR url, BSTR* body) = 0;
};

inline constexpr unsigned long server_request_max_bytes = 8ul << 20;

// The server connection name.
COM_INTERFACE(IServerConnectionName, "298CCE6A-4D86-40EE-8F4A-BEBC419B9A4D") : public IUnknown
{
    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) = 0;
    STDMETHOD(put_ConnectionProperties)(IPropertySet* properties) = 0;
};

// The geoprocessing server name: the service's URL, its two name texts (service path and
// type) and the connection name it opens through.
COM_INTERFACE(IGPServerName, "4B815919-7659-4A55-8608-26EB7D6B24F2") : public IUnknown
{
    STDMETHOD(get_URL)(BSTR* url) = 0;
    STDMETHOD(put_URL)(BSTR url) = 0;
    STDMETHOD(get_ServiceName)(BSTR* name) = 0;
    STDMETHOD(put_ServiceName)(BSTR name) = 0;
    STDMETHOD(get_ServiceType)(BSTR* type) = 0;
    STDMETHOD(put_ServiceType)(BSTR type) = 0;
    STDMETHOD(get_ConnectionName)(IName** name) = 0;
    STDMETHOD(putref_ConnectionName)(IName* name) = 0;
};

// The messages of a job, in order.
COM_INTERFACE(IJobMessages, "D4A1B3C7-6E21-4F0A-9B57-3C8E2F61A904") : public IUnknown
{
    STDMETHOD(get_Count)(LONG* count) = 0;
    // E_INVALIDARG outside 0..count-1.
    STDMETHOD(GetMessage)(LONG index, LONG* type, BSTR* description) = 0;
};

// The answer of a synchronous call or of a job's result.
COM_INTERFACE(IGPServerResult, "5B02C8E1-7A3D-4E19-8C60-4D9F3A72B815") : public IUnknown
{
    // The values (IGPValue each), in the service's order.
    STDMETHOD(get_Values)(IArray** values) = 0;
    STDMETHOD(get_Messages)(IJobMessages** messages) = 0;
};

COM_INTERFACE(IGPResultOptions, "4CE28AF5-6030-469C-BD35-6A6D096B4409") : public IUnknown
{
    STDMETHOD(get_ReturnMessages)(VARIANT_BOOL* value) = 0;
    STDMETHOD(put_ReturnMessages)(VARIANT_BOOL value) = 0;
};

// A parameter of a tool description.
COM_INTERFACE(IGPServerParameterInfo, "6C13D9F2-8B4E-4A2B-9D71-5EA04B83C926") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_Direction)(LONG* direction) = 0;
    STDMETHOD(get_ParameterType)(LONG* type) = 0;
    STDMETHOD(get_Category)(BSTR* category) = 0;
    // A value of the parameter's data type holding the default text; null without a type.
    STDMETHOD(get_Value)(IGPValue** value) = 0;
    // The choice texts, in order (an empty list for none).
    STDMETHOD(get_ChoiceList)(IStringArray** choices) = 0;
};

// The server's description of one tool.
COM_INTERFACE(IGPToolInfo, "E4F9E74D-957A-471E-9C4A-6339FEE513BE") : public IUnknown
{
    STDMETHOD(get_Name)(BSTR* name) = 0;
    STDMETHOD(get_DisplayName)(BSTR* name) = 0;
    STDMETHOD(get_HelpURL)(BSTR* url) = 0;
    // IGPServerParameterInfo each, in order.
    STDMETHOD(get_ParameterInfo)(IArray** parameters) = 0;
    // The description's further property: null with S_OK (nothing further is served).
    STDMETHOD(GetProperty)(IUnknown** property) = 0;
};

COM_INTERFACE(IGPToolInfoDescription, "B77F9FEB-2937-4BD0-B4A7-0E1D3F6317D8") : public IUnknown
{
    STDMETHOD(get_Description)(BSTR* text) = 0;
};

// The geoprocessing server object of one service.
COM_INTERFACE(IGPServer, "A7B15E30-7106-4133-B7D9-AA3EEACB4045") : public IUnknown
{
    STDMETHOD(GetToolInfo)(BSTR tool, IGPToolInfo** info) = 0;
    // IGPToolInfo each.
    STDMETHOD(GetToolInfos)(IArray** infos) = 0;
    STDMETHOD(get_ExecutionType)(LONG* type) = 0;
    // `inputs`: IGPValue each (their texts go to the service); `options` may be null.
    STDMETHOD(Execute)(BSTR tool, IArray* inputs, IUnknown* options, IPropertySet* environment, IGPServerResult** result) = 0;
    STDMETHOD(SubmitJob)(BSTR tool, IArray* inputs, IUnknown* options, IPropertySet* environment, BSTR* job) = 0;
    STDMETHOD(GetJobStatus)(BSTR job, LONG* status) = 0;
    STDMETHOD(GetJobMessages)(BSTR job, IJobMessages** messages) = 0;
    STDMETHOD(GetJobResult)(BSTR job, VARIANT reserved, IUnknown* options, IGPServerResult** result) = 0;
    STDMETHOD(CancelJob)(BSTR job) = 0;
};

namespace server_client {

class service_client;

// Wrappers made directly (the route functions of Procwork use them): a connection over
// `client`, and the server object of `service` over a connection. The caller holds the one
// reference.
HRESULT make_connection(std::shared_ptr<service_client> client, const std::wstring& text, IServerConnection** connection);
HRESULT make_server(IServerConnection* connection, const std::wstring& service, IGPServer** server);
// The client behind a connection of ours; null for another object.
std::shared_ptr<service_client> client_of(IUnknown* connection);

}  // namespace server_client
