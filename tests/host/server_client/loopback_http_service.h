// An HTTP service on 127.0.0.1 (an ephemeral port) for tests, running on a thread of its own
// from construction until destruction (stopped and joined there). Handlers are added before
// the first request; every request is logged. Kept apart from the platform layer's headers:
// the server library's system headers clash with their names.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace test_http {

struct request_line {
    std::string method;
    std::string path;           // decoded
    std::string query;          // "name=value&" per parameter
    std::string authorization;  // the header, or empty
    std::string body;
};

struct response {
    int status = 200;
    std::string body;
    std::string type = "application/json";
};

class loopback_http_service {
public:
    loopback_http_service();
    ~loopback_http_service();
    loopback_http_service(const loopback_http_service&) = delete;
    loopback_http_service& operator=(const loopback_http_service&) = delete;

    // `pattern` is a regular expression over the decoded path.
    void on(const std::string& method, const std::string& pattern, std::function<response(const request_line&)> handler);
    std::string origin() const;
    std::vector<request_line> log() const;

private:
    struct state;
    std::unique_ptr<state> m_state;
};

}  // namespace test_http
