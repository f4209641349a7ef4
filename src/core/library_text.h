// The library's resource texts as the core classes use them.
#pragma once

#include <string>

#include "platform/win_types.h"

// The resource text `id` of the library's resource module; `english` while no table holds it.
std::wstring LibraryText(UINT id, LPCWSTR english);
