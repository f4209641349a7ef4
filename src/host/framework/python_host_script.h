// The in-process Python host of this platform. No Python runs in it: it answers every call
// of the host and its provider without one (an empty parameter expression, no registered
// data types, runs that do nothing). Every provider hands out the process's one host object;
// its environment object is a framework environment manager whose catalogue is the
// framework's. What it answers can be set through the script below, which is how a process
// without Python (a test) gives the library the host it needs; the settings are
// process-wide.
#pragma once

#include <string>

#include "host/framework/geoprocessing_interfaces.h"
#include "platform/oleauto.h"
#include "platform/unique_any.h"
#include "platform/win_types.h"

struct IGPTool;

namespace framework::python_host {

// Forgets every setting: the provider can be made, expressions are empty, counts are 0, runs
// begin, and no system-tool finder is set (start-up's included).
void reset_script();
// Whether the provider can be made; when it cannot, its creation fails with
// REGDB_E_CLASSNOTREG, as for a host that is not installed.
void set_provider_available(bool available);
// The expression the host gives for parameters of this name (exact name).
void set_parameter_expression(const std::wstring& parameter_name, const std::wstring& expression);
// How many providers were asked for (made or refused), and how many hosts were handed out.
int providers_requested();
int hosts_handed_out();
// How many expressions were asked for.
int expressions_asked();
// How many in-process runs the host was asked to begin and to end.
int in_process_runs_begun();
int in_process_runs_ended();
// The messages the host was given at the begin of the in-process run in progress (the
// innermost one when runs nest); null outside a run. The message relay hands its texts on
// to them.
com_ptr<IGPMessages> current_run_messages();
// What BeginInProcessRun answers from now on (S_OK after reset_script).
void set_begin_in_process_run_result(HRESULT result);

// Where the host finds the system tools it lists: the finder answers as GetSystemTool does.
// The application gives the one that opens its system toolboxes; without one (the default,
// and after reset_script) the host lists no system tool.
using system_tool_finder = HRESULT (*)(BSTR name, IGPTool** tool);
void set_system_tool_finder(system_tool_finder finder);

}  // namespace framework::python_host
