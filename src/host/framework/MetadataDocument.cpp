// The metadata component's document: an element tree under the root "metadata", offered as
// a property set (element paths and their texts), through the element interface and the
// document interface, and as XML text. The tree is mirrored into the bag slot "Xml" after
// every change, so that streams, clones and comparisons see it.
#include <memory>
#include <vector>

#include "host/framework/class_table.h"
#include "host/framework/framework_object.h"
#include "host/framework/metadata_interfaces.h"
#include "host/framework/xml_text.h"
#include "platform/unique_any.h"

namespace framework {

namespace {

constexpr wchar_t root_tag[] = L"metadata";
constexpr wchar_t xml_slot[] = L"Xml";

struct md_node {
    std::wstring tag;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::wstring text;
    std::vector<std::shared_ptr<md_node>> children;
};

std::wstring bstr_text(BSTR text) { return std::wstring(text ? text : L"", SysStringLen(text)); }

HRESULT variant_text(const VARIANT& value, std::wstring& text)
{
    text.clear();
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return S_OK;
    if (value.vt == VT_BSTR) {
        text = bstr_text(value.bstrVal);
        return S_OK;
    }
    unique_variant converted;
    RETURN_IF_FAILED(VariantChangeType(converted.get(), const_cast<VARIANT*>(&value), 0, VT_BSTR));
    text = bstr_text(converted.get()->bstrVal);
    return S_OK;
}

std::vector<std::wstring> split_path(std::wstring_view path)
{
    std::vector<std::wstring> parts;
    std::wstring part;
    for (const wchar_t c : path) {
        if (c == L'/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::shared_ptr<md_node> from_xml(const xml_node& source)
{
    auto node = std::make_shared<md_node>();
    node->tag = source.tag;
    node->attributes = source.attributes;
    node->text = source.text;
    for (const auto& child : source.children)
        node->children.push_back(from_xml(*child));
    return node;
}

void to_xml(const md_node& source, xml_node& target)
{
    target.tag = source.tag;
    target.attributes = source.attributes;
    target.text = source.text;
    for (const auto& child : source.children)
        to_xml(*child, target.add_child(child->tag));
}

// Hands out the node behind an element handle, and the document it belongs to.
COM_INTERFACE(IMetadataNode, "8B2E6F13-7D4A-4C90-A5E1-3F9C2D7B6A08") : public IUnknown
{
    STDMETHOD_(std::shared_ptr<md_node>, Node)() = 0;
    STDMETHOD_(const void*, Document)() = 0;
};

class element_handle final : public IMetadataNode {
public:
    element_handle(std::weak_ptr<md_node> node, const void* document) : m_node(std::move(node)), m_document(document) {}

    STDMETHOD(QueryInterface)(REFIID iid, void** object) override
    {
        RETURN_HR_IF(E_POINTER, object == nullptr);
        *object = nullptr;
        if (iid != IID_IUnknown && iid != uuidof<IMetadataNode>())
            return E_NOINTERFACE;
        *object = static_cast<IMetadataNode*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHOD_(std::shared_ptr<md_node>, Node)() override { return m_node.lock(); }
    STDMETHOD_(const void*, Document)() override { return m_document; }

private:
    ~element_handle() = default;
    std::weak_ptr<md_node> m_node;
    const void* m_document;
    std::atomic<ULONG> m_refs{1};
};

class MetadataDocument final : public object_base,
                               public IPropertySet,
                               public IMetadataElement,
                               public IMetadataDocument,
                               public IMetadataXml {
public:
    MetadataDocument() : object_base(CLSID_MetadataDocument), m_root(fresh_root()) { mirror(); }
    FRAMEWORK_OBJECT_UNKNOWN()

    STDMETHOD(BagLoaded)() override
    {
        return com_guard([&]() -> HRESULT {
            const std::wstring* text = m_bag.get_text(xml_slot);
            if (text == nullptr || text->empty()) {
                m_root = fresh_root();
                return S_OK;
            }
            xml_node parsed;
            std::wstring error;
            RETURN_HR_IF(E_FAIL, !parse_xml(*text, parsed, error) || parsed.tag != root_tag);
            m_root = from_xml(parsed);
            return S_OK;
        });
    }

    // ---- IPropertySet ----
    STDMETHOD(get_Count)(LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        std::vector<std::pair<std::wstring, std::wstring>> all;
        collect(*m_root, L"", all);
        *count = static_cast<LONG>(all.size());
        return S_OK;
    }
    STDMETHOD(GetProperty)(BSTR name, VARIANT* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        VariantInit(value);
        const std::shared_ptr<md_node> node = find(bstr_text(name));
        RETURN_HR_IF(E_FAIL, !node);
        value->bstrVal = SysAllocStringLen(node->text.data(), static_cast<UINT>(node->text.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, value->bstrVal);
        value->vt = VT_BSTR;
        return S_OK;
    }
    STDMETHOD(GetProperties)(VARIANT, VARIANT*) override { return E_NOTIMPL; }
    STDMETHOD(SetProperty)(BSTR name, VARIANT value) override
    {
        return com_guard([&]() -> HRESULT {
            const std::wstring path = bstr_text(name);
            RETURN_HR_IF(E_INVALIDARG, path.empty());
            std::wstring text;
            RETURN_IF_FAILED(variant_text(value, text));
            make(path)->text = std::move(text);
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(SetProperties)(VARIANT, VARIANT) override { return E_NOTIMPL; }
    STDMETHOD(IsEqual)(IPropertySet* other, VARIANT_BOOL* equal) override
    {
        RETURN_HR_IF(E_POINTER, equal == nullptr);
        return object_base::IsEqual(other ? com_ptr<IPropertySet>(other).as<IClone>().get() : nullptr, equal);
    }
    STDMETHOD(GetAllProperties)(VARIANT* names, VARIANT* values) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_POINTER, names == nullptr || values == nullptr);
            VariantInit(names);
            VariantInit(values);
            std::vector<std::pair<std::wstring, std::wstring>> all;
            collect(*m_root, L"", all);
            const ULONG count = static_cast<ULONG>(all.size());
            unique_safearray name_array(SafeArrayCreateVector(VT_BSTR, 0, count));
            unique_safearray value_array(SafeArrayCreateVector(VT_VARIANT, 0, count));
            RETURN_HR_IF(E_OUTOFMEMORY, !name_array || !value_array);
            for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
                const auto& [path, text] = all[static_cast<std::size_t>(i)];
                unique_bstr name(SysAllocString(path.c_str()));
                unique_variant value;
                value.get()->vt = VT_BSTR;
                value.get()->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                RETURN_HR_IF(E_OUTOFMEMORY, !name || value.get()->bstrVal == nullptr);
                RETURN_IF_FAILED(SafeArrayPutElement(name_array.get(), &i, name.get()));
                RETURN_IF_FAILED(SafeArrayPutElement(value_array.get(), &i, value.get()));
            }
            names->vt = VT_ARRAY | VT_BSTR;
            names->parray = name_array.release();
            values->vt = VT_ARRAY | VT_VARIANT;
            values->parray = value_array.release();
            return S_OK;
        });
    }
    STDMETHOD(RemoveProperty)(BSTR name) override
    {
        return com_guard([&]() -> HRESULT {
            const auto parts = split_path(bstr_text(name));
            std::shared_ptr<md_node> parent = m_root;
            for (std::size_t i = 0; i + 1 < parts.size() && parent; ++i)
                parent = child_named(*parent, parts[i]);
            if (!parent)
                return S_FALSE;
            auto& children = parent->children;
            for (auto it = children.begin(); it != children.end(); ++it) {
                if ((*it)->tag == parts.back()) {
                    children.erase(it);
                    mirror();
                    return S_OK;
                }
            }
            return S_FALSE;
        });
    }

    // ---- IMetadataElement ----
    STDMETHOD(SetAttribute)(BSTR path, BSTR name, VARIANT value, LONG) override
    {
        return com_guard([&]() -> HRESULT {
            RETURN_HR_IF(E_INVALIDARG, SysStringLen(name) == 0 || SysStringLen(path) == 0);
            std::wstring text;
            RETURN_IF_FAILED(variant_text(value, text));
            set_attribute(*make(bstr_text(path)), bstr_text(name), std::move(text));
            mirror();
            return S_OK;
        });
    }

    // ---- IMetadataDocument ----
#define VORN_RESERVED(place) \
    STDMETHOD(Reserved##place)() override { return E_NOTIMPL; }
    VORN_RESERVED(4)
    VORN_RESERVED(5)
    VORN_RESERVED(6)
    VORN_RESERVED(12)
    VORN_RESERVED(14)
    VORN_RESERVED(18)
    VORN_RESERVED(20)
    VORN_RESERVED(22)
    VORN_RESERVED(26)
    VORN_RESERVED(27)
    VORN_RESERVED(28)
    VORN_RESERVED(29)
    VORN_RESERVED(30)
    VORN_RESERVED(31)
    VORN_RESERVED(32)
    VORN_RESERVED(33)
    VORN_RESERVED(34)
    VORN_RESERVED(35)
    VORN_RESERVED(36)
    VORN_RESERVED(37)
    VORN_RESERVED(38)
    VORN_RESERVED(39)
#undef VORN_RESERVED

    STDMETHOD(FindElement)(BSTR path, IUnknown** element) override
    {
        RETURN_HR_IF(E_POINTER, element == nullptr);
        *element = nullptr;
        return com_guard([&] { return hand_out(find(bstr_text(path)), element); });
    }
    STDMETHOD(GetElementName)(IUnknown* element, BSTR* name) override
    {
        RETURN_HR_IF(E_POINTER, name == nullptr);
        *name = nullptr;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        *name = SysAllocStringLen(node->tag.data(), static_cast<UINT>(node->tag.size()));
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    STDMETHOD(GetChildCount)(IUnknown* element, LONG* count) override
    {
        RETURN_HR_IF(E_POINTER, count == nullptr);
        *count = 0;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        *count = static_cast<LONG>(node->children.size());
        return S_OK;
    }
    STDMETHOD(GetChild)(IUnknown* element, LONG index, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node || index < 0 || static_cast<std::size_t>(index) >= node->children.size());
        return com_guard([&] { return hand_out(node->children[static_cast<std::size_t>(index)], child); });
    }
    STDMETHOD(GetChildByName)(IUnknown* element, BSTR name, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        return com_guard([&] { return hand_out(child_named(*node, bstr_text(name)), child); });
    }
    STDMETHOD(GetElementText)(IUnknown* element, VARIANT* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        VariantInit(text);
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        text->bstrVal = SysAllocStringLen(node->text.data(), static_cast<UINT>(node->text.size()));
        RETURN_HR_IF_NULL(E_OUTOFMEMORY, text->bstrVal);
        text->vt = VT_BSTR;
        return S_OK;
    }
    STDMETHOD(SetElementText)(IUnknown* element, VARIANT text) override
    {
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        return com_guard([&]() -> HRESULT {
            std::wstring value;
            RETURN_IF_FAILED(variant_text(text, value));
            node->text = std::move(value);
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(InsertChild)(IUnknown* parent, BSTR name, LONG position, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(parent);
        RETURN_HR_IF(E_INVALIDARG, !node || SysStringLen(name) == 0);
        return com_guard([&] {
            auto made = std::make_shared<md_node>();
            made->tag = bstr_text(name);
            auto& children = node->children;
            const bool append = position < 0 || static_cast<std::size_t>(position) >= children.size();
            children.insert(append ? children.end() : children.begin() + position, made);
            mirror();
            return hand_out(made, child);
        });
    }
    STDMETHOD(MoveChild)(IUnknown* parent, LONG from, LONG to, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(parent);
        RETURN_HR_IF(E_INVALIDARG, !node);
        auto& children = node->children;
        const auto size = static_cast<LONG>(children.size());
        RETURN_HR_IF(E_INVALIDARG, from < 0 || from >= size || to < 0 || to >= size);
        return com_guard([&] {
            auto moved = children[static_cast<std::size_t>(from)];
            children.erase(children.begin() + from);
            children.insert(children.begin() + to, moved);
            mirror();
            return hand_out(moved, child);
        });
    }
    STDMETHOD(RemoveChild)(IUnknown* parent, LONG index) override
    {
        const auto node = node_of(parent);
        RETURN_HR_IF(E_INVALIDARG, !node || index < 0 || static_cast<std::size_t>(index) >= node->children.size());
        return com_guard([&] {
            node->children.erase(node->children.begin() + index);
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(RemoveChildren)(IUnknown* element) override
    {
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        return com_guard([&] {
            node->children.clear();
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(GetAttribute)(IUnknown* element, BSTR name, BSTR* value) override
    {
        RETURN_HR_IF(E_POINTER, value == nullptr);
        *value = nullptr;
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node);
        const std::wstring wanted = bstr_text(name);
        for (const auto& [key, text] : node->attributes) {
            if (key == wanted) {
                *value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                return *value ? S_OK : E_OUTOFMEMORY;
            }
        }
        return S_FALSE;
    }
    STDMETHOD(SetElementAttribute)(IUnknown* element, BSTR name, VARIANT value) override
    {
        const auto node = node_of(element);
        RETURN_HR_IF(E_INVALIDARG, !node || SysStringLen(name) == 0);
        return com_guard([&]() -> HRESULT {
            std::wstring text;
            RETURN_IF_FAILED(variant_text(value, text));
            set_attribute(*node, bstr_text(name), std::move(text));
            mirror();
            return S_OK;
        });
    }
    STDMETHOD(FindChildByAttribute)(IUnknown* parent, BSTR name, BSTR value, IUnknown** child) override
    {
        RETURN_HR_IF(E_POINTER, child == nullptr);
        *child = nullptr;
        const auto node = node_of(parent);
        RETURN_HR_IF(E_INVALIDARG, !node);
        const std::wstring key = bstr_text(name);
        const std::wstring wanted = bstr_text(value);
        return com_guard([&]() -> HRESULT {
            for (const auto& candidate : node->children) {
                for (const auto& [k, text] : candidate->attributes) {
                    if (k == key && text == wanted)
                        return hand_out(candidate, child);
                }
            }
            return S_OK;
        });
    }
    STDMETHOD(Prepare)(LONG) override
    {
        if (!m_root)
            m_root = fresh_root();
        return S_OK;
    }

    // ---- IMetadataXml ----
    STDMETHOD(get_Xml)(BSTR* text) override
    {
        RETURN_HR_IF(E_POINTER, text == nullptr);
        *text = nullptr;
        return com_guard([&]() -> HRESULT {
            const std::wstring xml = write_text();
            *text = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
            return *text ? S_OK : E_OUTOFMEMORY;
        });
    }
    STDMETHOD(put_Xml)(BSTR text) override
    {
        return com_guard([&]() -> HRESULT {
            property_bag bag;
            bag.set_text(xml_slot, bstr_text(text));
            return replace_bag(this, std::move(bag));
        });
    }

protected:
    void* find_interface(REFIID iid) noexcept override
    {
        if (iid == IID_IPropertySet)
            return static_cast<IPropertySet*>(this);
        if (iid == uuidof<IMetadataElement>())
            return static_cast<IMetadataElement*>(this);
        if (iid == uuidof<IMetadataDocument>())
            return static_cast<IMetadataDocument*>(this);
        if (iid == uuidof<IMetadataXml>())
            return static_cast<IMetadataXml*>(this);
        return object_base::find_interface(iid);
    }
    bool offers_json() const noexcept override { return false; }

private:
    static std::shared_ptr<md_node> fresh_root()
    {
        auto root = std::make_shared<md_node>();
        root->tag = root_tag;
        return root;
    }
    static std::shared_ptr<md_node> child_named(const md_node& node, std::wstring_view name)
    {
        for (const auto& child : node.children)
            if (child->tag == name)
                return child;
        return nullptr;
    }
    static void set_attribute(md_node& node, std::wstring name, std::wstring value)
    {
        for (auto& [key, text] : node.attributes) {
            if (key == name) {
                text = std::move(value);
                return;
            }
        }
        node.attributes.emplace_back(std::move(name), std::move(value));
    }
    // Every element with text, by its path below the root, in document order.
    static void collect(const md_node& node, const std::wstring& path, std::vector<std::pair<std::wstring, std::wstring>>& all)
    {
        if (!path.empty() && !node.text.empty())
            all.emplace_back(path, node.text);
        for (const auto& child : node.children)
            collect(*child, path.empty() ? child->tag : path + L"/" + child->tag, all);
    }

    std::shared_ptr<md_node> find(std::wstring_view path) const
    {
        if (path.empty())
            return m_root;
        std::shared_ptr<md_node> node = m_root;
        for (const auto& part : split_path(path)) {
            node = child_named(*node, part);
            if (!node)
                return nullptr;
        }
        return node;
    }
    // The element at `path`, made with its ancestors where missing.
    std::shared_ptr<md_node> make(std::wstring_view path)
    {
        std::shared_ptr<md_node> node = m_root;
        for (const auto& part : split_path(path)) {
            std::shared_ptr<md_node> next = child_named(*node, part);
            if (!next) {
                next = std::make_shared<md_node>();
                next->tag = part;
                node->children.push_back(next);
            }
            node = next;
        }
        return node;
    }
    std::shared_ptr<md_node> node_of(IUnknown* element) const
    {
        com_ptr<IMetadataNode> handle;
        if (element == nullptr || FAILED(element->QueryInterface(handle.put())) || handle->Document() != this)
            return nullptr;
        // Only the tree owns its nodes: one that left it is gone, and its handle finds none.
        return handle->Node();
    }
    HRESULT hand_out(const std::shared_ptr<md_node>& node, IUnknown** element) const
    {
        if (!node)
            return S_OK;
        *element = new element_handle(node, this);
        return S_OK;
    }
    std::wstring write_text() const
    {
        xml_node root;
        to_xml(*m_root, root);
        return write_xml(root);
    }
    void mirror() { m_bag.set_text(xml_slot, write_text()); }

    std::shared_ptr<md_node> m_root;
};

const class_registrar registrar(CLSID_MetadataDocument,
                                [](REFIID iid, void** object) { return create_object<MetadataDocument>(iid, object); });

}  // namespace

}  // namespace framework
