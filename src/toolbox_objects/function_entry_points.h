// The entry points a module exports for a function tool whose "guid" names the DLL function
// object. Tool content names each as a module path, ".dll/" (or ".so/" for a module built
// on this platform) and the exported symbol, under one of six entry names:
//
//   "tool_Execute"          vorn_tool_execute_fn
//   "tool_UpdateParameters" vorn_tool_update_parameters_fn
//   "tool_UpdateMessages"   vorn_tool_update_messages_fn
//   "tool_GetRenderer"      vorn_tool_get_renderer_fn
//   "tool_Validate"         vorn_tool_validate_fn (without the tool helper)
//   "tool_Validate2"        vorn_tool_validate2_fn (used when "tool_Validate" is absent)
//
// Each receives the arguments of the operation that calls it, in order, then (all but
// "tool_Validate") the framework's tool helper as IGPVariableHelper. Its HRESULT is the
// operation's answer; a C++ exception that leaves an entry point is caught and answered as
// E_FAIL. A module's signatures cannot be checked: an entry point of another form breaks the
// calling process, as any in-process plug-in can. Modules stay mapped for the rest of the
// process once loaded, so objects they hand out (a renderer) stay usable.
#pragma once

#include "host/framework/geoprocessing_interfaces.h"
#include "host/framework/variable_helper.h"

extern "C" {

using vorn_tool_execute_fn = HRESULT (*)(IArray* parameters, ITrackCancel* cancel,
                                         IGPEnvironmentManager* environment, IGPMessages* messages,
                                         IGPVariableHelper* helper);
using vorn_tool_update_parameters_fn = HRESULT (*)(IArray* parameters, IGPEnvironmentManager* environment,
                                                   IGPVariableHelper* helper);
using vorn_tool_update_messages_fn = HRESULT (*)(IArray* parameters, IGPEnvironmentManager* environment,
                                                 IGPMessages* messages, IGPVariableHelper* helper);
using vorn_tool_get_renderer_fn = HRESULT (*)(IGPParameter* parameter, VARIANT* renderer, IGPVariableHelper* helper);
// Makes the messages itself and hands them out through `messages`.
using vorn_tool_validate_fn = HRESULT (*)(IArray* parameters, VARIANT_BOOL update_values,
                                          IGPEnvironmentManager* environment, IGPMessages** messages);
// Fills the messages object it is given (one message per parameter).
using vorn_tool_validate2_fn = HRESULT (*)(IArray* parameters, VARIANT_BOOL update_values,
                                           IGPEnvironmentManager* environment, IGPMessages* messages,
                                           IGPVariableHelper* helper);
}
