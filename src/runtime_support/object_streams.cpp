// Copying an object through a memory stream; the framework's object stream.
#include "runtime_support/object_streams.h"

#include "host/qorebase/Create.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "com/class_ids.h"
#include "host/framework/bag_codecs.h"
#include "host/framework/class_id.h"
#include "host/framework/framework.h"

namespace {

// Context 23, as callers of the framework pass it.
constexpr DWORD creation_context = CLSCTX_ALL;

// Asks which interfaces the object offers without calling them; `probe` releases what the queries
// return.
bool is_persistable(IUnknown* object)
{
    com_ptr<IUnknown> probe;
    if (SUCCEEDED(object->QueryInterface(IID_IPersistStream, probe.put_void())) && probe)
        return true;
    return SUCCEEDED(object->QueryInterface(uuidof<IPersistVariant>(), probe.put_void())) && probe;
}

}  // namespace

HRESULT CloneThroughStream(IUnknown* object, IUnknown** copy) noexcept
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, copy == nullptr);
        *copy = nullptr;
        // The null test comes first, so a null object is never queried. Variant persistence alone
        // is enough to pass here, but such an object still fails at the save below.
        RETURN_HR_IF(E_INVALIDARG, object == nullptr || !is_persistable(object));
        // Framework objects copy without the bytes when that copy is the stream's own.
        if (framework::copy_as_streamed(object, copy) == S_OK)
            return S_OK;
        com_ptr<IStream> stream;
        RETURN_IF_FAILED(CreateMemoryStream(nullptr, stream.put(), TRUE));
        RETURN_IF_FAILED(SaveObject(object, stream.get(), TRUE));
        // Saving leaves the position behind the last byte written, so the load would find nothing
        // to read without going back to offset 0.
        LARGE_INTEGER start{};
        RETURN_IF_FAILED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
        return LoadObject(reinterpret_cast<void**>(copy), IID_IUnknown, stream.get(), nullptr);
    });
}

void CreateObjectStream(IObjectStream** stream) noexcept
{
    // With no result to return, a null `*stream` is the caller's sole sign of failure, hence it is
    // cleared before the creation is tried.
    if (stream == nullptr)
        return;
    *stream = nullptr;
    com_ptr<IUnknown> object;
    if (FAILED(AfCreateInstance(CLSID_ObjectStream, nullptr, creation_context, IID_IUnknown, object.put_void()))
        || !object)
        return;
    // The result is not checked: a refused query leaves the pointer null, and `object` releases
    // the creation's reference either way.
    object->QueryInterface(IID_IObjectStream, reinterpret_cast<void**>(stream));
}
