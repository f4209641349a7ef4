// The component categories of function tools whose function is a registered class: the
// installation's category configuration ("bin/Configuration/CATID/vorn.catid.ecfg" below the
// install folder, a zip archive whose entry "vorn.catid.xml" lists each category's classes),
// read once per process into a map from class identifier text to category GUIDs.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/guid.h"

namespace lib_utbx {

// Key: "{" + the CLSID text lower-cased + "}", the form function_id gives a class-based
// function; value: the categories listing that class, in document order (a class listed twice
// under one category has it twice).
using function_category_map = std::unordered_map<std::wstring, std::vector<GUID>>;

// The map of the installation's configuration, built on first use (thread-safe) and only read
// afterwards. A missing, unreadable or malformed configuration gives fewer categories, never
// an error; a configuration that changes later is not read again.
const function_category_map& function_class_categories();

// Reads the configuration archive at `file` into a new map: every
// "VORN.Configuration/Categories/Category" with a "CATID" that parses as a GUID once braced
// contributes its GUID to each of its "Class" children that has a "CLSID". Empty for a file
// that cannot be opened, lacks the entry, is not UTF-8 or does not parse.
function_category_map find_function_tool_class(const std::wstring& file);

}  // namespace lib_utbx
