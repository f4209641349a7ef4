// The framework's UID object: a class or interface identifier held as its text in braces
// (slot "Value"), read and set as a BSTR VARIANT.
#include <random>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"

namespace framework {

namespace {

class UID final : public object_base, public IUID, public IUIDClassID {
public:
    UID() : object_base(CLSID_UID) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_Value)(VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        VariantInit(value);
        const std::wstring* text = m_bag.get_text(L"Value");
        if (text == nullptr)
            return S_OK;
        value->bstrVal = SysAllocString(text->c_str());
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, value->bstrVal);
        value->vt = VT_BSTR;
        return S_OK;
    }

    STDMETHOD(put_Value)(VARIANT value) override
    {
        RETURN_HR_IF(E_INVALIDARG, value.vt != VT_BSTR || value.bstrVal == nullptr);
        GUID guid{};
        RETURN_HR_IF(E_INVALIDARG, SysStringLen(value.bstrVal) != 38 || FAILED(CLSIDFromString(value.bstrVal, &guid)));
        return com_guard([&] {
            m_bag.set_text(L"Value", guid_text(guid));
            return S_OK;
        });
    }

    STDMETHOD(Generate)() override
    {
        return com_guard([&] {
            std::random_device device;
            GUID guid{};
            guid.Data1 = device();
            guid.Data2 = static_cast<WORD>(device());
            guid.Data3 = static_cast<WORD>((device() & 0x0FFF) | 0x4000);
            for (auto& b : guid.Data4)
                b = static_cast<BYTE>(device());
            guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
            m_bag.set_text(L"Value", guid_text(guid));
            return S_OK;
        });
    }

    STDMETHOD(get_ClassID)(CLSID* clsid) override
    {
        RETURN_HR_IF(E_POINTER, clsid == nullptr);
        *clsid = GUID_NULL;
        const std::wstring* text = m_bag.get_text(L"Value");
        RETURN_HR_IF(E_FAIL, text == nullptr);
        return CLSIDFromString(text->c_str(), clsid);
    }

    STDMETHOD(BagLoaded)() override
    {
        // A stored value must still be an identifier.
        const std::wstring* text = m_bag.get_text(L"Value");
        GUID guid{};
        return text == nullptr || (text->size() == 38 && SUCCEEDED(CLSIDFromString(text->c_str(), &guid))) ? S_OK : E_FAIL;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IUID)
            return static_cast<IUID*>(this);
        if (iid == uuidof<IUIDClassID>())
            return static_cast<IUIDClassID*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_UID, [](REFIID iid, void** object) { return create_object<UID>(iid, object); });

}  // namespace

}  // namespace framework
