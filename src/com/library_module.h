// The library's own in-process server: its class-object map and module handles.
#pragma once

#include "com/ServerModule.h"

namespace vorn {

// The library's server, alive from the library's static initialisation to its unload.
ServerModule& LibraryModule() noexcept;

}  // namespace vorn
