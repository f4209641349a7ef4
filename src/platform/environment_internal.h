// The process environment inside the layer. glibc's getenv and setenv are not safe
// against each other, so every read and change of the environment in this layer holds
// environment_mutex(); code that builds a child's environment holds it too.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace platform_internal {

std::mutex& environment_mutex();

// The value as stored (bytes, normally UTF-8), read under environment_mutex(); nothing
// when the variable is unset.
std::optional<std::string> environment_value(const char* name);

// The size rule of the functions that fill a caller's buffer with a text: when the text and
// its terminator fit in `size` characters, copies them and returns the text's length;
// otherwise returns the size needed, terminator included (a null buffer counts as size 0).
DWORD copy_text_out(std::wstring_view text, LPWSTR buffer, DWORD size);

}  // namespace platform_internal
