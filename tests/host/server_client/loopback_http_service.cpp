#include "host/server_client/loopback_http_service.h"

#include <httplib.h>

#include <mutex>
#include <thread>

namespace test_http {

struct loopback_http_service::state {
    httplib::Server server;
    int port = 0;
    std::thread thread;
    mutable std::mutex lock;
    std::vector<request_line> log;
};

loopback_http_service::loopback_http_service() : m_state(std::make_unique<state>())
{
    m_state->port = m_state->server.bind_to_any_port("127.0.0.1");
    m_state->thread = std::thread([s = m_state.get()] { s->server.listen_after_bind(); });
}

loopback_http_service::~loopback_http_service()
{
    m_state->server.stop();
    m_state->thread.join();
}

void loopback_http_service::on(const std::string& method, const std::string& pattern,
                               std::function<response(const request_line&)> handler)
{
    auto serve = [s = m_state.get(), handler = std::move(handler)](const httplib::Request& request,
                                                                   httplib::Response& answer) {
        request_line line;
        line.method = request.method;
        line.path = request.path;
        for (const auto& [name, value] : request.params)
            line.query += name + "=" + value + "&";
        line.authorization = request.get_header_value("Authorization");
        line.body = request.body;
        {
            std::scoped_lock lock(s->lock);
            s->log.push_back(line);
        }
        const response made = handler(line);
        answer.status = made.status;
        answer.set_content(made.body, made.type.c_str());
    };
    if (method == "GET")
        m_state->server.Get(pattern, serve);
    else
        m_state->server.Post(pattern, serve);
}

std::string loopback_http_service::origin() const { return "http://127.0.0.1:" + std::to_string(m_state->port); }

std::vector<request_line> loopback_http_service::log() const
{
    std::scoped_lock lock(m_state->lock);
    return m_state->log;
}

}  // namespace test_http
