// The in-process Python host of this platform. No Python runs in it: it answers every call
// of the host and its provider without one (an empty parameter expression, no registered
// data types, no environment object, runs that do nothing). What it answers can be set
// through the script below, which is how a process without Python (a test) gives the
// library the host it needs; the settings are process-wide and apply to every host object.
#pragma once

#include <string>

#include "platform/win_types.h"

namespace framework::python_host {

// Forgets every setting: the provider can be made, expressions are empty, counts are 0.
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

}  // namespace framework::python_host
