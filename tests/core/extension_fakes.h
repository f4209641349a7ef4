// Fakes of tool extensions for the custom tool and wrapper tests: an extension of the
// current generation with a stream of its own and a class that can be registered, and the
// older generation's extension and factory, which record the operations they are asked.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_test_support.h"
#include "host/framework/framework.h"
#include "host/qorebase/Stream.h"
#include "platform/result_macros.h"

namespace core_test {

inline constexpr CLSID CLSID_FakeExtension = guid_from_literal("8C1D2E3F-4A5B-4C6D-8E9F-A0B1C2D3E4F5");

// An extension whose state is one text; it keeps the helper it is given.
class FakeExtension final : public runtime_test::fake_object<IGPToolExtension, IPersistStream, IClone> {
public:
    explicit FakeExtension(std::wstring data = L"data", bool clonable = true) : data(std::move(data)), clonable(clonable) {}

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object != nullptr && iid == IID_IClone && !clonable) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return fake_object::QueryInterface(iid, object);
    }

    STDMETHODIMP get_Factory(IGPToolExtensionFactory** f) override { *f = nullptr; return S_OK; }
    STDMETHODIMP get_Name(BSTR* n) override { *n = bstr(data).release(); return S_OK; }
    STDMETHODIMP putref_Helper(IUnknown* h) override
    {
        helper = com_ptr<IUnknown>(h);
        helpers.push_back(h != nullptr);
        return S_OK;
    }
    STDMETHODIMP get_KindObject(IUnknown** o) override { *o = nullptr; return S_OK; }
    STDMETHODIMP get_ParameterInfo(IArray** p) override { *p = nullptr; return S_OK; }
    STDMETHODIMP get_IsValid(VARIANT_BOOL* v) override { *v = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP get_HelpFile(BSTR* f) override { *f = nullptr; return S_OK; }
    STDMETHODIMP get_HelpContext(LONG* c) override { *c = 0; return S_OK; }
    STDMETHODIMP get_KindFlag(LONG* f) override { *f = VARIANT_TRUE; return S_OK; }
    STDMETHODIMP GetOutputLayerFile(IGPParameter*, IUnknown** l) override { *l = nullptr; return S_OK; }
    STDMETHODIMP Validate(IArray*, VARIANT_BOOL, IGPEnvironmentManager*, IGPMessages** m) override
    {
        *m = nullptr;
        return S_OK;
    }
    STDMETHODIMP Execute(IArray*, ITrackCancel*, IGPEnvironmentManager*, IGPMessages*) override
    {
        ++executed;
        return S_OK;
    }
    STDMETHODIMP SynchronizeMetadata(IPropertySet*) override { return S_OK; }

    STDMETHODIMP GetClassID(CLSID* c) override { *c = CLSID_FakeExtension; return S_OK; }
    STDMETHODIMP IsDirty() override { return dirty ? S_OK : S_FALSE; }
    STDMETHODIMP Load(IStream* s) override
    {
        unique_bstr text;
        RETURN_IF_FAILED(ReadString(s, text.put()));
        data = wide(text.get());
        return S_OK;
    }
    STDMETHODIMP Save(IStream* s, BOOL) override { return WriteString(s, bstr(data).get()); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return S_OK; }

    STDMETHODIMP Clone(IClone** c) override
    {
        ++clones;
        *c = static_cast<IClone*>(new FakeExtension(data + L" copy"));
        return S_OK;
    }
    STDMETHODIMP Assign(IClone*) override { return E_NOTIMPL; }
    STDMETHODIMP IsEqual(IClone* other, VARIANT_BOOL* equal) override
    {
        com_ptr<IGPToolExtension> extension;
        unique_bstr name;
        *equal = VARIANT_FALSE;
        if (other != nullptr && SUCCEEDED(other->QueryInterface(extension.put())) && SUCCEEDED(extension->get_Name(name.put())))
            *equal = wide(name.get()) == data ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP IsIdentical(IClone*, VARIANT_BOOL*) override { return E_NOTIMPL; }

    IGPToolExtension* extension() { return this; }

    std::wstring data;
    bool clonable;
    bool dirty = false;
    com_ptr<IUnknown> helper;
    // Whether each helper handed over was one (true) or null (false), in order.
    std::vector<bool> helpers;
    int executed = 0;
    int clones = 0;
};

// The class of FakeExtension in the process's class table while the guard lives.
class FakeExtensionClass {
public:
    FakeExtensionClass() : m_class(CLSID_FakeExtension, [] { return (new FakeExtension(L""))->unknown(); }) {}

private:
    runtime_test::registered_class m_class;
};

}  // namespace core_test
