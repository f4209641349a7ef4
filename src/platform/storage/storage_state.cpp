#include <cstring>

#include "platform/com_memory.h"
#include "platform/storage/compound_file_writer.h"
#include "platform/storage/storage_file_io.h"
#include "platform/storage/storage_internal.h"

namespace storage_detail {

HRESULT storage_state::commit()
{
    if (on_disk && !dirty)
        return S_OK;
    const HRESULT hr = storage_io::replace_file(
        path, [this](const compound_file::byte_sink& sink) { return compound_file::write(root, sink); });
    if (FAILED(hr))
        return hr;
    if (transacted)
        committed = compound_file::deep_copy(root);
    dirty = false;
    on_disk = true;
    return S_OK;
}

bool copy_name(const std::wstring& name, LPOLESTR* out)
{
    *out = static_cast<LPOLESTR>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
    if (*out == nullptr)
        return false;
    std::memcpy(*out, name.c_str(), (name.size() + 1) * sizeof(OLECHAR));
    return true;
}

}  // namespace storage_detail
