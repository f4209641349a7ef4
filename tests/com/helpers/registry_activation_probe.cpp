// A process that knows none of the library's classes: it creates each class named on its
// command line by class identifier, through the registry the environment points it at, and
// reports what happened. First it loads an object of each class from a stream naming it,
// which must not bring the library's module in; then it creates each one:
//
//     load {CLSID} <LoadObject's HRESULT>          one line per class
//     module=absent|loaded                          the library's module after the loads
//     create {CLSID} <CoCreateInstance's HRESULT> {the class the object reports, or none}
//     module=absent|loaded                          and after the creations
//
// Exit status 2 for a malformed argument.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "host/framework/class_id.h"
#include "host/qorebase/Stream.h"
#include "platform/com_activation.h"
#include "platform/module.h"
#include "platform/objidl.h"
#include "platform/stream_factory.h"
#include "platform/text.h"

namespace {

std::string hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string guid_text(REFGUID guid)
{
    wchar_t text[39];
    StringFromGUID2(guid, text, 39);
    return text::to_utf8(text);
}

// The stored form of an object of class `clsid` with nothing after its class identifier.
HRESULT load_stored(REFCLSID clsid)
{
    std::array<BYTE, 16> bytes{};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<BYTE>(clsid.Data1 >> (8 * i));
    for (int i = 0; i < 2; ++i) {
        bytes[4 + i] = static_cast<BYTE>(clsid.Data2 >> (8 * i));
        bytes[6 + i] = static_cast<BYTE>(clsid.Data3 >> (8 * i));
    }
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = clsid.Data4[i];
    com_ptr<IStream> stream;
    stream.attach(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
    com_ptr<IUnknown> object;
    return LoadObject(object.put_void(), IID_IUnknown, stream.get(), nullptr);
}

// The class identifier the object reports: through IClassID, or IPersist for ATL classes.
CLSID reported_class(IUnknown* object)
{
    CLSID clsid = GUID_NULL;
    com_ptr<IClassID> class_id;
    com_ptr<IPersist> persist;
    if (SUCCEEDED(object->QueryInterface(IID_IClassID, class_id.put_void())) && class_id)
        class_id->GetCLSID(&clsid);
    else if (SUCCEEDED(object->QueryInterface(IID_IPersist, persist.put_void())) && persist)
        persist->GetClassID(&clsid);
    return clsid;
}

void print_module_state()
{
    std::printf("module=%s\n", GetModuleHandleW(L"vorn_toolbox.so") != nullptr ? "loaded" : "absent");
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<CLSID> classes;
    for (int i = 1; i < argc; ++i) {
        CLSID clsid = GUID_NULL;
        if (FAILED(CLSIDFromString(text::from_utf8(argv[i]).c_str(), &clsid)))
            return 2;
        classes.push_back(clsid);
    }
    for (const CLSID& clsid : classes)
        std::printf("load %s %s\n", guid_text(clsid).c_str(), hex(load_stored(clsid)).c_str());
    print_module_state();
    for (const CLSID& clsid : classes) {
        com_ptr<IUnknown> object;
        const HRESULT created = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void());
        const std::string reported = object ? guid_text(reported_class(object.get())) : "none";
        std::printf("create %s %s %s\n", guid_text(clsid).c_str(), hex(created).c_str(), reported.c_str());
    }
    print_module_state();
    return 0;
}
