// The rule for tool names: a tool name is an identifier in scripts and the name of the tool's
// folder, so it is kept to ASCII letters, digits and '_', not starting with a digit.
#pragma once

#include <string_view>

#include "runtime_support/error_type.h"
// The reserved device names and the tool folder of a name, which the storage layer's edits
// use as well.
#include "toolbox_format/storage/tool_folder_path.h"

namespace lib_utbx {

// {0, empty} for a valid name; {1, "tool name is empty"} for an empty one; otherwise the code is
// the 1-based position of the first character that breaks the rule, with the text
// "invalid tool name '" name "', character '" c "'. matching pattern [a-zA-Z_]+[a-zA-Z0-9_]*",
// c being that character lower-cased. Characters are tested as they are, so letters outside
// ASCII are refused even where the locale folds them onto an ASCII letter.
utbx::error_type validate_tool_name(std::wstring_view name);

}  // namespace lib_utbx
