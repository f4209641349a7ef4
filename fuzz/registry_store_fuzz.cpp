// Arbitrary bytes as the registry store's file. The text is parsed as a store; what it
// accepts is written again, and that text must read back and write as the same text. The
// bytes are then opened as the store's file, and every key and value of the loaded store is
// walked and read through the registry functions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "platform/registry_internal.h"
#include "platform/registry_store.h"
#include "platform/winreg.h"

namespace {

namespace fs = std::filesystem;
using namespace registry_detail;

void round_trip(std::string_view text)
{
    key_tree tree = make_empty_tree();
    if (!read_tree_text(text, tree).ok)
        return;
    const std::string written = write_tree_text(tree);
    key_tree again = make_empty_tree();
    if (!read_tree_text(written, again).ok || write_tree_text(again) != written)
        std::abort();  // what we write must read back as what we hold
}

// Reads every value of `key` and walks its subkeys, `depth` levels below a root.
void walk(HKEY key, std::size_t depth)
{
    std::vector<BYTE> data(1 << 16);
    for (DWORD i = 0;; ++i) {
        wchar_t name[256 + 1];
        DWORD name_chars = 256 + 1;
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS status = RegEnumValueW(key, i, name, &name_chars, nullptr, &type, data.data(), &size);
        if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
            break;
        size = static_cast<DWORD>(data.size());
        (void)RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    }
    if (depth >= max_key_depth)
        return;
    for (DWORD i = 0;; ++i) {
        wchar_t name[max_key_name_chars + 1];
        DWORD name_chars = max_key_name_chars + 1;
        if (RegEnumKeyExW(key, i, name, &name_chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        walk(sub, depth + 1);
        RegCloseKey(sub);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::scratch_folder folder("registry");
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip(text);

    const fs::path file = folder.path / "store.reg";
    fuzz_support::write_file(file, text.data(), text.size());
    if (registry_store_open(file) == ERROR_SUCCESS) {
        for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            walk(root, 0);
        (void)registry_dump(HKEY_CLASSES_ROOT, nullptr);
    }
    registry_store_reset();
    return 0;
}
