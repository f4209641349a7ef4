// Helpers shared by the files of this folder.
#include "runtime_support/runtime_support_internal.h"

#include "platform/environment.h"
#include "platform/last_error.h"

namespace lib_utbx::internal {

std::optional<std::wstring> environment_value(LPCWSTR name)
{
    const DWORD saved_error = GetLastError();
    std::optional<std::wstring> result;
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
        if (needed == 0) {
            if (GetLastError() == ERROR_SUCCESS)
                result.emplace();
            break;
        }
        std::wstring value(needed, L'\0');
        const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
        if (length < needed) {
            value.resize(length);
            result = std::move(value);
            break;
        }
        // The value grew between the two calls: ask again.
    }
    SetLastError(saved_error);
    return result;
}

}  // namespace lib_utbx::internal
