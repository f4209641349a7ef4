// Hands the storage layer's toolbox life cycle (open, create, edits) the content layer's
// reader and writer of "toolbox.content" and its creation of a new toolbox's storage.
#pragma once

namespace lib_utbx {

// Sets read_toolbox_content, save_toolbox_content, create_toolbox_storage and create_tool of
// toolbox_hooks() to this layer's functions, and the tool save's model writers
// (install_model_savers); the other hooks stay as they are. The module's
// attach calls it; code that uses toolboxes without the module (tests, fuzz targets) calls it
// itself before toolboxes are used.
void install_toolbox_content_hooks();

}  // namespace lib_utbx
