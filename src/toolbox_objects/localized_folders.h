// Where the localized texts of toolboxes and their help lie, for the user interface's
// language. Each value is worked out once per process from the locale service and the
// install folder and kept: a change of language or install takes effect in a new process.
#pragma once

#include <string>

// The help folder of the user interface's language: the install resources folder joined
// with "Help", the language code and "gp" when that exists, else the same with the
// language code, "-" and the user interface's country code; empty when neither exists or
// there is no language code or install folder.
std::wstring GetLocalizedHelpFolder();

// Where the localized texts of the toolbox at `path` lie, in the form the toolbox-format
// code takes them. For a toolbox in the install resources folder (ASCII case ignored): the
// localized copy "Toolboxes"/<file name of the path> in the localized help folder, as a
// full path, when it exists. For any other toolbox: the language code when the toolbox
// holds a folder of that name, else the language code, "-" and the locale's country code
// when that folder exists. Empty otherwise, and when there is no language code.
std::wstring GetLocalizedToolboxPath(const std::wstring& path);
