// The model's diagram: its view settings and its XML, with a changed flag.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/model/model_internal.h"
#include "platform/text.h"

namespace model_component {

namespace {

// The most a diagram's XML stream may hold; a larger one is refused.
constexpr ULONG max_diagram_bytes = 64u * 1024u * 1024u;

// Settings and XML live in the property bag of object_base under fixed names; the view is the same
// object seen through another interface. Setters pass their result through changed(), so that only
// a successful store marks the diagram dirty. The bag's XMLFromStream flag decides which form
// get_XML hands out: the text itself, or the path of a temporary file that lives as long as the
// diagram.
class MdDiagram final : public object_base, public IMdDiagram, public IMdDiagramView, public IMdChangedFlag {
public:
    MdDiagram() : object_base(CLSID_MdDiagram) {}
    ~MdDiagram() override { drop_file(); }
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(get_View)(IMdDiagramView** view) override
    {
        RETURN_HR_IF(E_POINTER, view == nullptr);
        *view = static_cast<IMdDiagramView*>(this);
        // The view shares the diagram's reference count, so holding the view keeps the diagram
        // alive.
        AddRef();
        return S_OK;
    }

    STDMETHOD(get_Scale)(DOUBLE* scale) override { return get_real(L"Scale", 1.0, scale); }
    // The flag is set on each successful store, even when the value is the same as before.
    STDMETHOD(put_Scale)(DOUBLE scale) override { return changed(put_real(L"Scale", scale)); }
    STDMETHOD(GetExtent)(LONG* cx, LONG* cy) override { return get_pair(L"CX", L"CY", cx, cy); }
    STDMETHOD(SetExtent)(LONG cx, LONG cy) override { return set_pair(L"CX", L"CY", cx, cy); }
    STDMETHOD(GetOrigin)(LONG* x, LONG* y) override { return get_pair(L"X", L"Y", x, y); }
    STDMETHOD(SetOrigin)(LONG x, LONG y) override { return set_pair(L"X", L"Y", x, y); }
    STDMETHOD(GetOffset)(LONG* dx, LONG* dy) override { return get_pair(L"DX", L"DY", dx, dy); }
    STDMETHOD(SetOffset)(LONG dx, LONG dy) override { return set_pair(L"DX", L"DY", dx, dy); }
    // XML read from a stream is handed out as a file of UTF-16 LE units, as the diagram keeps
    // it; XML given as text is handed back as that text.
    STDMETHOD(get_XML)(BSTR* xml) override
    {
        if (!m_bag.get_bool(L"XMLFromStream", false))
            return get_text(L"XML", xml);
        RETURN_HR_IF(E_POINTER, xml == nullptr);
        *xml = nullptr;
        return com_guard([&]() -> HRESULT {
            // Each call writes the current text to the same file again. The caller gets the path,
            // not the XML, and the file goes away with the diagram, so it must be read while the
            // diagram is held.
            RETURN_IF_FAILED(write_file());
            *xml = SysAllocString(m_file.c_str());
            return *xml ? S_OK : E_OUTOFMEMORY;
        });
    }
    STDMETHOD(put_XML)(BSTR xml) override
    {
        // Without this, get_XML would go on handing out a file for XML that was given as text.
        m_bag.erase(L"XMLFromStream");
        return changed(put_text(L"XML", xml));
    }
    // Replaces the XML with the stream's content, read to its end as UTF-16 LE units. The bag is
    // touched only after the whole stream has been read, so a failed read or an oversized stream
    // leaves the former XML in place.
    STDMETHOD(LoadXML)(IStream* stream) override
    {
        RETURN_HR_IF(E_POINTER, stream == nullptr);
        return com_guard([&]() -> HRESULT {
            std::string units;
            char unit[2];
            for (;;) {
                ULONG read = 0;
                const HRESULT hr = stream->Read(unit, 2, &read);
                RETURN_HR_IF(hr, FAILED(hr));
                // Fewer than two bytes means the end of the stream; an odd last byte is dropped,
                // since it forms no unit.
                if (read < 2)
                    break;
                // Tested before the append, so a stream of exactly 64 MiB (67108864 bytes) is
                // accepted and the next unit is refused.
                RETURN_HR_IF(E_FAIL, units.size() + 2 > max_diagram_bytes);
                units.append(unit, 2);
            }
            // Surrogate pairs become one character.
            m_bag.set_text(L"XML", text::from_utf16le(units));
            m_bag.set_bool(L"XMLFromStream", true);
            m_changed = true;
            return S_OK;
        });
    }

    STDMETHOD(put_Changed)(VARIANT_BOOL value) override
    {
        // Anything but VARIANT_FALSE counts as true. Passing VARIANT_FALSE is how a caller marks
        // the diagram as saved.
        m_changed = value != VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(IsDirty)() override { return m_changed ? S_OK : S_FALSE; }

protected:
    // Each interface needs its own cast: the bases lie at different addresses within the object,
    // and the caller uses the returned void pointer as exactly the interface asked for.
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == uuidof<IMdDiagram>())
            return static_cast<IMdDiagram*>(this);
        if (iid == uuidof<IMdDiagramView>())
            return static_cast<IMdDiagramView*>(this);
        if (iid == uuidof<IMdChangedFlag>())
            return static_cast<IMdChangedFlag*>(this);
        return object_base::find_interface(iid);
    }

private:
    HRESULT changed(HRESULT hr) noexcept
    {
        if (SUCCEEDED(hr))
            m_changed = true;
        return hr;
    }
    // Both pointers are checked before either is written. A value never set reads as 0, so a new
    // diagram has extent 0 by 0.
    HRESULT get_pair(std::wstring_view first, std::wstring_view second, LONG* a, LONG* b) const noexcept
    {
        RETURN_HR_IF(E_POINTER, a == nullptr || b == nullptr);
        *a = static_cast<LONG>(m_bag.get_int(first, 0));
        *b = static_cast<LONG>(m_bag.get_int(second, 0));
        return S_OK;
    }
    // SetExtent(200, 100) stores CX = 200 and then CY = 100. When the first store fails, the
    // second is not tried and the changed flag stays as it was.
    HRESULT set_pair(std::wstring_view first, std::wstring_view second, LONG a, LONG b) noexcept
    {
        RETURN_IF_FAILED(put_long(first, a));
        return changed(put_long(second, b));
    }

    // The file of the XML, made on first use and rewritten on each use (the text may have
    // changed since); removed with the diagram.
    HRESULT write_file()
    {
        // An empty m_file means that no file has been made yet.
        if (m_file.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "vorn-diagram-XXXXXX").string();
            // mkstemp replaces the X's with a unique ending and creates the file, which reserves
            // the name. The descriptor is not needed, as the file is opened again by name below.
            const int fd = mkstemp(pattern.data());
            RETURN_HR_IF(E_FAIL, fd < 0);
            close(fd);
            m_file.assign(pattern.begin(), pattern.end());
            m_narrow = pattern;
        }
        std::string bytes;
        // With no XML in the bag the bytes stay empty and an empty file is written.
        if (const std::wstring* text = m_bag.get_text(L"XML"))
            bytes = text::to_utf16le(*text);
        // "wb" cuts the file to zero length first, so a shorter text leaves no tail of the one
        // before.
        FILE* out = std::fopen(m_narrow.c_str(), "wb");
        RETURN_HR_IF(E_FAIL, out == nullptr);
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
        // The file is closed even after a short write. The result of fclose matters as well,
        // because buffered bytes may reach the disk only then.
        const bool closed = std::fclose(out) == 0;
        return written && closed ? S_OK : E_FAIL;
    }
    // m_narrow stays empty until a file has been made, so a diagram whose XML was never handed out
    // as a file removes nothing.
    void drop_file() noexcept
    {
        if (!m_narrow.empty())
            std::remove(m_narrow.c_str());
    }

    bool m_changed = false;
    std::wstring m_file;
    std::string m_narrow;
};

const framework::class_registrar registrar(CLSID_MdDiagram,
                                           [](REFIID iid, void** object) { return framework::create_object<MdDiagram>(iid, object); });

}  // namespace

}  // namespace model_component
