// The table of transports.
#include "host/server_client/service_client.h"

#include <mutex>

#include "host/server_client/server_client_internal.h"
#include "platform/win_error.h"

namespace server_client {

namespace {

struct transport_entry {
    transport_handle handle;
    transport serve;
};

// Owned on the heap and never destroyed: a transport may be removed by a static destructor
// after this file's statics are gone.
struct transport_table {
    std::mutex lock;
    std::vector<transport_entry> entries;
    transport_handle next = 1;
};

transport_table& table()
{
    static auto* const made = new transport_table();
    return *made;
}

}  // namespace

transport_handle add_transport(transport serve, bool first)
{
    auto& t = table();
    std::scoped_lock lock(t.lock);
    const transport_handle handle = t.next++;
    if (first)
        t.entries.insert(t.entries.begin(), {handle, std::move(serve)});
    else
        t.entries.push_back({handle, std::move(serve)});
    return handle;
}

void remove_transport(transport_handle handle) noexcept
{
    auto& t = table();
    std::scoped_lock lock(t.lock);
    std::erase_if(t.entries, [&](const transport_entry& e) { return e.handle == handle; });
}

HRESULT open_service(const open_request& request, std::shared_ptr<service_client>& client)
{
    client.reset();
    std::vector<transport> serves;
    {
        auto& t = table();
        std::scoped_lock lock(t.lock);
        for (const auto& e : t.entries)
            serves.push_back(e.serve);
    }
    // Asked outside the lock: a transport may open a connection of its own.
    for (const auto& serve : serves) {
        std::shared_ptr<service_client> made;
        if (serve(request, made) && made) {
            client = std::move(made);
            return S_OK;
        }
    }
    const std::wstring where = request.machine.empty() ? L"the address " + safe_address(request.url)
                                                        : L"the machine " + request.machine;
    return fail(HRESULT_FROM_WIN32(ERROR_BAD_NETPATH), L"No server connection serves " + where + L".");
}

}  // namespace server_client
