// The HTTP transport of the server client: the service-client contract over libcurl.
//
// The protocol is this library's own, JSON both ways, below the address the connection was
// opened with (the site):
//   GET  <site>/<service>?f=json                 {"executionType": 1, "version": 11}
//   GET  <site>/<service>/tools?f=json           {"tools": [tool, ...]}
//   GET  <site>/<service>/<tool>?f=json          tool: {"name", "displayName", "helpUrl",
//                                                 "description", "parameters": [...]}
//   POST <site>/<service>/<tool>/execute         run -> {"results": [...], "messages": [...]}
//   POST <site>/<service>/<tool>/submitJob       run -> {"jobId": "..."}
//   GET  <site>/<service>/jobs/<job>?f=json      {"status": 3, "messages": [...]}
//   GET  <site>/<service>/jobs/<job>/result?f=json  {"results": [...], "messages": [...]}
//   POST <site>/<service>/jobs/<job>/cancel
// A run body is {"inputs": ["text", ...], "environment": {"name": "text"}, "returnMessages":
// true}; a message {"type": 1, "description": "..."}; a result {"name", "dataType", "value"}.
// Every path segment that comes from a name or a job id is percent-encoded.
//
// Safety: only http and https are spoken (libcurl is told so), redirects are not followed,
// peers and host names are always verified, answers are capped in size, and the user name and
// password go as HTTP basic credentials only to the connection's own origin, and only over
// https or to a loopback host; they never appear in an address, a log or an error text.
#include <curl/curl.h>

#include <cwctype>
#include <mutex>

#include "host/framework/json_text.h"
#include "host/server_client/server_client_internal.h"
#include "host/server_client/server_client_interfaces.h"
#include "platform/text.h"
#include "platform/result_macros.h"
#include "platform/win_error.h"

namespace server_client {

namespace {

constexpr std::size_t max_answer_bytes = server_request_max_bytes;

std::wstring lower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// "scheme://host[:port]" of an address, lower-cased, without user information; empty when
// the address has no scheme.
std::wstring origin_of(const std::wstring& url)
{
    const auto scheme = url.find(L"://");
    if (scheme == std::wstring::npos)
        return {};
    const auto start = scheme + 3;
    // The host part ends at the first of these characters, so an '@' later in the path or query is
    // not taken for the end of the user information.
    auto end = url.find_first_of(L"/?#", start);
    if (end == std::wstring::npos)
        end = url.size();
    std::wstring host = url.substr(start, end - start);
    const auto at = host.rfind(L'@');
    if (at != std::wstring::npos)
        host.erase(0, at + 1);
    return lower(url.substr(0, start) + host);
}

// Expects the result of origin_of, which is already in lower case and has no user information, so
// plain comparisons are enough.
bool is_loopback(const std::wstring& origin)
{
    const auto start = origin.find(L"://");
    if (start == std::wstring::npos)
        return false;
    std::wstring host = origin.substr(start + 3);
    // An IPv6 address contains colons, so the bracketed form is handled before the port is cut off
    // at the first ':'. For "[::1]:8080" the bracket closes at 4 and the 3 units between are
    // "::1".
    if (!host.empty() && host.front() == L'[') {
        const auto close = host.find(L']');
        return close != std::wstring::npos && host.substr(1, close - 1) == L"::1";
    }
    host = host.substr(0, host.find(L':'));
    return host == L"localhost" || host.rfind(L"127.", 0) == 0;
}

std::string encode_segment(const std::wstring& segment)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Works on the UTF-8 bytes, so one character may give several escapes: é is C3 A9 and becomes
    // "%C3%A9". The bytes must be unsigned, or those above 0x7F would give a negative index into
    // hex. A '/' becomes "%2F", so a name containing one stays a single segment.
    for (unsigned char c : text::to_utf8(segment)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
            c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// A service path keeps its '/' between encoded segments.
std::string encode_path(const std::wstring& path)
{
    std::string out;
    std::size_t start = 0;
    // Empty segments are dropped, so "/Maps//My Tools/" becomes "Maps/My%20Tools". After a
    // trailing slash start equals the size; that last round finds nothing to add and leaves the
    // loop.
    while (start <= path.size()) {
        const auto slash = path.find(L'/', start);
        const auto end = slash == std::wstring::npos ? path.size() : slash;
        if (end > start) {
            if (!out.empty())
                out.push_back('/');
            out += encode_segment(path.substr(start, end - start));
        }
        if (slash == std::wstring::npos)
            break;
        start = slash + 1;
    }
    return out;
}

LONG number_of(const framework::json_value* value, LONG fallback)
{
    // Null is accepted so that callers can pass the result of member() straight on, whether or not
    // the member exists.
    if (value == nullptr || value->type != framework::json_value::kind::number)
        return fallback;
    // stol throws for text that does not start with a number and for one beyond the range of long.
    // The text comes from the service's answer, so both cases end in the fallback and not in an
    // exception that leaves the client.
    try {
        return static_cast<LONG>(std::stol(value->text));
    } catch (...) {
        return fallback;
    }
}

std::wstring text_member(const framework::json_value& object, std::wstring_view name)
{
    const auto* value = object.member(name);
    if (value == nullptr)
        return {};
    // A number is given as its text, so a result value or a job id may arrive in either form.
    // Other kinds of value, like a missing member, give an empty text.
    return value->type == framework::json_value::kind::string || value->type == framework::json_value::kind::number
               ? value->text
               : std::wstring();
}

std::vector<job_message> messages_of(const framework::json_value& object)
{
    // A missing list gives no messages and is not an error; an entry without a readable type gets
    // type 0.
    std::vector<job_message> messages;
    if (const auto* list = object.member(L"messages"))
        for (const auto& item : list->items)
            messages.push_back({number_of(item.member(L"type"), 0), text_member(item, L"description")});
    return messages;
}

std::vector<result_value> results_of(const framework::json_value& object)
{
    std::vector<result_value> values;
    if (const auto* list = object.member(L"results"))
        for (const auto& item : list->items)
            values.push_back({text_member(item, L"name"), text_member(item, L"dataType"), text_member(item, L"value")});
    return values;
}

tool_info tool_of(const framework::json_value& object)
{
    // Serves both the list of tools and the description of a single one. Nothing here fails:
    // missing members leave empty texts, zeros or empty lists, and a caller that depends on one
    // has to test for it.
    tool_info tool;
    tool.name = text_member(object, L"name");
    tool.display_name = text_member(object, L"displayName");
    tool.help_url = text_member(object, L"helpUrl");
    tool.description = text_member(object, L"description");
    if (const auto* list = object.member(L"parameters"))
        for (const auto& item : list->items) {
            parameter_info p;
            p.name = text_member(item, L"name");
            p.display_name = text_member(item, L"displayName");
            p.direction = number_of(item.member(L"direction"), 0);
            p.parameter_type = number_of(item.member(L"parameterType"), 0);
            p.category = text_member(item, L"category");
            p.data_type = text_member(item, L"dataType");
            p.default_text = text_member(item, L"defaultValue");
            if (const auto* choices = item.member(L"choiceList"))
                for (const auto& choice : choices->items)
                    p.choices.push_back(choice.text);
            tool.parameters.push_back(std::move(p));
        }
    return tool;
}

// libcurl calls this for each piece of an answer, with the string set as CURLOPT_WRITEDATA as
// target. Returning a count other than the one offered makes curl_easy_perform end with
// CURLE_WRITE_ERROR, which transfer reports as an answer that is too large. The size is tested
// before the append, so the string never grows past the cap.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    auto* body = static_cast<std::string*>(target);
    const size_t bytes = size * count;
    if (body->size() + bytes > max_answer_bytes)
        return 0;  // ends the transfer: the answer is larger than the cap
    body->append(data, bytes);
    return bytes;
}

// A client for one site. The public methods build an address, hand it to call, which sends it
// through transfer and parses the JSON, and then copy the members they need into the caller's
// structures. Each request uses a libcurl handle of its own, so no cookies or connections carry
// over. After construction only the timeout changes; nothing here locks it.
class http_client final : public service_client {
public:
    // The origin is computed from m_site, since site has been moved from by then. This relies on
    // m_site being declared before m_origin, because members are initialised in the order of their
    // declaration.
    http_client(std::wstring site, std::wstring user, std::wstring password)
        : m_site(std::move(site)), m_origin(origin_of(m_site)), m_user(std::move(user)), m_password(std::move(password))
    {
        while (!m_site.empty() && m_site.back() == L'/')
            m_site.pop_back();
    }
    ~http_client() override
    {
        // The password is overwritten before its storage is released. Writing through a volatile
        // pointer keeps the compiler from dropping writes to memory that is not read again.
        volatile wchar_t* units = m_password.data();
        for (std::size_t i = 0; i < m_password.size(); ++i)
            units[i] = L'\0';
    }

    HRESULT get_info(const std::wstring& service, service_info& info) override
    {
        framework::json_value answer;
        // A failure returns before info is touched. The numbers in the lines below are what a
        // service gets that leaves the member out.
        RETURN_IF_FAILED(call("GET", service_address(service) + "?f=json", nullptr, &answer));
        info.execution_type = number_of(answer.member(L"executionType"), 1);
        info.version = number_of(answer.member(L"version"), 3);
        return S_OK;
    }
    HRESULT list_tools(const std::wstring& service, std::vector<tool_info>& tools) override
    {
        framework::json_value answer;
        RETURN_IF_FAILED(call("GET", service_address(service) + "/tools?f=json", nullptr, &answer));
        // The caller's list is emptied only after the request succeeded, so a failure leaves the
        // earlier tools in place.
        tools.clear();
        if (const auto* list = answer.member(L"tools"))
            for (const auto& item : list->items)
                tools.push_back(tool_of(item));
        return S_OK;
    }
    HRESULT describe_tool(const std::wstring& service, const std::wstring& tool, tool_info& info) override
    {
        framework::json_value answer;
        RETURN_IF_FAILED(call("GET", service_address(service) + "/" + encode_segment(tool) + "?f=json", nullptr, &answer));
        info = tool_of(answer);
        return S_OK;
    }
    HRESULT execute(const std::wstring& service, const run_request& request, run_result& result) override
    {
        framework::json_value answer;
        const std::string body = run_body(request);
        // The results come back in the answer to this one POST, so the whole run has to fit into
        // the transfer timeout. For longer runs, submit returns a job id at once, to be used with
        // status, messages, result and cancel.
        RETURN_IF_FAILED(call("POST", service_address(service) + "/" + encode_segment(request.tool) + "/execute", &body,
                              &answer));
        result.values = results_of(answer);
        result.messages = messages_of(answer);
        return S_OK;
    }
    HRESULT submit(const std::wstring& service, const run_request& request, std::wstring& job) override
    {
        framework::json_value answer;
        const std::string body = run_body(request);
        RETURN_IF_FAILED(call("POST", service_address(service) + "/" + encode_segment(request.tool) + "/submitJob", &body,
                              &answer));
        job = text_member(answer, L"jobId");
        // Without an id no job address could be built for the later calls, so a successful answer
        // that lacks one is turned into a failure here.
        return job.empty() ? fail(E_FAIL, L"The service gave no job id.") : S_OK;
    }
    HRESULT status(const std::wstring& service, const std::wstring& job, LONG& status) override
    {
        framework::json_value answer;
        RETURN_IF_FAILED(call("GET", job_address(service, job) + "?f=json", nullptr, &answer));
        status = number_of(answer.member(L"status"), 10);
        return S_OK;
    }
    HRESULT messages(const std::wstring& service, const std::wstring& job, std::vector<job_message>& messages) override
    {
        framework::json_value answer;
        // The same address as in status: its answer carries both the state and the messages, and
        // each method takes its own part.
        RETURN_IF_FAILED(call("GET", job_address(service, job) + "?f=json", nullptr, &answer));
        messages = messages_of(answer);
        return S_OK;
    }
    HRESULT result(const std::wstring& service, const std::wstring& job, run_result& result) override
    {
        framework::json_value answer;
        RETURN_IF_FAILED(call("GET", job_address(service, job) + "/result?f=json", nullptr, &answer));
        result.values = results_of(answer);
        result.messages = messages_of(answer);
        return S_OK;
    }
    HRESULT cancel(const std::wstring& service, const std::wstring& job) override
    {
        // A body that is not null makes transfer send a POST with a JSON content type. No answer
        // is asked for, so the reply is not parsed and the outcome rests on the transfer and the
        // HTTP status alone.
        const std::string body = "{}";
        return call("POST", job_address(service, job) + "/cancel", &body, nullptr);
    }
    HRESULT fetch(const std::wstring& url, std::string& body) override
    {
        // The address comes whole from the caller and need not lie below the site. transfer still
        // refuses other schemes and adds the credentials only for the site's own origin. The body
        // is handed back as raw bytes, without a JSON check.
        return transfer("GET", text::to_utf8(url), nullptr, body);
    }
    HRESULT result_extent(const std::wstring&, const std::wstring&, extent&) override { return E_NOTIMPL; }
    LONG transfer_timeout() const override { return m_timeout; }
    void set_transfer_timeout(LONG seconds) override { m_timeout = seconds; }
    std::wstring connection_text() const override { return safe_address(m_site); }

private:
    std::string service_address(const std::wstring& service) const
    {
        const std::string path = encode_path(service);
        return text::to_utf8(m_site) + (path.empty() ? "" : "/" + path);
    }
    std::string job_address(const std::wstring& service, const std::wstring& job) const
    {
        return service_address(service) + "/jobs/" + encode_segment(job);
    }
    // The inputs go out as a bare array without names, so their order in the request is all that
    // ties them to the tool's parameters. One input "5", an environment of w = "x" and no messages
    // become {"inputs": ["5"], "environment": {"w": "x"}, "returnMessages": false}.
    static std::string run_body(const run_request& request)
    {
        framework::json_value body;
        body.type = framework::json_value::kind::object;
        framework::json_value inputs;
        inputs.type = framework::json_value::kind::array;
        for (const auto& input : request.inputs)
            inputs.items.push_back(framework::json_value::string(input));
        framework::json_value environment;
        environment.type = framework::json_value::kind::object;
        for (const auto& [name, value] : request.environment)
            environment.members.emplace_back(name, framework::json_value::string(value));
        framework::json_value messages;
        messages.type = framework::json_value::kind::boolean;
        // A boolean carries its value in the text member, spelled as in JSON.
        messages.text = request.return_messages ? L"true" : L"false";
        body.members.emplace_back(L"inputs", std::move(inputs));
        body.members.emplace_back(L"environment", std::move(environment));
        body.members.emplace_back(L"returnMessages", std::move(messages));
        return text::to_utf8(framework::write_json(body));
    }

    HRESULT call(const char* method, const std::string& url, const std::string* body, framework::json_value* answer)
    {
        std::string text;
        // Failures are sorted out in three steps: first the transfer and its HTTP status, then
        // whether the text is a JSON object at all, then whether that object reports an error. The
        // answer may already be filled when the last step fails, so callers read it only after
        // success.
        RETURN_IF_FAILED(transfer(method, url, body, text));
        if (answer == nullptr)
            return S_OK;
        std::wstring error;
        if (!framework::parse_json(text::from_utf8(text), *answer, error) ||
            answer->type != framework::json_value::kind::object)
            return fail(HRESULT_FROM_WIN32(ERROR_INVALID_DATA),
                        L"The answer from " + safe_address(text::from_utf8(url)) + L" is no JSON object.");
        // A service can refuse a request inside an answer with a successful HTTP status, so this
        // member is looked for even then. Its message is passed on when it has one.
        if (const auto* refused = answer->member(L"error"))
            return fail(E_FAIL, text_member(*refused, L"message").empty() ? L"The service refused the request."
                                                                          : text_member(*refused, L"message"));
        return S_OK;
    }

    HRESULT transfer(const char* method, const std::string& url, const std::string* body, std::string& answer)
    {
        // collect only appends, and it counts what is already there towards the cap, so text left
        // from an earlier use would spoil both. After a failure the string may hold a partial
        // answer or the body of an error page.
        answer.clear();
        const std::wstring wide_url = text::from_utf8(url);
        const std::wstring origin = origin_of(wide_url);
        if (origin.rfind(L"http://", 0) != 0 && origin.rfind(L"https://", 0) != 0)
            return fail(E_INVALIDARG, L"Only http and https addresses are fetched: " + safe_address(wide_url));
        CURL* handle = curl_easy_init();
        if (handle == nullptr)
            return E_OUTOFMEMORY;
        // Releases the handle and the header list on each of the returns below. libcurl keeps only
        // a pointer to the list, so it has to live until the transfer is over.
        struct cleanup {
            CURL* handle;
            curl_slist* headers = nullptr;
            ~cleanup()
            {
                curl_slist_free_all(headers);
                curl_easy_cleanup(handle);
            }
        } held{handle};
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // A redirect is therefore an ordinary answer: a 302 reaches the status tests at the end
        // and is reported as E_FAIL with its number.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        // Keeps libcurl from using signals for its timeouts, which is unsuitable in a process with
        // several threads.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // The limit is in seconds and covers the whole transfer, not just the connecting. libcurl
        // takes 0 as no limit, so 0 and negative values both switch it off.
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(m_timeout > 0 ? m_timeout : 0));
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
        // Credentials only to the connection's own origin, and only where they cannot be read
        // on the way.
        const bool own_origin = origin == m_origin;
        const bool protected_way = origin.rfind(L"https://", 0) == 0 || is_loopback(origin);
        std::string user, password;
        // All three conditions must hold; without a user name nothing is sent, even if a password
        // is set. libcurl copies both strings, while the local ones stay in scope to be
        // overwritten after the transfer.
        if (own_origin && protected_way && !m_user.empty()) {
            user = text::to_utf8(m_user);
            password = text::to_utf8(m_password);
            curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
            curl_easy_setopt(handle, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
        }
        if (body != nullptr) {
            held.headers = curl_slist_append(held.headers, "Content-Type: application/json");
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, held.headers);
            // Setting the fields also turns the request into a POST, so method is not looked at
            // when there is a body. libcurl does not copy the data: the caller's string must stay
            // unchanged until curl_easy_perform returns.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
        } else if (std::string(method) != "GET") {
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method);
        }
        const CURLcode code = curl_easy_perform(handle);
        // Done straight after the transfer and before the first return that follows it, so the
        // local copies are overwritten on success and failure alike.
        for (auto* secret : {&user, &password}) {
            volatile char* bytes = secret->data();
            for (std::size_t i = 0; i < secret->size(); ++i)
                bytes[i] = '\0';
        }
        const std::wstring shown = safe_address(wide_url);
        // collect refuses data only when the cap is exceeded, so this code can be reported as an
        // answer that is too large. The test has to come before the general one below, which would
        // call it a network failure.
        if (code == CURLE_WRITE_ERROR)
            return fail(HRESULT_FROM_WIN32(ERROR_BUFFER_OVERFLOW), L"The answer from " + shown + L" is too large.");
        if (code != CURLE_OK)
            return fail(HRESULT_FROM_WIN32(ERROR_BAD_NETPATH),
                        L"The request to " + shown + L" failed: " + text::from_utf8(curl_easy_strerror(code)));
        // To libcurl a 404 or a 500 is a completed transfer and gives CURLE_OK, so the HTTP status
        // has to be tested separately.
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (status == 401 || status == 403)
            return fail(E_ACCESSDENIED, L"The service at " + shown + L" refused the credentials.");
        if (status == 404)
            return fail(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), L"The service has nothing at " + shown + L".");
        // Takes everything outside 200 to 299 that was not given its own error code above.
        if (status < 200 || status >= 300)
            return fail(E_FAIL, L"The service at " + shown + L" answered HTTP " + std::to_wstring(status) + L".");
        return S_OK;
    }

    std::wstring m_site;
    std::wstring m_origin;
    std::wstring m_user;
    std::wstring m_password;
    // In seconds. A change through set_transfer_timeout applies to the requests started after it.
    LONG m_timeout = 120;
};

}  // namespace

// May be called repeatedly and from several threads: the global setup of libcurl and the
// registration run once, so the transport is not added twice. The setup comes first because it has
// to precede the first handle.
void install_http_transport()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        add_transport([](const open_request& request, std::shared_ptr<service_client>& client) {
            // A request that names a machine, or whose address is not http or https, is declined
            // with false and client is left as it was.
            if (!request.machine.empty())
                return false;
            const std::wstring origin = origin_of(request.url);
            if (origin.rfind(L"http://", 0) != 0 && origin.rfind(L"https://", 0) != 0)
                return false;
            // Creating the client contacts nobody. A wrong address or wrong credentials therefore
            // show only with the first request, not when the connection is opened.
            client = std::make_shared<http_client>(request.url, request.user, request.password);
            return true;
        });
    });
}

}  // namespace server_client
