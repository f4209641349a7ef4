// Stands in for the toolbox record of the storage layer (its toolbox record and cache), which
// is not in place yet: the fields of an open zip-based toolbox that the toolbox content writer
// and reader use, under the record's own names. When the storage layer's record lands, this
// header becomes an include of it (its view, reference count and list of deleted tool folders
// come with it) and the code that uses these fields stays as it is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "toolbox_format/storage/toolbox_io.h"

namespace utbx {

// One open toolbox: a folder or an archive holding the same layout of entries.
struct toolbox_content_view {
    // One tool of the toolbox.
    struct tool_entry {
        std::wstring name;
        // The '\'-separated toolset path; empty for a tool at the top level.
        std::wstring toolset;
        // The tool's folder: the toolbox path joined with the tool's folder for a tool stored
        // in the toolbox, the referenced folder for a reference tool.
        std::wstring folder;
    };

    // The archive file or the folder, as opened.
    std::wstring path;
    std::wstring alias;
    // Display texts with their resource references already resolved.
    std::wstring displayname;
    std::wstring description;
    std::int32_t helpcontext = 0;
    // Source files of the toolbox's icons; empty when it has none.
    std::wstring icon;
    std::wstring dark_icon;
    bool writable = true;
    bool browsable = true;
    // In file order.
    std::vector<tool_entry> tools;
    // Where the toolbox's entries are read and written; owned.
    std::unique_ptr<lib_utbx::toolbox_io> storage;
};

}  // namespace utbx
