// Stand-ins for the classes of the class-object map whose own code is not written yet. Each
// answers its class's real name and class identifier, and otherwise only what every object
// of the library answers, so that the map serves every class and replacing a stand-in by the
// real class changes one line of the map.
#pragma once

#include "com/Unknown.h"
#include "platform/objidl.h"
#include "platform/result_macros.h"

namespace vorn {

struct ClassIdentity {
    const CLSID* clsid;
    const wchar_t* name;
    // Null unless the real class names one (it then offers ISupportErrorInfo).
    const wchar_t* error_progid;
};

// A class on vorn::Unknown; it may be aggregated.
template <const ClassIdentity& Identity>
class PlaceholderClass final : public Unknown {
public:
    explicit PlaceholderClass(IUnknown* outer) noexcept : Unknown(outer) {}

    LPCWSTR GetClassName() const noexcept override { return Identity.name; }
    HRESULT GetClassID(CLSID* clsid) override
    {
        RETURN_HR_IF(E_POINTER, clsid == nullptr);
        *clsid = *Identity.clsid;
        return S_OK;
    }
    LPCWSTR GetErrorProgID() const noexcept override { return Identity.error_progid; }
};

}  // namespace vorn
