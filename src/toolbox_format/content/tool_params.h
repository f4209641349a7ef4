// The parameter objects of a loaded tool, made from the parameter records of its cached
// "tool.content": one framework parameter per name of the content, in the content's order.
#pragma once

#include <functional>

#include "host/framework/geoprocessing_interfaces.h"
#include "runtime_support/error_type.h"
#include "runtime_support/tool_content_services.h"

namespace lib_utbx {

// Called once per parameter, in order, with the parameter (valid for the call: the sink takes
// its own reference to keep it) and its description (null when none); the result is not used.
using parameter_sink = std::function<bool(IGPParameter* parameter, const wchar_t* description)>;

// For each parameter name of the tool (filled by load_name_content; none before it): a new
// parameter, named, filled by read_parameters from its record, given its name as display name
// when it has none, and handed to the sink with the record's "description" resolved through
// the tool's table (a plain text or an unknown reference gives null). Parameters handed over
// before a failure stay with the caller. Failures:
//   {1, "make_params - unexpected error"}          the handle is not cached
//   {2, "make_params - unexpected parameter name"} a name without a record
//   {1, the pending error's text, else "GPParameter"}  the parameter cannot be made
//   {1, "make_params - parameter without edit interface"}  it offers no IGPParameterEdit
//   the reader's failure as it stands
//   {2, "make_params - unexpected error"}          an exception on the way (an empty sink too)
// The look-up takes the toolbox-cache lock; the parameters are made and handed out without it.
utbx::error_type make_params(const utbx::tool_content_view* handle, const parameter_sink& sink);

}  // namespace lib_utbx
