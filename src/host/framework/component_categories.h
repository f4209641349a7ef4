// The host's component categories that the library's classes are registered in.
#pragma once

#include "platform/guid.h"

// Workspace factories the catalog offers.
inline constexpr CATID CATID_WorkspaceFactories = guid_from_literal("F5DDB52A-BE60-4119-B6D3-0EC6DB7E721A");
// Workspace extensions a geodatabase loads.
inline constexpr CATID CATID_WorkspaceExtensions = guid_from_literal("6F25CBEB-D47B-48E7-80AD-C5C4762C1497");
// Converters that write a model out as a script.
inline constexpr CATID CATID_ModelConverters = guid_from_literal("0E771440-2E3B-4D88-B0BD-51F9684DAF9E");
