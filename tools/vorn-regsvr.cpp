// vorn-regsvr: the platform's register-server command.
//
//     vorn-regsvr register <module>     loads the module and calls its vornDllRegisterServer
//     vorn-regsvr unregister <module>   the same with vornDllUnregisterServer
//     vorn-regsvr dump [<key>]          prints the key and everything below it in the
//                                       store's text form (no key: the three roots)
//
// A key is a root (HKEY_CLASSES_ROOT or HKCR, HKEY_CURRENT_USER or HKCU, HKEY_LOCAL_MACHINE
// or HKLM), optionally followed by '\' and a path below it. The store is the file named by
// VORN_REGISTRY_FILE, which must be set: a store in this process's memory would be gone when
// it ends. Exit status: 0 done; 1 the module's entry point failed, or the key does not
// exist or cannot be read; 2 bad usage, no store, or a module that does not load or lacks the entry point.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/module.h"
#include "platform/registry_store.h"
#include "platform/text.h"
#include "platform/winreg.h"

namespace {

constexpr int exit_done = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

int usage()
{
    std::fputs("usage: vorn-regsvr register <module>\n"
               "       vorn-regsvr unregister <module>\n"
               "       vorn-regsvr dump [<key>]\n",
               stderr);
    return exit_usage;
}

int call_entry_point(const char* module_path, const char* entry_point)
{
    const std::wstring path = text::from_utf8(module_path);
    const HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "vorn-regsvr: cannot load %s\n", module_path);
        return exit_usage;
    }
    using entry_function = HRESULT (*)();
    const auto entry = reinterpret_cast<entry_function>(GetProcAddress(module, entry_point));
    if (entry == nullptr) {
        std::fprintf(stderr, "vorn-regsvr: %s has no %s\n", module_path, entry_point);
        FreeLibrary(module);
        return exit_usage;
    }
    const HRESULT hr = entry();
    FreeLibrary(module);
    if (FAILED(hr)) {
        std::fprintf(stderr, "vorn-regsvr: %s failed: 0x%08X\n", entry_point, static_cast<unsigned>(hr));
        return exit_failed;
    }
    return exit_done;
}

struct root_name {
    std::string_view long_name;
    std::string_view short_name;
    HKEY key;
};

const root_name roots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
};

// Prints the text form of root\sub_key; explains an empty one.
int dump_key(HKEY root, const std::wstring& sub_key, const char* key_name)
{
    const std::string text = registry_dump(root, sub_key.c_str());
    if (!text.empty()) {
        std::fputs(text.c_str(), stdout);
        return exit_done;
    }
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(root, sub_key.c_str(), 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    if (status == static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND))
        std::fprintf(stderr, "vorn-regsvr: no key %s\n", key_name);
    else
        std::fprintf(stderr, "vorn-regsvr: cannot read the store (error %ld)\n", static_cast<long>(status));
    return exit_failed;
}

int dump(const char* key_name)
{
    if (key_name == nullptr) {
        for (const root_name& root : roots) {
            if (const int result = dump_key(root.key, std::wstring(), root.long_name.data()); result != exit_done)
                return result;
        }
        return exit_done;
    }
    const std::string_view name = key_name;
    const std::size_t separator = name.find('\\');
    const std::string_view root_part = name.substr(0, separator);
    const std::wstring sub_key = separator == std::string_view::npos ? std::wstring() : text::from_utf8(name.substr(separator + 1));
    for (const root_name& root : roots) {
        if (root_part == root.long_name || root_part == root.short_name)
            return dump_key(root.key, sub_key, key_name);
    }
    std::fprintf(stderr, "vorn-regsvr: unknown root in %s\n", key_name);
    return exit_usage;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string_view command = argv[1];
    const char* store = std::getenv("VORN_REGISTRY_FILE");
    if (store == nullptr || *store == '\0') {
        std::fputs("vorn-regsvr: VORN_REGISTRY_FILE names no store file\n", stderr);
        return exit_usage;
    }
    if (command == "register" && argc == 3)
        return call_entry_point(argv[2], "vornDllRegisterServer");
    if (command == "unregister" && argc == 3)
        return call_entry_point(argv[2], "vornDllUnregisterServer");
    if (command == "dump" && argc <= 3)
        return dump(argc == 3 ? argv[2] : nullptr);
    return usage();
}
