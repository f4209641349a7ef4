// The tool-extension wrappers: registered classes that adapt tool extensions and their
// factories of the framework's older interface generation (IGPLegacyToolExtension,
// IGPLegacyToolExtensionFactory) to the current IGPToolExtension and
// IGPToolExtensionFactory, so that a custom tool can hold them as its implementation.
//
// Each wrapper holds one wrapped object, set and read through IGPWrapper, and forwards its
// operations to it; the operations whose results are objects wrap those in turn (a factory
// wrapper hands out extension wrappers, an extension wrapper factory wrappers). Every
// forwarded operation answers E_UNEXPECTED while nothing is wrapped; an object of the wrong
// generation given to putref leaves nothing wrapped.
//
// Extension-wrapper stream: int16 version (1; above 1 refused) | the wrapped extension
// (Qorebase SaveObject). Clone shares the wrapped extension; it is not copied.
//
// Apartment-threaded, used on the caller's thread; no locks.
#pragma once

#include "com/Unknown.h"
#include "host/framework/framework.h"
#include "platform/objidl.h"

class GPToolExtensionFactoryWrapper final : public vorn::Unknown, public IGPToolExtensionFactory, public IGPWrapper {
public:
    explicit GPToolExtensionFactoryWrapper(IUnknown* outer = nullptr) noexcept : Unknown(outer) {}
    ~GPToolExtensionFactoryWrapper() override = default;

    VORN_FORWARD_IUNKNOWN()
    // IGPToolExtensionFactory, IGPWrapper, then the object base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPToolExtensionFactoryWrapper"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // ---- IGPWrapper ----
    // Null empties the wrapper; anything else is kept as the older factory it answers (none
    // when it answers none). S_OK.
    STDMETHOD(putref_WrappedObject)(IUnknown* object) override;
    // The wrapped object as IUnknown, or null; S_OK.
    STDMETHOD(get_WrappedObject)(IUnknown** object) override;

    // ---- IGPToolExtensionFactory: 1 to 8 forwarded unchanged ----
    STDMETHOD(get_CLSID)(IUID** clsid) override;
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(get_Alias)(BSTR* alias) override;
    STDMETHOD(get_ExtensionNames)(IStringArray** names) override;
    STDMETHOD(get_DisplayName)(BSTR extension_name, BSTR* display_name) override;
    STDMETHOD(get_Description)(BSTR extension_name, BSTR* text) override;
    STDMETHOD(get_Category)(BSTR extension_name, BSTR* category) override;
    STDMETHOD(get_HelpContext)(BSTR extension_name, LONG* context) override;
    // The older factory makes the extension from the name and kind; a new extension wrapper
    // hands it out; then the older factory takes the helper, the properties and the
    // settings, and the answer to the settings is returned. When the wrapper cannot be
    // made, nothing further is asked of the older factory.
    STDMETHOD(CreateExtension)(BSTR extension_name, LONG kind, IUnknown* helper, IPropertySet* properties,
                               IUnknown* settings, IGPToolExtension** extension) override;
    // `extension` must be a wrapper (IGPWrapper); what it wraps goes to the older factory.
    // E_FAIL otherwise.
    STDMETHOD(ReleaseExtension)(LONG number, IGPToolExtension* extension) override;
    STDMETHOD(Refresh)() override;
    STDMETHOD(StoreExtension)(LONG number, IGPToolExtension* extension) override;

private:
    // The older extension an extension wrapper holds; null for anything else.
    static com_ptr<IGPLegacyToolExtension> Unwrap(IGPToolExtension* extension);

    com_ptr<IGPLegacyToolExtensionFactory> m_wrapped;
};
