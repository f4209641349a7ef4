// The error object and the per-thread error info slot.
#include "platform/errorinfo.h"

#include <atomic>
#include <new>
#include <utility>

#include "platform/result_macros.h"
#include "platform/unique_any.h"

namespace {

// Filled by the thread that reports a failure and read after the hand-over, so its texts
// are not guarded; only the reference count is shared.
class error_info final : public ICreateErrorInfo, public IErrorInfo {
public:
    // Both bases derive from IUnknown, so the object contains two of them. IID_IUnknown is always
    // answered through ICreateErrorInfo, which keeps the pointer the same whichever interface is
    // asked, as COM identity requires.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        if (iid == IID_IUnknown || iid == IID_ICreateErrorInfo) {
            *object = static_cast<ICreateErrorInfo*>(this);
        } else if (iid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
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

    STDMETHODIMP SetGUID(REFGUID guid) override
    {
        m_guid = guid;
        return S_OK;
    }
    STDMETHODIMP SetSource(LPOLESTR source) override { return store(m_source, source); }
    STDMETHODIMP SetDescription(LPOLESTR description) override { return store(m_description, description); }
    STDMETHODIMP SetHelpFile(LPOLESTR help_file) override { return store(m_help_file, help_file); }
    STDMETHODIMP SetHelpContext(DWORD help_context) override
    {
        m_help_context = help_context;
        return S_OK;
    }

    STDMETHODIMP GetGUID(GUID* guid) override
    {
        RETURN_HR_IF(E_INVALIDARG, guid == nullptr);
        *guid = m_guid;
        return S_OK;
    }
    STDMETHODIMP GetSource(BSTR* source) override { return hand_out(m_source, source); }
    STDMETHODIMP GetDescription(BSTR* description) override { return hand_out(m_description, description); }
    STDMETHODIMP GetHelpFile(BSTR* help_file) override { return hand_out(m_help_file, help_file); }
    STDMETHODIMP GetHelpContext(DWORD* help_context) override
    {
        RETURN_HR_IF(E_INVALIDARG, help_context == nullptr);
        *help_context = m_help_context;
        return S_OK;
    }

private:
    // Private, so the object can be neither put on the stack nor deleted from outside; it ends
    // through Release.
    ~error_info() = default;

    // Copies before touching the field, so a failed allocation keeps the old text. SysAllocString
    // gives null for a null text, which clears the field and is not an error.
    static HRESULT store(unique_bstr& field, LPOLESTR text)
    {
        BSTR copy = SysAllocString(text);
        RETURN_HR_IF(E_OUTOFMEMORY, copy == nullptr && text != nullptr);
        field.reset(copy);
        return S_OK;
    }

    static HRESULT hand_out(const unique_bstr& field, BSTR* out)
    {
        RETURN_HR_IF(E_INVALIDARG, out == nullptr);
        *out = nullptr;
        // A text that was never set is success with a null result, while one set to an empty text
        // gives an empty BSTR.
        if (field.get() == nullptr)
            return S_OK;
        *out = SysAllocStringLen(field.get(), SysStringLen(field.get()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, *out);
        return S_OK;
    }

    // Starts at 1: this is the reference CreateErrorInfo hands to its caller without an AddRef.
    std::atomic<ULONG> m_references{1};
    GUID m_guid = GUID_NULL;
    unique_bstr m_source;
    unique_bstr m_description;
    unique_bstr m_help_file;
    DWORD m_help_context = 0;
};

// Holds one reference; released when the thread ends.
struct error_slot {
    // An owned reference, or null when the slot is empty. Copying is deleted because two slots
    // with the same pointer would release it twice.
    IErrorInfo* held = nullptr;

    error_slot() = default;
    error_slot(const error_slot&) = delete;
    error_slot& operator=(const error_slot&) = delete;
    ~error_slot()
    {
        if (IErrorInfo* error = std::exchange(held, nullptr))
            error->Release();
    }
};

// Each thread has its own slot, so the slot itself needs no lock.
thread_local error_slot t_error_slot;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** error)
{
    RETURN_HR_IF(E_INVALIDARG, error == nullptr);
    *error = new (std::nothrow) error_info;
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, *error);
    return S_OK;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* error)
{
    RETURN_HR_IF(E_INVALIDARG, reserved != 0);
    // Taken before the previous object is released, so setting the object that is already held
    // works: its count goes from 1 to 2 and back to 1, where the other order would destroy it.
    if (error != nullptr)
        error->AddRef();
    // The slot changes before the old object goes, since its release may itself set error info.
    if (IErrorInfo* previous = std::exchange(t_error_slot.held, error))
        previous->Release();
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** error)
{
    RETURN_HR_IF(E_INVALIDARG, error == nullptr);
    *error = nullptr;
    // Checked after *error is cleared and before the slot is touched, so a bad `reserved` gives
    // null and leaves the held error in place.
    RETURN_HR_IF(E_INVALIDARG, reserved != 0);
    *error = std::exchange(t_error_slot.held, nullptr);
    // The reference moved out of the slot without an AddRef, so a second call in a row gives
    // S_FALSE.
    return *error == nullptr ? S_FALSE : S_OK;
}
