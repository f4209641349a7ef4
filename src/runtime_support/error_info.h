// COM error info of the toolbox-format code: failures it reports carry the source "utbx".
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace lib_utbx {

// Makes `description` the calling thread's COM error info, with the source "utbx", and
// returns `hr` unchanged whether that worked or not. A null or empty description touches
// nothing, so error info already pending stays as it was.
HRESULT set_error_info(LPCWSTR description, HRESULT hr) noexcept;
// The same for a counted text, which needs no terminator.
HRESULT set_error_info(std::wstring_view description, HRESULT hr) noexcept;

// The text of the failure the calling thread has pending, for a message of its own:
// - with COM error info pending: its description without trailing line feeds (carriage
//   returns stay). The description is made pending again, with the source "utbx", so that
//   the caller's caller still finds it;
// - otherwise, when the thread's last system error is not 0: the system's text for it;
// - otherwise, or when the pending info has no description or the system no text:
//   `fallback`.
// Throws std::bad_alloc only.
std::wstring pending_error_message(std::wstring_view fallback);

}  // namespace lib_utbx
