/*
 * Converts framework COM objects to JSON or XML text and back. The four public functions create
 * their services anew on every call and share no state. Their bodies run through answer_at_edge,
 * so an exception such as a failed allocation comes out as false. Both XML directions take their
 * settings from make_xml_settings, which keeps writer and reader alike.
 */
#include "toolbox_format/parameters/object_text.h"

#include "host/framework/framework.h"
#include "platform/com_activation.h"
#include "toolbox_format/parameters/parameters_internal.h"

namespace lib_utbx {

namespace {

using namespace parameters_detail;

// The serializer's companions: its flags and its options. Either is null when it cannot
// be made, and the serializer then goes without it.
struct xml_settings {
    com_ptr<IXMLFlags> flags;
    com_ptr<IPropertySet> options;
};

xml_settings make_xml_settings()
{
    xml_settings settings;
    settings.flags = create_instance<IXMLFlags>(CLSID_XMLFlags);
    if (settings.flags) {
        // The results of SetFlag are not looked at, so a flag that cannot be set does not stop the
        // conversion.
        for (const wchar_t* name : {L"IgnoreObjectCreationFailure", L"XMLBinary"}) {
            const unique_bstr flag = make_bstr(name);
            settings.flags->SetFlag(flag.get(), VARIANT_TRUE);
        }
    }
    settings.options = create_instance<IPropertySet>(CLSID_PropertySet);
    if (settings.options) {
        const unique_bstr key = make_bstr(L"VornDocumentNamespace");
        unique_variant value = text_variant(framework_xml_document_namespace);
        // A property set that refuses the namespace is dropped, and the serializer then gets null
        // options.
        if (!key || FAILED(settings.options->SetProperty(key.get(), *value.get())))
            settings.options = nullptr;
    }
    return settings;
}

}  // namespace

bool serialize_json(IUnknown* object, std::wstring& text) noexcept
{
    return answer_at_edge([&] {
        const auto serializable = com_ptr<IUnknown>(object).as<IJSONSerialize>();
        const auto json = create_instance<IJSONObject>(CLSID_JSONObject);
        const auto options = create_instance<IPropertySet>(CLSID_PropertySet);
        if (!serializable || !json || !options || FAILED(serializable->ToJSONObject(json.get(), options.get())))
            return false;
        unique_bstr written;
        // A null string counts as a failure even when the call succeeds; an empty but non-null one
        // is a valid result.
        if (FAILED(json->ToJSONString(written.put())) || !written)
            return false;
        text = text_of(written.get());
        return true;
    });
}

bool deserialize_json(std::wstring_view text, IUnknown* target) noexcept
{
    return answer_at_edge([&] {
        const auto serializable = com_ptr<IUnknown>(target).as<IJSONSerialize>();
        const auto json = create_instance<IJSONObject>(CLSID_JSONObject);
        const auto options = create_instance<IPropertySet>(CLSID_PropertySet);
        const unique_bstr source = make_bstr(text);
        // The order matters: text that does not parse never reaches the target. Nothing here
        // undoes what FromJSONObject read before failing, so read_value passes a newly made value
        // and drops it on false.
        return serializable && json && options && source && SUCCEEDED(json->ParseJSON(source.get())) &&
               SUCCEEDED(serializable->FromJSONObject(json.get(), options.get()));
    });
}

bool serialize_xml(IUnknown* object, std::wstring& text) noexcept
{
    return answer_at_edge([&] {
        // This query is only a test made before the costlier steps; the serializer is handed the
        // object itself.
        if (!com_ptr<IUnknown>(object).as<IXMLSerialize>())
            return false;
        const auto serializer = create_instance<IXMLSerializer>(CLSID_XMLSerializer);
        if (!serializer)
            return false;
        const xml_settings settings = make_xml_settings();
        unique_bstr written;
        if (FAILED(serializer->WriteObjectToString(object, settings.options.get(), settings.flags.get(), written.put())) ||
            !written)
            return false;
        text = text_of(written.get());
        return true;
    });
}

bool deserialize_xml(std::wstring_view text, IUnknown** object) noexcept
{
    if (object == nullptr)
        return false;
    return answer_at_edge([&] {
        const auto serializer = create_instance<IXMLSerializer>(CLSID_XMLSerializer);
        const unique_bstr source = make_bstr(text);
        if (!serializer || !source)
            return false;
        const xml_settings settings = make_xml_settings();
        // Holds the new object until both checks pass; detach then hands its reference to the
        // caller, who must release it.
        com_ptr<IUnknown> made;
        if (FAILED(serializer->ReadObjectFromString(source.get(), settings.options.get(), settings.flags.get(), made.put())) ||
            !made)
            return false;
        *object = made.detach();
        return true;
    });
}

}  // namespace lib_utbx
