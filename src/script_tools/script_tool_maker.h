// The makers that put script tools into the library at start-up: the tool factory's
// constructors of kinds 3 and 6 and the makers of the inner script tool and the inner Python
// script tool of a zip-based tool object.
#pragma once

#include "toolbox_objects/GPToolU.h"

// A new script tool owned by `owner`, for the tool factory.
GPTool* MakeScriptTool(IGPToolCache* owner);

// The inner script tool of a zip-based tool object: aggregated by `outer`, filled from
// `settings` (name, the shared parameter array, embedded text or script path, validation
// code, a non-zero product code and the stored password text) and left clean. S_OK with
// both parts set, else a failure with none set.
HRESULT MakeInnerScriptTool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings,
                            inner_tool_parts* made);

// A new Python script tool owned by `owner`, for the tool factory.
GPTool* MakePythonScriptTool(IGPToolCache* owner);

// The inner Python script tool of a zip-based tool object: aggregated by `outer`, with the
// stored name of `settings` and its module path (script_path) as toolbox path, left clean.
// `made->background` is the tool runner the tool made for itself (uncounted, owned by the
// tool; null when it could not be made). S_OK with the parts set, else a failure with none.
HRESULT MakeInnerPythonScriptTool(IGPToolCache* owner, IUnknown* outer, const inner_tool_settings& settings,
                                  inner_tool_parts* made);
