// The cache root, the message cache folder and the install folder.
#include "runtime_support/runtime_folders.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "host/qorebase/Folders.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/unique_any.h"
#include "platform/winreg.h"
#include "runtime_support/runtime_folders_internal.h"
#include "runtime_support/runtime_support_internal.h"

namespace fs = std::filesystem;

namespace {

using unique_hkey = unique_any<HKEY, RegCloseKey>;

// A path value is taken only when it fits 2048 units with its terminator (4096 bytes in the
// registry's own UTF-16 form).
constexpr DWORD max_path_value_units = 2048;

constexpr wchar_t cache_settings_key[] = L"SOFTWARE\\Vorn\\Lumorex\\Settings";
constexpr wchar_t cache_path_value[] = L"Cache Path";
constexpr const wchar_t* install_keys[] = {L"SOFTWARE\\Vorn\\Lumorex", L"SOFTWARE\\Vorn\\Lumorex1.0"};
constexpr wchar_t install_dir_value[] = L"InstallDir";
constexpr wchar_t message_cache_name[] = L"CfMsgCacheV1";

const HKEY registry_roots[] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};

// A text value that ends with its terminator, as written by the registry's own tools; an
// expandable one is taken as stored.
std::optional<std::wstring> read_path_value(HKEY root, LPCWSTR key_name, LPCWSTR value_name)
{
    unique_hkey key;
    if (RegOpenKeyExW(root, key_name, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring buffer(max_path_value_units, L'\0');
    DWORD type = REG_NONE;
    DWORD size = max_path_value_units * sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), value_name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    if (size == 0 || size % sizeof(wchar_t) != 0 || size > max_path_value_units * sizeof(wchar_t))
        return std::nullopt;
    const std::size_t units = size / sizeof(wchar_t);
    if (buffer[units - 1] != L'\0')
        return std::nullopt;
    buffer.resize(std::find(buffer.begin(), buffer.begin() + units, L'\0') - buffer.begin());
    return buffer;
}

// Either separator in, '/' out, without trailing separators (the root itself keeps its).
std::wstring normalize(std::wstring path)
{
    std::replace(path.begin(), path.end(), L'\\', L'/');
    while (path.size() > 1 && path.back() == L'/')
        path.pop_back();
    return path;
}

fs::path file_system_path(const std::wstring& path)
{
    return fs::path(text::to_utf8(path));
}

std::wstring join(const std::wstring& folder, std::wstring_view name)
{
    std::wstring joined = folder;
    if (!joined.empty() && joined.back() != L'/')
        joined += L'/';
    joined += name;
    return joined;
}

// Whether `folder` may hold caches: an absolute path to a real folder that is this user's
// and that nobody else may write into, so that no one else can plant or replace what the
// caches hold. Only a folder's owner (and the superuser) may change its mode, so setting
// the mode it already has tells whether it is ours and changes nothing.
bool is_private_folder(const std::wstring& folder)
{
    if (folder.empty() || folder.front() != L'/')
        return false;
    const fs::path path = file_system_path(folder);
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || status.type() != fs::file_type::directory)
        return false;
    constexpr fs::perms shared_write = fs::perms::group_write | fs::perms::others_write;
    if ((status.permissions() & shared_write) != fs::perms::none)
        return false;
    fs::permissions(path, status.permissions(), fs::perm_options::replace, error);
    return !error;
}

bool has_core_library(const std::wstring& folder)
{
    if (folder.empty())
        return false;
    std::error_code error;
    return fs::exists(file_system_path(join(join(folder, L"bin"), qorebase_module_name)), error) && !error;
}

std::wstring install_folder_from_export(HMODULE core_module)
{
    const auto get_folder =
        reinterpret_cast<qorebase_install_folder_function>(GetProcAddress(core_module, qorebase_install_folder_export));
    if (get_folder == nullptr)
        return std::wstring();
    for (;;) {
        const DWORD needed = get_folder(nullptr, 0);
        if (needed == 0)
            return std::wstring();
        std::wstring folder(needed, L'\0');
        const DWORD length = get_folder(folder.data(), needed);
        if (length < needed) {
            folder.resize(length);
            return normalize(std::move(folder));
        }
        // The folder changed between the two calls: ask again.
    }
}

}  // namespace

namespace lib_utbx::internal {

std::wstring find_cache_root()
{
    for (const HKEY root : registry_roots) {
        if (auto value = read_path_value(root, cache_settings_key, cache_path_value)) {
            std::wstring candidate = normalize(std::move(*value));
            if (is_private_folder(candidate))
                return candidate;
        }
    }
    if (auto local = environment_value(L"LOCALAPPDATA")) {
        std::wstring candidate = join(join(normalize(std::move(*local)), L"VORN"), L"Local Caches");
        if (is_private_folder(candidate))
            return candidate;
    }
    // The platform's temporary folder is already this user's own, made private if need be.
    return normalize(AfGetTempFolder().str());
}

std::wstring message_cache_folder_under(const std::wstring& cache_root)
{
    if (cache_root.empty())
        return std::wstring();
    const std::wstring folder = join(cache_root, message_cache_name);
    const fs::path path = file_system_path(folder);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
        if (fs::create_directories(path, error))
            fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
    }
    return folder;
}

std::wstring find_install_dir(HMODULE core_module)
{
    if (core_module != nullptr) {
        std::wstring folder = install_folder_from_export(core_module);
        return has_core_library(folder) ? folder : std::wstring();
    }
    for (const HKEY root : registry_roots) {
        for (const wchar_t* key : install_keys) {
            if (auto value = read_path_value(root, key, install_dir_value)) {
                std::wstring candidate = normalize(std::move(*value));
                if (has_core_library(candidate))
                    return candidate;
            }
        }
    }
    return std::wstring();
}

}  // namespace lib_utbx::internal

namespace lib_utbx {

std::wstring cache_root()
{
    static const std::wstring root = internal::find_cache_root();
    return root;
}

std::wstring message_cache_folder()
{
    return internal::message_cache_folder_under(cache_root());
}

std::wstring install_dir()
{
    static const std::wstring folder = internal::find_install_dir(AfFindCoreModule());
    return folder;
}

}  // namespace lib_utbx
