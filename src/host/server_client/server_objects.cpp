// The server client objects: thin COM wrappers over one service_client.
#include <algorithm>
#include <cwctype>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/system_interfaces.h"
#include "host/server_client/server_client_interfaces.h"
#include "host/server_client/server_client_internal.h"
#include "platform/atl/atlcom.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/oleauto.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace server_client {

// The raw client of a connection of ours, uncounted.
COM_INTERFACE(IServiceClientHolder, "0F3E8A61-2C47-4B9D-A5E2-71C6B08D3F45") : public IUnknown
{
    STDMETHOD_(std::shared_ptr<service_client>*, Client)() = 0;
};

// Recording the text is best effort: when a step fails it is passed over and `hr` comes back
// unchanged, so a caller can write `return fail(...)` and still answer its own code.
HRESULT fail(HRESULT hr, const std::wstring& text) noexcept
{
    // An exception that left this noexcept function would end the process, so the handler swallows
    // it and only the text is lost.
    try {
        com_ptr<ICreateErrorInfo> create;
        if (SUCCEEDED(CreateErrorInfo(create.put())) && create) {
            unique_bstr description(SysAllocString(text.c_str()));
            create->SetDescription(description.get());
            if (auto info = create.as<IErrorInfo>())
                SetErrorInfo(0, info.get());
        }
    } catch (...) {
    }
    return hr;
}

std::wstring safe_address(const std::wstring& url)
{
    std::wstring shown = url;
    const auto scheme = shown.find(L"://");
    const auto start = scheme == std::wstring::npos ? 0 : scheme + 3;
    const auto path = shown.find_first_of(L"/?#", start);
    // The search runs backwards from the end of the host part, so it finds the last '@' there and
    // a password that itself holds an '@' goes out whole. An '@' further on, in the path or the
    // query, does not count as the end of user information.
    const auto at = shown.rfind(L'@', path == std::wstring::npos ? shown.size() : path);
    if (at != std::wstring::npos && at >= start)
        shown.erase(start, at + 1 - start);
    // This is searched afresh because the erase above may have moved every position. A fragment
    // after '#' is cut as well.
    const auto query = shown.find_first_of(L"?#");
    if (query != std::wstring::npos)
        shown.erase(query);
    return shown;
}

namespace {

// Copies by length, so a null character inside the text does not shorten it.
HRESULT out_text(const std::wstring& text, BSTR* out)
{
    RETURN_HR_IF(E_POINTER, out == nullptr);
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still gives an allocated BSTR of length zero, so null here means that the
    // allocation failed.
    return *out ? S_OK : E_OUTOFMEMORY;
}

// CreateInstance gives an object with a count of zero. The AddRef makes the caller owner of one
// reference, which must be given up through `answer` or a Release on every path, including the
// failing ones.
template <class T>
HRESULT make(CComObject<T>** made)
{
    RETURN_IF_FAILED(CComObject<T>::CreateInstance(made));
    (*made)->AddRef();
    return S_OK;
}

// Ends what `make` began: the caller fills the object's fields between the two calls.
// QueryInterface takes the reference for `out`, then the one from `make` is dropped. If the
// interface is refused, that Release destroys the object, so `made` must not be touched
// afterwards.
template <class T, class I>
HRESULT answer(CComObject<T>* made, I** out)
{
    const HRESULT hr = made->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(out));
    made->Release();
    return hr;
}

HRESULT new_array(IArray** array)
{
    return CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), reinterpret_cast<void**>(array));
}

// Declared ahead because `make_list_value` builds its members with it, while the definition comes
// after `make_value`.
HRESULT make_simple_value(const std::wstring& type, const std::wstring& text, IGPValue** value);

// A multivalue of the simple data type `member`, one member per ';'-separated text; S_FALSE
// and null for an unknown member type.
HRESULT make_list_value(const std::wstring& member, const std::wstring& texts, IGPValue** value)
{
    *value = nullptr;
    com_ptr<IGPDataTypeFactory> factory;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPSimpleDataTypeFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      uuidof<IGPDataTypeFactory>(), factory.put_void()));
    unique_bstr name(SysAllocString(member.c_str()));
    com_ptr<IGPDataType> member_type;
    // The empty name is refused here because `make_simple_value` would read it as GPString; a bare
    // "GPMultiValue:" therefore counts as an unknown type. The answer S_FALSE passes
    // RETURN_IF_FAILED, so callers that care must test for it.
    if (member.empty() || FAILED(factory->GetDataType(name.get(), member_type.put())) || !member_type)
        return S_FALSE;
    com_ptr<IGPMultiValueEdit> list;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPMultiValue, nullptr, CLSCTX_INPROC_SERVER, uuidof<IGPMultiValueEdit>(),
                                      list.put_void()));
    // The list is told its member type before the first AddValue; the members are then added
    // through the second interface of the same object.
    RETURN_IF_FAILED(list->putref_MemberDataType(member_type.get()));
    auto values = com_query<IGPMultiValue>(list.get());
    RETURN_HR_IF(E_NOINTERFACE, !values);
    std::size_t start = 0;
    // Empty pieces are skipped: "a;;b" gives "a" from 0..1, nothing at position 2 and "b" from
    // 3..4, so two members. A trailing ';' puts `start` at the end of the text and adds nothing,
    // and an empty text gives a list without members.
    while (start < texts.size()) {
        std::size_t end = texts.find(L';', start);
        if (end == std::wstring::npos)
            end = texts.size();
        if (end > start) {
            com_ptr<IGPValue> item;
            RETURN_IF_FAILED(make_simple_value(member, texts.substr(start, end - start), item.put()));
            RETURN_IF_FAILED(values->AddValue(item.get()));
        }
        start = end + 1;
    }
    return list->QueryInterface(value);
}

// A value of the framework's simple data type `type` holding `text`, or of a multivalue
// ("GPMultiValue:" + a simple type); S_FALSE and null for an unknown type.
HRESULT make_value(const std::wstring& type, const std::wstring& text, IGPValue** value)
{
    constexpr std::wstring_view list_prefix = L"GPMultiValue:";
    // The prefix is matched with its exact case. "GPMultiValue:GPString" loses its first 13
    // characters and goes on with the member type "GPString".
    if (type.starts_with(list_prefix))
        return make_list_value(type.substr(list_prefix.size()), text, value);
    return make_simple_value(type, text, value);
}

HRESULT make_simple_value(const std::wstring& type, const std::wstring& text, IGPValue** value)
{
    *value = nullptr;
    com_ptr<IGPDataTypeFactory> factory;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_GPSimpleDataTypeFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      uuidof<IGPDataTypeFactory>(), factory.put_void()));
    // A missing type name falls back to GPString, so it is not treated as unknown.
    unique_bstr name(SysAllocString(type.empty() ? L"GPString" : type.c_str()));
    com_ptr<IGPDataType> data_type;
    // A failing lookup and a lookup that yields no type are both reported as S_FALSE, not as an
    // error. Failing to create the factory above is a real failure.
    if (FAILED(factory->GetDataType(name.get(), data_type.put())) || !data_type)
        return S_FALSE;
    unique_bstr value_text(SysAllocString(text.c_str()));
    // An empty text is handed over as null, so the data type is asked for a value without a text.
    return data_type->CreateValue(text.empty() ? nullptr : value_text.get(), value);
}

// ---- job messages and results --------------------------------------------------------------

class JobMessages : public CComObjectRootEx<CComMultiThreadModel>, public IJobMessages {
public:
    BEGIN_COM_MAP(JobMessages)
        COM_INTERFACE_ENTRY(IJobMessages)
    END_COM_MAP()

    std::vector<job_message> m_messages;

    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = static_cast<LONG>(m_messages.size());
        return S_OK;
    }
    STDMETHOD(GetMessage)(LONG index, LONG* type, BSTR* description) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr || description == nullptr);
        *description = nullptr;
        // The sign is tested first, because a negative index cast to size_t would become a huge
        // number. With two messages, 0 and 1 pass while -1 and 2 are refused, and `description` is
        // already null by then.
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= m_messages.size());
        *type = m_messages[index].type;
        return out_text(m_messages[index].description, description);
    }
};

// Takes the vector by value and moves it into the object, so a caller done with its list can pass
// it with std::move and avoid the copy.
HRESULT make_messages(std::vector<job_message> messages, IJobMessages** out)
{
    CComObject<JobMessages>* made = nullptr;
    RETURN_IF_FAILED(make(&made));
    made->m_messages = std::move(messages);
    return answer(made, out);
}

// Filled once by `make_result` before a pointer to it is handed out. Its methods only read the two
// fields, so a result stays as it was when the call was answered.
class ServerResult : public CComObjectRootEx<CComMultiThreadModel>, public IGPServerResult {
public:
    BEGIN_COM_MAP(ServerResult)
        COM_INTERFACE_ENTRY(IGPServerResult)
    END_COM_MAP()

    com_ptr<IArray> m_values;
    com_ptr<IJobMessages> m_messages;

    STDMETHOD(get_Values)(IArray** values) override
    {
        RETURN_HR_IF(E_POINTER, values == nullptr);
        return m_values.copy_to(values);
    }
    STDMETHOD(get_Messages)(IJobMessages** messages) override
    {
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        return m_messages.copy_to(messages);
    }
};

HRESULT make_result(const run_result& result, IGPServerResult** out)
{
    CComObject<ServerResult>* made = nullptr;
    RETURN_IF_FAILED(make(&made));
    // `hold` takes over from the reference of `make`, which is released at once. From here an
    // early return destroys the half-filled object without further clean-up.
    com_ptr<IUnknown> hold(static_cast<IGPServerResult*>(made));
    made->Release();
    RETURN_IF_FAILED(new_array(made->m_values.put()));
    // The values are added in the order of `result.values`, each converted from its type name and
    // text by `make_value`.
    for (const auto& v : result.values) {
        com_ptr<IGPValue> value;
        RETURN_IF_FAILED(make_value(v.data_type, v.text, value.put()));
        RETURN_IF_FAILED(made->m_values->Add(value.get()));
    }
    RETURN_IF_FAILED(make_messages(result.messages, made->m_messages.put()));
    // The caller's reference is taken here, before `hold` lets go of its own at the end of the
    // function.
    return made->QueryInterface(uuidof<IGPServerResult>(), reinterpret_cast<void**>(out));
}

class ResultOptions : public CComObjectRootEx<CComMultiThreadModel>, public IGPResultOptions {
public:
    BEGIN_COM_MAP(ResultOptions)
        COM_INTERFACE_ENTRY(IGPResultOptions)
    END_COM_MAP()

    VARIANT_BOOL m_return_messages = VARIANT_FALSE;

    STDMETHOD(get_ReturnMessages)(VARIANT_BOOL* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = m_return_messages;
        return S_OK;
    }
    STDMETHOD(put_ReturnMessages)(VARIANT_BOOL value) override
    {
        // Any nonzero input is stored as VARIANT_TRUE, so 1 reads back as -1 and comparisons with
        // VARIANT_TRUE hold.
        m_return_messages = value ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
};

// ---- tool descriptions ---------------------------------------------------------------------

class ParameterInfo : public CComObjectRootEx<CComMultiThreadModel>, public IGPServerParameterInfo {
public:
    BEGIN_COM_MAP(ParameterInfo)
        COM_INTERFACE_ENTRY(IGPServerParameterInfo)
    END_COM_MAP()

    parameter_info m_info;

    STDMETHOD(get_Name)(BSTR* name) override { return out_text(m_info.name, name); }
    STDMETHOD(get_DisplayName)(BSTR* name) override { return out_text(m_info.display_name, name); }
    STDMETHOD(get_Direction)(LONG* direction) override
    {
        RETURN_HR_IF(E_POINTER, direction == nullptr);
        *direction = m_info.direction;
        return S_OK;
    }
    STDMETHOD(get_ParameterType)(LONG* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = m_info.parameter_type;
        return S_OK;
    }
    STDMETHOD(get_Category)(BSTR* category) override { return out_text(m_info.category, category); }
    // Builds a new value on each call from the stored type name and default text, so a caller that
    // changes the value does not change the description.
    STDMETHOD(get_Value)(IGPValue** value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = nullptr;
        const HRESULT hr = make_value(m_info.data_type, m_info.default_text, value);
        // S_FALSE marks a data type the factory does not know; the caller sees S_OK with a null
        // value and has to test the pointer. An empty data type is not that case: it yields a
        // GPString value.
        return hr == S_FALSE ? S_OK : hr;
    }
    // The array is built anew for each call and handed out only when complete, so a failure on the
    // way leaves `choices` null.
    STDMETHOD(get_ChoiceList)(IStringArray** choices) override
    {
        RETURN_HR_IF(E_POINTER, choices == nullptr);
        *choices = nullptr;
        com_ptr<IStringArray> list;
        RETURN_IF_FAILED(CoCreateInstance(CLSID_StrArray, nullptr, CLSCTX_INPROC_SERVER, uuidof<IStringArray>(),
                                          list.put_void()));
        for (const auto& choice : m_info.choices) {
            unique_bstr text(SysAllocString(choice.c_str()));
            RETURN_IF_FAILED(list->Add(text.get()));
        }
        return list.copy_to(choices);
    }
};

// Holds its own copy of the description, so it stays usable after the server object that produced
// it is released. Both interfaces read the same `m_info`.
class ToolInfo : public CComObjectRootEx<CComMultiThreadModel>, public IGPToolInfo, public IGPToolInfoDescription {
public:
    BEGIN_COM_MAP(ToolInfo)
        COM_INTERFACE_ENTRY(IGPToolInfo)
        COM_INTERFACE_ENTRY(IGPToolInfoDescription)
    END_COM_MAP()

    tool_info m_info;

    STDMETHOD(get_Name)(BSTR* name) override { return out_text(m_info.name, name); }
    STDMETHOD(get_DisplayName)(BSTR* name) override { return out_text(m_info.display_name, name); }
    STDMETHOD(get_HelpURL)(BSTR* url) override { return out_text(m_info.help_url, url); }
    STDMETHOD(get_Description)(BSTR* text) override { return out_text(m_info.description, text); }
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override
    {
        RETURN_HR_IF(E_POINTER, parameters == nullptr);
        *parameters = nullptr;
        com_ptr<IArray> list;
        RETURN_IF_FAILED(new_array(list.put()));
        for (const auto& p : m_info.parameters) {
            CComObject<ParameterInfo>* made = nullptr;
            RETURN_IF_FAILED(make(&made));
            // The parameter is copied, so the element does not depend on the lifetime of this tool
            // description.
            made->m_info = p;
            // The result is kept aside so that the reference from `make` is released whether or
            // not Add succeeds; checking it first would leak the object on failure.
            const HRESULT hr = list->Add(static_cast<IGPServerParameterInfo*>(made));
            made->Release();
            RETURN_IF_FAILED(hr);
        }
        return list.copy_to(parameters);
    }
    STDMETHOD(GetProperty)(IUnknown** property) override
    {
        RETURN_HR_IF(E_POINTER, property == nullptr);
        *property = nullptr;
        return S_OK;
    }
};

// `info` is copied because `GetToolInfo` and `GetToolInfos` pass descriptions that live only as
// long as their call.
HRESULT make_tool_info(const tool_info& info, IGPToolInfo** out)
{
    CComObject<ToolInfo>* made = nullptr;
    RETURN_IF_FAILED(make(&made));
    made->m_info = info;
    return answer(made, out);
}

// ---- the connection and its request object -------------------------------------------------

bool starts_with_no_case(std::wstring_view text, std::wstring_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::towlower(static_cast<wint_t>(text[i])) != static_cast<wint_t>(prefix[i]))
            return false;
    return true;
}

// Shares the client of the connection that made it, so it can go on fetching after that connection
// is released.
class Request : public CComObjectRootEx<CComMultiThreadModel>, public IServerRequest {
public:
    BEGIN_COM_MAP(Request)
        COM_INTERFACE_ENTRY(IServerRequest)
    END_COM_MAP()

    std::shared_ptr<service_client> m_client;

    STDMETHOD(Fetch)(BSTR url, BSTR* body) override
    {
        RETURN_HR_IF(E_POINTER, body == nullptr);
        *body = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring address = text_of(url);
            // The scheme is checked before the client is touched. A null `url` arrives as an empty
            // text and is refused here too. The error text goes through `safe_address`, while the
            // fetch below uses the address exactly as given.
            if (!starts_with_no_case(address, L"http://") && !starts_with_no_case(address, L"https://"))
                return fail(E_INVALIDARG, L"Only http and https addresses are fetched: " + safe_address(address));
            RETURN_HR_IF(E_UNEXPECTED, !m_client);
            std::string bytes;
            RETURN_IF_FAILED(m_client->fetch(address, bytes));
            // The size is measured on the bytes as received, before conversion to wide text. An
            // answer of exactly 8388608 bytes (8 << 20) passes and one byte more is refused.
            if (bytes.size() > server_request_max_bytes)
                return fail(HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW),
                            L"The answer from " + safe_address(address) + L" is larger than the request object takes.");
            const std::wstring text = text::from_utf8(bytes);
            return out_text(text, body);
        });
    }
};

// `make_connection` is the one place that creates these objects, and it refuses a null client.
// That is why the methods below use `m_client` without a test; a new way of creating a connection
// has to keep this rule.
class Connection : public CComObjectRootEx<CComMultiThreadModel>,
                   public IServerConnection,
                   public IServerConnectionProperties,
                   public IServerConnectionRequests,
                   public IServerConnectionTimeout,
                   public IServiceClientHolder {
public:
    BEGIN_COM_MAP(Connection)
        COM_INTERFACE_ENTRY(IServerConnection)
        COM_INTERFACE_ENTRY(IServerConnectionProperties)
        COM_INTERFACE_ENTRY(IServerConnectionRequests)
        COM_INTERFACE_ENTRY(IServerConnectionTimeout)
        COM_INTERFACE_ENTRY(IServiceClientHolder)
    END_COM_MAP()

    std::shared_ptr<service_client> m_client;
    // The text given to `make_connection`, served by `get_Name`. `get_ConnectionText` asks the
    // client instead, so the two can differ.
    std::wstring m_text;

    // Hands out the address of the member, not a copy, so the pointer is good only while the
    // connection lives. `client_of` copies the shared_ptr while it still holds the connection.
    STDMETHOD_(std::shared_ptr<service_client>*, Client)() override { return &m_client; }
    STDMETHOD(get_Name)(BSTR* name) override { return out_text(m_text, name); }
    STDMETHOD(GetProperty)(LONG index, VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        // The variant is initialised before the index is checked, so the caller gets VT_EMPTY on
        // every later failure.
        VariantInit(value);
        RETURN_HR_IF(E_INVALIDARG, index != 0);
        service_info info;
        // Nothing is kept here: each read asks the client again and passes its failure on. The
        // type and the number are written only after that call succeeded.
        RETURN_IF_FAILED(m_client->get_info(L"", info));
        value->vt = VT_I4;
        value->lVal = info.version;
        return S_OK;
    }
    STDMETHOD(get_ConnectionText)(BSTR* text) override { return out_text(m_client->connection_text(), text); }
    STDMETHOD(GetRequestObject)(IUnknown** request) override
    {
        RETURN_HR_IF(E_POINTER, request == nullptr);
        *request = nullptr;
        CComObject<Request>* made = nullptr;
        RETURN_IF_FAILED(make(&made));
        made->m_client = m_client;
        return answer(made, request);
    }
    STDMETHOD(get_Timeout)(LONG* seconds) override
    {
        RETURN_HR_IF(E_POINTER, seconds == nullptr);
        *seconds = m_client->transfer_timeout();
        return S_OK;
    }
    STDMETHOD(put_Timeout)(LONG seconds) override
    {
        // The timeout is set on the shared client, not on this object, so it also reaches the
        // request and server objects that use the same client.
        m_client->set_transfer_timeout(seconds);
        return S_OK;
    }
};

// ---- the server object ---------------------------------------------------------------------

HRESULT read_request(BSTR tool, IArray* inputs, IUnknown* options, IPropertySet* environment, run_request& request)
{
    request.tool = text_of(tool);
    LONG count = 0;
    // A null array counts as no inputs.
    if (inputs != nullptr)
        RETURN_IF_FAILED(inputs->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IUnknown> element;
        RETURN_IF_FAILED(inputs->get_Element(i, element.put()));
        std::wstring text;
        // An element that is not an IGPValue still adds an empty text, so the inputs keep their
        // positions: with a foreign object in the middle, three elements become "a", "", "c".
        if (auto value = com_query<IGPValue>(element.get())) {
            unique_bstr t;
            RETURN_IF_FAILED(value->GetAsText(t.put()));
            text = text_of(t.get());
        }
        request.inputs.push_back(std::move(text));
    }
    if (auto opts = com_query<IGPResultOptions>(options)) {
        VARIANT_BOOL flag = VARIANT_FALSE;
        opts->get_ReturnMessages(&flag);
        request.return_messages = flag != VARIANT_FALSE;
    }
    if (environment != nullptr) {
        unique_variant names, values;
        RETURN_IF_FAILED(environment->GetAllProperties(names.put(), values.put()));
        // Without an array of names the environment adds nothing and the request still goes on.
        if ((names.get()->vt & VT_ARRAY) != 0 && names.get()->parray != nullptr) {
            // The upper bound is inclusive, so 2 means three entries. Starting from -1 keeps the
            // loop from running if the bound cannot be read.
            LONG upper = -1;
            SafeArrayGetUBound(names.get()->parray, 1, &upper);
            for (LONG i = 0; i <= upper; ++i) {
                BSTR name = nullptr;
                VARIANT value;
                VariantInit(&value);
                if (FAILED(SafeArrayGetElement(names.get()->parray, &i, &name)))
                    continue;
                // SafeArrayGetElement returns a copy of the string that the caller has to free,
                // and the wrapper does so at the end of each round.
                unique_bstr held_name(name);
                // Names and values are parallel arrays: the value at index `i` belongs to the name
                // at the same index.
                SafeArrayGetElement(values.get()->parray, &i, &value);
                // The variant is taken over bit by bit, so `held_value` now owns what it points
                // to. Clearing `value` as well would free the contents twice.
                unique_variant held_value;
                *held_value.put() = value;
                unique_variant as_text;
                std::wstring text;
                // A value with no text form, such as an array, does not stop the request: its name
                // is sent with an empty text.
                if (SUCCEEDED(VariantChangeType(as_text.put(), held_value.get(), 0, VT_BSTR)))
                    text = text_of(as_text.get()->bstrVal);
                request.environment.emplace_back(text_of(name), std::move(text));
            }
        }
    }
    return S_OK;
}

// Made only by `make_server`, which sets all three fields and requires a client, so the methods
// use `m_client` without a test. The object keeps no record of jobs: the caller holds on to the id
// from `SubmitJob` and passes it to the other job methods.
class Server : public CComObjectRootEx<CComMultiThreadModel>, public IGPServer {
public:
    BEGIN_COM_MAP(Server)
        COM_INTERFACE_ENTRY(IGPServer)
    END_COM_MAP()

    com_ptr<IServerConnection> m_connection;
    std::shared_ptr<service_client> m_client;
    // Passed with each call to the client, so several server objects for different services can
    // share one client.
    std::wstring m_service;

    STDMETHOD(GetToolInfo)(BSTR tool, IGPToolInfo** info) override
    {
        RETURN_HR_IF(E_POINTER, info == nullptr);
        *info = nullptr;
        return com_guard([&]() -> HRESULT {
            tool_info found;
            RETURN_IF_FAILED(m_client->describe_tool(m_service, text_of(tool), found));
            return make_tool_info(found, info);
        });
    }
    STDMETHOD(GetToolInfos)(IArray** infos) override
    {
        RETURN_HR_IF(E_POINTER, infos == nullptr);
        *infos = nullptr;
        return com_guard([&]() -> HRESULT {
            std::vector<tool_info> tools;
            RETURN_IF_FAILED(m_client->list_tools(m_service, tools));
            com_ptr<IArray> list;
            RETURN_IF_FAILED(new_array(list.put()));
            // The descriptions are gathered in a local array, and a failure on any of them returns
            // with `infos` still null, never with part of the list.
            for (const auto& t : tools) {
                com_ptr<IGPToolInfo> one;
                RETURN_IF_FAILED(make_tool_info(t, one.put()));
                RETURN_IF_FAILED(list->Add(one.get()));
            }
            return list.copy_to(infos);
        });
    }
    STDMETHOD(get_ExecutionType)(LONG* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        return com_guard([&]() -> HRESULT {
            service_info info;
            // The client is asked on each read, and `type` is written only when that succeeds.
            RETURN_IF_FAILED(m_client->get_info(m_service, info));
            *type = info.execution_type;
            return S_OK;
        });
    }
    STDMETHOD(Execute)(BSTR tool, IArray* inputs, IUnknown* options, IPropertySet* environment,
                       IGPServerResult** result) override
    {
        RETURN_HR_IF(E_POINTER, result == nullptr);
        *result = nullptr;
        return com_guard([&]() -> HRESULT {
            run_request request;
            RETURN_IF_FAILED(read_request(tool, inputs, options, environment, request));
            // Within this lambda `answer` is the client's result and hides the function template
            // of the same name, which `make_result` reaches through other helpers.
            run_result answer;
            RETURN_IF_FAILED(m_client->execute(m_service, request, answer));
            return make_result(answer, result);
        });
    }
    STDMETHOD(SubmitJob)(BSTR tool, IArray* inputs, IUnknown* options, IPropertySet* environment, BSTR* job) override
    {
        RETURN_HR_IF(E_POINTER, job == nullptr);
        *job = nullptr;
        return com_guard([&]() -> HRESULT {
            run_request request;
            RETURN_IF_FAILED(read_request(tool, inputs, options, environment, request));
            std::wstring id;
            // The id is passed on only after the client accepted the job; on failure `job` stays
            // null.
            RETURN_IF_FAILED(m_client->submit(m_service, request, id));
            return out_text(id, job);
        });
    }
    STDMETHOD(GetJobStatus)(BSTR job, LONG* status) override
    {
        RETURN_HR_IF(E_POINTER, status == nullptr);
        // The caller's variable goes to the client directly and is not preset here, so its content
        // means something only when the call succeeds.
        return com_guard([&]() -> HRESULT { return m_client->status(m_service, text_of(job), *status); });
    }
    STDMETHOD(GetJobMessages)(BSTR job, IJobMessages** messages) override
    {
        RETURN_HR_IF(E_POINTER, messages == nullptr);
        *messages = nullptr;
        return com_guard([&]() -> HRESULT {
            std::vector<job_message> list;
            RETURN_IF_FAILED(m_client->messages(m_service, text_of(job), list));
            return make_messages(std::move(list), messages);
        });
    }
    STDMETHOD(GetJobResult)(BSTR job, VARIANT, IUnknown*, IGPServerResult** result) override
    {
        RETURN_HR_IF(E_POINTER, result == nullptr);
        *result = nullptr;
        return com_guard([&]() -> HRESULT {
            run_result answer;
            RETURN_IF_FAILED(m_client->result(m_service, text_of(job), answer));
            return make_result(answer, result);
        });
    }
    STDMETHOD(CancelJob)(BSTR job) override
    {
        return com_guard([&]() -> HRESULT { return m_client->cancel(m_service, text_of(job)); });
    }
};

// ---- names ---------------------------------------------------------------------------------

class ConnectionName : public CComObjectRootEx<CComMultiThreadModel>, public IName, public IServerConnectionName {
public:
    BEGIN_COM_MAP(ConnectionName)
        COM_INTERFACE_ENTRY(IServerConnectionName)
        COM_INTERFACE_ENTRY(IName)
    END_COM_MAP()

    com_ptr<IPropertySet> m_properties;
    // What the name opened: a name opens to one connection, which new properties drop.
    com_ptr<IServerConnection> m_opened;

    STDMETHOD(get_ConnectionProperties)(IPropertySet** properties) override
    {
        RETURN_HR_IF(E_POINTER, properties == nullptr);
        return m_properties.copy_to(properties);
    }
    STDMETHOD(put_ConnectionProperties)(IPropertySet* properties) override
    {
        RETURN_HR_IF(E_POINTER, properties == nullptr);
        // The set itself is kept, not a copy. Changes made inside it after an `Open` do not drop
        // the opened connection; putting the set again does.
        m_properties = com_ptr<IPropertySet>(properties);
        m_opened = nullptr;
        return S_OK;
    }
    STDMETHOD(put_NameString)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_NameString)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Open)(IUnknown** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_UNEXPECTED, !m_properties);
            // Later calls get the connection opened first, without another `open_service`, so
            // everything opened through this name shares one client.
            if (m_opened)
                return m_opened.query(object);
            open_request request;
            request.url = property_text(L"URL");
            request.user = property_text(L"USER");
            request.password = property_text(L"PASSWORD");
            std::shared_ptr<service_client> client;
            RETURN_IF_FAILED(open_service(request, client));
            com_ptr<IServerConnection> connection;
            // The connection's text is the shortened address, so `get_Name` does not show user
            // information or a query that came with the URL.
            RETURN_IF_FAILED(make_connection(client, safe_address(request.url), connection.put()));
            // Stored only after every step succeeded, so a failed `Open` leaves nothing behind and
            // the next call tries again.
            m_opened = connection;
            return connection.query(object);
        });
    }

private:
    std::wstring property_text(const wchar_t* name)
    {
        unique_bstr key(SysAllocString(name));
        unique_variant value;
        // A property that is missing or not a string reads as empty text instead of an error; a
        // user stored as the number 5, for example, comes out as "".
        if (FAILED(m_properties->GetProperty(key.get(), value.put())) || value.get()->vt != VT_BSTR)
            return {};
        return text_of(value.get()->bstrVal);
    }
};

// Opening needs `m_connection` and passes on `m_service`; the URL and the type are only stored and
// given back.
class ServerName : public CComObjectRootEx<CComMultiThreadModel>, public IName, public IGPServerName {
public:
    BEGIN_COM_MAP(ServerName)
        COM_INTERFACE_ENTRY(IGPServerName)
        COM_INTERFACE_ENTRY(IName)
    END_COM_MAP()

    std::wstring m_url, m_service, m_type;
    com_ptr<IName> m_connection;

    STDMETHOD(get_URL)(BSTR* url) override { return out_text(m_url, url); }
    STDMETHOD(put_URL)(BSTR url) override { return com_guard([&] { m_url = text_of(url); return S_OK; }); }
    STDMETHOD(get_ServiceName)(BSTR* name) override { return out_text(m_service, name); }
    STDMETHOD(put_ServiceName)(BSTR name) override { return com_guard([&] { m_service = text_of(name); return S_OK; }); }
    STDMETHOD(get_ServiceType)(BSTR* type) override { return out_text(m_type, type); }
    STDMETHOD(put_ServiceType)(BSTR type) override { return com_guard([&] { m_type = text_of(type); return S_OK; }); }
    STDMETHOD(get_ConnectionName)(IName** name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        return m_connection.copy_to(name);
    }
    STDMETHOD(putref_ConnectionName)(IName* name) override
    {
        // Null is accepted and clears the link, after which `Open` answers E_UNEXPECTED.
        m_connection = com_ptr<IName>(name);
        return S_OK;
    }
    STDMETHOD(put_NameString)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(get_NameString)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(Open)(IUnknown** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_UNEXPECTED, !m_connection);
            com_ptr<IUnknown> opened;
            // Opens the connection name first. If that is a `ConnectionName`, repeated opens reuse
            // its connection, while each call here still makes a new server object.
            RETURN_IF_FAILED(m_connection->Open(opened.put()));
            auto connection = com_query<IServerConnection>(opened.get());
            RETURN_HR_IF(E_FAIL, !connection);
            com_ptr<IGPServer> server;
            // Offering IServerConnection is not enough: `make_server` also needs the client behind
            // it and refuses a foreign implementation with E_INVALIDARG.
            RETURN_IF_FAILED(make_server(connection.get(), m_service, server.put()));
            return server.query(object);
        });
    }
};

// Creation function for the class table: like `make` followed by `answer`, but with an interface
// id known only at run time. No field is set from outside, so a class registered this way must be
// usable with its default values.
template <class T>
HRESULT create_registered(REFIID iid, void** object)
{
    CComObject<T>* made = nullptr;
    RETURN_IF_FAILED(make(&made));
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
}

// `Connection` and `Server` have no entry here because they cannot work without a client; they
// come from `Open` or from the two functions below.
const framework::class_registrar connection_name(CLSID_ServerConnectionName, &create_registered<ConnectionName>);
const framework::class_registrar server_name(CLSID_GPServerName, &create_registered<ServerName>);
const framework::class_registrar result_options(CLSID_GPResultOptions, &create_registered<ResultOptions>);

}  // namespace

HRESULT make_connection(std::shared_ptr<service_client> client, const std::wstring& text, IServerConnection** connection)
{
    RETURN_HR_IF(E_POINTER, connection == nullptr);
    *connection = nullptr;
    // This check keeps the rule that a `Connection` has a client for its whole life.
    RETURN_HR_IF(E_INVALIDARG, !client);
    return com_guard([&]() -> HRESULT {
        CComObject<Connection>* made = nullptr;
        RETURN_IF_FAILED(make(&made));
        made->m_client = std::move(client);
        made->m_text = text;
        return answer(made, connection);
    });
}

HRESULT make_server(IServerConnection* connection, const std::wstring& service, IGPServer** server)
{
    RETURN_HR_IF(E_POINTER, server == nullptr);
    *server = nullptr;
    // The client is looked up once and then kept, so later calls do not go through the connection
    // object. A connection of another implementation yields null and is refused.
    auto client = client_of(connection);
    RETURN_HR_IF(E_INVALIDARG, !client);
    return com_guard([&]() -> HRESULT {
        CComObject<Server>* made = nullptr;
        RETURN_IF_FAILED(make(&made));
        made->m_connection = com_ptr<IServerConnection>(connection);
        made->m_client = std::move(client);
        made->m_service = service;
        return answer(made, server);
    });
}

// Recognises our own connections by an interface declared in this source file. The shared_ptr is
// copied while `holder` still keeps the object alive, so the client stays usable after the
// connection is gone.
std::shared_ptr<service_client> client_of(IUnknown* connection)
{
    auto holder = com_query<IServiceClientHolder>(connection);
    return holder ? *holder->Client() : nullptr;
}

}  // namespace server_client
