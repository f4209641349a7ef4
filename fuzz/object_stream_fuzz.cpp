// Arbitrary bytes as a stored object stream. The first byte picks the reader, the rest is
// the stream:
//   0  LoadObject: any class of the library or the framework, by the stored identifier
//   1  a GPToolName's Load        2  a WerkbinName's Load
//   3  the common tool stream (GPTool::Load, through a tool kind that has only it)
//   4  strings: ReadString until the stream fails
//   5  a function tool's Load      6  a custom tool's Load (its implementation bytes within)
//   7  a server tool's Load (its stored password text, job and result values within)
// Whatever loads is saved again, and what was saved must load again; a string read back
// from what was written must be the same string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/GPCustomTool.h"
#include "core/GPFunctionTool.h"
#include "core/GPToolName.h"
#include "fuzz_support.h"
#include "core/WerkbinName.h"
#include "core/plain_tool.h"
#include "server_tools/GPServerTool.h"
#include "host/qorebase/Stream.h"
#include "platform/stream_factory.h"
#include "platform/unique_any.h"

namespace {

com_ptr<IStream> stream_over(const std::uint8_t* data, std::size_t size)
{
    com_ptr<IStream> stream;
    stream.attach(SHCreateMemStream(data, static_cast<UINT>(size)));
    return stream;
}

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

// A new object of one kind, as its IPersistStream.
using maker = std::function<com_ptr<IPersistStream>()>;

// Loads the stream into a new object; when that works, saves it and loads the saved bytes
// into another new object, which must work too.
void load_save_load(const maker& make, IStream* stream)
{
    com_ptr<IPersistStream> first = make();
    if (!first || FAILED(first->Load(stream)))
        return;
    com_ptr<IStream> saved = empty_stream();
    if (FAILED(first->Save(saved.get(), FALSE)))
        return;
    rewind(saved.get());
    com_ptr<IPersistStream> second = make();
    if (FAILED(second->Load(saved.get())))
        std::abort();
}

void load_objects(IStream* stream)
{
    com_ptr<IUnknown> first;
    if (FAILED(LoadObject(first.put_void(), IID_IUnknown, stream, nullptr)) || !first)
        return;
    com_ptr<IStream> saved = empty_stream();
    if (FAILED(SaveObject(first.get(), saved.get(), FALSE)))
        return;
    rewind(saved.get());
    com_ptr<IUnknown> second;
    if (FAILED(LoadObject(second.put_void(), IID_IUnknown, saved.get(), nullptr)) || !second)
        std::abort();
}

void read_strings(IStream* stream)
{
    for (;;) {
        unique_bstr text;
        if (FAILED(ReadString(stream, text.put())))
            return;
        com_ptr<IStream> saved = empty_stream();
        if (FAILED(WriteString(saved.get(), text.get())))
            std::abort();
        rewind(saved.get());
        unique_bstr again;
        if (FAILED(ReadString(saved.get(), again.put())) || SysStringLen(again.get()) != SysStringLen(text.get()) ||
            std::wstring(again.get(), SysStringLen(again.get())) != std::wstring(text.get(), SysStringLen(text.get())))
            std::abort();
    }
}

com_ptr<IPersistStream> make_tool_name()
{
    CComObject<GPToolName>* made = nullptr;
    if (FAILED(GPToolName::CreateInstance(&made)) || made == nullptr)
        return {};
    made->AddRef();
    com_ptr<IPersistStream> persist(static_cast<IPersistStream*>(made));
    made->Release();
    return persist;
}

com_ptr<IPersistStream> make_toolbox_name() { return com_ptr<IPersistStream>(adopt<WerkbinName>(new WerkbinName()).get()); }

com_ptr<IPersistStream> make_tool()
{
    com_ptr<core_test::PlainTool> tool = adopt(new core_test::PlainTool());
    return com_ptr<IPersistStream>(static_cast<IPersistStream*>(tool.get()));
}

// A tool of one of the core's kinds, as the tool factory makes it.
template <GPTool* (*Create)(IGPToolCache*)>
com_ptr<IPersistStream> make_kind()
{
    GPTool* made = Create(nullptr);
    if (made == nullptr)
        return {};
    com_ptr<IPersistStream> persist;
    persist.attach(static_cast<IPersistStream*>(made));
    return persist;
}

GPTool* create_function_tool(IGPToolCache* owner) { return CreateFunctionTool(owner, nullptr); }
GPTool* create_server_tool(IGPToolCache* owner) { return CreateGPServerTool(owner, nullptr); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::use_library_classes();
    if (size == 0)
        return 0;
    const com_ptr<IStream> stream = stream_over(data + 1, size - 1);
    if (!stream)
        return 0;
    switch (data[0]) {
    case 0: load_objects(stream.get()); break;
    case 1: load_save_load(make_tool_name, stream.get()); break;
    case 2: load_save_load(make_toolbox_name, stream.get()); break;
    case 3: load_save_load(make_tool, stream.get()); break;
    case 4: read_strings(stream.get()); break;
    case 5: load_save_load(make_kind<&create_function_tool>, stream.get()); break;
    case 6: load_save_load(make_kind<&CreateCustomTool>, stream.get()); break;
    case 7: load_save_load(make_kind<&create_server_tool>, stream.get()); break;
    default: break;
    }
    return 0;
}
