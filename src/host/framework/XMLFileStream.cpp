// The framework's XML file stream: an XML document read from a file and kept as text.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "host/framework/class_table.h"
#include "host/framework/framework_classes.h"
#include "host/framework/framework_object.h"
#include "platform/text.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

class XMLFileStream final : public object_base, public IXMLFileStream {
public:
    XMLFileStream() : object_base(CLSID_XMLFileStream) {}
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(LoadFromFile)(BSTR path) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, SysStringLen(path) == 0);
            const std::filesystem::path file(text::to_utf8(std::wstring_view(path, SysStringLen(path))));
            std::error_code error;
            RETURN_HR_IF(E_FAIL, !std::filesystem::is_regular_file(file, error));
            const auto size = std::filesystem::file_size(file, error);
            RETURN_HR_IF(E_FAIL, error || size > max_xml_file_size);
            std::ifstream in(file, std::ios::binary);
            RETURN_HR_IF(E_FAIL, !in);
            std::string bytes;
            bytes.reserve(static_cast<std::size_t>(size));
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // The file may have grown since its size was taken.
            RETURN_HR_IF(E_FAIL, in.bad() || bytes.size() > max_xml_file_size);
            if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
                bytes.erase(0, 3);
            m_bag.set_text(L"Text", text::from_utf8(bytes));
            return S_OK;
        });
    }

    STDMETHOD(get_Text)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        const std::wstring held = m_bag.get_text_or(L"Text");
        *text = SysAllocStringLen(held.data(), static_cast<UINT>(held.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IXMLFileStream>())
            return static_cast<IXMLFileStream*>(this);
        return object_base::find_interface(iid);
    }
    bool offers_xml() const noexcept override { return false; }
    bool offers_json() const noexcept override { return false; }
};

const class_registrar registrar(CLSID_XMLFileStream,
                                [](REFIID iid, void** object) { return create_object<XMLFileStream>(iid, object); });

}  // namespace

}  // namespace framework
