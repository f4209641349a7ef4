// The framework's XML serializer and its flags object. The serializer writes the document
// element "Object" with the object's class identifier, and the namespace given by the
// option "VornDocumentNamespace" when there is one; reading makes the object only from the
// class table.
#include "host/framework/bag_codecs.h"
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "platform/errorinfo.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

HRESULT fail_with(HRESULT hr, const std::wstring& text)
{
    com_ptr<ICreateErrorInfo> info;
    if (SUCCEEDED(CreateErrorInfo(info.put()))) {
        std::wstring source = L"XMLSerializer";
        info->SetSource(source.data());
        std::wstring description = text;
        info->SetDescription(description.data());
        SetErrorInfo(0, info.as<IErrorInfo>().get());
    }
    return hr;
}

bool flag(IXMLFlags* flags, const wchar_t* name)
{
    if (flags == nullptr)
        return false;
    unique_bstr text(SysAllocString(name));
    VARIANT_BOOL value = VARIANT_FALSE;
    return text && SUCCEEDED(flags->GetFlag(text.get(), &value)) && value != VARIANT_FALSE;
}

class XMLFlags final : public object_base, public IXMLFlags {
public:
    XMLFlags() : object_base(CLSID_XMLFlags) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(SetFlag)(BSTR name, VARIANT_BOOL value) override
    {
        RETURN_HR_IF(E_INVALIDARG, name == nullptr || SysStringLen(name) == 0);
        return put_bool(std::wstring(name, SysStringLen(name)), value);
    }
    STDMETHOD(GetFlag)(BSTR name, VARIANT_BOOL* value) override
    {
        return get_bool(std::wstring(name ? name : L"", SysStringLen(name)), false, value);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IXMLFlags>())
            return static_cast<IXMLFlags*>(this);
        return object_base::find_interface(iid);
    }
};

class XMLSerializer final : public object_base, public IXMLSerializer {
public:
    XMLSerializer() : object_base(CLSID_XMLSerializer) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(WriteObjectToString)(IUnknown* object, IPropertySet* options, IXMLFlags*, BSTR* text) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, text == nullptr);
            *text = nullptr;
            RETURN_HR_IF(E_INVALIDARG, object == nullptr);
            xml_node root;
            const HRESULT hr = object_to_xml(object, root);
            if (FAILED(hr))
                return fail_with(hr, L"The object cannot be written as XML.");
            if (options != nullptr) {
                unique_bstr key(SysAllocString(L"VornDocumentNamespace"));
                unique_variant value;
                if (key && SUCCEEDED(options->GetProperty(key.get(), value.get())) && value.get()->vt == VT_BSTR)
                    root.set_attribute(L"xmlns", std::wstring(value.get()->bstrVal, SysStringLen(value.get()->bstrVal)));
            }
            const std::wstring xml = write_xml(root);
            *text = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
            return *text ? S_OK : E_OUTOFMEMORY;
        });
    }

    STDMETHOD(ReadObjectFromString)(BSTR text, IPropertySet*, IXMLFlags* flags, IUnknown** object) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, object == nullptr);
            *object = nullptr;
            xml_node root;
            std::wstring error;
            if (!parse_xml(std::wstring_view(text ? text : L"", SysStringLen(text)), root, error))
                return fail_with(E_FAIL, L"Malformed XML: " + error);
            if (root.tag != L"Object")
                return fail_with(E_FAIL, L"The XML text holds no object.");
            xml_read_options options;
            options.ignore_object_creation_failure = flag(flags, L"IgnoreObjectCreationFailure");
            const HRESULT hr = object_from_xml(root, options, object);
            if (FAILED(hr))
                return fail_with(hr, L"The object in the XML text cannot be made.");
            // The flag lets nested objects of unknown classes go, never the document's own.
            if (*object == nullptr)
                return fail_with(REGDB_E_CLASSNOTREG, L"The object in the XML text is of an unknown class.");
            return S_OK;
        });
    }

    STDMETHOD(ReadObject)(IXMLReader* reader, IPropertySet* options, IXMLFlags* flags, IUnknown** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        RETURN_HR_IF(E_INVALIDARG, reader == nullptr);
        unique_bstr text;
        RETURN_IF_FAILED(reader->get_Text(text.put()));
        RETURN_HR_IF(E_UNEXPECTED, SysStringLen(text.get()) == 0);
        return ReadObjectFromString(text.get(), options, flags, object);
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IXMLSerializer>())
            return static_cast<IXMLSerializer*>(this);
        return object_base::find_interface(iid);
    }
};

const class_registrar serializer(CLSID_XMLSerializer,
                                 [](REFIID iid, void** object) { return create_object<XMLSerializer>(iid, object); });
const class_registrar flags(CLSID_XMLFlags, [](REFIID iid, void** object) { return create_object<XMLFlags>(iid, object); });

}  // namespace

}  // namespace framework
