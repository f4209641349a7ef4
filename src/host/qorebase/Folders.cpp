// Temporary, application-data and install folders; localized resource modules.
#include "host/qorebase/Folders.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/com_memory.h"
#include "platform/environment.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

// Atomic because setting the loader and using it may happen on different threads; null means that
// no loader is set.
std::atomic<localized_resource_loader> g_localized_loader{nullptr};

// Whatever address in this module serves to find the module.
const char module_anchor = 0;

String environment_value(LPCWSTR name)
{
    // GetEnvironmentVariableW gives the size with the terminator when the buffer is too small, and
    // the length without it on success. So "abc" first asks for 4 and then returns 3, and only a
    // second result below `needed` means that the value was copied. A variable removed between the
    // calls gives length 0 and so the empty text.
    for (;;) {
        const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
        if (needed == 0)
            return String();
        std::wstring value(needed, L'\0');
        const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
        if (length < needed) {
            value.resize(length);
            return String(std::move(value));
        }
        // The variable grew between the two calls: ask again.
    }
}

std::wstring module_file(HMODULE module)
{
    // A module path that does not fit is cut and the returned length equals the buffer size, which
    // is why only a smaller length is accepted. A path of 300 characters fills the 256 first
    // tried, then fits in 512.
    std::wstring path(256, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Makes every missing folder of `path` below `base` (which exists) with mode 0700.
bool make_folders(const std::filesystem::path& base, const std::filesystem::path& relative)
{
    std::filesystem::path current = base;
    for (const auto& part : relative) {
        current /= part;
        // An existing entry is no failure here, since the folder may be there already or another
        // process may have just made it. EEXIST is also reported for a plain file, so the
        // is_directory test below decides.
        if (mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        std::error_code error;
        if (!std::filesystem::is_directory(current, error))
            return false;
    }
    return true;
}

}  // namespace

String AfGetTempFolder()
{
    const DWORD needed = GetTempPathW(0, nullptr);
    if (needed == 0)
        return String();
    std::wstring path(needed, L'\0');
    const DWORD length = GetTempPathW(needed, path.data());
    // Unlike environment_value, this does not ask again: when the path has grown since the size
    // was taken, the result is empty.
    if (length == 0 || length >= needed)
        return String();
    path.resize(length);
    return String(std::move(path));
}

String AfGetLocalAppDataFolder(const String& subfolder, bool create)
{
    unique_cotaskmem<wchar_t> base;
    // Without `create`, the folder's path is asked for without checking that it exists, so a
    // returned path may name nothing yet.
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, create ? KF_FLAG_CREATE : KF_FLAG_DONT_VERIFY, nullptr,
                                    base.put())))
        return String();
    std::wstring folder = base.get();
    if (subfolder.IsEmpty())
        return String(std::move(folder));
    std::wstring relative = subfolder.str();
    for (wchar_t& c : relative) {
        if (c == L'\\')
            c = L'/';
    }
    // Leading separators must go before make_folders runs: appending an absolute part to a
    // std::filesystem::path replaces the whole path, which would leave the base folder.
    // "\Vorn\Cache\" becomes "Vorn/Cache".
    while (!relative.empty() && relative.front() == L'/')
        relative.erase(0, 1);
    while (!relative.empty() && relative.back() == L'/')
        relative.pop_back();
    if (relative.empty())
        return String(std::move(folder));
    if (create && !make_folders(text::to_utf8(folder), std::filesystem::path(text::to_utf8(relative))))
        return String();
    return String(folder + L'/' + relative);
}

String AfGetInstallFolder()
{
    String setting = environment_value(L"VORN_INSTALL_DIR");
    if (!setting.IsEmpty()) {
        // The setting may be written with a trailing separator; the root itself keeps its one.
        std::wstring folder = setting.str();
        while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\'))
            folder.pop_back();
        return String(folder);
    }
    // The module is found by the address of module_anchor, so its file name and place do not
    // matter. The reference count stays unchanged, so there is nothing to free.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&module_anchor), &module))
        return String();
    const std::wstring file = module_file(module);
    if (file.empty())
        return String();
    // The first parent_path drops the file name, the second the folder that holds it:
    // "/opt/vorn/lib/x.so" gives "/opt/vorn".
    const std::filesystem::path install = std::filesystem::path(text::to_utf8(file)).parent_path().parent_path();
    return String(text::from_utf8(install.string()));
}

String AfGetInstallResourcesFolder()
{
    String folder = AfGetInstallFolder();
    if (folder.IsEmpty())
        return folder;
    // Only an install folder that is the root, or ends in a separator for another reason, skips
    // this, so "/" gives "/Resources" and not "//Resources".
    if (folder.str().back() != L'/' && folder.str().back() != L'\\')
        folder += L'/';
    folder += L"Resources";
    return folder;
}

extern "C" DWORD QorebaseGetInstallFolder(LPWSTR buffer, DWORD size)
{
    // No exception may cross the C boundary, so a failure such as lack of memory is reported as 0,
    // just like a missing install folder.
    try {
        const String folder = AfGetInstallFolder();
        const std::size_t length = folder.str().size();
        if (length == 0)
            return 0;
        // For "/opt/vorn" the length is 9: a size of 10 fits and returns 9, while a size of 9
        // copies nothing and returns 10.
        if (buffer == nullptr || length + 1 > size)
            return static_cast<DWORD>(length + 1);
        folder.str().copy(buffer, length);
        buffer[length] = L'\0';
        return static_cast<DWORD>(length);
    } catch (...) {
        return 0;
    }
}

HINSTANCE AfLoadLocalizedResourceModule(HINSTANCE module)
{
    // Read once into a local, so that the null test and the call use the same pointer even when
    // another thread swaps the loader in between.
    const localized_resource_loader loader = g_localized_loader.load();
    return loader == nullptr ? nullptr : loader(module);
}

localized_resource_loader set_localized_resource_loader(localized_resource_loader loader)
{
    return g_localized_loader.exchange(loader);
}
