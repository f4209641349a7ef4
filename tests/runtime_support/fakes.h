// Small fakes for the tests of this folder: a counted COM object over any interfaces, a
// class registered in the process's class table for the life of a guard, a capture of the
// debugger output, and the clearing of the thread's error state.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com_activation.h"
#include "platform/debug_output.h"
#include "platform/errorinfo.h"
#include "platform/last_error.h"
#include "platform/unknwn.h"

// The workspace-factory operations a fake factory does not use, each E_NOTIMPL; the fake
// writes its own OpenFromFile and get_WorkspaceType.
#define VORN_TEST_FACTORY_STUBS()                                                                               \
    STDMETHODIMP Open(IPropertySet*, HWND, IWorkspace**) override { return E_NOTIMPL; }                         \
    STDMETHODIMP Create(BSTR, BSTR, IPropertySet*, HWND, IWorkspaceNameInfo**) override { return E_NOTIMPL; }   \
    STDMETHODIMP ContainsWorkspace(BSTR, IFileNames*, VARIANT_BOOL*) override { return E_NOTIMPL; }             \
    STDMETHODIMP GetWorkspaceName(BSTR, IFileNames*, IWorkspaceNameInfo**) override { return E_NOTIMPL; }       \
    STDMETHODIMP GetFactoryClassID(IUID**) override { return E_NOTIMPL; }                                       \
    STDMETHODIMP IsWorkspace(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }                                \
    STDMETHODIMP ConnectionPropertiesFromPath(BSTR, IPropertySet**) override { return E_NOTIMPL; }              \
    STDMETHODIMP get_WorkspaceDescription(VARIANT_BOOL, BSTR*) override { return E_NOTIMPL; }                   \
    STDMETHODIMP Copy(IWorkspaceNameInfo*, IWorkspaceNameInfo*, IWorkspaceNameInfo**, VARIANT_BOOL*) override   \
    {                                                                                                           \
        return E_NOTIMPL;                                                                                       \
    }                                                                                                           \
    STDMETHODIMP Move(IWorkspaceNameInfo*, IWorkspaceNameInfo*, VARIANT_BOOL*) override { return E_NOTIMPL; }

// The workspace operations a fake workspace does not use, each E_NOTIMPL.
#define VORN_TEST_WORKSPACE_STUBS()                                                               \
    STDMETHODIMP get_Datasets(LONG, IEnumDataset**) override { return E_NOTIMPL; }                \
    STDMETHODIMP get_IsDirectory(VARIANT_BOOL*) override { return E_NOTIMPL; }                    \
    STDMETHODIMP Exists(VARIANT_BOOL*) override { return E_NOTIMPL; }                             \
    STDMETHODIMP ExecuteStatement(BSTR, VARIANT*) override { return S_FALSE; }

namespace runtime_test {

// Answers IUnknown and each of `Interfaces`; counts its references and deletes itself at 0.
// `alive` counts the instances of all fake objects, so a test can see that none leaked.
inline std::atomic<int> alive{0};

template <class First, class... Rest>
class fake_object : public First, public Rest... {
public:
    fake_object() { ++alive; }

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown)
            *object = static_cast<First*>(this);
        else
            find<First, Rest...>(iid, object);
        if (*object == nullptr)
            return E_NOINTERFACE;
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

    IUnknown* unknown() { return static_cast<First*>(this); }

protected:
    virtual ~fake_object() { --alive; }

private:
    template <class I, class... More>
    void find(REFIID iid, void** object)
    {
        if (iid == uuidof<I>()) {
            *object = static_cast<I*>(this);
            return;
        }
        if constexpr (sizeof...(More) > 0)
            find<More...>(iid, object);
    }

    std::atomic<ULONG> m_references{1};
};

// A class in the process's class table while the guard lives: each CreateInstance makes a
// new object with `make` (one reference, which the factory hands on after the query).
class registered_class {
public:
    registered_class(REFCLSID clsid, std::function<IUnknown*()> make)
    {
        auto* factory = new class_factory(std::move(make));
        CoRegisterClassObject(clsid, factory->unknown(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie);
        factory->Release();
        m_factory = factory;
    }
    ~registered_class() { CoRevokeClassObject(m_cookie); }
    registered_class(const registered_class&) = delete;
    registered_class& operator=(const registered_class&) = delete;

    int created() const { return m_factory->created; }

private:
    struct class_factory final : fake_object<IClassFactory> {
        explicit class_factory(std::function<IUnknown*()> make) : m_make(std::move(make)) {}
        STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
        {
            *object = nullptr;
            if (outer != nullptr)
                return CLASS_E_NOAGGREGATION;
            ++created;
            IUnknown* made = m_make();
            if (made == nullptr)
                return E_OUTOFMEMORY;
            const HRESULT hr = made->QueryInterface(iid, object);
            made->Release();
            return hr;
        }
        STDMETHODIMP LockServer(BOOL) override { return S_OK; }
        std::atomic<int> created{0};
        std::function<IUnknown*()> m_make;
    };

    class_factory* m_factory = nullptr;
    DWORD m_cookie = 0;
};

// Collects what is written to the debugger output while it lives.
class debug_capture {
public:
    debug_capture() : m_previous(set_debug_output_sink(&debug_capture::sink)) { lines().clear(); }
    ~debug_capture() { set_debug_output_sink(m_previous); }
    debug_capture(const debug_capture&) = delete;
    debug_capture& operator=(const debug_capture&) = delete;

    std::vector<std::wstring> taken() const
    {
        std::scoped_lock lock(mutex());
        return lines();
    }

private:
    static void sink(LPCWSTR text)
    {
        std::scoped_lock lock(mutex());
        lines().emplace_back(text);
    }
    static std::vector<std::wstring>& lines()
    {
        static std::vector<std::wstring> captured;
        return captured;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }

    debug_output_sink m_previous;
};

// Empties the thread's pending error info and last error.
inline void clear_error_state()
{
    IErrorInfo* pending = nullptr;
    if (GetErrorInfo(0, &pending) == S_OK && pending != nullptr)
        pending->Release();
    SetLastError(ERROR_SUCCESS);
}

// The thread's pending error info, taken: {description, source}, or empty texts.
struct taken_error {
    bool present = false;
    std::wstring description;
    std::wstring source;
};

inline taken_error take_error_info()
{
    taken_error result;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || info == nullptr)
        return result;
    result.present = true;
    BSTR text = nullptr;
    if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr)
        result.description.assign(text, SysStringLen(text));
    SysFreeString(text);
    text = nullptr;
    if (SUCCEEDED(info->GetSource(&text)) && text != nullptr)
        result.source.assign(text, SysStringLen(text));
    SysFreeString(text);
    info->Release();
    return result;
}

}  // namespace runtime_test
