// The standard result of a failed save in the toolbox-format code.
#pragma once

#include <string>
#include <string_view>

#include "runtime_support/error_type.h"

namespace lib_utbx {

// The standard generic error category's text for `code` (each byte of it taken as one
// character), a blank, "Faied to save :", the path, " - " and the reason. The misspelling
// is kept: stored logs and callers match this text. Throws std::bad_alloc only.
std::wstring compose_save_error_message(int code, std::wstring_view path, std::wstring_view reason);

// An error_type with `code` and that message.
utbx::error_type make_save_error(int code, std::wstring_view path, std::wstring_view reason);

}  // namespace lib_utbx
