// Creation of the framework objects tools make for themselves.
#include "runtime_support/framework_objects.h"

#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"

namespace {

constexpr DWORD create_context = 23;

template <class I>
HRESULT create(REFCLSID clsid, I** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    com_ptr<IUnknown> made;
    const HRESULT hr = AfCreateInstance(clsid, nullptr, create_context, IID_IUnknown, made.put_void());
    if (FAILED(hr))
        return hr;
    if (!made)
        return E_FAIL;
    return made->QueryInterface(object);
}

}  // namespace

HRESULT CreateGPUtilities(IGPUtilities** utilities) { return create(CLSID_GPUtilities, utilities); }
HRESULT CreateGPUtilities2(IGPUtilities2** utilities) { return create(CLSID_GPUtilities, utilities); }
HRESULT CreateGPToolHelper(IGPToolHelper** helper) { return create(CLSID_GPToolHelper, helper); }
HRESULT CreateMessagesObject(IGPMessages** messages) { return create(CLSID_GPMessages, messages); }

HRESULT QueryGPToolHelper2(IGPToolHelper* helper, IGPToolHelper2** second)
{
    if (second == nullptr)
        return E_POINTER;
    *second = nullptr;
    if (helper == nullptr)
        return E_POINTER;
    return helper->QueryInterface(second);
}
