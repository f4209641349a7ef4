// Helpers shared by Procwork's files: settings, folder lists and small COM conveniences.
#pragma once

#include <string>
#include <vector>

#include "host/framework/framework.h"

namespace procwork {

// The setting `name` (an environment variable); empty when it is not set.
std::wstring setting(const wchar_t* name);
// The folders of the ':'-separated setting `name`, or the one folder `below` under the
// install folder when the setting names none.
std::vector<std::wstring> folders_or(const wchar_t* name, const wchar_t* below);
// True when something exists at `path`; a status that cannot be read counts as missing.
bool exists(const std::wstring& path);
// `folder` and `name` joined with one '/'.
std::wstring join(const std::wstring& folder, const std::wstring& name);

std::wstring bstr_text(BSTR text);
// The element at `index` as a parameter, or null.
com_ptr<IGPParameter> parameter_at(IArray* parameters, LONG index);

}  // namespace procwork
