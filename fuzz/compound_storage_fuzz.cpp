// Arbitrary bytes as a compound file, opened through StgOpenStorage as a host would: every
// element is listed and every stream read to its end. What opens is then opened again for
// writing, given one more stream and committed, and the committed file must open again with
// that stream in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "platform/com_memory.h"
#include "platform/storage/objstorage.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* added_name = L"FuzzAdded";

// Lists the storage's elements and reads each stream; true when `name` is among them.
bool walk(IStorage* storage, const wchar_t* name)
{
    STATSTG self{};
    if (SUCCEEDED(storage->Stat(&self, STATFLAG_DEFAULT)))
        CoTaskMemFree(self.pwcsName);
    com_ptr<IEnumSTATSTG> elements;
    if (FAILED(storage->EnumElements(0, nullptr, 0, elements.put())))
        return false;
    bool found = false;
    char buffer[4096];
    STATSTG element{};
    while (elements->Next(1, &element, nullptr) == S_OK) {
        const std::wstring element_name = element.pwcsName != nullptr ? element.pwcsName : L"";
        CoTaskMemFree(element.pwcsName);
        found = found || (name != nullptr && element_name == name);
        if (element.type != STGTY_STREAM)
            continue;
        com_ptr<IStream> stream;
        if (FAILED(storage->OpenStream(element_name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, stream.put())))
            continue;
        ULONG read = 0;
        while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
        }
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::scratch_folder folder("compound");
    const fs::path path = folder.path / "input.cfb";
    fuzz_support::write_file(path, data, size);
    const std::wstring wide_path = text::from_utf8(path.string());
    {
        com_ptr<IStorage> storage;
        if (FAILED(StgOpenStorage(wide_path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, storage.put())))
            return 0;
        walk(storage.get(), nullptr);
    }
    {
        com_ptr<IStorage> storage;
        if (FAILED(StgOpenStorage(wide_path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED,
                                  nullptr, 0, storage.put())))
            std::abort();  // it opened for reading a moment ago
        com_ptr<IStream> added;
        if (FAILED(storage->CreateStream(added_name, STGM_WRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, added.put())))
            return 0;  // a name the file holds already as a storage, say
        ULONG written = 0;
        if (FAILED(added->Write("added", 5, &written)))
            std::abort();
        added.reset();
        if (FAILED(storage->Commit(STGC_DEFAULT)))
            return 0;
    }
    com_ptr<IStorage> again;
    if (FAILED(StgOpenStorage(wide_path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, again.put())) ||
        !walk(again.get(), added_name))
        std::abort();  // what we committed must open with what we added
    return 0;
}
