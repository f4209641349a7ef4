// The extension wrapper: the current extension interface over an extension of the older
// generation, with its stream and cloning.
#include "core/GPToolExtensionWrapper.h"

#include "com/class_ids.h"
#include "host/qorebase/Create.h"
#include "host/qorebase/Stream.h"
#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

constexpr DWORD create_context = 23;
constexpr SHORT stream_version = 1;

// The object a wrapper (IGPWrapper) wraps; null for anything else. `hr` gets the failure of
// asking it.
com_ptr<IUnknown> wrapped_of(IUnknown* object, HRESULT& hr)
{
    hr = E_FAIL;
    com_ptr<IGPWrapper> wrapper;
    if (object == nullptr || FAILED(object->QueryInterface(wrapper.put())))
        return {};
    com_ptr<IUnknown> wrapped;
    hr = wrapper->get_WrappedObject(wrapped.put());
    return wrapped;
}

}  // namespace

HRESULT GPToolExtensionWrapper::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IGPToolExtension>())
            return AnswerInterface(static_cast<IGPToolExtension*>(this), object);
        if (iid == IID_IPersistStream || iid == IID_IPersist)
            return AnswerInterface(static_cast<IPersistStream*>(this), object);
        if (iid == IID_IClone)
            return AnswerInterface(static_cast<IClone*>(this), object);
        if (iid == uuidof<IGPWrapper>())
            return AnswerInterface(static_cast<IGPWrapper*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP GPToolExtensionWrapper::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPToolExtensionWrapper;
    return S_OK;
}

// ---- IGPWrapper ---------------------------------------------------------------------------------

STDMETHODIMP GPToolExtensionWrapper::putref_WrappedObject(IUnknown* object)
{
    com_ptr<IGPLegacyToolExtension> wrapped;
    if (object != nullptr)
        object->QueryInterface(wrapped.put());
    m_wrapped = std::move(wrapped);
    return S_OK;
}

STDMETHODIMP GPToolExtensionWrapper::get_WrappedObject(IUnknown** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    if (m_wrapped)
        m_wrapped->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    return S_OK;
}

// ---- IGPToolExtension ---------------------------------------------------------------------------

STDMETHODIMP GPToolExtensionWrapper::get_Factory(IGPToolExtensionFactory** factory)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
        RETURN_HR_IF(E_POINTER, factory == nullptr);
        *factory = nullptr;
        com_ptr<IGPLegacyToolExtensionFactory> legacy;
        const HRESULT hr = m_wrapped->get_Factory(legacy.put());
        if (!legacy)
            return hr;
        com_ptr<IGPWrapper> wrapper;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_GPToolExtensionFactoryWrapper, nullptr, create_context, uuidof<IGPWrapper>(),
                                          wrapper.put_void()));
        RETURN_HR_IF(E_FAIL, !wrapper);
        RETURN_IF_FAILED(wrapper->putref_WrappedObject(legacy.get()));
        return wrapper->QueryInterface(factory);
    });
}

STDMETHODIMP GPToolExtensionWrapper::get_Name(BSTR* name)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_Name(name);
}

STDMETHODIMP GPToolExtensionWrapper::putref_Helper(IUnknown* helper)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->putref_Helper(helper);
}

STDMETHODIMP GPToolExtensionWrapper::get_KindObject(IUnknown** object)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_KindObject(object);
}

STDMETHODIMP GPToolExtensionWrapper::get_ParameterInfo(IArray** parameters)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_ParameterInfo(parameters);
}

STDMETHODIMP GPToolExtensionWrapper::get_IsValid(VARIANT_BOOL* valid)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_IsValid(valid);
}

STDMETHODIMP GPToolExtensionWrapper::get_HelpFile(BSTR* file)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_HelpFile(file);
}

STDMETHODIMP GPToolExtensionWrapper::get_HelpContext(LONG* context)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_HelpContext(context);
}

STDMETHODIMP GPToolExtensionWrapper::get_KindFlag(LONG* flag)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_KindFlag(flag);
}

STDMETHODIMP GPToolExtensionWrapper::GetOutputLayerFile(IGPParameter* parameter, IUnknown** layer)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, layer == nullptr);
        *layer = nullptr;
        RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
        unique_variant answer;
        const HRESULT hr = m_wrapped->GetOutputLayerFile(parameter, answer.get());
        if (SUCCEEDED(hr) && answer.get()->vt == VT_UNKNOWN && answer.get()->punkVal != nullptr) {
            *layer = answer.get()->punkVal;
            (*layer)->AddRef();
        }
        return hr;
    });
}

STDMETHODIMP GPToolExtensionWrapper::Validate(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                                              IGPMessages** messages)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->Validate(parameters, update, environment, messages);
}

STDMETHODIMP GPToolExtensionWrapper::Execute(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                                             IGPMessages* messages)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->Execute(parameters, cancel, environment, messages);
}

STDMETHODIMP GPToolExtensionWrapper::SynchronizeMetadata(IPropertySet* metadata)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->SynchronizeMetadata(metadata);
}

// ---- IPersistStream -------------------------------------------------------------------------------

STDMETHODIMP GPToolExtensionWrapper::IsDirty()
{
    if (com_ptr<IPersistStream> persist = m_wrapped.as<IPersistStream>())
        return persist->IsDirty();
    return S_OK;
}

STDMETHODIMP GPToolExtensionWrapper::Load(IStream* stream)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        SHORT version = 0;
        RETURN_IF_FAILED(AfStreamRead(stream, &version));
        RETURN_HR_IF(E_FAIL, version > stream_version);
        com_ptr<IUnknown> loaded;
        RETURN_IF_FAILED(LoadObject(loaded.put_void(), IID_IUnknown, stream, nullptr));
        m_wrapped = loaded.as<IGPLegacyToolExtension>();
        return S_OK;
    });
}

STDMETHODIMP GPToolExtensionWrapper::Save(IStream* stream, BOOL clear_dirty)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    RETURN_IF_FAILED(AfStreamWrite(stream, stream_version));
    RETURN_HR_IF(E_FAIL, FAILED(SaveObject(m_wrapped.get(), stream, clear_dirty)));
    return S_OK;
}

STDMETHODIMP GPToolExtensionWrapper::GetSizeMax(ULARGE_INTEGER*) { return S_OK; }

// ---- IClone -----------------------------------------------------------------------------------------

STDMETHODIMP GPToolExtensionWrapper::Clone(IClone** clone)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_POINTER, clone == nullptr);
        *clone = nullptr;
        com_ptr<IGPWrapper> copy;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_GPToolExtensionWrapper, nullptr, create_context, uuidof<IGPWrapper>(),
                                          copy.put_void()));
        RETURN_HR_IF(E_FAIL, !copy);
        RETURN_IF_FAILED(copy->putref_WrappedObject(m_wrapped.get()));
        return copy->QueryInterface(clone);
    });
}

STDMETHODIMP GPToolExtensionWrapper::Assign(IClone* source)
{
    HRESULT hr = E_FAIL;
    com_ptr<IUnknown> wrapped = wrapped_of(source, hr);
    RETURN_IF_FAILED(hr);
    m_wrapped = wrapped.as<IGPLegacyToolExtension>();
    return S_OK;
}

STDMETHODIMP GPToolExtensionWrapper::IsEqual(IClone* other, VARIANT_BOOL* equal)
{
    RETURN_HR_IF(E_POINTER, equal == nullptr);
    *equal = VARIANT_FALSE;
    HRESULT hr = E_FAIL;
    com_ptr<IUnknown> theirs = wrapped_of(other, hr);
    if (FAILED(hr))
        return S_OK;
    com_ptr<IClone> mine = m_wrapped.as<IClone>();
    com_ptr<IClone> their_clone = theirs.as<IClone>();
    if (mine && their_clone) {
        VARIANT_BOOL same = VARIANT_FALSE;
        if (SUCCEEDED(mine->IsEqual(their_clone.get(), &same)))
            *equal = same;
    }
    return S_OK;
}

STDMETHODIMP GPToolExtensionWrapper::IsIdentical(IClone* other, VARIANT_BOOL* identical)
{
    RETURN_HR_IF(E_POINTER, identical == nullptr);
    com_ptr<IUnknown> mine;
    com_ptr<IUnknown> theirs;
    static_cast<IClone*>(this)->QueryInterface(IID_IUnknown, mine.put_void());
    if (other != nullptr)
        other->QueryInterface(IID_IUnknown, theirs.put_void());
    *identical = mine.get() == theirs.get() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}
