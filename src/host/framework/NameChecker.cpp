// The host's name-check object.
#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/name_check.h"

namespace framework {

namespace {

class NameChecker final : public object_base, public INameChecker {
public:
    NameChecker() : object_base(CLSID_NameChecker) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(putref_Workspace)(IWorkspace* workspace) override { return put_object(L"Workspace", workspace); }

    STDMETHOD(CheckName)(BSTR name, BSTR* checked, LONG* code) override
    {
        RETURN_HR_IF(E_POINTER, checked == nullptr || code == nullptr);
        *checked = nullptr;
        *code = 0;
        return com_guard([&]() -> HRESULT {
            std::wstring text(name ? name : L"", SysStringLen(name));
            std::wstring accepted;
            for (const wchar_t c : text) {
                const bool valid = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_';
                accepted += valid ? c : L'_';
            }
            if (accepted.empty() || (accepted[0] >= L'0' && accepted[0] <= L'9'))
                accepted.insert(accepted.begin(), L'T');
            *checked = SysAllocStringLen(accepted.data(), static_cast<UINT>(accepted.size()));
            RETURN_HR_IF_NULL(E_OUTOFMEMORY, *checked);
            *code = accepted == text ? 0 : 1;
            return S_OK;
        });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<INameChecker>())
            return static_cast<INameChecker*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_NameChecker,
                                [](REFIID iid, void** object) { return create_object<NameChecker>(iid, object); });

}  // namespace

}  // namespace framework
