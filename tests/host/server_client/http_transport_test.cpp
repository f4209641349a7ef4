// The HTTP transport against a real service on 127.0.0.1 (an ephemeral port), started by the
// test and stopped and joined when it ends.
#include <gtest/gtest.h>

#include <atomic>

#include "host/procwork/GeoprocessingUtil.h"
#include "host/server_client/loopback_http_service.h"
#include "host/server_client/server_client_interfaces.h"
#include "host/server_client/service_client.h"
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

class HttpTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_client::install_http_transport();
        const auto json = [](std::string body) {
            return [body](const test_http::request_line&) { return test_http::response{200, body}; };
        };
        m_service.on("GET", "/site/Folder/Tools", json(R"({"executionType": 1, "version": 11})"));
        m_service.on("GET", "/site/Folder/Tools/Buffer",
                     json(R"({"name": "Buffer", "displayName": "Buffer Features", "helpUrl": "/help/buffer.htm",
                              "parameters": [{"name": "in_text", "dataType": "GPString", "defaultValue": "abc"}]})"));
        m_service.on("POST", "/site/Folder/Tools/Buffer/submitJob", json(R"({"jobId": "j 1+x"})"));
        m_service.on("GET", R"(/site/Folder/Tools/jobs/([^/]+))", [this](const test_http::request_line&) {
            const int polls = ++m_polls;
            return test_http::response{200, std::string(R"({"status": )") + (polls < 3 ? "3" : "4") +
                                                R"(, "messages": [{"type": 1, "description": "poll"}]})"};
        });
        m_service.on("GET", R"(/site/Folder/Tools/jobs/([^/]+)/result)",
                     json(R"({"results": [{"name": "out", "dataType": "GPString", "value": "done"}]})"));
        m_service.on("GET", "/site/broken", [](const test_http::request_line&) { return test_http::response{500, ""}; });
        m_service.on("GET", "/site/big", [](const test_http::request_line&) {
            return test_http::response{200, std::string(server_request_max_bytes + 16, 'x'), "text/plain"};
        });
        m_other.on("GET", "/help.xml",
                   [](const test_http::request_line&) { return test_http::response{200, "<metadata/>", "text/xml"}; });
    }

    com_ptr<IGPServer> open(const char* user, const wchar_t* password)
    {
        com_ptr<IUnknown> connection;
        EXPECT_EQ(GeoprocessingUtil::OpenServerConnectionURL(bstr(text::from_utf8(m_service.origin() + "/site")).get(),
                                                             bstr(text::from_utf8(user)).get(), bstr(password).get(),
                                                             connection.put()),
                  S_OK);
        m_connection = connection.as<IServerConnection>();
        com_ptr<IUnknown> server;
        EXPECT_EQ(GeoprocessingUtil::OpenGPServer(connection.get(), bstr(L"Folder/Tools").get(), server.put()), S_OK);
        return server.as<IGPServer>();
    }

    test_http::loopback_http_service m_service;
    test_http::loopback_http_service m_other;
    std::atomic<int> m_polls{0};
    com_ptr<IServerConnection> m_connection;
};

TEST_F(HttpTransportTest, AJobRunsOverHttpWithItsIdAsOnePathSegment)
{
    auto server = open("", L"");
    ASSERT_TRUE(server);
    LONG type = 0;
    ASSERT_EQ(server->get_ExecutionType(&type), S_OK);
    EXPECT_EQ(type, 1);
    com_ptr<IGPToolInfo> tool;
    ASSERT_EQ(server->GetToolInfo(bstr(L"Buffer").get(), tool.put()), S_OK);
    unique_bstr display;
    tool->get_DisplayName(display.put());
    EXPECT_EQ(wide(display.get()), L"Buffer Features");

    unique_bstr job;
    ASSERT_EQ(server->SubmitJob(bstr(L"Buffer").get(), nullptr, nullptr, nullptr, job.put()), S_OK);
    EXPECT_EQ(wide(job.get()), L"j 1+x");
    LONG status = 0;
    int asked = 0;
    do {
        ASSERT_EQ(server->GetJobStatus(job.get(), &status), S_OK);
    } while (status == 3 && ++asked < 10);
    EXPECT_EQ(status, 4);
    com_ptr<IGPServerResult> result;
    VARIANT reserved;
    VariantInit(&reserved);
    ASSERT_EQ(server->GetJobResult(job.get(), reserved, nullptr, result.put()), S_OK);
    com_ptr<IArray> values;
    result->get_Values(values.put());
    LONG count = 0;
    values->get_Count(&count);
    EXPECT_EQ(count, 1);

    bool saw_job = false;
    for (const auto& line : m_service.log())
        if (line.path == "/site/Folder/Tools/jobs/j 1+x")
            saw_job = true;
    EXPECT_TRUE(saw_job);
    EXPECT_EQ(m_service.log()[0].query, "f=json&");
}

TEST_F(HttpTransportTest, CredentialsGoOnlyToTheOwnOriginAndNeverInAnAddress)
{
    auto server = open("ann", L"s3cret-pw");
    ASSERT_TRUE(server);
    LONG type = 0;
    ASSERT_EQ(server->get_ExecutionType(&type), S_OK);
    com_ptr<IUnknown> made;
    ASSERT_EQ(m_connection.as<IServerConnectionRequests>()->GetRequestObject(made.put()), S_OK);
    unique_bstr body;
    ASSERT_EQ(made.as<IServerRequest>()->Fetch(bstr(text::from_utf8(m_other.origin() + "/help.xml")).get(), body.put()),
              S_OK);
    EXPECT_EQ(wide(body.get()), L"<metadata/>");

    const auto own = m_service.log();
    ASSERT_FALSE(own.empty());
    for (const auto& line : own) {
        EXPECT_EQ(line.authorization, "Basic YW5uOnMzY3JldC1wdw==");
        EXPECT_EQ(line.path.find("s3cret"), std::string::npos);
        EXPECT_EQ(line.query.find("s3cret"), std::string::npos);
    }
    const auto other = m_other.log();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(other[0].authorization.empty());
}

TEST_F(HttpTransportTest, FailuresNameTheAddressWithoutCredentials)
{
    auto server = open("ann", L"s3cret-pw");
    com_ptr<IUnknown> made;
    ASSERT_EQ(m_connection.as<IServerConnectionRequests>()->GetRequestObject(made.put()), S_OK);
    auto request = made.as<IServerRequest>();
    const std::wstring origin = text::from_utf8(m_service.origin());
    unique_bstr body;
    EXPECT_EQ(request->Fetch(bstr(origin + L"/site/broken?token=abc").get(), body.put()), E_FAIL);
    const std::wstring text = error_text();
    EXPECT_NE(text.find(L"/site/broken"), std::wstring::npos) << text::to_utf8(text);
    EXPECT_NE(text.find(L"500"), std::wstring::npos);
    EXPECT_EQ(text.find(L"s3cret"), std::wstring::npos);
    EXPECT_EQ(text.find(L"abc"), std::wstring::npos);
    EXPECT_EQ(request->Fetch(bstr(origin + L"/site/big").get(), body.put()), HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(request->Fetch(bstr(L"file:///etc/hostname").get(), body.put()), E_INVALIDARG);
}

}  // namespace
