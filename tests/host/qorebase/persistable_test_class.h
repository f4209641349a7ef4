// A small persistable class for the object-stream tests: it stores a number and a text (a
// negative number is followed by one nested object instead, so that streams can chain
// them), remembers the document version its last Save saw, answers a second interface at another
// address than IPersistStream, and is registered in the process's class table for as long
// as a registration object lives.
#pragma once

#include <atomic>

#include "host/qorebase/Stream.h"
#include "host/qorebase/String.h"
#include "platform/com_activation.h"
#include "platform/objidl.h"
#include "platform/result_macros.h"

inline constexpr CLSID CLSID_PersistableTestClass = guid_from_literal("FFFDEE69-49D7-4BBA-B008-0A12F34C7E50");

COM_INTERFACE(IPersistableTestNumber, "5B0E21C4-7D3A-4F19-8E62-2C9A41D07B35") : public IUnknown
{
    STDMETHOD_(LONG, Number)() = 0;
};

class persistable_test_object final : public IPersistStream {
public:
    LONG number = 0;
    String text;
    bool dirty = true;
    LONG saved_for_version = 0;
    com_ptr<IUnknown> nested;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == uuidof<IPersistableTestNumber>())
            *object = static_cast<IPersistableTestNumber*>(&m_number_face);
        else if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IPersistStream)
            *object = static_cast<IPersistStream*>(this);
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

    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_PersistableTestClass;
        return S_OK;
    }
    STDMETHODIMP IsDirty() override { return dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* stream) override
    {
        RETURN_IF_FAILED(AfStreamRead(stream, &number));
        if (number < 0)
            return LoadObject(nested.put_void(), IID_IUnknown, stream, nullptr);
        return text.Read(stream);
    }
    STDMETHODIMP Save(IStream* stream, BOOL clear_dirty) override
    {
        saved_for_version = AfStreamGetDocumentVersion(stream);
        RETURN_IF_FAILED(AfStreamWrite(stream, number));
        if (number < 0)
            RETURN_IF_FAILED(SaveObject(nested.get(), stream, clear_dirty));
        else
            RETURN_IF_FAILED(text.Write(stream));
        if (clear_dirty)
            dirty = false;
        return S_OK;
    }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

private:
    // The second interface, a part of the object with its own address.
    class number_face final : public IPersistableTestNumber {
    public:
        explicit number_face(persistable_test_object& owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return m_owner.QueryInterface(iid, object); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }
        STDMETHODIMP_(LONG) Number() override { return m_owner.number; }

    private:
        persistable_test_object& m_owner;
    };

    ~persistable_test_object() = default;
    std::atomic<ULONG> m_references{1};
    number_face m_number_face{*this};
};

class persistable_test_factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_references; }
    STDMETHODIMP_(ULONG) Release() override { return --m_references; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* created = new persistable_test_object();
        const HRESULT hr = created->QueryInterface(iid, object);
        created->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::atomic<ULONG> m_references{1};
};

// Registers the test class while it lives.
class persistable_test_registration {
public:
    persistable_test_registration()
    {
        CoRegisterClassObject(CLSID_PersistableTestClass, &m_factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                              &m_cookie);
    }
    ~persistable_test_registration() { CoRevokeClassObject(m_cookie); }
    persistable_test_registration(const persistable_test_registration&) = delete;
    persistable_test_registration& operator=(const persistable_test_registration&) = delete;

private:
    persistable_test_factory m_factory;
    DWORD m_cookie = 0;
};

inline persistable_test_object* make_persistable(LONG number, const String& text)
{
    auto* object = new persistable_test_object();
    object->number = number;
    object->text = text;
    return object;
}
