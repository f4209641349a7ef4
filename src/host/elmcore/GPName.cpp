// The name base.
#include "host/elmcore/GPName.h"

#include "host/elmcore/elmcore_internal.h"
#include "host/qorebase/Stream.h"
#include "platform/windows.h"

using namespace elmcore;

GPName::GPName(const CLSID& clsid) : m_clsid(clsid) {}

void* GPName::QueryBaseInterface(REFIID iid) noexcept
{
    if (iid == IID_IName)
        return static_cast<IName*>(this);
    if (iid == IID_IGPName)
        return static_cast<IGPName*>(this);
    if (iid == IID_IXMLSerialize)
        return static_cast<IXMLSerialize*>(this);
    if (iid == IID_IPersist || iid == IID_IPersistStream)
        return static_cast<IPersistStream*>(this);
    return nullptr;
}

HRESULT GPName::put(std::wstring& field, BSTR text)
{
    return com_guard([&] {
        field = text_of(text);
        m_dirty = true;
        return S_OK;
    });
}

STDMETHODIMP GPName::put_NameString(BSTR text) { return put(m_texts.name, text); }
STDMETHODIMP GPName::get_NameString(BSTR* text) { return copy_text(m_texts.name, text); }
STDMETHODIMP GPName::get_Name(BSTR* name) { return copy_text(m_texts.name, name); }
STDMETHODIMP GPName::put_Name(BSTR name) { return put(m_texts.name, name); }
STDMETHODIMP GPName::get_DisplayName(BSTR* name) { return copy_text(m_texts.display_name, name); }
STDMETHODIMP GPName::put_DisplayName(BSTR name) { return put(m_texts.display_name, name); }
STDMETHODIMP GPName::get_Description(BSTR* text) { return copy_text(m_texts.description, text); }
STDMETHODIMP GPName::put_Description(BSTR text) { return put(m_texts.description, text); }
STDMETHODIMP GPName::get_Category(BSTR* category) { return copy_text(std::wstring(), category); }

STDMETHODIMP GPName::get_HelpTopic(BSTR* topic)
{
    RETURN_HR_IF(E_POINTER, topic == nullptr);
    *topic = nullptr;
    if (m_texts.help_topic.empty())
        return S_FALSE;
    return copy_text(m_texts.help_topic, topic);
}

STDMETHODIMP GPName::get_Factory(IUnknown** factory)
{
    RETURN_HR_IF(E_POINTER, factory == nullptr);
    *factory = com_ptr<IUnknown>(m_factory).detach();
    return S_OK;
}

STDMETHODIMP GPName::putref_Factory(IUnknown* factory)
{
    m_factory = com_ptr<IUnknown>(factory);
    return S_OK;
}

STDMETHODIMP GPName::Serialize(IXMLSerializeData* data)
{
    RETURN_HR_IF(E_POINTER, data == nullptr);
    return com_guard([&]() -> HRESULT {
        RETURN_IF_FAILED(add_string(data, L"Name", m_texts.name));
        RETURN_IF_FAILED(add_string(data, L"DisplayName", m_texts.display_name));
        RETURN_IF_FAILED(add_string(data, L"Description", m_texts.description));
        return add_string(data, L"HelpTopic", m_texts.help_topic);
    });
}

STDMETHODIMP GPName::Deserialize(IXMLSerializeData* data)
{
    RETURN_HR_IF(E_POINTER, data == nullptr);
    return com_guard([&]() -> HRESULT {
        name_texts texts;
        RETURN_IF_FAILED(read_string(data, L"Name", texts.name));
        RETURN_IF_FAILED(read_string(data, L"DisplayName", texts.display_name));
        RETURN_IF_FAILED(read_string(data, L"Description", texts.description));
        RETURN_IF_FAILED(read_string(data, L"HelpTopic", texts.help_topic));
        m_texts = std::move(texts);
        return S_OK;
    });
}

STDMETHODIMP GPName::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = m_clsid;
    return S_OK;
}

STDMETHODIMP GPName::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

STDMETHODIMP GPName::GetSizeMax(ULARGE_INTEGER* size)
{
    RETURN_HR_IF(E_POINTER, size == nullptr);
    return E_NOTIMPL;
}

HRESULT GPName::SaveNameTexts(IStream* stream) const
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    return com_guard([&]() -> HRESULT {
        for (const std::wstring* text : {&m_texts.name, &m_texts.display_name, &m_texts.description, &m_texts.help_topic})
            RETURN_IF_FAILED(WriteString(stream, String(*text)));
        return S_OK;
    });
}

HRESULT GPName::ReadNameTexts(IStream* stream, name_texts& texts)
{
    RETURN_HR_IF(E_POINTER, stream == nullptr);
    return com_guard([&]() -> HRESULT {
        for (std::wstring* text : {&texts.name, &texts.display_name, &texts.description, &texts.help_topic}) {
            unique_bstr read;
            RETURN_IF_FAILED(ReadString(stream, read.put()));
            *text = text_of(read.get());
        }
        return S_OK;
    });
}

void GPName::AssignNameTexts(name_texts texts) noexcept { m_texts = std::move(texts); }
