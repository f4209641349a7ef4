// Arbitrary bytes as a zip archive: load it, read every listed entry to its end, and when
// it loads, commit a change and check that the new file loads with the same names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/text.h"
#include "toolbox_format/storage/zip_archive.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::wstring> names_of(const lib_utbx::zip::archive& a)
{
    std::vector<std::wstring> names;
    a.enumerate({}, [&](const std::wstring& name) {
        names.push_back(name);
        return false;
    });
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::scratch_folder folder("zip");
    const fs::path path = folder.path / "input.zip";
    fuzz_support::write_file(path, data, size);
    const std::wstring wide_path = text::from_utf8(path.string());

    lib_utbx::zip::archive a;
    a.set_retry_wait(nullptr);
    if (!a.open(wide_path))
        return 0;
    const std::vector<std::wstring> names = names_of(a);
    std::string sink(4096, '\0');
    for (const std::wstring& name : names) {
        if (auto in = a.open_entry_for_read(name)) {
            while (in->read(sink.data(), static_cast<std::streamsize>(sink.size())) || in->gcount() > 0) {
            }
        }
    }

    if (!names.empty())
        a.remove_entry(names.front());
    if (auto out = a.open_entry_for_write(L"fuzz/added.txt"))
        *out << "added";
    if (!a.commit())
        return 0;
    lib_utbx::zip::archive again;
    again.set_retry_wait(nullptr);
    if (!again.open(wide_path) || names_of(again) != names_of(a))
        std::abort();  // what we wrote must read back as what we hold
    return 0;
}
