// The folder of a tool inside its toolbox: the tool name followed by ".tool", where a name
// that Windows reserves for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9) first
// gets "_", so that the folder can be made on every system the toolbox travels to.
#pragma once

#include <string>
#include <string_view>

namespace lib_utbx {

// True for the 22 reserved device names, letter case ignored: "con", "Aux", "lpt9". COM0,
// LPT0, "LPT", "CONSOLE" and the empty name are not reserved. Only ASCII letters fold, so a
// unit outside ASCII never makes a name reserved.
bool is_reserved_device_name(std::wstring_view name) noexcept;

// The tool path (a toolbox path, a separator, a tool name) turned into the tool's folder path
// in place: the file name after the last '\' or '/' gets "_" when it is reserved, then its
// extension (from its last '.', not a leading one) is replaced by ".tool". T\con becomes
// T\con_.tool, T\COM10 T\COM10.tool. True when the name was altered for being reserved.
bool make_tool_folder_path(std::wstring& path);

// Each unit through the runtime's towupper.
std::wstring upper_copy(std::wstring_view text);

}  // namespace lib_utbx
