// The server version service: the version text of the server documents are published to,
// read from the setting VORN_SERVER_VERSION each time it is asked.
#include <string>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "platform/environment.h"

namespace framework {

namespace {

std::wstring configured_version()
{
    const DWORD size = GetEnvironmentVariableW(L"VORN_SERVER_VERSION", nullptr, 0);
    if (size <= 1)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"VORN_SERVER_VERSION", value.data(), size);
    if (length == 0 || length >= size)
        return {};
    value.resize(length);
    return value;
}

class ServerVersionInfo final : public object_base, public IServerVersionInfo {
public:
    ServerVersionInfo() : object_base(CLSID_ServerVersionInfo) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(GetVersionText)(BSTR, BSTR* version) override
    {
        RETURN_HR_IF(E_POINTER, version == nullptr);
        *version = nullptr;
        return com_guard([&]() -> HRESULT {
            *version = SysAllocString(configured_version().c_str());
            return *version ? S_OK : E_OUTOFMEMORY;
        });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IServerVersionInfo>())
            return static_cast<IServerVersionInfo*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar registrar(CLSID_ServerVersionInfo,
                                [](REFIID iid, void** object) { return create_object<ServerVersionInfo>(iid, object); });

}  // namespace

}  // namespace framework
