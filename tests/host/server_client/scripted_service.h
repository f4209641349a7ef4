// An in-process scriptable geoprocessing service for tests: services registered by URL
// prefix or LAN machine, per-job status scripts, messages that grow from poll to poll,
// result values, a failure to inject at any call, and a log of every request. No thread, no
// network; a transport entry for its life, asked before the transports already there.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/server_client/service_client.h"
#include "platform/errorinfo.h"
#include "platform/result_macros.h"
#include "platform/oleauto.h"
#include "platform/unique_any.h"
#include "platform/win_error.h"

namespace test_server {

using server_client::job_message;
using server_client::result_value;
using server_client::tool_info;

// What one service does.
struct service_script {
    server_client::service_info info;
    std::vector<tool_info> tools;
    // The lookup by name refuses every tool (the list still has them).
    bool lookup_refuses = false;
    // The status each status call of a job answers, in order; the last repeats.
    std::vector<LONG> statuses{4};
    // Every message a job will have, and how many are visible after each status call (the
    // last repeats); empty: all of them.
    std::vector<job_message> messages;
    std::vector<std::size_t> visible;
    std::vector<result_value> results;
    // A call name ("info", "list", "describe", "execute", "submit", "status", "messages",
    // "result", "cancel", "fetch") to fail with its HRESULT and text.
    std::map<std::wstring, HRESULT> failures;
    std::wstring failure_text = L"the service refused the call";
    // Status calls of one job past this many fail (E_UNEXPECTED): a client that never stops
    // polling fails its test instead of hanging it.
    std::size_t status_limit = 1000;
    LONG timeout = 120;
    // The timeout in force while the synchronous call ran.
    LONG timeout_during_call = -1;
    // Documents by address for fetch.
    std::map<std::wstring, std::string> documents;
    // What the last run handed over.
    server_client::run_request last_request;
};

class scripted_transport;

class scripted_client final : public server_client::service_client {
public:
    scripted_client(scripted_transport& owner, std::shared_ptr<service_script> script, std::wstring text)
        : m_owner(owner), m_script(std::move(script)), m_text(std::move(text))
    {
    }

    HRESULT get_info(const std::wstring& service, server_client::service_info& info) override
    {
        RETURN_IF_FAILED(call(L"info " + service));
        info = m_script->info;
        return S_OK;
    }
    HRESULT list_tools(const std::wstring& service, std::vector<tool_info>& tools) override
    {
        RETURN_IF_FAILED(call(L"list " + service));
        tools = m_script->tools;
        return S_OK;
    }
    HRESULT describe_tool(const std::wstring& service, const std::wstring& tool, tool_info& info) override
    {
        RETURN_IF_FAILED(call(L"describe " + service + L" " + tool));
        if (!m_script->lookup_refuses)
            for (const auto& t : m_script->tools)
                if (t.name == tool) {
                    info = t;
                    return S_OK;
                }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    HRESULT execute(const std::wstring& service, const server_client::run_request& request,
                    server_client::run_result& result) override
    {
        m_script->timeout_during_call = m_script->timeout;
        RETURN_IF_FAILED(call(L"execute " + service + L" " + request.tool));
        m_script->last_request = request;
        result.values = m_script->results;
        result.messages = m_script->messages;
        return S_OK;
    }
    HRESULT submit(const std::wstring& service, const server_client::run_request& request, std::wstring& job) override
    {
        RETURN_IF_FAILED(call(L"submit " + service + L" " + request.tool));
        m_script->last_request = request;
        job = L"job" + std::to_wstring(++m_jobs);
        m_polls[job] = 0;
        return S_OK;
    }
    HRESULT status(const std::wstring&, const std::wstring& job, LONG& status) override
    {
        RETURN_IF_FAILED(call(L"status " + job));
        auto& polls = m_polls[job];
        if (polls >= m_script->status_limit)
            return E_UNEXPECTED;
        const auto& s = m_script->statuses;
        status = s.empty() ? 4 : s[std::min(polls, s.size() - 1)];
        m_visible[job] = visible_at(polls);
        ++polls;
        return S_OK;
    }
    HRESULT messages(const std::wstring&, const std::wstring& job, std::vector<job_message>& messages) override
    {
        RETURN_IF_FAILED(call(L"messages " + job));
        const auto it = m_visible.find(job);
        const std::size_t count = it == m_visible.end() ? m_script->messages.size() : it->second;
        messages.assign(m_script->messages.begin(), m_script->messages.begin() + static_cast<std::ptrdiff_t>(count));
        return S_OK;
    }
    HRESULT result(const std::wstring&, const std::wstring& job, server_client::run_result& result) override
    {
        RETURN_IF_FAILED(call(L"result " + job));
        result.values = m_script->results;
        result.messages = m_script->messages;
        return S_OK;
    }
    HRESULT cancel(const std::wstring&, const std::wstring& job) override { return call(L"cancel " + job); }
    HRESULT fetch(const std::wstring& url, std::string& body) override
    {
        RETURN_IF_FAILED(call(L"fetch " + url));
        const auto it = m_script->documents.find(url);
        if (it == m_script->documents.end())
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        body = it->second;
        return S_OK;
    }
    HRESULT result_extent(const std::wstring&, const std::wstring&, server_client::extent&) override { return E_NOTIMPL; }
    LONG transfer_timeout() const override { return m_script->timeout; }
    void set_transfer_timeout(LONG seconds) override { m_script->timeout = seconds; }
    std::wstring connection_text() const override { return m_text; }

private:
    std::size_t visible_at(std::size_t poll) const
    {
        const auto& v = m_script->visible;
        return v.empty() ? m_script->messages.size() : std::min(v[std::min(poll, v.size() - 1)], m_script->messages.size());
    }
    HRESULT call(const std::wstring& what);

    scripted_transport& m_owner;
    std::shared_ptr<service_script> m_script;
    std::wstring m_text;
    std::size_t m_jobs = 0;
    std::map<std::wstring, std::size_t> m_polls;
    std::map<std::wstring, std::size_t> m_visible;
};

// Serves the registered services for its life. Not copyable; one per test.
class scripted_transport {
public:
    scripted_transport()
    {
        m_handle = server_client::add_transport(
            [this](const server_client::open_request& request, std::shared_ptr<server_client::service_client>& client) {
                return serve(request, client);
            },
            true);
    }
    ~scripted_transport() { server_client::remove_transport(m_handle); }
    scripted_transport(const scripted_transport&) = delete;
    scripted_transport& operator=(const scripted_transport&) = delete;

    // A service answering every URL that starts with `prefix`.
    std::shared_ptr<service_script> add_url(const std::wstring& prefix)
    {
        auto script = std::make_shared<service_script>();
        m_urls.emplace_back(prefix, script);
        return script;
    }
    std::shared_ptr<service_script> add_machine(const std::wstring& machine)
    {
        auto script = std::make_shared<service_script>();
        m_machines[machine] = script;
        return script;
    }

    // Every request in order: "open url <url> user <user>", "open machine <name>", then the
    // calls ("status job1", ...). Passwords are never logged; "password given" says one came.
    std::vector<std::wstring> log;

    std::size_t count(const std::wstring& prefix) const
    {
        std::size_t n = 0;
        for (const auto& line : log)
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

private:
    bool serve(const server_client::open_request& request, std::shared_ptr<server_client::service_client>& client)
    {
        if (!request.machine.empty()) {
            const auto it = m_machines.find(request.machine);
            if (it == m_machines.end())
                return false;
            log.push_back(L"open machine " + request.machine);
            client = std::make_shared<scripted_client>(*this, it->second, L"");
            return true;
        }
        for (const auto& [prefix, script] : m_urls)
            if (request.url.rfind(prefix, 0) == 0) {
                log.push_back(L"open url " + request.url + L" user " + request.user +
                              (request.password.empty() ? L"" : L" password given"));
                client = std::make_shared<scripted_client>(*this, script, request.url);
                return true;
            }
        return false;
    }

    friend class scripted_client;
    server_client::transport_handle m_handle = 0;
    std::vector<std::pair<std::wstring, std::shared_ptr<service_script>>> m_urls;
    std::map<std::wstring, std::shared_ptr<service_script>> m_machines;
};

inline HRESULT scripted_client::call(const std::wstring& what)
{
    m_owner.log.push_back(what);
    const auto name = what.substr(0, what.find(L' '));
    const auto it = m_script->failures.find(name);
    if (it == m_script->failures.end())
        return S_OK;
    com_ptr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put())) && create) {
        unique_bstr text(SysAllocString(m_script->failure_text.c_str()));
        create->SetDescription(text.get());
        if (auto info = create.as<IErrorInfo>())
            SetErrorInfo(0, info.get());
    }
    return it->second;
}

}  // namespace test_server
