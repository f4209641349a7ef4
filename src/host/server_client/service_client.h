// The client side of a remote geoprocessing service, as one abstract contract, and the table
// of transports that serve it.
//
// A transport looks at what is to be opened (a URL with credentials, or a LAN machine) and
// either accepts it, handing back a client, or passes. The first transport that accepts
// serves the request; transports are asked in the order they were added. The HTTP transport
// is one such entry; tests add an in-process scripted service.
//
// Every operation answers an HRESULT; a failure records its text in the thread's COM error
// info. No credential (password, token) ever reaches a text, a log or an error: clients keep
// them to themselves.
//
// Clients are used from one thread at a time; the transport table takes its own lock.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace server_client {

// What the service says of itself.
struct service_info {
    LONG execution_type = 1;  // 1: jobs; anything else: one synchronous call per run
    LONG version = 3;         // the server's version value
};

// One parameter of a tool as the service describes it.
struct parameter_info {
    std::wstring name;
    std::wstring display_name;
    LONG direction = 0;       // 0 input, 1 output
    LONG parameter_type = 0;  // 0 required, 1 optional, 2 derived
    std::wstring category;
    // The name of a simple data type of the framework, or "GPMultiValue:" and one (then the
    // default text holds the members' texts, separated by ';').
    std::wstring data_type;
    std::wstring default_text;
    std::vector<std::wstring> choices;
};

struct tool_info {
    std::wstring name;  // may be a path: the last component is the tool's own name
    std::wstring display_name;
    std::wstring help_url;
    std::wstring description;
    std::vector<parameter_info> parameters;
};

struct job_message {
    LONG type = 0;  // 1 informative, 2 warning, 3 error, 4 empty; others as given
    std::wstring description;
};

// One result value: its parameter name, the framework's simple data type name and its text.
struct result_value {
    std::wstring name;
    std::wstring data_type;
    std::wstring text;
};

// What a run hands the service: the input values as texts, in order, and the environment
// settings by name.
struct run_request {
    std::wstring tool;
    std::vector<std::wstring> inputs;
    std::vector<std::pair<std::wstring, std::wstring>> environment;
    bool return_messages = true;
};

struct run_result {
    std::vector<result_value> values;
    std::vector<job_message> messages;
};

// The extent of a job's result map: xmin, ymin, xmax, ymax.
struct extent {
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

class service_client {
public:
    virtual ~service_client() = default;

    // `service` is the service's path on the server (the tool's server name).
    virtual HRESULT get_info(const std::wstring& service, service_info& info) = 0;
    virtual HRESULT list_tools(const std::wstring& service, std::vector<tool_info>& tools) = 0;
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a tool the service does not know by that name.
    virtual HRESULT describe_tool(const std::wstring& service, const std::wstring& tool, tool_info& info) = 0;
    virtual HRESULT execute(const std::wstring& service, const run_request& request, run_result& result) = 0;
    virtual HRESULT submit(const std::wstring& service, const run_request& request, std::wstring& job) = 0;
    virtual HRESULT status(const std::wstring& service, const std::wstring& job, LONG& status) = 0;
    virtual HRESULT messages(const std::wstring& service, const std::wstring& job, std::vector<job_message>& messages) = 0;
    virtual HRESULT result(const std::wstring& service, const std::wstring& job, run_result& result) = 0;
    virtual HRESULT cancel(const std::wstring& service, const std::wstring& job) = 0;
    // The body of a document the service points at (a help or metadata address). The
    // client's credentials go only to its own origin.
    virtual HRESULT fetch(const std::wstring& url, std::string& body) = 0;
    virtual HRESULT result_extent(const std::wstring& service, const std::wstring& job, extent& box) = 0;
    // Seconds a transfer may take.
    virtual LONG transfer_timeout() const = 0;
    virtual void set_transfer_timeout(LONG seconds) = 0;
    // The connection's own text (its address without credentials); empty for a LAN machine.
    virtual std::wstring connection_text() const = 0;
};

// What is to be opened: a URL with its user name and password, or a machine (then the URL
// and credentials are empty).
struct open_request {
    std::wstring url;
    std::wstring user;
    std::wstring password;
    std::wstring machine;
};

// True with a client when the transport serves the request; false to pass it on.
using transport = std::function<bool(const open_request& request, std::shared_ptr<service_client>& client)>;

// Adds a transport at the end of the table (with `first`, ahead of every other); the handle
// removes it again.
using transport_handle = unsigned long long;
transport_handle add_transport(transport serve, bool first = false);
void remove_transport(transport_handle handle) noexcept;

// The client of the first transport that accepts. HRESULT_FROM_WIN32(ERROR_BAD_NETPATH),
// with an error text naming the URL or machine (never a credential), when none does.
HRESULT open_service(const open_request& request, std::shared_ptr<service_client>& client);

// The HTTP transport: serves http and https addresses (never a machine) over libcurl, with a
// JSON protocol of this library's own. Added once per process; later calls add nothing.
void install_http_transport();

}  // namespace server_client
