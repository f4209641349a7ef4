// The framework's JSON object: one JSON document, held as its value tree (in compact text
// form, slot "Text"), parsed from and given back as text.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/json_text.h"

namespace framework {

namespace {

class JSONObject final : public object_base, public IJSONObject {
public:
    JSONObject() : object_base(CLSID_JSONObject) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(ParseJSON)(BSTR text) override
    {
        return com_guard([&]() -> HRESULT {
            json_value value;
            std::wstring error;
            RETURN_HR_IF(E_FAIL, !parse_json(std::wstring_view(text ? text : L"", SysStringLen(text)), value, error));
            m_bag.set_text(L"Text", write_json(value));
            return S_OK;
        });
    }

    // An object never parsed gives "{}".
    STDMETHOD(ToJSONString)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        const std::wstring value = m_bag.get_text_or(L"Text", L"{}");
        *text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }

protected:
    bool offers_json() const noexcept override { return false; }

    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IJSONObject>())
            return static_cast<IJSONObject*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_JSONObject, [](REFIID iid, void** object) { return create_object<JSONObject>(iid, object); });

}  // namespace

}  // namespace framework
