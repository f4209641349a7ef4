// Turning the text of a failure into COM error info (source "utbx") on the way out of a COM
// method.
#pragma once

#include "platform/win_types.h"
#include "runtime_support/error_type.h"

// Sets the error's message as the thread's error info when it is not empty; returns `hr`
// either way.
HRESULT SetErrorInfoText(const utbx::error_type& error, HRESULT hr) noexcept;
// The same for a zero-terminated text (null counts as empty).
HRESULT SetUtbxErrorText(LPCWSTR text, HRESULT hr) noexcept;
