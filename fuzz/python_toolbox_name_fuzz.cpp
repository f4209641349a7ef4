// Arbitrary bytes as the stored stream of a Python toolbox name (its version, the stored
// path and the workspace name object). Whatever loads is saved again, and what was saved
// must load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "host/qorebase/Stream.h"
#include "platform/stream_factory.h"
#include "platform/unique_any.h"
#include "script_tools/GPPythonToolboxName.h"

namespace {

com_ptr<IPersistStream> new_name()
{
    com_ptr<IPersistStream> persist;
    persist.attach(static_cast<IPersistStream*>(new GPPythonToolboxName()));
    return persist;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::use_library_classes();
    com_ptr<IStream> stream;
    stream.attach(SHCreateMemStream(data, static_cast<UINT>(size)));
    if (!stream)
        return 0;
    com_ptr<IPersistStream> first = new_name();
    if (FAILED(first->Load(stream.get())))
        return 0;
    com_ptr<IStream> saved;
    if (FAILED(CreateMemoryStream(nullptr, saved.put(), TRUE)))
        std::abort();
    if (FAILED(first->Save(saved.get(), FALSE)))
        return 0;
    LARGE_INTEGER start{};
    saved->Seek(start, STREAM_SEEK_SET, nullptr);
    if (FAILED(new_name()->Load(saved.get())))
        std::abort();
    return 0;
}
