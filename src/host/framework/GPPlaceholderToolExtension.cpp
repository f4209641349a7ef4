// The placeholder tool extension: what a custom tool holds when the class of its stored
// extension is not in the process. It is loaded from the stream in which Qorebase's
// LoadObject has just read (and failed to make) the extension's class identity, takes that
// identity from the 16 bytes before the stream position and every byte after it, and gives
// both back unchanged: SaveObject of the placeholder writes the original class identity
// (its GetClassID) and then the original bytes, so the extension loads again wherever its
// class is installed. As an extension it has no parameters and cannot validate or run.
#include <atomic>
#include <cstring>
#include <vector>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/toolbox_interfaces.h"
#include "host/qorebase/Stream.h"
#include "platform/com_memory.h"
#include "platform/result_macros.h"

namespace framework {

namespace {

constexpr ULONG identity_size = 16;
constexpr ULONG piece_size = 64 * 1024;
// What the placeholder keeps of one extension's bytes; a memory blob stream holds no more.
constexpr std::uint64_t max_kept_bytes = 0xFFFFFFFFull;

GUID guid_from(const BYTE* bytes)
{
    GUID guid{};
    for (int i = 0; i < 4; ++i)
        guid.Data1 |= static_cast<DWORD>(bytes[i]) << (8 * i);
    guid.Data2 = static_cast<WORD>(bytes[4] | (bytes[5] << 8));
    guid.Data3 = static_cast<WORD>(bytes[6] | (bytes[7] << 8));
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}

class GPPlaceholderToolExtension final : public IGPToolExtension, public IPersistStream, public IClone {
public:
    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        if (iid == IID_IUnknown || iid == uuidof<IGPToolExtension>())
            *object = static_cast<IGPToolExtension*>(this);
        else if (iid == IID_IPersist || iid == IID_IPersistStream)
            *object = static_cast<IPersistStream*>(this);
        else if (iid == IID_IClone)
            *object = static_cast<IClone*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    // IGPToolExtension
    STDMETHOD(get_Factory)(IGPToolExtensionFactory** factory) override { return none(factory); }
    STDMETHOD(get_Name)(BSTR* name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = SysAllocString(L"");
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(putref_Helper)(IUnknown*) override { return S_OK; }
    STDMETHOD(get_KindObject)(IUnknown** object) override { return none(object); }
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override { return none(parameters); }
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override
    {
        RETURN_HR_IF(E_POINTER, valid == nullptr);
        *valid = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(get_HelpFile)(BSTR* file) override { return get_Name(file); }
    STDMETHOD(get_HelpContext)(LONG* context) override
    {
        RETURN_HR_IF(E_POINTER, context == nullptr);
        *context = 0;
        return S_OK;
    }
    STDMETHOD(get_KindFlag)(LONG* flag) override { return get_HelpContext(flag); }
    STDMETHOD(GetOutputLayerFile)(IGPParameter*, IUnknown** layer) override
    {
        RETURN_IF_FAILED(none(layer));
        return S_FALSE;
    }
    // The extension's class is not in the process: it cannot say anything of the values.
    STDMETHOD(Validate)(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** messages) override
    {
        RETURN_IF_FAILED(none(messages));
        return REGDB_E_CLASSNOTREG;
    }
    STDMETHOD(Execute)(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override { return REGDB_E_CLASSNOTREG; }
    STDMETHOD(SynchronizeMetadata)(IPropertySet*) override { return S_OK; }

    // IPersistStream
    STDMETHOD(GetClassID)(CLSID* clsid) override
    {
        RETURN_HR_IF(E_POINTER, clsid == nullptr);
        *clsid = m_stored_class == GUID_NULL ? CLSID_GPPlaceholderToolExtension : m_stored_class;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return S_FALSE; }
    STDMETHOD(Load)(IStream* stream) override
    {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        return com_guard([&]() -> HRESULT {
            CLSID stored = GUID_NULL;
            LARGE_INTEGER none{};
            ULARGE_INTEGER position{};
            if (SUCCEEDED(stream->Seek(none, STREAM_SEEK_CUR, &position)) && position.QuadPart >= identity_size) {
                LARGE_INTEGER back{};
                back.QuadPart = -static_cast<LONGLONG>(identity_size);
                BYTE identity[identity_size] = {};
                RETURN_IF_FAILED(stream->Seek(back, STREAM_SEEK_CUR, nullptr));
                RETURN_IF_FAILED(AfStreamRead(stream, identity, identity_size));
                stored = guid_from(identity);
            }
            // The rest of the stream, read in pieces so that memory follows the bytes that
            // are really there.
            std::vector<BYTE> bytes;
            for (;;) {
                const std::size_t old = bytes.size();
                RETURN_HR_IF(E_FAIL, old + piece_size > max_kept_bytes);
                bytes.resize(old + piece_size);
                ULONG read = 0;
                RETURN_IF_FAILED(stream->Read(bytes.data() + old, piece_size, &read));
                bytes.resize(old + read);
                if (read < piece_size)
                    break;
            }
            m_stored_class = stored;
            m_bytes = std::move(bytes);
            return S_OK;
        });
    }
    STDMETHOD(Save)(IStream* stream, BOOL) override
    {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        return AfStreamWrite(stream, m_bytes.data(), static_cast<ULONG>(m_bytes.size()));
    }
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override
    {
        RETURN_HR_IF(E_POINTER, size == nullptr);
        size->QuadPart = m_bytes.size();
        return S_OK;
    }

    // IClone: a copy keeps the same identity and bytes; placeholders are equal when both are.
    STDMETHOD(Clone)(IClone** clone) override
    {
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        return com_guard([&]() -> HRESULT {
            auto* copy = new GPPlaceholderToolExtension();
            copy->m_stored_class = m_stored_class;
            copy->m_bytes = m_bytes;
            copy->AddRef();
            *clone = static_cast<IClone*>(copy);
            return S_OK;
        });
    }
    STDMETHOD(Assign)(IClone* source) override
    {
        auto* other = placeholder(source);
        RETURN_HR_IF(E_INVALIDARG, other == nullptr);
        return com_guard([&] {
            m_bytes = other->m_bytes;
            m_stored_class = other->m_stored_class;
            return S_OK;
        });
    }
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override
    {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        auto* placeholder_other = placeholder(other);
        *equal = placeholder_other != nullptr && placeholder_other->m_stored_class == m_stored_class &&
                         placeholder_other->m_bytes == m_bytes
                     ? VARIANT_TRUE
                     : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override
    {
        RETURN_HR_IF(E_POINTER, identical == nullptr);
        com_ptr<IUnknown> identity;
        *identical = other != nullptr && SUCCEEDED(other->QueryInterface(IID_IUnknown, identity.put_void())) &&
                             identity.get() == static_cast<IGPToolExtension*>(this)
                         ? VARIANT_TRUE
                         : VARIANT_FALSE;
        return S_OK;
    }

private:
    template <class I>
    static HRESULT none(I** out)
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        return S_OK;
    }

    // The other object when it is a placeholder too, else null. Its class identity cannot
    // tell (a placeholder answers the identity it stands in for), so the object itself does.
    static GPPlaceholderToolExtension* placeholder(IClone* other)
    {
        if (other == nullptr)
            return nullptr;
        com_ptr<IGPToolExtension> extension;
        if (FAILED(other->QueryInterface(extension.put())))
            return nullptr;
        return dynamic_cast<GPPlaceholderToolExtension*>(extension.get());
    }

    std::atomic<ULONG> m_refs{0};
    CLSID m_stored_class = GUID_NULL;
    std::vector<BYTE> m_bytes;
};

const class_registrar registrar(CLSID_GPPlaceholderToolExtension, [](REFIID iid, void** object) -> HRESULT {
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    auto* made = new GPPlaceholderToolExtension();
    made->AddRef();
    const HRESULT hr = made->QueryInterface(iid, object);
    made->Release();
    return hr;
});

}  // namespace

}  // namespace framework
