// Procwork's geoprocessing helpers: the folders that come from settings, and helpers over
// tool names and parameter arrays.
//
// Folders: every default lies under Qorebase's install folder (AfGetInstallFolder, the one
// install folder of the process). The system toolboxes folders are the setting
// VORN_SYSTEM_TOOLBOXES (a ':'-separated list), else install/Toolboxes; help folders the
// setting VORN_HELP_DIRS, else install/Help; the metadata folder VORN_METADATA_DIR, else
// install/Metadata.
#pragma once

#include <string>
#include <vector>

#include "host/framework/framework.h"

class GeoprocessingUtil {
public:
    // The first system toolboxes folder.
    static HRESULT GetSystemToolboxesPath(std::wstring& path);
    // Every system toolboxes folder, appended to `list` in order.
    static HRESULT GetSystemToolboxesPaths(IStringArray* list);
    static std::vector<std::wstring> GetHelpFolders();
    static std::wstring GetMetadataFolder();
    // Looks for `file` in the subfolder `kind` of each help folder, then in each help
    // folder itself: S_OK with the first existing path, S_FALSE and an empty path when
    // there is none.
    static HRESULT TestExistGPHelpFilepath(const std::wstring& kind, const std::wstring& file, std::wstring& path);

    // Every tool a name object describes is shown; only a missing name object is not.
    static bool IsVisibleTool(IGPToolName* name);
    // Each character that may not stand in a tool name (anything but letters, digits and
    // '_') becomes `replacement`.
    static std::wstring ReplaceInvalidCharsInName(const std::wstring& name, wchar_t replacement);
    // For each derived output whose value is empty and whose first dependency names an
    // input parameter with a value, gives the output a value of its own data type made from
    // that input's text.
    static HRESULT CheckForUpdatingDerivedOutputFromDependentInput(IArray* parameters);
};

class GPFunctionBase {
public:
    // A messages object with one empty informative message per parameter: what a tool
    // reports when its validation handed back none.
    static HRESULT InvalidValidate(IArray* parameters, IGPMessages** messages);
    // The environment's overwrite switch; false without an environment.
    static bool GetOverwriteOutputs(IGPEnvironmentManager* environment);
};

class GPServerUtil2 {
public:
    // Writes the parameters of a run to the event log when it is on: one line per
    // parameter, "<tool> [<stage>] <name> = <value text>". The value of a password or
    // encrypted parameter (a data type whose name contains "Password" or "Encrypted", in
    // any case) is never written: "********" stands in its place.
    static void DumpGPParameters(IArray* parameters, const std::wstring& tool_name, int stage);
};
