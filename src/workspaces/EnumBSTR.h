// The library's own enumerator of texts: a snapshot of copies of the texts it is made from,
// walked with Next and Reset. Later changes of the source do not reach it.
#pragma once

#include <string>
#include <vector>

#include "com/Unknown.h"
#include "host/framework/system_interfaces.h"

inline constexpr CLSID CLSID_LibraryEnumBSTR = guid_from_literal("A0DB3563-BE45-4327-8CC3-7C2FC9A8F261");

class EnumBSTR final : public vorn::Unknown, public IEnumBSTR {
public:
    // Copies `texts`, in order. std::bad_alloc when out of memory.
    explicit EnumBSTR(const std::vector<std::wstring>& texts);

    // A new enumerator over `texts` into *result with its one reference.
    static HRESULT Create(const std::vector<std::wstring>& texts, IEnumBSTR** result) noexcept;

    VORN_FORWARD_IUNKNOWN()
    // IEnumBSTR, then the object base (IUnknown, IClassID).
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    LPCWSTR GetClassName() const noexcept override { return L"EnumBSTR"; }
    HRESULT GetClassID(CLSID* clsid) override;

    // E_POINTER for null; S_FALSE and null at the end; else a new copy of the next text.
    STDMETHOD(Next)(BSTR* text) override;
    STDMETHOD(Reset)() override;

private:
    ~EnumBSTR() override = default;

    std::vector<std::wstring> m_texts;
    LONG m_position = 0;
};
