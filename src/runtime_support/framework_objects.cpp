// Creation of the framework objects tools make for themselves.
#include "runtime_support/framework_objects.h"

#include "host/framework/framework_classes.h"
#include "host/qorebase/Create.h"

namespace {

// Makes framework objects and asks objects for further interfaces through two templates, `create`
// and `query`. The functions outside the namespaces choose a class identifier or pass an object
// on; the interface asked for follows from the out-pointer's type. Both templates null the
// out-pointer before the first step that can fail, so an early return leaves no stale pointer with
// the caller.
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
    // The caller's reference comes from this query; `made` drops the creation's own on return, so
    // a refused interface also releases the new object.
    return made->QueryInterface(object);
}

}  // namespace

HRESULT CreateGPUtilities(IGPUtilities** utilities) { return create(CLSID_GPUtilities, utilities); }
HRESULT CreateGPUtilities2(IGPUtilities2** utilities) { return create(CLSID_GPUtilities, utilities); }
HRESULT CreateGPToolHelper(IGPToolHelper** helper) { return create(CLSID_GPToolHelper, helper); }
HRESULT CreateMessagesObject(IGPMessages** messages) { return create(CLSID_GPMessages, messages); }

namespace {

template <class From, class I>
HRESULT query(From* object, I** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    if (object == nullptr)
        return E_POINTER;
    return object->QueryInterface(result);
}

}  // namespace

HRESULT QueryGPToolHelper2(IGPToolHelper* helper, IGPToolHelper2** second) { return query(helper, second); }
HRESULT QueryStringList(IUnknown* object, IStringArray** list) { return query(object, list); }
HRESULT QueryGPValueExtension(IUnknown* object, IGPValueExtension** value) { return query(object, value); }
