/*
 * Checks how ReadXmlStringElement turns the answers of an IXMLSerializeData into a result code and
 * a text. The fake object keeps its children in a map: Find gives a child's position and GetString
 * reads the child at that position. A missing child can be reported in two ways, chosen by the
 * constructor's second argument, and both must come out as S_FALSE. Every row starts with old text
 * in the output, which must be gone afterwards unless a new text was read.
 */
#include "runtime_support/xml_element.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/unique_any.h"
#include "runtime_support/fakes.h"
#include "com/class_ids.h"
#include "host/framework/class_id.h"
#include "host/framework/framework.h"

namespace {

// Children by name; a child whose text is "<fail>" cannot be read.
class fake_xml_data final : public runtime_test::fake_object<IXMLSerializeData> {
public:
    // find_missing is the code Find returns for an absent name; S_OK there leaves the index of -1
    // as the only sign.
    fake_xml_data(std::map<std::wstring, std::wstring> children, HRESULT find_missing)
        : m_children(std::move(children)), m_find_missing(find_missing)
    {
    }

    STDMETHODIMP Find(BSTR name, LONG* index) override
    {
        *index = -1;
        LONG i = 0;
        // Positions follow the map's sorted order, not the order of the initializer: with "Name"
        // and "Broken", "Broken" is 0 and "Name" is 1. GetString walks the same map, so the two
        // agree.
        for (const auto& [key, value] : m_children) {
            if (key == name) {
                *index = i;
                return S_OK;
            }
            ++i;
        }
        return m_find_missing;
    }
    STDMETHODIMP GetString(LONG index, BSTR* value) override
    {
        // The index is not checked here: it must be one that Find gave for a child it found, so
        // the reader has to stop at -1 by itself.
        auto it = m_children.begin();
        std::advance(it, index);
        if (it->second == L"<fail>")
            return E_UNEXPECTED;
        *value = SysAllocString(it->second.c_str());
        return S_OK;
    }
    // The remaining methods answer E_NOTIMPL, so the reader can get its text through Find and
    // GetString alone.
    STDMETHODIMP GetInteger(LONG, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDouble(LONG, DOUBLE*) override { return E_NOTIMPL; }
    STDMETHODIMP GetBoolean(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP GetObject(LONG, BSTR, BSTR, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP AddString(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddInteger(BSTR, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP AddDouble(BSTR, DOUBLE) override { return E_NOTIMPL; }
    STDMETHODIMP AddBoolean(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP AddObject(BSTR, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TypeName(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_TypeNamespaceURI(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP SetType(BSTR, BSTR) override { return E_NOTIMPL; }

private:
    std::map<std::wstring, std::wstring> m_children;
    HRESULT m_find_missing;
};

std::wstring text_of(const BString& text)
{
    // A null string and an empty one look the same to the tests.
    return text.get() == nullptr ? std::wstring() : std::wstring(text.get());
}

TEST(ReadXmlStringElement, FoundMissingAndUnreadable)
{
    struct row {
        const char* name;
        const wchar_t* element;
        HRESULT find_missing;
        HRESULT expected;
        const wchar_t* text;
    };
    const row rows[] = {
        {"found", L"Name", S_OK, S_OK, L"Clip"},
        {"missing, found as -1", L"Alias", S_OK, S_FALSE, L""},
        {"missing, found as a failure", L"Alias", E_FAIL, S_FALSE, L""},
        {"unreadable", L"Broken", S_OK, E_UNEXPECTED, L""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        com_ptr<IXMLSerializeData> data;
        data.attach(new fake_xml_data({{L"Name", L"Clip"}, {L"Broken", L"<fail>"}}, r.find_missing));
        unique_bstr element(SysAllocString(r.element));
        BString text(L"left over");
        EXPECT_EQ(ReadXmlStringElement(data.get(), element.get(), text), r.expected);
        EXPECT_EQ(text_of(text), r.text);
    }
}

}  // namespace
