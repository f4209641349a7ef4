// The framework's XML reader: takes the document of an XML file stream, checks that it is
// well-formed and hands it to the XML serializer.
#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "host/framework/xml_text.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

class XMLReader final : public object_base, public IXMLReader {
public:
    XMLReader() : object_base(CLSID_XMLReader) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(ReadFrom)(IUnknown* source) override
    {
        return com_guard([&]() -> HRESULT {
            com_ptr<IXMLFileStream> stream;
            RETURN_HR_IF(E_INVALIDARG, source == nullptr || FAILED(source->QueryInterface(stream.put())));
            unique_bstr text;
            RETURN_IF_FAILED(stream->get_Text(text.put()));
            const std::wstring document(text.get() ? text.get() : L"", SysStringLen(text.get()));
            xml_node root;
            std::wstring error;
            RETURN_HR_IF(E_FAIL, !parse_xml(document, root, error));
            m_bag.set_text(L"Text", document);
            m_bag.set_text(L"LocalName", root.tag);
            const std::wstring* display_name = root.attribute(L"displayname");
            m_bag.set_text(L"LocalizedDisplayName", display_name ? *display_name : std::wstring());
            return S_OK;
        });
    }

    STDMETHOD(get_LocalName)(BSTR* name) override { return copy(L"LocalName", name); }
    STDMETHOD(get_Text)(BSTR* text) override { return copy(L"Text", text); }
    STDMETHOD(get_LocalizedDisplayName)(BSTR* name) override { return copy(L"LocalizedDisplayName", name); }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IXMLReader>())
            return static_cast<IXMLReader*>(this);
        return object_base::find_interface(iid);
    }
    bool offers_xml() const noexcept override { return false; }
    bool offers_json() const noexcept override { return false; }

private:
    HRESULT copy(const wchar_t* slot, BSTR* out) const
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        const std::wstring held = m_bag.get_text_or(slot);
        *out = SysAllocStringLen(held.data(), static_cast<UINT>(held.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
};

const class_registrar registrar(CLSID_XMLReader, [](REFIID iid, void** object) { return create_object<XMLReader>(iid, object); });

}  // namespace

}  // namespace framework
