// Little-endian stream primitives of the framework objects.
#include "host/framework/stream_io.h"

#include <cstring>
#include <vector>

#include "host/framework/property_bag.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"
#include "platform/text.h"

namespace framework {

namespace {

// Byte order comes from shifting, not from copying memory, so the stream form is the same on any
// host. The int16 -2 becomes the bits 0xFFFE and goes out as FE FF.
template <class T>
HRESULT write_le(IStream* stream, T value)
{
    unsigned char bytes[sizeof(T)];
    // Going through the unsigned type makes the right shift fill with zeros, whatever the sign of
    // the value.
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<unsigned char>(bits & 0xFF);
        if constexpr (sizeof(T) > 1)
            bits >>= 8;
    }
    return write_bytes(stream, bytes, sizeof(T));
}

// The inverse of write_le. `value` is assigned only after a full read, so a failed read leaves the
// caller's variable as it was.
template <class T>
HRESULT read_le(IStream* stream, T& value)
{
    unsigned char bytes[sizeof(T)];
    RETURN_IF_FAILED(read_bytes(stream, bytes, sizeof(T)));
    std::make_unsigned_t<T> bits = 0;
    // Walks from the last byte, the most significant, down to the first: FE FF gives 0xFF, then
    // 0xFFFE, which is -2 as an int16.
    for (std::size_t i = sizeof(T); i-- > 0;) {
        if constexpr (sizeof(T) > 1)
            bits <<= 8;
        bits |= bytes[i];
    }
    value = static_cast<T>(bits);
    return S_OK;
}

}  // namespace

HRESULT write_bytes(IStream* stream, const void* data, ULONG size)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    ULONG written = 0;
    RETURN_IF_FAILED(stream->Write(data, size, &written));
    // A stream may report success yet take fewer bytes, so the count decides as well as the
    // HRESULT.
    return written == size ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT read_bytes(IStream* stream, void* data, ULONG size)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    ULONG read = 0;
    RETURN_IF_FAILED(stream->Read(data, size, &read));
    // IStream::Read can succeed with fewer bytes at the end of the stream. On this failure `data`
    // may already be partly overwritten.
    return read == size ? S_OK : E_FAIL;
}

HRESULT write_u8(IStream* stream, std::uint8_t value) { return write_le(stream, value); }
HRESULT write_i16(IStream* stream, std::int16_t value) { return write_le(stream, value); }
HRESULT write_u32(IStream* stream, std::uint32_t value) { return write_le(stream, value); }
HRESULT write_i64(IStream* stream, std::int64_t value) { return write_le(stream, value); }
HRESULT write_f64(IStream* stream, double value)
{
    std::uint64_t bits = 0;
    // Copies the bit pattern, since a cast would convert the number: 1.0 is 0x3FF0000000000000,
    // stored with 3F as its last byte.
    std::memcpy(&bits, &value, sizeof bits);
    return write_le(stream, bits);
}
HRESULT read_u8(IStream* stream, std::uint8_t& value) { return read_le(stream, value); }
HRESULT read_i16(IStream* stream, std::int16_t& value) { return read_le(stream, value); }
HRESULT read_u32(IStream* stream, std::uint32_t& value) { return read_le(stream, value); }
HRESULT read_i64(IStream* stream, std::int64_t& value) { return read_le(stream, value); }
HRESULT read_f64(IStream* stream, double& value)
{
    std::uint64_t bits = 0;
    RETURN_IF_FAILED(read_le(stream, bits));
    std::memcpy(&value, &bits, sizeof value);
    return S_OK;
}

HRESULT write_text(IStream* stream, const std::wstring& text)
{
    const std::string bytes = text::to_utf16le(text);
    // Counted from the encoded bytes, not from text.size(), because a wchar_t of 32 bits can need
    // two units for one character.
    const std::size_t units = bytes.size() / 2;
    RETURN_HR_IF(E_INVALIDARG, units > max_stream_text_units);
    RETURN_IF_FAILED(write_u32(stream, static_cast<std::uint32_t>(units)));
    return write_bytes(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

HRESULT read_text(IStream* stream, std::wstring& text)
{
    std::uint32_t units = 0;
    RETURN_IF_FAILED(read_u32(stream, units));
    RETURN_HR_IF(E_FAIL, units > max_stream_text_units);
    // Read in pieces, so that a corrupt length fails at the end of the stream instead of
    // reserving its size first.
    constexpr std::size_t piece = 1u << 16;
    std::string bytes;
    // Widened before doubling; the limit checked above keeps this at 128 MiB or less.
    std::size_t left = static_cast<std::size_t>(units) * 2;
    while (left > 0) {
        // For 40000 units, 80000 bytes are left: one piece of 65536, then one of 14464.
        const std::size_t n = left < piece ? left : piece;
        const std::size_t at = bytes.size();
        bytes.resize(at + n);
        RETURN_IF_FAILED(read_bytes(stream, bytes.data() + at, static_cast<ULONG>(n)));
        left -= n;
    }
    // Set only once every piece has arrived, so a failed read keeps the caller's old text.
    text = text::from_utf16le(bytes);
    return S_OK;
}

// Sixteen bytes: the three integer fields are little-endian, while Data4 is a byte array and keeps
// its order.
HRESULT write_guid(IStream* stream, const GUID& guid)
{
    RETURN_IF_FAILED(write_u32(stream, guid.Data1));
    RETURN_IF_FAILED(write_le(stream, guid.Data2));
    RETURN_IF_FAILED(write_le(stream, guid.Data3));
    return write_bytes(stream, guid.Data4, sizeof guid.Data4);
}

HRESULT read_guid(IStream* stream, GUID& guid)
{
    // Filled locally so that a stream ending midway never leaves `guid` half replaced.
    GUID g{};
    RETURN_IF_FAILED(read_u32(stream, g.Data1));
    RETURN_IF_FAILED(read_le(stream, g.Data2));
    RETURN_IF_FAILED(read_le(stream, g.Data3));
    RETURN_IF_FAILED(read_bytes(stream, g.Data4, sizeof g.Data4));
    guid = g;
    return S_OK;
}

HRESULT write_object(IStream* stream, IUnknown* object)
{
    if (object == nullptr)
        return write_u8(stream, 0);
    // Lives until the return, so it also spans Save, which may come back here for objects held
    // inside this one.
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    com_ptr<IPersistStream> persist;
    // The interface and class identifier are obtained before the first byte is written, so an
    // object that fails here leaves the stream untouched.
    RETURN_HR_IF(E_FAIL, FAILED(object->QueryInterface(persist.put())));
    CLSID clsid{};
    RETURN_IF_FAILED(persist->GetClassID(&clsid));
    RETURN_IF_FAILED(write_u8(stream, 1));
    RETURN_IF_FAILED(write_guid(stream, clsid));
    // TRUE asks the object to clear its dirty flag along with the save.
    return persist->Save(stream, TRUE);
}

HRESULT read_object(IStream* stream, IUnknown** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    std::uint8_t present = 0;
    RETURN_IF_FAILED(read_u8(stream, present));
    if (present == 0)
        return S_OK;
    // Any marker other than 0 or 1 means the data is not in this form, so reading stops before a
    // class identifier is taken from it.
    RETURN_HR_IF(E_FAIL, present != 1);
    nesting_guard guard;
    RETURN_HR_IF(E_FAIL, !guard.ok());
    CLSID clsid{};
    RETURN_IF_FAILED(read_guid(stream, clsid));
    com_ptr<IPersistStream> persist;
    RETURN_IF_FAILED(create_stored_object(clsid, uuidof<IPersistStream>(), persist.put_void()));
    // If Load fails, `persist` releases the new object and the caller's pointer stays null.
    RETURN_IF_FAILED(persist->Load(stream));
    // Gives the caller its own reference, which outlasts the one `persist` drops on return.
    return persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
}

HRESULT create_stored_object(REFCLSID clsid, REFIID iid, void** object)
{
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, iid, object);
}

}  // namespace framework
