// Services shared by the script tool, the zip-based tool object and the Python script tool:
// the module search-path statement put in front of code handed to the in-process executor,
// and the tool folder the host sets in "_TOOL_PATH_".
#pragma once

#include <string>

// The Python statement that puts `path` and its folder on the module search path, ending in
// a line feed; empty for an empty path.
std::wstring MakeSysPathStatement(const std::wstring& path);
// The value of "_TOOL_PATH_"; empty when it is unset, empty or longer than 259 characters.
std::wstring GetToolPathEnv();
