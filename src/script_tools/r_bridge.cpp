// The R bridge.
#include "script_tools/r_bridge.h"

gp_connect_impl::~gp_connect_impl()
{
    if (connection != nullptr && close_entry != nullptr)
        close_entry(connection);
}

bool gp_connect_impl::connect(ITrackCancel*, BSTR* error)
{
    if (error != nullptr)
        *error = nullptr;
    return false;
}

bool gp_connect_impl::is_cancelled() { return false; }
void gp_connect_impl::print(const wchar_t*, std::int32_t) {}
void gp_connect_impl::report_result(std::int32_t) {}
void gp_connect_impl::add_message(const wchar_t*) {}
