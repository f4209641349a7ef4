// The script runner of a script tool.
//   ReadScript     the file's text: UTF-8 with or without its byte-order mark, or UTF-16 (LE
//                  or BE) with its mark; bytes that are none of these give E_FAIL with error
//                  info naming the file.
//   RunScript      runs the script text as "__main__" with the current directory switched
//                  to the folder given (and back after); the result list is a new, empty
//                  array. A raising script gives E_FAIL with the traceback as error info.
//   RewriteScript  E_NOTIMPL with error info: this host does not rewrite scripts.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/framework/framework_classes.h"
#include "host/framework/system_interfaces.h"
#include "host/python/python_classes.h"
#include "host/python/python_runtime.h"
#include "platform/atl/atlcom.h"
#include "platform/com_activation.h"
#include "platform/environment.h"
#include "platform/oleauto.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace python_host {

namespace {

// Decodes the bytes of a script strictly; false for bytes that are not valid text.
bool decode_script(const std::string& bytes, std::wstring& text)
{
    py_ref decoded;
    const auto size = static_cast<Py_ssize_t>(bytes.size());
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        decoded.reset(PyUnicode_DecodeUTF8(bytes.data() + 3, size - 3, "strict"));
    } else if (bytes.size() >= 2 && (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)) {
        int order = bytes[0] == '\xFF' ? -1 : 1;
        decoded.reset(PyUnicode_DecodeUTF16(bytes.data() + 2, size - 2, "strict", &order));
    } else {
        decoded.reset(PyUnicode_DecodeUTF8(bytes.data(), size, "strict"));
    }
    if (!decoded || !from_python(decoded.get(), text)) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// The current directory switched for one run; back on every exit.
class directory_scope {
public:
    explicit directory_scope(const std::wstring& folder)
    {
        if (folder.empty())
            return;
        const DWORD size = GetCurrentDirectoryW(0, nullptr);
        std::wstring before(size, L'\0');
        const DWORD length = GetCurrentDirectoryW(size, before.data());
        if (length == 0 || length >= size)
            return;
        before.resize(length);
        if (SetCurrentDirectoryW(folder.c_str()) != FALSE) {
            m_before = before;
            m_switched = true;
        }
    }
    ~directory_scope()
    {
        if (m_switched)
            SetCurrentDirectoryW(m_before.c_str());
    }
    directory_scope(const directory_scope&) = delete;
    directory_scope& operator=(const directory_scope&) = delete;
    bool switched() const noexcept { return m_switched; }

private:
    std::wstring m_before;
    bool m_switched = false;
};

class ScriptRunner : public CComObjectRootEx<CComMultiThreadModel>, public IGPScriptRunner {
public:
    BEGIN_COM_MAP(ScriptRunner)
        COM_INTERFACE_ENTRY(IGPScriptRunner)
    END_COM_MAP()

    STDMETHOD(ReadScript)(BSTR path, BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring file = text_of_bstr(path);
            std::ifstream in(std::filesystem::path(text::to_utf8(file)), std::ios::binary);
            if (!in)
                return set_error_text(L"cannot read the script \"" + file + L"\"", E_FAIL);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            python_call call;
            RETURN_HR_IF(E_FAIL, !call.ok());
            std::wstring decoded;
            if (!decode_script(bytes, decoded))
                return set_error_text(L"the script \"" + file + L"\" is neither UTF-8 nor UTF-16 with a byte-order mark",
                                      E_FAIL);
            return copy_text(decoded, text);
        });
    }

    STDMETHOD(RunScript)(BSTR folder, BSTR script, VARIANT_BOOL, VARIANT_BOOL, ITrackCancel*, IArray** results) override
    {
        if (results != nullptr)
            *results = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring where = text_of_bstr(folder);
            directory_scope directory(where);
            if (!where.empty() && !directory.switched())
                return set_error_text(L"cannot switch to the folder \"" + where + L"\"", E_FAIL);
            std::wstring error;
            {
                python_call call;
                RETURN_HR_IF(E_FAIL, !call.ok());
                const std::string source = text::to_utf8(text_of_bstr(script));
                py_ref compiled(Py_CompileString(source.c_str(), "<script>", Py_file_input));
                py_ref globals(compiled ? PyDict_New() : nullptr);
                py_ref ran;
                if (globals && PyDict_SetItemString(globals.get(), "__name__", py_ref(PyUnicode_FromString("__main__")).get()) == 0 &&
                    PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()) == 0)
                    ran.reset(PyEval_EvalCode(compiled.get(), globals.get(), globals.get()));
                const HRESULT hr = settle_error(error);
                if (FAILED(hr))
                    return set_error_text(error, hr);
            }
            if (results != nullptr) {
                com_ptr<IArray> list;
                RETURN_IF_FAILED(
                    CoCreateInstance(CLSID_Array, nullptr, CLSCTX_INPROC_SERVER, uuidof<IArray>(), list.put_void()));
                *results = list.detach();
            }
            return S_OK;
        });
    }

    STDMETHOD(RewriteScript)(BSTR, BSTR, VARIANT_BOOL, VARIANT_BOOL, BSTR* text) override
    {
        if (text != nullptr)
            *text = nullptr;
        return set_error_text(L"this Python host does not rewrite scripts", E_NOTIMPL);
    }
};

}  // namespace

HRESULT create_script_runner(REFIID iid, void** object)
{
    CComObject<ScriptRunner>* made = nullptr;
    RETURN_IF_FAILED(CComObject<ScriptRunner>::CreateInstance(&made));
    com_ptr<IGPScriptRunner> held(made);
    return made->QueryInterface(iid, object);
}

}  // namespace python_host
