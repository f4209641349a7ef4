#include "host/server_client/service_client.h"

#include <gtest/gtest.h>

#include "host/framework/framework_classes.h"
#include "host/netclient/LSVClientUtils.h"
#include "host/procwork/GeoprocessingUtil.h"
#include "host/server_client/scripted_service.h"
#include "host/server_client/server_client_interfaces.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

unique_bstr bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }
std::wstring wide(BSTR value) { return value ? std::wstring(value, SysStringLen(value)) : std::wstring(); }

std::wstring error_text()
{
    com_ptr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    unique_bstr text;
    info->GetDescription(text.put());
    return wide(text.get());
}

com_ptr<IServerConnection> open_url(const std::wstring& url, const std::wstring& user = L"", const std::wstring& password = L"")
{
    com_ptr<IUnknown> connection;
    EXPECT_EQ(GeoprocessingUtil::OpenServerConnectionURL(bstr(url).get(), bstr(user).get(), bstr(password).get(),
                                                         connection.put()),
              S_OK);
    return connection.as<IServerConnection>();
}

TEST(ServiceClientTest, FirstTransportThatAcceptsServes)
{
    // Each scripted transport goes ahead of those already there.
    test_server::scripted_transport second;
    test_server::scripted_transport first;
    first.add_url(L"http://127.0.0.1/a/");
    second.add_url(L"http://127.0.0.1/");
    auto connection = open_url(L"http://127.0.0.1/a/rest");
    ASSERT_TRUE(connection);
    EXPECT_EQ(first.count(L"open url"), 1u);
    EXPECT_EQ(second.count(L"open url"), 0u);
    open_url(L"http://127.0.0.1/b/rest");
    EXPECT_EQ(second.count(L"open url"), 1u);
}

TEST(ServiceClientTest, NoTransportFailsWithoutTheCredentials)
{
    test_server::scripted_transport transport;
    com_ptr<IUnknown> connection;
    EXPECT_EQ(GeoprocessingUtil::OpenServerConnectionURL(bstr(L"ftp://ann:s3cret@gis.invalid/site?token=t0k").get(),
                                                         bstr(L"ann").get(), bstr(L"s3cret").get(), connection.put()),
              HRESULT_FROM_WIN32(ERROR_BAD_NETPATH));
    const std::wstring shown = error_text();
    EXPECT_NE(shown.find(L"gis.invalid"), std::wstring::npos) << text::to_utf8(shown);
    EXPECT_EQ(shown.find(L"s3cret"), std::wstring::npos);
    EXPECT_EQ(shown.find(L"t0k"), std::wstring::npos);
}

TEST(ServiceClientTest, RequestObjectFetchesOnlyHttpAndHttpsWithinItsCap)
{
    test_server::scripted_transport transport;
    auto script = transport.add_url(L"http://127.0.0.1/");
    script->documents[L"http://127.0.0.1/help.xml?f=json"] = "{\"a\":1}";
    script->documents[L"HTTPS://127.0.0.1/big"] = std::string(server_request_max_bytes + 1, 'x');
    auto connection = open_url(L"http://127.0.0.1/site");
    com_ptr<IUnknown> made;
    ASSERT_EQ(connection.as<IServerConnectionRequests>()->GetRequestObject(made.put()), S_OK);
    auto request = made.as<IServerRequest>();
    ASSERT_TRUE(request);

    unique_bstr body;
    EXPECT_EQ(request->Fetch(bstr(L"http://127.0.0.1/help.xml?f=json").get(), body.put()), S_OK);
    EXPECT_EQ(wide(body.get()), L"{\"a\":1}");

    for (const wchar_t* refused : {L"file:///etc/passwd", L"ftp://127.0.0.1/x", L"gopher://127.0.0.1/", L"/etc/passwd", L""}) {
        SCOPED_TRACE(text::to_utf8(refused));
        const auto before = transport.count(L"fetch");
        EXPECT_EQ(request->Fetch(bstr(refused).get(), body.put()), E_INVALIDARG);
        EXPECT_EQ(body.get(), nullptr);
        EXPECT_EQ(transport.count(L"fetch"), before);
    }
    EXPECT_EQ(request->Fetch(bstr(L"HTTPS://127.0.0.1/big").get(), body.put()), HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW));
}

TEST(ServiceClientTest, ServiceAddressesSplitIntoServiceTypeAndSite)
{
    struct row {
        const wchar_t* url;
        bool accepted;
        const wchar_t* service;
        const wchar_t* site;
    };
    const row rows[] = {
        {L"http://127.0.0.1/site/rest/Folder/Tools/toolservice", true, L"Folder/Tools", L"http://127.0.0.1/site"},
        {L"http://127.0.0.1/site/rest/Tools/toolservice/Buffer", true, L"Tools", L"http://127.0.0.1/site"},
        {L"http://127.0.0.1/site/Tools/toolservice", false, L"", L""},
        {L"http://127.0.0.1/site/rest/Tools/imageservice", false, L"", L""},
        {L"http://127.0.0.1/site/rest/Tools/toolserviceX", false, L"", L""},
        {L"", false, L"", L""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(text::to_utf8(r.url));
        unique_bstr service, type, site;
        EXPECT_EQ(GPServerUtil::GetInfoFromServiceURL(bstr(r.url).get(), service.put(), type.put(), site.put()), r.accepted);
        EXPECT_EQ(wide(service.get()), r.service);
        EXPECT_EQ(wide(site.get()), r.site);
        EXPECT_EQ(wide(type.get()), r.accepted ? L"toolservice" : L"");
    }
}

TEST(ServiceClientTest, SecurityPreparationNeverTurnsVerificationOff)
{
    for (bool insecure : {false, true}) {
        com_ptr<IPropertySet> properties;
        ASSERT_EQ(CoCreateInstance(CLSID_PropertySet, nullptr, CLSCTX_INPROC_SERVER, uuidof<IPropertySet>(),
                                   properties.put_void()),
                  S_OK);
        unique_bstr realm;
        ASSERT_EQ(LSVClientUtils::PrepareForLumoraServerSecurity(bstr(L"https://ann:pw@127.0.0.1:8443/site/rest").get(),
                                                                 insecure, properties.get(), realm.put()),
                  S_OK);
        for (const wchar_t* name : {L"VERIFYPEER", L"VERIFYHOST", L"SECURE"}) {
            unique_variant value;
            ASSERT_EQ(properties->GetProperty(bstr(name).get(), value.get()), S_OK);
            EXPECT_EQ(value.get()->vt, VT_BOOL);
            EXPECT_EQ(value.get()->boolVal, VARIANT_TRUE) << text::to_utf8(name);
        }
        EXPECT_EQ(wide(realm.get()), L"https://127.0.0.1:8443");
    }
}

TEST(ServiceClientTest, JobMessagesConvertFromTheFirstIndexWithTheirTypes)
{
    test_server::scripted_transport transport;
    auto script = transport.add_url(L"http://127.0.0.1/");
    script->messages = {{1, L"one"}, {2, L"two"}, {3, L"three"}, {4, L"four"}, {9, L"nine"}};
    auto connection = open_url(L"http://127.0.0.1/site");
    com_ptr<IUnknown> server;
    ASSERT_EQ(GeoprocessingUtil::OpenGPServer(connection.get(), bstr(L"Tools").get(), server.put()), S_OK);
    com_ptr<IJobMessages> job_messages;
    ASSERT_EQ(server.as<IGPServer>()->GetJobMessages(bstr(L"job1").get(), job_messages.put()), S_OK);
    com_ptr<IGPMessages> converted;
    ASSERT_EQ(GPServerUtil::ConvertMessages(job_messages.get(), converted.put(), 1), S_OK);
    LONG count = 0;
    converted->get_Count(&count);
    ASSERT_EQ(count, 4);
    const LONG types[] = {100, 101, 200, 0};
    for (LONG i = 0; i < count; ++i) {
        com_ptr<IGPMessage> message;
        ASSERT_EQ(converted->GetMessage(i, message.put()), S_OK);
        LONG type = -1;
        message->get_Type(&type);
        EXPECT_EQ(type, types[i]);
    }
}

}  // namespace
