// COM error info: the object that carries a failure's text, and the calling thread's slot
// that holds the latest one.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"

// The getters hand out new BSTRs that the caller frees; a text never set is a null BSTR.
// E_INVALIDARG for a null out-pointer.
COM_INTERFACE(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BD119") : public IUnknown
{
    STDMETHOD(GetGUID)(GUID* guid) = 0;
    STDMETHOD(GetSource)(BSTR* source) = 0;
    STDMETHOD(GetDescription)(BSTR* description) = 0;
    STDMETHOD(GetHelpFile)(BSTR* help_file) = 0;
    STDMETHOD(GetHelpContext)(DWORD* help_context) = 0;
};

// The setters copy the text; a null text clears it.
COM_INTERFACE(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BD119") : public IUnknown
{
    STDMETHOD(SetGUID)(REFGUID guid) = 0;
    STDMETHOD(SetSource)(LPOLESTR source) = 0;
    STDMETHOD(SetDescription)(LPOLESTR description) = 0;
    STDMETHOD(SetHelpFile)(LPOLESTR help_file) = 0;
    STDMETHOD(SetHelpContext)(DWORD help_context) = 0;
};

COM_INTERFACE(ISupportErrorInfo, "DF0B3D60-548F-101B-8E65-08002B2BD119") : public IUnknown
{
    // S_OK when the object's methods of interface `iid` set error info, S_FALSE otherwise.
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID iid) = 0;
};

inline constexpr IID IID_IErrorInfo = uuidof<IErrorInfo>();
inline constexpr IID IID_ICreateErrorInfo = uuidof<ICreateErrorInfo>();
inline constexpr IID IID_ISupportErrorInfo = uuidof<ISupportErrorInfo>();

// A new, empty error object that answers both ICreateErrorInfo and IErrorInfo; the caller
// owns the one reference. E_INVALIDARG for a null `error`, E_OUTOFMEMORY.
HRESULT CreateErrorInfo(ICreateErrorInfo** error);
// Makes `error` the calling thread's error info: the slot adds a reference and releases the
// one it held before; null clears the slot. `reserved` must be 0 (else E_INVALIDARG).
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* error);
// Hands the slot's reference to the caller and empties the slot: S_OK with the object, or
// S_FALSE and null when the slot is empty. `reserved` must be 0 (else E_INVALIDARG).
// The slot releases what it still holds when its thread ends.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** error);
