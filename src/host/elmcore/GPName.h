// Elmcore's name base: the texts every geoprocessing name keeps (name, display name,
// description and help topic), the factory it came from and its dirty flag, with the name
// string, its XML form and the name texts' stream part.
//
// As with the data elements (DataElement.h), the base implements every operation but
// IUnknown, IName::Open and IPersistStream's Load and Save, which belong to the class: it
// writes its own version and fields around SaveNameTexts and ReadNameTexts.
//
// Stream part: the four texts as Qorebase strings, in the order name, display name,
// description, help topic. XML form: the strings "Name", "DisplayName", "Description" and
// "HelpTopic".
#pragma once

#include <string>

#include "host/elmcore/elmcore_interfaces.h"

class GPName : public IName, public IGPName, public IXMLSerialize, public IPersistStream {
public:
    // IName, IGPName, IXMLSerialize, IPersist and IPersistStream, without a reference.
    virtual void* QueryBaseInterface(REFIID iid) noexcept;

    // IName: the name string is the name.
    STDMETHOD(put_NameString)(BSTR text) override;
    STDMETHOD(get_NameString)(BSTR* text) override;

    // IGPName. Every put marks dirty. The category is empty; the help topic answers S_FALSE
    // with null while it is empty.
    STDMETHOD(get_Name)(BSTR* name) override;
    STDMETHOD(put_Name)(BSTR name) override;
    STDMETHOD(get_DisplayName)(BSTR* name) override;
    STDMETHOD(put_DisplayName)(BSTR name) override;
    STDMETHOD(get_Description)(BSTR* text) override;
    STDMETHOD(put_Description)(BSTR text) override;
    STDMETHOD(get_Category)(BSTR* category) override;
    STDMETHOD(get_HelpTopic)(BSTR* topic) override;
    STDMETHOD(get_Factory)(IUnknown** factory) override;
    STDMETHOD(putref_Factory)(IUnknown* factory) override;

    // IXMLSerialize
    STDMETHOD(Serialize)(IXMLSerializeData* data) override;
    STDMETHOD(Deserialize)(IXMLSerializeData* data) override;

    // IPersistStream, but Load and Save.
    STDMETHOD(GetClassID)(CLSID* clsid) override;
    STDMETHOD(IsDirty)() override;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

    struct name_texts {
        std::wstring name;
        std::wstring display_name;
        std::wstring description;
        std::wstring help_topic;
    };

    // Writes the four texts. The first failing write is returned.
    HRESULT SaveNameTexts(IStream* stream) const;
    // Reads the four texts into `texts` without changing the name; a failing read is
    // returned at once. AssignNameTexts then takes them.
    static HRESULT ReadNameTexts(IStream* stream, name_texts& texts);
    void AssignNameTexts(name_texts texts) noexcept;

    void SetDirty(bool dirty = true) noexcept { m_dirty = dirty; }

protected:
    explicit GPName(const CLSID& clsid);
    virtual ~GPName() = default;
    GPName(const GPName&) = delete;
    GPName& operator=(const GPName&) = delete;

    const name_texts& NameTexts() const noexcept { return m_texts; }

private:
    HRESULT put(std::wstring& field, BSTR text);

    const CLSID m_clsid;
    name_texts m_texts;
    com_ptr<IUnknown> m_factory;
    bool m_dirty = false;
};
