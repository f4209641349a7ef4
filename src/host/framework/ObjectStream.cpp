// The object stream class and its registration in the process's class table.
#include "host/framework/ObjectStream.h"

#include <atomic>
#include <new>

#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/result_macros.h"

namespace {

class ObjectStream final : public IObjectStream, public IDocumentVersion {
public:
    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream || iid == IID_IObjectStream)
            *object = static_cast<IObjectStream*>(this);
        else if (iid == IID_IDocumentVersion)
            *object = static_cast<IDocumentVersion*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

    // ISequentialStream and IStream: the attached stream's.
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        if (read != nullptr)
            *read = 0;
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->Read(buffer, size, read);
    }
    STDMETHODIMP Write(const void* buffer, ULONG size, ULONG* written) override
    {
        if (written != nullptr)
            *written = 0;
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->Write(buffer, size, written);
    }
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->Seek(move, origin, new_position);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER new_size) override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->SetSize(new_size);
    }
    STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER size, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->CopyTo(target, size, read, written);
    }
    STDMETHODIMP Commit(DWORD flags) override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->Commit(flags);
    }
    STDMETHODIMP Revert() override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->Revert();
    }
    STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lock_type) override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->LockRegion(offset, size, lock_type);
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD lock_type) override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->UnlockRegion(offset, size, lock_type);
    }
    STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return m_stream->Stat(stat, flags);
    }
    // A clone of the attached stream would not carry the document version.
    STDMETHODIMP Clone(IStream** clone) override
    {
        if (clone != nullptr)
            *clone = nullptr;
        return E_NOTIMPL;
    }

    // IObjectStream
    STDMETHODIMP get_Stream(IStream** stream) override { return m_stream.copy_to(stream); }
    STDMETHODIMP putref_Stream(IStream* stream) override
    {
        m_stream = com_ptr<IStream>(stream);
        return S_OK;
    }
    STDMETHODIMP SaveObject(IUnknown* object) override
    {
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        // Through this object, so that the saved object sees the document version.
        return ::SaveObject(object, static_cast<IObjectStream*>(this), TRUE);
    }
    STDMETHODIMP LoadObject(REFIID iid, IUnknown* outer, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, !m_stream);
        return ::LoadObject(object, iid, static_cast<IObjectStream*>(this), outer);
    }

    // IDocumentVersion
    STDMETHODIMP put_DocumentVersion(LONG version) override
    {
        m_version = version;
        return S_OK;
    }
    STDMETHODIMP get_DocumentVersion(LONG* version) override
    {
        RETURN_HR_IF(E_POINTER, version == nullptr);
        *version = m_version;
        return S_OK;
    }

private:
    ~ObjectStream() = default;

    std::atomic<ULONG> m_references{1};
    com_ptr<IStream> m_stream;
    LONG m_version = current_document_version;
};

// The class object lives as long as the library; references to it change nothing.
class ObjectStreamFactory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(CLASS_E_NOAGGREGATION, outer != nullptr);
        auto* stream = new (std::nothrow) ObjectStream();
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, stream);
        const HRESULT hr = stream->QueryInterface(iid, object);
        stream->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

ObjectStreamFactory g_factory;

HRESULT provide_class_object(REFCLSID clsid, REFIID iid, LPVOID* object)
{
    RETURN_HR_IF(E_INVALIDARG, object == nullptr);
    *object = nullptr;
    RETURN_HR_IF(CLASS_E_CLASSNOTAVAILABLE, clsid != CLSID_ObjectStream);
    return g_factory.QueryInterface(iid, object);
}

// Registers the class while the library is loaded.
class registration {
public:
    registration() { register_class_provider(&provide_class_object, &m_cookie); }
    ~registration()
    {
        if (m_cookie != 0)
            revoke_class_provider(m_cookie);
    }
    registration(const registration&) = delete;
    registration& operator=(const registration&) = delete;

private:
    DWORD m_cookie = 0;
};

const registration g_registration;

}  // namespace
