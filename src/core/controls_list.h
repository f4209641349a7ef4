// The process's table of default parameter controls from "controls.list" in the system
// toolboxes folder: sections named by a control's class identifier (a line ending in ':'),
// each followed by entry lines ("- key") of the parameters that get that control.
//
// The file is read once, at the first look-up in the process, and the table is kept until
// the module is unloaded (its exit callback releases it); changes to the file count in a
// new process only. A missing or unreadable file gives a table without entries.
#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/framework/framework.h"

struct controls_table {
    // The UID objects, each counted once by the table. The first has no value: it serves
    // the entries that come before the first section.
    std::vector<com_ptr<IUID>> controls;
    // Key (exact comparison) to the control of the section that held its first entry;
    // uncounted pointers into `controls`.
    std::unordered_map<std::wstring, IUID*> keys;
};

// Reads the lines of `in` (UTF-8 bytes; CR LF or LF ends a line) into `table`, which gets
// its value-less first control when it has none. Each line is trimmed of blanks and tabs;
// then an empty line is skipped, a line starting with '#' is a comment, a line ending in
// ':' opens a section (its name, trimmed of blanks and quotes, must be a control's class
// identifier in braces, else the section is dropped and its entries go to the section
// before), a line starting with '-' is an entry whose key is the text from its third
// character on, trimmed the same way, and any other line is ignored. A lone '-' ends the
// reading; what was read before stays.
void ReadControlsList(std::istream& in, controls_table& table);

// Fills `table` from "controls.list" in the system toolboxes folder.
void LoadControlsList(controls_table& table);

// Makes the process's table on first use; on a hit hands the key's control to the edit
// object (putref_ControlCLSID; its result ignored). A miss does nothing.
void LookupControlsList(std::wstring_view key, IGPParameterEdit* edit);

// Releases the process's table; later look-ups find nothing. Run at module unload.
void ReleaseControlsList() noexcept;
