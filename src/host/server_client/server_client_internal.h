// Helpers shared by the server client's files.
#pragma once

#include <memory>
#include <string>

#include "host/server_client/service_client.h"
#include "platform/oleauto.h"

namespace server_client {

// Records `text` as the thread's error info and answers `hr`.
HRESULT fail(HRESULT hr, const std::wstring& text) noexcept;

// `url` with any user information ("user:password@") and the query taken out, fit for an
// error text.
std::wstring safe_address(const std::wstring& url);

inline std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

}  // namespace server_client
