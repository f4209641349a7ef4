// The pieces of the data-type registry below its process-wide entry points, for the tests
// and the benchmark: the cache-file logic over a given folder and host, and where the
// process registry loads from.
#pragma once

#include <string>

#include "host/framework/python_host_interfaces.h"
#include "toolbox_format/parameters/datatype_registry.h"

namespace lib_utbx::internal {

// "g2.7FE302090C.cache".
std::wstring datatype_cache_file_name();

// load_datatype_registry over `cache_folder` ('/' separators), with `host` (may be null) as
// the source of registered data types: `target` gets the cache file's entries when it is
// usable, else it is built and the file rewritten. An empty folder builds without reading,
// deleting or writing any file.
void load_datatype_registry(datatype_registry& target, const std::wstring& cache_folder, IGPPythonHost* host);

// build_datatype_registry with `host` (may be null) as the source of registered data types.
void build_datatype_registry(datatype_registry& target, IGPPythonHost* host);

// From now on the process registry loads from `cache_folder` with `host` (counted; may be
// null) in place of the cache root and the process's Python host; it is emptied, so the
// next create_datatype loads it again. reset_datatype_registry_source goes back to the cache
// root and the Python host, emptying it too.
void set_datatype_registry_source(const std::wstring& cache_folder, IGPPythonHost* host);
void reset_datatype_registry_source();

}  // namespace lib_utbx::internal
