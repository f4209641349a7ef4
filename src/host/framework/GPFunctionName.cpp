// The framework's function name object: a function's name, display name, description and
// category, and the class identifier of its factory ("FactoryCLSID"), from which Open
// makes the function. The factory is made from the class table only, since the identifier
// may come from stored data.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/geoprocessing_interfaces.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

class GPFunctionName final : public object_base, public IGPFunctionName, public IName {
public:
    GPFunctionName() : object_base(CLSID_GPFunctionName) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Name)(BSTR* name) override { return get_text(L"Name", name); }
    STDMETHOD(put_Name)(BSTR name) override { return put_text(L"Name", name); }
    STDMETHOD(get_DisplayName)(BSTR* name) override { return get_text(L"DisplayName", name); }
    STDMETHOD(put_DisplayName)(BSTR name) override { return put_text(L"DisplayName", name); }
    STDMETHOD(get_Description)(BSTR* text) override { return get_text(L"Description", text); }
    STDMETHOD(put_Description)(BSTR text) override { return put_text(L"Description", text); }
    STDMETHOD(get_Category)(BSTR* category) override { return get_text(L"Category", category); }
    STDMETHOD(put_Category)(BSTR category) override { return put_text(L"Category", category); }

    STDMETHOD(get_Factory)(IGPFunctionFactory** factory) override
    {
        RETURN_HR_IF(E_POINTER, factory == nullptr);
        *factory = nullptr;
        const std::wstring* text = m_bag.get_text(L"FactoryCLSID");
        if (text == nullptr)
            return S_OK;
        CLSID clsid{};
        RETURN_IF_FAILED(CLSIDFromString(text->c_str(), &clsid));
        return create_stored_object(clsid, uuidof<IGPFunctionFactory>(), reinterpret_cast<void**>(factory));
    }

    STDMETHOD(putref_Factory)(IGPFunctionFactory* factory) override
    {
        return com_guard([&]() -> HRESULT {
            if (factory == nullptr) {
                m_bag.erase(L"FactoryCLSID");
                return S_OK;
            }
            com_ptr<IUID> uid;
            RETURN_IF_FAILED(factory->get_CLSID(uid.put()));
            RETURN_HR_IF(E_FAIL, !uid);
            unique_variant value;
            RETURN_IF_FAILED(uid->get_Value(value.get()));
            RETURN_HR_IF(E_FAIL, value.get()->vt != VT_BSTR || value.get()->bstrVal == nullptr);
            m_bag.set_text(L"FactoryCLSID", value.get()->bstrVal);
            return S_OK;
        });
    }

    // "{factory}/name"; setting it sets both parts.
    STDMETHOD(get_NameString)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        const std::wstring value = m_bag.get_text_or(L"FactoryCLSID") + L"/" + m_bag.get_text_or(L"Name");
        *text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(put_NameString)(BSTR text) override
    {
        return com_guard([&]() -> HRESULT {
            const std::wstring value(text ? text : L"", SysStringLen(text));
            const auto slash = value.find(L'/');
            RETURN_HR_IF(E_INVALIDARG, slash != 38);
            CLSID clsid{};
            RETURN_HR_IF(E_INVALIDARG, FAILED(CLSIDFromString(value.substr(0, 38).c_str(), &clsid)));
            m_bag.set_text(L"FactoryCLSID", value.substr(0, 38));
            m_bag.set_text(L"Name", value.substr(39));
            return S_OK;
        });
    }

    STDMETHOD(Open)(IUnknown** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        com_ptr<IGPFunctionFactory> factory;
        RETURN_IF_FAILED(get_Factory(factory.put()));
        RETURN_HR_IF(E_FAIL, !factory);
        BSTR name = nullptr;
        RETURN_IF_FAILED(get_text(L"Name", &name));
        com_ptr<IGPFunction> function;
        const HRESULT hr = factory->GetFunction(name, function.put());
        SysFreeString(name);
        RETURN_IF_FAILED(hr);
        return function.query(object);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IGPFunctionName>())
            return static_cast<IGPFunctionName*>(this);
        if (iid == IID_IName)
            return static_cast<IName*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_GPFunctionName,
                                [](REFIID iid, void** object) { return create_object<GPFunctionName>(iid, object); });

}  // namespace

}  // namespace framework
