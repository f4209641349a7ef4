// Arbitrary bytes as the streams of a legacy toolbox file: the input is cut into parts, each
// a 16-bit little-endian length and that many bytes, which become the streams "Version",
// "Contents", "Tool0", "Tool1", ... of a compound file in that order (a short last part
// takes what is left). The file is loaded as a toolbox; what loads has every tool opened,
// is saved to a second file, and that file must load again with the same tools.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Werkbin.h"
#include "core/plain_tool.h"
#include "core/tool_factory.h"
#include "fuzz_support.h"
#include "platform/storage/objstorage.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_parts = 18;

GPTool* make_tool(IGPToolCache* owner) { return new core_test::PlainTool(owner); }

void register_kinds()
{
    for (LONG kind = vorn_tool_kind_function; kind <= vorn_tool_kind_task; ++kind)
        RegisterToolKind(kind, &make_tool);
}

std::vector<std::vector<std::uint8_t>> parts_of(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::vector<std::uint8_t>> parts;
    std::size_t at = 0;
    while (at + 2 <= size && parts.size() < max_parts) {
        const std::size_t length = data[at] | (std::size_t{data[at + 1]} << 8);
        at += 2;
        const std::size_t taken = length < size - at ? length : size - at;
        parts.emplace_back(data + at, data + at + taken);
        at += taken;
    }
    return parts;
}

bool write_file(const std::wstring& path, const std::vector<std::vector<std::uint8_t>>& parts)
{
    com_ptr<IStorage> storage;
    if (FAILED(StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                                storage.put())))
        return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::wstring name = i == 0 ? L"Version" : i == 1 ? L"Contents" : L"Tool" + std::to_wstring(i - 2);
        com_ptr<IStream> stream;
        if (FAILED(storage->CreateStream(name.c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0, stream.put())))
            return false;
        if (!parts[i].empty() && FAILED(stream->Write(parts[i].data(), static_cast<ULONG>(parts[i].size()), nullptr)))
            return false;
    }
    return SUCCEEDED(storage->Commit(STGC_DEFAULT));
}

com_ptr<IWerkbin> load(const std::wstring& path, HRESULT& hr)
{
    auto* box = new Werkbin();
    com_ptr<IWerkbin> owner;
    owner.attach(static_cast<IWerkbin3*>(box));
    hr = box->Load(path);
    return owner;
}

std::vector<std::wstring> keys_of(IWerkbin* box)
{
    std::vector<std::wstring> keys;
    for (const auto& [key, item] : static_cast<Werkbin*>(WerkbinBase::FromUnknown(box))->Cache())
        keys.push_back(key);
    return keys;
}

// Equal as the tool cache compares names: a tool's own name may differ in letter case from
// the key it was stored under.
bool same_keys(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b)
{
    const gpext::_less<1> less;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (less(a[i], b[i]) || less(b[i], a[i]))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fuzz_support::scratch_folder folder("werkbin");
    static const bool registered = (fuzz_support::use_library_classes(), register_kinds(), true);
    (void)registered;
    const std::wstring input = text::from_utf8((folder.path / "input.tbx").string());
    const std::wstring saved = text::from_utf8((folder.path / "saved.tbx").string());
    if (!write_file(input, parts_of(data, size)))
        return 0;

    HRESULT hr = S_OK;
    com_ptr<IWerkbin> box = load(input, hr);
    if (FAILED(hr))
        return 0;
    const std::vector<std::wstring> keys = keys_of(box.get());
    for (const std::wstring& key : keys) {
        unique_bstr name(SysAllocStringLen(key.data(), static_cast<UINT>(key.size())));
        com_ptr<IGPTool> tool;
        box->OpenTool(name.get(), tool.put());
    }
    Werkbin* raw = static_cast<Werkbin*>(WerkbinBase::FromUnknown(box.get()));
    if (FAILED(raw->SaveAs(saved)))
        return 0;
    box = nullptr;

    com_ptr<IWerkbin> again = load(saved, hr);
    if (FAILED(hr) || !same_keys(keys_of(again.get()), keys))
        std::abort();
    return 0;
}
