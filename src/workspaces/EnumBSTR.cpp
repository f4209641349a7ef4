// The library's enumerator of texts.
#include "workspaces/EnumBSTR.h"

#include "platform/result_macros.h"

EnumBSTR::EnumBSTR(const std::vector<std::wstring>& texts) : Unknown(nullptr), m_texts(texts) {}

// *result is null on failure, also when copying the texts throws inside com_guard.
HRESULT EnumBSTR::Create(const std::vector<std::wstring>& texts, IEnumBSTR** result) noexcept
{
    RETURN_HR_IF(E_POINTER, result == nullptr);
    *result = nullptr;
    return com_guard([&] {
        *result = new EnumBSTR(texts);
        return S_OK;
    });
}

HRESULT EnumBSTR::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // A null `object` is left to the base query.
    if (object != nullptr && iid == uuidof<IEnumBSTR>())
        return AnswerInterface(static_cast<IEnumBSTR*>(this), object);
    return Unknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT EnumBSTR::GetClassID(CLSID* clsid)
{
    RETURN_HR_IF(E_POINTER, clsid == nullptr);
    *clsid = CLSID_LibraryEnumBSTR;
    return S_OK;
}

// With two texts, the third call gives S_FALSE, and so do later ones until Reset. The caller frees
// the returned text.
STDMETHODIMP EnumBSTR::Next(BSTR* text)
{
    RETURN_HR_IF(E_POINTER, text == nullptr);
    *text = nullptr;
    if (m_position >= static_cast<LONG>(m_texts.size()))
        return S_FALSE;
    const std::wstring& next = m_texts[static_cast<std::size_t>(m_position)];
    *text = SysAllocStringLen(next.data(), static_cast<UINT>(next.size()));
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, *text);
    // Advances only after the copy succeeded, so a call that ran out of memory can be repeated
    // without losing a text.
    ++m_position;
    return S_OK;
}

STDMETHODIMP EnumBSTR::Reset()
{
    m_position = 0;
    return S_OK;
}
