// What the module plugs in at start-up so that the tool names of zip-based toolboxes load
// their records lazily, and the tool object the toolbox hands out for a tool.
#pragma once

#include "host/framework/framework.h"

struct IGPToolName;
struct IWerkbin;

namespace zip_toolbox {

// Plugs this folder's record services into the lazy tool names (SetLazyToolRecordServices).
// The table is constant: it outlives every name.
void InstallLazyToolRecordServices() noexcept;

}  // namespace zip_toolbox

// The tool object of a tool of a zip-based toolbox, bound to its name object; the caller
// owns the single reference. Null when the tool cannot be bound (GPToolU.h).
IGPTool* CreateToolU(IWerkbin* toolbox, IGPToolName* name) noexcept;
