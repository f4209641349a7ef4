// The system tools of the application, by the name the Python host lists them under: the
// alias of a toolbox in a system toolboxes folder, ".", the tool's name.
#pragma once

#include "host/framework/toolbox_interfaces.h"
#include "platform/oleauto.h"

// The tool of `name` ("alias.tool"): the first toolbox of the system toolboxes folders, in
// their order, whose alias equals the alias without regard to ASCII case and which has the
// tool. S_OK with a counted tool; S_FALSE and null when there is none or the name has no
// alias or no tool part; E_POINTER for a null `tool`. Python toolboxes are passed over: their
// code would run the moment they opened.
HRESULT FindSystemTool(BSTR name, IGPTool** tool);
