// The makers that put script tools into the library at start-up: the tool factory's
// constructor of kind 3 and the maker of the inner script tool of a zip-based tool object.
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
