// Fuzzes the compound-file reader with arbitrary bytes. Whatever it accepts must survive a
// round trip: written again and read back, it gives the same tree. Build and run: see
// CMakeLists.txt in this folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/storage/compound_file_reader.h"
#include "platform/storage/compound_file_writer.h"

namespace {

bool same(const compound_file::element& a, const compound_file::element& b)
{
    if (a.name != b.name || a.is_storage != b.is_storage || a.children.size() != b.children.size())
        return false;
    if (!a.is_storage && *a.bytes != *b.bytes)
        return false;
    for (std::size_t i = 0; i < a.children.size(); ++i)
        if (!same(a.children[i], b.children[i]))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    compound_file::element root;
    if (FAILED(compound_file::read({data, size}, root)))
        return 0;
    std::vector<std::uint8_t> written;
    const HRESULT hr = compound_file::write(root, [&written](const std::uint8_t* bytes, std::size_t n) {
        written.insert(written.end(), bytes, bytes + n);
        return S_OK;
    });
    if (FAILED(hr))
        std::abort();
    compound_file::element again;
    if (FAILED(compound_file::read(written, again)) || !same(root, again))
        std::abort();
    return 0;
}
