// The entry points the script tool calls in libraries it loads into the host process: the
// run entry of a script tool whose script is a library, and the link with the R binding
// package's proxy library. Wide texts are wchar_t, zero-terminated.
#pragma once

#include <cstdint>

#include "host/framework/system_interfaces.h"

struct IArray;

// The entry "execute_<tool name>" of a library script: the value texts of the parameters in
// their order ("#" for an empty value), valid for the call only. 0 means success; any other
// answer fails the run.
extern "C" typedef std::int32_t (*vorn_script_execute_entry)(IStringArray* values);

// The run entry the proxy writes into the bridge during "Rconnect": the script path and the
// run's parameters, valid for the call only. 0 means success.
extern "C" typedef std::int32_t (*vorn_r_run_entry)(const wchar_t* script, IArray* parameters);

// "Rconnect": called once with the bridge (an rconnect_interface*), it answers a connection
// handle, null when it cannot connect. The bridge's close entry starts as this same
// function: at teardown it is called with the connection handle, so a proxy that keeps
// more than the handle should write a close entry of its own.
extern "C" typedef void* (*vorn_rconnect_entry)(void* argument);

// What the proxy calls back on while R runs (on the caller's thread), in slot order. The
// two entries after the slots belong to the proxy: it writes the run entry (and may replace
// the close entry) during "Rconnect"; the library only reads them.
struct rconnect_interface {
    // True means stop; the tracker is asked at most every 300 ms.
    virtual bool is_cancelled() = 0;
    // Output of R: severity 0 message, 1 error (fails the run), any other value a warning,
    // -1 hands on what is pending. Text waits until a line end arrives.
    virtual void print(const wchar_t* text, std::int32_t severity) = 0;
    // Progress of R; a negative value first stops the progress display.
    virtual void report_result(std::int32_t value) = 0;
    // A progress message.
    virtual void add_message(const wchar_t* text) = 0;
    virtual void reserved() = 0;

    vorn_r_run_entry run_entry = nullptr;
    vorn_rconnect_entry close_entry = nullptr;

protected:
    rconnect_interface() = default;
    ~rconnect_interface() = default;
};
