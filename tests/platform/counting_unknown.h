// A test object that counts its references and the live objects, so that a test can prove
// every reference it handed out was released.
#pragma once

#include "platform/unknwn.h"

class counting_unknown final : public IUnknown {
public:
    // Starts with one reference, the caller's; `live` counts the objects not yet destroyed.
    explicit counting_unknown(int& live) : m_live(live) { ++m_live; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *object = this;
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

    ULONG references() const { return m_references; }

private:
    ~counting_unknown() { --m_live; }

    int& m_live;
    ULONG m_references = 1;
};
