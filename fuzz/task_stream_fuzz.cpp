// Arbitrary bytes as a stored task: the first byte picks the reader (0: the task's own Load;
// anything else: LoadObject of a process of the model component), the rest is the stream.
// Whatever loads is saved again, and what was saved must load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "host/model/model_interfaces.h"
#include "host/qorebase/Stream.h"
#include "platform/stream_factory.h"
#include "platform/unique_any.h"
#include "server_tools/GPTask.h"

namespace {

com_ptr<IStream> empty_stream()
{
    com_ptr<IStream> stream;
    if (FAILED(CreateMemoryStream(nullptr, stream.put(), TRUE)))
        std::abort();
    return stream;
}

void rewind(IStream* stream)
{
    LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
}

com_ptr<IPersistStream> new_task()
{
    GPTool* made = CreateGPTask(nullptr);
    if (made == nullptr)
        return {};
    com_ptr<IGPTool> tool;
    tool.attach(static_cast<IGPTool*>(made));
    return tool.as<IPersistStream>();
}

void load_task(IStream* stream)
{
    com_ptr<IPersistStream> first = new_task();
    if (!first || FAILED(first->Load(stream)))
        return;
    com_ptr<IStream> saved = empty_stream();
    if (FAILED(first->Save(saved.get(), FALSE)))
        return;
    rewind(saved.get());
    com_ptr<IPersistStream> second = new_task();
    if (FAILED(second->Load(saved.get())))
        std::abort();
}

void load_process(IStream* stream)
{
    com_ptr<IMdProcess> first;
    if (FAILED(LoadObject(first.put_void(), uuidof<IMdProcess>(), stream, nullptr)) || !first)
        return;
    com_ptr<IStream> saved = empty_stream();
    if (FAILED(SaveObject(first.get(), saved.get(), FALSE)))
        return;
    rewind(saved.get());
    com_ptr<IMdProcess> second;
    if (FAILED(LoadObject(second.put_void(), uuidof<IMdProcess>(), saved.get(), nullptr)) || !second)
        std::abort();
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
    if (data[0] == 0)
        load_task(stream.get());
    else
        load_process(stream.get());
    return 0;
}
