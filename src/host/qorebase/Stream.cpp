// Values, strings and objects in streams; document versions; memory streams.
#include "host/qorebase/Stream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "host/framework/DocumentVersion.h"
#include "platform/com_activation.h"
#include "platform/com_memory.h"
#include "platform/errorinfo.h"
#include "platform/result_macros.h"
#include "platform/stream_factory.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

// A string of unknown remaining length is read in pieces of this size.
constexpr ULONG string_piece_size = 64 * 1024;
// A string of at most this many bytes is read without a buffer on the heap.
constexpr std::size_t short_string_bytes = 512;

constexpr std::size_t guid_size = 16;

// How many objects this thread is loading inside one another (LoadObject calls whose Load
// has not returned yet).
thread_local int t_object_depth = 0;

// Counts one level for the lifetime of a scope, so the depth is given back on early returns and
// exceptions too. A missed decrement would lower the bound for all later loads on the thread.
class object_depth_guard {
public:
    object_depth_guard() noexcept { ++t_object_depth; }
    ~object_depth_guard() { --t_object_depth; }
    object_depth_guard(const object_depth_guard&) = delete;
    object_depth_guard& operator=(const object_depth_guard&) = delete;
};

// The failure of a stream whose objects nest deeper than the bound, with its text in the
// thread's error info.
HRESULT nesting_too_deep()
{
    constexpr HRESULT result = HRESULT_FROM_WIN32(ERROR_STACK_OVERFLOW);
    com_ptr<ICreateErrorInfo> info;
    // The error text is an extra: when it cannot be made, the caller still gets the same failure
    // code.
    if (FAILED(CreateErrorInfo(info.put())))
        return result;
    std::wstring source = L"Qorebase";
    std::wstring text = L"The stream's objects are nested more than " + std::to_wstring(max_object_nesting) +
                        L" levels deep";
    info->SetGUID(GUID_NULL);
    info->SetSource(source.data());
    info->SetDescription(text.data());
    if (com_ptr<IErrorInfo> error = info.as<IErrorInfo>())
        SetErrorInfo(0, error.get());
    return result;
}

HRESULT write_exact(IStream* stream, const void* buffer, ULONG size)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr || (buffer == nullptr && size > 0));
    if (size == 0)
        return S_OK;
    // A stream may report success and yet take fewer bytes, so the count is compared as well and a
    // short write becomes STG_E_MEDIUMFULL.
    ULONG written = 0;
    RETURN_IF_FAILED(stream->Write(buffer, size, &written));
    RETURN_HR_IF(STG_E_MEDIUMFULL, written != size);
    return S_OK;
}

HRESULT read_exact(IStream* stream, void* buffer, ULONG size)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr || (buffer == nullptr && size > 0));
    if (size == 0)
        return S_OK;
    // Reading at the end of a stream can succeed with fewer bytes than asked for. Comparing the
    // count turns that into STG_E_READFAULT, so callers never go on with a partly filled buffer.
    ULONG read = 0;
    RETURN_IF_FAILED(stream->Read(buffer, size, &read));
    RETURN_HR_IF(STG_E_READFAULT, read != size);
    return S_OK;
}

template <class U>
HRESULT write_little_endian(IStream* stream, U value)
{
    // Bytes are taken by shifting, so the stored form does not depend on the machine's byte order:
    // 0x12345678 is written as 78 56 34 12.
    std::array<BYTE, sizeof(U)> bytes{};
    for (std::size_t i = 0; i < sizeof(U); ++i)
        bytes[i] = static_cast<BYTE>(value >> (8 * i));
    return write_exact(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
}

template <class U>
HRESULT read_little_endian(IStream* stream, U& value)
{
    std::array<BYTE, sizeof(U)> bytes{};
    RETURN_IF_FAILED(read_exact(stream, bytes.data(), static_cast<ULONG>(bytes.size())));
    // Built up in a local and assigned last, so `value` keeps its old content when the read fails.
    U result = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i)
        result = static_cast<U>(result | static_cast<U>(static_cast<U>(bytes[i]) << (8 * i)));
    value = result;
    return S_OK;
}

HRESULT write_text(IStream* stream, std::wstring_view text)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    return com_guard([&]() -> HRESULT {
        // The stored count is in UTF-16 units, not characters, and no terminator is written: "A"
        // becomes 01 00 00 00 41 00. ReadString relies on this same layout.
        const std::string bytes = text::to_utf16le(text);
        // The count is a uint32 of units and the write takes a ULONG of bytes.
        RETURN_HR_IF(E_INVALIDARG, bytes.size() > 0xFFFFFFFEu);
        RETURN_IF_FAILED(write_little_endian<ULONG>(stream, static_cast<ULONG>(bytes.size() / 2)));
        return write_exact(stream, bytes.data(), static_cast<ULONG>(bytes.size()));
    });
}

// How many bytes the stream holds after its position, when it can say.
bool bytes_left(IStream* stream, ULONGLONG& left)
{
    // Seeking by zero from the current position reports the position without moving it.
    LARGE_INTEGER none{};
    ULARGE_INTEGER position{};
    if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &position)))
        return false;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return false;
    CoTaskMemFree(stat.pwcsName);
    // A position past the end counts as nothing left; the plain unsigned subtraction would wrap
    // round to a huge number.
    left = stat.cbSize.QuadPart > position.QuadPart ? stat.cbSize.QuadPart - position.QuadPart : 0;
    return true;
}

// Reads `size` bytes in pieces, growing the buffer only by what each piece brought.
HRESULT read_in_pieces(IStream* stream, ULONGLONG size, std::string& bytes)
{
    // A size of 150000 is read as 65536, 65536 and 18928 bytes. A false count thus costs at most
    // one piece more than the stream really delivers before read_exact fails.
    while (size > 0) {
        const ULONG piece = static_cast<ULONG>(std::min<ULONGLONG>(size, string_piece_size));
        const std::size_t old = bytes.size();
        bytes.resize(old + piece);
        RETURN_IF_FAILED(read_exact(stream, bytes.data() + old, piece));
        size -= piece;
    }
    return S_OK;
}

// The first three fields are stored low byte first and Data4 in its given order:
// {00112233-4455-6677-8899-AABBCCDDEEFF} begins 33 22 11 00 55 44 77 66 88 99. guid_from_bytes
// must stay its exact inverse, or stored class identifiers would no longer be found.
void guid_to_bytes(const GUID& guid, std::array<BYTE, guid_size>& bytes)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(guid.Data1 >> (8 * i));
    for (std::size_t i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<BYTE>(guid.Data2 >> (8 * i));
        bytes[6 + i] = static_cast<BYTE>(guid.Data3 >> (8 * i));
    }
    std::memcpy(bytes.data() + 8, guid.Data4, 8);
}

GUID guid_from_bytes(const std::array<BYTE, guid_size>& bytes)
{
    GUID guid{};
    for (std::size_t i = 0; i < 4; ++i)
        guid.Data1 |= static_cast<DWORD>(bytes[i]) << (8 * i);
    guid.Data2 = static_cast<WORD>(bytes[4] | (bytes[5] << 8));
    guid.Data3 = static_cast<WORD>(bytes[6] | (bytes[7] << 8));
    std::memcpy(guid.Data4, bytes.data() + 8, 8);
    return guid;
}

}  // namespace

// ---- Values -------------------------------------------------------------------------------

HRESULT AfStreamWrite(IStream* stream, BYTE value) { return write_exact(stream, &value, 1); }

HRESULT AfStreamWrite(IStream* stream, bool value)
{
    // Stored as exactly one byte, 0 or 1, whatever the size of bool; the matching read takes any
    // nonzero byte as true.
    const BYTE byte = value ? 1 : 0;
    return write_exact(stream, &byte, 1);
}

HRESULT AfStreamWrite(IStream* stream, SHORT value)
{
    // Converted to unsigned before the bytes are shifted out, which keeps the bit pattern: -2 is
    // 0xFFFE and is written as FE FF.
    return write_little_endian<USHORT>(stream, static_cast<USHORT>(value));
}

HRESULT AfStreamWrite(IStream* stream, LONG value)
{
    return write_little_endian<ULONG>(stream, static_cast<ULONG>(value));
}

HRESULT AfStreamWrite(IStream* stream, ULONG value) { return write_little_endian<ULONG>(stream, value); }

HRESULT AfStreamWrite(IStream* stream, const void* buffer, ULONG size) { return write_exact(stream, buffer, size); }

HRESULT AfStreamRead(IStream* stream, BYTE* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    // Read into a local first, so the caller's value stays untouched on failure; the other typed
    // reads below do the same.
    BYTE byte = 0;
    RETURN_IF_FAILED(read_exact(stream, &byte, 1));
    *value = byte;
    return S_OK;
}

HRESULT AfStreamRead(IStream* stream, bool* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    BYTE byte = 0;
    RETURN_IF_FAILED(read_exact(stream, &byte, 1));
    *value = byte != 0;
    return S_OK;
}

HRESULT AfStreamRead(IStream* stream, SHORT* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    USHORT bits = 0;
    RETURN_IF_FAILED(read_little_endian(stream, bits));
    *value = static_cast<SHORT>(bits);
    return S_OK;
}

HRESULT AfStreamRead(IStream* stream, LONG* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    ULONG bits = 0;
    RETURN_IF_FAILED(read_little_endian(stream, bits));
    *value = static_cast<LONG>(bits);
    return S_OK;
}

HRESULT AfStreamRead(IStream* stream, ULONG* value)
{
    RETURN_HR_IF(E_POINTER, value == nullptr);
    ULONG bits = 0;
    RETURN_IF_FAILED(read_little_endian(stream, bits));
    *value = bits;
    return S_OK;
}

HRESULT AfStreamRead(IStream* stream, void* buffer, ULONG size) { return read_exact(stream, buffer, size); }

// ---- Strings ------------------------------------------------------------------------------

HRESULT WriteString(IStream* stream, BSTR text)
{
    // The length comes from SysStringLen, so embedded null characters are kept. A null BSTR has
    // length 0 and is stored like an empty string, so the difference between the two is lost in
    // the stream.
    return write_text(stream, std::wstring_view(text == nullptr ? L"" : text, SysStringLen(text)));
}

HRESULT WriteString(IStream* stream, const String& text) { return write_text(stream, text.str()); }

HRESULT ReadString(IStream* stream, BSTR* text)
{
    // The result is cleared before anything can fail, so on failure the caller holds null and has
    // nothing to free.
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    ULONG count = 0;
    RETURN_IF_FAILED(read_little_endian(stream, count));
    return com_guard([&]() -> HRESULT {
        // Widened to 64 bits before doubling: a count of 0x80000000 would wrap to 0 in 32 bits and
        // pass the tests below as an empty string.
        const ULONGLONG size = 2ull * count;
        std::string bytes;
        ULONGLONG left = 0;
        // Streams that cannot seek or report their size are still read; they just lose the early
        // test and rely on the piecewise read.
        const bool known = bytes_left(stream, left);
        // The count may be corrupt: test it before allocating anything for it.
        RETURN_HR_IF(STG_E_READFAULT, known && size > left);
        std::wstring wide;
        // 512 bytes hold 256 units. A count of 0 also comes this way, reads nothing and ends in an
        // allocated empty BSTR, not in null.
        if (size <= short_string_bytes) {
            // Most strings are short: they are read in one piece into the stack.
            std::array<char, short_string_bytes> piece;
            RETURN_IF_FAILED(read_exact(stream, piece.data(), static_cast<ULONG>(size)));
            wide = text::from_utf16le(std::string_view(piece.data(), static_cast<std::size_t>(size)));
        } else {
            // Reserving the whole size is acceptable only here, where it has been checked against
            // what the stream holds.
            if (known)
                bytes.reserve(static_cast<std::size_t>(size));
            RETURN_IF_FAILED(read_in_pieces(stream, size, bytes));
            wide = text::from_utf16le(bytes);
        }
        // The length is that of the converted text, not the stored count, since a surrogate pair
        // may become a single wchar_t. The caller owns the string and frees it with SysFreeString.
        BSTR result = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, result);
        *text = result;
        return S_OK;
    });
}

// ---- Objects ------------------------------------------------------------------------------

HRESULT SaveObject(IUnknown* object, IStream* stream, BOOL clear_dirty)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    std::array<BYTE, guid_size> bytes{};
    // A null object is stored as GUID_NULL alone, which LoadObject reads back as a null object
    // with S_OK.
    if (object == nullptr) {
        guid_to_bytes(GUID_NULL, bytes);
        return write_exact(stream, bytes.data(), guid_size);
    }
    com_ptr<IPersistStream> persist;
    // The interface and the class identifier are obtained before the first write, so an object
    // that cannot be saved this way leaves the stream as it was.
    RETURN_IF_FAILED(object->QueryInterface(uuidof<IPersistStream>(), persist.put_void()));
    RETURN_HR_IF_NULL(E_NOINTERFACE, persist.get());
    CLSID clsid = GUID_NULL;
    RETURN_IF_FAILED(persist->GetClassID(&clsid));
    guid_to_bytes(clsid, bytes);
    RETURN_IF_FAILED(write_exact(stream, bytes.data(), guid_size));
    // The identifier is already in the stream at this point: when Save fails, the stream is left
    // with a partial record.
    return persist->Save(stream, clear_dirty);
}

HRESULT LoadObject(void** object, REFIID iid, IStream* stream, IUnknown* outer)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    std::array<BYTE, guid_size> bytes{};
    RETURN_IF_FAILED(read_exact(stream, bytes.data(), guid_size));
    const CLSID clsid = guid_from_bytes(bytes);
    // Success with a null result: callers must test the pointer as well as the HRESULT.
    if (clsid == GUID_NULL)
        return S_OK;
    // The stored identifiers choose the classes and each Load may load the next object, so
    // the stream decides how deep the calls go: bounded here before anything is created.
    if (t_object_depth >= max_object_nesting)
        return nesting_too_deep();

    com_ptr<IUnknown> created;
    // IUnknown is asked for first because COM allows no other interface when creating an object
    // inside an `outer`; the wanted interface is queried after loading.
    RETURN_IF_FAILED(CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER | CLSCTX_NO_CODE_DOWNLOAD, IID_IUnknown,
                                      created.put_void()));
    RETURN_HR_IF_NULL(E_NOINTERFACE, created.get());
    com_ptr<IPersistStream> persist;
    RETURN_IF_FAILED(created->QueryInterface(uuidof<IPersistStream>(), persist.put_void()));
    RETURN_HR_IF_NULL(E_NOINTERFACE, persist.get());
    {
        // The level is held only while Load runs, so it counts objects nested in one another and
        // not those stored side by side. When Load fails, the guard and the smart pointers undo
        // the depth and release the object.
        object_depth_guard depth;
        RETURN_IF_FAILED(persist->Load(stream));
    }
    persist.reset();
    // The reference already held is handed over as it is. For other interfaces the caller gets the
    // one that QueryInterface adds, and a missing interface is reported only after the object has
    // been read from the stream.
    if (iid == IID_IUnknown) {
        *object = created.detach();
        return S_OK;
    }
    return created->QueryInterface(iid, object);
}

// ---- Document versions --------------------------------------------------------------------

LONG AfStreamGetDocumentVersion(IStream* stream)
{
    if (stream == nullptr)
        return current_document_version;
    // The version travels with the stream object itself, through an interface it may offer. A
    // stream without it is taken to have the current version.
    com_ptr<IDocumentVersion> version;
    if (FAILED(stream->QueryInterface(uuidof<IDocumentVersion>(), version.put_void())) || !version)
        return current_document_version;
    LONG value = current_document_version;
    // On failure the constant is returned and not `value`, which the failed call may have changed.
    if (FAILED(version->get_DocumentVersion(&value)))
        return current_document_version;
    return value;
}

SHORT AfStreamGetSaveVersion(LONG document_version, int count, const SHORT* table)
{
    if (table == nullptr || count < 1)
        return -1;
    const long long last = count - 1;
    // The table's last entry belongs to the current document version and each entry before it to
    // one version earlier. With three entries, the current version gives index 2, the one before
    // it 1, and anything older than the table is held at 0; a newer version gets the last entry.
    // The 64-bit arithmetic keeps extreme version numbers from overflowing.
    const long long index = last - (static_cast<long long>(current_document_version) - document_version);
    return table[std::clamp<long long>(index, 0, last)];
}

// ---- Memory streams -----------------------------------------------------------------------

HRESULT CreateMemoryStream(HGLOBAL data, IStream** stream, BOOL delete_on_release)
{
    // A null `data` makes the stream allocate its own memory. With `delete_on_release`, the final
    // release of the stream frees the handle, so the caller must not free it too.
    return CreateStreamOnHGlobal(data, delete_on_release, stream);
}
