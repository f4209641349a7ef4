// Catalog items, and the stored forms of the objects the geodatabase keeps in its catalog
// and user metadata.
#include "host/data_access/data_access_internal.h"
#include "host/qorebase/Stream.h"
#include "platform/guid.h"

namespace data_access {

namespace {

// A detached copy of one catalog row. The setters change this copy; the database gets the changes
// when the item is handed to the catalog's UpdateItem.
class CatalogItem final : public gdb_object, public ICatalogItem {
public:
    explicit CatalogItem(catalog_record record) : m_record(std::move(record)) {}
    GDB_OBJECT_UNKNOWN()

    STDMETHOD(get_ID)(GUID* id) override
    {
        RETURN_HR_IF(E_POINTER, id == nullptr);
        *id = m_record.id;
        return S_OK;
    }
    STDMETHOD(get_Type)(GUID* type) override
    {
        RETURN_HR_IF(E_POINTER, type == nullptr);
        *type = m_record.type;
        return S_OK;
    }
    STDMETHOD(get_Name)(BSTR* name) override { return copy_text(m_record.name, name); }
    STDMETHOD(put_Name)(BSTR name) override { return keep(m_record.name, name); }
    STDMETHOD(get_SecondName)(BSTR* name) override { return copy_text(m_record.second_name, name); }
    STDMETHOD(put_SecondName)(BSTR name) override { return keep(m_record.second_name, name); }
    STDMETHOD(get_CatalogPath)(BSTR* path) override { return copy_text(m_record.path, path); }
    STDMETHOD(put_CatalogPath)(BSTR path) override { return keep(m_record.path, path); }

    STDMETHOD(get_DataElement)(IDataElement** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        // Rebuilt from the stored bytes on each call, so changes made to a returned element reach
        // the record through put_DataElement and not by themselves.
        return object_from_bytes(m_record.element, IID_IDataElement, reinterpret_cast<void**>(element));
    }
    STDMETHOD(put_DataElement)(IDataElement* element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        return com_guard([&]() -> HRESULT {
            // Saved into a local first: when saving fails, the record keeps its old bytes.
            blob_bytes bytes;
            RETURN_IF_FAILED(object_bytes(element, bytes));
            m_record.element = std::move(bytes);
            return S_OK;
        });
    }

protected:
    void* find(REFIID iid) noexcept override
    {
        return iid == uuidof<ICatalogItem>() ? static_cast<ICatalogItem*>(this) : nullptr;
    }
    void* identity() noexcept override { return static_cast<ICatalogItem*>(this); }

private:
    static HRESULT keep(std::wstring& slot, BSTR text)
    {
        return com_guard([&]() -> HRESULT {
            std::wstring value = text_of(text);
            // Checked before the slot is touched, so a refused text leaves the old value in place.
            RETURN_HR_IF(E_INVALIDARG, has_nul(value));
            slot = std::move(value);
            return S_OK;
        });
    }

    catalog_record m_record;
};

}  // namespace

HRESULT make_catalog_item(catalog_record record, ICatalogItem** item) { return make_object<CatalogItem>(item, std::move(record)); }

// Saves an object into a memory stream and copies the stream out as bytes; object_from_bytes is
// the way back. The catalog's data elements and the user metadata are both stored in this form.
HRESULT object_bytes(IUnknown* object, blob_bytes& bytes)
{
    RETURN_HR_IF(E_POINTER, object == nullptr);
    com_ptr<IStream> stream;
    RETURN_IF_FAILED(CreateMemoryStream(nullptr, stream.put(), TRUE));
    RETURN_IF_FAILED(SaveObject(object, stream.get(), FALSE));
    // The stream's size tells how many bytes the save produced; the name is not asked for, so
    // there is none to free.
    STATSTG stat{};
    RETURN_IF_FAILED(stream->Stat(&stat, STATFLAG_NONAME));
    LARGE_INTEGER zero{};
    // Saving leaves the position behind the last byte; without this seek Read would find nothing.
    RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    RETURN_IF_FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read));
    // A short read is a failure, so that a caller does not store half an object.
    RETURN_HR_IF(E_FAIL, read != bytes.size());
    return S_OK;
}

HRESULT object_from_bytes(const blob_bytes& bytes, REFIID iid, void** object)
{
    *object = nullptr;
    com_ptr<IStream> stream;
    RETURN_IF_FAILED(CreateMemoryStream(nullptr, stream.put(), TRUE));
    ULONG written = 0;
    RETURN_IF_FAILED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written));
    LARGE_INTEGER zero{};
    // Back to the start, since the write above left the position at the end.
    RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    return LoadObject(object, iid, stream.get(), nullptr);
}

std::wstring guid_text(const GUID& guid)
{
    // The braced form takes 38 characters and a terminator, so 40 units hold it.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

bool guid_from_text(const std::wstring& text, GUID& guid) { return SUCCEEDED(CLSIDFromString(text.c_str(), &guid)); }

}  // namespace data_access
