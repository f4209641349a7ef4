// Making the outside Python hosts.
#include "runtime_support/python_hosts.h"

#include "host/qorebase/Create.h"
#include "platform/result_macros.h"

namespace {

constexpr DWORD creation_context = 23;

// The creation reference stays in made and is dropped on return, so the caller holds only the
// reference that QueryInterface added; if that query fails, the new object goes away with made.
template <class I>
HRESULT create(REFCLSID clsid, I** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    com_ptr<IUnknown> made;
    const HRESULT hr = AfCreateInstance(clsid, nullptr, creation_context, IID_IUnknown, made.put_void());
    if (FAILED(hr))
        return hr;
    // Without this check a success code with no object would lead to a call through null on the
    // next line.
    RETURN_HR_IF(E_FAIL, !made);
    return made->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(object));
}

}  // namespace

HRESULT CreatePythonHostProvider(IGPPythonHostProvider** provider) { return create(CLSID_GPPythonHostProvider, provider); }

HRESULT CreatePythonToolRunner(IGPPythonToolRunner** runner) { return create(CLSID_GPPythonToolRunner, runner); }

HRESULT CreatePythonToolboxHost(IGPPythonToolboxHost** host) { return create(CLSID_GPPythonToolboxHost, host); }

HRESULT CreateScriptRunner(IGPScriptRunner** runner) { return create(CLSID_GPScriptRunner, runner); }

HRESULT CreateInProcessExecutor(IGPInProcessExecutor** executor) { return create(CLSID_GPInProcessExecutor, executor); }

HRESULT CreatePythonHost(IGPPythonHost** host)
{
    RETURN_HR_IF(E_POINTER, host == nullptr);
    *host = nullptr;
    com_ptr<IGPPythonHostProvider> provider;
    // S_FALSE passes SUCCEEDED, so a caller has to test for S_OK or look at the pointer to know
    // that it has a host.
    if (FAILED(CreatePythonHostProvider(provider.put())))
        return S_FALSE;
    // A host handed out along with a failure code is released here, so S_FALSE always comes with
    // null.
    if (FAILED(provider->GetHost(host)) || *host == nullptr) {
        if (*host != nullptr) {
            (*host)->Release();
            *host = nullptr;
        }
        return S_FALSE;
    }
    return S_OK;
}
