// The factory wrapper: the current factory interface over a factory of the older
// generation.
#include "core/GPToolExtensionFactoryWrapper.h"

#include "com/class_ids.h"
#include "host/qorebase/Create.h"
#include "platform/result_macros.h"

namespace {

constexpr DWORD create_context = 23;

}  // namespace

HRESULT GPToolExtensionFactoryWrapper::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr) {
        if (iid == uuidof<IGPToolExtensionFactory>())
            return AnswerInterface(static_cast<IGPToolExtensionFactory*>(this), object);
        if (iid == uuidof<IGPWrapper>())
            return AnswerInterface(static_cast<IGPWrapper*>(this), object);
    }
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT GPToolExtensionFactoryWrapper::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_GPToolExtensionFactoryWrapper;
    return S_OK;
}

STDMETHODIMP GPToolExtensionFactoryWrapper::putref_WrappedObject(IUnknown* object)
{
    com_ptr<IGPLegacyToolExtensionFactory> wrapped;
    if (object != nullptr)
        object->QueryInterface(wrapped.put());
    m_wrapped = std::move(wrapped);
    return S_OK;
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_WrappedObject(IUnknown** object)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    *object = nullptr;
    if (m_wrapped)
        m_wrapped->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
    return S_OK;
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_CLSID(IUID** clsid)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_CLSID(clsid);
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_Name(BSTR* name)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_Name(name);
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_Alias(BSTR* alias)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_Alias(alias);
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_ExtensionNames(IStringArray** names)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_ExtensionNames(names);
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_DisplayName(BSTR extension_name, BSTR* display_name)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_DisplayName(extension_name, display_name);
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_Description(BSTR extension_name, BSTR* text)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_Description(extension_name, text);
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_Category(BSTR extension_name, BSTR* category)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_Category(extension_name, category);
}

STDMETHODIMP GPToolExtensionFactoryWrapper::get_HelpContext(BSTR extension_name, LONG* context)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->get_HelpContext(extension_name, context);
}

STDMETHODIMP GPToolExtensionFactoryWrapper::CreateExtension(BSTR extension_name, LONG kind, IUnknown* helper,
                                                            IPropertySet* properties, IUnknown* settings,
                                                            IGPToolExtension** extension)
{
    return com_guard([&]() -> HRESULT {
        RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
        RETURN_HR_IF(E_POINTER, extension == nullptr);
        *extension = nullptr;
        com_ptr<IGPLegacyToolExtension> created;
        RETURN_IF_FAILED(m_wrapped->CreateExtension(extension_name, kind, created.put()));
        com_ptr<IGPWrapper> wrapper;
        RETURN_IF_FAILED(AfCreateInstance(CLSID_GPToolExtensionWrapper, nullptr, create_context, uuidof<IGPWrapper>(),
                                          wrapper.put_void()));
        RETURN_HR_IF(E_FAIL, !wrapper);
        RETURN_IF_FAILED(wrapper->putref_WrappedObject(created.get()));
        RETURN_IF_FAILED(wrapper->QueryInterface(extension));
        m_wrapped->putref_Helper(helper);
        m_wrapped->putref_Properties(properties);
        return m_wrapped->putref_Settings(settings);
    });
}

com_ptr<IGPLegacyToolExtension> GPToolExtensionFactoryWrapper::Unwrap(IGPToolExtension* extension)
{
    com_ptr<IGPWrapper> wrapper;
    if (extension == nullptr || FAILED(extension->QueryInterface(wrapper.put())))
        return {};
    com_ptr<IUnknown> wrapped;
    if (FAILED(wrapper->get_WrappedObject(wrapped.put())))
        return {};
    return wrapped.as<IGPLegacyToolExtension>();
}

STDMETHODIMP GPToolExtensionFactoryWrapper::ReleaseExtension(LONG number, IGPToolExtension* extension)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    com_ptr<IGPWrapper> wrapper;
    RETURN_HR_IF(E_FAIL, extension == nullptr || FAILED(extension->QueryInterface(wrapper.put())));
    return m_wrapped->ReleaseExtension(number, Unwrap(extension).get());
}

STDMETHODIMP GPToolExtensionFactoryWrapper::Refresh()
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    return m_wrapped->Refresh();
}

STDMETHODIMP GPToolExtensionFactoryWrapper::StoreExtension(LONG number, IGPToolExtension* extension)
{
    RETURN_HR_IF(E_UNEXPECTED, !m_wrapped);
    com_ptr<IGPWrapper> wrapper;
    RETURN_HR_IF(E_FAIL, extension == nullptr || FAILED(extension->QueryInterface(wrapper.put())));
    return m_wrapped->StoreExtension(number, Unwrap(extension).get());
}
