// The XML serialisation data object over one element.
#include "host/framework/XMLSerializeData.h"

#include <atomic>
#include <new>

#include "host/framework/framework_object.h"
#include "platform/result_macros.h"

namespace framework {

namespace {

class XMLSerializeData final : public IXMLSerializeData, public IXMLNodeAccess {
public:
    XMLSerializeData(xml_node* node, bool writable, const xml_read_options& options)
        : m_node(node), m_writable(writable), m_options(options)
    {
    }

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        if (iid == IID_IUnknown || iid == uuidof<IXMLSerializeData>())
            *object = static_cast<IXMLSerializeData*>(this);
        else if (iid == uuidof<IXMLNodeAccess>())
            *object = static_cast<IXMLNodeAccess*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG count = --m_refs;
        if (count == 0)
            delete this;
        return count;
    }

    STDMETHOD_(xml_node*, Node)() override { return m_node; }
    STDMETHOD_(bool, Writable)() override { return m_writable; }

    STDMETHOD(Find)(BSTR name, LONG* index) override
    {
        RETURN_HR_IF(E_POINTER, index == nullptr);
        *index = -1;
        const std::wstring wanted(name ? name : L"", SysStringLen(name));
        for (std::size_t i = 0; i < m_node->children.size(); ++i) {
            const std::wstring* child_name = m_node->children[i]->attribute(L"name");
            if (child_name != nullptr && *child_name == wanted) {
                *index = static_cast<LONG>(i);
                break;
            }
        }
        return S_OK;
    }

    STDMETHOD(GetString)(LONG index, BSTR* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = nullptr;
        const xml_node* child = at(index);
        RETURN_HR_IF(E_INVALIDARG, child == nullptr);
        *value = SysAllocStringLen(child->text.data(), static_cast<UINT>(child->text.size()));
        return *value != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    STDMETHOD(GetInteger)(LONG index, LONG* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = 0;
        const xml_node* child = at(index);
        RETURN_HR_IF(E_INVALIDARG, child == nullptr);
        std::int64_t number = 0;
        bool flag = false;
        if (parse_int(child->text, number)) {
            RETURN_HR_IF(E_FAIL, number < INT32_MIN || number > INT32_MAX);
            *value = static_cast<LONG>(number);
        } else if (parse_bool(child->text, flag)) {
            *value = flag ? 1 : 0;
        } else {
            return E_FAIL;
        }
        return S_OK;
    }

    STDMETHOD(GetDouble)(LONG index, DOUBLE* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = 0;
        const xml_node* child = at(index);
        RETURN_HR_IF(E_INVALIDARG, child == nullptr);
        return parse_real(child->text, *value) ? S_OK : E_FAIL;
    }

    STDMETHOD(GetBoolean)(LONG index, VARIANT_BOOL* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = VARIANT_FALSE;
        const xml_node* child = at(index);
        RETURN_HR_IF(E_INVALIDARG, child == nullptr);
        bool flag = false;
        RETURN_HR_IF(E_FAIL, !parse_bool(child->text, flag));
        *value = flag ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    STDMETHOD(GetObject)(LONG index, BSTR, BSTR, IUnknown** value) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, value == nullptr);
            *value = nullptr;
            const xml_node* child = at(index);
            RETURN_HR_IF(E_INVALIDARG, child == nullptr);
            if (child->children.empty())
                return S_FALSE;
            RETURN_HR_IF(E_FAIL, child->children.size() != 1);
            return object_from_xml(*child->children[0], m_options, value);
        });
    }

    STDMETHOD(AddString)(BSTR name, BSTR value) override
    {
        return add(L"t", name, std::wstring(value ? value : L"", SysStringLen(value)));
    }
    STDMETHOD(AddInteger)(BSTR name, LONG value) override { return add(L"i", name, std::to_wstring(value)); }
    STDMETHOD(AddDouble)(BSTR name, DOUBLE value) override { return add(L"d", name, real_text(value)); }
    STDMETHOD(AddBoolean)(BSTR name, VARIANT_BOOL value) override
    {
        return add(L"b", name, value != VARIANT_FALSE ? L"true" : L"false");
    }

    STDMETHOD(AddObject)(BSTR name, IUnknown* value) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_ACCESSDENIED, !m_writable);
            xml_node& child = m_node->add_child(L"o");
            child.set_attribute(L"name", std::wstring(name ? name : L"", SysStringLen(name)));
            if (value == nullptr)
                return S_OK;
            const HRESULT hr = object_to_xml(value, child.add_child(L"Object"));
            if (FAILED(hr))
                m_node->children.pop_back();
            return hr;
        });
    }

    STDMETHOD(get_TypeName)(BSTR* type_name) override { return attribute_out(L"type", type_name); }
    STDMETHOD(get_TypeNamespaceURI)(BSTR* name_space) override { return attribute_out(L"ns", name_space); }

    STDMETHOD(SetType)(BSTR name_space, BSTR type_name) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_ACCESSDENIED, !m_writable);
            m_node->set_attribute(L"ns", std::wstring(name_space ? name_space : L"", SysStringLen(name_space)));
            m_node->set_attribute(L"type", std::wstring(type_name ? type_name : L"", SysStringLen(type_name)));
            return S_OK;
        });
    }

private:
    const xml_node* at(LONG index) const
    {
        if (index < 0 || static_cast<std::size_t>(index) >= m_node->children.size())
            return nullptr;
        return m_node->children[static_cast<std::size_t>(index)].get();
    }

    HRESULT add(const wchar_t* tag, BSTR name, std::wstring text)
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_ACCESSDENIED, !m_writable);
            xml_node& child = m_node->add_child(tag);
            child.set_attribute(L"name", std::wstring(name ? name : L"", SysStringLen(name)));
            child.text = std::move(text);
            return S_OK;
        });
    }

    HRESULT attribute_out(const wchar_t* attribute, BSTR* out) const
    {
        RETURN_HR_IF(E_POINTER, out == nullptr);
        *out = nullptr;
        const std::wstring* value = m_node->attribute(attribute);
        if (value == nullptr)
            return S_OK;
        *out = SysAllocStringLen(value->data(), static_cast<UINT>(value->size()));
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    std::atomic<ULONG> m_refs{0};
    xml_node* m_node;
    bool m_writable;
    xml_read_options m_options;
};

}  // namespace

HRESULT make_xml_serialize_data(xml_node* node, bool writable, const xml_read_options& options, IXMLSerializeData** data)
{
    RETURN_HR_IF(E_POINTER, data == nullptr);
    *data = nullptr;
    RETURN_HR_IF(E_INVALIDARG, node == nullptr);
    auto* made = new (std::nothrow) XMLSerializeData(node, writable, options);
    RETURN_HR_IF_NULL(E_OUTOFMEMORY, made);
    made->AddRef();
    *data = made;
    return S_OK;
}

}  // namespace framework
