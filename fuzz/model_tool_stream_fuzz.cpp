// Arbitrary bytes as a stored model tool (after one mode byte, kept for the seed form):
// whatever loads is saved again, and what was saved must load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "model_tools/GPModelTool.h"
#include "host/qorebase/Stream.h"
#include "platform/stream_factory.h"
#include "platform/unique_any.h"

namespace {

com_ptr<GPModelTool> new_tool()
{
    GPModelTool* made = nullptr;
    CreateGPModelTool(nullptr, nullptr, &made);
    com_ptr<GPModelTool> tool;
    tool.attach(made);
    return tool;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::use_library_classes();
    if (size < 1)
        return 0;
    com_ptr<IStream> stream;
    stream.attach(SHCreateMemStream(data + 1, static_cast<UINT>(size - 1)));
    if (!stream)
        return 0;
    const auto first = new_tool();
    if (!first || FAILED(first->Load(stream.get())))
        return 0;
    com_ptr<IStream> saved;
    if (FAILED(CreateMemoryStream(nullptr, saved.put(), TRUE)) || FAILED(first->Save(saved.get(), FALSE)))
        return 0;
    LARGE_INTEGER start{};
    saved->Seek(start, STREAM_SEEK_SET, nullptr);
    const auto second = new_tool();
    if (!second || FAILED(second->Load(saved.get())))
        std::abort();
    return 0;
}
