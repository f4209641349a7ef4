// Arbitrary text as the framework's XML and JSON forms of its objects (the property bags and
// the objects nested in them). The first byte picks the form: even XML through the XML
// serializer, odd JSON read into a parameter; the rest is decoded from UTF-8. What reads is
// written again, and what was written must read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/framework/framework.h"
#include "host/framework/framework_classes.h"
#include "platform/com_activation.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace {

template <class I>
com_ptr<I> create(REFCLSID clsid)
{
    com_ptr<I> object;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, uuidof<I>(), object.put_void())) || !object)
        std::abort();
    return object;
}

unique_bstr bstr(std::wstring_view text) { return unique_bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))); }

void xml(const std::wstring& text)
{
    auto serializer = create<IXMLSerializer>(CLSID_XMLSerializer);
    com_ptr<IUnknown> object;
    if (FAILED(serializer->ReadObjectFromString(bstr(text).get(), nullptr, nullptr, object.put())) || !object)
        return;
    unique_bstr written;
    if (FAILED(serializer->WriteObjectToString(object.get(), nullptr, nullptr, written.put())))
        return;
    com_ptr<IUnknown> again;
    if (FAILED(serializer->ReadObjectFromString(written.get(), nullptr, nullptr, again.put())) || !again)
        std::abort();
}

void json(const std::wstring& text)
{
    auto parsed = create<IJSONObject>(CLSID_JSONObject);
    if (FAILED(parsed->ParseJSON(bstr(text).get())))
        return;
    auto parameter = create<IJSONSerialize>(CLSID_GPParameter);
    if (FAILED(parameter->FromJSONObject(parsed.get(), nullptr)))
        return;
    auto written = create<IJSONObject>(CLSID_JSONObject);
    if (FAILED(parameter->ToJSONObject(written.get(), nullptr)))
        return;
    unique_bstr written_text;
    if (FAILED(written->ToJSONString(written_text.put())))
        std::abort();
    auto reparsed = create<IJSONObject>(CLSID_JSONObject);
    auto again = create<IJSONSerialize>(CLSID_GPParameter);
    if (FAILED(reparsed->ParseJSON(written_text.get())) || FAILED(again->FromJSONObject(reparsed.get(), nullptr)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_support::use_library_classes();
    if (size == 0)
        return 0;
    const std::wstring text = text::from_utf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (data[0] % 2 == 0)
        xml(text);
    else
        json(text);
    return 0;
}
