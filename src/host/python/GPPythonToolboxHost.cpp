// The toolbox host and the objects it hands out for toolboxes and tool classes.
#include <string>
#include <vector>

#include "host/framework/framework_classes.h"
#include "host/framework/system_interfaces.h"
#include "host/python/python_classes.h"
#include "host/python/python_runtime.h"
#include "platform/atl/atlcom.h"
#include "platform/com_activation.h"
#include "platform/errorinfo.h"
#include "platform/oleauto.h"
#include "platform/unique_any.h"

namespace python_host {

namespace {

// An error info that also answers IStringArray with its description as the one text.
class ListedError : public CComObjectRootEx<CComMultiThreadModel>, public IErrorInfo, public IStringArray {
public:
    BEGIN_COM_MAP(ListedError)
        COM_INTERFACE_ENTRY(IErrorInfo)
        COM_INTERFACE_ENTRY(IStringArray)
    END_COM_MAP()

    std::vector<std::wstring> m_texts;

    STDMETHOD(GetGUID)(GUID* guid) override
    {
        RETURN_HR_IF(E_INVALIDARG, guid == nullptr);
        *guid = GUID{};
        return S_OK;
    }
    STDMETHOD(GetSource)(BSTR* source) override
    {
        RETURN_HR_IF(E_INVALIDARG, source == nullptr);
        *source = nullptr;
        return S_OK;
    }
    STDMETHOD(GetDescription)(BSTR* description) override
    {
        RETURN_HR_IF(E_INVALIDARG, description == nullptr);
        // An empty list still yields a description, an empty BSTR rather than an error. With the
        // texts "a" and "b" the description is "a", while get_Count gives 2.
        return copy_text(m_texts.empty() ? std::wstring() : m_texts.front(), description);
    }
    STDMETHOD(GetHelpFile)(BSTR* file) override
    {
        RETURN_HR_IF(E_INVALIDARG, file == nullptr);
        *file = nullptr;
        return S_OK;
    }
    STDMETHOD(GetHelpContext)(DWORD* context) override
    {
        RETURN_HR_IF(E_INVALIDARG, context == nullptr);
        *context = 0;
        return S_OK;
    }
    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = static_cast<LONG>(m_texts.size());
        return S_OK;
    }
    STDMETHOD(get_Element)(LONG index, BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        // The out pointer is already null here, so a refused index leaves nothing to free. With
        // two texts the indexes 0 and 1 pass, and -1 and 2 give E_INVALIDARG.
        RETURN_HR_IF(E_INVALIDARG, index < 0 || static_cast<std::size_t>(index) >= m_texts.size());
        return copy_text(m_texts[static_cast<std::size_t>(index)], text);
    }
    // The list is read-only to callers; set_error_list fills m_texts directly before it publishes
    // the object.
    STDMETHOD(Add)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(RemoveAll)() override { return E_NOTIMPL; }
};

// A string list of the framework for a list or tuple: each item's class name, or the item
// itself when it is a text.
HRESULT string_list(PyObject* sequence, VARIANT* value)
{
    com_ptr<IStringArray> list;
    RETURN_IF_FAILED(CoCreateInstance(CLSID_StrArray, nullptr, CLSCTX_INPROC_SERVER, uuidof<IStringArray>(),
                                      list.put_void()));
    py_ref items(PySequence_Fast(sequence, "a list"));
    // S_FALSE leaves the VARIANT as ReadAttribute initialised it, VT_EMPTY, and the Python error
    // must not stay pending for the next call.
    if (!items) {
        PyErr_Clear();
        return S_FALSE;
    }
    const Py_ssize_t count = PySequence_Fast_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
        // This is a borrowed reference, kept alive by `items`, so it must not be released here.
        PyObject* item = PySequence_Fast_GET_ITEM(items.get(), i);
        std::wstring text;
        // The order matters: a str is taken as it is, then `__name__` is tried, and text_of is the
        // last resort for an item with neither. A list holding the class Clip and the str "Other"
        // becomes "Clip", "Other".
        if (!from_python(item, text)) {
            py_ref name(PyObject_GetAttrString(item, "__name__"));
            if (!name || !from_python(name.get(), text)) {
                PyErr_Clear();
                text = text_of(item);
            }
        }
        unique_bstr bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
        RETURN_IF_FAILED(list->Add(bstr.get()));
    }
    // The VARIANT is written only once all items are in, so a failed Add returns with it still
    // VT_EMPTY. The detached reference then belongs to the caller, who releases it by clearing the
    // VARIANT.
    value->vt = VT_UNKNOWN;
    value->punkVal = list.as<IUnknown>().detach();
    return S_OK;
}

// What the host hands out for a toolbox or a tool class, or, after a failed load, an object
// that answers only "errmsg".
class PythonObject : public CComObjectRootEx<CComMultiThreadModel>, public IGPPythonObject {
public:
    BEGIN_COM_MAP(PythonObject)
        COM_INTERFACE_ENTRY(IGPPythonObject)
    END_COM_MAP()

    py_ref m_object;
    // ReadAttribute answers "pathname" from this when m_is_toolbox is set and the Python object
    // has no such attribute.
    std::wstring m_path;
    bool m_is_toolbox = false;
    // Set by LoadToolbox when it has no instance to wrap; m_object is then null and m_error holds
    // the text for "errmsg".
    bool m_is_error = false;
    std::wstring m_error;

    STDMETHOD(ReadAttribute)(BSTR name, VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        // Makes VT_EMPTY the result for the S_FALSE paths below. VariantInit does not free earlier
        // contents, so the caller must pass a VARIANT that owns nothing.
        VariantInit(value);
        return com_guard([&]() -> HRESULT {
            const std::wstring attribute = text_of_bstr(name);
            // Answered before python_call is made, so the error text can be read without entering
            // Python.
            if (m_is_error) {
                if (attribute != L"errmsg")
                    return S_FALSE;
                value->vt = VT_BSTR;
                return copy_text(m_error, &value->bstrVal);
            }
            // Declared ahead of the py_ref locals so that they are destroyed first, while the call
            // is still in force.
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok() || !m_object);
            py_ref key(to_python(attribute));
            py_ref found(key ? PyObject_GetAttr(m_object.get(), key.get()) : nullptr);
            if (!found) {
                // Whatever made the lookup fail counts as a missing attribute, including an
                // exception raised inside a property. The toolbox's own "pathname" wins, because
                // the fallback is reached only from here.
                PyErr_Clear();
                if (m_is_toolbox && attribute == L"pathname") {
                    value->vt = VT_BSTR;
                    return copy_text(m_path, &value->bstrVal);
                }
                return S_FALSE;
            }
            PyObject* held = found.get();
            // Must come before the int test: Python's bool derives from int, so True would
            // otherwise go out as VT_I4 with the value 1.
            if (PyBool_Check(held)) {
                value->vt = VT_BOOL;
                value->boolVal = held == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
                return S_OK;
            }
            if (PyLong_Check(held)) {
                int overflow = 0;
                const long long number = PyLong_AsLongLongAndOverflow(held, &overflow);
                // VT_I4 holds 32 bits, so 2147483647 passes and 2147483648 gives S_FALSE. The
                // overflow flag is needed as well: for 2**70 the conversion returns -1, which
                // would pass the range test alone.
                if (overflow != 0 || number < INT32_MIN || number > INT32_MAX) {
                    PyErr_Clear();
                    return S_FALSE;
                }
                value->vt = VT_I4;
                value->lVal = static_cast<LONG>(number);
                return S_OK;
            }
            std::wstring text;
            if (from_python(held, text)) {
                value->vt = VT_BSTR;
                return copy_text(text, &value->bstrVal);
            }
            if (PyList_Check(held) || PyTuple_Check(held))
                return string_list(held, value);
            return S_FALSE;
        });
    }
};

// Adds the reference that the caller will own. In LoadToolClass it is the object's first, since
// CreateInstance returns a count of zero.
HRESULT hand_out(CComObject<PythonObject>* made, IUnknown** out)
{
    made->AddRef();
    *out = static_cast<IGPPythonObject*>(made);
    return S_OK;
}

// Keeps no state of its own: a loaded object holds its Python instance itself, and modules are
// reached by path through load_module and drop_module.
class PythonToolboxHost : public CComObjectRootEx<CComMultiThreadModel>, public IGPPythonToolboxHost {
public:
    BEGIN_COM_MAP(PythonToolboxHost)
        COM_INTERFACE_ENTRY(IGPPythonToolboxHost)
    END_COM_MAP()

    STDMETHOD(LoadToolbox)(BSTR path, IUnknown** toolbox) override
    {
        RETURN_HR_IF(E_POINTER, toolbox == nullptr);
        *toolbox = nullptr;
        return com_guard([&]() -> HRESULT {
            CComObject<PythonObject>* made = nullptr;
            RETURN_IF_FAILED(CComObject<PythonObject>::CreateInstance(&made));
            // Raises the count from 0 to 1 so that every early return frees the object. After
            // hand_out it is 2, and the caller's 1 remains when this goes out of scope.
            com_ptr<IGPPythonObject> held(made);
            made->m_path = absolute_path(text_of_bstr(path));
            made->m_is_toolbox = true;
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok());
            std::wstring error;
            py_ref module(load_module(text_of_bstr(path), error));
            if (module) {
                py_ref type(PyObject_GetAttrString(module.get(), "Toolbox"));
                made->m_object.reset(type ? PyObject_CallNoArgs(type.get()) : nullptr);
                // S_OK with no instance means the constructor ended in a successful exit, such as
                // sys.exit(0), which leaves no traceback to show; a fixed text takes its place. A
                // missing Toolbox class also comes through here, as the failed attribute lookup.
                if (!made->m_object && settle_error(error) == S_OK)
                    error = L"Toolbox() exited";
            }
            if (made->m_object)
                return hand_out(made, toolbox);
            made->m_is_error = true;
            made->m_error = error;
            // Unlike the usual COM pattern, the out pointer is set although the call fails, so the
            // caller must release it after E_FAIL too.
            hand_out(made, toolbox);
            return E_FAIL;
        });
    }

    STDMETHOD(LoadToolClass)(BSTR path, BSTR name, IUnknown** tool, BSTR* message) override
    {
        RETURN_HR_IF(E_POINTER, tool == nullptr);
        *tool = nullptr;
        if (message != nullptr)
            *message = nullptr;
        return com_guard([&]() -> HRESULT {
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok());
            std::wstring error;
            py_ref instance;
            py_ref module(load_module(text_of_bstr(path), error));
            if (module) {
                py_ref key(to_python(text_of_bstr(name)));
                py_ref type(key ? PyObject_GetAttr(module.get(), key.get()) : nullptr);
                instance.reset(type ? PyObject_CallNoArgs(type.get()) : nullptr);
                if (!instance && settle_error(error) == S_OK)
                    error = L"the tool class exited";
            }
            // Covers a module that did not load, a missing class and a constructor that failed or
            // exited. Unlike LoadToolbox, no object is handed out; the text goes to the optional
            // message.
            if (!instance) {
                if (message != nullptr)
                    copy_text(error, message);
                return E_FAIL;
            }
            CComObject<PythonObject>* made = nullptr;
            // Made only once the instance exists, so the failure paths above have no COM object to
            // clean up.
            RETURN_IF_FAILED(CComObject<PythonObject>::CreateInstance(&made));
            made->m_object = std::move(instance);
            made->m_path = absolute_path(text_of_bstr(path));
            return hand_out(made, tool);
        });
    }

    STDMETHOD(Drop)(BSTR path) override
    {
        return com_guard([&]() -> HRESULT {
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok());
            // Objects handed out earlier hold their own reference to their instance and outlive
            // the drop.
            drop_module(text_of_bstr(path));
            return S_OK;
        });
    }
};

}  // namespace

HRESULT copy_text(const std::wstring& text, BSTR* out)
{
    if (out == nullptr)
        return S_OK;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // An empty text still gives a non-null BSTR of length zero, so null here means only that the
    // allocation failed.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Returns `hr` unchanged even when no error info could be made, so callers can fail and describe
// the failure in one return statement.
HRESULT set_error_text(const std::wstring& text, HRESULT hr)
{
    com_ptr<ICreateErrorInfo> made;
    if (SUCCEEDED(CreateErrorInfo(made.put()))) {
        made->SetDescription(const_cast<LPOLESTR>(text.c_str()));
        if (const auto info = made.as<IErrorInfo>())
            SetErrorInfo(0, info.get());
    }
    return hr;
}

HRESULT set_error_list(const std::vector<std::wstring>& texts, HRESULT hr)
{
    CComObject<ListedError>* made = nullptr;
    if (SUCCEEDED(CComObject<ListedError>::CreateInstance(&made))) {
        com_ptr<IErrorInfo> held(static_cast<IErrorInfo*>(made));
        // Filled before SetErrorInfo makes the object visible to readers. SetErrorInfo takes its
        // own reference, so the object survives when `held` lets go.
        made->m_texts = texts;
        SetErrorInfo(0, held.get());
    }
    return hr;
}

HRESULT create_toolbox_host(REFIID iid, void** object)
{
    CComObject<PythonToolboxHost>* made = nullptr;
    RETURN_IF_FAILED(CComObject<PythonToolboxHost>::CreateInstance(&made));
    com_ptr<IGPPythonToolboxHost> held(made);
    // On success the count goes from 1 to 2 and back to the caller's 1 as `held` is released; for
    // an unsupported interface it falls to 0 and the host is destroyed.
    return made->QueryInterface(iid, object);
}

}  // namespace python_host
