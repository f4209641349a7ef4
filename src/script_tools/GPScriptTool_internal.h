// What the script tool's files share: the tool behind a controlling unknown, its toolbox
// path, the toolbox context of a call into Python and the code handed to the executor.
#pragma once

#include <string>
#include <string_view>

#include "host/framework/framework.h"
#include "platform/unique_any.h"

namespace script_tool_detail {

// The tool's IGPTool through its controlling unknown: the outer object's when aggregated.
com_ptr<IGPTool> query_outer_tool(IUnknown* controlling);

// The path of the toolbox of `tool`; empty without tool or toolbox.
std::wstring toolbox_path(IGPTool* tool);

// A full path: from the root, a drive letter with ':' and a separator, or a network root.
bool is_full_path(std::wstring_view path);

}  // namespace script_tool_detail

// While it lives, the utilities' toolbox path is the catalog path of the tool's toolbox;
// the earlier value goes back at the end. Without toolbox nothing is changed.
class ToolboxContextGuard {
public:
    explicit ToolboxContextGuard(IGPTool* tool);
    ~ToolboxContextGuard();
    ToolboxContextGuard(const ToolboxContextGuard&) = delete;
    ToolboxContextGuard& operator=(const ToolboxContextGuard&) = delete;

private:
    com_ptr<IGPUtilities> m_utilities;
    unique_bstr m_kept;
};

namespace script_tool_detail {

// The code handed to the in-process executor: the search-path statement of the tool path,
// then `code`. Null when out of memory.
unique_bstr executor_code(BSTR code);

}  // namespace script_tool_detail
