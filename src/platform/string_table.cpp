#include "platform/string_table.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

#include "platform/last_error.h"
#include "platform/module_internal.h"

namespace {

using table = std::unordered_map<UINT, LPCWSTR>;

std::shared_mutex& tables_mutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

// Keyed by image base.
std::map<std::uintptr_t, table>& tables()
{
    static std::map<std::uintptr_t, table> all;
    return all;
}

std::uintptr_t main_program_base()
{
    static const std::uintptr_t base = [] {
        const auto image = platform_internal::image_at(nullptr);
        return image ? image->base : 0;
    }();
    return base;
}

}  // namespace

BOOL register_string_table(LPCVOID address_in_module, std::span<const string_table_entry> entries)
{
    try {
        const auto image = platform_internal::image_containing(address_in_module);
        if (!image) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        table texts;
        for (const auto& entry : entries)
            texts.emplace(entry.id, entry.text);
        std::unique_lock lock(tables_mutex());
        tables()[image->base] = std::move(texts);
        return TRUE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

BOOL unregister_string_table(LPCVOID address_in_module)
{
    try {
        const auto image = platform_internal::image_containing(address_in_module);
        if (!image)
            return FALSE;
        std::unique_lock lock(tables_mutex());
        return tables().erase(image->base) != 0 ? TRUE : FALSE;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int max_chars)
{
    if (buffer == nullptr || max_chars < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto base = instance == nullptr ? main_program_base() : reinterpret_cast<std::uintptr_t>(instance);
    LPCWSTR text = nullptr;
    DWORD missing = ERROR_SUCCESS;
    {
        std::shared_lock lock(tables_mutex());
        const auto module = tables().find(base);
        if (module == tables().end()) {
            missing = ERROR_RESOURCE_TYPE_NOT_FOUND;
        } else {
            const auto entry = module->second.find(id);
            if (entry == module->second.end() || entry->second == nullptr || entry->second[0] == L'\0')
                missing = ERROR_RESOURCE_NAME_NOT_FOUND;
            else
                text = entry->second;
        }
    }
    if (missing != ERROR_SUCCESS) {
        if (max_chars > 0)
            buffer[0] = L'\0';
        else
            std::memcpy(buffer, &text, sizeof text);
        SetLastError(missing);
        return 0;
    }
    const std::size_t length = std::wcslen(text);
    if (max_chars == 0) {
        // The caller's buffer is really an LPWSTR; copy bytes so that no alignment is assumed.
        std::memcpy(buffer, &text, sizeof text);
        return static_cast<int>(std::min<std::size_t>(length, INT_MAX));
    }
    const std::size_t copied = std::min(length, static_cast<std::size_t>(max_chars) - 1);
    std::copy_n(text, copied, buffer);
    buffer[copied] = L'\0';
    return static_cast<int>(copied);
}
