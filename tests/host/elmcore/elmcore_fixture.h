// Concrete classes over Elmcore's bases for the tests, registered in the class table while
// a test runs, as the library's data elements are.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "host/elmcore/DataElement.h"
#include "host/elmcore/DataElementType.h"
#include "host/elmcore/GPName.h"
#include "host/qorebase/Stream.h"
#include "platform/windows.h"

namespace elmcore_test {

// Supplies small concrete classes and the COM plumbing that lets tests make them by class
// identifier. SetUp registers one static Factory per sample class, and create() then goes through
// CoCreateInstance to that factory, which wraps the class in Concrete for reference counting and
// interface lookup. TearDown revokes the registrations by the cookies SetUp collected. The bases
// decide which interfaces exist; Concrete only adds identity and lifetime.
inline constexpr CLSID CLSID_SampleDataset = guid_from_literal("6E0B2D4A-57C1-4B8E-9E2B-1F6C0A7D9B31");
// The sample identifiers differ in their last byte alone, 31 to 35. A new sample class needs a
// value of its own, because the class table finds its factory by this key.
inline constexpr CLSID CLSID_OtherDataset = guid_from_literal("6E0B2D4A-57C1-4B8E-9E2B-1F6C0A7D9B32");
inline constexpr CLSID CLSID_SampleType = guid_from_literal("6E0B2D4A-57C1-4B8E-9E2B-1F6C0A7D9B33");
inline constexpr CLSID CLSID_SampleName = guid_from_literal("6E0B2D4A-57C1-4B8E-9E2B-1F6C0A7D9B34");
inline constexpr CLSID CLSID_Category = guid_from_literal("E41CFD44-5741-4F2B-8ACE-1A49E146D329");
inline constexpr CLSID CLSID_Catalog = guid_from_literal("330553E6-A5FD-11D5-A682-0008C711C8C1");
inline constexpr IID IID_ISampleType = guid_from_literal("6E0B2D4A-57C1-4B8E-9E2B-1F6C0A7D9B35");

// IUnknown over a base that answers through QueryBaseInterface.
template <class Base>
class Concrete final : public Base {
public:
    template <class... Args>
    explicit Concrete(Args&&... args) : Base(std::forward<Args>(args)...)
    {
    }
    // COM identity needs the same pointer for every IUnknown query on an object. It is taken from
    // the IPersist answer, or from IClone for a base without IPersist. QueryBaseInterface does not
    // count, so the reference is added here, and only on success.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = iid == IID_IUnknown ? this->QueryBaseInterface(uuidof<IPersist>()) : this->QueryBaseInterface(iid);
        if (*object == nullptr && iid == IID_IUnknown)
            *object = this->QueryBaseInterface(IID_IClone);
        if (*object == nullptr)
            return E_NOINTERFACE;
        ++m_refs;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The decremented value is kept in a local, since reading m_refs again could see another
        // thread's change, and the object may be gone after the delete.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

private:
    // Starts at 0, so whoever makes the object must take a reference before any query and release
    // pair.
    std::atomic<ULONG> m_refs{0};
};

class SampleDataset : public DEDataset {
public:
    SampleDataset() : DEDataset(L"DESample", CLSID_SampleDataset, CLSID_SampleType, 17) {}
};

// Names the same type class as SampleDataset, while SampleType names only CLSID_SampleDataset as
// its dataset class.
class OtherDataset : public DEDataset {
public:
    OtherDataset() : DEDataset(L"DEOther", CLSID_OtherDataset, CLSID_SampleType, 5) {}
};

class SampleType : public DEDatasetType {
public:
    SampleType()
        : DEDatasetType(L"DESample", L"Sample", data_element_type_help_file, CLSID_SampleType, CLSID_Category,
                        CLSID_SampleDataset, CLSID_Catalog, IID_ISampleType, uuidof<IDEDataset>())
    {
    }
};

// A name whose stream is an int16 version 1 and the name texts.
class SampleName : public GPName {
public:
    SampleName() : GPName(CLSID_SampleName) {}
    STDMETHODIMP Open(IUnknown** object) override
    {
        if (object != nullptr)
            *object = nullptr;
        return E_NOTIMPL;
    }
    // Reads everything into locals and assigns last, so a failed read or a version other than 1
    // leaves the texts and the dirty flag as they were.
    STDMETHODIMP Load(IStream* stream) override
    {
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version != 1);
        name_texts texts;
        RETURN_IF_FAILED(ReadNameTexts(stream, texts));
        AssignNameTexts(std::move(texts));
        SetDirty(false);
        return S_OK;
    }
    // Version first, then texts, in the order Load reads them. The flag is cleared only after both
    // writes succeeded, so a failed save leaves the name marked as changed.
    STDMETHODIMP Save(IStream* stream, BOOL clear_dirty) override
    {
        RETURN_IF_FAILED(AfStreamWrite(stream, static_cast<SHORT>(1)));
        RETURN_IF_FAILED(SaveNameTexts(stream));
        if (clear_dirty)
            SetDirty(false);
        return S_OK;
    }
};

template <class T>
class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // The factory is a static object that is never deleted, so the counts are constants and
    // QueryInterface adds no reference.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        *object = nullptr;
        if (outer != nullptr)
            return CLASS_E_NOAGGREGATION;
        auto* made = new Concrete<T>();
        // Holds the new object during the query. On success the caller's reference remains after
        // Release; if the interface is missing, the count falls from 1 to 0 and the object deletes
        // itself.
        made->AddRef();
        const HRESULT hr = made->QueryInterface(iid, object);
        made->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

// Registers the sample classes for a test.
class ElmcoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_class<SampleDataset>(CLSID_SampleDataset);
        register_class<OtherDataset>(CLSID_OtherDataset);
        register_class<SampleType>(CLSID_SampleType);
        register_class<SampleName>(CLSID_SampleName);
    }
    void TearDown() override
    {
        for (DWORD cookie : m_cookies)
            CoRevokeClassObject(cookie);
    }

    template <class I>
    static com_ptr<I> create(REFCLSID clsid)
    {
        com_ptr<I> object;
        // A failure is recorded but does not end the test, so the caller may get an empty pointer.
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), object.put_void()), S_OK);
        return object;
    }

    static unique_bstr bstr(const wchar_t* text) { return unique_bstr(SysAllocString(text)); }
    static std::wstring text_of(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : std::wstring(); }

private:
    template <class T>
    void register_class(REFCLSID clsid)
    {
        // One factory per class T, static because the class table keeps using its address after
        // this function returns.
        static Factory<T> factory;
        DWORD cookie = 0;
        ASSERT_EQ(CoRegisterClassObject(clsid, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
        // Reached only after a successful registration, so TearDown revokes nothing that was not
        // registered.
        m_cookies.push_back(cookie);
    }

    std::vector<DWORD> m_cookies;
};

}  // namespace elmcore_test
