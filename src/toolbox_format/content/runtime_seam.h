// The runtime support's process-shared globals table and exit-callback list, under the names
// the content code uses.
#pragma once

#include "runtime_support/exit_callbacks.h"
#include "runtime_support/shared_globals.h"

namespace lib_utbx::content_detail {

using lib_utbx::add_exit_callback;
using lib_utbx::run_exit_callbacks;
using lib_utbx::set_shared_global;
using lib_utbx::shared_global;

}  // namespace lib_utbx::content_detail
