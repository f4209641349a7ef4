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

class GPToolExtensionWrapper final : public vorn::Unknown,
                                     public IGPToolExtension,
                                     public IPersistStream,
                                     public IClone,
                                     public IGPWrapper {
public:
    explicit GPToolExtensionWrapper(IUnknown* outer = nullptr) noexcept : Unknown(outer) {}
    ~GPToolExtensionWrapper() override = default;

    VORN_FORWARD_IUNKNOWN()
    // IGPToolExtension, IPersistStream and IPersist, IClone, IGPWrapper, then the object
    // base.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"GPToolExtensionWrapper"; }
    STDMETHODIMP GetClassID(CLSID* clsid) override;

    // ---- IGPWrapper ----
    STDMETHOD(putref_WrappedObject)(IUnknown* object) override;
    STDMETHOD(get_WrappedObject)(IUnknown** object) override;

    // ---- IGPToolExtension ----
    // The older extension's factory, handed out in a new factory wrapper.
    STDMETHOD(get_Factory)(IGPToolExtensionFactory** factory) override;
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(putref_Helper)(IUnknown* helper) override;
    STDMETHOD(get_KindObject)(IUnknown** object) override;
    STDMETHOD(get_ParameterInfo)(IArray** parameters) override;
    STDMETHOD(get_IsValid)(VARIANT_BOOL* valid) override;
    STDMETHOD(get_HelpFile)(BSTR* file) override;
    STDMETHOD(get_HelpContext)(LONG* context) override;
    STDMETHOD(get_KindFlag)(LONG* flag) override;
    // The older extension answers a VARIANT: an object in it is the layer.
    STDMETHOD(GetOutputLayerFile)(IGPParameter* parameter, IUnknown** layer) override;
    STDMETHOD(Validate)(IArray* parameters, VARIANT_BOOL update, IGPEnvironmentManager* environment,
                        IGPMessages** messages) override;
    STDMETHOD(Execute)(IArray* parameters, ITrackCancel* cancel, IGPEnvironmentManager* environment,
                       IGPMessages* messages) override;
    STDMETHOD(SynchronizeMetadata)(IPropertySet* metadata) override;

    // ---- IPersistStream ----
    // The wrapped extension's own answer when it has one, else S_OK.
    STDMETHOD(IsDirty)() override;
    STDMETHOD(Load)(IStream* stream) override;
    // E_FAIL when the wrapped extension cannot be written.
    STDMETHOD(Save)(IStream* stream, BOOL clear_dirty) override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    // ---- IClone ----
    // A new wrapper sharing the wrapped extension.
    STDMETHOD(Clone)(IClone** clone) override;
    // Takes the source wrapper's wrapped extension; E_FAIL for anything but a wrapper.
    STDMETHOD(Assign)(IClone* source) override;
    // The wrapped extensions' own IClone::IsEqual decides; VARIANT_FALSE when either has
    // none.
    STDMETHOD(IsEqual)(IClone* other, VARIANT_BOOL* equal) override;
    STDMETHOD(IsIdentical)(IClone* other, VARIANT_BOOL* identical) override;

private:
    com_ptr<IGPLegacyToolExtension> m_wrapped;
};
