// The library's side of the link with R: finding the R installation, asking R where the
// binding package lies, loading the package's proxy library with PATH and R_HOME prepared,
// and the bridge object the proxy calls back on while a script runs.
#pragma once

#include <memory>
#include <string>

#include "host/framework/framework.h"
#include "platform/module.h"
#include "platform/unique_any.h"
#include "vorn_toolbox/script_entry_points.h"

// The bridge of one R script run: made with every field empty, connected, run through the
// run entry the proxy wrote, torn down. The pending output of `print` and the time of the
// last cancel question are shared by every bridge in the process.
class gp_connect_impl final : public rconnect_interface {
public:
    gp_connect_impl() = default;
    // The teardown: the close entry with the connection handle (when connected), then the
    // tracker's progress interface and the message relay are released.
    ~gp_connect_impl();
    gp_connect_impl(const gp_connect_impl&) = delete;
    gp_connect_impl& operator=(const gp_connect_impl&) = delete;

    // Loads the proxy library (once in the process) and calls its "Rconnect" with this
    // object. True when connected; otherwise `error` holds why (the system's text of a
    // failed call, a line break and the load's message, or "Failed to initialize R
    // interpreter"). `cancel` (may be null, uncounted) must outlive the bridge.
    bool connect(ITrackCancel* cancel, BSTR* error);

    bool is_cancelled() override;
    void print(const wchar_t* text, std::int32_t severity) override;
    void report_result(std::int32_t value) override;
    void add_message(const wchar_t* text) override;
    void reserved() override {}

    // Set when an error line went to the message relay; the caller clears it before a run.
    bool failed = false;
    // What "Rconnect" answered; non-null means connected.
    void* connection = nullptr;
    // Receives the text lines of `print`: the messages of the run in progress.
    com_ptr<IGPMessages> message_relay;
    ITrackCancel* cancel_tracker = nullptr;
    com_ptr<IProgressor> tracker_progress;
};

// The proxy library, loaded once in the process by its full path and kept by handle (it
// pins itself); later calls give that handle without consulting R again. Null on failure,
// with `message` saying why and `last_error` the failed system call's code (0 otherwise).
HMODULE LoadRProxyLibrary(DWORD& last_error, std::wstring& message);
// The "InstallPath" of `subkey` under the current user, else under the local machine,
// following the subkey written last while none holds one. False (and `home` unchanged when
// neither root has the subkey) when none is found.
bool FindRHomeInRegistry(const std::wstring& subkey, std::wstring& home);
// Runs R of `home` on `expression` and takes what it prints when it exits with 0. True
// when R ended within 15 s (whatever its exit code), false when it could not start or was
// stopped at the limit. Output that is not valid UTF-8 counts as a failed run.
bool RunRExpression(const std::wstring& home, const std::wstring& expression, std::wstring& output);
// The folder of the binding package "lumorabinding", as R of `home` reports it; empty when
// R printed nothing. The result of the R run.
bool FindRBindingLibPath(const std::wstring& home, std::wstring& folder);
