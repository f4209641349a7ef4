// Objects outside the toolbox-format code that it reaches through COM: a toolbox opened by
// path through the workspace of its folder, and the process's in-process Python host.
#pragma once

#include <mutex>
#include <string_view>

struct IGPPythonHost;
struct IWerkbin;

namespace lib_utbx {

// Opens the toolbox at `path` through the workspace of its parent folder: a folder whose
// name ends in ".gdb" (any case) through the host's file-geodatabase workspace factory,
// any other through the library's ToolboxWorkspaceFactory; then the workspace's
// OpenToolbox with the path's file name. True, with a counted toolbox in *toolbox, exactly
// when that answered S_OK; false for every failure, with *toolbox null and no error text.
// The path may use either separator.
bool open_toolbox_object(std::wstring_view path, IWerkbin** toolbox) noexcept;

// The in-process Python host, found by one attempt: the Python host provider is created
// once (context 23) and asked for the host, which is kept; when the provider cannot be
// created, null is kept. Safe from any thread.
class python_host_cache {
public:
    python_host_cache() = default;
    // Releases the kept host.
    ~python_host_cache();
    python_host_cache(const python_host_cache&) = delete;
    python_host_cache& operator=(const python_host_cache&) = delete;

    // The kept host, not counted for the caller, or null.
    IGPPythonHost* get() noexcept;

private:
    std::mutex m_mutex;
    IGPPythonHost* m_host = nullptr;
    bool m_may_try = true;
};

// The process's host, from a cache kept for the life of the process (never released, as
// the host belongs to the process rather than to this module). Not counted for the caller.
IGPPythonHost* python_host() noexcept;

}  // namespace lib_utbx
